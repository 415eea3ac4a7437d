/*
 * Registers one action with KDE's kglobalaccel daemon over D-Bus and turns the daemon's answer
 * into a DesktopShortcut state. The constructor subscribes to the component's press signal,
 * registers the action, sets its default key and then its present key. Only the reply to that last
 * call decides between bound, heldElsewhere and unavailable. Presses reach the action only while
 * bound, and only for this component and action id.
 */
#include "platform/KdeGlobalShortcut.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QKeySequence>

#include "model/Log.h"

namespace ovel {
namespace {

const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponent = QStringLiteral("org.kde.kglobalaccel.Component");
// setShortcut's flags: the default key, and the key of an action whose
// program runs (the daemon keeps the user's own key when there is one).
constexpr uint kIsDefault = 1;
constexpr uint kSetPresent = 2;

}  // namespace

KdeGlobalShortcut::KdeGlobalShortcut(const QString& id, const QString& description, int key,
                                     std::function<void()> action, const QDBusConnection& bus)
    : bus_(bus),
      actionId_{QStringLiteral("ovel"), id, QStringLiteral("Ovel"), description},
      action_(std::move(action)) {
  bus_.connect(QLatin1String(kService), QStringLiteral("/component/ovel"), kComponent,
               QStringLiteral("globalShortcutPressed"), this, SLOT(pressed(QDBusMessage)));
  // doRegister and the default-key call are sent without waiting for replies; messages from one
  // connection arrive in order, so the present-key call finds the action already registered.
  bus_.call(call(QStringLiteral("doRegister"), {actionId_}), QDBus::NoBlock);
  QList<int> keys{key};
  bus_.call(call(QStringLiteral("setShortcut"), {actionId_, QVariant::fromValue(keys), kIsDefault}), QDBus::NoBlock);
  pending_ = std::make_unique<QObject>();
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(call(QStringLiteral("setShortcut"), {actionId_, QVariant::fromValue(keys), kSetPresent})),
      pending_.get());
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<QList<int>> reply = *finished;
    if (reply.isError()) {
      qCWarning(logHotKey).noquote() << "KDE's shortcut daemon failed:" << reply.error().message();
      // A call error means the daemon could not be used at all, so the state is unavailable rather
      // than refused.
      return setState(State::unavailable);
    }
    // No key back: another program's action has it.
    if (reply.value().isEmpty() || reply.value().front() == 0) {
      qCWarning(logHotKey) << "KDE gives the shortcut to another program";
      return setState(State::heldElsewhere);
    }
    // The key the daemon returns is shown as native text; it can differ from the key asked for
    // when the user has set their own.
    triggerDescription_ = QKeySequence(reply.value().front()).toString(QKeySequence::NativeText);
    qCInfo(logHotKey).noquote() << "KDE binds the global shortcut:" << triggerDescription_;
    setState(State::bound);
  });
}

// setInactive is sent without waiting for a reply, so destruction does not block on the daemon.
KdeGlobalShortcut::~KdeGlobalShortcut() { bus_.call(call(QStringLiteral("setInactive"), {actionId_}), QDBus::NoBlock); }

QDBusMessage KdeGlobalShortcut::call(const QString& method, const QVariantList& arguments) const {
  auto message = QDBusMessage::createMethodCall(QLatin1String(kService), kPath, kInterface, method);
  message.setArguments(arguments);
  return message;
}

void KdeGlobalShortcut::pressed(const QDBusMessage& message) {
  QVariantList arguments = message.arguments();
  // The press signal's first two arguments are the component and action names; presses before
  // binding or for other actions are ignored.
  if (state() != State::bound || arguments.size() < 2 || arguments[0].toString() != actionId_[0] ||
      arguments[1].toString() != actionId_[1])
    return;
  auto action = action_;  // the action may destroy this shortcut
  action();
}

}  // namespace ovel
