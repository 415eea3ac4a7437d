// A global shortcut that the desktop binds for the application, where no
// program may grab a key itself (Wayland): the press arrives over D-Bus.
// KDE Plasma binds it in its shortcut daemon (KdeGlobalShortcut), other
// desktops through the portal (GlobalShortcutPortal).
#pragma once

#include <QObject>
#include <QString>

namespace ovel {

class DesktopShortcut : public QObject {
  Q_OBJECT

 public:
  ~DesktopShortcut() override;

  enum class State {
    // The desktop has not answered yet.
    asking,
    // The desktop took the shortcut; presses arrive.
    bound,
    // Nothing on the desktop binds shortcuts for programs.
    unavailable,
    // The desktop answered, but would not bind it.
    refused,
    // The desktop gives the key to another program.
    heldElsewhere,
  };

  State state() const { return state_; }
  // How the desktop says the shortcut is pressed, once bound ("Ctrl+Alt+P").
  const QString& triggerDescription() const { return triggerDescription_; }

 signals:
  void stateChanged();

 protected:
  using QObject::QObject;
  void setState(State state);
  QString triggerDescription_;

 private:
  State state_ = State::asking;
};

}  // namespace ovel
