// sway with waybar's tray on a headless output of its own, for the tests of
// Ovel on a wlroots desktop. sway refuses to run as root: run by root, the
// desktop belongs to a user made for it and removed with it, and the
// programs that must reach its session (Ovel, the bus) run as that user.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/TestDesktop.h"

namespace ovel::test {

// What a test on sway lacks (sway, waybar, grim, swaymsg, Xwayland…), or nothing.
std::optional<std::string> swayDesktopMissing();

class SwayDesktop {
 public:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;
  // waybar's height in its configuration here; its tray's icons are 20 px.
  static constexpr int kBarHeight = 30;

  SwayDesktop();
  ~SwayDesktop();
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  // Whether sway, its bar and the session bus came up.
  bool ready() const { return ready_; }
  // What sway and the input helper said, or the log of a program start()ed.
  std::string log(const std::string& logName = {}) const;

  // Starts `argv` as the desktop's user in its session: its Wayland socket,
  // its X display (for XWayland), its bus; `environment` added.
  std::unique_ptr<BackgroundProcess> start(std::vector<std::string> argv, std::vector<std::string> environment = {},
                                           const std::string& logName = "program.log") const;
  // Runs `argv` as the desktop's user to its end; its standard output.
  std::optional<std::string> run(std::vector<std::string> argv) const;
  // What swaymsg says to `arguments`.
  std::string swaymsg(const std::vector<std::string>& arguments) const;
  // The output's pixels in `area`, through grim; with OVEL_TEST_SCREENSHOTS
  // set to a folder, also saved there as `name`.png.
  QImage screenshot(const QRect& area, const std::string& name = {}) const;

  // A real pointer and keyboard (the virtual input protocols), which stay
  // while the desktop does. Each returns whether the compositor took it.
  bool moveTo(int x, int y);
  bool click();
  bool press(int evdevKey);
  static constexpr int kEscape = 1;

  const std::filesystem::path& home() const { return home_.path(); }

 private:
  bool send(const std::string& command);
  std::vector<std::string> asUser(std::vector<std::string> argv, const std::vector<std::string>& environment) const;

  TempDir files_;
  TempDir home_;
  std::filesystem::path runtime_;
  std::string user_;
  bool madeUser_ = false;
  std::optional<BackgroundProcess> session_;
  std::optional<BackgroundProcess> input_;
  int commands_ = -1;
  std::string bus_;
  std::string display_;
  std::string swaySocket_;
  bool ready_ = false;
};

}  // namespace ovel::test
