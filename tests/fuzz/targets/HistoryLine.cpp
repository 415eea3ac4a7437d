// history.jsonl lines as the store loads them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "FuzzTarget.h"
#include "core/engine/EngineConstants.h"
#include "core/engine/History.h"

namespace ovel {

namespace {

// Each sample must carry a finite percentage and an observation time that converts to seconds a
// calendar can show; a missing reset time passes, and a present one must convert the same way.
void checkSamples(const std::vector<HistorySample>& samples) {
  for (const auto& sample : samples) {
    fuzz::check(std::isfinite(sample.usedPercent), "a percentage that is not finite");
    fuzz::check(isCalendarSeconds(secondsSince1970(sample.observedAt)), "an observation no calendar can show");
    fuzz::check(!sample.resetsAt || isCalendarSeconds(secondsSince1970(*sample.resetsAt)),
                "a reset no calendar can show");
  }
}

}  // namespace

// Then a reading and a step of the clock judge what the file set aside.
OVEL_FUZZ_TARGET(HistoryLine) {
  // The fuzz input becomes the whole history.jsonl that the store loads, under the engine's
  // retention and heartbeat constants.
  HistoryStore store(fuzz::scratchFile("history.jsonl", input), kHistoryRetention, kHistoryHeartbeat);
  checkSamples(store.all());
  std::vector<HistorySample> aside = store.setAside();
  checkSamples(aside);
  // Samples set aside must come back in ascending order of observation.
  fuzz::check(std::is_sorted(aside.begin(), aside.end(),
                             [](const auto& a, const auto& b) { return a.observedAt < b.observedAt; }),
              "set-aside samples out of order");
  // A fixed instant, one recorded session reading at 5 percent, then a clock step of one day;
  // whatever the loaded lines held, both lists must still pass the same checks.
  const Date now = dateFromSeconds1970(1'760'000'000);
  store.record({UsageWindow{WindowKind::session(), 5, std::nullopt, now, DataSource::statusLine}}, now);
  store.clockStepped({addSeconds(now, kDay), kDay});
  checkSamples(store.all());
  checkSamples(store.setAside());
}

}  // namespace ovel
