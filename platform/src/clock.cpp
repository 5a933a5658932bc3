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
  void SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled) override {
    const uint64_t now = NowMs();
    if (now >= deadlineMs) return;
    std::unique_lock<std::mutex> lk(mu_);
    // At most a day per call: a far deadline must not overflow the time point.
    cv_.wait_for(lk, std::chrono::milliseconds(std::min<uint64_t>(deadlineMs - now, 86400000)), cancelled);
  }
  void Wake() override {
    { std::lock_guard<std::mutex> lk(mu_); }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
};

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};

}  // namespace

uint64_t NowMs() { return g_clock.load(std::memory_order_acquire)->NowMs(); }

void SleepMs(uint32_t ms) { g_clock.load(std::memory_order_acquire)->SleepMs(ms); }

void SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled) {
  g_clock.load(std::memory_order_acquire)->SleepUntilUnless(deadlineMs, cancelled);
}

void WakeSleepers() { g_clock.load(std::memory_order_acquire)->Wake(); }

void Clock::SleepUntilUnless(uint64_t deadlineMs, const std::function<bool()>& cancelled) {
  const uint64_t now = NowMs();
  if (now < deadlineMs && !cancelled()) SleepMs(static_cast<uint32_t>(std::min<uint64_t>(deadlineMs - now, UINT32_MAX)));
}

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

void ManualClock::SleepUntilUnless(uint64_t deadline, const std::function<bool()>& cancelled) {
  std::unique_lock<std::mutex> lk(mu_);
  if (now_ >= deadline || cancelled()) return;
  ++sleepers_;
  cv_.notify_all();  // wakes WaitForSleepers
  cv_.wait(lk, [&] { return now_ >= deadline || cancelled(); });
  --sleepers_;
}

void ManualClock::Wake() {
  { std::lock_guard<std::mutex> lk(mu_); }
  cv_.notify_all();
}

void ManualClock::Advance(uint64_t ms) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    now_ += ms;
  }
  cv_.notify_all();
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
