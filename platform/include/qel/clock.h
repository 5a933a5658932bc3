// The millisecond steady clock and sleep of the kit. Tests replace the clock
// with a ManualClock so that long silences and pacing run without waiting.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Sleeps until the clock reads deadlineMs, returning early once cancelled()
  // holds; cancelled() is checked at the start and after every Wake. A clock
  // that cannot be woken sleeps the whole time.
  virtual void SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled);
  // Makes every SleepMsUnless sleeper check its condition again.
  virtual void Wake() {}
};

// Milliseconds on the current clock (steady, arbitrary origin).
uint64_t NowMs();
// Sleeps on the current clock.
void SleepMs(uint32_t ms);
// Sleeps on the current clock until it reads deadlineMs or cancelled() holds;
// a thread that makes cancelled() true calls WakeSleepers() after it.
void SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled);
void WakeSleepers();

// Replaces the process-wide clock; nullptr restores the system clock. The
// caller keeps the clock alive while it is installed.
void SetClock(Clock* clock);

// A clock that moves only when told to. SleepMs blocks until Advance has moved
// the time past the sleeper's deadline.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 1000000) : now_(startMs) {}
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  void SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled) override;
  void Wake() override;
  void Advance(uint64_t ms);

  // Threads blocked in SleepMs right now.
  size_t Sleepers();
  // Waits (in real time, up to timeoutMs) until at least count threads sleep on
  // this clock, so a test can advance the time only once its sleepers are in place.
  bool WaitForSleepers(size_t count, uint32_t timeoutMs);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t now_;
  size_t sleepers_ = 0;
};

// Installs a clock for the life of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* c) { SetClock(c); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace qel
