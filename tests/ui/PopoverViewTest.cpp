/*
 * Tests the popover in two layers. The static functions that choose its headline, freshness line,
 * rings, tints, settings tab, content form and rows are checked against tables without building a
 * widget. The widget tests drive the model through the fixture's probe and scheduler first, then
 * call popover(), which rebuilds and lays out one view at the popover's width. Calling popover()
 * again after a change to the model or preferences refreshes that same view, so references taken
 * earlier stay valid.
 */
#include "popover/PopoverView.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTest>

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ViewHarness.h"
#include "platform/PopoverHost.h"
#include "popover/BreakdownView.h"
#include "popover/WindowCard.h"
#include "ui/DayRingView.h"
#include "ui/IconLabel.h"
#include "ui/Spinner.h"
#include "ui/SteerBanner.h"
#include "ui/SymbolView.h"
#include "ui/TextView.h"

namespace ovel {
namespace {

using test::at;
using test::kStart;
using Phase = UsageModel::Phase;
// Used as a steer factor in the tint rows, where steerTint maps it to the brand colour.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Only the kind and status vary between most callers; the used share defaults to 40 and the two
// times are fixed at at(3600) and kStart.
WindowAssessment assessed(WindowKind kind, OvelStatus status, double used = 40) {
  WindowAssessment a;
  a.window = UsageWindow{std::move(kind), used, at(3600), kStart, DataSource::usageCommand};
  a.status = status;
  return a;
}

// A session steer whose factor alone varies, so the tint rows test nothing but the factor.
OvelSteer steerOf(double factor) { return OvelSteer{WindowKind::session(), factor, RateBasis::recent}; }

// With an assessment, its status picks the text even under a failed phase, as the limited row
// shows; without one, only the starting phase reads differently from ready and failed.
TEST(PopoverTextTest, Headline) {
  struct Row {
    std::optional<WindowAssessment> headline;
    Phase phase;
    const char* text;
  } rows[] = {
      {assessed(WindowKind::session(), OvelStatus::comfortable), Phase::ready(), "You're on a comfortable ovel"},
      {assessed(WindowKind::session(), OvelStatus::watch), Phase::ready(),
       "Running warm \u2014 session will end tight"},
      {assessed(WindowKind::weekModel("Opus"), OvelStatus::atRisk), Phase::ready(),
       "Slow down \u2014 week \u00B7 opus limit ahead"},
      {assessed(WindowKind::week(), OvelStatus::limited), Phase::failed("x"), "Week limit reached"},
      {std::nullopt, Phase::starting(), "Reading your usage\u2026"},
      {std::nullopt, Phase::ready(), "No usage data yet"},
      {std::nullopt, Phase::failed("x"), "No usage data yet"},
  };
  for (const auto& row : rows) EXPECT_EQ(PopoverView::headlineText(row.headline, row.phase), row.text);
}

// The live boundary lies between 119 and 120 seconds; with no second time there is nothing to be
// live against.
TEST(PopoverTextTest, FreshnessAndLive) {
  EXPECT_TRUE(PopoverView::isLive(at(119), kStart));
  EXPECT_FALSE(PopoverView::isLive(at(120), kStart)) << "exactly 120 s is not live";
  EXPECT_FALSE(PopoverView::isLive(at(1), std::nullopt));
  struct Row {
    double age;
    bool live;
    const char* text;
  } rows[] = {
      {44, false, "Updated just now"},
      {45, false, "Updated 1m ago"},
      {5400, false, "Updated 1h 30m ago"},
      {10, true, "Updated just now \u00B7 live"},
  };
  // The rows put the switch from "just now" to minutes between 44 and 45 seconds; 5400 seconds
  // gives "1h 30m"; live only appends " · live".
  for (const auto& row : rows) EXPECT_EQ(PopoverView::freshnessText(at(row.age), kStart, row.live), row.text);
  // With no second time the text is the waiting message, even when live is passed as true.
  EXPECT_EQ(PopoverView::freshnessText(kStart, std::nullopt, true), "Waiting for Claude Code");
}

// Rings come in the order their items take in the layout; the percent item makes no ring, and a
// missing week drops the week ring while the session ring stays.
TEST(PopoverTextTest, RingWindowsFollowTheLayout) {
  auto session = assessed(WindowKind::session(), OvelStatus::comfortable);
  auto week = assessed(WindowKind::week(), OvelStatus::comfortable);
  auto pair = PopoverView::ringWindows({MenuBarItem::weekRing, MenuBarItem::sessionPercent, MenuBarItem::sessionRing},
                                       session, week);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_TRUE(pair[0].window.kind.isWeek()) << "the week ring first, as in the layout";
  EXPECT_EQ(PopoverView::ringWindows({MenuBarItem::sessionRing}, session, week).size(), 1u);
  EXPECT_EQ(PopoverView::ringWindows({MenuBarItem::sessionRing, MenuBarItem::weekRing}, session, std::nullopt).size(),
            1u);
}

// A steer decides the tint before any headline, so the first row's watch status is ignored;
// without a steer the headline's status is used, and with neither the secondary role.
TEST(PopoverTextTest, RingTints) {
  auto watch = assessed(WindowKind::session(), OvelStatus::watch);
  struct Row {
    std::optional<OvelSteer> steer;
    std::optional<WindowAssessment> headline;
    ThemeColor tint;
  } rows[] = {
      {steerOf(kInfinity), watch, ThemeColor::steer(kInfinity)},
      {steerOf(1), std::nullopt, ThemeColor::steer(1)},
      {steerOf(0.999), std::nullopt, ThemeColor::steer(0.999)},
      {steerOf(0), std::nullopt, ThemeColor::steer(0)},
      {std::nullopt, watch, ThemeColor::status(OvelStatus::watch)},
      {std::nullopt, std::nullopt, ThemeColor::of(ColorRole::secondary)},
  };
  // Colours are compared once resolved against one palette, so rows given as different ThemeColor
  // forms still compare by their final colour.
  QPalette light = Theme::palette(Appearance::light);
  for (const auto& row : rows)
    EXPECT_EQ(PopoverView::ringTint(row.steer, row.headline).resolve(light), row.tint.resolve(light));
  // steerTint by factor: infinity gives the brand colour, 0.999 orange, 0 red, and no steer the
  // secondary role.
  EXPECT_EQ(PopoverView::steerTint(steerOf(kInfinity)).resolve(light), Theme::brand(Appearance::light));
  EXPECT_EQ(PopoverView::steerTint(steerOf(0.999)).resolve(light), Theme::systemOrange());
  EXPECT_EQ(PopoverView::steerTint(steerOf(0)).resolve(light), Theme::systemRed());
  EXPECT_EQ(PopoverView::steerTint(std::nullopt).resolve(light), Theme::role(ColorRole::secondary, light));
}

// A failed phase always sends the user to the Claude Code tab; the form depends on both arguments:
// failed with true gives the setup hint, ready with true the windows, and starting or ready with
// false the spinner.
TEST(PopoverTextTest, ContentFormAndRows) {
  using Form = PopoverView::ContentForm;
  EXPECT_EQ(PopoverView::fixTab(Phase::failed("x")), SettingsTab::claudeCode) << "every failure is claude's";
  EXPECT_EQ(PopoverView::fixTab(Phase::ready()), SettingsTab::general);
  EXPECT_EQ(PopoverView::contentForm(Phase::failed("x"), true), Form::setupHint);
  EXPECT_EQ(PopoverView::contentForm(Phase::starting(), false), Form::spinner);
  EXPECT_EQ(PopoverView::contentForm(Phase::ready(), false), Form::spinner);
  EXPECT_EQ(PopoverView::contentForm(Phase::ready(), true), Form::windows);
  std::vector<WindowAssessment> all = {assessed(WindowKind::session(), OvelStatus::atRisk),
                                       assessed(WindowKind::week(), OvelStatus::comfortable),
                                       assessed(WindowKind::weekModel("Opus"), OvelStatus::comfortable)};
  // The rows leave out the kind passed in, the session that the card shows, and keep the other two
  // in their given order.
  auto rows = PopoverView::rowAssessments(all, WindowKind::session());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].window.kind.isWeek());
  EXPECT_TRUE(rows[1].window.kind.isWeekModel());
}

class PopoverViewTest : public test::ViewTest {
 protected:
  // Created on the first call only; each call rebuilds and lays out the view afresh.
  PopoverView& popover() {
    if (!view) view = std::make_unique<PopoverView>(*model, integrations, [](SettingsTab) {});
    view->rebuild();
    layOut(*view, PopoverView::kWidth);
    return *view;
  }
  // The popover as its host lays it out on a screen with `height` free.
  static void fittedTo(PopoverView& view, int height) {
    view.setMaximumHeight(height);
    view.rebuild();
    layOut(view, PopoverView::kWidth, std::min(height, view.sizeHint().height()));
  }

  std::unique_ptr<PopoverView> view;
};

// A failure before any reading keeps the windows hidden; the single ring is the wide one and, with
// no used share, shows a dash in its centre.
TEST_F(PopoverViewTest, FailedWithoutReadingsShowsTheSetupHintAndABareRing) {
  probe->work.answer = ProbeOutcome::failure("claude was not found");
  startAndSettle();
  PopoverView& p = popover();
  EXPECT_FALSE(p.setupHint()->isHidden());
  EXPECT_EQ(p.setupHint()->messageView()->text(), QStringLiteral("claude was not found"));
  EXPECT_TRUE(p.windows()->isHidden());
  EXPECT_EQ(p.headlineView()->text(), QStringLiteral("No usage data yet"));
  ASSERT_EQ(p.rings().size(), 1u);
  EXPECT_EQ(p.rings()[0]->width(), 30);
  EXPECT_FALSE(p.rings()[0]->shownUsed());
  EXPECT_EQ(p.rings()[0]->shownCenter(), DayRing::Center::dash());
}

// Each way into the settings lands on the tab that holds what it is about.
TEST_F(PopoverViewTest, SettingsOpenOnTheTabThatHoldsTheFix) {
  probe->work.answer = ProbeOutcome::failure("claude was not found");
  startAndSettle();
  std::vector<SettingsTab> opened;
  PopoverView p(*model, integrations, [&](SettingsTab tab) { opened.push_back(tab); });
  p.rebuild();
  QPushButton* open = nullptr;
  for (auto* button : p.setupHint()->findChildren<QPushButton*>())
    if (button->text() == QStringLiteral("Open Settings")) open = button;
  ASSERT_NE(open, nullptr);
  open->click();
  p.liveLink()->click();
  EXPECT_EQ(opened, (std::vector{SettingsTab::claudeCode, SettingsTab::claudeCode}))
      << "claude's path and the status line are on the Claude Code tab";
}

// Trailing line feeds are trimmed, so the message shows on exactly one line.
TEST_F(PopoverViewTest, TheSetupHintShowsAFailureWithoutItsClosingLineFeed) {
  probe->work.answer = ProbeOutcome::failure("claude was not found\n\n");
  startAndSettle();
  PopoverView& p = popover();
  EXPECT_EQ(p.setupHint()->messageView()->text(), QStringLiteral("claude was not found"));
  EXPECT_EQ(p.setupHint()->messageView()->shownLines().size(), 1);
}

// The second failure is 600 characters with a single space at position 50, a run too long to wrap;
// it must come out taller while the width stays fixed.
TEST_F(PopoverViewTest, ALongFailureGrowsDownwardsNeverWider) {
  probe->work.answer = ProbeOutcome::failure("short");
  startAndSettle();
  int shortHeight = popover().height();
  probe->work.answer = ProbeOutcome::failure(std::string(600, 'x').replace(50, 1, " ") + " and then some words");
  // The new probe result reaches the model only once the scheduler runs what is due, before
  // popover() rebuilds.
  model->probe();
  scheduler->runDue();
  PopoverView& p = popover();
  EXPECT_EQ(p.width(), PopoverView::kWidth);
  EXPECT_EQ(p.sizeHint().width(), PopoverView::kWidth);
  EXPECT_GT(p.height(), shortHeight);
}

// The at-risk demo gives three assessments: the headline window goes in the card and the other two
// become rows with a divider between them.
TEST_F(PopoverViewTest, ThreeWindowsGiveTheCardAndTwoOneLineRows) {
  showDemo(Demo::Scenario::atRisk);
  PopoverView& p = popover();
  ASSERT_EQ(model->assessments().size(), 3u);
  EXPECT_FALSE(p.windows()->isHidden());
  auto* banner = test::onlyChildOf<SteerBanner>(p);
  ASSERT_NE(banner, nullptr);
  EXPECT_FALSE(banner->isHidden());
  ASSERT_EQ(p.rows().size(), 2u);
  EXPECT_EQ(p.rowsCard()->column()->count(), 3) << "a row, a divider, a row";
  for (WindowRow* row : p.rows()) {
    TextView* verdict = row->verdictView();
    EXPECT_EQ(verdict->shownLines().size(), 1);
    // One line's height, rounded up from the font's line spacing, proves the verdict neither wraps
    // nor leaves spare room.
    EXPECT_EQ(verdict->height(), static_cast<int>(std::ceil(QFontMetricsF(verdict->textFont()).lineSpacing())))
        << verdict->text().toStdString();
    EXPECT_FALSE(verdict->shownLines()[0].endsWith(QChar(0x2026))) << "the demo's verdicts fit the popover";
  }
}

// Two rings shrink to 26 wide from the single ring's 30; the help sits on the rings' parent, and a
// disabled week item leaves one ring with the one-ring help.
TEST_F(PopoverViewTest, TwoRingsInLayoutOrderWithTheirHelp) {
  showDemo(Demo::Scenario::comfortable);
  preferences.setMenuBarLayout({{MenuBarItem::weekRing, true}, {MenuBarItem::sessionRing, true}});
  PopoverView& p = popover();
  ASSERT_EQ(p.rings().size(), 2u);
  EXPECT_EQ(p.rings()[0]->width(), 26);
  EXPECT_EQ(p.rings()[0]->shownUsed(), model->week()->window.usedPercent);
  EXPECT_EQ(p.rings()[1]->shownUsed(), model->session()->window.usedPercent);
  EXPECT_EQ(p.rings()[0]->parentWidget()->toolTip(), PopoverView::kTwoRingsHelp);
  preferences.setMenuBarLayout({{MenuBarItem::sessionRing, true}, {MenuBarItem::weekRing, false}});
  popover();
  ASSERT_EQ(p.rings().size(), 1u);
  EXPECT_EQ(p.rings()[0]->width(), 30);
  EXPECT_EQ(p.rings()[0]->parentWidget()->toolTip(), PopoverView::kOneRingHelp);
}

// Started but not settled, the model is still starting with no assessments, so the content shows
// its spinner.
TEST_F(PopoverViewTest, WhileStillReadingTheSpinnerHasItsRoom) {
  model->start();
  ASSERT_EQ(model->phase().phaseCase(), Phase::Case::starting);
  ASSERT_TRUE(model->assessments().empty());
  PopoverView& p = popover();
  // The spinner of the content, not the one beside the refresh button.
  Spinner* spinner = nullptr;
  // Chosen by visibility, because another spinner sits beside the refresh button and is hidden
  // here.
  for (Spinner* candidate : test::childrenOf<Spinner>(*p.contentScroll()))
    if (candidate->isVisibleTo(&p)) spinner = candidate;
  ASSERT_NE(spinner, nullptr) << "the content shows a spinner";
  EXPECT_GT(p.contentScroll()->height(), 0) << "the band between header and footer keeps a height";
  EXPECT_GE(spinner->height(), 16);
  QRect place(spinner->mapTo(p.contentScroll()->viewport(), QPoint()), spinner->size());
  EXPECT_TRUE(p.contentScroll()->viewport()->rect().contains(place)) << "all of it in view";
  EXPECT_EQ(p.contentScroll()->verticalScrollBar()->maximum(), 0) << "and nothing to scroll";
}

// Holding the probe keeps it running so the header can be seen mid-probe; finishing it and
// rebuilding brings the button back.
TEST_F(PopoverViewTest, ProbingShowsTheSpinnerInsteadOfTheButton) {
  startAndSettle();
  probe->work.hold = true;
  model->probe();
  ASSERT_TRUE(model->isProbing());
  PopoverView& p = popover();
  EXPECT_FALSE(p.refreshButton()->isEnabled());
  EXPECT_TRUE(p.refreshButton()->isHidden());
  EXPECT_FALSE(p.probeSpinner()->isHidden());
  probe->work.finish();
  popover();
  EXPECT_TRUE(p.refreshButton()->isEnabled());
  EXPECT_TRUE(p.probeSpinner()->isHidden());
}

// The shortcuts belong to the view, not to its buttons: the buttons carry none, and each names its
// shortcut in its tooltip instead.
TEST_F(PopoverViewTest, ShortcutsActAtOnceAndTheButtonsNameThem) {
  startAndSettle();
  int dashboards = 0;
  std::vector<SettingsTab> settings;
  PopoverView p(
      *model, integrations, [&](SettingsTab tab) { settings.push_back(tab); }, [&] { ++dashboards; });
  p.show();
  p.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));

  // No event loop turns between the key and the check: nothing waits for
  // an animated click.
  QTest::keyClick(&p, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(dashboards, 1);
  QTest::keyClick(&p, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settings, std::vector{SettingsTab::general});
  // Held so that the probe started by the key is still running when checked, then finished so
  // nothing is left pending.
  probe->work.hold = true;
  QTest::keyClick(&p, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(model->isProbing());
  probe->work.finish();

  std::vector<QString> helps;
  for (SymbolButton* button : test::childrenOf<SymbolButton>(p)) {
    EXPECT_TRUE(button->shortcut().isEmpty()) << "a button's own shortcut animates a click first";
    helps.push_back(button->toolTip());
  }
  for (const char* help :
       {"Refresh now (Ctrl+R)", "Open dashboard (Ctrl+D)", "Settings (Ctrl+,)", "Quit Ovel (Ctrl+Q)"})
    EXPECT_NE(std::find(helps.begin(), helps.end(), QString::fromLatin1(help)), helps.end()) << help;
}

// The watch demo has a live status line but no connection, so the dot and the link both show and
// no error does.
TEST_F(PopoverViewTest, LiveDotLinkAndError) {
  showDemo(Demo::Scenario::watch);
  PopoverView& p = popover();
  EXPECT_FALSE(p.liveDot()->isHidden()) << "the demo's status line is live";
  EXPECT_TRUE(p.freshnessView()->text().endsWith(QStringLiteral(" \u00B7 live")));
  EXPECT_FALSE(p.liveLink()->isHidden()) << "not connected: the link offers live updates";
  EXPECT_TRUE(p.errorLabel()->isHidden());
}

// The whole of `child` lies inside `window`.
void expectInside(const QWidget* window, const QWidget* child, const char* what) {
  QRect place(child->mapTo(window, QPoint()), child->size());
  EXPECT_TRUE(window->rect().contains(place)) << what;
}

// The natural height exceeds 500, so the view is capped and the content scrolls while header and
// footer stay whole.
TEST_F(PopoverViewTest, GivenLessHeightTheContentScrollsBetweenAWholeHeaderAndFooter) {
  showDemo(Demo::Scenario::atRisk);
  PopoverView view(*model, integrations, [](SettingsTab) {});
  int natural = view.sizeHint().height();
  fittedTo(view, 500);
  ASSERT_EQ(view.height(), 500);
  ASSERT_GT(natural, 500);

  QScrollArea* scroll = view.contentScroll();
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  auto* card = test::onlyChildOf<WindowCard>(view);
  ASSERT_NE(card, nullptr);
  // 32 less than the view's width: the scroll bar sits in the margin instead of narrowing the
  // card.
  EXPECT_EQ(card->width(), PopoverView::kWidth - 32) << "the bar takes the margin, not the content's width";
  expectInside(&view, view.headlineView(), "headline");
  // A squeezed header would be shorter than the height its width asks for.
  EXPECT_EQ(view.headlineView()->height(), view.headlineView()->heightForWidth(view.headlineView()->width()))
      << "the header is not squeezed";
  for (auto* button : test::childrenOf<QAbstractButton>(*view.footer()))
    if (button->isVisibleTo(&view)) expectInside(&view, button, "a footer button");

  // The breakdown stays at the end of the content, in reach of the scroll.
  BreakdownView* breakdown = view.breakdown();
  ASSERT_TRUE(breakdown->isExpanded());
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QRect shown(breakdown->mapTo(scroll->viewport(), QPoint()), breakdown->size());
  // Scrolled to the maximum, the breakdown's last pixel row is the viewport's last row.
  EXPECT_EQ(shown.bottom(), scroll->viewport()->height() - 1) << "scrolled to the end, the breakdown ends the view";

  // Given 100 pixels more than it needs, the view stops at its natural height and the scroll bar
  // goes.
  fittedTo(view, natural + 100);
  EXPECT_EQ(view.height(), natural) << "given room, as tall as the content";
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
}

// Starts collapsed and unscrolled; expanding it by its header scrolls the content until all of it
// is in view.
TEST_F(PopoverViewTest, OpeningTheBreakdownBringsItIntoView) {
  showDemo(Demo::Scenario::atRisk);
  PopoverView view(*model, integrations, [](SettingsTab) {});
  view.breakdown()->setExpanded(false);
  fittedTo(view, 500);
  QScrollArea* scroll = view.contentScroll();
  ASSERT_EQ(scroll->verticalScrollBar()->value(), 0);
  view.breakdown()->header()->click();
  // The scroll happens after an event loop turn, so the check waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->value() > 0; })) << "scrolled down";
  QRect shown(view.breakdown()->mapTo(scroll->viewport(), QPoint()), view.breakdown()->size());
  EXPECT_GE(shown.top(), 0) << "its header still in view";
  EXPECT_LE(shown.bottom(), scroll->viewport()->height() - 1) << "and all of it below";
}

}  // namespace

}  // namespace ovel
