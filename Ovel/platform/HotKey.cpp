/*
 * Provides a system-wide key by two routes that may run side by side: Grab, a native event filter
 * that holds passive X11 grabs on every root window, and a DesktopShortcut that asks the desktop
 * over D-Bus to bind the key. The constructor takes the X grab unless the session is pure Wayland.
 * On Wayland and XWayland it then asks the bus whether KDE's shortcut daemon owns its name and
 * creates either the KDE shortcut or the portal shortcut. Once the desktop binds the key the grab
 * is dropped, and problem() merges the states of both routes into one answer.
 */
#include "platform/HotKey.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "model/Log.h"
#include "platform/GlobalShortcutPortal.h"
#include "platform/KdeGlobalShortcut.h"

namespace ovel {
namespace {

// xcb allocates replies with malloc, so they are released with std::free.
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Returns null off Qt's xcb platform or without a GUI application, which Grab reports as noX11.
xcb_connection_t* x11Connection() {
  if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_keycode_t> keycodesOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
  std::vector<xcb_keycode_t> codes;
  XcbReply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
  // The keycode list ends at an XCB_NO_SYMBOL entry; a null list gives no codes, which Grab treats
  // as noSuchKey.
  for (xcb_keycode_t* code = list.get(); code && *code != XCB_NO_SYMBOL; ++code) codes.push_back(*code);
  return codes;
}

// NumLock sits on whichever modifier the keymap gives it (Mod2 nearly always).
std::uint16_t numLockMask(xcb_connection_t* connection, xcb_key_symbols_t* symbols) {
  auto numLock = keycodesOf(symbols, XK_Num_Lock);
  XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
      xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &std::free);
  // Without a modifier map it assumes Mod2.
  if (!mapping) return XCB_MOD_MASK_2;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping.get());
  // The map has eight rows (Shift, Lock, Control, Mod1 to Mod5) of keycodes_per_modifier entries
  // each, and the row of the first NumLock keycode gives the bit. Example: with 4 entries per row,
  // index 18 is row 4, Mod2, so the mask is 1 << 4 = 0x10.
  int perModifier = mapping->keycodes_per_modifier;
  for (int index = 0; index < 8 * perModifier; ++index)
    if (codes[index] != 0 && std::count(numLock.begin(), numLock.end(), codes[index]))
      return static_cast<std::uint16_t>(1u << (index / perModifier));
  return XCB_MOD_MASK_2;
}

}  // namespace

// Takes the grabs in its constructor and gives them back in its destructor, so its lifetime is the
// grab's lifetime; while registered it filters the application's X events for the key.
class HotKey::Grab final : public QAbstractNativeEventFilter {
 public:
  Grab(std::uint32_t keysym, std::uint16_t modifiers, std::function<void()> action)
      : modifiers_(modifiers & 0xff), action_(std::move(action)) {
    connection_ = x11Connection();
    if (!connection_) {
      problem_ = Problem::noX11;
      qCDebug(logHotKey) << "no X server: there is no global shortcut";
      return;
    }
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(connection_),
                                                                                &xcb_key_symbols_free);
    keycodes_ = keycodesOf(symbols.get(), keysym);
    numLock_ = numLockMask(connection_, symbols.get());
    // Grabs go on the root window of every screen, so the key is heard whichever screen has the
    // focus.
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)); screen.rem; xcb_screen_next(&screen))
      roots_.push_back(screen.data->root);
    // A partial grab is undone at once, so a refusal leaves none of this client's grabs in place;
    // the filter is installed only when every grab was granted.
    if (keycodes_.empty()) problem_ = Problem::noSuchKey;
    else if (!grabAll()) problem_ = Problem::heldElsewhere;
    registered_ = problem_ == Problem::none;
    if (registered_) QCoreApplication::instance()->installNativeEventFilter(this);
    else ungrabAll();
    if (problem_ == Problem::noSuchKey) qCWarning(logHotKey) << "the keyboard has no key for the shortcut";
    if (problem_ == Problem::heldElsewhere) qCWarning(logHotKey) << "another program holds the shortcut";
  }

  ~Grab() override {
    // Without the application its X connection is closed, and the server
    // has dropped the grabs with it.
    if (registered_ && x11Connection() == connection_) ungrabAll();
    // The filter is removed in every case, as long as the application still exists.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  bool isRegistered() const { return registered_; }
  Problem problem() const { return problem_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit marks events sent by another client; masking it lets such events match like
    // real key events.
    std::uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = static_cast<xcb_key_press_event_t*>(message);
    // Events for other keycodes pass on to Qt untouched.
    if (std::find(keycodes_.begin(), keycodes_.end(), key->detail) == keycodes_.end()) return false;
    // A held key repeats as a release and a press of the same time, sent
    // together; a real release may go to another window instead, once the
    // action has closed the popover that had the keyboard.
    bool repeat = type == XCB_KEY_PRESS && lastRelease_ == key->time;
    // Example: a held key gives a release at time 1000 and then a press at 1000; the press finds
    // lastRelease_ equal to 1000 and counts as a repeat, and any event other than a release clears
    // it.
    lastRelease_ = type == XCB_KEY_RELEASE ? std::optional<xcb_timestamp_t>(key->time) : std::nullopt;
    // The filter sees every key event of the application, typing included.
    if ((key->state & 0xff & ~(XCB_MOD_MASK_LOCK | numLock_)) != modifiers_) return false;
    // Releases and repeats of the shortcut are consumed so the focused window gets none of them,
    // but only a fresh press runs the action.
    if (type == XCB_KEY_RELEASE || repeat) return true;
    auto action = action_;  // the action may destroy this key
    action();
    return true;
  }

 private:
  // Example: Ctrl+Alt (0x0c) with NumLock on Mod2 gives 0x0c, 0x0e, 0x1c and 0x1e, one grab each,
  // so every combination of CapsLock and NumLock matches.
  std::vector<std::uint16_t> variants() const {
    return {modifiers_, static_cast<std::uint16_t>(modifiers_ | XCB_MOD_MASK_LOCK),
            static_cast<std::uint16_t>(modifiers_ | numLock_),
            static_cast<std::uint16_t>(modifiers_ | XCB_MOD_MASK_LOCK | numLock_)};
  }

  // False when the server refused any of them (another client holds one).
  bool grabAll() {
    // All requests are sent before any is checked, so their round trips overlap; one error among
    // the cookies is enough to return false.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_window_t root : roots_)
      for (xcb_keycode_t code : keycodes_)
        for (std::uint16_t modifiers : variants())
          cookies.push_back(
              xcb_grab_key_checked(connection_, 1, root, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool granted = true;
    for (auto cookie : cookies) {
      XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie), &std::free);
      if (error) granted = false;
    }
    return granted;
  }

  // Ungrabbing touches only this client's grabs, so it is safe after a
  // refusal. It waits for the server, so on return the shortcut is free for
  // other programs.
  void ungrabAll() {
    if (keycodes_.empty()) return;
    // Only the last request is waited on: the server handles one client's requests in order, so
    // its answer means all earlier ungrabs are done.
    xcb_void_cookie_t last{};
    for (xcb_window_t root : roots_)
      for (xcb_keycode_t code : keycodes_)
        for (std::uint16_t modifiers : variants()) last = xcb_ungrab_key_checked(connection_, code, root, modifiers);
    std::free(xcb_request_check(connection_, last));
  }

  std::uint16_t modifiers_;
  std::function<void()> action_;
  xcb_connection_t* connection_ = nullptr;
  std::vector<xcb_window_t> roots_;
  std::vector<xcb_keycode_t> keycodes_;
  // Mod2 until numLockMask has read the keymap.
  std::uint16_t numLock_ = XCB_MOD_MASK_2;
  bool registered_ = false;
  Problem problem_ = Problem::none;
  // The time of the key's release, when that was its last event.
  std::optional<xcb_timestamp_t> lastRelease_;
};

// A Qt platform name starting with wayland means native Wayland; xcb with WAYLAND_DISPLAY set or
// XDG_SESSION_TYPE=wayland means XWayland; any other platform, such as offscreen, gives none.
HotKey::Session HotKey::currentSession() {
  QString platform = QGuiApplication::platformName();
  bool waylandSession = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
  if (platform.startsWith(QLatin1String("wayland"))) return Session::wayland;
  if (platform == QLatin1String("xcb")) return waylandSession ? Session::xwayland : Session::x11;
  return Session::none;
}

// Example: kControl|kAlt with 'p' gives CTRL+ALT+p; modifiers are always written in the fixed
// order CTRL, ALT, SHIFT, LOGO.
QString HotKey::triggerOf(std::uint32_t keysym, std::uint16_t modifiers) {
  QString trigger;
  for (auto [bit, name] :
       {std::pair{kControl, "CTRL"}, std::pair{kAlt, "ALT"}, std::pair{kShift, "SHIFT"}, std::pair{kSuper, "LOGO"}})
    if (modifiers & bit) trigger += QLatin1String(name) + QLatin1Char('+');
  // Latin-1 keysyms are their characters.
  return trigger + QChar(static_cast<char16_t>(keysym));
}

int HotKey::qtKeyOf(std::uint32_t keysym, std::uint16_t modifiers) {
  // Lowercase letters map to Qt's letter keys, which use uppercase codes; other keysyms pass
  // through unchanged. Example: 'p' with kControl|kAlt gives Qt::Key_P | Qt::CTRL | Qt::ALT.
  int key = keysym >= 'a' && keysym <= 'z' ? Qt::Key_A + static_cast<int>(keysym - 'a') : static_cast<int>(keysym);
  for (auto [bit, qt] : {std::pair{kControl, Qt::CTRL}, std::pair{kAlt, Qt::ALT}, std::pair{kShift, Qt::SHIFT},
                         std::pair{kSuper, Qt::META}})
    if (modifiers & bit) key |= static_cast<int>(qt);
  return key;
}

HotKey::HotKey(std::uint32_t keysym, std::uint16_t modifiers, std::function<void()> action, Session session,
               const QDBusConnection& bus)
    : keysym_(keysym), modifiers_(modifiers), action_(std::move(action)), session_(session) {
  // Under XWayland the grab serves while the desktop is asked.
  if (session_ != Session::wayland) takeX11Grab();
  // Pure X11 and display-less sessions rely on the grab alone; no desktop is asked.
  if (session_ == Session::x11 || session_ == Session::none) return;
  // Without a usable bus, NameHasOwner cannot be asked, so the portal route is taken directly.
  if (!bus.isConnected() || !bus.interface()) {
    askDesktop(bus, false);
    return;
  }
  // KDE's daemon runs before any program of the session.
  auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                             QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  call << QLatin1String(KdeGlobalShortcut::kService);
  // pending_ owns the watcher, so unregister() discards this question by resetting it.
  pending_ = std::make_unique<QObject>();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), pending_.get());
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, bus](QDBusPendingCallWatcher* finished) {
    QDBusPendingReply<bool> reply = *finished;
    // release() hands the watcher's owner to deleteLater because this lambda runs inside that
    // watcher's signal.
    pending_.release()->deleteLater();
    // An error or invalid reply counts as not KDE and falls back to the portal.
    askDesktop(bus, reply.isValid() && reply.value());
  });
}

HotKey::~HotKey() = default;

void HotKey::askDesktop(const QDBusConnection& bus, bool onKde) {
  // After unregister() no desktop shortcut is created, even if the daemon question is answered
  // late.
  if (unregistered_) return;
  if (onKde)
    desktop_ = std::make_unique<KdeGlobalShortcut>(QStringLiteral("open-ovel"), QStringLiteral("Open Ovel"),
                                                   qtKeyOf(keysym_, modifiers_), action_, bus);
  else
    desktop_ = std::make_unique<GlobalShortcutPortal>(QStringLiteral("open-ovel"), QStringLiteral("Open Ovel"),
                                                      triggerOf(keysym_, modifiers_), action_, bus);
  connect(desktop_.get(), &DesktopShortcut::stateChanged, this, &HotKey::desktopAnswered);
  // A shortcut that already answered in its constructor, as the portal does without a connected
  // bus, emits no further stateChanged, so its state is handled here at once.
  if (desktop_->state() != DesktopShortcut::State::asking) desktopAnswered();
}

void HotKey::takeX11Grab() { grab_ = std::make_unique<Grab>(keysym_, modifiers_, action_); }

void HotKey::desktopAnswered() {
  // Both would fire on one press while an X11 window has the focus.
  if (desktop_->state() == DesktopShortcut::State::bound) grab_.reset();
  // Every state change is forwarded, including from asking to unavailable, since problem() depends
  // on each of them.
  emit problemChanged();
}

// True if either route works: the desktop's binding or a fully granted X grab.
bool HotKey::isRegistered() const {
  if (desktop_ && desktop_->state() == DesktopShortcut::State::bound) return true;
  return grab_ && grab_->isRegistered();
}

// Precedence: unregistered first, then the desktop's answer, then the grab's own problem.
HotKey::Problem HotKey::problem() const {
  if (unregistered_) return Problem::none;
  if (desktop_) {
    switch (desktop_->state()) {
      case DesktopShortcut::State::asking:
      case DesktopShortcut::State::bound: return Problem::none;
      case DesktopShortcut::State::refused: return Problem::refusedByDesktop;
      case DesktopShortcut::State::heldElsewhere: return Problem::heldElsewhere;
      case DesktopShortcut::State::unavailable: break;
    }
    // An unavailable desktop on pure Wayland leaves no route at all; under XWayland a working grab
    // still hears the key for X11 windows.
    if (session_ == Session::wayland) return Problem::noPortal;
    if (grab_ && grab_->isRegistered()) return Problem::onlyWhileX11HasFocus;
  }
  // Reached with no desktop or an unavailable one: the grab's reason, or none when there is no
  // grab.
  return grab_ ? grab_->problem() : Problem::none;
}

// The flag is set first so a late callback creates nothing; then the grab, the pending daemon
// question and the desktop shortcut are destroyed, and their destructors give the key back.
void HotKey::unregister() {
  unregistered_ = true;
  grab_.reset();
  pending_.reset();
  desktop_.reset();
}

}  // namespace ovel
