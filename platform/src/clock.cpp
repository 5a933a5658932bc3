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

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};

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
  return g_clock.load(std::memory_order_acquire)->WaitUntil(lock, cv, deadlineMs, ready);
}

uint64_t NowMs() { return g_clock.load(std::memory_order_acquire)->NowMs(); }

void SleepMs(uint32_t ms) { g_clock.load(std::memory_order_acquire)->SleepMs(ms); }

void SetClock(Clock* clock) {
  g_clock.store(clock ? clock : &g_systemClock, std::memory_order_release);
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
  cv_.wait(lk, [&] { return now_ >= deadline; });
  --sleepers_;
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            uint64_t deadlineMs, const std::function<bool()>& ready) {
  // Registered with the caller's lock released (Advance takes the registry
  // first and the caller's lock second), then checked under the caller's lock.
  lock.unlock();
  {
    std::lock_guard<std::mutex> reg(waitersMu_);
    waiters_.push_back({lock.mutex(), &cv});
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    ++sleepers_;
  }
  cv_.notify_all();  // wakes WaitForSleepers
  lock.lock();
  bool result;
  while (true) {
    if (ready()) {
      result = true;
      break;
    }
    if (NowMs() >= deadlineMs) {
      result = false;
      break;
    }
    cv.wait(lock);
  }
  lock.unlock();
  {
    std::lock_guard<std::mutex> reg(waitersMu_);
    auto it = std::find_if(waiters_.begin(), waiters_.end(),
                           [&](const Waiter& w) { return w.cv == &cv && w.mu == lock.mutex(); });
    if (it != waiters_.end()) waiters_.erase(it);
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    --sleepers_;
  }
  lock.lock();
  return result || ready();
}

void ManualClock::Advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    now_ += ms;
  }
  cv_.notify_all();
  std::lock_guard<std::mutex> reg(waitersMu_);
  for (const Waiter& w : waiters_) {
    // Taking the waiter's lock orders the new time before its next check.
    { std::lock_guard<std::mutex> lk(*w.mu); }
    w.cv->notify_all();
  }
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
