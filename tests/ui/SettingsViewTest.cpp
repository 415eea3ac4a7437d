/*
 * Checks the settings window in two layers. First, static text and arithmetic helpers of
 * GeneralTab, MenuBarItemList, ClaudeCodeTab and AboutTab are checked against tables of inputs.
 * Second, a fixture builds a SettingsView over the harness's preferences, integrations and model
 * and drives its widgets. The fixture's settings() creates the view once, then rebuilds it and
 * lays it out at 520 by 600 on every call, so tests call it again after changing preferences or
 * integrations and before reading widgets. A change made through a widget is checked in
 * preferences and also in the stored defaults.
 */
#include "settings/SettingsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>

#include <sys/stat.h>

#include "ViewHarness.h"
#include "settings/AboutTab.h"
#include "settings/ClaudeCodeTab.h"
#include "settings/FormSection.h"
#include "settings/GeneralTab.h"
#include "settings/MenuBarItemList.h"
#include "settings/MenuBarPreview.h"
#include "support/TestSupport.h"
#include "ui/Divider.h"
#include "ui/IconLabel.h"
#include "ui/MenuBarRow.h"
#include "ui/Spinner.h"
#include "ui/SymbolView.h"
#include "ui/TextView.h"

namespace ovel {
namespace {

using test::at;
using test::kStart;

// Flattens the stored menu-bar layout into its items in order, dropping each entry's ticked flag,
// so tests can compare orders before and after a move.
std::vector<MenuBarItem> order(const Preferences& preferences) {
  std::vector<MenuBarItem> items;
  for (const auto& entry : preferences.menuBarLayout()) items.push_back(entry.item);
  return items;
}

TEST(SettingsTextTest, GlyphStylesAndIntervals) {
  EXPECT_EQ(GeneralTab::styleLabel(GlyphStyle::usage), "Usage");
  EXPECT_EQ(GeneralTab::styleLabel(GlyphStyle::steer), "Ovel direction");
  EXPECT_EQ(GeneralTab::styleLabel(GlyphStyle::usageAndSteer), "Usage and ovel direction");
  EXPECT_EQ(GeneralTab::styleCaption(GlyphStyle::steer), "Arrow up = room to speed up, down = ease off.");
  EXPECT_EQ(GeneralTab::styleCaption(GlyphStyle::usage),
            "Arc = used, hand = even ovel. Continuous ring = 5-hour session, seven segments = week.");
  std::vector<std::string> labels;
  // Labels are produced from kIntervals in order, so the expected list pins both the five values
  // and their wording.
  for (double minutes : GeneralTab::kIntervals) labels.push_back(GeneralTab::intervalLabel(minutes));
  EXPECT_EQ(labels, (std::vector<std::string>{"2 minutes", "5 minutes", "10 minutes", "15 minutes", "30 minutes"}));
}

TEST(SettingsTextTest, ListPositionsAndDrops) {
  std::vector<MenuBarEntry> layout = {{MenuBarItem::weekRing, true}, {MenuBarItem::sessionRing, false}};
  // The position is the index in the layout: weekRing is at 0 and sessionRing at 1.
  EXPECT_EQ(MenuBarItemList::rowPosition(layout, MenuBarItem::sessionRing), 1);
  EXPECT_EQ(MenuBarItemList::rowPosition(layout, MenuBarItem::ovelFactor), 0) << "no entry counts as the first";
  struct Row {
    int from, gap, landing;
  } drops[] = {{8, 0, 0}, {0, 2, 1}, {0, 9, 8}, {3, 3, 3}, {3, 4, 3}, {5, 1, 1}};
  // Each row is (dragged row, gap, landing index). A gap above the row keeps its number: row 8 to
  // gap 0 lands at 0, and row 5 to gap 1 lands at 1. A gap below the row lands one less: row 0 to
  // gap 2 lands at 1, and row 0 to gap 9 lands at 8. The two gaps around a row, 3 and 4 for row 3,
  // both leave it at 3.
  for (const auto& drop : drops) EXPECT_EQ(MenuBarItemList::landingIndex(drop.from, drop.gap), drop.landing);
  std::vector<double> centres = {10, 30, 50};
  // With centres 10, 30 and 50, a y of 0 is before the first centre, so gap 0. A y of 25 falls
  // between 10 and 30, so gap 1. A y of 60 is past all three, so gap 3, one past the last row.
  EXPECT_EQ(MenuBarItemList::gapAt(centres, 0), 0);
  EXPECT_EQ(MenuBarItemList::gapAt(centres, 25), 1);
  EXPECT_EQ(MenuBarItemList::gapAt(centres, 60), 3);

  // Rows 20 high with 13 between them, in a list 86 high: the line of the
  // first and the last place stays inside the list, whole.
  std::vector<std::pair<int, int>> rows = {{0, 19}, {33, 52}, {66, 85}};
  EXPECT_EQ(MenuBarItemList::dropLineY(0, rows, 86), 1);
  // The inner gaps sit 3.5 above the top of the row below them: 33 gives 29.5 and 66 gives 62.5.
  // The ends are held at 1 and 85.
  EXPECT_EQ(MenuBarItemList::dropLineY(1, rows, 86), 29.5);
  EXPECT_EQ(MenuBarItemList::dropLineY(2, rows, 86), 62.5);
  EXPECT_EQ(MenuBarItemList::dropLineY(3, rows, 86), 85);
}

TEST(SettingsTextTest, ClaudeCodeStates) {
  using State = StatusLineIntegration::State;
  // A temporary directory apart from the harness's, so a relay command built for it names a bridge
  // in a different install.
  test::TempDir otherCopy;
  struct Row {
    State state;
    bool kept;
    const char* text;
    std::optional<Symbol> symbol;
    ThemeColor color;
  } rows[] = {
      {State::notInstalled(), false, "Not connected", std::nullopt, ThemeColor::of(ColorRole::secondary)},
      {State::stale("old ovel-bridge"), false, "Needs reconnecting", Symbol::exclamationmarkTriangleFill,
       ThemeColor::systemOrange()},
      {State::stale("'/moved/away/Ovel/bin/ovel-bridge' --chain"), false, "Needs reconnecting",
       Symbol::exclamationmarkTriangleFill, ThemeColor::systemOrange()},
      {State::stale(StatusLineIntegration::relayCommand(otherCopy / "bin/ovel-bridge")), false,
       "Another copy of Ovel is connected", Symbol::exclamationmarkTriangleFill, ThemeColor::systemOrange()},
      {State::installed(), false, "Connected", Symbol::checkmarkCircleFill, ThemeColor::systemGreen()},
      {State::installed(), true, "Connected \u00B7 your status line kept", Symbol::checkmarkCircleFill,
       ThemeColor::systemGreen()},
  };
  for (const auto& row : rows) {
    // Of the stale cases, a bare mention of the bridge and a relay path under a moved directory
    // both read as needing reconnection. A relay command for the other directory reads as another
    // copy. The kept flag changes only the connected text.
    auto line = ClaudeCodeTab::statusLineState(row.state, row.kept);
    EXPECT_EQ(line.text, QString::fromUtf8(row.text));
    EXPECT_EQ(line.symbol, row.symbol) << row.text;
    EXPECT_TRUE(line.color == row.color) << row.text;
  }
  // The switch from "just now" to minutes comes at 45 seconds. 10800 seconds is 10800 / 3600 = 3
  // hours.
  EXPECT_EQ(ClaudeCodeTab::workingText(44), "Working \u00B7 just now");
  EXPECT_EQ(ClaudeCodeTab::workingText(45), "Working \u00B7 1m ago");
  EXPECT_EQ(ClaudeCodeTab::workingText(10800), "Working \u00B7 3h ago");

  using Form = ClaudeCodeTab::ProbeStatus::Form;
  // The arguments are probing, last error, last success and now. While probing, the spinner is
  // chosen even though an error is given.
  EXPECT_EQ(ClaudeCodeTab::probeStatus(true, "failed", kStart, at(10)).form, Form::spinner);
  auto error = ClaudeCodeTab::probeStatus(false, "claude not found\n", kStart, at(10));
  EXPECT_EQ(error.form, Form::error);
  // The trailing newline of the error is trimmed.
  EXPECT_EQ(error.text, QStringLiteral("claude not found"));
  // With no error and a success at kStart, now at at(10) is recent enough to read as just now.
  EXPECT_EQ(ClaudeCodeTab::probeStatus(false, std::nullopt, kStart, at(10)).text,
            QStringLiteral("Working \u00B7 just now"));
  // Neither an error nor a success time gives nothing to show.
  EXPECT_EQ(ClaudeCodeTab::probeStatus(false, std::nullopt, std::nullopt, at(10)).form, Form::nothing);
  // An empty version string shows as Dev.
  EXPECT_EQ(AboutTab::versionText({}), QStringLiteral("Version Dev"));
  EXPECT_EQ(AboutTab::versionText(QStringLiteral("0.1.0")), QStringLiteral("Version 0.1.0"));
}

class SettingsViewTest : public test::ViewTest {
 protected:
  SettingsView& settings() {
    // The view is created lazily on first use. Later calls reuse it, and rebuild() makes it read
    // the current preferences, integrations and model again.
    if (!view) view = std::make_unique<SettingsView>(preferences, integrations, *model);
    view->rebuild();
    layOut(*view, 520, 600);
    return *view;
  }
  // Goes through settings(), so each call also rebuilds. It expects exactly one MenuBarItemList
  // under the General tab.
  MenuBarItemList& list() { return *test::onlyChildOf<MenuBarItemList>(*settings().general()); }
  std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, OpensOnGeneralWithTheDefaults) {
  SettingsView& s = settings();
  EXPECT_EQ(s.tabs()->currentIndex(), 0);
  EXPECT_EQ(s.tabs()->tabText(1), QStringLiteral("Claude Code"));
  GeneralTab& general = *s.general();
  EXPECT_EQ(general.styleBox()->currentText(), QStringLiteral("Usage and ovel direction"));
  EXPECT_EQ(general.intervalBox()->count(), 5);
  EXPECT_EQ(general.intervalBox()->currentText(), QStringLiteral("5 minutes"));
  EXPECT_FALSE(general.launchAtLogin()->isEnabled()) << "no login item to manage";
  EXPECT_EQ(general.traySection()->footer()->text(),
            QString::fromStdString(GeneralTab::styleCaption(GlyphStyle::usageAndSteer)));
  // The list has one row for each item in kAllMenuBarItems.
  EXPECT_EQ(list().rows().size(), kAllMenuBarItems.size());
}

TEST_F(SettingsViewTest, TheHotKeyProblemHasARowOfItsOwn) {
  GeneralTab& general = *settings().general();
  QCheckBox* launch = general.launchAtLogin();
  TextView* problem = general.hotKeyProblemView();
  FormSection* section = nullptr;
  // Walks up the parents of the login checkbox to the nearest FormSection. That section's
  // hairlines are the ones counted.
  for (QWidget* up = launch; up && !section; up = up->parentWidget()) section = dynamic_cast<FormSection*>(up);
  ASSERT_NE(section, nullptr);
  // Counts only the dividers visible relative to the section, since hidden dividers remain
  // children.
  auto shownHairlines = [&] {
    std::vector<Divider*> shown;
    for (Divider* hairline : test::childrenOf<Divider>(*section))
      if (hairline->isVisibleTo(section)) shown.push_back(hairline);
    return shown;
  };
  EXPECT_FALSE(problem->isVisibleTo(section));
  EXPECT_TRUE(shownHairlines().empty()) << "the login switch alone, without a stray hairline";

  general.setHotKeyProblem(QStringLiteral("Ctrl+Alt+P is in use by another program, so it can't open Ovel."));
  // Rebuilds and lays out again so the new problem row has real geometry before positions are
  // read.
  settings();
  ASSERT_TRUE(problem->isVisibleTo(section));
  auto top = [&](const QWidget* widget) { return widget->mapTo(section, QPoint()).y(); };
  auto hairlines = shownHairlines();
  ASSERT_EQ(hairlines.size(), 1u) << "a row of its own";
  // Positions are compared in section coordinates. The hairline must start at or below the
  // checkbox's bottom edge, and the message at or below the hairline's bottom edge.
  EXPECT_GE(top(hairlines[0]), top(launch) + launch->height()) << "the hairline below the login switch";
  EXPECT_GE(top(problem), top(hairlines[0]) + hairlines[0]->height()) << "and the message below it";
  EXPECT_FALSE(launch->parentWidget()->isAncestorOf(problem)) << "not in the login switch's row";

  // An empty message hides the row and its hairline.
  general.setHotKeyProblem({});
  EXPECT_TRUE(shownHairlines().empty()) << "gone with its row";
}

TEST_F(SettingsViewTest, PickersWriteThrough) {
  GeneralTab& general = *settings().general();
  // Emitting activated runs the same handler as a user's pick. Index 2 of kIntervals is 10
  // minutes, per the label list above.
  emit general.intervalBox()->activated(2);
  EXPECT_EQ(preferences.refreshMinutes(), 10.0);
  EXPECT_EQ(defaults.doubleValue(QStringLiteral("refreshMinutes")), 10.0);
  // Index 1 is steer. The footer caption follows only after the rebuild below.
  emit general.styleBox()->activated(1);
  EXPECT_EQ(preferences.glyphStyle(), GlyphStyle::steer);
  settings();
  EXPECT_EQ(general.traySection()->footer()->text(), QStringLiteral("Arrow up = room to speed up, down = ease off."));
  // 7 is not one of the five choices, so the box shows no selection. The rebuild must not
  // overwrite the stored value.
  preferences.setRefreshMinutes(7);
  settings();
  EXPECT_EQ(general.intervalBox()->currentIndex(), -1) << "a stored 7 is none of the five";
  EXPECT_EQ(preferences.refreshMinutes(), 7) << "and stays as stored";
}

TEST_F(SettingsViewTest, ArrowsAreDisabledAtTheEndsAndMoveOnePlace) {
  list();
  const auto& rows = list().rows();
  EXPECT_FALSE(rows.front().left->isEnabled());
  EXPECT_TRUE(rows.front().right->isEnabled());
  // A row in the middle, index 4, has both arrows enabled.
  EXPECT_TRUE(rows[4].left->isEnabled());
  EXPECT_TRUE(rows[4].right->isEnabled());
  EXPECT_FALSE(rows.back().right->isEnabled());
  // The arrows point along the list; what they say is the way an item goes
  // in the tray, left to right as the footer says.
  for (const auto& row : rows) {
    EXPECT_EQ(row.left->toolTip(), QStringLiteral("Move left"));
    EXPECT_EQ(row.right->toolTip(), QStringLiteral("Move right"));
    EXPECT_EQ(row.left->accessibleName(), QStringLiteral("Move left"));
    EXPECT_EQ(row.right->accessibleName(), QStringLiteral("Move right"));
  }
  auto before = order(preferences);
  // Moving the first item right swaps it with the second.
  rows.front().right->click();
  auto after = order(preferences);
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_TRUE(defaults.dataValue(QStringLiteral("menuBarLayout")).has_value()) << "stored at once";
  // Rebuilds so the rows are recreated in the new order.
  list();
  EXPECT_EQ(list().rows().front().item, before[1]) << "the rows follow";
}

TEST_F(SettingsViewTest, DraggingTheLastRowToTheTopMakesItFirst) {
  MenuBarItemList& items = list();
  auto before = order(preferences);
  QWidget* last = items.rows().back().widget;
  QWidget* first = items.rows().front().widget;
  // Pressed on the row's free space, between the checkbox and the arrows.
  QPoint start(last->geometry().center().x(), last->geometry().center().y());
  QPoint end(start.x(), first->geometry().top());
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, items.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&items, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  // The pointer moves in two steps: 20 pixels up from the press, then to the top edge of the first
  // row, the gap before it.
  send(QEvent::MouseMove, start - QPoint(0, 20), Qt::LeftButton);
  send(QEvent::MouseMove, end, Qt::LeftButton);
  // Release is sent with no buttons still held.
  send(QEvent::MouseButtonRelease, end, Qt::NoButton);
  auto after = order(preferences);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.front(), before.back());
  // Sorting both lists shows that the drop only reordered the items, losing or duplicating none.
  std::sort(after.begin(), after.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(after, before) << "every item exactly once";
}

TEST_F(SettingsViewTest, PreviewIsTheTrayImage) {
  // The demo gives the model data for the glyph parts to draw.
  showDemo(Demo::Scenario::atRisk);
  preferences.setMenuBarLayout({{MenuBarItem::weekRing, true}, {MenuBarItem::sessionPercent, false}});
  auto* shownPreview = test::onlyChildOf<MenuBarPreview>(*settings().general());
  ASSERT_NE(shownPreview, nullptr);
  MenuBarPreview& preview = *shownPreview;
  QImage shown = preview.image(Qt::black);
  // Builds the tray image the way the tray does: the parts from the ticked items and the model's
  // inputs, then the style, the at-risk colour, black, and 2. The preview must match it pixel for
  // pixel.
  QImage tray = MenuBarRow::image(MenuBarRow::parts(preferences.menuBarItems(), GlyphInputs::of(*model)),
                                  preferences.glyphStyle(), preferences.colorWhenAtRisk(), Qt::black, 2);
  EXPECT_EQ(shown, tray);
  // A ticked text item without data stays out; nothing ticked gives the tightest ring.
  preferences.setMenuBarLayout({{MenuBarItem::sessionsLeft, false}});
  // 16 * 2 = 32 pixels: the bare ring's 16, doubled by the 2 passed to the tray image above.
  EXPECT_EQ(preview.image(Qt::black).width(), 16 * 2);
}

TEST_F(SettingsViewTest, RefreshesTheIntegrationsEachTimeItIsShown) {
  int reads = 0;
  // The fake login item counts each read in reads. The Integrations is built over the test
  // directory.
  Integrations counted(AppBundle{QStringLiteral("ovel"), dir / "Ovel"}, std::make_unique<test::FakeLoginItem>(reads),
                       integrationIn(dir.path()));
  SettingsView view(preferences, counted, *model);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  // With a login item to manage, the switch is enabled, unlike in the default fixture.
  EXPECT_TRUE(view.general()->launchAtLogin()->isEnabled());
  // Takes as baseline whatever construction already read.
  int shown = reads;
  view.show();
  // Each show adds exactly one read. Hiding adds none.
  EXPECT_EQ(reads, shown + 1);
  view.hide();
  view.show();
  EXPECT_EQ(reads, shown + 2);
}

TEST_F(SettingsViewTest, ClaudeCodeTabShowsTheConnectionAndTheSearch) {
  // Puts a fake executable claude, with mode 0755, alone on PATH. The tab's search should then
  // find it and show its path as the placeholder.
  test::writeText(dir / "bin-claude/claude", "#!/bin/sh\n");
  ::chmod((dir / "bin-claude/claude").c_str(), 0755);
  test::ScopedEnv path("PATH", (dir / "bin-claude").string());
  ClaudeCodeTab& tab = *settings().claudeCode();
  EXPECT_EQ(tab.connectButton()->text(), QStringLiteral("Connect"));
  EXPECT_EQ(tab.stateLabel()->textView()->text(), QStringLiteral("Not connected"));
  EXPECT_TRUE(tab.stateLabel()->symbolView()->isHidden());
  auto* pathField = test::onlyChildOf<QLineEdit>(tab);
  ASSERT_NE(pathField, nullptr);
  EXPECT_EQ(pathField->placeholderText(), QString::fromStdString((dir / "bin-claude/claude").string()));

  // Writes a settings file whose statusLine command is the relay command for dir/bin/ovel-bridge.
  // The json dump quotes and escapes the command string.
  test::writeText(integrationIn(dir.path()).settingsURL,
                  R"({"statusLine":{"type":"command","command":)" +
                      nlohmann::json(StatusLineIntegration::relayCommand(dir / "bin/ovel-bridge")).dump() + "}}");
  // refresh() makes the integrations read the file again, and settings() then rebuilds the tab
  // from them.
  integrations.refresh();
  settings();
  EXPECT_EQ(tab.connectButton()->text(), QStringLiteral("Disconnect"));
  EXPECT_EQ(tab.stateLabel()->textView()->text(), QStringLiteral("Connected"));

  // After disconnecting, the error line is shown with its message.
  integrations.disconnect();
  settings();
  EXPECT_EQ(tab.errorLine()->text(), QStringLiteral("Ovel isn't connected to Claude Code's status line."));
  EXPECT_FALSE(tab.errorLine()->isHidden());
}

TEST_F(SettingsViewTest, CheckNowShowsTheProbe) {
  // startAndSettle runs the model until the probe has answered, so a result exists to show.
  startAndSettle();
  ClaudeCodeTab& tab = *settings().claudeCode();
  EXPECT_FALSE(tab.probeResult()->isHidden());
  EXPECT_TRUE(tab.probeResult()->textView()->text().startsWith(QStringLiteral("Working \u00B7 ")));
  // Beside the taller button, the check mark stands level with its text.
  view->tabs()->setCurrentIndex(1);
  settings();
  // Maps the point half of the given height down a widget into the tab's coordinates.
  auto middleIn = [&](QWidget* part, int height) { return part->mapTo(&tab, QPoint(0, height / 2)).y(); };
  TextView* text = tab.probeResult()->textView();
  // The symbol's middle lines up with the middle of the first text line, not of the whole text.
  EXPECT_EQ(middleIn(tab.probeResult()->symbolView(), tab.probeResult()->symbolView()->height()),
            middleIn(text, TextView::lineHeight(text->textFont())));
  // The text block's middle must be within a pixel of the button's middle.
  EXPECT_NEAR(middleIn(text, text->height()), middleIn(tab.checkButton(), tab.checkButton()->height()), 1);
  // hold keeps the probe pending, so the probing state can be seen.
  probe->work.hold = true;
  tab.checkButton()->click();
  ASSERT_TRUE(model->isProbing());
  settings();
  EXPECT_FALSE(tab.checkButton()->isEnabled());
  EXPECT_FALSE(tab.probeSpinner()->isHidden());
  EXPECT_TRUE(tab.probeResult()->isHidden()) << "the spinner replaces the result";
  // Finishing with a failure hides the spinner and shows the failure's message as the result.
  probe->work.finish(ProbeOutcome::failure("claude was not found"));
  settings();
  EXPECT_EQ(tab.probeResult()->textView()->text(), QStringLiteral("claude was not found"));
  EXPECT_TRUE(tab.probeSpinner()->isHidden());
}

}  // namespace
}  // namespace ovel
