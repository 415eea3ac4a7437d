/*
 * Keeps one running copy per data directory on the session bus and lets a later start hand over to
 * it. The copy that starts first exports its scriptable slots at a path made from a bus name
 * hashed from the data directory, then takes that name. A later start calls activate(), which
 * waits for the name's owner and calls its Activate with any xdg-activation token from its
 * environment. The receiving Activate passes the token to WindowFrames and emits activated().
 */
#include "platform/RunningInstance.h"

#include <QCryptographicHash>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

#include "platform/WindowFrames.h"

namespace ovel {
namespace fs = std::filesystem;
namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
// The platform data's key for the desktop's xdg-activation token.
const QString kActivationToken = QStringLiteral("activation-token");
// The running copy answers from its event loop, which may be busy a moment.
constexpr int kAnswerTimeout = 10000;

// Where the interface lives: the bus name with its dots as slashes.
QString objectPath(const QString& service) {
  // For example, org.ovel.Ovel.d0011 becomes /org/ovel/Ovel/d0011.
  return QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
}

// True when the name has an owner now or gains one within `wait`; the loop quits on registration
// or on the timer, and the owner is asked for again afterwards.
bool waitForOwner(const QDBusConnection& bus, const QString& service, std::chrono::milliseconds wait) {
  QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForRegistration);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);
  QTimer::singleShot(wait, &loop, &QEventLoop::quit);
  // Asked once the watch is on, so a name taken in between is not missed.
  if (bus.interface()->isServiceRegistered(service)) return true;
  loop.exec();
  return bus.interface()->isServiceRegistered(service);
}

}  // namespace

QString RunningInstance::serviceName(const fs::path& dataDirectory) {
  std::error_code ignored;
  // Errors are ignored: weakly_canonical resolves the part that exists and keeps the rest as
  // written, and a failure yields an empty path, which is replaced by the directory as given.
  fs::path path = fs::weakly_canonical(fs::absolute(dataDirectory, ignored), ignored);
  if (path.empty()) path = dataDirectory;
  QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(path.string()), QCryptographicHash::Sha256);
  // The first 8 bytes of the SHA-256 digest, as 16 hex digits, follow the letter d, since an
  // element of a bus name may not begin with a digit.
  return QStringLiteral("org.ovel.Ovel.d") + QString::fromLatin1(digest.left(8).toHex());
}

RunningInstance::RunningInstance(const fs::path& dataDirectory, QDBusConnection bus)
    : bus_(std::move(bus)), service_(serviceName(dataDirectory)) {
  // Listening only when connected, the object exported and the name taken, checked in that order
  // and stopping at the first that fails.
  listening_ = bus_.isConnected() &&
               bus_.registerObject(objectPath(service_), this, QDBusConnection::ExportScriptableSlots) &&
               bus_.registerService(service_);
}

RunningInstance::~RunningInstance() {
  // Without a connection there is nothing to undo.
  if (!bus_.isConnected()) return;
  bus_.unregisterService(service_);
  bus_.unregisterObject(objectPath(service_));
}

void RunningInstance::Activate(const QVariantMap& platformData) {
  QString token = platformData.value(kActivationToken).toString();
  // A missing key gives an empty token, which is passed on too.
  WindowFrames::offerActivationToken(token);
  emit activated(token);
}

bool RunningInstance::activate(const fs::path& dataDirectory, std::chrono::milliseconds wait, QDBusConnection bus) {
  if (!bus.isConnected()) return false;
  QString service = serviceName(dataDirectory);
  // False when no copy owns the name within `wait`.
  if (!waitForOwner(bus, service, wait)) return false;
  auto call = QDBusMessage::createMethodCall(service, objectPath(service), kInterface, QStringLiteral("Activate"));
  QVariantMap platformData;
  // The token is sent only when the variable is set and not empty.
  if (QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
    platformData.insert(kActivationToken, token);
  call << platformData;
  // Blocks for up to kAnswerTimeout, ten seconds; true only for a reply, false for an error or a
  // timeout.
  return bus.call(call, QDBus::Block, kAnswerTimeout).type() == QDBusMessage::ReplyMessage;
}

}  // namespace ovel
