/*
 * Sets up top-level windows that keep their frame in QSettings and can be brought back to the
 * front. keep() sets the window's flags, title and sizes, makes closing only hide it, then
 * restores the saved geometry or centres the window on the primary screen. Last, it installs a
 * FrameSaver, parented to the window, that writes saveGeometry() back under the same key. Since
 * the restore happens inside keep(), keep() must run before the window is first shown. present()
 * and offerActivationToken() act on their own and keep no state.
 */
#include "platform/WindowFrames.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace ovel {
namespace {

class FrameSaver final : public QObject {
 public:
  // Parented to the window, so the filter is deleted with it; it holds a reference to `settings`,
  // not a copy.
  FrameSaver(QWidget* window, QString key, QSettings& settings)
      : QObject(window), window_(window), key_(std::move(key)), settings_(settings) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    bool changed = event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Hide;
    // Geometry set while it is hidden is our own, not the user's.
    if (watched == window_ && changed && (window_->isVisible() || event->type() == QEvent::Hide))
      settings_.setValue(key_, window_->saveGeometry());
    // The filter only watches: returning false lets every event reach the window as usual.
    return false;
  }

 private:
  QWidget* window_;
  QString key_;
  QSettings& settings_;
};

// Centres the window's current size in the primary screen's available area. Example: an available
// area of 1920x1040 at the origin and an 800x600 window give a top-left of (560, 220). Without a
// primary screen the window stays where it is.
void centre(QWidget* window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(), window->size());
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

}  // namespace

QString WindowFrames::settingsKey(const QString& autosaveName) {
  return QStringLiteral("windowFrames/") + autosaveName;
}

void WindowFrames::keep(QWidget* window, const WindowSetup& setup, QSettings& settings) {
  if (setup.minimizable) {
    // Adds Qt::Window to the existing flags, which leaves the default title-bar buttons, minimise
    // included.
    window->setWindowFlag(Qt::Window);
  } else {
    // CustomizeWindowHint drops the default buttons, so only the listed hints remain and there is
    // no minimise button.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  }
  window->setWindowTitle(setup.title);
  window->setMinimumSize(setup.minimumSize);
  // The setup size applies only when no saved geometry is restored over it on the next line.
  window->resize(setup.size);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // A tray application lives on with no window open.
  window->setAttribute(Qt::WA_QuitOnClose, false);
  QString key = settingsKey(setup.autosaveName);
  // restoreGeometry() fails on an empty or unreadable value, as on the first run, and centring is
  // used then.
  if (!window->restoreGeometry(settings.value(key).toByteArray())) centre(window);
  window->installEventFilter(new FrameSaver(window, key, settings));
}

void WindowFrames::offerActivationToken(const QString& token) {
  // Does nothing for an empty token or on a platform whose name does not start with "wayland".
  if (token.isEmpty() || !QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return;
  qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void WindowFrames::present(QWidget* window) {
  // show() alone would leave a minimised window minimised, so showNormal() restores it first.
  if (window->isMinimized()) window->showNormal();
  else window->show();
  window->raise();
  window->activateWindow();
}

}  // namespace ovel
