// A window on the desktop's top layer (wlroots' layer-shell protocol, which
// sway, Hyprland, river, labwc and KDE's KWin offer): the compositor places
// it at a corner of the output, clear of the panels' exclusive zones, and no
// window manager lists, tiles or centres it. Qt 6.4 speaks no layer shell,
// so the window is shown without a role of Qt's and given this one.
#pragma once

#include <QMargins>
#include <QSize>

#include <cstdint>
#include <memory>

class QWindow;
struct wl_surface;
struct zwlr_layer_surface_v1;

namespace ovel {

class LayerSurface {
 public:
  // Where it hangs: the two output edges of its corner (Qt::TopEdge or
  // Qt::BottomEdge with Qt::LeftEdge or Qt::RightEdge), its distance from
  // them, and its size.
  struct Placement {
    Qt::Edges corner = Qt::TopEdge | Qt::RightEdge;
    QMargins margins;
    QSize size;
    bool operator==(const Placement&) const = default;
  };

  // Whether Qt runs on Wayland and the compositor offers the layer shell.
  // The first call, with the application running, binds it and tells Qt to
  // leave windows flagged Qt::BypassWindowManagerHint without a role of
  // its own, which this class gives them.
  static bool offered();

  // Gives the surface of `window`, just made visible and not yet drawn, the
  // role of a top layer surface that takes the keyboard when it opens; null
  // when it cannot. The role goes with the object, which must go before the
  // window hides.
  static std::unique_ptr<LayerSurface> make(QWindow* window, const Placement& placement);
  ~LayerSurface();
  LayerSurface(const LayerSurface&) = delete;
  LayerSurface& operator=(const LayerSurface&) = delete;

  // Moves or resizes it; settled with the compositor before it returns, so
  // that the next frame Qt draws has the new size.
  void place(const Placement& placement);
  // Whether the compositor took it away (the output went).
  bool closed() const { return closed_; }

 private:
  LayerSurface(wl_surface* surface, zwlr_layer_surface_v1* layer);

  wl_surface* surface_;
  zwlr_layer_surface_v1* layer_;
  Placement placement_;
  bool closed_ = false;
};

}  // namespace ovel
