// A whole desktop started headless for one test: its compositor, its shell
// and its own session bus, in a folder of its own with a Wayland socket name
// no other run uses. Ovel runs inside it as a user's would, from its desktop
// entry's name and icon, and the test talks to the desktop over its bus.
// Everything the session started goes with it.
#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestDesktop.h"

namespace ovel::test {

class DesktopSession {
 public:
  virtual ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Whether the desktop came up; else log() says why.
  bool ready() const { return ready_; }
  // The compositor's and shell's output.
  std::string log() const;
  // A connection to the desktop's session bus.
  QDBusConnection bus() const;

  // Ovel in the session, native on Wayland or (xwayland) on its X server,
  // with its own data folder (the demo's figures by default).
  enum class Platform { wayland, xwayland };
  void startOvel(Platform platform, const std::vector<std::string>& arguments = {"--demo", "watch"});
  void stopOvel();
  // How many windows Ovel shows on the session's X server (XWayland): a
  // popup there is none of the compositor's managed windows.
  int shownX11WindowsOfOvel() const;
  // A second start, as the desktop's own shortcut would run it; its exit status.
  int startOvelAgain(Platform platform);
  std::string secondStartLog() const;
  // What Ovel wrote so far (its debug lines are on).
  std::string ovelLog() const;
  // Waits until Ovel's log has a line containing `text`.
  bool waitForOvelLog(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The whole screen, also saved as `name`.png under OVEL_TEST_SCREENSHOTS.
  virtual std::optional<QImage> screenshot(const std::string& name) = 0;

 protected:
  DesktopSession() = default;
  // The variables every program in the session runs with.
  virtual std::vector<std::string> environment() const;
  std::vector<std::string> ovelEnvironment(Platform platform) const;
  // Starts `argv` (a desktop under dbus-run-session) with `extra` in the
  // environment, after installing Ovel's desktop entry and icon for it.
  void start(std::vector<std::string> argv, const std::vector<std::string>& extra);
  std::filesystem::path busFile() const { return dir_ / "bus-address"; }
  std::filesystem::path logFile() const { return dir_ / "desktop.log"; }
  // The script the desktop runs once up: `commands`, then the bus's address
  // into busFile(), then it lives as long as this test program, and the
  // session with it.
  std::filesystem::path writeSessionScript(const std::string& commands);
  // Waits for the bus and then for `name` on it.
  bool waitForBusName(const QString& name, std::chrono::milliseconds timeout);
  // Ends every process the session started, the whole tree.
  void stopAll();
  static void saveScreenshot(const QImage& image, const std::string& name);

  TempDir dir_;
  std::string socket_;
  std::string busAddress_;
  QString connectionName_;
  bool ready_ = false;
  std::unique_ptr<BackgroundProcess> session_;
  std::unique_ptr<BackgroundProcess> ovel_;
};

// A unique name for this run's socket or bus connection: `kind`, the
// program's id and a count.
std::string uniqueName(const std::string& kind);

// Every pixel of `image` inside `area` that differs from `other`'s, as the
// smallest rectangle holding them.
QRect changedArea(const QImage& image, const QImage& other, const QRect& area);

// A test suite on one desktop: started before its first test, ended after
// its last; each test stops the Ovel it started.
template <typename Session>
class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Session::missing()) session = new Session;
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    OVEL_SKIP_WITHOUT(Session::missing());
    ASSERT_TRUE(session->ready()) << Session::kName << " did not come up:\n" << session->log();
  }
  void TearDown() override {
    if (session) session->stopOvel();
  }

  static inline Session* session = nullptr;
};

}  // namespace ovel::test
