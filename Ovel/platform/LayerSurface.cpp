/*
 * Binds the wlroots layer shell on Qt's own Wayland connection and gives a Qt window's surface the
 * role of a top-layer surface. shell() binds once per display, on a private event queue, and
 * offered(), make(), place() and the destructor all go through it. make() asks for the role, sets
 * keyboard interactivity by the bound version and calls place(). place() commits size, anchor and
 * margins, then waits on that queue for the configure, which the listener acknowledges; the
 * listener's closed callback sets the object's closed_ flag.
 */
#include "platform/LayerSurface.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QWindow>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "model/Log.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace ovel {
namespace {

// Version 4 brings keyboard focus on demand; KWin offers 3.
constexpr std::uint32_t kNewestVersion = 4;

// The layer shell as bound on Qt's connection. Its objects live on a queue
// of their own, dispatched only here, so that a configure is answered
// before Qt draws the next frame.
struct Shell {
  wl_display* display = nullptr;
  wl_event_queue* queue = nullptr;
  wl_registry* registry = nullptr;
  zwlr_layer_shell_v1* shell = nullptr;
  std::uint32_t version = 0;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* bound = static_cast<Shell*>(data);
  // Only the first layer shell the registry announces is bound; later announcements and every
  // other interface are ignored.
  if (bound->shell || std::strcmp(interface, zwlr_layer_shell_v1_interface.name) != 0) return;
  // Bound at the lower of the compositor's version and 4: a compositor offering 3 gets 3, one
  // offering 5 gets 4.
  bound->version = std::min(version, kNewestVersion);
  bound->shell = static_cast<zwlr_layer_shell_v1*>(
      wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, bound->version));
}

// A withdrawn global is ignored; the bound shell stays in use.
void withdrawn(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener{announced, withdrawn};

wl_display* qtDisplay() {
  // Null on any platform but Qt's Wayland ones, so under X11 shell() binds nothing.
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return nullptr;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display")) : nullptr;
}

// Bound once for the application's connection; kept for its lifetime.
Shell& shell() {
  static Shell bound;
  wl_display* display = qtDisplay();
  // With no Wayland display, or the same display as before, the Shell is returned as it is: empty
  // if nothing was ever bound.
  if (!display || display == bound.display) return bound;
  // A fresh queue on this display; the shell and version stay empty until the registry answers.
  bound = Shell{display, wl_display_create_queue(display)};
  // The registry is asked through a wrapper proxy set to the private queue, so its events and
  // those of the objects made from it arrive only there, not on Qt's default queue; the wrapper is
  // freed once the registry exists.
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), bound.queue);
  bound.registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(bound.registry, &kRegistryListener, &bound);
  // Dispatches only the private queue until the compositor has answered, so every announcement has
  // reached announced() before bound.shell is read.
  if (wl_display_roundtrip_queue(display, bound.queue) < 0)
    qCWarning(logTray).noquote() << "the Wayland compositor did not answer the question for its layer shell";
  if (bound.shell) {
    // Windows flagged so get no xdg-shell role of Qt's: only the popover is.
    qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
    qCInfo(logTray).noquote() << "the compositor offers the layer shell, version" << bound.version;
  }
  return bound;
}

std::uint32_t anchorOf(Qt::Edges corner) {
  std::uint32_t anchor = 0;
  // Each edge in `corner` adds its anchor bit: Qt::TopEdge | Qt::RightEdge gives TOP | RIGHT.
  if (corner & Qt::TopEdge) anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP;
  if (corner & Qt::BottomEdge) anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM;
  if (corner & Qt::LeftEdge) anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT;
  if (corner & Qt::RightEdge) anchor |= ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;
  return anchor;
}

// The configure is acknowledged with its serial and its suggested size is ignored, since place()
// sets the size; closed writes through the data pointer, which is the object's closed_.
const zwlr_layer_surface_v1_listener kLayerListener{
    [](void*, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t, std::uint32_t) {
      zwlr_layer_surface_v1_ack_configure(layer, serial);
    },
    [](void* data, zwlr_layer_surface_v1*) { *static_cast<bool*>(data) = true; },
};

}  // namespace

// The first call binds; true only on Wayland with a layer shell bound.
bool LayerSurface::offered() { return shell().shell != nullptr; }

std::unique_ptr<LayerSurface> LayerSurface::make(QWindow* window, const Placement& placement) {
  Shell& bound = shell();
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  // Without a bound shell or a native interface, or before Qt has made the window's wl_surface,
  // there is no surface and make() returns null.
  auto* surface = bound.shell && native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window))
                                        : nullptr;
  if (!surface) return nullptr;
  // No output is given, so the compositor chooses one.
  auto* layer = zwlr_layer_shell_v1_get_layer_surface(bound.shell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                      "ovel-popover");
  // Constructed before any request that a commit applies, so the listener is in place before the
  // first configure can arrive.
  std::unique_ptr<LayerSurface> made(new LayerSurface(surface, layer));
  // Version 4 allows taking the keyboard on demand; older versions get exclusive interactivity
  // instead.
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer, bound.version >= 4
                                                              ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                                              : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  // place() makes the first commit, unless the size is empty.
  made->place(placement);
  return made;
}

LayerSurface::LayerSurface(wl_surface* surface, zwlr_layer_surface_v1* layer) : surface_(surface), layer_(layer) {
  // The listener's data is closed_ itself, so closed() reads what the compositor's closed event
  // wrote.
  zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, &closed_);
}

LayerSurface::~LayerSurface() {
  // Destroying the layer surface removes the role; the flush sends the request at once instead of
  // with Qt's next one.
  zwlr_layer_surface_v1_destroy(layer_);
  if (Shell& bound = shell(); bound.display) wl_display_flush(bound.display);
}

void LayerSurface::place(const Placement& placement) {
  // A repeat of the last placement, or an empty size, sends nothing, so resizes to the same size
  // cost no round trip.
  if (placement == placement_ || placement.size.isEmpty()) return;
  placement_ = placement;
  zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(placement.size.width()),
                                 static_cast<std::uint32_t>(placement.size.height()));
  zwlr_layer_surface_v1_set_anchor(layer_, anchorOf(placement.corner));
  const QMargins& m = placement.margins;
  // The protocol takes the margins in the order top, right, bottom, left.
  zwlr_layer_surface_v1_set_margin(layer_, m.top(), m.right(), m.bottom(), m.left());
  // Size, anchor and margins are double-buffered and take effect with this commit.
  wl_surface_commit(surface_);
  // The configure that answers the commit is acknowledged before Qt
  // attaches a frame of the new size.
  Shell& bound = shell();
  // Blocks, dispatching only the private queue, until the compositor has answered, so
  // kLayerListener has acknowledged the configure by the time place() returns.
  if (wl_display_roundtrip_queue(bound.display, bound.queue) < 0)
    qCWarning(logTray).noquote() << "the Wayland compositor did not answer the popover's placement";
}

}  // namespace ovel
