/*
 * Starts KWin in virtual mode with XWayland under dbus-run-session, with a session script that
 * starts plasmashell. Readiness waits in turn for the tray watcher, plasmashell's bus name, a
 * fake-input Wayland connection and a window captioned "Plasma". Input travels over the test's own
 * Wayland connection (display_, registry_ and input_), with a roundtrip after each step. Window
 * lists come from KWin scripts loaded over D-Bus whose print output is found in the log by a
 * marker unique to each call. Screenshots and colour schemes come from external programs run with
 * the session's environment.
 */
#include "desktops/PlasmaSession.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

#include "fake-input-client-protocol.h"

namespace ovel::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An entry that starts with '/' is checked as a file path; the others are looked up like programs.
const char* const kPrograms[] = {"kwin_wayland",
                                 "plasmashell",
                                 "dbus-run-session",
                                 "dbus-update-activation-environment",
                                 "spectacle",
                                 "plasma-apply-colorscheme",
                                 "/usr/libexec/xdg-desktop-portal"};

// Binds only the fake input global, at the lower of the offered version and 4, into the pointer
// passed as data (input_). Every other global is ignored.
void globalAdded(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  if (std::string_view(interface) != org_kde_kwin_fake_input_interface.name) return;
  *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 4u)));
}
// A removed global is ignored: input_ keeps its proxy.
void globalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{globalAdded, globalRemoved};

}  // namespace

std::optional<std::string> PlasmaSession::missing() {
  for (const char* program : kPrograms) {
    bool found = program[0] == '/' ? fs::exists(program) : findProgram(program).has_value();
    if (!found) return std::string(program) + " is not installed";
  }
  // The KDE portal backend is accepted in either of two install paths.
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde") &&
      !fs::exists("/usr/libexec/xdg-desktop-portal-kde"))
    return std::string("xdg-desktop-portal-kde is not installed");
  return std::nullopt;
}

PlasmaSession::PlasmaSession() {
  socket_ = uniqueName("plasma");
  // The installed kwin_wayland carries a file capability that a container
  // may not grant: its exec fails. A copy has none.
  fs::path kwin = dir_ / "kwin_wayland";
  fs::copy_file(*findProgram("kwin_wayland"), kwin);
  // Setting owner_all replaces the copied mode, so only the owner can read, write and run the
  // copy.
  fs::permissions(kwin, fs::perms::owner_all);
  // Bus-started services (the activity manager, the portal) need the
  // display: plasmashell aborts without the activity manager.
  fs::path script = writeSessionScript("dbus-update-activation-environment --all\nplasmashell >> '" +
                                       logFile().string() + "' 2>&1 &");
  // KWin runs the session script itself and, with --exit-with-session, ends when the script does.
  // Its socket appears under dir_/runtime, where connectInput() looks for it.
  start({findProgram("dbus-run-session")->string(), "--", kwin.string(), "--virtual", "--width", "1920", "--height",
         "1080", "--socket", socket_, "--xwayland", "--no-lockscreen", "--exit-with-session", script.string()},
        {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "QT_QPA_PLATFORM=wayland"});
  // Each step runs only if the one before it succeeded. Every poll for the "Plasma" window runs a
  // whole KWin script through windows().
  ready_ = waitForBusName(QStringLiteral("org.kde.StatusNotifierWatcher"), 40s) &&
           waitForBusName(QStringLiteral("org.kde.plasmashell"), 40s) && connectInput() &&
           waitUntil(
               [&] {
                 auto all = windows();
                 return std::any_of(all.begin(), all.end(),
                                    [](const KWinWindow& window) { return window.caption == QLatin1String("Plasma"); });
               },
               40s);
}

PlasmaSession::~PlasmaSession() {
  // The Wayland objects go in reverse order of creation while the compositor is still running;
  // stopAll() comes last.
  if (input_) org_kde_kwin_fake_input_destroy(input_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) wl_display_disconnect(display_);
  stopAll();
}

std::vector<std::string> PlasmaSession::environment() const {
  std::vector<std::string> variables = DesktopSession::environment();
  variables.insert(variables.end(), {"XDG_CURRENT_DESKTOP=KDE", "KDE_FULL_SESSION=true", "KDE_SESSION_VERSION=5"});
  return variables;
}

bool PlasmaSession::connectInput() {
  // The connection uses the socket's absolute path, not a name relative to XDG_RUNTIME_DIR.
  display_ = wl_display_connect((dir_ / "runtime" / socket_).c_str());
  if (!display_) return false;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, &input_);
  // This first roundtrip delivers the globals, so input_ is set only if KWin advertises fake
  // input.
  wl_display_roundtrip(display_);
  if (!input_) return false;
  org_kde_kwin_fake_input_authenticate(input_, "Ovel tests", "input for the tests");
  // The second roundtrip sends the authentication; a negative result is a connection error.
  return wl_display_roundtrip(display_) >= 0;
}

bool PlasmaSession::pressKeys(const std::vector<int>& keys) {
  if (!input_) return false;
  // Keys are pressed in order and released in reverse: {Ctrl, T} becomes Ctrl down, T down, T up,
  // Ctrl up, so earlier keys act as held modifiers. The roundtrip between the two passes makes
  // sure the presses are sent before any release.
  for (int key : keys) org_kde_kwin_fake_input_keyboard_key(input_, key, WL_KEYBOARD_KEY_STATE_PRESSED);
  wl_display_roundtrip(display_);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key)
    org_kde_kwin_fake_input_keyboard_key(input_, *key, WL_KEYBOARD_KEY_STATE_RELEASED);
  return wl_display_roundtrip(display_) >= 0;
}

bool PlasmaSession::movePointer(QPoint to) {
  if (!input_) return false;
  // The position is absolute and in whole pixels, turned into wl_fixed.
  org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_int(to.x()), wl_fixed_from_int(to.y()));
  return wl_display_roundtrip(display_) >= 0;
}

bool PlasmaSession::click(QPoint at) {
  if (!movePointer(at)) return false;
  // A pointer that arrives and presses at once may press before the item
  // under it knows it is hovered.
  std::this_thread::sleep_for(100ms);
  org_kde_kwin_fake_input_button(input_, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  // A roundtrip between press and release sends the press before the release.
  wl_display_roundtrip(display_);
  org_kde_kwin_fake_input_button(input_, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  return wl_display_roundtrip(display_) >= 0;
}

std::optional<QImage> PlasmaSession::screenshot(const std::string& name) {
  fs::path file = dir_ / (name + ".png");
  std::vector<std::string> variables = environment();
  BackgroundProcess spectacle({findProgram("spectacle")->string(), "-b", "-n", "-f", "-o", file.string()}, false,
                              variables, dir_ / "spectacle.log");
  // A non-zero exit within 20 s, or no file written, gives nullopt. Unlike GNOME's copy, this one
  // is kept under the plain name.
  if (spectacle.wait(20s) != 0 || !fs::exists(file)) return std::nullopt;
  QImage image(QString::fromStdString(file.string()));
  if (image.isNull()) return std::nullopt;
  saveScreenshot(image, name);
  return image;
}

std::vector<KWinWindow> PlasmaSession::windows() {
  // KWin's scripts print into its log: a marker of this call's own finds
  // the answer there.
  std::string marker = "OVEL-WINDOWS-" + std::to_string(++scripts_);
  fs::path script = dir_ / (marker + ".js");
  writeText(script, R"(const found = [];
for (const w of workspace.clientList()) {
  const g = w.frameGeometry;
  found.push({caption: w.caption, desktopFile: w.desktopFileName, x: g.x, y: g.y, width: g.width,
              height: g.height, normal: w.normalWindow, active: w.active});
}
print(")" + marker + R"( " + JSON.stringify(found));
)");
  auto call = [&](const QString& method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                  QStringLiteral("org.kde.kwin.Scripting"), method);
    message.setArguments(arguments);
    return bus().call(message, QDBus::Block, 5000);
  };
  QString plugin = QString::fromStdString(marker);
  // The script is loaded under the marker as its plugin name, then start runs it; replies to all
  // three Scripting calls are ignored.
  call(QStringLiteral("loadScript"), {QString::fromStdString(script.string()), plugin});
  call(QStringLiteral("start"), {});
  std::vector<KWinWindow> found;
  waitUntil([&] {
    std::string text = log();
    auto at = text.find(marker + " ");
    if (at == std::string::npos) return false;
    auto end = text.find('\n', at);
    // The JSON runs from just after "marker " to the end of that line. If no newline follows, it
    // runs to the end of the log.
    QByteArray json = QByteArray::fromStdString(text.substr(at + marker.size() + 1, end - at - marker.size() - 1));
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
      QJsonObject object = value.toObject();
      found.push_back({object[QLatin1String("caption")].toString(), object[QLatin1String("desktopFile")].toString(),
                       QRect(object[QLatin1String("x")].toInt(), object[QLatin1String("y")].toInt(),
                             object[QLatin1String("width")].toInt(), object[QLatin1String("height")].toInt()),
                       object[QLatin1String("normal")].toBool(), object[QLatin1String("active")].toBool()});
    }
    return true;
  });
  // The script is unloaded even when its answer never appeared; found is then empty.
  call(QStringLiteral("unloadScript"), {plugin});
  return found;
}

std::optional<KWinWindow> PlasmaSession::window(const QString& caption, const QString& desktopFile) {
  for (const KWinWindow& window : windows())
    if (window.caption == caption && window.desktopFile == desktopFile) return window;
  return std::nullopt;
}

bool PlasmaSession::applyColorScheme(const std::string& scheme) {
  BackgroundProcess apply({findProgram("plasma-apply-colorscheme")->string(), scheme}, false, environment(),
                          dir_ / "colorscheme.log");
  // Success means the tool exited with status 0 within 20 s.
  return apply.wait(20s) == 0;
}

}  // namespace ovel::test
