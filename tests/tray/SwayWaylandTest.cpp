// Ovel on sway with waybar's tray, natively on Wayland and under XWayland:
// a real click on the item opens the popover in the top right corner under
// the bar, never as a window of the window manager; Esc, a second click and
// the keyboard going to another window close it; a click inside reaches it;
// the icon-local point waybar passes is taken for none; the empty ring
// stands off waybar's tray.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "platform/PopoverHost.h"
#include "support/SwayDesktop.h"
#include "ui/Theme.h"

namespace ovel {
namespace {

using namespace std::chrono_literals;
using test::SwayDesktop;

template <class Result>
std::optional<Result> poll(const std::function<std::optional<Result>()>& probe, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto result = probe()) return result;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
}

// The popover in a shot of the whole output below the bar: the rows with a
// long run of light pixels (its card; a tooltip's text is no such run).
QRect lightCard(const QImage& shot) {
  QRect card;
  for (int y = SwayDesktop::kBarHeight; y < shot.height(); ++y) {
    int runStart = 0;
    for (int x = 0; x <= shot.width(); ++x) {
      bool light = x < shot.width() && shot.pixelColor(x, y).lightness() >= 200;
      if (light) continue;
      if (x - runStart >= 150) card |= QRect(runStart, y, x - runStart, 1);
      runStart = x + 1;
    }
  }
  return card;
}

// Every window sway manages: its title and app id or X11 class.
std::vector<std::pair<QString, QString>> windows(const SwayDesktop& desktop) {
  std::vector<std::pair<QString, QString>> found;
  std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
    if (node.contains(QStringLiteral("pid"))) {
      QString id = node.value(QStringLiteral("app_id")).toString();
      if (id.isEmpty())
        id = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
      found.emplace_back(node.value(QStringLiteral("name")).toString(), id);
    }
    for (const char* children : {"nodes", "floating_nodes"})
      for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) walk(child.toObject());
  };
  walk(QJsonDocument::fromJson(QByteArray::fromStdString(desktop.swaymsg({"-t", "get_tree"}))).object());
  return found;
}

class SwayWaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEL_SKIP_WITHOUT(test::swayDesktopMissing());
    desktop.emplace();
    ASSERT_TRUE(desktop->ready()) << desktop->log();
  }

  // Ovel as the desktop's user: native on Wayland, or an X11 client of XWayland.
  void startOvel(bool xwayland, std::vector<std::string> arguments = {"--demo", "watch"}) {
    arguments.insert(arguments.begin(), OVEL_APP_PATH);
    ovel = desktop->start(
        arguments,
        {xwayland ? "QT_QPA_PLATFORM=xcb" : "QT_QPA_PLATFORM=wayland", "QT_LOGGING_RULES=ovel.tray.debug=true"},
        "ovel.log");
    ASSERT_TRUE(ovel->started());
  }

  // Where waybar shows the item: what differs from the bar at its right end.
  std::optional<QRect> trayItem(const std::string& shotName = {}) {
    return poll<QRect>(
        [&]() -> std::optional<QRect> {
          QImage bar = desktop->screenshot({0, 0, SwayDesktop::kWidth, SwayDesktop::kBarHeight - 4}, shotName);
          if (bar.isNull()) return std::nullopt;
          QColor background = bar.pixelColor(bar.width() / 2, bar.height() / 2);
          QRect item;
          for (int y = 0; y < bar.height(); ++y)
            for (int x = bar.width() - 200; x < bar.width(); ++x)
              if (std::abs(bar.pixelColor(x, y).lightness() - background.lightness()) >= 24) item |= QRect(x, y, 1, 1);
          if (item.width() < 8) return std::nullopt;
          return item;
        },
        20s);
  }

  QRect popover(const std::string& shotName = {}) {
    return lightCard(desktop->screenshot({0, 0, SwayDesktop::kWidth, SwayDesktop::kHeight}, shotName));
  }
  bool popoverOpens() {
    return poll<bool>([&] { return popover().isEmpty() ? std::nullopt : std::optional(true); }, 5s).has_value();
  }
  bool popoverCloses() {
    return poll<bool>([&] { return popover().isEmpty() ? std::optional(true) : std::nullopt; }, 5s).has_value();
  }

  bool clickAt(QPoint point) { return desktop->moveTo(point.x(), point.y()) && desktop->click(); }

  // Opened in the top right corner, just under the bar.
  void expectInTheCornerUnderTheBar(const QRect& card) {
    EXPECT_GE(card.width(), 250) << "the popover's card";
    EXPECT_GE(card.top(), SwayDesktop::kBarHeight) << "under the bar";
    EXPECT_LE(card.top(), SwayDesktop::kBarHeight + 6) << "right under the bar";
    EXPECT_GE(card.right(), SwayDesktop::kWidth - 12) << "at the right end, under the tray";
  }

  void TearDown() override {
    // Ovel goes before its desktop.
    if (ovel) ovel->stop();
    if (HasFailure() && desktop) std::cerr << "Ovel said:\n" << desktop->log("ovel.log");
  }

  std::optional<SwayDesktop> desktop;
  std::unique_ptr<test::BackgroundProcess> ovel;
};

TEST_F(SwayWaylandTest, AClickOpensThePopoverOnTheTopLayerUnderTheItemAndEscOrASecondClickClosesIt) {
  startOvel(false);
  auto item = trayItem();
  ASSERT_TRUE(item) << "no item in waybar's tray";

  ASSERT_TRUE(clickAt(item->center()));
  ASSERT_TRUE(popoverOpens());
  expectInTheCornerUnderTheBar(popover("sway-native-popover"));
  for (const auto& [title, id] : windows(*desktop))
    EXPECT_NE(title, QString::fromLatin1(PopoverHost::kTitle)) << "a layer surface is no window of sway's";

  EXPECT_TRUE(desktop->press(SwayDesktop::kEscape));
  EXPECT_TRUE(popoverCloses()) << "Esc";

  ASSERT_TRUE(clickAt(item->center()));
  ASSERT_TRUE(popoverOpens());
  // Apart by more than a double click: waybar activates on its second press.
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(clickAt(item->center()));
  EXPECT_TRUE(popoverCloses()) << "a second click on the item";
}

TEST_F(SwayWaylandTest, ActivateWithThePointInsideTheIconStillOpensUnderTheBar) {
  startOvel(false);
  ASSERT_TRUE(trayItem());
  std::string service = "org.kde.StatusNotifierItem-" + std::to_string(ovel->pid()) + "-1";
  ASSERT_TRUE(desktop->run({"dbus-send", "--session", "--type=method_call", "--dest=" + service, "/StatusNotifierItem",
                            "org.kde.StatusNotifierItem.Activate", "int32:10", "int32:13"}));
  ASSERT_TRUE(popoverOpens());
  expectInTheCornerUnderTheBar(popover());
}

TEST_F(SwayWaylandTest, ThePopoverIsToldApartFromTheDashboardAndClosesOnAClickInIt) {
  startOvel(false, {"--demo", "watch", "--show-dashboard"});
  auto dashboard = poll<QString>(
      [&]() -> std::optional<QString> {
        for (const auto& [title, id] : windows(*desktop))
          if (title == QLatin1String("Ovel")) return id;
        return std::nullopt;
      },
      10s);
  ASSERT_TRUE(dashboard) << "the dashboard as a window of sway's";
  auto item = trayItem("sway-dashboard-bar");
  ASSERT_TRUE(item);
  // The popover over the dashboard, in the same light tones: told by how
  // much changed where it opens (a third of the pixels), once the
  // dashboard is drawn; and closed, by how much changed from it.
  const QRect corner(SwayDesktop::kWidth - 300, SwayDesktop::kBarHeight + 60, 250, 400);
  auto alike = [&](const QImage& earlier) {
    QImage now = desktop->screenshot(corner);
    int same = 0;
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x) same += now.pixel(x, y) == earlier.pixel(x, y);
    return static_cast<double>(same) / (now.width() * now.height());
  };
  QImage dashboardOnly;
  ASSERT_TRUE(poll<bool>(
      [&]() -> std::optional<bool> {
        QImage earlier = std::exchange(dashboardOnly, desktop->screenshot(corner));
        return !earlier.isNull() && earlier == dashboardOnly ? std::optional(true) : std::nullopt;
      },
      10s));
  ASSERT_TRUE(clickAt(item->center()));
  EXPECT_TRUE(poll<bool>([&] { return alike(dashboardOnly) < 0.9 ? std::optional(true) : std::nullopt; }, 5s))
      << "the popover in the top right corner";
  QImage popoverOpen = desktop->screenshot(corner);
  std::vector<QString> titles;
  for (const auto& [title, id] : windows(*desktop)) titles.push_back(title);
  EXPECT_EQ(titles, std::vector<QString>{QStringLiteral("Ovel")}) << "only the dashboard is a window";

  ASSERT_TRUE(clickAt({300, 500}));
  EXPECT_TRUE(poll<bool>([&] { return alike(popoverOpen) < 0.8 ? std::optional(true) : std::nullopt; }, 5s))
      << "a click in the dashboard closes the popover";
}

TEST_F(SwayWaylandTest, UnderXWaylandThePopoverOpensUnderTheBarTakesClicksAndClosesOnASecondClick) {
  startOvel(true);
  auto item = trayItem();
  ASSERT_TRUE(item) << "no item in waybar's tray";
  ASSERT_TRUE(clickAt(item->center()));
  ASSERT_TRUE(popoverOpens());
  QRect card = popover("sway-xwayland-popover");
  expectInTheCornerUnderTheBar(card);
  for (const auto& [title, id] : windows(*desktop))
    EXPECT_NE(title, QString::fromLatin1(PopoverHost::kTitle)) << "no window of sway's, centred by it";

  // A click on the card's blank margin reaches it and leaves it open.
  ASSERT_TRUE(clickAt(card.topLeft() + QPoint(4, 4)));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(popover().isEmpty()) << "a click inside closed it";

  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(clickAt(item->center()));
  EXPECT_TRUE(popoverCloses()) << "a second click on the item";
}

TEST_F(SwayWaylandTest, TheEmptyRingStandsOffWaybarsTray) {
  startOvel(false, {});
  auto tray = trayItem();
  ASSERT_TRUE(tray) << "no item in waybar's tray";
  // waybar's own style gives its tray a colour of its own (blue) on the bar.
  QImage shot = desktop->screenshot(*tray);
  if (const char* folder = std::getenv("OVEL_TEST_SCREENSHOTS"))
    shot.scaled(shot.size() * 8).save(QString::fromLatin1(folder) + QStringLiteral("/sway-empty-ring.png"));
  QColor background = shot.pixelColor(1, 1);
  double strongest = 1;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      strongest = std::max(strongest, Theme::contrast(shot.pixelColor(x, y), background));
  EXPECT_GE(strongest, 3.0) << "the ring against the tray's " << background.name().toStdString();
}

}  // namespace
}  // namespace ovel
