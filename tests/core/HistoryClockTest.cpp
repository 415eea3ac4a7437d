// The history under a wall clock that is wrong for a while, behind or
// ahead, driven reading by reading at the application's cadence: a reading
// a minute, the session changing at each and the week recorded at the
// heartbeat (66 samples an hour).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/engine/EngineConstants.h"
#include "core/engine/History.h"
#include "support/TestSupport.h"

namespace ovel {
namespace {

namespace fs = std::filesystem;

constexpr double kStart = 1'760'000'000;  // the first right day begins
constexpr double kMinute = 60;
// Readings taken on a wrong clock carry this fraction in their percentage,
// so that a sample tells which clock stamped it.
constexpr double kWrongMark = 0.5;

// A stretch of real time during which the clock is off by `offset`.
struct Period {
  double duration;
  double offset;
  bool restartAfter = false;  // the application quits and starts again
};

struct Tally {
  std::size_t right = 0;  // samples a right clock stamped
  std::size_t wrong = 0;  // ...and a wrong one
};

// Runs readings through a store reading by reading, as the application
// does, and counts what the file holds at the end.
class Driver {
 public:
  // With `kernel`, each change of clock is reported as a step, as the
  // kernel's timer does while the application runs.
  explicit Driver(fs::path url, bool kernel = false) : url_(std::move(url)), kernel_(kernel) { restart(); }

  void restart() {
    store_.reset();
    store_ = std::make_unique<HistoryStore>(url_, kHistoryRetention, kHistoryHeartbeat);
  }
  HistoryStore& store() { return *store_; }
  const HistoryChange& lastStep() const { return lastStep_; }
  double real() const { return real_; }

  // One reading a minute over `period`, each stamped by the clock of the moment.
  void run(const Period& period) {
    if (kernel_ && period.offset != offset_) {
      lastStep_ = store_->clockStepped({dateFromSeconds1970(real_ + period.offset), period.offset - offset_});
    }
    offset_ = period.offset;
    for (double end = real_ + period.duration; real_ < end; real_ += kMinute) readOnce(period.offset);
    if (period.restartAfter) restart();
  }
  void readOnce(double offset) {
    const double now = real_ + offset;
    const double mark = offset == 0 ? 0 : kWrongMark;
    const auto minutes = static_cast<long long>(std::llround((real_ - kStart) / kMinute));
    UsageWindow session{WindowKind::session(), static_cast<double>(minutes % 90) + mark, std::nullopt,
                        dateFromSeconds1970(now), DataSource::statusLine};
    UsageWindow week{WindowKind::week(), 40 + mark, std::nullopt, dateFromSeconds1970(now), DataSource::statusLine};
    for (const HistorySample& sample : store_->record({session, week}, dateFromSeconds1970(now)).added)
      if (mark == 0) recordedRight_.push_back(sample);
  }

  // The right clock's samples recorded so far that a store started on the
  // file now lacks.
  std::size_t rightLost() {
    store_->flush();
    std::vector<HistorySample> held = HistoryStore(url_, kHistoryRetention, kHistoryHeartbeat).all();
    return static_cast<std::size_t>(std::count_if(recordedRight_.begin(), recordedRight_.end(), [&](const auto& s) {
      return std::find(held.begin(), held.end(), s) == held.end();
    }));
  }

  // What a store started on the file at the end holds, stamped from `since`
  // on (earlier right samples are the retention's to drop).
  Tally reloaded(double since) {
    store_->flush();
    store_.reset();
    Tally tally;
    for (const HistorySample& sample : HistoryStore(url_, kHistoryRetention, kHistoryHeartbeat).all()) {
      bool wrong = std::fmod(sample.usedPercent, 1) != 0;
      if (wrong) ++tally.wrong;
      else if (secondsSince1970(sample.observedAt) >= since) ++tally.right;
    }
    restart();
    return tally;
  }

 private:
  fs::path url_;
  bool kernel_;
  double real_ = kStart;
  double offset_ = 0;
  HistoryChange lastStep_;
  std::unique_ptr<HistoryStore> store_;
  std::vector<HistorySample> recordedRight_;
};

struct Scenario {
  const char* name;
  double rightDays;  // of right readings before the clock goes wrong
  std::vector<Period> periods;
};

// The right days' samples left at the end, against a run whose clock
// stayed right (what the retention alone leaves), and the wrong clock's.
struct Outcome {
  std::size_t rightLeft = 0, rightExpected = 0, wrongLeft = 0;
};

Outcome play(const fs::path& folder, const Scenario& scenario) {
  Outcome outcome;
  for (bool clockWrong : {false, true}) {
    fs::remove_all(folder);
    Driver driver(folder / "history.jsonl");
    driver.run({scenario.rightDays * kDay, 0});
    const double rightEnd = driver.real();
    for (Period period : scenario.periods) {
      if (!clockWrong) period.offset = 0;
      driver.run(period);
    }
    Tally tally = driver.reloaded(kStart);
    Tally after = driver.reloaded(rightEnd);
    std::size_t ofTheRightDays = tally.right - after.right;
    if (clockWrong) {
      outcome.rightLeft = ofTheRightDays;
      outcome.wrongLeft = tally.wrong;
    } else {
      outcome.rightExpected = ofTheRightDays;
    }
  }
  return outcome;
}

class HistoryClockTest : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(HistoryClockTest, NoSampleOfARightClockIsLostToAWrongOne) {
  const Scenario scenarios[] = {
      {"10 min on a clock 30 days behind, then two days right", 1, {{10 * kMinute, -30 * kDay}, {2 * kDay, 0}}},
      {"3 h on a clock 2 days behind, then two days right", 1, {{3 * kHour, -2 * kDay}, {2 * kDay, 0}}},
      {"one reading 5 h behind, then two days right", 1, {{kMinute, -5 * kHour}, {2 * kDay, 0}}},
      {"eight right days, then 2 h 30 days behind, then two days right", 8, {{2 * kHour, -30 * kDay}, {2 * kDay, 0}}},
      {"the same, quitting and starting again at each change of clock",
       8,
       {{2 * kHour, -30 * kDay, true}, {2 * kDay, 0, true}}},
  };
  for (const Scenario& scenario : scenarios) {
    Outcome outcome = play(dir / "data", scenario);
    EXPECT_EQ(outcome.rightLeft, outcome.rightExpected) << scenario.name;
    EXPECT_EQ(outcome.wrongLeft, 0u) << scenario.name << ": the wrong clock's samples kept";
  }
}

std::size_t wrongIn(const std::vector<HistorySample>& samples) {
  return static_cast<std::size_t>(std::count_if(samples.begin(), samples.end(), [](const HistorySample& sample) {
    return std::fmod(sample.usedPercent, 1) != 0;
  }));
}

// Steps reported by the kernel while the application runs decide at the
// step, before any reading: the last step puts the clock right, and the
// store's samples then hold every right sample and no wrong one, with
// nothing set aside; a store started on the file holds the same.
TEST_F(HistoryClockTest, StepsTheKernelReportsDecideAtOnce) {
  struct Case {
    const char* name;
    std::vector<Period> periods;  // ending on a wrong clock, before the step that puts it right
    bool readingFirst = false;    // a reading on the right clock comes before the step is told
  } cases[] = {
      {"10 min on a clock 30 days behind", {{10 * kMinute, -30 * kDay}}},
      {"3 h on a clock 2 days behind", {{3 * kHour, -2 * kDay}}},
      {"7 h on a clock 5 h behind, past the samples set aside", {{7 * kHour, -5 * kHour}}},
      {"an hour 5 h ahead", {{kHour, 5 * kHour}}},
      {"ahead 5 h, back, ahead 2 days", {{kHour, 5 * kHour}, {kHour, 0}, {kHour, 2 * kDay}}},
      {"an hour 5 h ahead, and a reading back before the step is told", {{kHour, 5 * kHour}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "data");
    Driver driver(dir / "data" / "history.jsonl", true);
    driver.run({kDay, 0});
    for (const Period& period : c.periods) driver.run(period);
    if (c.readingFirst) driver.readOnce(0);
    driver.run({0, 0});  // the step that puts the clock right, and no reading
    const HistoryChange& step = driver.lastStep();
    EXPECT_TRUE(step.returnedCount > 0 || step.droppedAfter) << "decided at the step";
    EXPECT_EQ(wrongIn(driver.store().all()), 0u);
    EXPECT_TRUE(driver.store().setAside().empty());
    EXPECT_EQ(driver.rightLost(), 0u);
    EXPECT_EQ(driver.reloaded(kStart).wrong, 0u);
  }
}

// A clock that runs ahead twice and comes back each time, the second time
// by more than a day: what it stamped ahead goes, nothing else does, and a
// store started on the file at the end, or between, holds the same.
TEST_F(HistoryClockTest, AClockThatJumpsAheadTwiceAndComesBackCostsNoRightSample) {
  for (bool restarts : {false, true}) {
    SCOPED_TRACE(restarts ? "quitting and starting again at each change of clock" : "running throughout");
    fs::remove_all(dir / "data");
    Driver driver(dir / "data" / "history.jsonl");
    driver.run({kDay, 0});
    for (const Period& period : {Period{kHour, 5 * kHour, restarts}, Period{kHour, 0, restarts},
                                 Period{kHour, 2 * kDay, restarts}, Period{2 * kDay, 0, restarts}})
      driver.run(period);
    std::size_t lost = driver.rightLost();
    Tally tally = driver.reloaded(kStart);
    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(tally.wrong, 0u);
  }
}

}  // namespace
}  // namespace ovel
