/*
 * Binds one shortcut through the portal's GlobalShortcuts interface as a chain of asynchronous
 * steps. It first reads the interface's version property, then calls CreateSession and then
 * BindShortcuts, and each of those answers through a Request object's Response signal rather than
 * through its method reply. request() records the current step and listens on the expected request
 * path before it sends, response() moves from the session step to the bind step, and finish()
 * stops listening, drops any pending reply and publishes the final state. Activated signals run
 * the action only once bound, and only for this session and id.
 */
#include "platform/GlobalShortcutPortal.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include "model/Log.h"
#include "platform/XfconfChannel.h"

namespace ovel {
namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// The portal's shortcut entry, (sa{sv}): an id and its properties.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};

}  // namespace
}  // namespace ovel

// Declares PortalShortcut to Qt's meta-type system, which qDBusRegisterMetaType needs; the macro
// is placed outside the namespaces because it must be used at global scope.
Q_DECLARE_METATYPE(ovel::PortalShortcut)

namespace ovel {
namespace {

// Writes one shortcut as a D-Bus structure of the string id followed by the a{sv} map, matching
// (sa{sv}); operator>> must read the fields in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

// Registers marshalling for one shortcut and for the list that BindShortcuts takes and returns;
// the function-local static runs the registration once, however many shortcuts are created.
void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    return true;
  }();
  (void)registered;
}

// Request and session tokens unique within this connection.
QString nextToken() {
  // The counter is shared by all instances and never reset, so tokens run ovel1, ovel2 and so on,
  // and a session token never repeats a request token.
  static int count = 0;
  return QStringLiteral("ovel%1").arg(++count);
}

// The session handle comes as a string, from some backends as a path.
QString pathOf(const QVariant& wrapped) {
  // The value is unwrapped first, so a handle that arrives inside a D-Bus variant is still read;
  // anything other than an object path falls back to toString().
  QVariant value = withoutDBusVariants(wrapped);
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  return value.toString();
}

QList<PortalShortcut> shortcutsOf(const QVariant& wrapped) {
  QVariant value = withoutDBusVariants(wrapped);
  QList<PortalShortcut> shortcuts;
  // A list of structures arrives still marshalled as a QDBusArgument; any other type leaves the
  // list empty, which response() treats as the shortcut not being bound.
  if (value.metaType() == QMetaType::fromType<QDBusArgument>()) value.value<QDBusArgument>() >> shortcuts;
  return shortcuts;
}

}  // namespace

// Registers the marshalling before any call and subscribes to Activated before asking, so no press
// is lost once bound. Without a connected bus the state becomes unavailable inside the
// constructor, before any caller can connect to stateChanged.
GlobalShortcutPortal::GlobalShortcutPortal(const QString& id, const QString& description, const QString& trigger,
                                           std::function<void()> action, const QDBusConnection& bus)
    : bus_(bus), id_(id), description_(description), trigger_(trigger), action_(std::move(action)) {
  registerTypes();
  if (!bus_.isConnected()) {
    setState(State::unavailable);
    return;
  }
  // No sender filter is given, so Activated from any service on this path reaches activatedSignal,
  // which filters by session and id itself.
  bus_.connect(QString(), kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
               SLOT(activatedSignal(QDBusMessage)));
  // The version tells whether the portal has the interface at all.
  auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Get"));
  // Properties.Get takes the interface name and the property name; an error here, such as an
  // unknown interface, means the portal offers no global shortcuts.
  call << kShortcuts << QStringLiteral("version");
  // The watcher is parented to pending_, so finish() or the next request() can discard it together
  // with its owner.
  pending_ = std::make_unique<QObject>();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), pending_.get());
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QDBusVariant> reply = *finished;
    if (reply.isError()) {
      qCInfo(logHotKey).noquote() << "the desktop portal offers no global shortcuts:" << reply.error().message();
      // A failed Get ends as unavailable rather than refused, which HotKey reports as noPortal on
      // pure Wayland.
      return finish(State::unavailable);
    }
    qCDebug(logHotKey) << "global shortcuts portal version" << withoutDBusVariants(reply.value().variant()).toUInt();
    // The version is only logged; any successful answer moves on to the session step.
    createSession();
  });
}

// NoBlock sends Close without waiting, so destruction does not stall on the bus; with no session
// yet there is nothing to close.
GlobalShortcutPortal::~GlobalShortcutPortal() {
  // Closing the session gives the shortcut back at once.
  if (!session_.isEmpty())
    bus_.call(QDBusMessage::createMethodCall(kPortal, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
}

// This token names the session object; request() adds a separate handle_token for the request, so
// the two tokens differ.
void GlobalShortcutPortal::createSession() {
  request(Step::session, QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), nextToken()}});
}

void GlobalShortcutPortal::bind() {
  // The portal reports the trigger it actually uses as trigger_description in the response, which
  // response() stores.
  QList<PortalShortcut> shortcuts{
      {id_, {{QStringLiteral("description"), description_}, {QStringLiteral("preferred_trigger"), trigger_}}}};
  // BindShortcuts takes the session as an object path, the shortcut list and an empty parent
  // window string; request() appends the options map after them.
  request(Step::bind, QStringLiteral("BindShortcuts"),
          {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {});
}

void GlobalShortcutPortal::request(Step step, const QString& method, QVariantList arguments, QVariantMap options) {
  // step_ is set before sending, so a Response that arrives before the method reply is still
  // handled as this step.
  step_ = step;
  QString token = nextToken();
  options.insert(QStringLiteral("handle_token"), token);
  // The path the portal gives the request: the answer may come before the
  // reply that names it.
  QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  // Example: base service ":1.42" gives sender "1_42", and with token ovel3 the expected path is
  // /org/freedesktop/portal/desktop/request/1_42/ovel3.
  listenForResponse(kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
  auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
  // The options map is appended last, after the method's positional arguments.
  call.setArguments(arguments << options);
  // Any reply still pending from the previous step is discarded before the new one is owned.
  dropPending();
  pending_ = std::make_unique<QObject>();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), pending_.get());
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step, method](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QDBusObjectPath> reply = *finished;
    // A reply that arrives after the attempt has finished, or after a later step has started, is
    // ignored.
    if (state() != State::asking || step_ != step) return;
    if (reply.isError()) {
      qCWarning(logHotKey).noquote() << "the portal's" << method << "failed:" << reply.error().message();
      // A method error ends the attempt as refused, not unavailable, because the interface was
      // already found.
      return finish(State::refused);
    }
    // An older portal may put the request elsewhere.
    if (reply.value().path() != requestPath_) listenForResponse(reply.value().path());
  });
}

// Only one Response subscription exists at a time: the old path is unsubscribed before the new one
// is set, so an abandoned request cannot advance the steps.
void GlobalShortcutPortal::listenForResponse(const QString& path) {
  if (!requestPath_.isEmpty())
    bus_.disconnect(QString(), requestPath_, kRequest, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
  requestPath_ = path;
  bus_.connect(QString(), requestPath_, kRequest, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
}

void GlobalShortcutPortal::response(const QDBusMessage& message) {
  // Responses on any other path, or without both the code and the results, are ignored.
  if (message.path() != requestPath_ || message.arguments().size() < 2) return;
  // Any nonzero code ends the attempt as refused.
  uint code = message.arguments()[0].toUInt();
  QVariantMap results = qdbus_cast<QVariantMap>(message.arguments()[1]);
  if (code != 0) {
    // 1: the user said no; 2: anything else.
    qCWarning(logHotKey) << "the desktop declined the global shortcut, answer" << code;
    return finish(State::refused);
  }
  // In the session step the results carry the session handle; an empty handle is refused,
  // otherwise the bind step starts and reuses this slot on a new request path.
  if (step_ == Step::session) {
    session_ = pathOf(results.value(QStringLiteral("session_handle")));
    if (session_.isEmpty()) return finish(State::refused);
    return bind();
  }
  bool bound = false;
  // Only entries with this id count; if several match, the trigger_description of the last one is
  // kept.
  for (const PortalShortcut& shortcut : shortcutsOf(results.value(QStringLiteral("shortcuts")))) {
    if (shortcut.id != id_) continue;
    bound = true;
    triggerDescription_ = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
  }
  // Plasma 5.27's portal answers success and binds nothing.
  if (!bound) qCWarning(logHotKey) << "the portal answered without the global shortcut";
  else qCInfo(logHotKey).noquote() << "the desktop binds the global shortcut:" << triggerDescription_;
  // A success response whose list lacks this id still ends as refused.
  finish(bound ? State::bound : State::refused);
}

// The arguments start with the session handle and the shortcut id; presses before binding, for
// another session or for another id are ignored.
void GlobalShortcutPortal::activatedSignal(const QDBusMessage& message) {
  QVariantList arguments = message.arguments();
  if (state() != State::bound || arguments.size() < 2 || pathOf(arguments[0]) != session_ ||
      arguments[1].toString() != id_)
    return;
  auto action = action_;  // the action may destroy this shortcut
  action();
}

// release() hands the owner to deleteLater, so its watchers are deleted on a later pass of the
// event loop and pending_ becomes null.
void GlobalShortcutPortal::dropPending() {
  // Replies may finish inside the watcher that is being dropped.
  if (pending_) pending_.release()->deleteLater();
}

// Runs for every outcome: the pending reply and the Response subscription are dropped before
// setState, so nothing from an earlier step can change the state afterwards.
void GlobalShortcutPortal::finish(State state) {
  dropPending();
  if (!requestPath_.isEmpty())
    bus_.disconnect(QString(), requestPath_, kRequest, QStringLiteral("Response"), this, SLOT(response(QDBusMessage)));
  requestPath_.clear();
  setState(state);
}

}  // namespace ovel
