#include "support/FakeDesktopBus.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTimer>

#include <algorithm>

#include "support/TestDesktop.h"

namespace ovel::test {
namespace {

// The watcher and both portal fakes claim these names, so code looking for the real services finds
// the fakes instead.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Numbers the connections, so that every ServedName gets a distinct connection name and its own
// connection, even when two fakes of one kind exist at once.
int nextConnection() {
  static int count = 0;
  return ++count;
}

}  // namespace

// For example, the third ServedName made, of kind "portal", connects as "fake-portal-3".
ServedName::ServedName(const char* kind)
    : connectionName_(QStringLiteral("fake-%1-%2").arg(QLatin1String(kind)).arg(nextConnection())),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {}

// Empty fields mean serve was never called, so nothing is unregistered for them; the connection is
// dropped last, after the name and object it carries.
ServedName::~ServedName() {
  if (!service_.isEmpty()) connection_.unregisterService(service_);
  if (!path_.isEmpty()) connection_.unregisterObject(path_);
  QDBusConnection::disconnectFromBus(connectionName_);
}

// Both are recorded before registering, so the destructor also undoes a registration that only
// half succeeded. The object is exported before the name is claimed, so a client that sees the
// name finds the object already there. If the object fails, the name is not tried and the result
// is false.
bool ServedName::serve(const QString& service, const QString& path, QObject* object) {
  path_ = path;
  service_ = service;
  return connection_.registerObject(path, object, QDBusConnection::ExportAdaptors) &&
         connection_.registerService(service);
}

// Exports the watcher interface on the host object; its properties read through to the host at the
// moment they are asked for.
class FakeWatcherAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  explicit FakeWatcherAdaptor(FakeStatusNotifierHost* host) : QDBusAbstractAdaptor(host), host_(host) {}

  QStringList items() const { return host_->liveItems(); }
  // Every read of this property is counted by the host before it answers, so a test can tell how
  // often it was queried.
  bool hostRegistered() const {
    host_->countHostQuery();
    return host_->hostRegistered();
  }
  int protocolVersion() const { return 0; }

 public slots:
  // Records the item first, then announces it to listeners on the bus.
  void RegisterStatusNotifierItem(const QString& service) {
    host_->registerItem(service);
    emit StatusNotifierItemRegistered(service);
  }
  // Registering a host changes nothing here; whether a host counts as registered is set only
  // through setHostRegistered.
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  FakeStatusNotifierHost* host_;
};

// The adaptor is a child of this object and is exported through ExportAdaptors in serve. The empty
// service in the connect call takes these item signals from any sender on the item path and
// interface.
FakeStatusNotifierHost::FakeStatusNotifierHost(bool hostRegistered) : bus_("watcher"), hostRegistered_(hostRegistered) {
  new FakeWatcherAdaptor(this);
  ready_ = bus_.serve(kWatcherService, QStringLiteral("/StatusNotifierWatcher"), this);
  for (const char* member : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus", "XAyatanaNewLabel"})
    bus_.connection().connect(QString(), QString::fromLatin1(kItemPath), QString::fromLatin1(kItemInterface),
                              QString::fromLatin1(member), this, SLOT(itemSignal(QDBusMessage)));
}

// Keeps each registered name once, in the order of its first registration, and drops names no
// longer on the bus. For example, registering A, B and A again, with B gone, gives just A.
QStringList FakeStatusNotifierHost::liveItems() const {
  QStringList live;
  for (const QString& service : registered_)
    if (!live.contains(service) && bus_.connection().interface()->isServiceRegistered(service)) live << service;
  return live;
}

// The live items in reverse, so the latest registered comes first.
QStringList FakeStatusNotifierHost::shownItems() const {
  QStringList shown = liveItems();
  std::reverse(shown.begin(), shown.end());
  return shown;
}

void FakeStatusNotifierHost::registerItem(const QString& service) { registered_ << service; }

// The flag is stored before the signal goes out, so a listener that re-reads the property on the
// signal sees the new value.
void FakeStatusNotifierHost::setHostRegistered(bool registered) {
  hostRegistered_ = registered;
  bus_.connection().send(QDBusMessage::createSignal(
      QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
      registered ? QStringLiteral("StatusNotifierHostRegistered") : QStringLiteral("StatusNotifierHostUnregistered")));
}

// The message's service is the sender's unique name. It is replaced by a registered well-known
// name that this unique name owns; if several match, the last in registration order wins, and with
// no match the unique name stays. Each signal asks the bus once for every registered name's owner.
void FakeStatusNotifierHost::itemSignal(const QDBusMessage& message) {
  QString from = message.service();
  for (const QString& service : registered_)
    if (bus_.connection().interface()->serviceOwner(service).value() == from) from = service;
  signals_.push_back({from, message.member(), message.arguments()});
}

// Unlike answer, gives back only proper replies: an error reply, like a call that never finishes,
// becomes nullopt.
std::optional<QDBusMessage> FakeStatusNotifierHost::call(const QString& service, const QString& path,
                                                         const QString& interface, const QString& method,
                                                         const QVariantList& arguments) {
  auto reply = answer(service, path, interface, method, arguments);
  if (!reply || reply->type() != QDBusMessage::ReplyMessage) return std::nullopt;
  return reply;
}

std::optional<QDBusMessage> FakeStatusNotifierHost::answer(const QString& service, const QString& path,
                                                           const QString& interface, const QString& method,
                                                           const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // The item answers from this same thread: wait with the event loop running.
  QDBusPendingCall pending = bus_.connection().asyncCall(message);
  if (!waitUntil([&] { return pending.isFinished(); })) return std::nullopt;
  return pending.reply();
}

// GetAll on the standard properties interface; the single a{sv} argument arrives as a
// QDBusArgument and is unpacked into the map. A reply without arguments gives nullopt.
std::optional<QVariantMap> FakeStatusNotifierHost::properties(const QString& service, const QString& path,
                                                              const QString& interface) {
  auto reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"),
                    {interface});
  if (!reply || reply->arguments().isEmpty()) return std::nullopt;
  QVariantMap result;
  qvariant_cast<QDBusArgument>(reply->arguments().front()) >> result;
  return result;
}

// A finished call serves as a barrier: the signals the item sent before its reply have arrived and
// been queued, and sending the posted events hands them to itemSignal before this returns.
bool FakeStatusNotifierHost::roundTrip(const QString& service) {
  bool answered = properties(service).has_value();
  // The signals before the answer are on their way to their slot here.
  QCoreApplication::sendPostedEvents();
  return answered;
}

// Only signals from index `from` on are looked at, so a caller passing the log's size before an
// action does not match an older signal of the same kind.
bool FakeStatusNotifierHost::waitForSignal(const QString& service, const QString& member, std::size_t from) {
  return waitUntil([&] {
    for (std::size_t i = from; i < signals_.size(); ++i)
      if (signals_[i].service == service && signals_[i].member == member) return true;
    return false;
  });
}

// Exports the settings interface on the portal object, for the colour-scheme reads and change
// signals.
class FakePortalAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakePortalAdaptor(FakePortal* portal) : QDBusAbstractAdaptor(portal), portal_(portal) {}

 public slots:
  // The portal answers a variant inside a variant.
  QDBusVariant Read(const QString&, const QString&) {
    // The outer variant is the call's result and the inner one holds the colour scheme.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(portal_->colorScheme())));
  }

 signals:
  void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  FakePortal* portal_;
};

// The adaptor, a child of this object, is exported by serve at the portal path.
FakePortal::FakePortal(uint colorScheme) : bus_("portal"), colorScheme_(colorScheme) {
  new FakePortalAdaptor(this);
  ready_ = bus_.serve(kPortalService, kPortalPath, this);
}

// The scheme is stored before the signal, so a Read made in answer to it sees the new value.
void FakePortal::setColorScheme(uint colorScheme) {
  colorScheme_ = colorScheme;
  auto* adaptor = findChild<FakePortalAdaptor*>();
  emit adaptor->SettingChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QDBusVariant(colorScheme));
}

// The portal's shortcut entry, (sa{sv}).
struct FakeShortcut {
  // The shortcut's id, which the fake binds and later reports in Activated.
  QString id;
  // The shortcut's options; the fake reads only "preferred_trigger" from them.
  QVariantMap properties;
};

}  // namespace ovel::test

// Lets QVariant hold the struct, which the marshalling registration in FakeShortcutPortal's
// constructor needs.
Q_DECLARE_METATYPE(ovel::test::FakeShortcut)

namespace ovel::test {

// Writes the entry as one D-Bus structure of a string and a string-to-variant map.
QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

// Reads the structure back in the same field order as operator<< writes it.
const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

namespace {

// Every call on a path, whatever its interface, handed to `Fake::handle`.
template <class Fake>
class AnsweringObject final : public QDBusVirtualObject {
 public:
  // The fake is borrowed, not owned; it must outlive this object.
  explicit AnsweringObject(Fake* fake) : fake_(fake) {}
  QString introspect(const QString&) const override { return {}; }
  // Anything but a method call is refused with false and left to Qt. A method call is always
  // answered, possibly with an error reply built by the fake, on the connection it came in on.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    return connection.send(fake_->handle(message));
  }

 private:
  Fake* fake_;
};

// A request's or session's path: the caller's unique name, then the token.
QString handlePath(const QString& kind, const QString& sender, const QVariantMap& options, const char* tokenKey) {
  // The sender's unique name loses its leading colon and has dots turned to underscores. For
  // example, sender ":1.42" with token "t1" gives the portal path, then "/request/1_42/t1".
  // Without the token the path ends in a slash.
  QString name = sender.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
  return kPortalPath + QLatin1Char('/') + kind + QLatin1Char('/') + name + QLatin1Char('/') +
         options.value(QLatin1String(tokenKey)).toString();
}

}  // namespace

// The types are registered before any call can arrive that needs them. SubPath lets the one
// virtual object answer calls on request and session paths below the portal path too. The object
// is kept in object_.
FakeShortcutPortal::FakeShortcutPortal(uint answer) : bus_("shortcuts"), answer_(answer) {
  qDBusRegisterMetaType<FakeShortcut>();
  qDBusRegisterMetaType<QList<FakeShortcut>>();
  auto* object = new AnsweringObject<FakeShortcutPortal>(this);
  object_.reset(object);
  ready_ = bus_.connection().registerVirtualObject(kPortalPath, object, QDBusConnection::SubPath) &&
           bus_.connection().registerService(kPortalService);
}

// UnregisterTree also removes the sub-paths served through the virtual object.
FakeShortcutPortal::~FakeShortcutPortal() {
  bus_.connection().unregisterService(kPortalService);
  bus_.connection().unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
}

// A Properties Get answers version 1 for whatever property of the shortcuts interface is asked.
// Session.Close drops the session and counts it. Calls on other interfaces get UnknownInterface.
// The options map is always the last argument. CreateSession keeps the session only when the
// configured answer is 0; BindShortcuts binds every given shortcut only then and for a known
// session, and answers 2 for an unknown session. Other shortcut methods get UnknownMethod. The
// request path is the immediate reply, and the outcome follows as a signal.
QDBusMessage FakeShortcutPortal::handle(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  const QString member = message.member();
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get") &&
      arguments.value(0).toString() == QLatin1String("org.freedesktop.portal.GlobalShortcuts"))
    return message.createReply(QVariant::fromValue(QDBusVariant(1u)));
  if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
    sessions_.removeAll(message.path());
    ++closed_;
    return message.createReply();
  }
  if (message.interface() != QLatin1String("org.freedesktop.portal.GlobalShortcuts"))
    return message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface"));
  QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(arguments.size() - 1));
  QString request = handlePath(QStringLiteral("request"), message.service(), options, "handle_token");
  if (member == QLatin1String("CreateSession")) {
    QString session = handlePath(QStringLiteral("session"), message.service(), options, "session_handle_token");
    if (answer_ == 0) sessions_ << session;
    respond(request, answer_, {{QStringLiteral("session_handle"), session}});
  } else if (member == QLatin1String("BindShortcuts")) {
    QString session = qdbus_cast<QDBusObjectPath>(arguments.value(0)).path();
    QList<FakeShortcut> given;
    arguments.value(1).value<QDBusArgument>() >> given;
    QList<FakeShortcut> granted;
    for (const FakeShortcut& shortcut : given) {
      if (answer_ != 0 || !sessions_.contains(session)) continue;
      // The id is mapped to the trigger the caller preferred, which a test reads back through
      // bound().
      bound_.insert(shortcut.id, shortcut.properties.value("preferred_trigger"));
      granted.push_back({shortcut.id, {{QStringLiteral("trigger_description"), QStringLiteral("Ctrl+Alt+P")}}});
    }
    respond(request, sessions_.contains(session) ? answer_ : 2,
            {{QStringLiteral("shortcuts"), QVariant::fromValue(granted)}});
  } else {
    return message.createErrorReply(QDBusError::UnknownMethod, member);
  }
  return message.createReply(QVariant::fromValue(QDBusObjectPath(request)));
}

// Posted to the event loop, so the reply carrying the request path leaves before the Response
// signal on that path, and the caller can subscribe to the path before the outcome reaches it.
void FakeShortcutPortal::respond(const QString& requestPath, uint code, const QVariantMap& results) {
  QTimer::singleShot(0, this, [this, requestPath, code, results] {
    auto signal = QDBusMessage::createSignal(requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"));
    signal << code << results;
    bus_.connection().send(signal);
  });
}

// One Activated signal per open session, with timestamp 0 and no options; with no session open,
// nothing is sent.
void FakeShortcutPortal::activate(const QString& id) {
  for (const QString& session : sessions_) {
    auto signal = QDBusMessage::createSignal(kPortalPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                             QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
    bus_.connection().send(signal);
  }
}

// takenKey is the one key this fake refuses to grant, as though another program had it.
FakeKGlobalAccel::FakeKGlobalAccel(int takenKey) : bus_("kglobalaccel"), takenKey_(takenKey) {
  auto* object = new AnsweringObject<FakeKGlobalAccel>(this);
  object_.reset(object);
  ready_ = bus_.connection().registerVirtualObject(QStringLiteral("/kglobalaccel"), object) &&
           bus_.connection().registerService(QStringLiteral("org.kde.kglobalaccel"));
}

FakeKGlobalAccel::~FakeKGlobalAccel() {
  bus_.connection().unregisterService(QStringLiteral("org.kde.kglobalaccel"));
  bus_.connection().unregisterObject(QStringLiteral("/kglobalaccel"));
}

// The action id is a string list, and its first two entries form the name, "component/action".
// doRegister is accepted without keeping anything, and setInactive forgets the action's binding.
// setShortcut drops the taken key from the keys asked for and replies with the rest: asking for
// {K, taken} grants {K}. Any other method gets UnknownMethod.
QDBusMessage FakeKGlobalAccel::handle(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  const QStringList actionId = arguments.value(0).toStringList();
  const QString name = actionId.value(0) + QLatin1Char('/') + actionId.value(1);
  if (message.member() == QLatin1String("doRegister")) return message.createReply();
  if (message.member() == QLatin1String("setInactive")) {
    present_.remove(name);
    return message.createReply();
  }
  if (message.member() != QLatin1String("setShortcut"))
    return message.createErrorReply(QDBusError::UnknownMethod, message.member());
  QList<int> keys = qdbus_cast<QList<int>>(arguments.value(1));
  QList<int> granted;
  for (int key : keys)
    if (key != takenKey_) granted.push_back(key);
  // The default key (flag 1) is only remembered; a present action (2) is bound.
  if (arguments.value(2).toUInt() & 2) {
    if (granted.isEmpty()) present_.remove(name);
    else present_.insert(name, granted.front());
  }
  return message.createReply(QVariant::fromValue(granted));
}

// Emits the press on the component's path with timestamp 0, the way the program would hear a bound
// key being pressed.
void FakeKGlobalAccel::press(const QString& component, const QString& action) {
  auto signal = QDBusMessage::createSignal(QStringLiteral("/component/") + component,
                                           QStringLiteral("org.kde.kglobalaccel.Component"),
                                           QStringLiteral("globalShortcutPressed"));
  signal << component << action << qlonglong(0);
  bus_.connection().send(signal);
}

class FakeXfconfAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.xfce.Xfconf")

 public:
  explicit FakeXfconfAdaptor(FakeXfconf* xfconf) : QDBusAbstractAdaptor(xfconf), xfconf_(xfconf) {}

 public slots:
  // The second argument, a property base, is ignored: the whole channel's map is returned.
  QVariantMap GetAllProperties(const QString& channel, const QString&) { return xfconf_->channel(channel); }

 signals:
  void PropertyChanged(const QString& channel, const QString& property, const QDBusVariant& value);

 private:
  FakeXfconf* xfconf_;
};

// Serves exactly two channels, the panel's and the settings one, each from the map given.
FakeXfconf::FakeXfconf(QVariantMap panelProperties, QVariantMap xsettingsProperties)
    : bus_("xfconf"),
      channels_{{QStringLiteral("xfce4-panel"), std::move(panelProperties)},
                {QStringLiteral("xsettings"), std::move(xsettingsProperties)}} {
  new FakeXfconfAdaptor(this);
  ready_ = bus_.serve(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"), this);
}

void FakeXfconf::setPanelProperty(const QString& property, const QVariant& value) {
  setChannelProperty(QStringLiteral("xfce4-panel"), property, value);
}

// Indexing creates the channel if it is missing. The value is stored before PropertyChanged goes
// out, so a listener that re-reads the channel in answer to it sees the new value.
void FakeXfconf::setChannelProperty(const QString& channel, const QString& property, const QVariant& value) {
  channels_[channel][property] = value;
  emit findChild<FakeXfconfAdaptor*>()->PropertyChanged(channel, property, QDBusVariant(value));
}

}  // namespace ovel::test

#include "FakeDesktopBus.moc"
