// The process-wide millisecond clock and the manual clock used by tests.
#include "qel/clock.h"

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
