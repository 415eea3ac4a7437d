// KDE Plasma headless: kwin_wayland on a virtual 1920x1080 output with
// XWayland, plasmashell with its panel and system tray, and the desktop
// portal with its KDE backend started on demand, as at a user's login.
// Input goes through KWin's fake-input protocol, granted to every client
// here (KWIN_WAYLAND_NO_PERMISSION_CHECKS); windows are read through a KWin
// script.
#pragma once

#include <QPoint>

#include "desktops/DesktopSession.h"

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace ovel::test {

// One window as KWin has it.
struct KWinWindow {
  QString caption;
  QString desktopFile;
  QRect frame;
  bool normal = false;
  bool active = false;
};

class PlasmaSession final : public DesktopSession {
 public:
  static constexpr const char* kName = "Plasma";
  // What this machine lacks to start Plasma, or nothing.
  static std::optional<std::string> missing();

  PlasmaSession();
  ~PlasmaSession() override;

  std::optional<QImage> screenshot(const std::string& name) override;
  // Every window KWin manages (the desktop, the panel, applications').
  std::vector<KWinWindow> windows();
  // The first window whose caption and desktop entry are these.
  std::optional<KWinWindow> window(const QString& caption, const QString& desktopFile = QStringLiteral("ovel"));

  // Presses the keys (Linux input codes) together, then lets them go.
  bool pressKeys(const std::vector<int>& keys);
  // A left click at a screen point.
  bool click(QPoint at);
  // The pointer moved to a screen point.
  bool movePointer(QPoint to);
  // Switches the desktop's colour scheme as its settings do.
  bool applyColorScheme(const std::string& scheme);

 protected:
  std::vector<std::string> environment() const override;

 private:
  bool connectInput();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;
  int scripts_ = 0;
};

}  // namespace ovel::test
