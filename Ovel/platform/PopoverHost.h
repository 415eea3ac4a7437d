// The popover: a frameless window under the tray item that closes when the
// user clicks elsewhere, presses Esc or turns to another window, hosting the
// popover view. Where the Wayland compositor offers the layer shell it is a
// surface of the top layer in the corner of the output on the tray's side.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>
#include <optional>

#include "platform/LayerSurface.h"

class QWidget;

namespace ovel {

class PopoverHost final : public QObject {
  Q_OBJECT

 public:
  // Its window's title, which no other window of Ovel's has.
  static constexpr const char* kTitle = "Ovel Popover";

  explicit PopoverHost(QObject* parent = nullptr);
  ~PopoverHost() override;

  // Takes `content` over, replacing any earlier content. The window takes
  // the content's size hint, each time it is shown and whenever the hint
  // changes while it is open, but never more height than the screen it
  // opens on has free of panels: content that may be taller scrolls.
  void setContent(QWidget* content);

  bool isShown() const;
  // Places the window at `anchor` (global coordinates; an empty rectangle
  // means the cursor where the platform knows it, else the top right
  // corner), shows it and gives it the keyboard. While it is open, a change
  // of size keeps it in its place at the anchor.
  void show(const QRect& anchor);
  void close();
  // Whether losing the keyboard closed it a moment ago: a click on the tray
  // item that took the keyboard away is that item's second activation.
  bool closedByFocusMomentsAgo() const;
  // Whether it is a surface of the desktop's top layer while open.
  bool onLayerShell() const { return layer_ != nullptr; }

  QWidget* window() const { return window_.get(); }

  // The top-left corner for a window of `size`: centred under the anchor,
  // or above it when the anchor lies in the lower half (a panel at the
  // bottom), or beside it, level with it, when the anchor lies in a panel
  // at the left or right edge; moved inside `available` as far as it fits.
  static QPoint placement(const QSize& size, const QRect& anchor, const QRect& available);
  // What of the screen's `available` area the window may take: below a tray
  // item in a top panel, above one in a bottom panel, the whole height
  // beside one in a left or right panel, so that it never covers the item's
  // panel, even where the window manager leaves the panel in the available
  // area. A point (the cursor, a click) keeps it all.
  static QRect usableArea(const QRect& anchor, const QRect& available);
  // Where a layer surface of `size` hangs on the output `screen`: in the
  // corner on the panel's edge nearest the anchor (top right for an empty
  // one), as far along that edge as placement() puts it, and level with
  // the edge, where the compositor keeps it clear of the panels. Where it
  // does not (`overPanels`: KWin lays layer surfaces over Plasma's panels,
  // which are none), a click on an item keeps it off the band from the edge
  // to the click and as far again, the item sitting midway across its panel.
  static LayerSurface::Placement layerPlacement(const QSize& size, const QRect& anchor, const QRect& screen,
                                                bool overPanels = false);
  // What stands in for an anchor the host did not tell, on a platform that
  // does not say where the pointer is: the top right corner of `available`,
  // the size of a panel's item.
  static QRect cornerAnchor(const QRect& available);

 signals:
  // Whatever closed it: an outside click, close(), or losing the focus.
  void closed();
  // Soon after closed(), when a click outside closed it; the click goes no
  // further.
  void dismissedByClick(QPoint global);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool closesOnStaleDeactivation() const;
  QRect availableArea() const;
  QRect fallbackAnchor() const;
  void fitContent();
  void place();

  std::unique_ptr<QWidget> window_;
  std::unique_ptr<LayerSurface> layer_;
  QRect anchor_;
  bool closesOnDeactivate_ = false;
  bool layerShell_ = false;
  QElapsedTimer closedByFocus_;
  std::optional<QPoint> outsideClick_;
  bool closing_ = false;
  QElapsedTimer shown_;
};

}  // namespace ovel
