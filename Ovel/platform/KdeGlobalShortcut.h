// One global shortcut bound in KDE's shortcut daemon (kglobalaccel), as
// KDE's own programs bind theirs: Plasma's portal of 5.27 binds nothing it
// is given, and the daemon binds on every Plasma, Wayland or X11. The user
// can change the key in System Settings; that key then wins over ours.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/DesktopShortcut.h"

namespace ovel {

class KdeGlobalShortcut final : public DesktopShortcut {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.kde.kglobalaccel";

  // `key` as Qt combines it (Qt::CTRL | Qt::ALT | Qt::Key_P).
  KdeGlobalShortcut(const QString& id, const QString& description, int key, std::function<void()> action,
                    const QDBusConnection& bus = QDBusConnection::sessionBus());
  // Marks the shortcut inactive: the key reaches other programs again.
  ~KdeGlobalShortcut() override;

 private slots:
  void pressed(const QDBusMessage& message);

 private:
  QDBusMessage call(const QString& method, const QVariantList& arguments) const;

  QDBusConnection bus_;
  // Component, action, and their names for people.
  QStringList actionId_;
  std::function<void()> action_;
  std::unique_ptr<QObject> pending_;
};

}  // namespace ovel
