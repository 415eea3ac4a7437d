#include "platform/PopoverHost.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>

#include "model/Log.h"
#include "platform/DesktopAppearance.h"

namespace ovel {
namespace {

// How soon after the popover opens a deactivation of the application may
// be one that began before: Qt's comes a tenth of a second after the
// focused window went, later when the application is busy.
constexpr std::chrono::milliseconds kStaleDeactivation{500};
// How soon after losing the keyboard a click on the tray item is the one
// that took it: the tray answers a click after its press moved the focus.
constexpr std::chrono::milliseconds kFocusTakenByClick{400};
// The size of a panel's item, for the corner that stands in for one.
constexpr int kPanelItem = 32;
// The thickest panel a click on an item tells the thickness of.
constexpr int kThickestPanel = 128;

enum class PanelEdge { top, bottom, left, right };

bool isPoint(const QRect& anchor) { return anchor.width() <= 1 && anchor.height() <= 1; }

// KWin places layer surfaces without regard to Plasma's panels, which are
// windows of its own shell protocol, not layer surfaces.
bool layerOverPanels() { return isDesktop(currentDesktops(), "KDE"); }

bool onWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// An X11 client of a Wayland compositor: the pointer is the compositor's
// over every Wayland surface (the panel, other programs), so no pointer
// grab holds, and the server does not know where the pointer is.
bool onXWayland() {
  return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The screen edge of the panel that holds the item at `anchor`: the side of
// `available` the anchor lies beyond, where the window manager keeps the
// panel out of it; else the side the anchor lies near, by its own size,
// unless it lies near the top or the bottom too. Else the top or bottom,
// by the half the anchor is in (also for a point: the cursor, a click).
PanelEdge panelEdge(const QRect& anchor, const QRect& available) {
  if (isPoint(anchor)) return anchor.center().y() > available.center().y() ? PanelEdge::bottom : PanelEdge::top;
  bool beyondTopOrBottom = anchor.bottom() < available.top() || anchor.top() > available.bottom();
  bool beyondSide = anchor.right() < available.left() || anchor.left() > available.right();
  bool nearTopOrBottom = anchor.top() - available.top() < anchor.height() ||
                         available.bottom() - anchor.bottom() < anchor.height();
  bool nearSide = anchor.left() - available.left() < anchor.width() ||
                  available.right() - anchor.right() < anchor.width();
  if (!beyondTopOrBottom && (beyondSide || (nearSide && !nearTopOrBottom)))
    return anchor.center().x() < available.center().x() ? PanelEdge::left : PanelEdge::right;
  return anchor.center().y() > available.center().y() ? PanelEdge::bottom : PanelEdge::top;
}

}  // namespace

PopoverHost::PopoverHost(QObject* parent) : QObject(parent), window_(std::make_unique<QWidget>()) {
  // On X11 a popup grabs the pointer and closes on any outside click. A
  // Wayland popup needs a parent surface, which a tray item does not give,
  // so there a frameless tool window closes when it loses the focus: on
  // the top layer where the compositor has one, else a window of its own.
  // Under XWayland a grab fails over Wayland surfaces and swallows clicks,
  // so there it is a window the window manager leaves alone, without one.
  closesOnDeactivate_ = onWayland() || onXWayland();
  layerShell_ = onWayland() && LayerSurface::offered();
  Qt::WindowFlags flags = (closesOnDeactivate_ ? Qt::Tool : Qt::Popup) | Qt::FramelessWindowHint;
  if (layerShell_) flags |= Qt::BypassWindowManagerHint;
  if (onXWayland()) flags = Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint;
  window_->setWindowFlags(flags);
  window_->setWindowTitle(QString::fromLatin1(kTitle));
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
  connect(escape, &QShortcut::activated, this, &PopoverHost::close);
  window_->installEventFilter(this);
  // Watched application-wide: a click in another window of Ovel's, which a
  // compositor may not take the keyboard away for (sway keeps it on a layer
  // surface), and tooltips, which need a parent of Qt's own shell.
  if (closesOnDeactivate_) qApp->installEventFilter(this);
}

PopoverHost::~PopoverHost() {
  if (closesOnDeactivate_) qApp->removeEventFilter(this);
  window_->removeEventFilter(this);
  layer_.reset();
}

void PopoverHost::setContent(QWidget* content) {
  QLayout* layout = window_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (content) layout->addWidget(content);
}

bool PopoverHost::isShown() const { return window_->isVisible(); }

void PopoverHost::show(const QRect& anchor) {
  anchor_ = anchor.isEmpty() ? fallbackAnchor() : anchor;
  outsideClick_.reset();
  fitContent();
  // Laid out afresh: what changed while hidden has not reached the window's
  // size, and the size it had then caps any resize but the layout's own.
  window_->layout()->invalidate();
  window_->layout()->activate();
  place();
  window_->show();
  // The surface Qt just made has no frame yet: now it takes its role.
  if (layerShell_ && !layer_) {
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    layer_ = LayerSurface::make(
        window_->windowHandle(),
        layerPlacement(window_->size(), anchor_, screen ? screen->geometry() : QRect(), layerOverPanels()));
    if (!layer_) qCWarning(logTray).noquote() << "the popover could not be put on the desktop's top layer";
  }
  window_->raise();
  // Under XWayland the compositor's X window manager takes back a focus it
  // did not give, which would close the popover at once.
  if (!onXWayland()) window_->activateWindow();
  shown_.start();
  qCDebug(logTray) << "the popover opens at" << anchor_ << (layer_ ? "on the top layer" : "");
}

QRect PopoverHost::fallbackAnchor() const {
  if (!onWayland() && !onXWayland()) return QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? cornerAnchor(screen->availableGeometry()) : QRect();
}

QRect PopoverHost::cornerAnchor(const QRect& available) {
  return QRect(available.right() + 1 - kPanelItem, available.top(), kPanelItem, kPanelItem);
}

bool PopoverHost::closedByFocusMomentsAgo() const {
  return !isShown() && closedByFocus_.isValid() && closedByFocus_.elapsed() < kFocusTakenByClick.count();
}

QRect PopoverHost::availableArea() const {
  QScreen* screen = QGuiApplication::screenAt(anchor_.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? usableArea(anchor_, screen->availableGeometry()) : QRect();
}

void PopoverHost::fitContent() {
  QLayoutItem* item = window_->layout()->itemAt(0);
  QRect available = availableArea();
  if (item && item->widget() && !available.isEmpty()) item->widget()->setMaximumHeight(available.height());
}

void PopoverHost::place() {
  if (layer_) {
    QScreen* screen = window_->screen();
    if (screen) layer_->place(layerPlacement(window_->size(), anchor_, screen->geometry(), layerOverPanels()));
    return;
  }
  QRect available = availableArea();
  if (!available.isEmpty()) window_->move(placement(window_->size(), anchor_, available));
}

void PopoverHost::close() {
  closing_ = true;
  // The role goes before Qt takes the surface away.
  layer_.reset();
  window_->close();
  closing_ = false;
}

bool PopoverHost::closesOnStaleDeactivation() const {
  // On X11 Qt takes the application for inactive a tenth of a second after
  // its focused window went (this popover, just closed) unless another of
  // its windows took the focus, and then closes every popup: opened again
  // within that moment (the hot key pressed twice quickly), the popover
  // would close at once. Nothing else deactivates it while it holds the
  // keyboard and the pointer.
  return !closesOnDeactivate_ && !closing_ && !outsideClick_ &&
         QGuiApplication::applicationState() != Qt::ApplicationActive && shown_.isValid() &&
         shown_.elapsed() < kStaleDeactivation.count();
}

QPoint PopoverHost::placement(const QSize& size, const QRect& anchor, const QRect& available) {
  // Under or above the item, centred on it; beside a vertical panel, level with it.
  int x = anchor.center().x() - size.width() / 2;
  int y = anchor.center().y() - size.height() / 2;
  switch (panelEdge(anchor, available)) {
    case PanelEdge::top: y = anchor.bottom() + 1; break;
    case PanelEdge::bottom: y = anchor.top() - size.height(); break;
    case PanelEdge::left: x = anchor.right() + 1; break;
    case PanelEdge::right: x = anchor.left() - size.width(); break;
  }
  x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

LayerSurface::Placement PopoverHost::layerPlacement(const QSize& size, const QRect& anchor, const QRect& screen,
                                                    bool overPanels) {
  if (anchor.isEmpty() || screen.isEmpty()) return {Qt::TopEdge | Qt::RightEdge, {}, size};
  // The panel a click fell on (a point tells only the top or the bottom):
  // as thick as twice its distance from the edge.
  auto panelBand = [&](int distance) {
    return overPanels && isPoint(anchor) && distance < kThickestPanel / 2 ? 2 * distance + 1 : 0;
  };
  PanelEdge edge = panelEdge(anchor, screen);
  QRect placed(placement(size, anchor, usableArea(anchor, screen)), size);
  bool leftHalf = anchor.center().x() < screen.center().x();
  bool upperHalf = anchor.center().y() <= screen.center().y();
  LayerSurface::Placement result{{}, {}, size};
  if (edge == PanelEdge::top || edge == PanelEdge::bottom) {
    // Level with the panel's edge, along it as far as under the item.
    result.corner = (edge == PanelEdge::top ? Qt::TopEdge : Qt::BottomEdge) | (leftHalf ? Qt::LeftEdge : Qt::RightEdge);
    if (edge == PanelEdge::top) result.margins.setTop(panelBand(anchor.top() - screen.top()));
    else result.margins.setBottom(panelBand(screen.bottom() - anchor.top()));
    if (leftHalf) result.margins.setLeft(std::max(0, placed.left() - screen.left()));
    else result.margins.setRight(std::max(0, screen.right() - placed.right()));
  } else {
    result.corner = (edge == PanelEdge::left ? Qt::LeftEdge : Qt::RightEdge) |
                    (upperHalf ? Qt::TopEdge : Qt::BottomEdge);
    if (upperHalf) result.margins.setTop(std::max(0, placed.top() - screen.top()));
    else result.margins.setBottom(std::max(0, screen.bottom() - placed.bottom()));
  }
  return result;
}

QRect PopoverHost::usableArea(const QRect& anchor, const QRect& available) {
  QRect area = available;
  if (isPoint(anchor)) return area;
  switch (panelEdge(anchor, available)) {
    case PanelEdge::top: area.setTop(std::max(available.top(), anchor.bottom() + 1)); break;
    case PanelEdge::bottom: area.setBottom(std::min(available.bottom(), anchor.top() - 1)); break;
    case PanelEdge::left: area.setLeft(std::max(available.left(), anchor.right() + 1)); break;
    case PanelEdge::right: area.setRight(std::min(available.right(), anchor.left() - 1)); break;
  }
  return area.isEmpty() ? available : area;
}

bool PopoverHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_.get() && (event->type() == QEvent::ToolTip || event->type() == QEvent::MouseButtonPress) &&
      window_->isVisible()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    bool inside = widget && widget->window() == window_.get();
    if (event->type() == QEvent::ToolTip && inside && layer_) return true;
    if (event->type() == QEvent::MouseButtonPress && widget && !inside) {
      qCDebug(logTray) << "a click in another window closes the popover";
      close();
    }
  }
  if (watched == window_.get() && event->type() == QEvent::Close && closesOnStaleDeactivation()) {
    event->ignore();
    return true;
  }
  if (watched == window_.get()) {
    // A popup hears of the click outside it that closes it; the second
    // press of a double click closes it too.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      auto* press = static_cast<QMouseEvent*>(event);
      if (!window_->rect().contains(press->position().toPoint())) outsideClick_ = press->globalPosition().toPoint();
    }
    if (event->type() == QEvent::Hide) {
      qCDebug(logTray) << "the popover closes";
      layer_.reset();
      emit closed();
      // Told once the window is gone: it may be opened again at once.
      if (auto click = std::exchange(outsideClick_, std::nullopt))
        QMetaObject::invokeMethod(
            this, [this, at = *click] { emit dismissedByClick(at); }, Qt::QueuedConnection);
    }
    // The layout follows the content's size hint; the place follows the size.
    else if (event->type() == QEvent::Resize && window_->isVisible())
      place();
    else if (event->type() == QEvent::WindowActivate) qCDebug(logTray) << "the popover has the keyboard";
    else if (closesOnDeactivate_ && event->type() == QEvent::WindowDeactivate && window_->isVisible() && !closing_) {
      qCDebug(logTray) << "the popover lost the keyboard";
      closedByFocus_.start();
      close();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace ovel
