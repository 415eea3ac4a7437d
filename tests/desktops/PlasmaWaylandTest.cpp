// Ovel in KDE Plasma on Wayland, started headless once for the suite:
// its item in Plasma's tray, a click on it that opens the popover right
// above it and clear of the panel (on the top layer natively, where Esc
// closes it), Ctrl+Alt+P bound by KDE's own shortcut daemon (native and
// under XWayland), a second start, and the open windows following the
// desktop's colour scheme both ways.
#include <linux/input-event-codes.h>

#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <iostream>

#include "desktops/PlasmaSession.h"
#include "platform/PopoverHost.h"
#include "platform/XfconfChannel.h"

namespace ovel {
namespace {

using namespace std::chrono_literals;
using test::DesktopSession;
using test::KWinWindow;
using test::PlasmaSession;
using test::waitUntil;
using Platform = DesktopSession::Platform;

const std::vector<int> kHotKey{KEY_LEFTCTRL, KEY_LEFTALT, KEY_P};

std::ostream& operator<<(std::ostream& out, const KWinWindow& window) {
  return out << '"' << window.caption.toStdString() << "\" (" << window.desktopFile.toStdString() << ") at "
             << window.frame.x() << ',' << window.frame.y() << ' ' << window.frame.width() << 'x'
             << window.frame.height();
}

const char* nameOf(Platform platform) { return platform == Platform::wayland ? "wayland" : "xwayland"; }

class PlasmaWaylandTest : public test::DesktopTest<PlasmaSession> {
 protected:
  // Ovel's windows KWin manages: the popover is none of them on Wayland.
  static std::vector<KWinWindow> ovelWindows() {
    std::vector<KWinWindow> found;
    for (const KWinWindow& window : session->windows())
      if (window.desktopFile == QLatin1String("ovel")) found.push_back(window);
    return found;
  }
  // Whether the popover is open by Ovel's own account: a layer surface is
  // no window a KWin script can list.
  static bool popoverOpenByLog() {
    std::string log = session->ovelLog();
    auto opened = log.rfind("the popover opens at");
    auto closed = log.rfind("the popover closes");
    return opened != std::string::npos && (closed == std::string::npos || closed < opened);
  }
  // Whether the popover is up: on the top layer on Wayland, an X11 popup
  // of Ovel's under XWayland.
  static bool popoverShownIs(Platform platform, bool shown) {
    if (platform == Platform::wayland) return waitUntil([&] { return popoverOpenByLog() == shown; }, 20s);
    return waitUntil([&] { return session->shownX11WindowsOfOvel() == (shown ? 1 : 0); }, 20s);
  }
  // Whether the open popover has the keyboard: keys pressed before the
  // compositor gave it go to the window that had it.
  static bool popoverHasKeyboard() {
    return waitUntil(
        [] {
          std::string log = session->ovelLog();
          auto opened = log.rfind("the popover opens at");
          auto keyboard = log.rfind("the popover has the keyboard");
          return opened != std::string::npos && keyboard != std::string::npos && keyboard > opened;
        },
        20s);
  }
  // The open popover is a surface of the top layer, not a window of KWin's.
  static void expectOnTheTopLayer() {
    std::string log = session->ovelLog();
    auto opened = log.rfind("the popover opens at");
    ASSERT_NE(opened, std::string::npos);
    EXPECT_NE(log.substr(opened, log.find('\n', opened) - opened).find("on the top layer"), std::string::npos) << log;
    for (const KWinWindow& window : ovelWindows())
      EXPECT_NE(window.caption, QLatin1String(PopoverHost::kTitle))
          << "KWin lists it as a window: " << described({window});
  }
  static std::string described(const std::vector<KWinWindow>& windows) {
    std::ostringstream text;
    for (const KWinWindow& window : windows) text << window << "; ";
    return text.str();
  }
  // The items the tray shows.
  static QStringList trayItems() {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    QDBusMessage reply = session->bus().call(call, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QStringList() : withoutDBusVariants(reply.arguments()[0]).toStringList();
  }
  // Started, with its item in the tray and the shortcut's fate known.
  static bool startOvel(Platform platform, const std::vector<std::string>& arguments = {"--demo", "watch"}) {
    int before = trayItems().size();
    session->startOvel(platform, arguments);
    // Generous: a loaded machine starts several desktops at once.
    return waitUntil([&] { return trayItems().size() > before; }, 40s) &&
           session->waitForOvelLog("global shortcut", 40s);
  }
};

TEST_F(PlasmaWaylandTest, TheItemSitsInPlasmasTrayAndAClickOnItOpensThePopover) {
  std::vector<KWinWindow> all = session->windows();
  auto dock = std::find_if(all.begin(), all.end(),
                           [](const KWinWindow& window) { return window.caption == QLatin1String("Plasma"); });
  ASSERT_NE(dock, all.end()) << "Plasma's panel: " << described(all);
  QRect bar = dock->frame;
  // The tray, left of the clock.
  QRect tray(bar.right() - 400, bar.top(), 250, bar.height());
  const int itemsBefore = trayItems().size();
  for (Platform platform : {Platform::wayland, Platform::xwayland}) {
    SCOPED_TRACE(nameOf(platform));
    // Off the tray: an item that comes in under the pointer shows its tooltip.
    ASSERT_TRUE(session->movePointer(bar.center() - QPoint(0, 400)));
    // The tray without Ovel, standing still.
    std::optional<QImage> before;
    ASSERT_TRUE(waitUntil(
        [&] {
          std::optional<QImage> previous = before;
          before = session->screenshot("plasma-tray-before");
          return trayItems().size() == itemsBefore && previous && before &&
                 test::changedArea(*before, *previous, tray).isEmpty();
        },
        30s));
    ASSERT_TRUE(startOvel(platform)) << session->ovelLog();
    // The tray shows the new item leftmost of its own: the first column
    // that changed is its left edge.
    QRect item;
    std::optional<QImage> previous;
    ASSERT_TRUE(waitUntil(
        [&] {
          // Once the tray stands still: a tooltip or a slow start may show
          // it half laid out.
          std::optional<QImage> after = session->screenshot("plasma-tray-with-ovel");
          bool still = after && previous && test::changedArea(*after, *previous, tray).isEmpty();
          previous = after;
          item = after ? test::changedArea(*after, *before, tray) : QRect();
          return still && item.width() >= 16;
        },
        30s))
        << "Ovel's item did not show in the panel at " << bar.x() << ',' << bar.y();
    EXPECT_TRUE(popoverShownIs(platform, false)) << "nothing open but the item: " << described(ovelWindows());

    QPoint onItem(item.left() + 11, bar.center().y());
    // A click may come before the tray has set the new item up: a user
    // clicks again.
    bool opened = false;
    for (int click = 0; click < 2 && !opened; ++click) {
      ASSERT_TRUE(session->click(onItem));
      opened = popoverShownIs(platform, true);
    }
    ASSERT_TRUE(opened) << "a click at " << onItem.x() << ',' << onItem.y()
                        << " opened no popover: " << session->ovelLog();
    if (platform == Platform::wayland) expectOnTheTopLayer();
    // Right above the item, standing on the panel and covering none of it:
    // what changed above the panel, and in the panel left of the item.
    std::optional<QImage> open;
    QRect popover;
    EXPECT_TRUE(waitUntil(
        [&] {
          open = session->screenshot(std::string("plasma-popover-from-click-") + nameOf(platform));
          popover = open ? test::changedArea(*open, *previous, QRect(0, 0, bar.width(), bar.top())) : QRect();
          return popover.height() >= 100;
        },
        20s));
    std::cout << "popover after a click at " << onItem.x() << ',' << onItem.y() << ": " << popover.x() << ','
              << popover.y() << ' ' << popover.width() << 'x' << popover.height() << std::endl;
    EXPECT_LE(popover.left(), onItem.x());
    EXPECT_GE(popover.right(), onItem.x());
    EXPECT_NEAR(popover.bottom(), bar.top() - 1, 6) << "the popover's foot, the panel's top at " << bar.top();
    if (open) {
      QRect panelLeftOfItem(bar.left(), bar.top(), item.left() - 8 - bar.left(), bar.height());
      QRect covered = test::changedArea(*open, *previous, panelLeftOfItem);
      EXPECT_TRUE(covered.isEmpty()) << "the popover covers the panel at " << covered.x() << ',' << covered.y() << ' '
                                     << covered.width() << 'x' << covered.height();
    }
    if (platform == Platform::wayland) {
      EXPECT_TRUE(popoverHasKeyboard()) << session->ovelLog();
      ASSERT_TRUE(session->pressKeys({KEY_ESC}));
      EXPECT_TRUE(popoverShownIs(platform, false)) << "Esc left it open: " << session->ovelLog();
    } else {
      // KWin gives an X window it does not manage no keyboard, so Esc never
      // reaches it there: a second click closes it.
      ASSERT_TRUE(session->click(onItem));
      EXPECT_TRUE(popoverShownIs(platform, false)) << "a second click left it open: " << session->ovelLog();
    }
    session->stopOvel();
  }
}

TEST_F(PlasmaWaylandTest, CtrlAltPBoundByKdeTogglesThePopover) {
  for (Platform platform : {Platform::wayland, Platform::xwayland}) {
    SCOPED_TRACE(nameOf(platform));
    ASSERT_TRUE(startOvel(platform)) << session->ovelLog();
    ASSERT_TRUE(session->waitForOvelLog("KDE binds the global shortcut: Ctrl+Alt+P")) << session->ovelLog();
    ASSERT_TRUE(popoverShownIs(platform, false)) << described(ovelWindows());
    ASSERT_TRUE(session->pressKeys(kHotKey));
    EXPECT_TRUE(popoverShownIs(platform, true)) << "Ctrl+Alt+P opened nothing: " << session->ovelLog();
    if (platform == Platform::wayland) expectOnTheTopLayer();
    EXPECT_TRUE(
        session->screenshot(std::string("plasma-hotkey-") + (platform == Platform::wayland ? "wayland" : "xwayland")));
    ASSERT_TRUE(session->pressKeys(kHotKey));
    EXPECT_TRUE(popoverShownIs(platform, false)) << "and closed it: " << described(ovelWindows());
    session->stopOvel();
  }
}

TEST_F(PlasmaWaylandTest, ASecondStartOpensThePopover) {
  ASSERT_TRUE(startOvel(Platform::wayland, {})) << session->ovelLog();
  ASSERT_TRUE(popoverShownIs(Platform::wayland, false));
  EXPECT_EQ(session->startOvelAgain(Platform::wayland), 0) << session->secondStartLog();
  EXPECT_TRUE(popoverShownIs(Platform::wayland, true)) << "the running copy's popover: " << session->ovelLog();
  expectOnTheTopLayer();
}

// The desktop's colour scheme switched as its settings switch it: KDE's
// portal says dark (1) and light (2), and Qt's KDE theme follows only to
// dark by itself.
TEST_F(PlasmaWaylandTest, TheDashboardFollowsTheColourSchemeToDarkAndBack) {
  ASSERT_TRUE(startOvel(Platform::wayland, {"--demo", "watch", "--show-dashboard"})) << session->ovelLog();
  std::optional<KWinWindow> dashboard;
  ASSERT_TRUE(waitUntil([&] { return (dashboard = session->window(QStringLiteral("Ovel"))).has_value(); }, 30s));
  EXPECT_TRUE(dashboard->normal);
  // Inside the frame, below the title bar, clear of the cards.
  QPoint background = dashboard->frame.topLeft() + QPoint(8, 40);
  struct Step {
    const char* scheme;
    bool dark;
  } steps[] = {{"BreezeDark", true}, {"BreezeLight", false}, {"BreezeDark", true}, {"BreezeLight", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.scheme);
    ASSERT_TRUE(session->applyColorScheme(step.scheme));
    double lightness = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
          std::optional<QImage> shot = session->screenshot(std::string("plasma-dashboard-") + step.scheme);
          lightness = shot ? shot->pixelColor(background).lightnessF() : -1;
          return step.dark ? lightness >= 0 && lightness < 0.3 : lightness > 0.7;
        },
        30s))
        << "the dashboard's background stays at lightness " << lightness;
  }
}

}  // namespace
}  // namespace ovel
