// The millisecond steady clock and sleep of the kit. Tests replace the clock
// with a ManualClock so that long silences and pacing run without waiting.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // Waits on cv (lock held on entry and on return) until ready() holds or the
  // clock reaches deadlineMs; returns ready(). The base waits in real time.
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         uint64_t deadlineMs, const std::function<bool()>& ready);
};

// Milliseconds on the current clock (steady, arbitrary origin).
uint64_t NowMs();
// Sleeps on the current clock.
void SleepMs(uint32_t ms);

// A condition wait with a deadline on the current clock: returns when ready()
// holds (after a notify of cv) or when the clock reaches deadlineMs. Under a
// ManualClock the deadline passes only through Advance.
bool WaitUntilMs(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 uint64_t deadlineMs, const std::function<bool()>& ready);

// Replaces the process-wide clock; nullptr restores the system clock. The
// caller keeps the clock alive while it is installed. A call of NowMs, SleepMs
// or WaitUntilMs that took a replaced clock before it was uninstalled may still
// be running on it: a replaced clock ends its waits and then calls
// AwaitCallsLeft(this) in its destructor before it frees anything.
void SetClock(Clock* clock);
// Returns once no call of NowMs, SleepMs or WaitUntilMs is running on clock.
// The clock must be uninstalled already, so that no new call can start on it.
void AwaitCallsLeft(Clock* clock);

// A clock that moves only when told to. SleepMs blocks until Advance has moved
// the time past the sleeper's deadline.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 1000000) : now_(startMs) {}
  // Ends the sleeps and waits still running on it (as if their time had
  // passed) and returns once they have left.
  ~ManualClock() override;
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 uint64_t deadlineMs, const std::function<bool()>& ready) override;
  void Advance(uint64_t ms);

  // Threads blocked in SleepMs or WaitUntil right now. A waiter that an Advance
  // woke short of its deadline counts again once it has looked at the new time.
  size_t Sleepers();
  // Waits (in real time, up to timeoutMs) until at least count threads sleep on
  // this clock, so a test can advance the time only once its sleepers are in place.
  bool WaitForSleepers(size_t count, uint32_t timeoutMs);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t now_;
  size_t sleepers_ = 0;
  // Condition waits in progress: Advance wakes each under its own lock, so
  // that no waiter misses a deadline that passes between its check and its wait.
  struct Waiter {
    std::mutex* mu;
    std::condition_variable* cv;
    bool woken = false;  // an Advance woke it; not counted until it looks again
  };
  std::mutex notifyMu_;  // held by Advance while it notifies waiters, and by a waiter leaving
  std::vector<Waiter*> waiters_;
  bool ending_ = false;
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
