// GNOME Shell headless on Wayland, with a virtual 1920x1080 monitor, the
// AppIndicator extension for the tray and a probe extension of the tests'
// own that reports the shell's windows. The shell insists on logind: it
// gets a private system bus. Input goes through Mutter's RemoteDesktop API,
// screenshots through the shell's Screenshot method.
#pragma once

#include <QPoint>

#include "desktops/DesktopSession.h"

namespace ovel::test {

// One window as the shell has it.
struct ShellWindow {
  QString title;
  QString appId;
  QRect frame;
  bool focused = false;
  bool shown = false;
};

class GnomeSession final : public DesktopSession {
 public:
  static constexpr const char* kName = "GNOME Shell";
  // What this machine lacks to start GNOME Shell, or nothing.
  static std::optional<std::string> missing();

  GnomeSession();
  ~GnomeSession() override;

  std::optional<QImage> screenshot(const std::string& name) override;
  std::vector<ShellWindow> windows();

  // A left click at a screen point.
  bool click(QPoint at);
  // Presses and lets go of a key (an X11 keysym).
  bool pressKey(uint keysym);

 protected:
  std::vector<std::string> environment() const override;

 private:
  QDBusMessage askProbe();
  bool probeAnswers();
  QDBusMessage remoteDesktop(const QString& method, const QVariantList& arguments = {});

  std::unique_ptr<BackgroundProcess> systemBus_;
  QString remoteSession_;
  // Where the pointer is, once a click put it somewhere.
  std::optional<QPoint> pointer_;
};

}  // namespace ovel::test
