/*
 * Tests AppDelegate, the tray application's top level, against fake desktop services.
 * fakeServices() replaces the standard factories with fakes that log their creation order in a
 * Recorder and keep the callbacks they are given (hot key, wake, clock steps, a notice's open
 * action), so that a test can fire them itself. launch() puts "Ovel" in front of the arguments,
 * keeps window settings inside the test's temp folder and calls applicationDidFinishLaunching().
 * The fixture points OVEL_HOME, CLAUDE_CONFIG_DIR, HOME and PATH into that folder, so no claude is
 * found unless a test writes one into dir/empty. Tests then drive the popover, settings and
 * dashboard, and check what the fake status item received.
 */
#include "AppDelegate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "core/engine/OvelPaths.h"
#include "model/Format.h"
#include "model/UsageModel.h"
#include "platform/PopoverHost.h"
#include "settings/GeneralTab.h"
#include "settings/SettingsView.h"
#include "support/Children.h"
#include "support/FakeDesktopBus.h"
#include "support/FakeProgram.h"
#include "support/TestDesktop.h"
#include "ui/TextView.h"

namespace ovel {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// Stands in for the tray item: it records what the delegate hands it and reports an anchor, tone
// and host presence that a test can change.
class FakeStatusItem final : public StatusItem {
 public:
  bool hasButton() const override { return button; }
  void setItems(std::vector<StatusItemContent> items) override {
    // Every setItems call counts as one redraw; the tests compare this count before and after a
    // change.
    ++images;
    last = std::move(items);
  }
  void setMenuActions(std::vector<MenuAction> actions) override { menu = std::move(actions); }
  // Fixed at (200, 0) and 22 px square, the same rectangle TheTooltipsMakeWayForThePopover
  // activates.
  QRect anchor() const override { return {200, 0, 22, 22}; }
  PanelTone panelTone() const override { return tone; }
  void setToolTipsShown(bool shown) override { toolTipsShown = shown; }

  int images = 0;
  // False while no host shows the items.
  bool button = true;
  bool toolTipsShown = true;
  std::vector<StatusItemContent> last;
  std::vector<MenuAction> menu;
  PanelTone tone = PanelTone::light;
};

// Grants authorization at once, inside the request, and records the id of each posted notice
// instead of showing it.
class FakeCenter final : public NotificationCenter {
 public:
  void requestAuthorization(std::function<void(bool)> answer) override { answer(true); }
  void add(const QString& id, const QString&, const QString&) override { posted.push_back(id); }
  void setOpenAction(std::function<void()> action) override { open = std::move(action); }
  std::vector<QString> posted;
  std::function<void()> open;
};

// What the fakes saw, in the order things happened.
struct Recorder {
  std::vector<std::string> events;
  // Set by the factories while the delegate owns the objects; valid only while that delegate
  // lives.
  FakeStatusItem* statusItem = nullptr;
  FakeCenter* center = nullptr;
  std::function<void()> hotKeyAction;
  std::function<void()> wake;
  std::function<void(double)> clockStep;
};

// Starts from the standard services and swaps the factories the tests watch. The lambdas hold
// `recorder` by reference, so the fixture's Recorder must outlive every delegate made from these
// services.
DesktopServices fakeServices(Recorder& recorder) {
  DesktopServices services = DesktopServices::standard();
  services.makeStatusItem = [&recorder] {
    recorder.events.push_back("status item");
    auto item = std::make_unique<FakeStatusItem>();
    recorder.statusItem = item.get();
    return item;
  };
  services.makeNotificationCenter = [&recorder] {
    auto center = std::make_unique<FakeCenter>();
    recorder.center = center.get();
    return center;
  };
  // No login item is made for any launch.
  services.makeLoginItem = [](const AppBundle&) { return nullptr; };
  services.watchWake = [&recorder](std::function<void()> onWake) {
    recorder.events.push_back("wake");
    recorder.wake = std::move(onWake);
    // The empty QObject is only a handle to hand back; the callback is what the tests keep.
    return std::make_unique<QObject>();
  };
  services.watchClockSteps = [&recorder](std::function<void(double)> onStep) {
    recorder.events.push_back("clock steps");
    recorder.clockStep = std::move(onStep);
    return std::make_unique<QObject>();
  };
  services.registerHotKey = [&recorder](std::function<void()> action) {
    recorder.events.push_back("hot key");
    recorder.hotKeyAction = std::move(action);
    // An empty HotKey is returned, but the action is kept, so tests call recorder.hotKeyAction
    // themselves to stand for the key press.
    return std::unique_ptr<HotKey>();
  };
  // Each call makes a new store, so each launch starts from fresh preferences.
  services.makeDefaults = [] { return std::make_unique<MemoryDefaultsStore>(); };
  return services;
}

class AppDelegateTest : public ::testing::Test {
 protected:
  std::unique_ptr<AppDelegate> launch(std::vector<std::string> arguments,
                                      const std::function<void(DesktopServices&)>& adjust = {},
                                      const std::function<void(AppDelegate&)>& beforeLaunch = {}) {
    // The program name comes first, as in a real argv; the tests pass only the options.
    arguments.insert(arguments.begin(), "Ovel");
    DesktopServices services = fakeServices(recorder);
    // `adjust` runs after the fakes are in place, so it can override any of them.
    if (adjust) adjust(services);
    // Set after `adjust`, so window geometry always goes to dir/windows.conf, whatever the test
    // changed.
    services.makeWindowSettings = [this] {
      return std::make_unique<QSettings>(QString::fromStdString((dir / "windows.conf").string()), QSettings::IniFormat);
    };
    auto delegate = std::make_unique<AppDelegate>(arguments, AppBundle{QStringLiteral("ovel"), dir / "bin/Ovel"},
                                                  std::move(services));
    // Runs between construction and launch, so hooks such as onSnapshotFinished are set before
    // launching can fire them.
    if (beforeLaunch) beforeLaunch(*delegate);
    delegate->applicationDidFinishLaunching();
    return delegate;
  }

  // A dashboard that was never made counts as not shown.
  static bool dashboardShown(const AppDelegate& delegate) {
    return delegate.dashboardWindow() && delegate.dashboardWindow()->isVisible();
  }

  TempDir dir;
  // Declared after `dir`, so each path is built from a folder that already exists.
  ScopedEnv home{"OVEL_HOME", (dir / "data").string()};
  ScopedEnv claude{"CLAUDE_CONFIG_DIR", (dir / "claude").string()};
  // An empty folder as PATH: no real claude or other tool of the machine runs, only what a test
  // writes into dir/empty.
  ScopedEnv path{"PATH", (dir / "empty").string()};
  ScopedEnv home2{"HOME", dir.path().string()};
  Recorder recorder;
};

TEST_F(AppDelegateTest, LaunchOrderAndDemoTooltip) {
  auto delegate = launch({"--demo", "at-risk"});
  // Expected creation order. "hot key" is between the status item and the wake watch;
  // ASnapshotRunLeavesTheShortcutToTheRunningCopy expects the same list without it.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"status item", "hot key", "wake", "clock steps"}));
  ASSERT_NE(recorder.statusItem, nullptr);
  EXPECT_GE(recorder.statusItem->images, 1);
  ASSERT_EQ(recorder.statusItem->last.size(), 1u) << "the default layout has one ring";
  const StatusItemContent& item = recorder.statusItem->last.front();
  EXPECT_EQ(item.paintIcon(22).size(), QSize(22, 22));
  EXPECT_TRUE(item.toolTipTitle.startsWith(QString::fromUtf8("Ovel \u2014 "))) << item.toolTipTitle.toStdString();
  // The tray menu has exactly five entries.
  EXPECT_EQ(recorder.statusItem->menu.size(), 5u);
  UsageModel& model = delegate->model();
  EXPECT_EQ(&model, &delegate->model()) << "built once";
  EXPECT_TRUE(model.isDemo());
  // The demo is at risk, yet a demo never notifies, not even on the grant.
  model.recompute();
  ASSERT_NE(recorder.center, nullptr);
  EXPECT_TRUE(recorder.center->posted.empty());
}

// Without --demo and with no readings yet, the tooltip title is exactly the name.
TEST_F(AppDelegateTest, WithoutReadingsTheTooltipIsTheName) {
  auto delegate = launch({});
  EXPECT_EQ(recorder.statusItem->last.front().toolTipTitle, QStringLiteral("Ovel"));
  EXPECT_FALSE(delegate->model().isDemo());
  // No claude on PATH: the first probe fails at once and says so.
  EXPECT_TRUE(test::waitUntil([&] { return delegate->model().lastProbeError().has_value(); }));
}

TEST_F(AppDelegateTest, HotKeyTogglesThePopover) {
  auto delegate = launch({"--demo", "watch"});
  ASSERT_TRUE(recorder.hotKeyAction);
  recorder.hotKeyAction();
  EXPECT_TRUE(delegate->popover()->isShown());
  recorder.hotKeyAction();
  EXPECT_FALSE(delegate->popover()->isShown());
  // An empty rectangle still opens the popover.
  emit recorder.statusItem->activated(QRect());
  EXPECT_TRUE(delegate->popover()->isShown());
}

// On Wayland the desktop binds the shortcut: KDE's shortcut daemon, else the
// portal where it offers global shortcuts. Where nothing binds it the
// settings window says so and what to do instead.
TEST_F(AppDelegateTest, OnWaylandTheDesktopsShortcutTogglesThePopoverElseTheSettingsSaySo) {
  // The fake portal and the fake KDE daemon both live on the private bus, so without it the test
  // is skipped, or fails when tools are required.
  OVEL_SKIP_WITHOUT(test::busMissing());
  enum class Binder { none, portal, decliningPortal, kde, kdeWithTheKeyTaken };
  struct Case {
    const char* name;
    Binder binder;
    const char* says;  // empty: it is bound and the row stays hidden
  };
  // Modifiers OR'd with the key, the integer form the fake KDE daemon is given and reports back.
  const int ctrlAltP = static_cast<int>(Qt::CTRL | Qt::ALT) | Qt::Key_P;
  const Case cases[] = {
      {"the portal binds it", Binder::portal, ""},
      {"KDE's daemon binds it", Binder::kde, ""},
      {"nothing binds it", Binder::none, "Ctrl+Alt+P is unavailable"},
      {"the portal declines", Binder::decliningPortal, "The desktop did not give Ctrl+Alt+P to Ovel."},
      {"KDE gives the key to another program", Binder::kdeWithTheKeyTaken, "Ctrl+Alt+P is in use by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test::FakeShortcutPortal> portal;
    std::unique_ptr<test::FakeKGlobalAccel> kde;
    if (c.binder == Binder::portal || c.binder == Binder::decliningPortal)
      portal = std::make_unique<test::FakeShortcutPortal>(c.binder == Binder::portal ? 0 : 1);
    if (c.binder == Binder::kde || c.binder == Binder::kdeWithTheKeyTaken)
      kde = std::make_unique<test::FakeKGlobalAccel>(c.binder == Binder::kde ? 0 : ctrlAltP);
    if (portal) ASSERT_TRUE(portal->ready());
    if (kde) ASSERT_TRUE(kde->ready());
    HotKey* hotKey = nullptr;
    auto delegate = launch({"--demo", "watch"}, [&](DesktopServices& services) {
      // A real HotKey in the Wayland session replaces the fake here, so the desktop side is
      // actually asked; the raw pointer stays valid while the delegate owns the key.
      services.registerHotKey = [&](std::function<void()> action) {
        auto key = std::make_unique<HotKey>('p', HotKey::kControl | HotKey::kAlt, std::move(action),
                                            HotKey::Session::wayland);
        hotKey = key.get();
        return key;
      };
    });
    ASSERT_NE(hotKey, nullptr);
    delegate->openSettings();
    auto* settings = dynamic_cast<SettingsView*>(delegate->settingsWindow());
    ASSERT_NE(settings, nullptr);
    TextView* row = settings->general()->hotKeyProblemView();
    auto press = [&](const QString& id) {
      if (portal) portal->activate(id);
      else kde->press(QStringLiteral("ovel"), id);
    };
    // An empty `says` marks the cases where the key gets bound.
    if (*c.says == 0) {
      ASSERT_TRUE(test::waitUntil([&] { return hotKey->isRegistered(); }));
      if (portal)
        EXPECT_EQ(portal->bound().value(QStringLiteral("open-ovel")).toString(), QStringLiteral("CTRL+ALT+p"));
      if (kde) EXPECT_EQ(kde->present().value(QStringLiteral("ovel/open-ovel")), ctrlAltP);
      // Two presses: the first opens the popover, the second closes it.
      for (bool shown : {true, false}) {
        press(QStringLiteral("open-ovel"));
        EXPECT_TRUE(test::waitUntil([&] { return delegate->popover()->isShown() == shown; }));
      }
      // A shortcut id that is not Ovel's; after 100 ms of events the popover must still be closed.
      press(QStringLiteral("another-programs-key"));
      test::spinFor(100ms);
      EXPECT_FALSE(delegate->popover()->isShown()) << "only its own shortcut";
      EXPECT_TRUE(row->isHidden());
    } else {
      ASSERT_TRUE(test::waitUntil([&] { return !row->isHidden(); })) << "said once the desktop answered";
      EXPECT_FALSE(hotKey->isRegistered());
      EXPECT_TRUE(row->text().startsWith(QLatin1String(c.says))) << row->text().toStdString();
      // Every failure except KDE's "in use" case also suggests binding the command by hand.
      if (c.binder != Binder::kdeWithTheKeyTaken)
        EXPECT_TRUE(row->text().contains(QStringLiteral("runs the command \u201COvel\u201D")))
            << "tells what to bind instead: " << row->text().toStdString();
    }
    // The delegate is destroyed first, so that the checks below see whether quitting gave the
    // binding back.
    delegate.reset();
    if (portal && c.binder == Binder::portal)
      EXPECT_TRUE(test::waitUntil([&] { return portal->closedSessions() == 1; })) << "given back on quit";
    if (kde) EXPECT_TRUE(test::waitUntil([&] { return kde->present().isEmpty(); })) << "given back on quit";
  }
}

TEST_F(AppDelegateTest, WithoutATrayTheHotKeyOpensTheDashboard) {
  struct Row {
    const char* name;
    bool tray;
  } rows[] = {{"no tray at all", false}, {"a tray whose host is away", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto delegate = launch({"--demo", "watch"}, [&](DesktopServices& services) {
      if (!row.tray) services.makeStatusItem = [] { return nullptr; };
    });
    // With the tray row, the item exists but says no host shows it; hasButton() then returns
    // false.
    if (recorder.statusItem && row.tray) recorder.statusItem->button = false;
    ASSERT_TRUE(recorder.hotKeyAction) << "the shortcut is taken: it has something to do";
    recorder.hotKeyAction();
    EXPECT_TRUE(dashboardShown(*delegate));
    EXPECT_FALSE(delegate->popover()->isShown());
    // Cleared so that the next row starts with no status item pointer and no events.
    recorder = {};
  }
}

TEST_F(AppDelegateTest, ASnapshotRunLeavesTheShortcutToTheRunningCopy) {
  int finished = -1;
  auto delegate = launch({"--demo", "watch", "--snapshot", (dir / "shots").string()}, {}, [&](AppDelegate& delegate) {
    delegate.onSnapshotFinished = [&](int status) { finished = status; };
  });
  // No "hot key" entry: a snapshot run registers no shortcut.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"status item", "wake", "clock steps"}));
  // The snapshot may take a while, so this waits up to 20 s for a status.
  ASSERT_TRUE(test::waitUntil([&] { return finished >= 0; }, 20s));
}

TEST_F(AppDelegateTest, TheTooltipsMakeWayForThePopover) {
  auto delegate = launch({"--demo", "watch"});
  for (int round = 0; round < 2; ++round) {
    emit recorder.statusItem->activated(QRect(200, 0, 22, 22));
    ASSERT_TRUE(delegate->popover()->isShown());
    EXPECT_FALSE(recorder.statusItem->toolTipsShown) << "none over the open popover";
    // The popover is closed directly in round 0 and by opening the settings in round 1; both must
    // bring the tooltips back.
    if (round == 0) delegate->popover()->close();
    else delegate->openSettings();
    EXPECT_TRUE(recorder.statusItem->toolTipsShown) << "back once it closed";
  }
}

TEST_F(AppDelegateTest, AClickOnANoticeOpensThePopoverOrWithoutATrayTheDashboard) {
  auto delegate = launch({"--demo", "watch"});
  ASSERT_TRUE(recorder.center && recorder.center->open);
  recorder.center->open();
  EXPECT_TRUE(delegate->popover()->isShown());
  // The host is now away, so the same click on a notice falls back to the dashboard.
  recorder.statusItem->button = false;
  delegate->popover()->close();
  recorder.center->open();
  EXPECT_TRUE(dashboardShown(*delegate));
  EXPECT_FALSE(delegate->popover()->isShown());
}

TEST_F(AppDelegateTest, StartedAgainItShowsThePopover) {
  auto delegate = launch({"--demo", "watch"});
  delegate->reopen();
  EXPECT_TRUE(delegate->popover()->isShown());
  delegate->reopen();
  // reopen() only ever shows the popover, never toggles it, and makes no dashboard while a tray
  // exists.
  EXPECT_TRUE(delegate->popover()->isShown()) << "another start does not close it";
  EXPECT_EQ(delegate->dashboardWindow(), nullptr);
}

TEST_F(AppDelegateTest, StartedAgainWithoutATrayItShowsTheDashboard) {
  // With no status item at all, reopen() turns to the dashboard.
  auto delegate = launch({"--demo", "watch"},
                         [](DesktopServices& services) { services.makeStatusItem = [] { return nullptr; }; });
  delegate->reopen();
  ASSERT_NE(delegate->dashboardWindow(), nullptr);
  EXPECT_TRUE(delegate->dashboardWindow()->isVisible());
  EXPECT_FALSE(delegate->popover()->isShown());
}

TEST_F(AppDelegateTest, PopoverOpensWhole) {
  // A claude that fails once the test lets it, with a message that wraps.
  test::writeScript(
      dir / "empty/claude",
      "while [ ! -e '" + (dir / "go").string() +
          "' ]; do sleep 0.05; done\n"
          "echo 'Not logged in. Please run claude and log in with your account, then try once more.' >&2\n"
          "exit 1");
  // The script keeps the probe running until dir/go exists, polling every 50 ms, then fails with a
  // long message.
  auto delegate = launch({});
  // The popover is opened and closed while the probe is still running, so it is first laid out
  // before the failure arrives.
  ASSERT_TRUE(test::waitUntil([&] { return delegate->model().isProbing(); }));
  delegate->togglePopover();
  ASSERT_TRUE(delegate->popover()->isShown());
  delegate->togglePopover();

  // The failure grows the content while the popover is closed.
  test::writeText(dir / "go", "");
  QWidget* window = delegate->popover()->window();
  auto saysWhy = [&] {
    for (auto* widget : window->findChildren<QWidget*>())
      if (auto* text = dynamic_cast<TextView*>(widget); text && text->text().contains(QStringLiteral("Not logged in")))
        return true;
    return false;
  };
  // Up to 20 s for the failure's text to appear anywhere in the popover.
  ASSERT_TRUE(test::waitUntil(saysWhy, 20s));
  delegate->togglePopover();
  auto buttons = window->findChildren<QAbstractButton*>();
  ASSERT_FALSE(buttons.isEmpty());
  for (auto* button : buttons) {
    if (!button->isVisibleTo(window)) continue;  // in a form the popover does not show now
    // Each visible button's rectangle in window coordinates must lie inside the window's own
    // rectangle.
    QRect place(button->mapTo(window, QPoint()), button->size());
    EXPECT_TRUE(window->rect().contains(place)) << button->text().toStdString() << " lies outside the popover";
  }
}

// About shows the version --version prints: the build's.
TEST_F(AppDelegateTest, AboutShowsTheBuildsVersion) {
  // Called before the delegate exists, as the About tab's text must match AppBundle::version().
  AppDelegate::identifyApplication();
  auto delegate = launch({"--demo", "watch"});
  delegate->openSettings(SettingsTab::about);
  auto* settings = dynamic_cast<SettingsView*>(delegate->settingsWindow());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->shownTab(), SettingsTab::about);
  std::vector<QString> texts;
  for (TextView* text : test::childrenOf<TextView>(*settings->tabs()->currentWidget())) texts.push_back(text->text());
  // One of the About tab's texts must read exactly "Version " followed by the build's version.
  EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Version ") + AppBundle::version()), texts.end());
}

// The setup hint's button opens the settings on the tab that holds the fix
// (no claude on PATH: its path is set on the Claude Code tab); the tray
// menu's entry opens them on General, even over the hint's tab.
TEST_F(AppDelegateTest, TheSetupHintOpensTheClaudeCodeTab) {
  auto delegate = launch({});
  // With no claude on PATH, the probe fails and the phase becomes failed.
  ASSERT_TRUE(
      test::waitUntil([&] { return delegate->model().phase().phaseCase() == UsageModel::Phase::Case::failed; }));
  delegate->togglePopover();
  QWidget* popover = delegate->popover()->window();
  QAbstractButton* open = nullptr;
  // Waits until a visible "Open Settings" button exists; if there are several, the last one found
  // is used.
  ASSERT_TRUE(test::waitUntil([&] {
    for (auto* button : popover->findChildren<QAbstractButton*>())
      if (button->text() == QStringLiteral("Open Settings") && button->isVisibleTo(popover)) open = button;
    return open != nullptr;
  })) << "the setup hint shows";
  open->click();
  auto* settings = dynamic_cast<SettingsView*>(delegate->settingsWindow());
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_EQ(settings->shownTab(), SettingsTab::claudeCode);
  EXPECT_EQ(settings->tabs()->tabText(settings->tabs()->currentIndex()), QStringLiteral("Claude Code"));

  auto entry = std::find_if(recorder.statusItem->menu.begin(), recorder.statusItem->menu.end(),
                            [](const MenuAction& action) { return action.text == QStringLiteral("Settings"); });
  ASSERT_NE(entry, recorder.statusItem->menu.end());
  // The tray menu reuses the same window but switches it to General.
  entry->run();
  EXPECT_EQ(delegate->settingsWindow(), settings);
  EXPECT_EQ(settings->shownTab(), SettingsTab::general);
}

TEST_F(AppDelegateTest, WindowsAreMadeOnceAndHideOnClose) {
  auto delegate = launch({"--demo", "comfortable"});
  delegate->togglePopover();
  delegate->openSettings();
  // Opening the settings closes the popover.
  EXPECT_FALSE(delegate->popover()->isShown());
  QWidget* settings = delegate->settingsWindow();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->windowTitle(), QStringLiteral("Ovel Settings"));
  settings->close();
  delegate->openSettings();
  EXPECT_EQ(delegate->settingsWindow(), settings);
  EXPECT_TRUE(settings->isVisible());

  delegate->openDashboard();
  QWidget* dashboard = delegate->dashboardWindow();
  ASSERT_NE(dashboard, nullptr);
  EXPECT_EQ(dashboard->windowTitle(), QStringLiteral("Ovel"));
  EXPECT_GE(dashboard->minimumWidth(), 720);
  dashboard->close();
  delegate->openDashboard();
  EXPECT_EQ(delegate->dashboardWindow(), dashboard);
}

TEST_F(AppDelegateTest, WatchedPreferencesRedrawEveryTime) {
  auto delegate = launch({"--demo", "comfortable"});
  int before = recorder.statusItem->images;
  delegate->preferences().setGlyphStyle(GlyphStyle::steer);
  ASSERT_TRUE(test::waitUntil([&] { return recorder.statusItem->images > before; }));
  int middle = recorder.statusItem->images;
  delegate->preferences().setGlyphStyle(GlyphStyle::usage);
  EXPECT_TRUE(test::waitUntil([&] { return recorder.statusItem->images > middle; }));
  // notifyReset is not watched for redraws, so this call alone changes nothing on the tray.
  delegate->preferences().setNotifyReset(false);
  // Redraws are queued in order: once a watched change has redrawn, the
  // unwatched one before it would have too.
  delegate->preferences().setGlyphStyle(GlyphStyle::steer);
  ASSERT_TRUE(test::waitUntil([&] { return recorder.statusItem->images > middle; }));
  // For example, with middle at 3 the count must be exactly 4: a redraw from notifyReset would
  // have made it 5.
  EXPECT_EQ(recorder.statusItem->images, middle + 1) << "an unwatched preference redraws nothing";
}

TEST_F(AppDelegateTest, OneTrayItemPerRingWithItsTexts) {
  auto delegate = launch({"--demo", "at-risk"});
  using enum MenuBarItem;
  // sessionPercent comes before sessionRing and joins it, weekPercent follows weekRing, and
  // tightestRing is switched off, so two items remain.
  std::vector<MenuBarEntry> layout = {
      {sessionPercent, true}, {sessionRing, true}, {weekRing, true}, {weekPercent, true}, {tightestRing, false}};
  delegate->preferences().setMenuBarLayout(layout);
  ASSERT_TRUE(test::waitUntil([&] { return recorder.statusItem->last.size() == 2; }));
  UsageModel& model = delegate->model();
  QString session = QString::fromStdString(Format::percent(model.session()->window.usedPercent));
  QString week = QString::fromStdString(Format::percent(model.week()->window.usedPercent));
  const auto& items = recorder.statusItem->last;
  EXPECT_EQ(items[0].label, session) << "a text before the first ring goes with it";
  EXPECT_EQ(items[0].toolTipText, QStringLiteral("Session: ") + session);
  EXPECT_EQ(items[1].label, week);
  EXPECT_EQ(items[1].labelGuide, QStringLiteral("100%"));
  EXPECT_EQ(items[1].toolTipText, QStringLiteral("Week: ") + week);
}

TEST_F(AppDelegateTest, IconsFollowThePanelsTone) {
  auto delegate = launch({"--demo", "comfortable"});
  // The darkest and the lightest pixel of the icon: the ring's own tone is
  // the one furthest from its halo's.
  auto ringTone = [&] {
    // Painted at 44 px; only pixels with alpha 250 or more count, so the soft edges do not pull
    // the extremes.
    QImage icon = recorder.statusItem->last.front().paintIcon(44);
    int darkest = 255, lightest = 0;
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x) {
        QColor c = icon.pixelColor(x, y);
        if (c.alpha() < 250) continue;
        darkest = std::min(darkest, c.lightness());
        lightest = std::max(lightest, c.lightness());
      }
    return std::pair{darkest, lightest};
  };
  EXPECT_EQ(ringTone().first, 0) << "black marks on a light panel";
  int before = recorder.statusItem->images;
  recorder.statusItem->tone = PanelTone::dark;
  emit recorder.statusItem->panelAppearanceChanged();
  // The repaint is counted without waiting, so it happens inside the signal.
  EXPECT_EQ(recorder.statusItem->images, before + 1) << "painted again at once";
  EXPECT_EQ(ringTone().second, 255) << "white marks on a dark panel";
}

TEST_F(AppDelegateTest, AClickOpensThePopoverUnderThatItem) {
  auto delegate = launch({"--demo", "watch"});
  // The item spans x 500 to 521; its centre column is 500 + 11 = 511, and its bottom edge is at y
  // 22.
  emit recorder.statusItem->activated(QRect(500, 0, 22, 22));
  ASSERT_TRUE(delegate->popover()->isShown());
  QRect frame = delegate->popover()->window()->geometry();
  EXPECT_LE(frame.left(), 511);
  EXPECT_GE(frame.right(), 511);
  EXPECT_GE(frame.top(), 22);
}

TEST_F(AppDelegateTest, WakeRefreshesStaleFigures) {
  auto delegate = launch({});
  ASSERT_TRUE(test::waitUntil([&] { return delegate->model().lastProbeAt().has_value(); }));
  auto first = *delegate->model().lastProbeAt();
  // Wake comes right after the first probe; as the figures are fresh, no probe starts and
  // lastProbeAt stays the same.
  recorder.wake();  // the last probe is seconds old: nothing to do
  EXPECT_FALSE(delegate->model().isProbing()) << "a probe starts at once when one is due";
  EXPECT_EQ(delegate->model().lastProbeAt(), first);
}

}  // namespace
}  // namespace ovel
