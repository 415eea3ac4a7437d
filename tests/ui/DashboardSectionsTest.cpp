// The dashboard's day strip and its activity, insights and sources sections.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLayout>

#include "ViewHarness.h"
#include "dashboard/ActivitySection.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DayActivityStrip.h"
#include "dashboard/InsightsSection.h"
#include "dashboard/SourcesSection.h"
#include "ui/ShareRow.h"
#include "ui/SourceStatus.h"
#include "ui/TextView.h"

namespace ovel {
namespace {

using Bucket = ActivitySummary::Bucket;

// All times hang off this fixed instant. kDayStart, one day earlier, is where the strip's range
// begins.
const Date kNow = test::kStart;
const Date kDayStart = addSeconds(kNow, -kDay);

Date at(double secondsFromNow) { return addSeconds(kNow, secondsFromNow); }

// Bucket i starts i hours after kDayStart, so 24 weights cover the whole day, hour by hour.
std::vector<Bucket> hours(const std::vector<double>& weights) {
  std::vector<Bucket> buckets;
  for (std::size_t i = 0; i < weights.size(); ++i)
    buckets.push_back({addSeconds(kDayStart, kHour * static_cast<double>(i)), weights[i]});
  return buckets;
}

// Every event weighs 1000 tokens. The project becomes a path under /home/me, and the model name is
// passed through as given.
ActivityEvent event(Date time, std::string project, std::string model = "claude-sonnet-4") {
  return ActivityEvent{time, std::move(model), "/home/me/" + project, TokenCounts{1000, 0, 0, 0, 0}};
}

// The comfortable demo, optionally with only the given transcript events and
// without /usage findings.
class DashboardSectionsShown : public test::ViewTest {
 protected:
  // Starts the comfortable demo with its events replaced by `events` and its /usage periods
  // cleared, so the sections see either the given activity with no findings, or nothing at all.
  void showQuiet(std::vector<ActivityEvent> events = {}) {
    Demo quiet = Demo::make(Demo::Scenario::comfortable, kNow, "UTC");
    quiet.events = std::move(events);
    quiet.insights.periods.clear();
    model->startDemo(quiet);
  }
};

// Bar heights and opacities as the strip draws them, 44 pt tall.
struct DrawnBar {
  // Drawn height in points, within the strip's kHeight.
  double height;
  // The opacity the plot gives this bar.
  double opacity;
};
// Lays the plot out 480 wide at the strip's height and bar width, with zero as the last argument.
// Each rect is paired with the plot bar of the same index, which relies on rects keeping the
// plot's order and count.
std::vector<DrawnBar> drawn(const std::vector<Bucket>& buckets) {
  ActivityPlot plot = DayActivityStrip::plot(buckets, kDayStart, kNow);
  auto rects = ActivityBars::rects(plot, QSizeF(480, DayActivityStrip::kHeight), DayActivityStrip::kBarWidth, 0);
  std::vector<DrawnBar> bars;
  for (std::size_t i = 0; i < rects.size(); ++i) bars.push_back({rects[i].height(), plot.bars[i].opacity});
  return bars;
}

TEST(DayActivityStripTest, BarHeightsAndOpacities) {
  struct Case {
    const char* name;
    std::vector<Bucket> buckets;
    double peak;
    std::vector<std::pair<double, double>> bars;  // height, opacity
  } cases[] = {
      {"no buckets", {}, 0.0001, {}},
      {"an empty hour beside a busy one", hours({0, 8}), 8, {{1, 0.3}, {44, 0.55}}},
      {"a weight under a 44th of the peak still stands a point", hours({0.1, 44}), 44, {{1, 0.55}, {44, 0.55}}},
      {"a tiny peak reaches only its share of the least peak", hours({0.00005}), 0.0001, {{22, 0.55}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(DayActivityStrip::peak(c.buckets), c.peak);
    auto bars = drawn(c.buckets);
    ASSERT_EQ(bars.size(), c.bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      EXPECT_NEAR(bars[i].height, c.bars[i].first, 1e-9) << i;
      EXPECT_DOUBLE_EQ(bars[i].opacity, c.bars[i].second) << i;
    }
  }
  // A day with no activity still draws all 24 stubs, every one at the empty opacity.
  auto quiet = drawn(hours(std::vector<double>(24, 0)));
  ASSERT_EQ(quiet.size(), 24u);
  for (const auto& bar : quiet) {
    EXPECT_NEAR(bar.height, 1, 1e-9);
    EXPECT_DOUBLE_EQ(bar.opacity, 0.3);
  }
}

// A bar stands at the middle of its hour: the hour starting at -1 h is centered at -30 min. Its
// rect's x is where that instant falls on a 480-wide day. The axis labels use the minus sign
// U+2212 and step by six hours.
TEST(DayActivityStripTest, BarsSitInTheMiddleOfTheirHours) {
  ActivityPlot plot = DayActivityStrip::plot({{at(-kHour), 3}}, kDayStart, kNow);
  ASSERT_EQ(plot.bars.size(), 1u);
  EXPECT_EQ(plot.bars[0].center, at(-kHour / 2));
  auto rect = ActivityBars::rects(plot, QSizeF(480, 44), 8, 0).at(0);
  EXPECT_NEAR(rect.center().x(), 480 * (kDay - kHour / 2) / kDay, 1e-9);
  EXPECT_EQ(DayActivityStrip::labels(),
            QStringList({QStringLiteral("\u221224h"), QStringLiteral("\u221218h"), QStringLiteral("\u221212h"),
                         QStringLiteral("\u22126h"), QStringLiteral("now")}));
}

// Paints the strip with the light palette, scans one pixel row and counts runs that differ from
// the background. A count of 24 means every hour, including the 21 empty ones, draws its own
// separate bar.
TEST(DayActivityStripTest, DrawsTwentyFourBars) {
  DayActivityStrip strip;
  strip.setPalette(Theme::palette(Appearance::light));
  strip.setAutoFillBackground(true);
  std::vector<double> weights(24, 0);
  weights[3] = 5;
  weights[17] = 40;
  weights[23] = 12;
  strip.setBuckets(hours(weights), kDayStart, kNow);
  strip.resize(480, strip.sizeHint().height());
  QImage image = strip.grab().toImage();
  ASSERT_FALSE(image.isNull());
  // Every bar, an empty hour's too, covers the bottom row of the bars.
  int row = static_cast<int>((DayActivityStrip::kHeight - 0.5) * image.devicePixelRatio());
  // Column 0 serves as the background colour that the bars are measured against.
  QColor background = image.pixelColor(0, row);
  int bars = 0;
  bool inBar = false;
  for (int x = 0; x < image.width(); ++x) {
    QColor pixel = image.pixelColor(x, row);
    // Only red and green are compared; a summed difference over 40 counts as paint.
    bool painted = std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) > 40;
    // A run begins where a painted column follows an unpainted one, so a bar several columns wide
    // counts once.
    if (painted && !inBar) ++bars;
    inBar = painted;
  }
  EXPECT_EQ(bars, 24);
}

// The card's content always spans kDayStart to kNow in 24 buckets, and events older than a day are
// left out. Seven projects become five plus "Other". Five model families become four plus "Other",
// five rows in all.
TEST(ActivitySectionTest, WhatTheCardShowsOfTheDay) {
  std::vector<ActivityEvent> sevenProjects;
  // Project i is i + 1 hours old, so all seven fall within the day.
  for (int i = 0; i < 7; ++i) sevenProjects.push_back(event(at(-3600.0 * (i + 1)), "project-" + std::to_string(i)));
  std::vector<ActivityEvent> fiveFamilies;
  // Five distinct model names, all in one project and ten minutes old.
  for (const char* model : {"claude-opus-4", "claude-sonnet-4", "claude-haiku-4", "claude-mythos-1", "claude-fable-2"})
    fiveFamilies.push_back(event(at(-600), "ovel", model));
  struct Case {
    const char* name;
    std::vector<ActivityEvent> events;
    std::size_t projects;
    std::size_t models;
  } cases[] = {
      {"nothing", {}, 0, 0},
      {"only older than a day", {event(at(-kDay - 1), "ovel"), event(at(-2 * kDay), "docs")}, 0, 0},
      {"seven projects: five and Other", sevenProjects, 6, 1},
      {"five model families: four and Other", fiveFamilies, 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto content = ActivitySection::content(ActivitySummary(c.events), kNow);
    EXPECT_EQ(content.start, kDayStart);
    EXPECT_EQ(content.end, kNow);
    EXPECT_EQ(content.projects.size(), c.projects);
    EXPECT_EQ(content.models.size(), c.models);
    ASSERT_EQ(content.buckets.size(), 24u);
    if (c.projects > 5) { EXPECT_EQ(content.projects.back().name, "Other"); }
    if (c.models > 4) { EXPECT_EQ(content.models.back().name, "Other"); }
  }
}

// The demo's day fills the card: a visible strip with 24 bars, five project rows and two model
// rows.
TEST_F(DashboardSectionsShown, ActivityCardWithStripAndShares) {
  showDemo(Demo::Scenario::comfortable);
  ActivitySection filled(*model);
  EXPECT_TRUE(filled.emptyText()->isHidden());
  EXPECT_TRUE(filled.strip()->isVisibleTo(&filled));
  auto* bars = test::onlyChildOf<ActivityBars>(*filled.strip());
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->plot().bars.size(), 24u);
  EXPECT_EQ(filled.projects()->rows().size(), 5u);
  EXPECT_EQ(filled.models()->rows().size(), 2u) << "the demo's Opus and Sonnet";
}

// Activity older than a day counts as none, so the empty text replaces the strip.
TEST_F(DashboardSectionsShown, ActivityCardWithOnlyOlderActivity) {
  showQuiet({event(at(-2 * kDay), "ovel")});
  ActivitySection empty(*model);
  EXPECT_FALSE(empty.emptyText()->isHidden());
  EXPECT_EQ(empty.emptyText()->text(), QStringLiteral("No Claude Code activity on this computer in the last day."));
  EXPECT_FALSE(empty.strip()->isVisibleTo(&empty));
}

// After the label, the period's fields are read as requests, then sessions. The heading joins the
// counts that are present with a middle dot, requests first, and leaves absent ones out.
TEST(InsightsSectionTest, PeriodHeadings) {
  using Period = UsageInsights::Period;
  struct Case {
    Period period;
    const char* heading;
  } cases[] = {
      {{"Last 24h", {}, {}, {}, {}, {}}, "Last 24h"},
      {{"Last 24h", {}, 3, {}, {}, {}}, "Last 24h \u00B7 3 sessions"},
      {{"Last 24h", 1234, {}, {}, {}, {}}, "Last 24h \u00B7 1234 requests"},
      {{"Last 7d", 5210, 41, {}, {}, {}}, "Last 7d \u00B7 5210 requests \u00B7 41 sessions"},
  };
  for (const auto& c : cases) EXPECT_EQ(InsightsSection::periodHeading(c.period), QString::fromUtf8(c.heading));
}

// Collects the text of the layout's direct TextView items. Other items, such as spacers or nested
// layouts, have no such widget and are skipped.
QStringList texts(QLayout* layout) {
  QStringList shown;
  for (int i = 0; i < layout->count(); ++i)
    if (auto* text = dynamic_cast<TextView*>(layout->itemAt(i)->widget())) shown << text->text();
  return shown;
}

// Each heading and each finding takes its own item in the periods layout, and nothing else is
// added to it.
TEST_F(DashboardSectionsShown, InsightsCardWithPeriods) {
  showDemo(Demo::Scenario::comfortable);
  InsightsSection section(*model);
  // Two period headings, three and two findings.
  EXPECT_EQ(section.periods()->count(), 2 + 3 + 2);
}

// Without periods, the layout holds a single text: the placeholder.
TEST_F(DashboardSectionsShown, InsightsCardWithoutFindings) {
  showQuiet();
  InsightsSection none(*model);
  EXPECT_EQ(texts(none.periods()), QStringList{QStringLiteral("No findings yet.")});
}

// rows() lists /usage, the status line and the transcripts, in that order. The Inputs fields run:
// now, last probe, probe error, last status-line update, state, event count. A probe under 45 s
// old reads "just now" and one 45 s old reads "1m ago". A failed probe keeps its time but is not
// ok. A stale or missing status line shows "not connected" whatever its last update, and zero
// events is not ok.
TEST(SourcesSectionTest, RowsPerState) {
  using State = StatusLineIntegration::State;
  using Inputs = SourcesSection::Inputs;
  // Each helper builds all three rows and keeps one of them.
  auto probe = [](Inputs in) { return SourcesSection::rows(in)[0]; };
  auto line = [](Inputs in) { return SourcesSection::rows(in)[1]; };
  auto transcripts = [](Inputs in) { return SourcesSection::rows(in)[2]; };
  using Row = SourcesSection::Row;
  struct Case {
    const char* name;
    Row row;
    Row expected;
  } cases[] = {
      {"never probed", probe({kNow}), {"/usage", "not read yet", false}},
      {"probed 44 s ago", probe({kNow, at(-44)}), {"/usage", "read just now", true}},
      {"probed 45 s ago", probe({kNow, at(-45)}), {"/usage", "read 1m ago", true}},
      {"the last probe failed",
       probe({kNow, at(-10), "claude: command not found"}),
       {"/usage", "read just now", false}},
      {"connected, nothing read yet",
       line({kNow, {}, {}, {}, State::installed()}),
       {"Status line", "connected, waiting", true}},
      {"connected and updating",
       line({kNow, {}, {}, at(-300), State::installed()}),
       {"Status line", "update 5m ago", true}},
      {"needs reconnecting",
       line({kNow, {}, {}, at(-5), State::stale("other")}),
       {"Status line", "not connected", false}},
      {"never connected", line({kNow, {}, {}, at(-5), State::notInstalled()}), {"Status line", "not connected", false}},
      {"no events", transcripts({kNow}), {"Transcripts", "0 events this week", false}},
      {"a week of events",
       transcripts({kNow, {}, {}, {}, State::notInstalled(), 1054}),
       {"Transcripts", "1054 events this week", true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.row.name, c.expected.name);
    EXPECT_EQ(c.row.detail, c.expected.detail);
    EXPECT_EQ(c.row.ok, c.expected.ok);
  }
}

// The row texts follow the demo model, and the transcript count matches its event list. The
// Settings button uses the rows' caption font and opens the Claude Code tab.
TEST_F(DashboardSectionsShown, SourcesOfTheModel) {
  showDemo(Demo::Scenario::comfortable);
  std::optional<SettingsTab> opened;
  SourcesSection sources(*model, integrations, [&opened](SettingsTab tab) { opened = tab; });
  const auto& rows = sources.statuses();
  EXPECT_EQ(rows[0]->nameView()->text(), QStringLiteral("/usage"));
  EXPECT_EQ(rows[0]->detailView()->text(), QStringLiteral("read just now"));
  EXPECT_TRUE(rows[0]->ok());
  EXPECT_EQ(rows[1]->detailView()->text(), QStringLiteral("not connected"));
  EXPECT_EQ(rows[2]->detailView()->text(),
            QString::number(model->activity().events().size()) + QStringLiteral(" events this week"));
  auto* settings = sources.findChild<QAbstractButton*>();
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text(), QStringLiteral("Settings\u2026"));
  EXPECT_EQ(settings->font(), rows[0]->detailView()->textFont()) << "the row's caption font";
  settings->click();
  EXPECT_EQ(opened, SettingsTab::claudeCode) << "the sources are claude and its status line";
}

// Whether the dashboard shows one `Section`, and only one.
template <class Section>
bool shows(const DashboardView& dashboard) {
  // Fails on a missing section and on a duplicate alike; a section hidden within the dashboard
  // counts as not shown.
  auto found = dashboard.findChildren<Section*>();
  return found.size() == 1 && found.front()->isVisibleTo(&dashboard);
}

// Without readings, only the sources section stands; a dashboard built after the demo starts shows
// all three.
TEST_F(DashboardSectionsShown, BeforeTheFirstReadingOnlyTheSourcesShow) {
  DashboardView dashboard(
      *model, integrations, [](SettingsTab) {}, false);
  EXPECT_TRUE(shows<SourcesSection>(dashboard));
  EXPECT_FALSE(shows<ActivitySection>(dashboard));
  EXPECT_FALSE(shows<InsightsSection>(dashboard));

  showDemo(Demo::Scenario::comfortable);
  DashboardView filled(
      *model, integrations, [](SettingsTab) {}, false);
  EXPECT_TRUE(shows<SourcesSection>(filled));
  EXPECT_TRUE(shows<ActivitySection>(filled));
  EXPECT_TRUE(shows<InsightsSection>(filled));
}

// heightForWidth must not change once the layout has run, and the activity section must get at
// least the height it asks for at its width.
TEST_F(DashboardSectionsShown, HeightIsKnownBeforeTheDashboardIsShown) {
  // The snapshot sizes the dashboard before showing it: a section whose
  // rows did not reach the layouts above would be squeezed.
  showDemo(Demo::Scenario::plannedReset);
  DashboardView dashboard(
      *model, integrations, [](SettingsTab) {}, false);
  int asked = dashboard.heightForWidth(860);
  layOut(dashboard, 860);
  EXPECT_EQ(dashboard.heightForWidth(860), asked);
  auto* activity = dashboard.findChild<ActivitySection*>();
  EXPECT_GE(activity->height(), activity->heightForWidth(activity->width()));
}

}  // namespace
}  // namespace ovel
