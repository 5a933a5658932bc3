// The process-wide millisecond clock and the manual clock used by tests.
#include "qel/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace qel {

namespace {

class SystemClock : public Clock {
 public:
  uint64_t NowMs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

// The system clock lives in storage that is never destroyed: every thread of
// the kit reads the clock, also while a process that ends with them running
// runs its static destructors. Constant-initialised, so that it is ready
// before any dynamic initialiser of any library could ask for the time.
union SystemClockStorage {
  constexpr SystemClockStorage() : clock() {}
  ~SystemClockStorage() {}  // leaves the clock alive
  SystemClock clock;
};
constinit SystemClockStorage g_systemClockStorage;
constexpr SystemClock* g_systemClock = &g_systemClockStorage.clock;
constinit std::atomic<Clock*> g_clock{g_systemClock};

// Calls running on a replaced clock. A thread may load the clock's address just
// before a test uninstalls and destroys it; counting each call under the same
// lock that installs clocks lets the clock's destructor wait until every call
// that reached it has left. The system clock is never destroyed and is used
// without any of this, so a process that never replaces its clock pays nothing.
// The count is never destroyed either, for the threads still running at exit.
struct ClockCalls {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<Clock*, size_t>> calls;
};
ClockCalls& Calls() {
  static ClockCalls* const calls = new ClockCalls;
  return *calls;
}

class ClockCall {
 public:
  ClockCall() : clock_(g_clock.load(std::memory_order_acquire)) {
    if (clock_ == g_systemClock) return;
    ClockCalls& calls = Calls();
    std::lock_guard<std::mutex> lk(calls.mu);
    clock_ = g_clock.load(std::memory_order_acquire);  // still installed, or the system clock now
    if (clock_ == g_systemClock) return;
    counted_ = true;
    for (auto& [c, n] : calls.calls) {
      if (c == clock_) {
        ++n;
        return;
      }
    }
    calls.calls.emplace_back(clock_, 1);
  }
  ~ClockCall() {
    if (!counted_) return;
    ClockCalls& calls = Calls();
    std::lock_guard<std::mutex> lk(calls.mu);
    for (auto it = calls.calls.begin(); it != calls.calls.end(); ++it) {
      if (it->first == clock_ && --it->second == 0) {
        calls.calls.erase(it);
        break;
      }
    }
    calls.cv.notify_all();
  }
  ClockCall(const ClockCall&) = delete;
  ClockCall& operator=(const ClockCall&) = delete;
  Clock* operator->() const { return clock_; }

 private:
  Clock* clock_;
  bool counted_ = false;
};

}  // namespace

bool Clock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      uint64_t deadlineMs, const std::function<bool()>& ready) {
  const uint64_t now = NowMs();
  if (now >= deadlineMs) return ready();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs - now);
  return cv.wait_until(lock, until, ready);
}

bool WaitUntilMs(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 uint64_t deadlineMs, const std::function<bool()>& ready) {
  return ClockCall()->WaitUntil(lock, cv, deadlineMs, ready);
}

uint64_t NowMs() { return ClockCall()->NowMs(); }

void SleepMs(uint32_t ms) { ClockCall()->SleepMs(ms); }

void SetClock(Clock* clock) {
  std::lock_guard<std::mutex> lk(Calls().mu);
  g_clock.store(clock ? clock : g_systemClock, std::memory_order_release);
}

void AwaitCallsLeft(Clock* clock) {
  ClockCalls& calls = Calls();
  std::unique_lock<std::mutex> lk(calls.mu);
  calls.cv.wait(lk, [&calls, clock] {
    return std::none_of(calls.calls.begin(), calls.calls.end(), [clock](const auto& e) { return e.first == clock; });
  });
}

uint64_t ManualClock::NowMs() {
  std::lock_guard<std::mutex> lk(mu_);
  return now_;
}

void ManualClock::SleepMs(uint32_t ms) {
  std::unique_lock<std::mutex> lk(mu_);
  const uint64_t deadline = now_ + ms;
  if (now_ >= deadline) return;
  ++sleepers_;
  cv_.notify_all();  // wakes WaitForSleepers
  cv_.wait(lk, [&] { return ending_ || now_ >= deadline; });
  --sleepers_;
  cv_.notify_all();  // wakes a destructor waiting for the sleepers to leave
}

// The caller's mutex is taken before the clock's own; Advance and the
// destructor never hold the clock's mutex while they take a waiter's.
bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            uint64_t deadlineMs, const std::function<bool()>& ready) {
  Waiter w{lock.mutex(), &cv};
  {
    std::lock_guard<std::mutex> g(mu_);
    waiters_.push_back(&w);
    ++sleepers_;
  }
  cv_.notify_all();  // wakes WaitForSleepers
  bool result = false;
  for (;;) {
    if (ready()) {
      result = true;
      break;
    }
    {
      std::lock_guard<std::mutex> g(mu_);
      if (ending_ || now_ >= deadlineMs) break;
      if (w.woken) {
        w.woken = false;
        ++sleepers_;
        cv_.notify_all();
      }
    }
    cv.wait(lock);
  }
  lock.unlock();
  {
    std::lock_guard<std::mutex> n(notifyMu_);
    std::lock_guard<std::mutex> g(mu_);
    std::erase(waiters_, &w);
    if (!w.woken) --sleepers_;
    // Under the lock: a destructor waiting for the last waiter may free the
    // clock as soon as it is released.
    cv_.notify_all();
  }
  lock.lock();
  return result || ready();
}

void ManualClock::Advance(uint64_t ms) {
  std::lock_guard<std::mutex> n(notifyMu_);
  std::vector<Waiter*> waiters;
  {
    std::lock_guard<std::mutex> lk(mu_);
    now_ += ms;
    for (Waiter* w : waiters_) {
      if (!w->woken) --sleepers_;
      w->woken = true;
    }
    waiters = waiters_;
  }
  cv_.notify_all();
  for (Waiter* w : waiters) {
    // Taking the waiter's lock orders the new time before its next check.
    std::lock_guard<std::mutex> lk(*w->mu);
    w->cv->notify_all();
  }
}

ManualClock::~ManualClock() {
  std::vector<Waiter*> waiters;
  {
    std::lock_guard<std::mutex> n(notifyMu_);
    {
      std::lock_guard<std::mutex> lk(mu_);
      ending_ = true;
      waiters = waiters_;
    }
    for (Waiter* w : waiters) {
      std::lock_guard<std::mutex> lk(*w->mu);
      w->cv->notify_all();
    }
  }
  {
    std::unique_lock<std::mutex> lk(mu_);
    cv_.notify_all();  // ends the sleeps
    cv_.wait(lk, [&] { return waiters_.empty() && sleepers_ == 0; });
  }
  // A call that took this clock just before it was uninstalled may not have
  // reached its sleep or wait yet: it sees ending_ when it does.
  AwaitCallsLeft(this);
}

size_t ManualClock::Sleepers() {
  std::lock_guard<std::mutex> lk(mu_);
  return sleepers_;
}

bool ManualClock::WaitForSleepers(size_t count, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return sleepers_ >= count; });
}

}  // namespace qel
