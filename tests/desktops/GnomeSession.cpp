/*
 * Starts GNOME Shell headless under its own session bus, next to a private system bus daemon, and
 * drives it over D-Bus. The session script turns on the AppIndicator and probe extensions with
 * gsettings before it launches the shell. The constructor then waits for the tray watcher and the
 * probe, and opens a Mutter RemoteDesktop session. Once remoteSession_ is set, remoteDesktop()
 * sends to that session instead of the manager object, and click() and pressKey() only work from
 * then on. windows() parses the probe's JSON reply; screenshot() briefly owns the screenshot
 * tool's bus name while it calls the shell.
 */
#include "desktops/GnomeSession.h"

#include <linux/input-event-codes.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

namespace ovel::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAppIndicator = "ubuntu-appindicators@ubuntu.com";
constexpr const char* kProbe = "ovel-test-probe@ovel";

}  // namespace

// Checks each program on PATH, then the AppIndicator extension in the system extension folder, and
// reports the first thing absent; nullopt means all are there.
std::optional<std::string> GnomeSession::missing() {
  for (const char* program : {"gnome-shell", "dbus-run-session", "dbus-daemon", "gsettings"})
    if (!findProgram(program)) return std::string(program) + " is not installed";
  if (!fs::exists(std::string("/usr/share/gnome-shell/extensions/") + kAppIndicator))
    return std::string("gnome-shell-extension-appindicator is not installed");
  return std::nullopt;
}

// DBUS_SYSTEM_BUS_ADDRESS points every program in the session at the private daemon's socket under
// dir_, not at the machine's system bus.
std::vector<std::string> GnomeSession::environment() const {
  std::vector<std::string> variables = DesktopSession::environment();
  variables.insert(variables.end(), {"XDG_CURRENT_DESKTOP=GNOME",
                                     "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir_ / "system-bus").string()});
  return variables;
}

GnomeSession::GnomeSession() {
  socket_ = uniqueName("gnome");
  // The shell asks logind for the session; nothing answers on this bus, and
  // the shell goes on.
  writeText(
      dir_ / "system-bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + (dir_ / "system-bus").string() +
                                    R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)");
  // The daemon stays in the foreground (--nofork) so systemBus_ owns its process, and it is
  // started before the session that names its socket.
  systemBus_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{
      findProgram("dbus-daemon")->string(), "--config-file=" + (dir_ / "system-bus.conf").string(), "--nofork"});
  // The probe, installed for this user only.
  fs::path extensions = dir_ / "data/gnome-shell/extensions" / kProbe;
  // fs::copy_file with default options throws if a target file already exists.
  fs::create_directories(extensions);
  for (const char* file : {"metadata.json", "extension.js"})
    fs::copy_file(fs::path(OVEL_SOURCE_DIR) / "tests/desktops/gnome-probe" / file, extensions / file);
  // The gsettings lines run before the shell starts, so it comes up with both extensions enabled.
  // The shell is sent to the background with its output appended to logFile(), which lets the
  // script go on.
  fs::path script = writeSessionScript(std::string("gsettings set org.gnome.shell disable-user-extensions false\n"
                                                   "gsettings set org.gnome.shell enabled-extensions \"['") +
                                       kAppIndicator + "', '" + kProbe +
                                       "']\"\n"
                                       "gsettings set org.gnome.shell welcome-dialog-last-shown-version '999'\n"
                                       "gsettings set org.gnome.desktop.interface enable-hot-corners false\n"
                                       "gnome-shell --headless --wayland --wayland-display " +
                                       socket_ + " --virtual-monitor 1920x1080 >> '" + logFile().string() + "' 2>&1 &");
  start({findProgram("dbus-run-session")->string(), "--", "/bin/sh", script.string()}, {});
  // The watcher is the AppIndicator extension's; the probe answers once the
  // shell has enabled it too.
  ready_ = waitForBusName(QStringLiteral("org.kde.StatusNotifierWatcher"), 40s) &&
           waitUntil([&] { return probeAnswers(); }, 20s);
  // Without the watcher and the probe, no remote session is opened, and click() and pressKey()
  // return false.
  if (!ready_) return;
  // The pointer starts nowhere known: pushed into the top left corner.
  auto created = remoteDesktop(QStringLiteral("CreateSession"));
  // remoteSession_ is still empty here, so CreateSession goes to the manager object. A reply with
  // no arguments leaves remoteSession_ empty.
  if (created.arguments().isEmpty()) return;
  // From here on, every remoteDesktop() call targets this session object.
  remoteSession_ = created.arguments()[0].value<QDBusObjectPath>().path();
  auto start = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), remoteSession_,
                                              QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"),
                                              QStringLiteral("Start"));
  // ready_ now also depends on Start getting a real reply within 5 s; pressKey below is sent only
  // if it did.
  ready_ = bus().call(start, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  // The shell starts in its overview; Escape leaves it, as a user would.
  constexpr uint kEscape = 0xff1b;
  std::this_thread::sleep_for(500ms);
  if (ready_) pressKey(kEscape);
  std::this_thread::sleep_for(500ms);
}

GnomeSession::~GnomeSession() {
  stopAll();
  systemBus_.reset();
}

// Picks the object and interface by whether a session exists, blocks up to 5 s, and returns the
// reply as it is, error or not.
QDBusMessage GnomeSession::remoteDesktop(const QString& method, const QVariantList& arguments) {
  bool session = !remoteSession_.isEmpty();
  auto message = QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
      session ? remoteSession_ : QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
      session ? QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session")
              : QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
      method);
  message.setArguments(arguments);
  return bus().call(message, QDBus::Block, 5000);
}

bool GnomeSession::click(QPoint at) {
  // No remote session: nothing moves and the click reports failure.
  if (remoteSession_.isEmpty()) return false;
  // Only relative motion works without a screen cast: into the corner, then
  // to the point; from the last point once there is one, since a pointer
  // that crosses the top bar closes an open menu.
  if (!pointer_) remoteDesktop(QStringLiteral("NotifyPointerMotionRelative"), {-4000.0, -4000.0});
  QPoint move = at - pointer_.value_or(QPoint());
  remoteDesktop(QStringLiteral("NotifyPointerMotionRelative"), {double(move.x()), double(move.y())});
  pointer_ = at;
  // Apart from any click before, as a hand's are: two within the double
  // click time count as one double click.
  std::this_thread::sleep_for(600ms);
  // Only the release's reply decides the result; the press's reply is not checked.
  remoteDesktop(QStringLiteral("NotifyPointerButton"), {int(BTN_LEFT), true});
  std::this_thread::sleep_for(50ms);
  return remoteDesktop(QStringLiteral("NotifyPointerButton"), {int(BTN_LEFT), false}).type() ==
         QDBusMessage::ReplyMessage;
}

bool GnomeSession::pressKey(uint keysym) {
  if (remoteSession_.isEmpty()) return false;
  // The key-down reply is ignored; the result is the key-up's.
  remoteDesktop(QStringLiteral("NotifyKeyboardKeysym"), {keysym, true});
  return remoteDesktop(QStringLiteral("NotifyKeyboardKeysym"), {keysym, false}).type() == QDBusMessage::ReplyMessage;
}

std::optional<QImage> GnomeSession::screenshot(const std::string& name) {
  // Only the screenshot tool's name may ask the shell.
  QDBusConnection connection = bus();
  // If the name cannot be taken on this connection, no screenshot is attempted.
  if (!connection.registerService(QStringLiteral("org.gnome.Screenshot"))) return std::nullopt;
  fs::path file = dir_ / (name + ".png");
  auto call = QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell/Screenshot"),
      QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
  call << false << false << QString::fromStdString(file.string());
  QDBusMessage reply = connection.call(call, QDBus::Block, 10000);
  // The name is released whatever the reply was, so the next screenshot can register it again.
  connection.unregisterService(QStringLiteral("org.gnome.Screenshot"));
  if (reply.type() != QDBusMessage::ReplyMessage || !fs::exists(file)) return std::nullopt;
  QImage image(QString::fromStdString(file.string()));
  if (image.isNull()) return std::nullopt;
  // A copy is kept with the prefix "gnome-", apart from the file in dir_.
  saveScreenshot(image, "gnome-" + name);
  return image;
}

// The probe lives inside the shell, so it answers on the shell's bus name at its own path; the
// call blocks up to 5 s.
QDBusMessage GnomeSession::askProbe() {
  auto call = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/ovel/TestProbe"),
                                             QStringLiteral("org.ovel.TestProbe"), QStringLiteral("Windows"));
  return bus().call(call, QDBus::Block, 5000);
}

// Any real reply means the shell has loaded and enabled the probe.
bool GnomeSession::probeAnswers() { return askProbe().type() == QDBusMessage::ReplyMessage; }

std::vector<ShellWindow> GnomeSession::windows() {
  QDBusMessage reply = askProbe();
  std::vector<ShellWindow> found;
  if (reply.arguments().isEmpty()) return found;
  // The first argument must be a JSON array in a string. Anything else parses to an empty array
  // and yields no windows. Keys missing from an entry give empty text, 0 or false.
  for (const QJsonValue& value : QJsonDocument::fromJson(reply.arguments()[0].toString().toUtf8()).array()) {
    QJsonObject object = value.toObject();
    found.push_back({object[QLatin1String("title")].toString(), object[QLatin1String("appId")].toString(),
                     QRect(object[QLatin1String("x")].toInt(), object[QLatin1String("y")].toInt(),
                           object[QLatin1String("width")].toInt(), object[QLatin1String("height")].toInt()),
                     object[QLatin1String("focused")].toBool(), object[QLatin1String("shown")].toBool()});
  }
  return found;
}

}  // namespace ovel::test
