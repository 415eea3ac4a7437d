// Tells when the wall clock steps (NTP setting it, `date -s`, a virtual
// machine resumed), and by how much, so that the history can decide at once
// what the step proves instead of waiting for readings to tell.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace ovel {

// A timerfd on CLOCK_REALTIME armed with TFD_TIMER_CANCEL_ON_SET never runs
// out, but every step of the clock cancels it: its read then fails with
// ECANCELED. The step's size is how far the wall clock moved against
// CLOCK_BOOTTIME, which steps do not move and sleep does not stop. Where
// the kernel offers no such timer it simply never signals.
class ClockStepWatcher final : public QObject {
  Q_OBJECT

 public:
  // What the watcher asks of the kernel; tests stand in for it.
  struct Kernel {
    // A descriptor, owned by the watcher from then on, that turns readable
    // when the clock steps; -1 when there is none. Called again after each step.
    std::function<int()> arm;
    // Reads `fd` once it turned readable: whether the clock stepped.
    std::function<bool(int fd)> stepped;
    // The wall clock less the time since boot, in seconds.
    std::function<double()> wallLessBoot;

    static Kernel real();
  };

  explicit ClockStepWatcher(QObject* parent = nullptr);
  explicit ClockStepWatcher(Kernel kernel, QObject* parent = nullptr);
  ~ClockStepWatcher() override;

  bool isWatching() const { return fd_ >= 0; }

 signals:
  // The wall clock moved by `seconds` (forward when positive).
  void stepped(double seconds);

 private:
  void arm();
  void readable();

  Kernel kernel_;
  int fd_ = -1;
  double wallLessBoot_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace ovel
