/*
 * Sets up a private desktop for the whole test run, and the child-process helper it is built on. A
 * gtest global environment, registered by installTestDesktop(), runs before the first test. It
 * starts a dbus-daemon on its own configuration and, only when a suite ending in "X11Test" is
 * selected and Xvfb is on PATH, an Xvfb server; each writes its address or display number as a
 * line on descriptor 3, which BackgroundProcess::readLine() reads. The results fill the file-scope
 * TestDesktop that testDesktop(), busMissing() and displayMissing() read, and then the
 * QApplication is made on xcb or offscreen. TearDown drops the application before the servers.
 */
#include "support/TestDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "core/support/ChildProcess.h"

extern char** environ;

namespace ovel::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Tries each PATH entry in turn, or "/usr/bin:/bin" when PATH is unset, and returns the first
// executable match. The `<=` bound lets the entry after the last colon be tried: "/a:/b" tries
// /a/name, then /b/name. An empty entry, as in "/a::/b", gives the bare name, which is then
// checked relative to the working directory.
std::optional<fs::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

BackgroundProcess::BackgroundProcess(std::vector<std::string> argv, bool reportPipe,
                                     std::vector<std::string> extraEnvironment, const fs::path& log) {
  // Everything the child needs is built before fork: after it, in a process
  // with threads, only async-signal-safe calls are allowed.
  std::vector<char*> arguments;
  for (auto& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);
  // The part before the first '=', or the whole text when there is none.
  auto nameOf = [](std::string_view variable) { return variable.substr(0, variable.find('=')); };
  // The extras go first, and any inherited variable with the same name is skipped, so an extra
  // overrides it: with "DISPLAY=:5" the child sees only that DISPLAY.
  std::vector<std::string> environment = extraEnvironment;
  for (char** entry = environ; *entry; ++entry) {
    bool overridden = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                  [&](const std::string& extra) { return nameOf(extra) == nameOf(*entry); });
    if (!overridden) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // Both ends are close-on-exec, so only the write end copied onto descriptor 3 survives execve in
  // the child.
  int pipeEnds[2] = {-1, -1};
  // On failure nothing is forked: pid_ and report_ stay -1, so started() is false and readLine()
  // returns nothing.
  if (reportPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) return;
  // Taken before fork so that the child can tell whether its parent already died before
  // PR_SET_PDEATHSIG was armed.
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent is gone, so the death signal would never come; the child leaves instead of
    // running orphaned.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(::open("/dev/null", O_RDONLY | O_CLOEXEC), 0);
    // Opened in the child, truncating any older log; the default "/dev/null" just discards the
    // output.
    int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(output, 1);
    ::dup2(output, 2);
    // dup2 clears close-on-exec, except when the descriptor is 3 already.
    if (reportPipe && pipeEnds[1] == 3) ::fcntl(3, F_SETFD, 0);
    else if (reportPipe) ::dup2(pipeEnds[1], 3);
    ::execve(arguments[0], arguments.data(), envp.data());
    ::_exit(127);
  }
  // The parent keeps only the read end, so a read sees EOF once the child and its descendants have
  // closed their copies.
  if (reportPipe) {
    ::close(pipeEnds[1]);
    report_ = pipeEnds[0];
  }
}

BackgroundProcess::~BackgroundProcess() {
  stop();
  if (report_ >= 0) ::close(report_);
}

// Reads one byte at a time so that nothing past the line feed is consumed and the next call finds
// the next line. One deadline covers the whole line, not each byte.
std::optional<std::string> BackgroundProcess::readLine(std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (report_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{report_, POLLIN, 0};
    // On a timeout or a poll error the partial line is dropped and nothing is returned.
    if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char c;
    if (::read(report_, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// Polls every 5 ms. Past the deadline the child is killed and reaped, so the call never returns
// with it still running. The result is the exit code, or 128 plus the signal: a SIGKILL gives 137.
int BackgroundProcess::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  // Once reaped the process is forgotten, so later wait(), stop() and kill() calls do nothing
  // (wait() returns -1).
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that ignores SIGTERM is killed by wait() after 2 s.
void BackgroundProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  wait(2s);
}

void BackgroundProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait(2s);
}

namespace {

// Filled once by DesktopEnvironment::SetUp and only read afterwards, through testDesktop() and the
// missing-tool checks.
TestDesktop desktop;

// Counts only suites that have tests left to run after filtering, so a run filtered to non-X11
// suites starts no Xvfb.
bool needsX11() {
  auto* tests = ::testing::UnitTest::GetInstance();
  for (int i = 0; i < tests->total_test_suite_count(); ++i) {
    const auto* suite = tests->GetTestSuite(i);
    if (suite->test_to_run_count() > 0 && std::string_view(suite->name()).ends_with("X11Test")) return true;
  }
  return false;
}

// A session bus that starts no services: no notification daemon or other
// program of this machine joins in.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

const char* privateBusConfig() { return kBusConfig; }

namespace {

class DesktopEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Never the user's bus: a broken address when we cannot start our own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ovel-test-bus", 1);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (auto daemon = findProgram("dbus-daemon")) {
      fs::path config = files_ / "session-bus.conf";
      writeText(config, kBusConfig);
      bus_.emplace(std::vector<std::string>{daemon->string(), "--config-file=" + config.string(), "--nofork",
                                            "--nopidfile", "--print-address=3"},
                   true);
      // With no address within readLine's 5 s, busAddress stays empty and the broken address above
      // stays in force.
      if (auto address = bus_->readLine()) {
        desktop.busAddress = *address;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
      }
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    ::unsetenv("DISPLAY");
    // Looked up always, but started only when an X11 suite runs.
    auto xvfb = findProgram("Xvfb");
    if (needsX11() && xvfb) {
      // -displayfd picks a free display number; -noreset keeps the root's
      // properties when the last client leaves. The screen is a small
      // laptop's, which the popover must fit beside a panel.
      xServer_.emplace(std::vector<std::string>{xvfb->string(), "-displayfd", "3", "-screen", "0", "1366x768x24",
                                                "-nolisten", "tcp", "-noreset"},
                       true);
      // The server writes only the number; for example "1" becomes ":1".
      if (auto number = xServer_->readLine()) desktop.display = ":" + *number;
    }
    if (desktop.display) {
      ::setenv("DISPLAY", desktop.display->c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // argc_ and argv_ are members because QApplication requires both to stay valid for its whole
    // lifetime.
    application_ = std::make_unique<QApplication>(argc_, argv_);
    // Otherwise a test that closes the last window would quit the event loop under the tests that
    // follow.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void TearDown() override {
    // The application first: killing its X server under it would abort it.
    application_.reset();
    // Each reset stops its server through the BackgroundProcess destructor: SIGTERM, then SIGKILL
    // after 2 s.
    xServer_.reset();
    bus_.reset();
  }

 private:
  TempDir files_;
  int argc_ = 1;
  // 19 characters plus the terminating NUL fill the 20 bytes.
  char name_[20] = "ovel_platform_tests";
  char* argv_[2] = {name_, nullptr};
  std::optional<BackgroundProcess> bus_;
  std::optional<BackgroundProcess> xServer_;
  std::unique_ptr<QApplication> application_;
};

}  // namespace

const TestDesktop& testDesktop() { return desktop; }

// gtest takes ownership of the environment and runs its SetUp before the first test.
void installTestDesktop() { ::testing::AddGlobalTestEnvironment(new DesktopEnvironment); }

std::optional<std::string> busMissing() {
  if (!desktop.busAddress) return "dbus-daemon is not installed";
  return std::nullopt;
}

std::optional<std::string> displayMissing() {
  if (!desktop.display) return "Xvfb is not installed";
  return std::nullopt;
}

std::optional<std::string> programMissing(const std::string& program) {
  if (!findProgram(program)) return program + " is not installed";
  return std::nullopt;
}

// Any non-empty value except "0" counts: "1" or "yes" require the tools; unset, "" or "0" do not.
bool toolsRequired() {
  const char* value = std::getenv("OVEL_REQUIRE_TOOLS");
  return value && *value && std::string_view(value) != "0";
}

QImage screenshot(const QRect& area, const std::string& name) {
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen, for example before the QApplication exists, the result is a null image.
  if (!screen) return {};
  QImage image = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  if (const char* folder = std::getenv("OVEL_TEST_SCREENSHOTS"))
    image.save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()), "PNG");
  return image;
}

bool xdotool(const std::vector<std::string>& arguments) {
  auto program = findProgram("xdotool");
  // A missing xdotool reads as failed input, just like a failed run.
  if (!program) return false;
  ChildProcess::Options options;
  options.program = *program;
  options.arguments = arguments;
  options.timeLimit = 10;
  return ChildProcess::run(options).succeeded();
}

// Processes Qt events between checks and returns whether the condition held before the timeout.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
}

void spinFor(std::chrono::milliseconds duration) { QTest::qWait(static_cast<int>(duration.count())); }

}  // namespace ovel::test
