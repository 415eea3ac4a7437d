// Ovel in GNOME Shell on Wayland with the AppIndicator extension, started
// headless once for the suite: its item in the top bar with its label, and
// the popover from the item's menu (the extension opens the menu on one
// click and sends Activate only on a double click).
#include <QDBusMessage>

#include <gtest/gtest.h>

#include <iostream>

#include "desktops/GnomeSession.h"
#include "platform/PopoverHost.h"

namespace ovel {
namespace {

using namespace std::chrono_literals;
using test::DesktopSession;
using test::GnomeSession;
using test::ShellWindow;
using test::waitUntil;
using Platform = DesktopSession::Platform;

constexpr uint kEscape = 0xff1b;  // its X keysym

std::ostream& operator<<(std::ostream& out, const ShellWindow& window) {
  return out << '"' << window.title.toStdString() << "\" (" << window.appId.toStdString() << ") at " << window.frame.x()
             << ',' << window.frame.y() << ' ' << window.frame.width() << 'x' << window.frame.height()
             << (window.focused ? " focused" : "");
}

std::string text(const QRect& rect) {
  return std::to_string(rect.x()) + ',' + std::to_string(rect.y()) + ' ' + std::to_string(rect.width()) + 'x' +
         std::to_string(rect.height());
}

class GnomeWaylandTest : public test::DesktopTest<GnomeSession> {
 protected:
  // Ovel's windows the shell shows.
  static std::vector<ShellWindow> ovelWindows() {
    std::vector<ShellWindow> found;
    for (const ShellWindow& window : session->windows())
      if (window.appId == QLatin1String("ovel") && window.shown) found.push_back(window);
    return found;
  }
  // Waits until a screenshot differs from `before` inside `area`; the
  // smallest rectangle holding the change.
  static QRect changeIn(const QImage& before, const QRect& area, const std::string& name,
                        std::chrono::milliseconds timeout = 30s) {
    QRect changed;
    waitUntil(
        [&] {
          std::optional<QImage> after = session->screenshot(name);
          changed = after ? test::changedArea(*after, before, area) : QRect();
          return !changed.isEmpty();
        },
        timeout);
    return changed;
  }
};

TEST_F(GnomeWaylandTest, TheItemIsInTheTopBarWithItsLabelAndOneClickOpensItsMenu) {
  const QRect topBarRight(1100, 0, 820, 30);  // clear of the clock
  // The bar as it stays: the remote-input indicator comes a moment after
  // the input session starts.
  std::optional<QImage> empty;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::optional<QImage> previous = empty;
        empty = session->screenshot("top-bar-before");
        return previous && empty && test::changedArea(*empty, *previous, topBarRight).isEmpty();
      },
      10s));
  // The extension now and then drops an item while it reads it ("While
  // initalizing proxy ... Argument two may not be null", more often on a
  // loaded machine), or shows it without ever reading its menu; a user's
  // second start brings it back, and so does this.
  QRect item;
  QRect menu;
  std::optional<QImage> withItem;
  for (int start = 0; start < 4 && menu.height() < 120; ++start) {
    session->startOvel(Platform::wayland);
    item = changeIn(*empty, topBarRight, "top-bar-with-ovel");
    test::spinFor(1500ms);
    withItem = session->screenshot("top-bar-settled");
    if (item.width() < 40 || !withItem || test::changedArea(*withItem, *empty, topBarRight).width() < 40) {
      item = QRect();
      continue;
    }
    // One click opens the item's menu (no Activate: that takes a double
    // click). The item came in left of what was there: the first changed
    // column is its left edge.
    // It drops below the bar once the wait for a second click is over, and
    // only once the extension has read the item's menu: a click before that
    // does nothing, and the user clicks again.
    for (int click = 0; click < 5 && menu.height() < 120; ++click) {
      ASSERT_TRUE(session->click(QPoint(item.left() + 20, 12)));
      menu = changeIn(*withItem, QRect(item.left() - 300, 40, 600, 400), "item-menu", 5s);
      EXPECT_TRUE(ovelWindows().empty()) << "a click alone opens no window";
    }
  }
  // The ring and its label beside it: wider than an icon alone.
  ASSERT_GE(item.width(), 40) << "Ovel's item in the top bar: " << text(item) << "\n" << session->ovelLog();
  ASSERT_TRUE(withItem);
  EXPECT_GE(menu.height(), 120) << "the menu, with its four entries, under the item: " << text(menu);
  // Its first entry, "Open Ovel", opens the popover: a window of its own
  // title on Mutter, which has the keyboard, so Esc closes it.
  ASSERT_TRUE(session->click(QPoint(menu.center().x(), menu.top() + 24)));
  std::optional<ShellWindow> popover;
  bool opened = waitUntil(
      [&] {
        for (const ShellWindow& window : ovelWindows())
          if (window.title == QLatin1String(PopoverHost::kTitle)) popover = window;
        return popover.has_value();
      },
      10s);
  ASSERT_TRUE(opened) << "\"Open Ovel\" opened no popover: " << session->ovelLog();
  // Drawn where Mutter placed it (a Wayland window cannot choose).
  QRect drawn = changeIn(*withItem, popover->frame, "popover-from-menu", 10s);
  EXPECT_GE(drawn.width(), popover->frame.width() / 2) << "drawn " << text(drawn) << " of " << text(popover->frame);
  std::cout << "item at " << text(item) << "; \"Open Ovel\" opened " << *popover << std::endl;
  EXPECT_TRUE(popover->focused) << "at " << text(popover->frame);
  ASSERT_TRUE(session->pressKey(kEscape));
  EXPECT_TRUE(waitUntil([] { return ovelWindows().empty(); }, 10s)) << "Esc left it open: " << session->ovelLog();
}

}  // namespace
}  // namespace ovel
