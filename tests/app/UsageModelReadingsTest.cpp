// How readings reach the model: the probe, the snapshot file, scans,
// ingestion into the history, and redeemed resets.
#include <QSignalSpy>

#include <chrono>
#include <functional>
#include <set>

#include "UsageModelHarness.h"
#include "core/claude/UsageCommandProbe.h"
#include "model/Demo.h"
#include "support/LogCapture.h"

namespace ovel::test {
namespace {

using Phase = UsageModel::Phase;
using Scope = PlannedReset::Scope;

// The exact text the model reports when no claude executable is found; both the stored error and
// the failed phase are compared against it.
const std::string kNotFound = "Couldn't find the claude command. Install Claude Code, or set its path in Settings.";

// Collects, in stored order, the used percentages of the samples whose kind key equals key, so a
// history can be compared as a plain list of numbers for one window.
std::vector<double> usedOf(const std::vector<HistorySample>& samples, const char* key) {
  std::vector<double> used;
  for (const auto& sample : samples)
    if (sample.kindKey == key) used.push_back(sample.usedPercent);
  return used;
}

// Each case clears the executable the fake probe would find, so the probe must fail before
// anything runs; the override list shows an empty path setting is passed as no override and a set
// one is passed as written.
TEST_F(UsageModelTest, ProbeWithoutClaudeFailsOnceWithoutRunning) {
  struct Case {
    QString override;
    std::optional<std::string> passed;
  } cases[] = {{"", std::nullopt}, {"~/bin/claude", "~/bin/claude"}};
  for (const auto& c : cases) {
    // build() gives each case a fresh model, so the failure count and changedAt start over instead
    // of reaching 2 in the second case.
    build();
    preferences.setClaudePathOverride(c.override);
    probe->executable.reset();
    QSignalSpy probing(model.get(), &UsageModel::isProbingChanged);
    bool completed = false;
    model->probe([&completed] { completed = true; });
    // The probe is asked for the executable exactly once, with the override taken from
    // preferences.
    EXPECT_EQ(probe->overrides, std::vector<std::optional<std::string>>{c.passed});
    EXPECT_TRUE(completed);
    EXPECT_EQ(probe->runs(), 0u);
    EXPECT_EQ(probing.count(), 0);
    EXPECT_EQ(model->lastProbeError(), kNotFound);
    // A failed lookup still counts as a probe, stamped with the clock's current time.
    EXPECT_EQ(model->lastProbeAt(), clock->now());
    EXPECT_EQ(model->consecutiveFailures(), 1);
    EXPECT_EQ(model->phase(), Phase::failed(kNotFound));
    EXPECT_EQ(changedAt.size(), 1u);  // only the failure's own recompute
  }
}

// hold keeps the fake run pending so the test can inspect isProbing and move the clock before
// finish() delivers the answer.
TEST_F(UsageModelTest, ProbeRunsTheFoundClaudeAndTakesItsAnswer) {
  probe->work.hold = true;
  model->probe();
  EXPECT_TRUE(model->isProbing());
  EXPECT_EQ(probe->ranWith, "/opt/fake/claude");
  EXPECT_EQ(probe->lastTimeout, UsageCommandProbe::kDefaultTimeout);
  // Twelve seconds pass during the run, so lastProbeAt below is at(12), not the time the probe
  // began.
  clock->advance(12);
  EXPECT_EQ(probe->lastReadingTime(), at(12));  // readings are stamped when the answer arrives

  probe->work.finish();
  EXPECT_FALSE(model->isProbing());
  EXPECT_EQ(model->lastProbeAt(), at(12));  // the end of the run
  EXPECT_EQ(model->phase(), Phase::ready());
  // The fake probe's default answer carries the session at 20 % and a second window, hence two
  // assessments.
  ASSERT_EQ(model->assessments().size(), 2u);
  EXPECT_EQ(model->session()->window.usedPercent, 20);
  EXPECT_EQ(changedAt.size(), 1u);
}

// A failed answer after a good one keeps the phase ready and the state unchanged, yet changedAt
// counts two recomputes here against one when nothing was known.
TEST_F(UsageModelTest, ProbeErrorWhileWindowsAreKnownKeepsThemAndRecomputesTwice) {
  model->probe();
  UsageState before = model->state();
  // Cleared so that only the recomputes caused by the failing probe are counted.
  changedAt.clear();

  probe->work.answer = ProbeOutcome::failure("claude /usage failed: boom");
  model->probe();
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(model->state(), before);
  EXPECT_EQ(model->lastProbeError(), "claude /usage failed: boom");
  EXPECT_EQ(model->consecutiveFailures(), 1);
  EXPECT_FALSE(model->isProbing());
  EXPECT_EQ(changedAt.size(), 2u);

  // A later good answer clears the error and brings the failure count back to zero.
  probe->work.answer = probeAnswer({sessionReading(25, at(1))});
  model->probe();
  EXPECT_FALSE(model->lastProbeError());
  EXPECT_EQ(model->consecutiveFailures(), 0);
}

// Three answers in turn: one with insights, one without, one with new insights; the second must
// keep the label from the first.
TEST_F(UsageModelTest, AnswerWithoutInsightsKeepsTheEarlierOnes) {
  struct Step {
    std::optional<const char*> answered;
    const char* kept;
  } steps[] = {{"Last 24h", "Last 24h"}, {std::nullopt, "Last 24h"}, {"Last 7d", "Last 7d"}};
  for (const auto& s : steps) {
    std::optional<UsageInsights> insights;
    // Only a step that names a label sends insights at all.
    if (s.answered) insights = insightsLabelled(*s.answered, kStart);
    probe->work.answer = probeAnswer({sessionReading(20, kStart)}, insights);
    model->probe();
    ASSERT_TRUE(model->insights());
    EXPECT_EQ(model->insights()->periods.at(0).label, s.kept);
  }
}

// A second probe while one is held, and any probe during a demo, still call their completion but
// start no run.
TEST_F(UsageModelTest, ProbeWhileProbingOrInADemoChangesNothing) {
  probe->work.hold = true;
  model->probe();
  int completions = 0;
  // The completion runs at once although no new run starts, so completions is 1 while the first
  // run is still held.
  model->probe([&completions] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(probe->runs(), 1u);
  probe->work.finish();

  // Once the demo starts, lastProbeAt must stay what it was and the run count stays at one.
  model->startDemo(Demo::make(Demo::Scenario::watch, kStart, "UTC"));
  std::optional<Date> lastProbe = model->lastProbeAt();
  model->probe([&completions] { ++completions; });
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(probe->runs(), 1u);
  EXPECT_EQ(model->lastProbeAt(), lastProbe);
}

// Probe and scan are both held across start() and startDemo() and released afterwards, so both
// answers arrive after the demo has begun.
TEST_F(UsageModelTest, AnswersArrivingAfterADemoStartAreDropped) {
  probe->work.hold = true;
  scan->work.hold = true;
  model->probe();
  model->start();
  model->startDemo(Demo::make(Demo::Scenario::watch, clock->now(), "UTC"));
  auto demoWindows = model->state().windows();
  probe->work.finish();
  // The scan is finished only if start() left one held; the event is one the test would notice if
  // it were taken in.
  if (scan->work.isHeld()) scan->work.finish({ActivityEvent{clock->now(), "claude-opus-4", "/x", {1, 1, 1, 1, 1}}});
  EXPECT_FALSE(model->isProbing());
  EXPECT_EQ(model->state().windows(), demoWindows);
  EXPECT_FALSE(std::filesystem::exists(OvelPaths::history())) << "a demo writes no history";
}

// The snapshot is written three seconds before the start time with session 42 and week 13, and
// start() reads it once.
TEST_F(UsageModelTest, SnapshotWithBothWindowsIsTakenIn) {
  writeSnapshot(42, 13, at(-3));
  model->start();
  EXPECT_EQ(model->lastStatusLineAt(), at(-3));
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(usedOf(model->history(), "session"), std::vector<double>{42});
  EXPECT_EQ(usedOf(model->history(), "week"), std::vector<double>{13});
  EXPECT_EQ(model->state().windows().at(WindowKind::session()).source, DataSource::statusLine);
  ASSERT_EQ(model->assessments().size(), 2u);
}

// Each step changes the file, then a tick runs.
TEST_F(UsageModelTest, SnapshotIsReadOnlyWhenItsModificationTimeChanges) {
  namespace fs = std::filesystem;
  const fs::path file = OvelPaths::statusLineSnapshot();
  // Writes new content but puts the old modification time back, so only the bytes differ from what
  // the model last saw.
  auto rewriteKeepingTime = [&](const std::function<void()>& write) {
    fs::file_time_type time = fs::last_write_time(file);
    write();
    setModified(file, time);
  };
  // Moves the modification time forward by one nanosecond without touching the content; a step
  // this small must still count as a change.
  auto bump = [&] { setModified(file, fs::last_write_time(file) + std::chrono::nanoseconds(1)); };
  // A truncated JSON object that cannot be decoded.
  auto garbage = [] { writeText(OvelPaths::statusLineSnapshot(), "{\"observed_at\":"); };
  // Valid JSON whose five-hour limit has a reset time but no used percentage, then a bump so the
  // change is noticed.
  auto noPercentage = [&] {
    writeText(file, R"({"observed_at":1781697700,"rate_limits":{"five_hour":{"resets_at":1781708400}}})");
    bump();
  };
  // Each step names the lastStatusLineAt expected after it: it moves only when the modification
  // time changed and the file decoded with a percentage; a same-time rewrite, garbage, a missing
  // percentage or a removed file leave it where it was.
  struct Step {
    const char* name;
    std::function<void()> change;
    std::optional<Date> lastStatusLineAt;
  } steps[] = {
      {"first file", [&] { writeSnapshot(40, 10, at(1)); }, at(1)},
      {"new content, same time", [&] { rewriteKeepingTime([&] { writeSnapshot(45, 10, at(2)); }); }, at(1)},
      {"a nanosecond later", bump, at(2)},
      {"undecodable",
       [&] {
         garbage();
         bump();
       },
       at(2)},
      {"fixed, same time", [&] { rewriteKeepingTime([&] { writeSnapshot(46, 10, at(3)); }); }, at(2)},
      {"touched", bump, at(3)},
      {"no used percentage", noPercentage, at(3)},
      {"removed", [&] { fs::remove(file); }, at(3)},
  };
  preferences.setUseLocalActivity(false);
  probe->work.hold = true;  // the probe start() posts never ends
  startAndSettle();
  for (const auto& s : steps) {
    s.change();
    // Five seconds of scheduler time run one tick, after which the snapshot time is compared.
    scheduler->advance(5);
    EXPECT_EQ(model->lastStatusLineAt(), s.lastStatusLineAt) << s.name;
  }
  // Only the three readings actually taken in reach the history: 40 from the first file, 45 at the
  // bump, 46 at the touch.
  EXPECT_EQ(usedOf(model->history(), "session"), (std::vector<double>{40, 45, 46}));
}

// A seven_day limit with no fields gives no reading: nothing is stamped, the phase stays starting
// and the history stays empty.
TEST_F(UsageModelTest, SnapshotWithoutPercentagesLeavesTheModelAsItWas) {
  writeText(OvelPaths::statusLineSnapshot(), R"({"observed_at":1781697700,"rate_limits":{"seven_day":{}}})");
  model->start();
  EXPECT_FALSE(model->lastStatusLineAt());
  EXPECT_EQ(model->phase(), Phase::starting());
  EXPECT_TRUE(model->history().empty());
}

// The history keeps what the model believes: a drop is held back until a second low reading
// confirms it, and an unchanged value is written again only after the heartbeat.
TEST_F(UsageModelTest, HistoryRecordsTheBelievedReadingNotTheRawOne) {
  struct Step {
    double seconds, rawSession;
    std::vector<double> history;
  } steps[] = {
      {0, 50, {50}},
      {100, 30, {50}},          // a fall held back, within the heartbeat: nothing new
      {700, 49, {50, 50}},      // still held at 50, recorded again after the heartbeat
      {760, 30, {50, 50, 30}},  // a second low reading a minute on confirms the fall
  };
  for (const auto& s : steps) {
    clock->set(at(s.seconds));
    probe->work.answer = probeAnswer({sessionReading(s.rawSession, at(s.seconds))});
    model->probe();
    EXPECT_EQ(usedOf(model->history(), "session"), s.history) << s.seconds;
  }
  // Reopening the file with the same retention and heartbeat must give back exactly the samples
  // held in memory.
  HistoryStore reread(OvelPaths::history(), kHistoryRetention, kHistoryHeartbeat);
  EXPECT_EQ(reread.all(), model->history());
}

// Until the file has every sample again: the first append that works brings
// the lost samples back from memory, by a rewrite the next record learns of.
TEST_F(UsageModelTest, HistoryThatCannotBeWrittenSaysWhyUntilAWriteWorks) {
  // A directory at the history's path makes every append fail.
  std::filesystem::create_directories(OvelPaths::history());  // a folder where the file should be
  QSignalSpy errorChanged(model.get(), &UsageModel::historySaveErrorChanged);
  model->probe();
  EXPECT_EQ(model->historySaveError(), "Couldn't save your usage history: Is a directory");
  EXPECT_EQ(usedOf(model->history(), "session"), std::vector<double>{20}) << "memory keeps the sample";
  EXPECT_EQ(errorChanged.count(), 1);

  clock->set(at(60));
  probe->work.answer = probeAnswer({sessionReading(21, at(60))});
  model->probe();
  EXPECT_EQ(errorChanged.count(), 1) << "the same failure again changes nothing";

  // Removing the directory lets appends succeed again, but the file gets only this new sample at
  // first.
  std::filesystem::remove(OvelPaths::history());
  clock->set(at(120));
  probe->work.answer = probeAnswer({sessionReading(22, at(120))});
  model->probe();
  EXPECT_EQ(errorChanged.count(), 1) << "the file lacks the first two samples until the rewrite lands";
  // The flush completes the pending rewrite before the fourth probe, and that probe is where the
  // error clears and the signal fires a second time.
  historyStore.flush();

  clock->set(at(180));
  probe->work.answer = probeAnswer({sessionReading(23, at(180))});
  model->probe();
  EXPECT_EQ(model->historySaveError(), std::nullopt);
  EXPECT_EQ(errorChanged.count(), 2);
  // A fresh store read from disk holds all four samples, the two that were lost among them.
  EXPECT_EQ(usedOf(HistoryStore(OvelPaths::history(), kHistoryRetention, kHistoryHeartbeat).all(), "session"),
            (std::vector<double>{20, 21, 22, 23}));
}

// A rewrite that fails as Ovel quits is told nowhere else.
TEST_F(UsageModelTest, AFailedRewriteAtQuitIsSaidInTheLog) {
  // Long due for a prune, which has waited a day since readings came back.
  auto line = [](double used, Date observedAt) {
    // Builds one history line in the stored format: kind key k, used percentage u, and time t in
    // seconds since 1970.
    return R"({"k":"week","u":)" + std::to_string(used) + R"(,"t":)" + std::to_string(secondsSince1970(observedAt)) +
           "}\n";
  };
  // Three week samples: one far older than the others, and two from 30 and 20 hours ago.
  writeText(OvelPaths::history(),
            line(1, dateFromSeconds1970(1000000000)) + line(2, at(-30 * kHour)) + line(3, at(-20 * kHour)));
  // With the folder locked, appends to the existing file still work but no temporary can be made
  // for a rewrite; file systems that cannot lock a folder skip the test.
  LockedFolder folder(OvelPaths::history().parent_path());  // no temporary can be made beside the file
  if (!folder.held()) GTEST_SKIP() << "this file system cannot lock a folder";
  model->probe();
  EXPECT_EQ(model->historySaveError(), std::nullopt) << "the append went through";
  LogCapture log;
  // Finishing the writes runs the pending rewrite, whose failure is logged once under ovel.history
  // with the file's path and then also shown as the save error.
  model->finishHistoryWrites();
  EXPECT_EQ(log.warnings("ovel.history", OvelPaths::history().string()).size(), 1u);
  EXPECT_TRUE(model->historySaveError());
}

// The files read at start and at each tick: one that cannot be read is
// said in the log, once (the snapshot once per change of the file).
TEST_F(UsageModelTest, FilesThatCannotBeReadAreSaidInTheLog) {
  // Three unreadable inputs at once: a truncated reset plan, a directory where the history file
  // goes, and a truncated snapshot, each expected to warn under its own category.
  writeText(OvelPaths::resetPlan(), "{\"banked\":");
  std::filesystem::create_directories(OvelPaths::history());
  writeText(OvelPaths::statusLineSnapshot(), "{\"observed_at\":");
  LogCapture log;
  build();
  // The plan is read while the model is built, before start().
  EXPECT_EQ(log.warnings("ovel.plan", "Malformed contents").size(), 1u);
  probe->work.hold = true;
  startAndSettle();
  EXPECT_EQ(log.warnings("ovel.history", "the history starts empty").size(), 1u);
  EXPECT_EQ(log.warnings("ovel.statusline", "Malformed contents").size(), 1u);
  // A tick with the snapshot's modification time unchanged does not read it again, so no second
  // warning.
  scheduler->advance(5);
  EXPECT_EQ(log.warnings("ovel.statusline").size(), 1u) << "the same file is not read again";
  // Moving the time one second on makes the next tick read the same bad content and warn again.
  setModified(OvelPaths::statusLineSnapshot(),
              std::filesystem::last_write_time(OvelPaths::statusLineSnapshot()) + std::chrono::seconds(1));
  scheduler->advance(5);
  EXPECT_EQ(log.warnings("ovel.statusline").size(), 2u);
}

// The session reading is stamped an hour beyond retention plus prune margin, so the store drops it
// at once while the fresh week reading stays; the model's history must equal the store's.
TEST_F(UsageModelTest, ReadingOlderThanTheRetentionIsPrunedAsTheStoreDoes) {
  Date old = at(-kHistoryRetention - kHistoryPruneMargin - kHour);
  probe->work.answer = probeAnswer({sessionReading(50, old), weekReading(30, kStart)});
  model->probe();
  EXPECT_EQ(usedOf(model->history(), "session"), std::vector<double>{}) << "added, then pruned at once";
  EXPECT_EQ(usedOf(model->history(), "week"), std::vector<double>{30});
  EXPECT_EQ(model->history(), historyStore.all());
}

// The clock runs ten days ahead for one probe, then comes back: the model
// believes the next reading, and the history it shows drops what the store
// drops; the log says so, and that the prune due meanwhile waits.
TEST_F(UsageModelTest, AClockThatCameBackLeavesTheModelsHistoryAsTheStores) {
  // One week sample from 8.5 days ago, which must still be there at the end.
  writeText(OvelPaths::history(),
            R"({"k":"week","u":5,"t":)" + std::to_string(secondsSince1970(at(-8.5 * kDay))) + "}\n");
  LogCapture log;
  startAndSettle();  // session 20 % and week 30 % now
  struct Probe {
    double seconds, session;
  } probes[] = {{600, 21}, {10 * kDay, 30}, {1200, 31}};
  for (const auto& p : probes) {
    clock->set(at(p.seconds));
    probe->work.answer = probeAnswer({sessionReading(p.session, at(p.seconds))});
    model->probe();
  }
  // The reading at 1200 is believed even though an earlier one carried a later stamp.
  EXPECT_EQ(model->state().windows().at(WindowKind::session()).observedAt, at(1200));
  EXPECT_EQ(usedOf(model->history(), "session"), (std::vector<double>{20, 21, 31}));
  // Week keeps the file's 5 and the 30 taken at startAndSettle.
  EXPECT_EQ(usedOf(model->history(), "week"), (std::vector<double>{5, 30})) << "nothing pruned";
  EXPECT_EQ(model->history(), historyStore.all());
  // Compares addresses: the model hands out the store's own vector.
  EXPECT_EQ(&model->history(), &historyStore.samples()) << "the store's samples, not a copy";
  EXPECT_EQ(log.messages(QtInfoMsg, "ovel.history", "in case the clock comes back").size(), 1u);
  EXPECT_EQ(log.messages(QtInfoMsg, "ovel.history",
                         "the clock came back to " + isoString(at(1200)) + ": dropped 1 sample stamped after it")
                .size(),
            1u);
}

// A probe on a clock two days behind: what came after that time is set
// aside, so the views show only what the wrong clock stamps; the kernel's
// step forward puts the clock right and brings it all back at once, without
// the wrong clock's sample. Each turn is told in the log with its count.
TEST_F(UsageModelTest, AClockBehindSetsTheLaterHistoryAsideUntilTheKernelsStep) {
  LogCapture log;
  startAndSettle();  // session 20 % and week 30 % now
  clock->set(at(600));
  probe->work.answer = probeAnswer({sessionReading(21, at(600))});
  model->probe();

  // The clock goes back to two days before 700 seconds for this probe.
  clock->set(at(700 - 2 * kDay));
  probe->work.answer = probeAnswer({sessionReading(22, at(700 - 2 * kDay))});
  model->probe();
  EXPECT_EQ(usedOf(model->history(), "session"), (std::vector<double>{22}));
  EXPECT_EQ(usedOf(model->history(), "week"), std::vector<double>{});
  // The three samples stamped after the new time (session 20 and 21, week 30) are moved aside,
  // leaving only the 22 stamped on the behind clock.
  EXPECT_EQ(historyStore.setAside().size(), 3u);
  EXPECT_EQ(log.messages(QtInfoMsg, "ovel.history", "set aside 3 samples").size(), 1u);

  QSignalSpy historyChanged(model.get(), &UsageModel::historyChanged);
  clock->set(at(800));
  // A step of two days and 100 seconds brings the clock to 800; the set-aside samples return, the
  // 22 stamped on the wrong clock is dropped, and historyChanged fires once.
  model->clockStepped(2 * kDay + 100);
  EXPECT_EQ(historyChanged.count(), 1);
  EXPECT_EQ(model->now(), at(800));
  EXPECT_EQ(usedOf(model->history(), "session"), (std::vector<double>{20, 21}));
  EXPECT_EQ(usedOf(model->history(), "week"), (std::vector<double>{30}));
  EXPECT_EQ(model->history(), historyStore.all());
  EXPECT_EQ(&model->history(), &historyStore.samples());
  EXPECT_EQ(log.messages(QtInfoMsg, "ovel.history", "the wall clock stepped forward").size(), 1u);
  EXPECT_EQ(log.messages(QtInfoMsg, "ovel.history",
                         "3 samples set aside came back; dropped 1 sample stamped on the wrong clock")
                .size(),
            1u);
}

// With scan and probe both held, start() records the scan's start time before any result exists.
TEST_F(UsageModelTest, ScanStartTimeIsKeptBeforeItsResultArrives) {
  scan->work.hold = true;
  probe->work.hold = true;
  startAndSettle();
  ASSERT_EQ(scan->scans(), 1u);
  EXPECT_EQ(scan->scannedAt[0], kStart);
  EXPECT_EQ(UsageModelInternals::lastActivityScan(*model), kStart);
  std::size_t changes = changedAt.size();

  ActivityEvent event;
  event.timestamp = at(-30);
  event.tokens.input = 10;
  // The clock moves on before the result arrives.
  clock->advance(3);
  scan->work.finish({event});
  EXPECT_EQ(model->activity(), ActivitySummary({event}));
  EXPECT_EQ(changedAt.size(), changes + 1);
  // The recorded scan time stays kStart, the start of the scan, not the moment its result came.
  EXPECT_EQ(UsageModelInternals::lastActivityScan(*model), kStart);
}

// Redeeming spends a banked reset, saves the plan to its file and marks the session as expecting a
// reset; the follow-up probe is left to the scheduler.
TEST_F(UsageModelTest, RedeemingAResetExpectsTheDropAndProbes) {
  model->probe();  // session 20 %, week 30 %
  model->redeemReset(Scope::session);
  EXPECT_EQ(model->resetPlan().banked, 0);
  EXPECT_EQ(ResetPlanStore(OvelPaths::resetPlan()).load(), model->resetPlan());
  EXPECT_EQ(model->state().expectingReset(), std::set<WindowKind>{WindowKind::session()});
  EXPECT_EQ(probe->runs(), 1u);

  probe->work.answer = probeAnswer({sessionReading(8, at(10))});
  clock->advance(10);
  // After ten seconds the scheduled probe runs and its reading of 8 becomes the session's value.
  scheduler->runDue();
  EXPECT_EQ(probe->runs(), 2u);
  EXPECT_EQ(model->session()->window.usedPercent, 8);
}

// Each scope lists the windows expected to await a reset: all three for all, the session alone, or
// the week with its Opus window.
TEST_F(UsageModelTest, RedeemedScopeCoversItsHeldWindows) {
  const WindowKind opus = WindowKind::weekModel("Opus");
  struct Case {
    Scope scope;
    std::set<WindowKind> expecting;
  } cases[] = {
      {Scope::all, {WindowKind::session(), WindowKind::week(), opus}},
      {Scope::session, {WindowKind::session()}},
      {Scope::week, {WindowKind::week(), opus}},
  };
  for (const auto& c : cases) {
    build();
    // Two banked resets, so one remains after redeeming.
    model->setBankedResets(2);
    probe->work.answer = probeAnswer(
        {sessionReading(20, kStart), weekReading(30, kStart), reading(opus, 5, at(4 * kDay), kStart)});
    model->probe();
    model->redeemReset(c.scope);
    EXPECT_EQ(model->state().expectingReset(), c.expecting) << rawValue(c.scope);
    EXPECT_EQ(model->resetPlan().banked, 1) << rawValue(c.scope);
  }
}

// With no readings taken, no window is marked as expecting a reset, yet the banked count still
// drops from 2 to 1.
TEST_F(UsageModelTest, RedeemingWithNothingHeldStillSpendsTheReset) {
  model->setBankedResets(2);
  model->redeemReset(Scope::all);
  EXPECT_TRUE(model->state().expectingReset().empty());
  EXPECT_EQ(model->resetPlan().banked, 1);
}

}  // namespace
}  // namespace ovel::test
