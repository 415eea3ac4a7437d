#include "platform/ClockStepWatcher.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>

#include "model/Log.h"

namespace ovel {
namespace {

double secondsOf(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int armCancelOnSet() {
  int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return -1;
  // At the end of time: the timer never runs out, only a step cancels it.
  itimerspec never{};
  never.it_value.tv_sec = std::numeric_limits<time_t>::max();
  if (::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool readCancelled(int fd) {
  std::uint64_t expirations = 0;
  return ::read(fd, &expirations, sizeof expirations) < 0 && errno == ECANCELED;
}

}  // namespace

ClockStepWatcher::Kernel ClockStepWatcher::Kernel::real() {
  return {armCancelOnSet, readCancelled, [] { return secondsOf(CLOCK_REALTIME) - secondsOf(CLOCK_BOOTTIME); }};
}

ClockStepWatcher::ClockStepWatcher(QObject* parent) : ClockStepWatcher(Kernel::real(), parent) {}

ClockStepWatcher::ClockStepWatcher(Kernel kernel, QObject* parent) : QObject(parent), kernel_(std::move(kernel)) {
  arm();
  if (!isWatching()) qCInfo(logHistory) << "the kernel reports no steps of the wall clock: readings alone tell them";
}

ClockStepWatcher::~ClockStepWatcher() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

// A cancelled timer stays cancelled: each step needs a timer armed anew.
void ClockStepWatcher::arm() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
  // The offset first: a step between the two lands in the next one.
  wallLessBoot_ = kernel_.wallLessBoot();
  fd_ = kernel_.arm();
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ClockStepWatcher::readable);
}

void ClockStepWatcher::readable() {
  if (!kernel_.stepped(fd_)) return;
  const double before = wallLessBoot_;
  arm();
  emit stepped(wallLessBoot_ - before);
}

}  // namespace ovel
