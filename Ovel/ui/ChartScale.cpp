/*
 * Geometry shared by the charts. ChartScale maps times and values linearly into a plot rectangle.
 * timeMarks picks a tick step from a fixed ladder and lays marks on whole local steps in a time
 * zone. thinToColumns and simplifyPolyline cut a series down before drawing. placesBeside and
 * centredLabel propose label boxes, and firstClearPlace takes the first inside the bounds that
 * meets no line (tested by lineMeets through a Liang-Barsky clip) and no label already placed.
 */
#include "ui/ChartScale.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

#include "core/engine/EngineConstants.h"
#include "core/support/TimeZone.h"

namespace ovel {
namespace {

// Steps in seconds, from one minute through hours up to a day, two days and a week. They must stay
// ascending, because timeMarks keeps the first that fits.
constexpr std::array<double, 14> kSteps = {60,   120,   300,   600,   900,  1800,     3600,
                                           7200, 10800, 21600, 43200, kDay, 2 * kDay, 7 * kDay};

// The wall-clock reading of `date` in the zone, as seconds since 1970.
double civilSeconds(Date date, std::string_view zone) {
  // The local date and time counted as if they were UTC, through days since 1970: local 1970-01-02
  // 01:00 gives 86400 + 3600 = 90000.
  LocalTime local = localTime(date, zone);
  using namespace std::chrono;
  auto day = sys_days{year{local.year} / month{static_cast<unsigned>(local.month)} / static_cast<unsigned>(local.day)};
  return static_cast<double>(day.time_since_epoch().count()) * kDay + local.hour * 3600.0 + local.minute * 60.0 +
         local.second;
}

double zoneOffset(Date date, std::string_view zone) {
  // Local minus UTC seconds: a zone at UTC+2 gives 7200.
  return civilSeconds(date, zone) - std::floor(secondsSince1970(date));
}

// Marks are laid out in local seconds so that multiples of the step fall on whole local hours or
// days. The ceiling puts the first mark at or after the start: with a step of 3600 and a local
// start of 90061, ceil(25.02) × 3600 = 93600.
std::vector<Date> marksEvery(double step, Date start, Date end, std::string_view zone) {
  std::vector<Date> marks;
  double startOffset = zoneOffset(start, zone);
  double localStart = secondsSince1970(start) + startOffset;
  double localEnd = secondsSince1970(end) + zoneOffset(end, zone);
  for (double local = std::ceil(localStart / step) * step; local <= localEnd; local += step) {
    // The offset where the mark falls, which differs from the start's across
    // a daylight-saving change.
    double guess = local - startOffset;
    // Converts back with the offset found at the guessed instant. The range test drops marks that
    // the conversion places outside [start, end].
    Date mark = dateFromSeconds1970(local - zoneOffset(dateFromSeconds1970(guess), zone));
    if (mark >= start && mark <= end) marks.push_back(mark);
  }
  return marks;
}

}  // namespace

ChartScale::ChartScale(QRectF plot, Date start, Date end, double low, double high)
    : plot_(plot), start_(start), end_(end), low_(low), high_(high) {}

double ChartScale::x(Date time) const {
  double span = secondsBetween(end_, start_);
  // The negated test also catches a span that is NaN, mapping everything to the left edge.
  if (!(span > 0)) return plot_.left();
  return plot_.left() + secondsBetween(time, start_) / span * plot_.width();
}

double ChartScale::y(double value) const {
  double span = high_ - low_;
  if (!(span > 0)) return plot_.bottom();
  // Qt's y grows downward: with low 0, high 100, bottom 300 and height 200, a value of 25 maps to
  // 300 − 50 = 250.
  return plot_.bottom() - (value - low_) / span * plot_.height();
}

TimeMarks timeMarks(Date start, Date end, int desiredCount, std::string_view zone) {
  double span = secondsBetween(end, start);
  // A desired count of 5 allows up to floor(7.5) = 7 marks.
  auto most = static_cast<std::size_t>(std::floor(desiredCount * 1.5));
  TimeMarks chosen;
  if (!(span > 0)) return chosen;
  for (double step : kSteps) {
    // A step that cannot come close is not worth laying out.
    if (span / step > static_cast<double>(most) + 2) continue;
    chosen = {marksEvery(step, start, end, zone), step};
    // The first step giving few enough marks wins. If none does, the last step laid out stays
    // chosen even with too many marks; if every step is skipped, the result is empty with step 0.
    if (chosen.marks.size() <= most) break;
  }
  return chosen;
}

QPen StrokeStyle::pen(const QColor& color) const {
  QPen pen(color, width, Qt::SolidLine, cap, Qt::MiterJoin);
  // A miter limit of 10 as the full miter's length; Qt measures half of it.
  pen.setMiterLimit(5);
  if (!dash.empty()) {
    QList<qreal> pattern;
    // QPen counts dashes in pen widths: width 2 and dash {6, 3} become {3, 1.5}.
    for (double length : dash) pattern.append(length / width);
    pen.setDashPattern(pattern);
  }
  return pen;
}

std::vector<ChartPoint> thinToColumns(std::span<const ChartPoint> points, const ChartScale& scale) {
  // A plot 100.5 wide has 101 columns, so up to 404 points come back unchanged.
  auto columns = static_cast<std::size_t>(std::max(1.0, std::ceil(scale.plot().width())));
  if (points.size() <= 4 * columns) return {points.begin(), points.end()};
  std::vector<ChartPoint> kept;
  auto columnOf = [&](const ChartPoint& point) { return std::floor(scale.x(point.time)); };
  std::size_t begin = 0;
  while (begin < points.size()) {
    double column = columnOf(points[begin]);
    std::size_t end = begin + 1;
    while (end < points.size() && columnOf(points[end]) == column) ++end;
    std::size_t lowest = begin, highest = begin;
    for (std::size_t i = begin; i < end; ++i) {
      // Strict comparisons keep the first of equal values.
      if (points[i].value < points[lowest].value) lowest = i;
      if (points[i].value > points[highest].value) highest = i;
    }
    std::array<std::size_t, 4> picks = {begin, lowest, highest, end - 1};
    // Sorting restores time order and the check drops repeats: picks {5, 5, 7, 9} keep points 5, 7
    // and 9.
    std::sort(picks.begin(), picks.end());
    for (std::size_t i = 0; i < picks.size(); ++i)
      if (i == 0 || picks[i] != picks[i - 1]) kept.push_back(points[picks[i]]);
    begin = end;
  }
  return kept;
}

QPolygonF simplifyPolyline(const QPolygonF& points, double tolerance) {
  if (points.size() < 3) return points;
  std::vector<bool> keep(static_cast<std::size_t>(points.size()), false);
  keep.front() = keep.back() = true;
  // Spans still to look at, as first and last index.
  std::vector<std::pair<qsizetype, qsizetype>> spans = {{0, points.size() - 1}};
  while (!spans.empty()) {
    auto [first, last] = spans.back();
    spans.pop_back();
    QPointF a = points[first];
    QPointF chord = points[last] - a;
    double length = std::hypot(chord.x(), chord.y());
    // Distances scaled by the chord's length, so the loop needs no division;
    // a chord of no length measures the plain distance, squared.
    auto measure = [&](QPointF d) {
      // The cross product equals the distance from the chord times its length: for chord (10, 0)
      // and offset (5, 3), |10·3 − 0·5| = 30, which beats a tolerance of 2 scaled to 20, so that
      // point is kept.
      return length > 0 ? std::fabs(chord.x() * d.y() - chord.y() * d.x()) : d.x() * d.x() + d.y() * d.y();
    };
    double limit = length > 0 ? tolerance * length : tolerance * tolerance;
    double farthest = -1;
    qsizetype at = first;
    for (qsizetype i = first + 1; i < last; ++i) {
      double distance = measure(points[i] - a);
      if (distance > farthest) {
        farthest = distance;
        at = i;
      }
    }
    // Every interior point lies close enough, so none of them is marked; the span's ends are
    // already kept.
    if (farthest <= limit) continue;
    keep[static_cast<std::size_t>(at)] = true;
    // Both halves share the split point, which is now kept.
    spans.push_back({first, at});
    spans.push_back({at, last});
  }
  QPolygonF kept;
  for (qsizetype i = 0; i < points.size(); ++i)
    if (keep[static_cast<std::size_t>(i)]) kept << points[i];
  return kept;
}

namespace {

// Liang-Barsky: whether the segment from `a` to `b` passes through `box`.
bool segmentMeets(QPointF a, QPointF b, const QRectF& box) {
  // The segment is a + t(b − a) for t in [0, 1]. Each edge either raises the entering t (toward <
  // 0) or lowers the leaving t, and the segment misses once enter passes leave. For a = (0, 0), b
  // = (10, 0) and a box spanning x 5 to 8, enter becomes 0.5 and leave 0.8, so the segment meets
  // the box. A segment parallel to an edge misses only when it lies outside that edge.
  double dx = b.x() - a.x(), dy = b.y() - a.y();
  double enter = 0, leave = 1;
  const std::array<std::pair<double, double>, 4> edges = {
      std::pair{-dx, a.x() - box.left()}, std::pair{dx, box.right() - a.x()}, std::pair{-dy, a.y() - box.top()},
      std::pair{dy, box.bottom() - a.y()}};
  for (auto [toward, room] : edges) {
    if (toward == 0) {
      if (room < 0) return false;
      continue;
    }
    double t = room / toward;
    if (toward < 0) enter = std::max(enter, t);
    else leave = std::min(leave, t);
    if (enter > leave) return false;
  }
  return true;
}

}  // namespace

bool lineMeets(const QPolygonF& line, const QRectF& box, double margin) {
  // Growing the box by margin on every side makes a stroke that passes within margin count as a
  // hit. An empty polyline meets nothing.
  QRectF grown = box.adjusted(-margin, -margin, margin, margin);
  if (line.size() == 1) return grown.contains(line.front());
  for (qsizetype i = 1; i < line.size(); ++i)
    if (segmentMeets(line[i - 1], line[i], grown)) return true;
  return false;
}

std::optional<QRectF> centredLabel(QSizeF size, double x, double top, double left, double right) {
  QRectF box(x - size.width() / 2, top, size.width(), size.height());
  // Only the sides are checked; top and bottom are left to the caller.
  if (box.left() < left || box.right() > right) return std::nullopt;
  return box;
}

std::vector<QRectF> placesBeside(QSizeF size, QPointF anchor, double radius, double gap) {
  double w = size.width(), h = size.height();
  // With anchor y 100, radius 3, gap 2 and height 10, places above start at 85 and places below at
  // 105.
  double above = anchor.y() - radius - gap - h;
  double below = anchor.y() + radius + gap;
  double x = anchor.x();
  double clear = radius + gap;
  return {QRectF(x - w / 2, above, w, h), QRectF(x - w, above, w, h),         QRectF(x, above, w, h),
          QRectF(x + clear, below, w, h), QRectF(x - clear - w, below, w, h), QRectF(x - w / 2, below, w, h)};
}

std::optional<QRectF> firstClearPlace(std::span<const QRectF> places, const QRectF& bounds,
                                      std::span<const QPolygonF> lines, double margin, std::span<const QRectF> taken) {
  for (const QRectF& place : places) {
    // The whole place must lie within the bounds before lines and taken boxes are tested.
    if (!bounds.contains(place)) continue;
    bool clear = std::none_of(lines.begin(), lines.end(),
                              [&](const QPolygonF& line) { return lineMeets(line, place, margin); }) &&
                 std::none_of(taken.begin(), taken.end(), [&](const QRectF& box) { return box.intersects(place); });
    if (clear) return place;
  }
  return std::nullopt;
}

}  // namespace ovel
