// One global shortcut bound through the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.GlobalShortcuts: KDE Plasma 5.27 and
// later, GNOME 48 and later, Hyprland), where Wayland lets no program grab
// a key itself. It opens a session, binds the shortcut in it, and tells
// each press the portal reports for it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace ovel {

class GlobalShortcutPortal final : public QObject {
  Q_OBJECT

 public:
  enum class State {
    // The portal has not answered yet.
    asking,
    // The desktop took the shortcut; presses arrive.
    bound,
    // No portal runs, or it has no GlobalShortcuts interface.
    unavailable,
    // The portal answered, but would not bind it.
    refused,
  };

  // `trigger` in the XDG shortcuts form ("CTRL+ALT+p"). Asks at once; the
  // portal is started when it does not run yet, as any portal client does.
  GlobalShortcutPortal(const QString& id, const QString& description, const QString& trigger,
                       std::function<void()> action, const QDBusConnection& bus = QDBusConnection::sessionBus());
  ~GlobalShortcutPortal() override;

  State state() const { return state_; }
  // How the desktop says the shortcut is pressed, once bound ("Ctrl+Alt+P").
  const QString& triggerDescription() const { return triggerDescription_; }

 signals:
  void stateChanged();

 private slots:
  void response(const QDBusMessage& message);
  void activatedSignal(const QDBusMessage& message);

 private:
  enum class Step { version, session, bind };
  // Calls a portal method that answers through a Request object, listening
  // for that answer before the call can bring it.
  void request(Step step, const QString& method, QVariantList arguments, QVariantMap options);
  void listenForResponse(const QString& path);
  void createSession();
  void bind();
  void finish(State state);
  void dropPending();

  QDBusConnection bus_;
  QString id_;
  QString description_;
  QString trigger_;
  std::function<void()> action_;
  State state_ = State::asking;
  Step step_ = Step::version;
  QString requestPath_;
  QString session_;
  QString triggerDescription_;
  // Owns the pending method replies.
  std::unique_ptr<QObject> pending_;
};

}  // namespace ovel
