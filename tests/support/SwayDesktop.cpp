/*
 * Runs a headless sway desktop for the tests on a private session bus, with waybar showing only
 * its tray, and drives it from outside. The constructor goes in order: write the configs, make a
 * throwaway system user when running as root, start dbus-run-session with sway, wait for sway's
 * sockets and for the files its exec line writes, then start the input helper, and lastly wait for
 * waybar's StatusNotifierWatcher; ready_ turns true only if every step succeeded. Later commands
 * go through asUser, which hands them that session's bus, display and sway socket. The destructor
 * undoes these steps in reverse.
 */
#include "support/SwayDesktop.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <filesystem>
#include <thread>

namespace ovel::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The output, a bar with only its tray, XWayland for X11 clients; the
// first program started tells the session's bus and X display.
constexpr char kSwayConfig[] = R"(output HEADLESS-1 resolution 1920x1080 position 0 0
xwayland enable
focus_follows_mouse no
bar {
  swaybar_command waybar
}
exec sh -c 'echo "$DISPLAY" > "$XDG_RUNTIME_DIR/ovel-display"; echo "$DBUS_SESSION_BUS_ADDRESS" > "$XDG_RUNTIME_DIR/ovel-bus"'
)";

// Only the tray module, so tray items are all the bar shows.
constexpr char kWaybarConfig[] = R"({
  "layer": "top", "position": "top", "height": 30,
  "modules-left": [], "modules-center": [], "modules-right": ["tray"],
  "tray": {"icon-size": 20, "spacing": 4}
})";

// Each program the desktop needs; swayDesktopMissing reports the first one absent.
const char* const kTools[] = {"sway", "swaymsg", "waybar", "grim", "Xwayland", "dbus-run-session", "setpriv"};

// Falls back to the bare name when findProgram finds no path.
std::string programPath(const std::string& name) {
  auto found = findProgram(name);
  return found ? found->string() : name;
}

// Polls every 50 ms and checks the condition before the deadline, so a condition already true
// returns at once; a 15 s timeout allows about 300 checks.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// An empty file gives an empty string, and text without a newline comes back whole, since find
// gives npos and substr then takes everything.
std::string firstLine(const fs::path& path) {
  std::string text = readText(path);
  return text.substr(0, text.find('\n'));
}

// Runs `argv` to its end; its output, or nothing when it failed.
std::optional<std::string> runToEnd(std::vector<std::string> argv, std::vector<std::string> environment,
                                    const fs::path& output) {
  BackgroundProcess process(std::move(argv), false, std::move(environment), output);
  // A start that failed, a nonzero exit or a run past 10 s all give nothing.
  if (!process.started() || process.wait(10s) != 0) return std::nullopt;
  return readText(output);
}

}  // namespace

// useradd and userdel count only as root, because only then does the constructor make a user.
std::optional<std::string> swayDesktopMissing() {
  for (const char* tool : kTools)
    if (auto missing = programMissing(tool)) return missing;
  if (::geteuid() == 0)
    for (const char* tool : {"useradd", "userdel"})
      if (auto missing = programMissing(tool)) return missing;
  return std::nullopt;
}

SwayDesktop::SwayDesktop() : runtime_(home_ / "run") {
  // Others may enter and read the folder, so a desktop user made below can read sway.conf and
  // session-bus.conf.
  fs::permissions(files_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(home_ / ".config" / "waybar");
  fs::create_directory(runtime_);
  // Owner-only, as the XDG base directory rules require of a runtime folder.
  fs::permissions(runtime_, fs::perms::owner_all);
  writeText(files_ / "sway.conf", kSwayConfig);
  // A bus that starts nothing by itself: a desktop portal would mount its
  // documents under the runtime folder, which then could not go.
  writeText(files_ / "session-bus.conf", privateBusConfig());
  writeText(home_ / ".config" / "waybar" / "config", kWaybarConfig);
  // As root, the desktop runs as a fresh system user, and home_ is handed to it so that its
  // programs can write there.
  if (::geteuid() == 0) {
    // A name of this run's own, so that runs side by side never meet.
    user_ = "ovelsway" + std::to_string(::getpid());
    madeUser_ = runToEnd({programPath("useradd"), "--system", "--no-create-home", "--user-group", "--shell",
                          "/usr/sbin/nologin", user_},
                         {}, files_ / "useradd.log")
                    .has_value();
    const passwd* entry = madeUser_ ? ::getpwnam(user_.c_str()) : nullptr;
    // Without the user, the constructor stops here and ready_ stays false.
    if (!entry) return;
    for (const auto& item : fs::recursive_directory_iterator(home_.path()))
      if (::chown(item.path().c_str(), entry->pw_uid, entry->pw_gid) != 0) return;
    if (::chown(home_.path().c_str(), entry->pw_uid, entry->pw_gid) != 0) return;
  }
  // The session runs on wlroots' headless backend with software rendering, no input devices and
  // one output, which sway.conf places as HEADLESS-1.
  session_.emplace(
      asUser({programPath("dbus-run-session"), "--config-file=" + (files_ / "session-bus.conf").string(), "--",
              programPath("sway"), "-c", (files_ / "sway.conf").string()},
             {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=1"}),
      false, std::vector<std::string>{}, files_ / "sway.log");
  bool up = waitFor(
      [this] {
        if (!fs::exists(runtime_ / "wayland-1") || firstLine(runtime_ / "ovel-bus").empty()) return false;
        for (const auto& item : fs::directory_iterator(runtime_))
          if (item.path().filename().string().rfind("sway-ipc.", 0) == 0) swaySocket_ = item.path().string();
        return !swaySocket_.empty();
      },
      15s);
  if (!up) return;
  // bus_ is set only after the session starts, so asUser added no session variables to the
  // session's own command but adds them to each later one.
  bus_ = firstLine(runtime_ / "ovel-bus");
  display_ = firstLine(runtime_ / "ovel-display");
  // The input helper reads its commands from a FIFO this side keeps open.
  fs::path commands = files_ / "input";
  if (::mkfifo(commands.c_str(), 0600) != 0) return;
  // O_RDWR lets the open return even though the helper has not opened the FIFO yet.
  commands_ = ::open(commands.c_str(), O_RDWR | O_CLOEXEC);
  // The helper gets the screen size and the FIFO path, and is expected to print "ready" before it
  // takes any command.
  input_.emplace(std::vector<std::string>{OVEL_WAYLAND_INPUT_PATH, std::to_string(kWidth), std::to_string(kHeight),
                                          commands.string()},
                 true, std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=wayland-1"},
                 files_ / "input.log");
  if (commands_ < 0 || input_->readLine(10s) != std::optional<std::string>("ready")) return;
  // Ready once waybar's tray watches for items.
  ready_ = waitFor(
      [this] {
        // Goes through run, so dbus-send runs as the desktop's user on the session's bus.
        auto answer = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                           "org.freedesktop.DBus.NameHasOwner", "string:org.kde.StatusNotifierWatcher"});
        return answer && answer->find("boolean true") != std::string::npos;
      },
      15s);
}

// The input side goes first, then sway is asked to exit, and the bus session gets up to 5 s to
// end.
SwayDesktop::~SwayDesktop() {
  if (commands_ >= 0) ::close(commands_);
  if (input_) input_->stop();
  if (!swaySocket_.empty()) swaymsg({"exit"});
  if (session_) session_->wait(5s);
  if (madeUser_) {
    // Whatever the desktop's user still runs goes, and then the user.
    runToEnd(asUser({"/bin/kill", "-KILL", "-1"}, {}), {}, files_ / "kill.log");
    runToEnd({programPath("userdel"), user_}, {}, files_ / "userdel.log");
  }
}

std::vector<std::string> SwayDesktop::asUser(std::vector<std::string> argv,
                                             const std::vector<std::string>& environment) const {
  std::vector<std::string> command;
  // env -i clears the inherited environment; the command comes out as the setpriv prefix (as
  // root), env, the fixed variables, the session's variables, the caller's, then argv.
  if (madeUser_) command = {programPath("setpriv"), "--reuid=" + user_, "--regid=" + user_, "--clear-groups"};
  command.insert(command.end(), {"/usr/bin/env", "-i", "HOME=" + home_.path().string(),
                                 "XDG_RUNTIME_DIR=" + runtime_.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"});
  if (!bus_.empty())
    command.insert(command.end(), {"WAYLAND_DISPLAY=wayland-1", "DBUS_SESSION_BUS_ADDRESS=" + bus_,
                                   "DISPLAY=" + display_, "XDG_SESSION_TYPE=wayland", "SWAYSOCK=" + swaySocket_});
  command.insert(command.end(), environment.begin(), environment.end());
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

std::unique_ptr<BackgroundProcess> SwayDesktop::start(std::vector<std::string> argv,
                                                      std::vector<std::string> environment,
                                                      const std::string& logName) const {
  return std::make_unique<BackgroundProcess>(asUser(std::move(argv), environment), false, std::vector<std::string>{},
                                             files_ / logName);
}

std::optional<std::string> SwayDesktop::run(std::vector<std::string> argv) const {
  return runToEnd(asUser(std::move(argv), {}), {}, files_ / "run.log");
}

std::string SwayDesktop::swaymsg(const std::vector<std::string>& arguments) const {
  // Not run through asUser: swaymsg runs as the test's user and is given the socket path directly.
  std::vector<std::string> argv{programPath("swaymsg"), "-s", swaySocket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // A failure and an empty output both give an empty string.
  return runToEnd(argv, {}, files_ / "swaymsg.out").value_or(std::string());
}

QImage SwayDesktop::screenshot(const QRect& area, const std::string& name) const {
  fs::path file = files_ / "shot.png";
  // QRect(10, 20, 300, 40) gives "10,20 300x40", grim's form of a region.
  std::string geometry = std::to_string(area.x()) + "," + std::to_string(area.y()) + " " +
                         std::to_string(area.width()) + "x" + std::to_string(area.height());
  if (!runToEnd({programPath("grim"), "-g", geometry, file.string()},
                {"XDG_RUNTIME_DIR=" + runtime_.string(), "WAYLAND_DISPLAY=wayland-1"}, files_ / "grim.log"))
    return {};
  QImage image(QString::fromStdString(file.string()));
  // A copy is kept only when OVEL_TEST_SCREENSHOTS is set and a name is given.
  if (const char* folder = std::getenv("OVEL_TEST_SCREENSHOTS"); folder && !name.empty())
    image.save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()), "PNG");
  return image;
}

// One command per line; each succeeds only when the helper answers "ok" within 5 s.
bool SwayDesktop::send(const std::string& command) {
  std::string line = command + "\n";
  if (commands_ < 0 || ::write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  return input_->readLine(5s) == std::optional<std::string>("ok");
}

bool SwayDesktop::moveTo(int x, int y) { return send("move " + std::to_string(x) + " " + std::to_string(y)); }
bool SwayDesktop::click() { return send("click"); }
bool SwayDesktop::press(int evdevKey) { return send("key " + std::to_string(evdevKey)); }

std::string SwayDesktop::log(const std::string& logName) const {
  if (!logName.empty()) return readText(files_ / logName);
  // With no name, the log is the first 4000 characters of sway's log followed by the whole input
  // helper log.
  return readText(files_ / "sway.log").substr(0, 4000) + readText(files_ / "input.log");
}

}  // namespace ovel::test
