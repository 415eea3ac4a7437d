// One system-wide keyboard shortcut: whichever window has the focus, the
// key runs an action on the GUI thread.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace ovel {

class DesktopShortcut;

// On X11 (Qt's xcb platform) a passive grab of the key on the root window,
// also taken with NumLock and CapsLock on, so the lock keys never disarm it.
// On Wayland no program may grab a key: the desktop binds it, KDE Plasma in
// its shortcut daemon, others through the portal where it offers global
// shortcuts. Under XWayland the X grab hears the key only while an X11
// window has the focus, so the desktop is asked there too.
// Without a display (offscreen) it exists and never fires.
class HotKey final : public QObject {
  Q_OBJECT

 public:
  // Where the key can be taken from.
  enum class Session { x11, wayland, xwayland, none };
  // The application's, from its platform and the session it runs in.
  static Session currentSession();

  // X11 core modifier bits.
  enum Modifier : std::uint16_t { kShift = 0x01, kControl = 0x04, kAlt = 0x08, kSuper = 0x40 };

  // `keysym` is an X11 keysym; for a Latin letter it is the lowercase
  // letter's code ('p'). Registers at once; see isRegistered().
  HotKey(std::uint32_t keysym, std::uint16_t modifiers, std::function<void()> action,
         Session session = currentSession(), const QDBusConnection& bus = QDBusConnection::sessionBus());
  // Unregisters: a destroyed key never calls into freed memory.
  ~HotKey() override;
  HotKey(const HotKey&) = delete;
  HotKey& operator=(const HotKey&) = delete;

  // False without X, when the keyboard has no such key, when another
  // program holds the shortcut already, or while the portal is asked.
  bool isRegistered() const;

  // Why it does not work everywhere; none while it does, while the portal
  // is asked, or once unregistered.
  enum class Problem {
    none,
    noX11,
    noSuchKey,
    heldElsewhere,
    // Wayland, and the desktop offers no global shortcuts.
    noPortal,
    // XWayland, and the desktop offers no global shortcuts: the X grab
    // hears the key only while an X11 window has the focus.
    onlyWhileX11HasFocus,
    // The desktop would not bind it.
    refusedByDesktop,
  };
  Problem problem() const;

  // The XDG shortcuts form of a key ("CTRL+ALT+p"), as the portal takes it.
  static QString triggerOf(std::uint32_t keysym, std::uint16_t modifiers);
  // The key as Qt combines it (Qt::CTRL | Qt::ALT | Qt::Key_P), as KDE takes it.
  static int qtKeyOf(std::uint32_t keysym, std::uint16_t modifiers);

  // Gives the shortcut back. A second call does nothing.
  void unregister();

 signals:
  // The desktop answered: problem() and isRegistered() may differ now.
  void problemChanged();

 private:
  class Grab;
  void askDesktop(const QDBusConnection& bus, bool onKde);
  void desktopAnswered();
  void takeX11Grab();

  std::uint32_t keysym_;
  std::uint16_t modifiers_;
  std::function<void()> action_;
  Session session_;
  std::unique_ptr<Grab> grab_;
  // While it is unknown whether KDE's shortcut daemon runs.
  std::unique_ptr<QObject> pending_;
  std::unique_ptr<DesktopShortcut> desktop_;
  bool unregistered_ = false;
};

}  // namespace ovel
