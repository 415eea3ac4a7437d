/*
 * Draws the chart of one limit window. UsageChart keeps the assessment, the time now, the ceiling
 * and the merged points that setData stores, and its private Plot paints from them. The geometry
 * lives in static functions (domain, scale, plot rectangle, lines, label places), so the painter
 * and any caller get the same answers for the same size. A paint draws a cached axes pixmap, then
 * the marks clipped to the plot, then the unclipped labels. LegendKey paints a short stroke in its
 * margin, followed by a text label.
 */
#include "dashboard/UsageChart.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/engine/EngineConstants.h"
#include "model/Format.h"
#include "ui/TextView.h"
#include "ui/Theme.h"

namespace ovel {
namespace {

constexpr double kAreaOpacity = 0.12;
constexpr double kLimitRuleOpacity = 0.5;
constexpr double kLegendLimitOpacity = 0.6;
constexpr double kNowRuleOpacity = 0.5;
constexpr double kDotSide = 6;  // a symbol of 36 square points
constexpr double kNowLabelGap = 2;
constexpr double kDotLabelGap = 3;
constexpr double kAxisLabelGap = 4;
// How near a label may come to a line: half the widest pen and the
// antialiased pixel beside it.
constexpr double kLabelLineMargin = 2;
constexpr double kPlateRadius = 3;
// How far (in points) a drawn line may stray from the readings, to spare
// stroking points that would not show.
constexpr double kLineTolerance = 0.25;
constexpr int kLegendSpacing = 14;
constexpr int kChartSpacing = 10;
constexpr int kSwatchWidth = 18;
constexpr int kSwatchHeight = 6;
constexpr int kKeySpacing = 5;

// A fixed colour, the same in every palette, used for the even line and the now rule.
ThemeColor gray() { return ThemeColor::fixed(QColor::fromRgbF(0.557f, 0.557f, 0.576f)); }

QFont labelFont() { return Theme::font(TextStyle::caption2); }

// Rounded up so that label boxes and the plot's margins fall on whole points.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).lineSpacing()); }

// Truncates toward zero, so 99.9 shows as "99%"; the percent marks are whole numbers anyway.
QString percentLabel(double value) { return QString::number(static_cast<long long>(value)) + QLatin1Char('%'); }

// A text centred on `x` with its bottom at `bottom`, kept inside `bounds`.
QRectF labelBoxAbove(const QString& text, const QFont& font, double x, double bottom, const QRectF& bounds) {
  // The extra 2 points of width keep antialiased glyph edges inside the box.
  QFontMetricsF metrics(font);
  QRectF box(0, 0, metrics.horizontalAdvance(text) + 2, lineHeight(font));
  box.moveCenter({x, 0});
  box.moveBottom(bottom);
  // The left edge is checked first and the right edge last, so a box wider than bounds ends up
  // flush right.
  if (box.left() < bounds.left()) box.moveLeft(bounds.left());
  if (box.right() > bounds.right()) box.moveRight(bounds.right());
  return box;
}

}  // namespace

// Used is solid and 2 wide; even is dotted with round caps; the projection is dashed; the limit
// rule is solid.
const StrokeStyle UsageChart::kUsedStyle{2, Qt::FlatCap, {}};
const StrokeStyle UsageChart::kEvenStyle{1, Qt::RoundCap, {1, 3}};
const StrokeStyle UsageChart::kProjectionStyle{1.5, Qt::FlatCap, {5, 4}};
const StrokeStyle UsageChart::kLimitStyle{1, Qt::FlatCap, {}};

// The chart area above the legend.
class UsageChart::Plot final : public QWidget {
 public:
  explicit Plot(const UsageChart& chart) : chart_(chart) {
    // Expanding so the plot takes all the column's height above the legend.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  // What the grid and its labels depend on; they are drawn again only when
  // one of these changes, which a new reading seldom does.
  struct AxesKey {
    QSize size;
    qreal pixelRatio;
    Date start;
    Date end;
    double ceiling;
    // Colours are kept as rgba values so that a palette change invalidates the cache.
    QRgb separator;
    QRgb label;
    // The time marks depend on the time zone, so a change of zone redraws the grid.
    std::string zone;

    bool operator==(const AxesKey&) const = default;
  };

  const QPixmap& axes(const ChartScale& scale, qreal pixelRatio);
  void paintAxes(QPainter& painter, const ChartScale& scale) const;
  void paintMarks(QPainter& painter, const ChartScale& scale, const QColor& tint) const;
  void paintAnnotations(QPainter& painter, const ChartScale& scale, const QColor& tint) const;

  const UsageChart& chart_;
  std::optional<AxesKey> axesKey_;
  // Cached grid and axis labels, valid while axesKey_ matches.
  QPixmap axes_;
};

LegendKey::LegendKey(const QString& label, ThemeColor color, StrokeStyle style, QWidget* parent)
    : QWidget(parent),
      label_(label),
      color_(std::move(color)),
      style_(std::move(style)),
      text_(new TextView(label, labelFont(), ThemeColor::of(ColorRole::secondary))) {
  text_->setSingleLine();
  auto* row = new QHBoxLayout(this);
  // The swatch is painted in the margin before the label.
  row->setContentsMargins(kSwatchWidth + kKeySpacing, 0, 0, 0);
  row->addWidget(text_);
}

void LegendKey::setColor(ThemeColor color) {
  // An unchanged colour skips the repaint.
  if (color == color_) return;
  color_ = std::move(color);
  update();
}

void LegendKey::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(style_.pen(color_.resolve(palette())));
  // This amounts to height/2: at a height of 16, (16 − 6) / 2 + 3 = 8.
  double middle = (height() - kSwatchHeight) / 2.0 + kSwatchHeight / 2.0;
  // Inset by 1 at each end so that round caps stay inside the swatch.
  painter.drawLine(QPointF(1, middle), QPointF(kSwatchWidth - 1, middle));
}

UsageChart::UsageChart(QWidget* parent) : QWidget(parent), plot_(new Plot(*this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kChartSpacing);
  column->addWidget(plot_, 1);
  auto* keys = new QHBoxLayout;
  keys->setSpacing(kLegendSpacing);
  ThemeColor tint = ThemeColor::brand();
  // setData retints keys 0 and 1 by index, so this order matters.
  legend_ = {
      new LegendKey(QStringLiteral("used"), tint, kUsedStyle),
      new LegendKey(QStringLiteral("at this ovel"), tint, kProjectionStyle),
      new LegendKey(QStringLiteral("even ovel"), gray(), kEvenStyle),
      new LegendKey(QStringLiteral("limit"), ThemeColor::systemRed().withAlpha(kLegendLimitOpacity), kLimitStyle)};
  for (LegendKey* key : legend_) keys->addWidget(key);
  keys->addStretch();
  column->addLayout(keys);
}

void UsageChart::setData(const WindowAssessment& assessment, std::vector<HistorySample> samples, Date now,
                         double ceiling) {
  assessment_ = assessment;
  now_ = now;
  // A negative ceiling is clamped to 0.
  ceiling_ = std::max(ceiling, 0.0);
  points_ = points(assessment, samples, now);
  // Only "used" and "at this ovel" follow the status; the gray and red keys keep their colours.
  ThemeColor tint = ThemeColor::status(assessment.status);
  legend_[0]->setColor(tint);
  legend_[1]->setColor(tint);
  plot_->update();
}

std::pair<Date, Date> UsageChart::xDomain(const WindowAssessment& assessment, Date now) {
  // For a reset at 17:00 and a duration of 18000 seconds, the domain is 12:00 to 17:00.
  if (const auto& reset = assessment.window.resetsAt)
    return {addSeconds(*reset, -assessment.window.kind.duration()), *reset};
  return {addSeconds(now, -kHour), now};
}

std::vector<ChartPoint> UsageChart::points(const WindowAssessment& assessment, std::span<const HistorySample> samples,
                                           Date now) {
  // A pair, not bindings: clang before 16 cannot capture bindings.
  std::pair<Date, Date> domain = xDomain(assessment, now);
  // Both ends are inclusive.
  auto inside = [&domain](Date time) { return time >= domain.first && time <= domain.second; };
  std::vector<ChartPoint> points;
  points.reserve(samples.size() + 1);
  for (const HistorySample& sample : samples)
    if (inside(sample.observedAt)) points.push_back({sample.observedAt, sample.usedPercent});
  const UsageWindow& current = assessment.window;
  // The current reading is appended after the samples, so the stable sort leaves it last among
  // points with equal times, and the merge below keeps it.
  if (inside(current.observedAt)) points.push_back({current.observedAt, current.usedPercent});
  // Stable, so that of points at one time the later one given stays last.
  std::stable_sort(points.begin(), points.end(),
                   [](const ChartPoint& a, const ChartPoint& b) { return a.time < b.time; });
  std::vector<ChartPoint> merged;
  merged.reserve(points.size());
  for (const ChartPoint& point : points) {
    // A later point at the same time replaces the earlier one.
    if (!merged.empty() && merged.back().time == point.time) merged.back() = point;
    else merged.push_back(point);
  }
  return merged;
}

std::optional<ChartPoint> UsageChart::projectionEnd(const WindowAssessment& assessment, Date now, double ceiling) {
  const auto& projected = assessment.projectedAtReset;
  if (!assessment.window.resetsAt || !projected) return std::nullopt;
  double used = assessment.window.usedPercent;
  // Above the chart already, the cut would fall at or before now and draw
  // the line backwards in time.
  if (used >= ceiling) return std::nullopt;
  // The engine projects to the planned reset when one cuts the window
  // short; ending there keeps the line's slope the burn rate.
  Date end = *assessment.horizon();
  double p = *projected;
  if (ceiling < p && used < p) {
    // For used 60, ceiling 110, projected 160 and a horizon two hours away: fraction = 50 / 100 =
    // 0.5, so the line ends one hour from now at 110.
    double fraction = (ceiling - used) / (p - used);
    return ChartPoint{addSeconds(now, fraction * secondsBetween(end, now)), ceiling};
  }
  // Otherwise the line ends at the horizon at the projected value; a projection at or below the
  // use ends there too.
  return ChartPoint{end, p};
}

std::optional<std::array<ChartPoint, 2>> UsageChart::evenLine(const WindowAssessment& assessment) {
  const auto& reset = assessment.window.resetsAt;
  if (!reset) return std::nullopt;
  // The line runs from 0 to 100 whatever the ceiling; with a ceiling below 100 its top is cut off
  // by the clip.
  return std::array<ChartPoint, 2>{ChartPoint{addSeconds(*reset, -assessment.window.kind.duration()), 0},
                                   ChartPoint{*reset, 100}};
}

std::optional<UsageChart::LimitDot> UsageChart::limitDot(const WindowAssessment& assessment, Date now) {
  // No dot without a time to the limit, or once the status is limited.
  if (!assessment.timeToLimit || assessment.status == OvelStatus::limited) return std::nullopt;
  Date at = addSeconds(now, *assessment.timeToLimit);
  return LimitDot{{at, 100}, "limit ~" + Format::clock(at, now)};
}

ChartScale UsageChart::scale(const WindowAssessment& assessment, Date now, double ceiling, QSizeF size) {
  auto [start, end] = xDomain(assessment, now);
  // y runs from 0 at the bottom to the ceiling at the top.
  return ChartScale(plotRect(size), start, end, 0, ceiling);
}

QPolygonF UsageChart::usedLine(std::span<const ChartPoint> points, const ChartScale& scale) {
  std::vector<ChartPoint> shown = thinToColumns(points, scale);
  QPolygonF mapped;
  mapped.reserve(static_cast<qsizetype>(shown.size()));
  for (const ChartPoint& point : shown) mapped << scale.map(point);
  // Thinning to pixel columns comes before mapping; the simplification runs afterwards, in points.
  return simplifyPolyline(mapped, kLineTolerance);
}

std::vector<QPolygonF> UsageChart::lines(const WindowAssessment& assessment, std::span<const ChartPoint> points,
                                         Date now, double ceiling, const ChartScale& scale) {
  std::vector<QPolygonF> lines;
  // A single point strokes nothing, so it adds no line.
  if (QPolygonF used = usedLine(points, scale); used.size() > 1) lines.push_back(used);
  if (auto end = projectionEnd(assessment, now, ceiling))
    lines.push_back(QPolygonF({scale.map({now, assessment.window.usedPercent}), scale.map(*end)}));
  return lines;
}

std::optional<QRectF> UsageChart::nowLabel(const ChartScale& scale, Date now, QSizeF size) {
  const QRectF& plot = scale.plot();
  double x = scale.x(now);
  if (x < plot.left() || x > plot.right()) return std::nullopt;
  // The label's bottom sits kNowLabelGap above the plot, kept within the whole chart area.
  return labelBoxAbove(QStringLiteral("now"), labelFont(), x, plot.top() - kNowLabelGap, QRectF(QPointF(), size));
}

std::optional<UsageChart::LimitLabel> UsageChart::limitLabel(const WindowAssessment& assessment,
                                                             std::span<const ChartPoint> points, Date now,
                                                             double ceiling, QSizeF size) {
  auto dot = limitDot(assessment, now);
  if (!dot) return std::nullopt;
  ChartScale at = scale(assessment, now, ceiling, size);
  QString text = QString::fromStdString(dot->label);
  QFont bold = Theme::font(TextStyle::caption2, QFont::DemiBold);
  QSizeF textSize(QFontMetricsF(bold).horizontalAdvance(text) + 2, lineHeight(bold));
  // These are the candidate places around the dot in order of preference; the first one clear
  // wins.
  std::vector<QRectF> places = placesBeside(textSize, at.map(dot->point), kDotSide / 2, kDotLabelGap);
  // Crowded near its dot ("now" above, the projection rising to it), the
  // label goes lower down, under the projection, still ending by the dot.
  QRectF under = places[4];  // below, ending before the dot
  // Adds copies of that place stepped one point lower each time, down to the plot's bottom; they
  // are tried only after every place beside the dot.
  for (under.translate(0, 1); under.bottom() <= at.plot().bottom(); under.translate(0, 1)) places.push_back(under);
  // Collision tests use the same lines, at the same scale, that paintMarks draws.
  std::vector<QPolygonF> drawn = lines(assessment, points, now, ceiling, at);
  std::vector<QRectF> taken;
  if (auto nowBox = nowLabel(at, now, size)) taken.push_back(*nowBox);
  // Left of the percent labels, above the time labels.
  QRectF bounds(0, 0, at.plot().right(), at.plot().bottom());
  if (auto clear = firstClearPlace(places, bounds, drawn, kLabelLineMargin, taken)) return LimitLabel{text, *clear};
  // When nothing is clear, the first place is pulled inside the bounds horizontally and below the
  // top edge, and is drawn on a plate; if the label is wider than the bounds it starts at 0.
  QRectF fallback = places.front();
  fallback.moveLeft(std::clamp(fallback.left(), 0.0, std::max(bounds.right() - fallback.width(), 0.0)));
  fallback.moveTop(std::max(fallback.top(), 0.0));
  return LimitLabel{text, fallback, true};
}

std::vector<UsageChart::TimeLabel> UsageChart::timeLabels(const ChartScale& scale, QSizeF size, std::string_view zone) {
  QFont font = labelFont();
  QFontMetricsF metrics(font);
  // The same marks as the grid lines in paintAxes, so each label sits under its line.
  TimeMarks marks = timeMarks(scale.start(), scale.end(), kDesiredTimeMarks, zone);
  std::vector<TimeLabel> labels;
  for (Date mark : marks.marks) {
    // Dates are shown once the marks are a day or more apart.
    QString text = QString::fromStdString(Format::axisMark(mark, marks.step >= kDay));
    QSizeF textSize(metrics.horizontalAdvance(text) + 2, lineHeight(font));
    // The percent labels' column begins at the plot's right edge.
    auto box = centredLabel(textSize, scale.x(mark), scale.plot().bottom() + kAxisLabelGap / 2, 0,
                            std::min(scale.plot().right(), size.width()));
    if (box) labels.push_back({mark, text, *box});
  }
  return labels;
}

QRectF UsageChart::plotRect(QSizeF size) {
  QFont font = labelFont();
  double line = lineHeight(font);
  // For a "100%" width of 24.3, the gutter is 25 + 8 = 33 points.
  double gutter = std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("100%"))) + 2 * kAxisLabelGap;
  double top = line + kNowLabelGap;
  double bottom = line + kAxisLabelGap;
  // The sizes never drop below 1, so the scale never gets an empty plot.
  return {0, top, std::max(size.width() - gutter, 1.0), std::max(size.height() - top - bottom, 1.0)};
}

void UsageChart::Plot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The scale is rebuilt from the current size on each paint, so resizing needs no extra step.
  ChartScale scale = UsageChart::scale(chart_.assessment_, chart_.now_, chart_.ceiling_, size());
  QColor tint = ThemeColor::status(chart_.assessment_.status).resolve(palette());
  // axes() redraws only when its key changed; otherwise the cached pixmap is reused.
  painter.drawPixmap(0, 0, axes(scale, painter.device()->devicePixelRatioF()));
  painter.save();
  // Values above the ceiling are cut at the top edge; the lines at 0 keep
  // their whole width.
  painter.setClipRect(scale.plot().adjusted(-1, 0, 1, 2));
  paintMarks(painter, scale, tint);
  painter.restore();
  // Drawn after restore(), so the labels above the plot are not clipped.
  paintAnnotations(painter, scale, tint);
}

const QPixmap& UsageChart::Plot::axes(const ChartScale& scale, qreal pixelRatio) {
  const QPalette& colors = palette();
  AxesKey key{size(),
              pixelRatio,
              scale.start(),
              scale.end(),
              chart_.ceiling_,
              Theme::role(ColorRole::separator, colors).rgba(),
              Theme::role(ColorRole::secondary, colors).rgba(),
              Format::timeZone()};
  if (key == axesKey_) return axes_;
  // Sized in device pixels, with the ratio set, so it paints sharply at its logical size.
  axes_ = QPixmap(size() * pixelRatio);
  axes_.setDevicePixelRatio(pixelRatio);
  // Transparent, so only the grid and labels cover the widget's background.
  axes_.fill(Qt::transparent);
  QPainter painter(&axes_);
  painter.setRenderHint(QPainter::Antialiasing);
  paintAxes(painter, scale);
  axesKey_ = key;
  return axes_;
}

void UsageChart::Plot::paintAxes(QPainter& painter, const ChartScale& scale) const {
  const QPalette& colors = palette();
  const QRectF& plot = scale.plot();
  std::string zone = Format::timeZone();
  TimeMarks marks = timeMarks(scale.start(), scale.end(), kDesiredTimeMarks, zone);
  // Every grid line goes into one path and is stroked in a single call.
  QPainterPath grid;
  for (double value : kPercentMarks) {
    grid.moveTo(plot.left(), scale.y(value));
    grid.lineTo(plot.right(), scale.y(value));
  }
  for (Date mark : marks.marks) {
    grid.moveTo(scale.x(mark), plot.top());
    grid.lineTo(scale.x(mark), plot.bottom());
  }
  painter.strokePath(grid, QPen(Theme::role(ColorRole::separator, colors), 1));

  QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(Theme::role(ColorRole::secondary, colors));
  for (double value : kPercentMarks) {
    // Each box runs from just right of the plot to the widget's edge and is centred on its mark's
    // height.
    QRectF box(plot.right() + kAxisLabelGap, scale.y(value) - lineHeight(font) / 2, width() - plot.right(),
               lineHeight(font));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, percentLabel(value));
  }
  for (const TimeLabel& label : timeLabels(scale, size(), zone))
    painter.drawText(label.box, Qt::AlignCenter, label.text);
}

void UsageChart::Plot::paintMarks(QPainter& painter, const ChartScale& scale, const QColor& tint) const {
  const WindowAssessment& a = chart_.assessment_;
  const QPalette& colors = palette();
  QColor grayColor = gray().resolve(colors);
  // Paint order sets the stacking: even, projection, area and line, limit rule, now rule, then the
  // dot on top.
  if (auto even = evenLine(a)) {
    painter.setPen(kEvenStyle.pen(grayColor));
    painter.drawLine(scale.map((*even)[0]), scale.map((*even)[1]));
  }
  if (auto end = projectionEnd(a, chart_.now_, chart_.ceiling_); end && a.window.resetsAt) {
    painter.setPen(kProjectionStyle.pen(tint));
    painter.drawLine(scale.map({chart_.now_, a.window.usedPercent}), scale.map(*end));
  }
  if (QPolygonF line = usedLine(chart_.points_, scale); line.size() > 1) {
    QPolygonF area = line;
    // The area closes down to 0 % under the line's first and last points.
    area << QPointF(line.back().x(), scale.y(0)) << QPointF(line.front().x(), scale.y(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::faded(tint, kAreaOpacity));
    // The line covers the area's only slanted edge, so the fill needs no
    // antialiasing, which costs much over a long history.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // With antialiasing off for the fill, the used line drawn next covers the fill's rough upper
    // edge.
    painter.drawPolygon(area);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(kUsedStyle.pen(tint));
    painter.drawPolyline(line);
  }
  const QRectF& plot = scale.plot();
  QColor limit = ThemeColor::systemRed().withAlpha(kLimitRuleOpacity).resolve(colors);
  painter.setPen(kLimitStyle.pen(limit));
  // The 100 % rule is drawn at any ceiling; below 100 it falls outside the clip.
  painter.drawLine(QPointF(plot.left(), scale.y(100)), QPointF(plot.right(), scale.y(100)));
  painter.setPen(QPen(Theme::faded(grayColor, kNowRuleOpacity), 1));
  double nowX = scale.x(chart_.now_);
  painter.drawLine(QPointF(nowX, plot.top()), QPointF(nowX, plot.bottom()));
  if (auto dot = limitDot(a, chart_.now_)) {
    QRectF circle(0, 0, kDotSide, kDotSide);
    // The dot is centred at the expected limit time, at 100 %.
    circle.moveCenter(scale.map(dot->point));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(circle);
    painter.setBrush(Qt::NoBrush);
  }
}

void UsageChart::Plot::paintAnnotations(QPainter& painter, const ChartScale& scale, const QColor& tint) const {
  if (auto box = nowLabel(scale, chart_.now_, size())) {
    painter.setFont(labelFont());
    painter.setPen(Theme::role(ColorRole::secondary, palette()));
    painter.drawText(*box, Qt::AlignCenter, QStringLiteral("now"));
  }
  if (auto label = limitLabel(chart_.assessment_, chart_.points_, chart_.now_, chart_.ceiling_, size())) {
    if (label->plate) {
      // The card's own colour: its fill over the window's.
      painter.setPen(Qt::NoPen);
      // The order matters: the fill is partly transparent over the window colour.
      for (ColorRole role : {ColorRole::windowBackground, ColorRole::fillQuinary}) {
        painter.setBrush(Theme::role(role, palette()));
        painter.drawRoundedRect(label->box, kPlateRadius, kPlateRadius);
      }
      painter.setBrush(Qt::NoBrush);
    }
    // This must match the bold font limitLabel measured, or the text outgrows its box.
    painter.setFont(Theme::font(TextStyle::caption2, QFont::DemiBold));
    painter.setPen(tint);
    painter.drawText(label->box, Qt::AlignCenter, label->text);
  }
}

}  // namespace ovel
