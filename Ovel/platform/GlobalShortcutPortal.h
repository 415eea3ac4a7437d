// One global shortcut bound through the desktop portal's GlobalShortcuts
// interface (org.freedesktop.portal.GlobalShortcuts: KDE Plasma 5.27 and
// later, GNOME 48 and later, Hyprland), where Wayland lets no program grab
// a key itself. It opens a session, binds the shortcut in it, and tells
// each press the portal reports for it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

#include <functional>
#include <memory>

#include "platform/DesktopShortcut.h"

namespace ovel {

// Unavailable where no portal runs or it has no GlobalShortcuts interface;
// refused when it answers without the shortcut (Plasma 5.27's portal binds
// nothing it is given).
class GlobalShortcutPortal final : public DesktopShortcut {
  Q_OBJECT

 public:
  // `trigger` in the XDG shortcuts form ("CTRL+ALT+p"). Asks at once; the
  // portal is started when it does not run yet, as any portal client does.
  GlobalShortcutPortal(const QString& id, const QString& description, const QString& trigger,
                       std::function<void()> action, const QDBusConnection& bus = QDBusConnection::sessionBus());
  ~GlobalShortcutPortal() override;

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
  Step step_ = Step::version;
  QString requestPath_;
  QString session_;
  // Owns the pending method replies.
  std::unique_ptr<QObject> pending_;
};

}  // namespace ovel
