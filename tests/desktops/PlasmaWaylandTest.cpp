// Ovel in KDE Plasma on Wayland, started headless once for the suite:
// its item in Plasma's tray, a click on it, Ctrl+Alt+P bound by KDE's own
// shortcut daemon (native and under XWayland), a second start, and
// the open windows following the desktop's colour scheme both ways.
#include <linux/input-event-codes.h>

#include <QDBusMessage>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <iostream>

#include "desktops/PlasmaSession.h"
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

class PlasmaWaylandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!PlasmaSession::missing()) session = new PlasmaSession;
  }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  void SetUp() override {
    OVEL_SKIP_WITHOUT(PlasmaSession::missing());
    ASSERT_TRUE(session->ready()) << "Plasma did not come up:\n" << session->log();
  }
  void TearDown() override {
    if (session) session->stopOvel();
  }

  // Ovel's windows, the popover's among them (a window of its own here).
  static std::vector<KWinWindow> ovelWindows() {
    std::vector<KWinWindow> found;
    for (const KWinWindow& window : session->windows())
      if (window.desktopFile == QLatin1String("ovel")) found.push_back(window);
    return found;
  }
  static bool ovelWindowCountIs(std::size_t count) {
    return waitUntil([&] { return ovelWindows().size() == count; }, 20s);
  }
  // Whether the popover is up: a window KWin manages on Wayland, an X11
  // popup of Ovel's under XWayland.
  static bool popoverShownIs(Platform platform, bool shown) {
    if (platform == Platform::wayland) return ovelWindowCountIs(shown ? 1 : 0);
    return waitUntil([&] { return session->shownX11WindowsOfOvel() == (shown ? 1 : 0); }, 20s);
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

  static PlasmaSession* session;
};

PlasmaSession* PlasmaWaylandTest::session = nullptr;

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
    // Where it stands depends on the popover's own placement.
    if (platform == Platform::wayland)
      std::cout << "popover after a click at " << onItem.x() << ',' << onItem.y() << ": " << ovelWindows().front()
                << std::endl;
    EXPECT_TRUE(session->screenshot(std::string("plasma-popover-from-click-") + nameOf(platform)));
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
    EXPECT_TRUE(
        session->screenshot(std::string("plasma-hotkey-") + (platform == Platform::wayland ? "wayland" : "xwayland")));
    ASSERT_TRUE(session->pressKeys(kHotKey));
    EXPECT_TRUE(popoverShownIs(platform, false)) << "and closed it: " << described(ovelWindows());
    session->stopOvel();
  }
}

TEST_F(PlasmaWaylandTest, ASecondStartOpensThePopover) {
  ASSERT_TRUE(startOvel(Platform::wayland, {})) << session->ovelLog();
  ASSERT_TRUE(ovelWindowCountIs(0));
  EXPECT_EQ(session->startOvelAgain(Platform::wayland), 0) << session->secondStartLog();
  EXPECT_TRUE(ovelWindowCountIs(1)) << "the running copy's popover: " << described(ovelWindows());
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
