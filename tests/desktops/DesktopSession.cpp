/*
 * Runs a private desktop session for end-to-end tests and runs Ovel inside it. start fills dir_
 * with a home, XDG folders, a desktop entry and an icon, then launches the session command with an
 * environment that leaves out the test program's own display. The script from writeSessionScript
 * records the session's DISPLAY and bus address in files under dir_; waitForBusName and
 * ovelEnvironment read them back, so both must come after the script has written them. stopAll
 * stops Ovel, drops the bus connection, then ends the session's process tree and every process
 * that carries the session's runtime folder.
 */
#include "desktops/DesktopSession.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <QDBusConnectionInterface>
#include <QDir>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace ovel::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Combines the process id with a counter that rises on each call, so names differ within one run
// and between test programs running at the same time; the first call gives ovel-<kind>-<pid>-1.
std::string uniqueName(const std::string& kind) {
  static int count = 0;
  return "ovel-" + kind + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

namespace {

// Every descendant of `root`, from the process table.
std::vector<pid_t> descendantsOf(pid_t root) {
  // Maps each parent pid to its children, built from one pass over /proc.
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    // Entries in /proc that are not numbers, such as "self", convert to 0 and are skipped.
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // The process may have exited between listing /proc and reading its stat file; it is then
    // skipped.
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and brackets.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    // The +2 skips the ")" and the space after it, leaving "state ppid ...".
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, pid);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> queue{root};
  // Walks the tree with the vector used as a stack; order does not matter, since only membership
  // is used. A process re-parented away from the tree is not found here, which is what
  // processesWith covers.
  while (!queue.empty()) {
    pid_t parent = queue.back();
    queue.pop_back();
    for (auto [it, end] = children.equal_range(parent); it != end; ++it) {
      found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

// Signal 0 sends nothing; it only checks whether the pid can be signalled.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Every process that runs with `variable` in its environment: the services
// the session's bus started leave the tree and are the session's still.
std::vector<pid_t> processesWith(const std::string& variable) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    // The test program's own pid is skipped so that stopAll never signals itself.
    if (pid <= 0 || pid == ::getpid()) continue;
    std::ifstream environ(entry.path() / "environ");
    std::string item;
    // environ holds NUL-separated NAME=value entries; only an exact match of the whole entry
    // counts.
    while (std::getline(environ, item, '\0'))
      if (item == variable) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

}  // namespace

// Returns the bounding rectangle of the pixels that differ within area, clipped to both images, or
// an empty QRect when none differ.
QRect changedArea(const QImage& image, const QImage& other, const QRect& area) {
  QRect changed;
  QRect inside = area & image.rect() & other.rect();
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (image.pixel(x, y) != other.pixel(x, y)) changed |= QRect(x, y, 1, 1);
  return changed;
}

DesktopSession::~DesktopSession() { stopAll(); }

std::string DesktopSession::log() const { return readText(logFile()); }

QDBusConnection DesktopSession::bus() const { return QDBusConnection(connectionName_); }

// The bus address is added only once waitForBusName has read it, so earlier calls leave it out.
std::vector<std::string> DesktopSession::environment() const {
  std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                     "HOME=" + (dir_ / "home").string(),
                                     "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                     "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                     "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                     "WAYLAND_DISPLAY=" + socket_,
                                     "XDG_SESSION_TYPE=wayland",
                                     "QT_QPA_PLATFORM=wayland"};
  if (!busAddress_.empty()) variables.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  return variables;
}

// The commands run first, so they must return, for example by putting their work in the
// background, before the display and bus files are written. The trailing loop keeps the script,
// and so the session, alive until the test program exits.
fs::path DesktopSession::writeSessionScript(const std::string& commands) {
  fs::path script = dir_ / "session.sh";
  writeText(script, "#!/bin/sh\n" + commands + "\necho \"$DISPLAY\" > '" + (dir_ / "display").string() +
                        "'\necho \"$DBUS_SESSION_BUS_ADDRESS\" > '" + busFile().string() +
                        "'\n# The session lasts while the test program runs.\nwhile kill -0 " +
                        std::to_string(::getpid()) + " 2>/dev/null; do sleep 1; done\n");
  // owner_all includes execute permission, which the session needs to run the script.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

void DesktopSession::start(std::vector<std::string> argv, const std::vector<std::string>& extra) {
  for (const char* folder : {"home", "config", "data/applications", "data/icons/hicolor/scalable/apps", "cache"})
    fs::create_directories(dir_ / folder);
  fs::create_directories(dir_ / "runtime");
  // The runtime folder is made owner-only, the access the XDG base directory rules require of
  // XDG_RUNTIME_DIR.
  fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  // Installed as a package installs it: the taskbars and notices find
  // Ovel's name and icon by its desktop entry.
  std::string entry = readText(fs::path(OVEL_SOURCE_DIR) / "Ovel/resources/ovel.desktop");
  auto exec = entry.find("Exec=Ovel");
  // The 9 characters are "Exec=Ovel"; only the first occurrence is pointed at the built app.
  if (exec != std::string::npos) entry.replace(exec, 9, std::string("Exec=") + OVEL_APP_PATH);
  writeText(dir_ / "data/applications/ovel.desktop", entry);
  fs::copy_file(fs::path(OVEL_SOURCE_DIR) / "Ovel/resources/ovel.svg",
                dir_ / "data/icons/hicolor/scalable/apps/ovel.svg");
  std::vector<std::string> variables = environment();
  // The extra variables come after the session's own.
  variables.insert(variables.end(), extra.begin(), extra.end());
  // Nothing of the test program's own display or bus.
  variables.push_back("DISPLAY=");
  session_ = std::make_unique<BackgroundProcess>(std::move(argv), false, variables, logFile());
}

// One deadline covers the whole wait. First it polls the bus file every 100 ms until it holds an
// address, and gives up at once if the session process has died. Then it connects a single time
// under a unique name and waits for the name to be registered in the time left. Once the address
// is cached, later calls skip the polling.
bool DesktopSession::waitForBusName(const QString& name, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (busAddress_.empty() && std::chrono::steady_clock::now() < deadline) {
    std::string address = readText(busFile());
    while (!address.empty() && address.back() == '\n') address.pop_back();
    if (!address.empty()) busAddress_ = address;
    else std::this_thread::sleep_for(100ms);
    if (session_ && !alive(session_->pid())) return false;
  }
  if (busAddress_.empty()) return false;
  if (connectionName_.isEmpty()) {
    connectionName_ = QString::fromStdString(uniqueName("desktop-bus"));
    QDBusConnection::connectToBus(QString::fromStdString(busAddress_), connectionName_);
  }
  QDBusConnection connection = bus();
  if (!connection.isConnected()) return false;
  return waitUntil([&] { return connection.interface()->isServiceRegistered(name).value(); },
                   std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

void DesktopSession::stopAll() {
  stopOvel();
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
  connectionName_.clear();
  // Ovel and the bus are handled above, so a session that never started only returns here, and a
  // second call after a full stop does too, because session_ has been reset.
  if (!session_ || !session_->started()) return;
  std::vector<pid_t> tree = descendantsOf(session_->pid());
  for (pid_t pid : processesWith("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string())) tree.push_back(pid);
  // Polite first: SIGTERM to every process found, then up to 2 s (20 × 100 ms) for them to exit.
  for (pid_t pid : tree) ::kill(pid, SIGTERM);
  ::kill(session_->pid(), SIGTERM);
  for (int wait = 0; wait < 20 && std::any_of(tree.begin(), tree.end(), alive); ++wait)
    std::this_thread::sleep_for(100ms);
  // The tree is collected again, because processes may have started during the wait; a pid listed
  // twice only gets a second signal.
  for (pid_t pid : descendantsOf(session_->pid())) tree.push_back(pid);
  for (pid_t pid : processesWith("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string())) tree.push_back(pid);
  for (pid_t pid : tree)
    if (alive(pid)) ::kill(pid, SIGKILL);
  session_->kill();
  session_.reset();
  // What started while the session went down.
  for (int sweep = 0; sweep < 5; ++sweep) {
    std::vector<pid_t> late = processesWith("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
    if (late.empty()) break;
    for (pid_t pid : late) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(100ms);
  }
}

std::vector<std::string> DesktopSession::ovelEnvironment(Platform platform) const {
  std::string display = readText(dir_ / "display");
  while (!display.empty() && display.back() == '\n') display.pop_back();
  // The first of a name counts: the platform before the session's own.
  std::vector<std::string> variables{
      "QT_QPA_PLATFORM=" + std::string(platform == Platform::wayland ? "wayland" : "xcb"), "DISPLAY=" + display,
      "OVEL_HOME=" + (dir_ / "ovel").string(), "CLAUDE_CONFIG_DIR=" + (dir_ / "claude").string(),
      "QT_LOGGING_RULES=ovel.*.debug=true",
      // Qt's Wayland plugin leaves libwayland's proxies behind at exit.
      "LSAN_OPTIONS=suppressions=" + (dir_ / "leaks.supp").string()};
  // The suppression file is rewritten on each call, so it exists before any Ovel that uses this
  // environment starts.
  writeText(dir_ / "leaks.supp", "leak:libwayland-client.so\n");
  for (const std::string& variable : environment()) variables.push_back(variable);
  return variables;
}

void DesktopSession::startOvel(Platform platform, const std::vector<std::string>& arguments) {
  // Stops any earlier Ovel first, so at most one runs under ovel_.
  stopOvel();
  std::vector<std::string> argv{OVEL_APP_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ovel_ = std::make_unique<BackgroundProcess>(argv, false, ovelEnvironment(platform), dir_ / "ovel.log");
}

int DesktopSession::startOvelAgain(Platform platform) {
  // Runs a second instance beside the first under the same environment, with its own log, and
  // returns what wait gives after up to 20 s.
  BackgroundProcess second({OVEL_APP_PATH}, false, ovelEnvironment(platform), dir_ / "ovel-again.log");
  return second.wait(20s);
}

// Counts viewable windows whose _NET_WM_PID matches Ovel's pid, looking at the root's children and
// one level below them, where window-manager frames hold client windows. Gives 0 when Ovel is not
// running, the display is unknown or the connection fails.
int DesktopSession::shownX11WindowsOfOvel() const {
  std::string display = readText(dir_ / "display");
  while (!display.empty() && display.back() == '\n') display.pop_back();
  if (!ovel_ || display.empty()) return 0;
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  // xcb_connect returns a connection object even on failure, and it still has to be disconnected.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return 0;
  }
  auto atom = [&](const char* name) {
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return value;
  };
  xcb_atom_t pidAtom = atom("_NET_WM_PID");
  auto children = [&](xcb_window_t window) {
    std::vector<xcb_window_t> found;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return found;
    xcb_window_t* list = xcb_query_tree_children(tree);
    found.assign(list, list + xcb_query_tree_children_length(tree));
    std::free(tree);
    return found;
  };
  int shown = 0;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  // Top-level windows, and those a window manager's frame holds.
  std::vector<xcb_window_t> windows = children(root);
  for (xcb_window_t frame : children(root))
    for (xcb_window_t window : children(frame)) windows.push_back(window);
  for (xcb_window_t window : windows) {
    auto* attributes = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window),
                                                       nullptr);
    bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    auto* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    // A length of 4 bytes means one 32-bit CARDINAL, the pid.
    bool ours = property && xcb_get_property_value_length(property) == 4 &&
                *static_cast<std::uint32_t*>(xcb_get_property_value(property)) ==
                    static_cast<std::uint32_t>(ovel_->pid());
    std::free(property);
    if (viewable && ours) ++shown;
  }
  xcb_disconnect(connection);
  return shown;
}

std::string DesktopSession::secondStartLog() const { return readText(dir_ / "ovel-again.log"); }

void DesktopSession::stopOvel() {
  if (!ovel_) return;
  ovel_->stop();
  ovel_.reset();
}

std::string DesktopSession::ovelLog() const { return readText(dir_ / "ovel.log"); }

// Rereads the whole log on each poll, so text written at any time before the deadline is found.
bool DesktopSession::waitForOvelLog(const std::string& text, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return ovelLog().find(text) != std::string::npos; }, timeout);
}

void DesktopSession::saveScreenshot(const QImage& image, const std::string& name) {
  // Screenshots are saved only when OVEL_TEST_SCREENSHOTS names a folder; the folder is created if
  // needed, and the file is named name + ".png".
  if (const char* folder = std::getenv("OVEL_TEST_SCREENSHOTS")) {
    fs::create_directories(folder);
    image.save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
  }
}

}  // namespace ovel::test
