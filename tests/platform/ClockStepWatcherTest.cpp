// Steps of the wall clock, told by a stand-in for the kernel's timer (an
// eventfd the test makes readable): nothing here sets the machine's clock.
#include "platform/ClockStepWatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <cstdint>

namespace ovel {
namespace {

// Each arm() hands out a fresh eventfd; step() moves the wall clock and
// makes the last one readable, as a step cancels the kernel's timer.
class FakeKernel {
 public:
  ClockStepWatcher::Kernel kernel() {
    return {[this] { return armed = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); },
            [this](int fd) {
              std::uint64_t count = 0;
              return ::read(fd, &count, sizeof count) == sizeof count && cancels;
            },
            [this] { return wallLessBoot; }};
  }
  void step(double seconds) {
    wallLessBoot += seconds;
    wake();
  }
  void wake() {
    std::uint64_t one = 1;
    ASSERT_EQ(::write(armed, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }

  int armed = -1;
  bool cancels = true;  // false: the timer ran out, which is no step
  double wallLessBoot = 1'700'000'000;
};

void processEvents() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

TEST(ClockStepWatcher, TellsEachStepWithItsSize) {
  FakeKernel fake;
  ClockStepWatcher watcher(fake.kernel());
  ASSERT_TRUE(watcher.isWatching());
  QSignalSpy stepped(&watcher, &ClockStepWatcher::stepped);

  fake.wallLessBoot += 0.25;  // drift between steps counts in the next one
  fake.step(-2 * 86400);
  processEvents();
  fake.step(3 * 3600);
  processEvents();
  fake.cancels = false;
  fake.step(60);
  processEvents();

  ASSERT_EQ(stepped.count(), 2);
  EXPECT_DOUBLE_EQ(stepped.at(0).at(0).toDouble(), -2 * 86400 + 0.25);
  EXPECT_DOUBLE_EQ(stepped.at(1).at(0).toDouble(), 3 * 3600);
}

TEST(ClockStepWatcher, WithoutATimerItNeverSignals) {
  ClockStepWatcher::Kernel none{[] { return -1; }, [](int) { return true; }, [] { return 0.0; }};
  ClockStepWatcher watcher(none);
  EXPECT_FALSE(watcher.isWatching());
}

// The kernel's own timer arms, and stays quiet while nobody sets the clock.
TEST(ClockStepWatcher, TheKernelsTimerArmsAndStaysQuiet) {
  ClockStepWatcher watcher;
  EXPECT_TRUE(watcher.isWatching());
  QSignalSpy stepped(&watcher, &ClockStepWatcher::stepped);
  processEvents();
  EXPECT_EQ(stepped.count(), 0);
}

}  // namespace
}  // namespace ovel
