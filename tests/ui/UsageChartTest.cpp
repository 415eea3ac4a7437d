// The usage chart's geometry and marks, its time axis, the thinning of long
// histories, and which window the chart card shows.
#include "dashboard/UsageChart.h"

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <gtest/gtest.h>

#include "DashboardFixture.h"
#include "dashboard/DashboardView.h"
#include "dashboard/UsageChartSection.h"
#include "ui/SegmentedControl.h"
#include "ui/TextView.h"
#include "ui/Theme.h"

namespace ovel {
namespace {

using namespace test;

// Window lengths in seconds: 18000 is five hours and 604800 is seven days, so each expected domain
// and even line below starts this far before its reset.
constexpr double kSessionLength = 18000;
constexpr double kWeekLength = 604800;

// Every sample is tagged as a session reading, whichever window's chart the test feeds it to, so
// only its time and value matter here.
HistorySample sample(double used, Date at) { return HistorySample(WindowKind::session(), used, std::nullopt, at); }

// Fixes "now" at kStart, so every expected time can be written as an offset from it with at().
std::vector<ChartPoint> pointsOf(const WindowAssessment& a, const std::vector<HistorySample>& samples) {
  return UsageChart::points(a, samples, kStart);
}

// With no reset, the domain is the hour before now, at(-3600) to kStart; with the reset at(7200),
// a session spans at(-10800) to at(7200).
TEST(UsageChartTest, DomainIsOneWindowEndingAtTheResetElseTheLastHour) {
  Date reset = at(7200);
  auto domain = UsageChart::xDomain(assessed(WindowKind::session(), 20), kStart);
  EXPECT_EQ(domain, std::pair(at(-3600), kStart));
  // The week and the Opus week share the seven-day length, so both end at the reset and start
  // 604800 seconds before it.
  for (auto [kind, length] : {std::pair{WindowKind::session(), kSessionLength},
                              std::pair{WindowKind::week(), kWeekLength}, std::pair{opus(), kWeekLength}}) {
    auto a = assessed(kind, 20, std::nullopt, std::nullopt, OvelStatus::comfortable, reset);
    EXPECT_EQ(UsageChart::xDomain(a, kStart), std::pair(addSeconds(reset, -length), reset)) << kind.title();
  }
}

// No reset, so the domain is at(-3600) to kStart: at(-3601) and the future at(1) drop out, while
// the edge samples at(-3600) and kStart stay. The reading, observed at at(-5) with 30, slots in by
// time among the sorted samples.
TEST(UsageChartTest, PointsAreTheSamplesAndTheReadingInsideTheDomain) {
  auto noReset = assessed(WindowKind::session(), 30);
  noReset.window.observedAt = at(-5);
  // Out of order, one before the hour, one on each end of it.
  std::vector<HistorySample> samples = {sample(20, at(-10)), sample(5, at(-3601)), sample(6, at(-3600)),
                                        sample(31, at(1)), sample(29, kStart)};
  EXPECT_EQ(pointsOf(noReset, samples),
            (std::vector<ChartPoint>{{at(-3600), 6}, {at(-10), 20}, {at(-5), 30}, {kStart, 29}}));

  // Here the domain runs from the window start at(-14400) up to the reset at(3600), past now, so
  // the sample at the reset stays and only the ones a second outside either end drop out.
  auto withReset = assessed(WindowKind::session(), 30, std::nullopt, std::nullopt, OvelStatus::comfortable, at(3600));
  Date start = at(3600 - kSessionLength);
  samples = {sample(1, addSeconds(start, -1)), sample(2, start), sample(40, at(3600)), sample(41, at(3601))};
  EXPECT_EQ(pointsOf(withReset, samples), (std::vector<ChartPoint>{{start, 2}, {kStart, 30}, {at(3600), 40}}));
}

// Both times are taken twice: the second at(-120) sample, 14, displaces 12, and the reading, 30 at
// at(-60), displaces the sample 10 there.
TEST(UsageChartTest, LaterPointAtOneTimeWins) {
  auto a = assessed(WindowKind::session(), 30);
  a.window.observedAt = at(-60);
  EXPECT_EQ(pointsOf(a, {sample(10, at(-60)), sample(12, at(-120)), sample(14, at(-120))}),
            (std::vector<ChartPoint>{{at(-120), 14}, {at(-60), 30}}));
}

// With no samples, the chart is the reading alone, and nothing once the reading at(-4000) falls
// before the hour-long domain's start at(-3600).
TEST(UsageChartTest, WithoutSamplesOnlyTheReadingInsideTheDomain) {
  auto a = assessed(WindowKind::session(), 30);
  EXPECT_EQ(pointsOf(a, {}), (std::vector<ChartPoint>{{kStart, 30}}));
  a.window.observedAt = at(-4000);
  EXPECT_TRUE(pointsOf(a, {}).empty());
}

// Builds a session in the watch state whose projected value at the reset is set directly, so each
// case controls the projection line's far end.
WindowAssessment projecting(double used, std::optional<double> projected, std::optional<Date> reset) {
  auto a = assessed(WindowKind::session(), used, 10, 5, OvelStatus::watch, reset);
  a.projectedAtReset = projected;
  return a;
}

// Each case starts from 40 (or more) now and ends at the reset at(16000) under a ceiling of 110.
// Cut case: the line climbs 160 points over 16000 s and needs 70 of them to reach 110, so it ends
// 70/160 = 0.4375 of the way, at at(7000).
TEST(UsageChartTest, ProjectionEndsAtTheResetOrWhereItLeavesTheTop) {
  Date reset = at(16000);
  struct Case {
    const char* name;
    double used;
    std::optional<double> projected;
    std::optional<Date> reset;
    std::optional<ChartPoint> end;
  } cases[] = {
      {"cut at the ceiling", 40, 200, reset, ChartPoint{at(0.4375 * 16000), 110}},
      {"right at the ceiling", 40, 110, reset, ChartPoint{reset, 110}},
      {"below the ceiling", 40, 90, reset, ChartPoint{reset, 90}},
      {"below the reading", 40, 30, reset, ChartPoint{reset, 30}},
      {"no reset time", 40, 200, std::nullopt, std::nullopt},
      {"no projection", 40, std::nullopt, reset, std::nullopt},
      // Above the ceiling already, the cut would fall before now.
      {"use above the ceiling", 115, 200, reset, std::nullopt},
      {"use at the ceiling", 110, 120, reset, std::nullopt},
  };
  // SCOPED_TRACE names the failing case, since the loop body is shared by all of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UsageChart::projectionEnd(projecting(c.used, c.projected, c.reset), kStart, 110), c.end);
  }
}

// A week whose scheduled reset is 100 hours away but whose planned reset comes at 10 hours.
TEST(UsageChartTest, ProjectionEndsAtAPlannedResetThatCutsTheWindowShort) {
  // Ten hours to the planned reset at 1 point per hour: 50 there.
  auto a = projecting(40, 50, at(100 * 3600));
  a.window.kind = WindowKind::week();
  a.plannedResetAt = at(10 * 3600);
  // The projected value belongs to the planned reset, so with 50 the line ends there rather than
  // at the scheduled reset.
  EXPECT_EQ(UsageChart::projectionEnd(a, kStart, 110), (ChartPoint{at(10 * 3600), 50}));
  a.projectedAtReset = 200;
  // Rising to 200 instead, the line hits 110 at 70/160 of the ten hours: 0.4375 × 36000 = 15750 s
  // after now.
  EXPECT_EQ(UsageChart::projectionEnd(a, kStart, 110), (ChartPoint{at(0.4375 * 10 * 3600), 110}));
  // The even-spend line still spans the scheduled window.
  EXPECT_EQ(UsageChart::evenLine(a),
            (std::array<ChartPoint, 2>{ChartPoint{at(100 * 3600 - kWeekLength), 0}, ChartPoint{at(100 * 3600), 100}}));
}

// Without a reset there is no window start to anchor the line; with the reset at(3600), it runs
// from 0 at at(-14400) to 100 at the reset.
TEST(UsageChartTest, EvenLineNeedsAReset) {
  EXPECT_FALSE(UsageChart::evenLine(assessed(WindowKind::session(), 20)));
  auto a = assessed(WindowKind::session(), 20, std::nullopt, std::nullopt, OvelStatus::comfortable, at(3600));
  EXPECT_EQ(UsageChart::evenLine(a),
            (std::array<ChartPoint, 2>{ChartPoint{at(3600 - kSessionLength), 0}, ChartPoint{at(3600), 100}}));
}

TEST(UsageChartTest, LimitDotWhileALimitIsAheadAndNotReached) {
  // Labels are formatted in the process time zone, so it is pinned to UTC here and cleared again
  // at the end.
  Format::setTimeZone("UTC");
  auto a = assessed(WindowKind::week(), 80, 10, 2, OvelStatus::atRisk, at(4 * 86400));
  a.timeToLimit = 3600;
  auto dot = UsageChart::limitDot(a, kStart);
  ASSERT_TRUE(dot);
  // The dot lies timeToLimit seconds after now, on the 100 line; with kStart at noon UTC, one hour
  // ahead reads 1:00 PM.
  EXPECT_EQ(dot->point, (ChartPoint{at(3600), 100}));
  EXPECT_EQ(dot->label, "limit ~1:00 PM");
  a.timeToLimit = 2 * 86400;
  // Two days ahead, the label adds the weekday, since the time alone would be ambiguous.
  EXPECT_EQ(UsageChart::limitDot(a, kStart)->label, "limit ~Fri 12:00 PM");
  // Neither a window already limited nor one without a time to the limit gets a dot.
  a.status = OvelStatus::limited;
  EXPECT_FALSE(UsageChart::limitDot(a, kStart));
  a.status = OvelStatus::atRisk;
  a.timeToLimit.reset();
  EXPECT_FALSE(UsageChart::limitDot(a, kStart));
  Format::setTimeZone({});
}

// The scale maps 0..110 onto a 220-pixel height, flipped: y(100) = 220 − 100/110 × 220 = 20, and
// y(0) is the bottom edge. The x axis is 100 s across 100 px, so at(25) lands at 25.
TEST(UsageChartTest, PercentMarksStopAtOneHundredUnderTheCeiling) {
  EXPECT_EQ(UsageChart::kPercentMarks, (std::array<double, 5>{0, 25, 50, 75, 100}));
  ChartScale scale(QRectF(0, 0, 100, 220), kStart, at(100), 0, 110);
  EXPECT_DOUBLE_EQ(scale.y(100), 20);
  EXPECT_DOUBLE_EQ(scale.y(0), 220);
  EXPECT_DOUBLE_EQ(scale.x(at(25)), 25);
}

TEST(UsageChartTest, LegendHasItsFourKeysInOrder) {
  UsageChart chart;
  chart.setData(assessed(WindowKind::session(), 80, 10, 2, OvelStatus::atRisk), {}, kStart, 110);
  std::vector<QString> labels;
  for (LegendKey* key : chart.legend()) labels.push_back(key->label());
  EXPECT_EQ(labels, (std::vector<QString>{"used", "at this ovel", "even ovel", "limit"}));
  // The used and projection keys take the window's status colour; the limit key is a translucent
  // red.
  EXPECT_EQ(chart.legend()[0]->color(), ThemeColor::status(OvelStatus::atRisk));
  EXPECT_EQ(chart.legend()[1]->color(), ThemeColor::status(OvelStatus::atRisk));
  EXPECT_EQ(chart.legend()[3]->color(), ThemeColor::systemRed().withAlpha(0.6));
}

// Pixels are the behaviour here: a line above the ceiling is cut at the
// plot's top edge and leaves the annotation room above it clear.
TEST(UsageChartTest, MarksAboveTheCeilingAreCutAtThePlotsTop) {
  // A window at 115 against a ceiling of 110, with 199 minute-spaced samples at 115 reaching back
  // from now, so the line sits above the ceiling the whole way.
  auto a = assessed(WindowKind::session(), 115, std::nullopt, std::nullopt, OvelStatus::limited, at(3600));
  std::vector<HistorySample> samples;
  for (int minute = 1; minute < 200; ++minute) samples.push_back(sample(115, at(-60.0 * minute)));
  UsageChart chart;
  chart.setPalette(Theme::palette(Appearance::light));
  chart.resize(400, 230);
  chart.setData(a, samples, kStart, 110);
  // Activates the layout so the legend has its real height before it is measured and the chart is
  // rendered.
  chart.layout()->activate();
  QImage image(chart.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  chart.render(&image);
  // The plot is rebuilt from the chart's height minus the legend and 10 px, so its top matches the
  // painted one.
  QRectF plot = UsageChart::plotRect(QSizeF(400, chart.height() - 10 - chart.legend()[0]->height()));
  int reddish = 0;
  // Scans the annotation band above the plot's top for strong red pixels, which would mean the
  // over-ceiling line leaked upward.
  for (int x = 0; x < static_cast<int>(plot.right()); ++x)
    for (int y = 0; y < static_cast<int>(plot.top()); ++y) {
      QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > 200 && pixel.green() < 150) ++reddish;
    }
  EXPECT_EQ(reddish, 0);
  // Below the edge, the area under the line fills the plot.
  EXPECT_NE(image.pixelColor(static_cast<int>(plot.center().x()) - 60, static_cast<int>(plot.top()) + 3),
            QColor(Qt::white));
}

// A window read now at `used`, climbing at `rate` points an hour from its
// start, with its reset `hoursToReset` ahead (or a planned reset sooner):
// the verdict the engine would give, and the readings behind it.
struct Chart {
  // Each test chart carries a label for tracing, the assessment built below and the readings drawn
  // from it.
  const char* name;
  WindowAssessment assessment;
  std::vector<ChartPoint> points;
};

Chart chartOf(const char* name, WindowKind kind, double used, double rate, double hoursToReset,
              std::optional<double> hoursToPlanned = std::nullopt) {
  double length = kind.duration();
  auto a = assessed(kind, used, rate, rate * 0.8, used >= 100 ? OvelStatus::limited : OvelStatus::atRisk,
                    at(hoursToReset * 3600));
  if (hoursToPlanned) a.plannedResetAt = at(*hoursToPlanned * 3600);
  // A planned reset shortens the horizon: "planned reset" projects 60 + 2 × 30 = 120 rather than
  // using the 100 hours to the scheduled reset.
  double horizon = hoursToPlanned.value_or(hoursToReset);
  a.projectedAtReset = used + rate * horizon;
  // No time to the limit is set from 100 on, or when the projection stays at or under 100, so
  // those charts get no dot and no label.
  if (used < 100 && *a.projectedAtReset > 100) a.timeToLimit = (100 - used) / rate * 3600;
  std::vector<ChartPoint> points;
  // Elapsed time is the window length minus what is left; readings come every 300 s from the
  // window's start.
  double elapsed = length - hoursToReset * 3600;
  for (double t = 0; t < elapsed; t += 300) {
    // A little faster of late than at first, as real use tends to run.
    double share = t / elapsed;
    // The factor 0.6s + 0.4s² goes from 0 to 1 as the share s goes from 0 to 1, so the readings
    // rise towards the value now.
    points.push_back({at(t - elapsed), used * (0.6 * share + 0.4 * share * share)});
  }
  // The loop stops short of now, so the reading now is appended as the last point.
  points.push_back({kStart, used});
  return {name, a, points};
}

// The "limited" chart is at 100 and has no time to the limit; each of the others has one, from 600
// s for the steep one up to 26.25 hours for the week.
std::vector<Chart> labelledCharts() {
  return {
      chartOf("at-risk session", WindowKind::session(), 71, 27, 1.6),
      chartOf("at-risk week", WindowKind::week(), 79, 0.8, 30),
      chartOf("limited", WindowKind::session(), 100, 20, 0.7),
      chartOf("planned reset", WindowKind::week(), 60, 2, 100, 30),
      chartOf("projection ending near the top", WindowKind::session(), 95, 4, 1.5),
      chartOf("limit soon, early in the window", WindowKind::session(), 40, 100, 4.5),
      chartOf("steep, near the reset", WindowKind::session(), 90, 60, 0.5),
  };
}

// The limit label never lies on the used line or the projection, nor on
// "now", the time labels or the percent column, in any of these charts at
// the widths the dashboard gives it; it needs no plate for any of them.
TEST(UsageChartLabelTest, TheLimitLabelLiesClearOfTheLines) {
  Format::setTimeZone("UTC");
  for (const Chart& chart : labelledCharts()) {
    for (QSizeF size : {QSizeF(600, 200), QSizeF(660, 230), QSizeF(760, 230), QSizeF(1100, 260)}) {
      SCOPED_TRACE(std::string(chart.name) + " at " + std::to_string(size.width()));
      const WindowAssessment& a = chart.assessment;
      // The label gets the chart's readings so it can steer clear of the used line as well as the
      // projection.
      auto label = UsageChart::limitLabel(a, chart.points, kStart, 110, size);
      if (a.status == OvelStatus::limited) {
        EXPECT_FALSE(label);
        continue;
      }
      ASSERT_TRUE(label);
      EXPECT_TRUE(label->text.startsWith(QStringLiteral("limit ~")));
      EXPECT_FALSE(label->plate);
      ChartScale scale = UsageChart::scale(a, kStart, 110, size);
      auto lines = UsageChart::lines(a, chart.points, kStart, 110, scale);
      ASSERT_EQ(lines.size(), 2u) << "the used line and the projection";
      for (const QPolygonF& line : lines) EXPECT_FALSE(lineMeets(line, label->box, 0));
      // The box may rise above the plot into the annotation room, but not past its right or bottom
      // edge.
      EXPECT_TRUE(QRectF(0, 0, scale.plot().right(), scale.plot().bottom()).contains(label->box));
      if (auto now = UsageChart::nowLabel(scale, kStart, size)) { EXPECT_FALSE(now->intersects(label->box)); }
      QPointF dot = scale.map({at(*a.timeToLimit), 100});
      // Grown by 3 px each way, the box still must not cover the dot it labels.
      EXPECT_FALSE(label->box.adjusted(-3, -3, 3, 3).contains(dot)) << "the dot shows";
    }
  }
  Format::setTimeZone({});
}

// With nowhere clear beside its dot, the label stands on a plate inside the chart.
TEST(UsageChartLabelTest, CrowdedTheLimitLabelGetsAPlate) {
  // The steep chart hits the limit 600 s after now, close to the right edge.
  Chart chart = chartOf("steep", WindowKind::session(), 90, 60, 0.5);
  // Lines drawn across every place beside the dot.
  std::vector<QPolygonF> lines;
  QSizeF size(300, 200);
  ChartScale scale = UsageChart::scale(chart.assessment, kStart, 110, size);
  QPointF dot = scale.map({at(*chart.assessment.timeToLimit), 100});
  // The candidate places are 80 × 14 boxes around the dot, tried in order.
  auto places = placesBeside(QSizeF(80, 14), dot, 3, 3);
  // A diagonal across each place is enough to block it, since a line meeting a box blocks it.
  for (const QRectF& place : places) lines.push_back(QPolygonF({place.topLeft(), place.bottomRight()}));
  EXPECT_FALSE(firstClearPlace(places, QRectF(0, 0, 300, 200), lines, 2));
  // An empty span over the same vector leaves every place clear, so the first comes back.
  EXPECT_EQ(firstClearPlace(places, QRectF(0, 0, 300, 200), std::span<const QPolygonF>(lines).first(0), 2),
            std::optional(places.front()))
      << "clear, the first choice is centred above the dot";
  // At 40 × 40 px nothing fits beside the dot, so the label falls back to a plate and must still
  // start inside the chart.
  auto tiny = UsageChart::limitLabel(chart.assessment, chart.points, kStart, 110, QSizeF(40, 40));
  ASSERT_TRUE(tiny);
  EXPECT_TRUE(tiny->plate);
  EXPECT_GE(tiny->box.top(), 0);
  EXPECT_GE(tiny->box.left(), 0);
}

TEST(ChartScaleTest, ALineMeetsABoxWhereAnySegmentPassesWithinTheMargin) {
  // The box spans x 10..30 and y 10..20.
  QRectF box(10, 10, 20, 10);
  struct Case {
    const char* name;
    QPolygonF line;
    double margin;
    bool meets;
  } cases[] = {
      {"across", QPolygonF(QList<QPointF>{{0, 0}, {40, 30}}), 0, true},
      {"ending inside", QPolygonF(QList<QPointF>{{0, 15}, {15, 15}}), 0, true},
      {"wholly inside", QPolygonF(QList<QPointF>{{12, 12}, {14, 14}}), 0, true},
      {"beside", QPolygonF(QList<QPointF>{{0, 0}, {40, 5}}), 0, false},
      {"beside, within the margin", QPolygonF(QList<QPointF>{{0, 8}, {40, 8}}), 2, true},
      {"past a corner", QPolygonF(QList<QPointF>{{25, 0}, {40, 15}}), 0, false},
      {"vertical, left of it", QPolygonF(QList<QPointF>{{9, 0}, {9, 40}}), 0, false},
      {"vertical, through it", QPolygonF(QList<QPointF>{{11, 0}, {11, 40}}), 0, true},
      {"second segment", QPolygonF(QList<QPointF>{{0, 0}, {5, 0}, {20, 15}}), 0, true},
      {"a point inside", QPolygonF(QList<QPointF>{{20, 15}}), 0, true},
      {"a point outside", QPolygonF(QList<QPointF>{{50, 15}}), 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(lineMeets(c.line, box, c.margin), c.meets) << c.name;
}

// Each time label stands centred on its mark; one that would not fit
// beside the percent column, or past the left edge, is left out.
TEST(UsageChartLabelTest, TimeLabelsStayCentredOnTheirMarksOrAreLeftOut) {
  Format::setTimeZone("UTC");
  QSizeF size(600, 230);
  // kStart is noon: marks fall on the hours, the last five minutes before the reset.
  auto a = assessed(WindowKind::session(), 40, std::nullopt, std::nullopt, OvelStatus::comfortable, at(5 * 60));
  ChartScale scale = UsageChart::scale(a, kStart, 110, size);
  TimeMarks marks = timeMarks(scale.start(), scale.end(), UsageChart::kDesiredTimeMarks, "UTC");
  ASSERT_FALSE(marks.marks.empty());
  ASSERT_EQ(marks.marks.back(), kStart) << "a mark 5 minutes before the plot's right edge";
  auto labels = UsageChart::timeLabels(scale, size, "UTC");
  // The kStart mark's label would run into the percent column, so it alone is dropped instead of
  // being shifted off its mark.
  ASSERT_EQ(labels.size(), marks.marks.size() - 1) << "the mark beside the percent column has no label";
  EXPECT_NE(labels.back().mark, kStart);
  for (const auto& label : labels) {
    EXPECT_NEAR(label.box.center().x(), scale.x(label.mark), 0.01) << label.text.toStdString();
    EXPECT_GE(label.box.left(), 0);
    EXPECT_LE(label.box.right(), scale.plot().right());
  }
  // Every chart of the table keeps its labels on their marks at every width.
  for (const Chart& chart : labelledCharts())
    for (double width : {360.0, 600.0, 760.0}) {
      // Inside this loop, at names the scale and hides the at() time helper.
      ChartScale at = UsageChart::scale(chart.assessment, kStart, 110, QSizeF(width, 230));
      for (const auto& label : UsageChart::timeLabels(at, QSizeF(width, 230), "UTC")) {
        EXPECT_NEAR(label.box.center().x(), at.x(label.mark), 0.01) << chart.name;
        EXPECT_LE(label.box.right(), at.plot().right()) << chart.name;
      }
    }
  Format::setTimeZone({});
}

TEST(ChartScaleTest, TimeMarksFallOnWholeLocalSteps) {
  struct Case {
    const char* name;
    Date start;
    Date end;
    const char* zone;
    double step;
    std::vector<Date> marks;
  } cases[] = {
      {"a session on whole hours",
       at(-6180),
       at(11820),
       "UTC",
       3600,
       {at(-3600), kStart, at(3600), at(7200), at(10800)}},
      {"a week on midnights",
       at(-kWeekLength),
       kStart,
       "UTC",
       86400,
       {at(-6.5 * 86400), at(-5.5 * 86400), at(-4.5 * 86400), at(-3.5 * 86400), at(-2.5 * 86400), at(-1.5 * 86400),
        at(-0.5 * 86400)}},
      {"an hour in ten-minute steps",
       at(-3600),
       kStart,
       "UTC",
       600,
       {at(-3600), at(-3000), at(-2400), at(-1800), at(-1200), at(-600), kStart}},
      {"whole hours half an hour off UTC",
       at(-6180),
       at(11820),
       "Asia/Kolkata",
       3600,
       {at(-5400), at(-1800), at(1800), at(5400), at(9000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TimeMarks marks = timeMarks(c.start, c.end, 5, c.zone);
    EXPECT_EQ(marks.step, c.step);
    EXPECT_EQ(marks.marks, c.marks);
  }
  // An empty range yields no marks.
  EXPECT_TRUE(timeMarks(kStart, kStart, 5, "UTC").marks.empty());
}

TEST(ChartScaleTest, ThinningKeepsEveryTurnAndTheLastPoint) {
  // 100 px over 10000 s puts 100 s of readings in each pixel column, 101 columns counting the
  // right edge.
  ChartScale scale(QRectF(0, 0, 100, 100), kStart, at(10000), 0, 110);
  std::vector<ChartPoint> points;
  for (int i = 0; i < 10000; ++i) {
    // A climb with a reset to 0 halfway through a column.
    double value = i < 5025 ? i / 100.0 : (i - 5025) / 100.0;
    points.push_back({at(i), value});
  }
  // The last point breaks the climb, so it must be kept as it is.
  points.push_back({at(10000), 3});
  std::vector<ChartPoint> thinned = thinToColumns(points, scale);
  // At most four points per column survive: 4 × 101.
  EXPECT_LE(thinned.size(), 4u * 101u);
  EXPECT_EQ(thinned.front(), points.front());
  EXPECT_EQ(thinned.back(), points.back());
  EXPECT_NE(std::find(thinned.begin(), thinned.end(), points[5024]), thinned.end());
  EXPECT_NE(std::find(thinned.begin(), thinned.end(), points[5025]), thinned.end());
  EXPECT_TRUE(std::is_sorted(thinned.begin(), thinned.end(),
                             [](const ChartPoint& a, const ChartPoint& b) { return a.time < b.time; }));

  // A short history comes back as it was, though its 300 points fall in three columns.
  std::vector<ChartPoint> few(points.begin(), points.begin() + 300);
  EXPECT_EQ(thinToColumns(few, scale), few);
}

TEST(ChartScaleTest, SimplifyingKeepsTheEndsAndEveryVisibleCorner) {
  // A gentle climb, a drop to the floor (a reset), and a flat stretch.
  QPolygonF line;
  // The 0.1 zigzag on odd x stays inside the 0.25 tolerance, so the climb should shrink to its
  // ends; at x = 100 it reaches exactly 50.
  for (int x = 0; x <= 100; ++x) line << QPointF(x, 100 - x * 0.5 + (x % 2) * 0.1);
  // The drop from (100, 50) to (100.5, 100) and the flat run after it give two corners that must
  // be kept.
  line << QPointF(100.5, 100);
  for (int x = 101; x <= 200; ++x) line << QPointF(x, 100);
  QPolygonF kept = simplifyPolyline(line, 0.25);
  EXPECT_LT(kept.size(), 10);
  EXPECT_EQ(kept.front(), line.front());
  EXPECT_EQ(kept.back(), line.back());
  EXPECT_TRUE(kept.contains(QPointF(100, 50)));
  EXPECT_TRUE(kept.contains(QPointF(100.5, 100)));
  // Every point dropped lies within the tolerance of the line drawn.
  QPainterPath drawn;
  drawn.addPolygon(kept);
  QPainterPathStroker band;
  // A stroke twice the tolerance wide, plus a hair for rounding, covers everything within 0.25 px
  // of the kept line.
  band.setWidth(2 * 0.25 + 1e-6);
  QPainterPath within = band.createStroke(drawn);
  for (const QPointF& point : line) EXPECT_TRUE(within.contains(point) || kept.contains(point)) << point.x();

  // With only two points there is nothing to drop.
  QPolygonF two = {QPointF(0, 0), QPointF(1, 1)};
  EXPECT_EQ(simplifyPolyline(two, 0.25), two);
}

TEST(UsageChartSectionTest, SelectionIsThePickElseTheSteerElseTheSession) {
  auto week = assessed(WindowKind::week(), 30);
  // With no pick, the steer's window is charted; with neither, the session; a pick wins over the
  // steer.
  EXPECT_EQ(UsageChartSection::chartSelection(std::nullopt, week), WindowKind::week());
  EXPECT_EQ(UsageChartSection::chartSelection(std::nullopt, std::nullopt), WindowKind::session());
  EXPECT_EQ(UsageChartSection::chartSelection(opus(), week), opus());

  std::vector<WindowAssessment> all = {assessed(WindowKind::session(), 10), week};
  // The lookup returns a pointer into the given vector, or null when no assessment has that kind.
  EXPECT_EQ(UsageChartSection::selectedAssessment(WindowKind::week(), all), &all[1]);
  EXPECT_EQ(UsageChartSection::selectedAssessment(opus(), all), nullptr);
}

class UsageChartSectionWidgetTest : public DashboardTest {};

TEST_F(UsageChartSectionWidgetTest, FollowsTheSteerUntilTheUserPicks) {
  // The watch demo steers to the week, so the picker opens on its second title.
  showDemo(Demo::Scenario::watch);
  ASSERT_EQ(model->steerAssessment()->window.kind, WindowKind::week());
  UsageChartSection section(*model);
  EXPECT_EQ(section.picker()->titles(), (QStringList{"Session", "Week", "Week \u00B7 Opus"}));
  EXPECT_EQ(section.picker()->currentIndex(), 1);
  EXPECT_FALSE(section.chart()->isHidden());
  EXPECT_EQ(section.chart()->shownPoints().back().value, model->week()->window.usedPercent);

  // Emitting activated stands in for a user's click on the first segment.
  emit section.picker()->activated(0);
  EXPECT_EQ(section.chartKind(), WindowKind::session());
  // After a refresh the pick holds instead of returning to the steer's week.
  section.refresh();
  EXPECT_EQ(section.picker()->currentIndex(), 0);
  EXPECT_EQ(section.chart()->shownPoints().back().value, model->session()->window.usedPercent);
}

TEST_F(UsageChartSectionWidgetTest, NoChartUntilAWindowWithAReadingIsPicked) {
  // Without a reset time there is no burn rate, so no steer either.
  feed({reading(WindowKind::week(), 30, std::nullopt, kStart)});
  ASSERT_FALSE(model->steerAssessment());
  UsageChartSection section(*model);
  EXPECT_EQ(section.picker()->titles(), QStringList{"Week"});
  // With no steer and no pick, nothing is selected and the chart is hidden.
  EXPECT_EQ(section.picker()->currentIndex(), -1);
  EXPECT_TRUE(section.chart()->isHidden());
  emit section.picker()->activated(0);
  EXPECT_EQ(section.picker()->currentIndex(), 0);
  EXPECT_FALSE(section.chart()->isHidden());
}

TEST_F(UsageChartSectionWidgetTest, ALongWindowTitleCutsThePickerNotTheHeading) {
  // "Week · " and the model's name: 40 characters in all.
  WindowKind longModel = WindowKind::weekModel(std::string(33, 'x'));
  ASSERT_EQ(QString::fromStdString(longModel.title()).size(), 40);
  feed({sessionReading(40, kStart), weekReading(30, kStart), reading(longModel, 20, at(4 * kDay), kStart)});
  DashboardView dashboard(
      *model, integrations, [](SettingsTab) {}, true);
  // At the dashboard's minimum width, the heading and picker share one row too narrow for both at
  // full size.
  layOut(dashboard, DashboardView::kMinimumWidth, 900);
  UsageChartSection* section = dashboard.usageChart();
  TextView* heading = section->heading();
  // Joining the shown lines with spaces gives back the text only if every break fell at a space
  // and no word was cut.
  EXPECT_EQ(heading->shownLines().join(QLatin1Char(' ')), heading->text()) << "lines break at spaces only";
  SegmentedControl* picker = section->picker();
  EXPECT_LE(picker->geometry().right(), section->width());
  EXPECT_GT(picker->x(), heading->geometry().right());
  // The picker shrinks below its preferred width and cuts titles, while the first two stay whole.
  EXPECT_LT(picker->width(), picker->sizeHint().width()) << "the picker gives way";
  QStringList shown = picker->shownTitles();
  EXPECT_EQ(shown[0], QStringLiteral("Session"));
  EXPECT_EQ(shown[1], QStringLiteral("Week"));
}

}  // namespace
}  // namespace ovel
