#include "core/engine/History.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "core/engine/EngineConstants.h"
#include "core/support/FileIO.h"
#include "core/support/JsonWriter.h"

namespace ovel {
namespace fs = std::filesystem;
namespace {

bool hasOnlyFiniteNumbers(const HistorySample& sample) {
  return std::isfinite(sample.usedPercent) && std::isfinite(secondsSince1970(sample.observedAt)) &&
         (!sample.resetsAt || std::isfinite(secondsSince1970(*sample.resetsAt)));
}

// nlohmann writes a non-finite number as null, which would read
// back as another sample (a reset of NaN as "no reset"), so such a sample
// gets no line at all.
// A set-aside sample's line also says when it was set aside ("a") and the
// newest sample kept then ("b", left out when there was none); readers that
// know neither key take it for a plain sample.
struct AsideMark {
  Date since;
  std::optional<Date> keptUpTo;
};

void appendLine(std::string& text, const HistorySample& sample, const AsideMark* aside = nullptr) {
  if (!hasOnlyFiniteNumbers(sample)) return;
  nlohmann::json line{
      {"k", sample.kindKey.view()}, {"u", sample.usedPercent}, {"t", secondsSince1970(sample.observedAt)}};
  if (sample.resetsAt) line["r"] = secondsSince1970(*sample.resetsAt);
  if (aside) {
    line["a"] = secondsSince1970(aside->since);
    if (aside->keptUpTo) line["b"] = secondsSince1970(*aside->keptUpTo);
  }
  text += writeJson(line, {.finalNewline = true});
}

std::string encodeLines(const std::vector<HistorySample>& samples, const AsideMark* aside = nullptr) {
  std::string text;
  for (const auto& sample : samples) appendLine(text, sample, aside);
  return text;
}

bool readNumber(simdjson::dom::element value, double& number) {
  return !value.get_double().get(number) && std::isfinite(number);
}

struct DecodedLine {
  HistorySample sample;
  // NaN unless the line marks a set-aside sample.
  double asideSince = std::numeric_limits<double>::quiet_NaN();
  double keptUpTo = std::numeric_limits<double>::quiet_NaN();
};

// Lines are read with simdjson rather than nlohmann: eight days of history
// parse about eight times faster, which is most of the start-up cost.
// Any key order; unknown keys are ignored; "r" missing or null is no reset.
std::optional<DecodedLine> decodeLine(simdjson::dom::parser& parser, TextInterner& kindKeys, const char* line,
                                      std::size_t length) {
  simdjson::dom::object object;
  // The caller guarantees the padding simdjson reads past the end.
  if (parser.parse(line, length, false).get(object)) return std::nullopt;
  // NaN marks a missing number: readNumber accepts finite ones only.
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  double usedPercent = kMissing, observedAt = kMissing, resetsAt = kMissing;
  double asideSince = kMissing, keptUpTo = kMissing;
  bool hasKind = false;
  std::string_view kindKey;
  for (auto [key, value] : object) {
    if (key == "k") {
      if (value.get_string().get(kindKey)) return std::nullopt;
      hasKind = true;
    } else if (key == "u" || key == "t") {
      if (!readNumber(value, key == "u" ? usedPercent : observedAt)) return std::nullopt;
    } else if (key == "r") {
      if (value.is_null()) resetsAt = kMissing;
      else if (!readNumber(value, resetsAt)) return std::nullopt;
      // A reset no calendar can show is no reset; a sample with such a time is no sample.
      if (!isCalendarSeconds(resetsAt)) resetsAt = kMissing;
    } else if (key == "a" || key == "b") {
      // A mark that cannot be read leaves a plain sample.
      double& mark = key == "a" ? asideSince : keptUpTo;
      if (!readNumber(value, mark) || !isCalendarSeconds(mark)) mark = kMissing;
    }
  }
  if (!hasKind || std::isnan(usedPercent) || !isCalendarSeconds(observedAt)) return std::nullopt;
  DecodedLine decoded;
  HistorySample& sample = decoded.sample;
  sample.kindKey = kindKeys.intern(kindKey);
  sample.usedPercent = usedPercent;
  if (!std::isnan(resetsAt)) sample.resetsAt = dateFromSeconds1970(resetsAt);
  sample.observedAt = dateFromSeconds1970(observedAt);
  decoded.asideSince = asideSince;
  decoded.keptUpTo = keptUpTo;
  return decoded;
}

bool observedEarlier(const HistorySample& a, const HistorySample& b) { return a.observedAt < b.observedAt; }

void sortByObservation(std::vector<HistorySample>& samples) {
  if (!std::is_sorted(samples.begin(), samples.end(), observedEarlier))
    std::stable_sort(samples.begin(), samples.end(), observedEarlier);
}

struct DecodedFile {
  std::vector<HistorySample> samples;
  std::vector<HistorySample> aside;
  std::optional<AsideMark> mark;  // of the last set-aside line
};

// Every line that decodes, in file order; blank and bad lines are skipped.
// The samples are held for the life of the store: room is made for one per
// line up front, and only bad lines leave any to give back.
DecodedFile decodeLines(std::string& bytes, TextInterner& kindKeys) {
  const std::size_t end = bytes.size();
  const auto feeds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
  bytes.append(simdjson::SIMDJSON_PADDING, ' ');
  simdjson::dom::parser parser;
  DecodedFile file;
  file.samples.reserve(feeds + (end > 0 && bytes[end - 1] != '\n' ? 1 : 0));
  for (std::size_t start = 0; start < end;) {
    std::size_t feed = bytes.find('\n', start);
    if (feed == std::string::npos) feed = end;  // the padding holds no line feed
    if (feed > start) {
      if (auto line = decodeLine(parser, kindKeys, bytes.data() + start, feed - start)) {
        if (std::isnan(line->asideSince)) {
          file.samples.push_back(std::move(line->sample));
        } else {
          file.aside.push_back(std::move(line->sample));
          file.mark = AsideMark{dateFromSeconds1970(line->asideSince), std::nullopt};
          if (!std::isnan(line->keptUpTo)) file.mark->keptUpTo = dateFromSeconds1970(line->keptUpTo);
        }
      }
    }
    start = feed + 1;
  }
  file.samples.shrink_to_fit();
  sortByObservation(file.samples);
  sortByObservation(file.aside);
  return file;
}

}  // namespace

HistoryStore::HistoryStore(fs::path url, double retention, double heartbeat)
    : url_(std::move(url)), retention_(retention), heartbeat_(heartbeat) {}

HistoryStore::~HistoryStore() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workArrived_.notify_one();
  if (writer_.joinable()) writer_.join();
}

std::vector<HistorySample> HistoryStore::all() {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  return samples_;
}

const std::vector<HistorySample>& HistoryStore::samples() {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  return samples_;
}

HistoryChange HistoryStore::record(const std::vector<UsageWindow>& windows, Date now) {
  std::unique_lock lock(mutex_);
  loadIfNeeded();
  HistoryChange change;
  // First, so that what a wrong clock stamped ahead keeps no reading out.
  if (!windows.empty()) judgeClock(windows, now, change);
  const std::optional<Date> newestBefore = newest_;
  for (const auto& window : windows) {
    if (!isWorthRecording(window)) continue;
    add(window, newestBefore);
    change.added.push_back(samples_.back());
  }
  if (change.added.empty() && !change.changedEarlierSamples()) return change;
  // Appended even when a rewrite follows: until its rename, the old file is
  // the one a kill leaves.
  std::string lines = encodeLines(change.added);
  std::error_code error = append(lines);
  // A rewrite under way takes them even when the append failed.
  if (linesSinceCopy_) *linesSinceCopy_ += lines;
  if (error && mayRewriteFromMemory()) linesMissing_ = error;
  change.written = error ? error : rewriteFailure_.value_or(linesMissing_.value_or(std::error_code()));
  rewriteFailure_.reset();
  bool pruned = !change.added.empty() && isPruneDue(now);
  if (pruned && pruneWaits(now)) {
    pruned = false;
    if (waitTold_ != jumpedAt_) change.pruneWaitsUntil = addSeconds(*jumpedAt_, kHistoryJumpWait);
    waitTold_ = jumpedAt_;
  }
  if (pruned) {
    change.prunedBefore = addSeconds(now, -retention_);
    prune(*change.prunedBefore);
  }
  // Appends work again: the lines they lost come back from memory.
  if (!error && linesMissing_ && !linesSinceCopy_) requestRewrite();
  else rewriteAfter(change);
  return change;
}

HistoryChange HistoryStore::clockStepped(const ClockStep& step) {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  HistoryChange change;
  const Date now = step.now;
  const Date before = addSeconds(now, -step.by);
  if (step.by > kClockComeBackSlack) {
    // Past the set-aside samples, by less than a day: the clock is right
    // again, and the readings since they were set aside, up to the step,
    // were stamped on the wrong one, even those that had walked past them.
    if (aside_ && now > aside_->samples.back().observedAt &&
        now <= addSeconds(aside_->samples.back().observedAt, kHistoryJumpWait)) {
      bringBackAside(addSeconds(before, kClockComeBackSlack), change);
      stepsAhead_ = 0;
    } else {
      stepsAhead_ += step.by;
    }
  } else if (step.by < -kClockComeBackSlack) {
    // Back to where the clock was before the steps ahead: what they stamped
    // after the time it shows now was stamped wrong.
    const bool undoesTheStepsAhead = stepsAhead_ > kClockComeBackSlack &&
                                     std::fabs(stepsAhead_ + step.by) <= kClockComeBackSlack;
    stepsAhead_ = std::max(0.0, stepsAhead_ + step.by);
    if (undoesTheStepsAhead) {
      stepsAhead_ = 0;
      // Set aside too, when a reading came back before the step was told.
      std::size_t dropped = dropSamplesAfter(now);
      if (aside_) {
        dropped += std::erase_if(aside_->samples,
                                 [now](const HistorySample& sample) { return sample.observedAt > now; });
        if (aside_->samples.empty()) aside_.reset();
        kindKeys_.forgetUnused();
      }
      if (dropped > 0) {
        change.droppedAfter = now;
        change.droppedCount = dropped;
      }
    } else if (newest_ && secondsBetween(*newest_, now) > kClockComeBackSlack) {
      setAsideAfter(now, change);
    }
  }
  rewriteAfter(change);
  return change;
}

std::vector<HistorySample> HistoryStore::setAside() {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  return aside_ ? aside_->samples : std::vector<HistorySample>();
}

// A rewrite under way takes new lines already; one that copied memory
// before earlier samples changed must run again after it. A file that
// could not be read is never rebuilt from memory, which lacks its lines:
// it is changed in memory only.
void HistoryStore::rewriteAfter(const HistoryChange& change) {
  if (change.changedEarlierSamples() && mayRewriteFromMemory()) requestRewrite();
}

std::error_code HistoryStore::flush() {
  std::unique_lock lock(mutex_);
  if (linesMissing_ && !linesSinceCopy_) requestRewrite();
  workDone_.wait(lock, [this] { return !rewriteDue_ && !linesSinceCopy_; });
  return rewriteFailure_.value_or(linesMissing_.value_or(std::error_code()));
}

std::error_code HistoryStore::loadError() {
  std::lock_guard lock(mutex_);
  loadIfNeeded();
  return loadError_;
}

void HistoryStore::loadIfNeeded() {
  if (loaded_) return;
  // Set first: a file that cannot be read is not tried again.
  loaded_ = true;
  std::string bytes;
  if (std::error_code error = readWholeFile(url_, bytes, kFileSizeLimit)) {
    if (error != std::errc::no_such_file_or_directory) loadError_ = error;
    return;
  }
  DecodedFile file = decodeLines(bytes, kindKeys_);
  samples_ = std::move(file.samples);
  if (file.mark) aside_ = Aside{std::move(file.aside), file.mark->since, file.mark->keptUpTo};
  // The file may come from a clock that was set ahead, or is ahead now.
  learnTimes();
}

// Before the readings: what a set-aside waits for, then a clock that came back.
void HistoryStore::judgeClock(const std::vector<UsageWindow>& windows, Date now, HistoryChange& change) {
  if (aside_) {
    const Date first = aside_->samples.front().observedAt;
    const Date last = aside_->samples.back().observedAt;
    const bool leapt = now > last && (!newest_ || *newest_ < first);
    const bool followsALeap = jumpedAt_ && *jumpedAt_ > last;
    if (leapt && now <= addSeconds(last, kHistoryJumpWait)) {
      bringBackAside(first, change);
    } else if (followsALeap && now >= addSeconds(*jumpedAt_, kHistoryJumpWait)) {
      bringBackAside(first, change);
    } else if (!leapt && !followsALeap && now >= addSeconds(aside_->since, kHistoryJumpWait)) {
      dropAside(change);
    }
  }
  if (!clockCameBack(windows, now)) return;
  if (cameBackFromAJump(now)) {
    change.droppedCount = dropSamplesAfter(now);
    change.droppedAfter = now;
  } else {
    setAsideAfter(now, change);
  }
}

// A sample more than a few minutes ahead of a reading that arrives now, and
// of now itself: the clock came back since it was stamped.
bool HistoryStore::clockCameBack(const std::vector<UsageWindow>& windows, Date now) const {
  return newest_ && std::any_of(windows.begin(), windows.end(), [this, now](const UsageWindow& window) {
           return stampedBeforeTheClockCameBack(*newest_, window.observedAt, now);
         });
}

// Every sample after `now` came with a jump of more than a day ahead, and
// the clock is back at the time before it: the jump was the clock's.
bool HistoryStore::cameBackFromAJump(Date now) const {
  return jumpedAt_ && now < *jumpedAt_ && std::none_of(samples_.begin(), samples_.end(), [this, now](const auto& s) {
           return s.observedAt > now && s.observedAt < *jumpedAt_;
         });
}

std::size_t HistoryStore::dropSamplesAfter(Date now) {
  std::size_t dropped = std::erase_if(samples_, [now](const HistorySample& sample) { return sample.observedAt > now; });
  kindKeys_.forgetUnused();
  learnTimes();
  return dropped;
}

void HistoryStore::setAsideAfter(Date now, HistoryChange& change) {
  auto later = std::stable_partition(samples_.begin(), samples_.end(),
                                     [now](const HistorySample& sample) { return sample.observedAt <= now; });
  std::vector<HistorySample> moved(std::make_move_iterator(later), std::make_move_iterator(samples_.end()));
  samples_.erase(later, samples_.end());
  learnTimes();
  const std::optional<Date> kept = newest_;
  change.setAsideAfter = now;
  change.setAsideCount = moved.size();
  if (!aside_) {
    aside_ = Aside{{}, now, kept};
  } else if (!kept || (aside_->keptUpTo && *kept < *aside_->keptUpTo)) {
    // Further back still: the day is still counted from the first step back.
    aside_->keptUpTo = kept;
  }
  aside_->samples.insert(aside_->samples.end(), std::make_move_iterator(moved.begin()),
                         std::make_move_iterator(moved.end()));
  sortByObservation(aside_->samples);
}

// The clock is right again: the samples stamped on the wrong one since the
// set-aside (after the newest sample kept then, before `wrongUntil`) go.
void HistoryStore::bringBackAside(Date wrongUntil, HistoryChange& change) {
  const std::optional<Date> keptUpTo = aside_->keptUpTo;
  change.droppedWrongCount = std::erase_if(samples_, [keptUpTo, wrongUntil](const HistorySample& sample) {
    return (!keptUpTo || sample.observedAt > *keptUpTo) && sample.observedAt < wrongUntil;
  });
  change.returnedCount = aside_->samples.size();
  samples_.insert(samples_.end(), std::make_move_iterator(aside_->samples.begin()),
                  std::make_move_iterator(aside_->samples.end()));
  aside_.reset();
  sortByObservation(samples_);
  kindKeys_.forgetUnused();
  learnTimes();
}

void HistoryStore::dropAside(HistoryChange& change) {
  change.droppedAsideCount = aside_->samples.size();
  aside_.reset();
  kindKeys_.forgetUnused();
}

bool HistoryStore::isWorthRecording(const UsageWindow& window) const {
  std::string kindKey = window.kind.key();
  auto last = std::find_if(samples_.rbegin(), samples_.rend(),
                           [&kindKey](const HistorySample& sample) { return sample.kindKey == kindKey; });
  if (last == samples_.rend()) return true;
  if (last->observedAt >= window.observedAt) return false;
  bool unchanged = last->sameWindow(window) && last->usedPercent == window.usedPercent;
  return !unchanged || secondsBetween(window.observedAt, last->observedAt) >= heartbeat_;
}

void HistoryStore::add(const UsageWindow& window, std::optional<Date> newestBefore) {
  // A reading more than a day past every sample before its batch: a clock
  // set ahead, or a machine that was off. Only time tells them apart.
  if (newestBefore && secondsBetween(window.observedAt, *newestBefore) > kHistoryJumpWait)
    jumpedAt_ = window.observedAt;
  if (!newest_ || window.observedAt > *newest_) newest_ = window.observedAt;
  HistorySample sample(window);
  sample.kindKey = kindKeys_.intern(sample.kindKey);
  samples_.push_back(std::move(sample));
}

// Only the first sample is looked at; the day's margin keeps rewrites to
// about one a day.
bool HistoryStore::isPruneDue(Date now) const {
  Date cutoff = addSeconds(now, -retention_);
  return !samples_.empty() && samples_.front().observedAt < addSeconds(cutoff, -kHistoryPruneMargin);
}

// Until readings have followed a jump ahead for a day, the clock that
// made it may yet come back, and the samples before it are not old.
bool HistoryStore::pruneWaits(Date now) const { return jumpedAt_ && now < addSeconds(*jumpedAt_, kHistoryJumpWait); }

void HistoryStore::prune(Date cutoff) {
  std::erase_if(samples_, [cutoff](const HistorySample& sample) { return sample.observedAt < cutoff; });
  kindKeys_.forgetUnused();
  learnTimes();
}

// The newest sample, and whether those of the last day before it began
// after more than a day without any. In any order of the samples: a stale
// reading may have been recorded after newer ones of other kinds.
void HistoryStore::learnTimes() {
  newest_.reset();
  jumpedAt_.reset();
  for (const auto& sample : samples_)
    if (!newest_ || sample.observedAt > *newest_) newest_ = sample.observedAt;
  if (!newest_) return;
  const Date lastDay = addSeconds(*newest_, -kHistoryJumpWait);
  std::optional<Date> latestBefore, earliestWithin;
  for (const auto& sample : samples_) {
    if (sample.observedAt > lastDay) {
      if (!earliestWithin || sample.observedAt < *earliestWithin) earliestWithin = sample.observedAt;
    } else if (!latestBefore || sample.observedAt > *latestBefore) {
      latestBefore = sample.observedAt;
    }
  }
  if (latestBefore && secondsBetween(*earliestWithin, *latestBefore) > kHistoryJumpWait) jumpedAt_ = earliestWithin;
}

std::error_code HistoryStore::append(const std::string& lines) {
  // Appending never creates the file and writes only at its end; a missing
  // file is created holding the lines. Any other failure (no permission, a
  // full disk) keeps the samples in memory only, until the next rewrite.
  // No sync: a line with the kernel survives a kill, and a sync costs
  // milliseconds on every record.
  if (lines.empty()) return {};
  std::error_code error = appendOnNewLine(url_, lines);
  if (error == std::errc::no_such_file_or_directory)
    error = writeFileAtomically(url_, lines, {.sync = false, .mode = kDataFileMode});
  return error;
}

// A rewrite from memory would drop the lines of a file that could not be
// read: then a failed append is only told, as nothing can put its lines back.
// A folder or a FIFO in the file's place holds no lines of ours.
bool HistoryStore::mayRewriteFromMemory() const {
  return !loadError_ || loadError_ == std::errc::is_a_directory || loadError_ == FileError::notRegularFile;
}

void HistoryStore::requestRewrite() {
  rewriteDue_ = true;
  startWriterIfNeeded();
  workArrived_.notify_one();
}

void HistoryStore::startWriterIfNeeded() {
  if (!writer_.joinable()) writer_ = std::thread([this] { writeLoop(); });
}

void HistoryStore::writeLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workArrived_.wait(lock, [this] { return stopping_ || rewriteDue_; });
    if (!rewriteDue_) return;  // stopping, with nothing left to write
    rewriteDue_ = false;
    if (std::error_code error = rewrite(lock)) {
      rewriteFailure_ = error;
      if (linesMissing_) linesMissing_ = error;
    } else {
      // The new file holds every sample in memory, failed appends' too.
      linesMissing_.reset();
    }
    workDone_.notify_all();
  }
}

// Called and left with the lock held; the file work runs without it.
std::error_code HistoryStore::rewrite(std::unique_lock<std::mutex>& lock) {
  // The file is rebuilt from memory alone, so lines that another process
  // appended since our load are lost here. Two copies of the application on
  // one data directory would do that; the application holds a
  // single-instance lock so that one store at a time writes this file.
  std::vector<HistorySample> samples = samples_;
  std::optional<Aside> aside = aside_;
  linesSinceCopy_.emplace();
  lock.unlock();
  // A FIFO or a folder in the file's place is left there, as by appends.
  FileReplacement replacement(url_, {.mode = kDataFileMode, .onlyOverRegularFile = true});
  std::string text = encodeLines(samples);
  if (aside) {
    AsideMark mark{aside->since, aside->keptUpTo};
    text += encodeLines(aside->samples, &mark);
  }
  replacement.write(text);
  replacement.sync();
  if (afterRewriteCopy_) afterRewriteCopy_();
  lock.lock();
  // Records wait from here to the rename, so none lands in the old file only.
  replacement.write(*linesSinceCopy_);
  linesSinceCopy_.reset();
  // A failed rewrite leaves the old file, which every record appended to
  // but those whose append failed (linesMissing_ says so).
  return replacement.commit();
}

}  // namespace ovel
