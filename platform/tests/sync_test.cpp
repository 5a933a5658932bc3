#include "qel/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "qel/clock.h"
#include "qel/wintypes.h"

namespace qel {
namespace {

constexpr uint32_t kLongMs = 10000;  // a generous limit for things that must happen

// Counts released waiters and lets the test wait for a count.
class Released {
 public:
  void Add() {
    std::lock_guard<std::mutex> lk(mu_);
    ++n_;
    cv_.notify_all();
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(kLongMs), [&] { return n_ >= n; });
  }
  int Count() {
    std::lock_guard<std::mutex> lk(mu_);
    return n_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

TEST(Event, AutoResetConsumesTheSignal) {
  Event e(false);
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
  Event e(true, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(QEL_INFINITE));
  EXPECT_TRUE(e.IsSet());
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
}

TEST(Event, TimedWaitOnAnUnsetEventFails) {
  Event e(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(e.Wait(30));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Threads that wait on an event and count themselves out when released.
class EventWaiters : public ::testing::Test {
 protected:
  void Start(Event& e, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([&e, this] {
        if (e.Wait(kLongMs)) released_.Add();
      });
    }
  }
  void TearDown() override {
    for (auto& t : threads_) t.join();
  }

  Event auto_{false};
  Event manual_{true};
  Released released_;
  std::vector<std::thread> threads_;
};

TEST_F(EventWaiters, AutoResetReleasesOneWaiterPerSet) {
  Start(auto_, 2);
  auto_.Set();
  ASSERT_TRUE(released_.WaitFor(1));
  EXPECT_FALSE(auto_.IsSet());  // the released waiter consumed the signal
  EXPECT_EQ(released_.Count(), 1);
  auto_.Set();
  ASSERT_TRUE(released_.WaitFor(2));
  EXPECT_FALSE(auto_.IsSet());
}

TEST_F(EventWaiters, ManualResetReleasesEveryWaiter) {
  Start(manual_, 3);
  manual_.Set();
  ASSERT_TRUE(released_.WaitFor(3));
  EXPECT_TRUE(manual_.IsSet());
}

TEST(ManualClock, SleepEndsOnlyWhenAdvancedPastTheDeadline) {
  ManualClock clock(500);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    clock.SleepMs(1000);
    woke = true;
  });
  ASSERT_TRUE(clock.WaitForSleepers(1, kLongMs));
  clock.Advance(999);
  EXPECT_EQ(clock.NowMs(), 1499u);
  EXPECT_EQ(clock.Sleepers(), 1u);  // still short of the deadline
  EXPECT_FALSE(woke);
  clock.Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.Sleepers(), 0u);
}

TEST(ManualClock, ZeroSleepReturnsAtOnce) {
  ManualClock clock;
  clock.SleepMs(0);
  EXPECT_EQ(clock.NowMs(), 1000000u);
}

TEST(ManualClock, OneAdvanceReleasesEverySleeperWhoseDeadlinePassed) {
  ManualClock clock(0);
  std::vector<std::thread> sleepers;
  for (uint32_t ms : {10u, 20u, 30u}) sleepers.emplace_back([&clock, ms] { clock.SleepMs(ms); });
  ASSERT_TRUE(clock.WaitForSleepers(3, kLongMs));
  clock.Advance(25);
  sleepers[0].join();  // deadlines 10 and 20 passed
  sleepers[1].join();
  EXPECT_EQ(clock.Sleepers(), 1u);
  clock.Advance(5);
  sleepers[2].join();
}

TEST(ManualClock, ConditionWaitEndsAtTheDeadlineOrWhenReady) {
  ManualClock clock(0);
  ScopedClock scope(&clock);
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  auto waitFor = [&](uint64_t deadline) {
    return std::async(std::launch::async, [&, deadline] {
      std::unique_lock<std::mutex> lock(mu);
      return WaitUntilMs(lock, cv, deadline, [&] { return ready; });
    });
  };
  // The deadline passes only through Advance.
  auto timed = waitFor(100);
  ASSERT_TRUE(clock.WaitForSleepers(1, kLongMs));
  clock.Advance(99);
  ASSERT_TRUE(clock.WaitForSleepers(1, kLongMs));  // looked at the new time, waits on
  clock.Advance(1);
  EXPECT_FALSE(timed.get());
  EXPECT_EQ(clock.Sleepers(), 0u);
  // A notify with the condition met ends the wait before the deadline.
  auto woken = waitFor(1000);
  ASSERT_TRUE(clock.WaitForSleepers(1, kLongMs));
  {
    std::lock_guard<std::mutex> lk(mu);
    ready = true;
  }
  cv.notify_all();
  EXPECT_TRUE(woken.get());
  EXPECT_EQ(clock.NowMs(), 100u);
  // A deadline already passed returns at once with the condition's value.
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_TRUE(WaitUntilMs(lock, cv, 50, [&] { return ready; }));
}

TEST(SystemClock, ConditionWaitEndsAtTheDeadline) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mu);
  EXPECT_FALSE(WaitUntilMs(lock, cv, NowMs() + 5, [] { return false; }));
  EXPECT_TRUE(WaitUntilMs(lock, cv, NowMs() + 5000, [] { return true; }));
}

// A wait that another thread can end: it ends at its deadline on the clock or
// when its stop condition is made true, and a clock going away ends it too.
TEST(ManualClock, StoppableWaitEndsAtTheDeadlineOrTheStop) {
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  auto clock = std::make_unique<ManualClock>(0);
  auto waitOnce = [&](uint32_t ms) {
    std::unique_lock<std::mutex> lk(mu);
    return clock->WaitUntil(lk, cv, clock->NowMs() + ms, [&] { return stop; });
  };
  {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = waitOnce(100) ? 1 : 0; });
    ASSERT_TRUE(clock->WaitForSleepers(1, kLongMs));
    clock->Advance(99);
    ASSERT_TRUE(clock->WaitForSleepers(1, kLongMs));  // looked at the new time, waits on
    EXPECT_EQ(result, -1);
    clock->Advance(1);
    waiter.join();
    EXPECT_EQ(result, 0);  // the time ran out
  }
  {
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = waitOnce(100) ? 1 : 0; });
    ASSERT_TRUE(clock->WaitForSleepers(1, kLongMs));
    {
      std::lock_guard<std::mutex> lk(mu);
      stop = true;
    }
    cv.notify_all();
    waiter.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(clock->Sleepers(), 0u);
    stop = false;
  }
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = waitOnce(100) ? 1 : 0; });
  ASSERT_TRUE(clock->WaitForSleepers(1, kLongMs));
  clock.reset();  // returns once the wait has left
  waiter.join();
  EXPECT_EQ(result, 0);
}

// A test's clock goes away while the threads of the code under test still use
// it: a sleep on it ends, and calls that took the clock just before it was
// uninstalled finish before it is freed (under AddressSanitizer a use of the
// freed clock fails this test).
TEST(ManualClock, AClockGoingAwayEndsSleepsAndOutlivesItsCalls) {
  {
    auto clock = std::make_unique<ManualClock>(0);
    std::optional<ScopedClock> scope(std::in_place, clock.get());
    std::promise<void> slept;
    std::future<void> sleptDone = slept.get_future();
    std::thread sleeper([&slept] {
      SleepMs(1000);
      slept.set_value();
    });
    ASSERT_TRUE(clock->WaitForSleepers(1, kLongMs));
    scope.reset();
    clock.reset();  // returns once the sleeper has left
    if (sleptDone.wait_for(std::chrono::milliseconds(kLongMs)) != std::future_status::ready) {
      sleeper.detach();
      FAIL() << "a sleep on a clock that went away never ended";
    }
    sleeper.join();
  }
  std::atomic<bool> done{false};
  std::thread user([&] {
    std::mutex mu;
    std::condition_variable cv;
    while (!done) {
      std::unique_lock<std::mutex> lk(mu);
      WaitUntilMs(lk, cv, NowMs() + 1, [] { return false; });
      lk.unlock();
      SleepMs(1);
    }
  });
  for (int round = 0; round < 300; ++round) {
    auto clock = std::make_unique<ManualClock>(0);
    std::optional<ScopedClock> scope(std::in_place, clock.get());
    scope.reset();
    clock.reset();
  }
  done = true;
  user.join();
}

TEST(ManualClock, ScopedClockRoutesTheProcessClock) {
  constexpr uint64_t kStart = uint64_t{1} << 60;  // far from any system clock reading
  ManualClock clock(kStart);
  {
    ScopedClock scope(&clock);
    EXPECT_EQ(NowMs(), kStart);
    // A thirty-second silence passes without waiting.
    std::thread sleeper([] { SleepMs(30000); });
    ASSERT_TRUE(clock.WaitForSleepers(1, kLongMs));
    clock.Advance(30000);
    sleeper.join();
    EXPECT_EQ(NowMs(), kStart + 30000);
  }
  EXPECT_LT(NowMs(), kStart);
  const uint64_t a = NowMs();
  EXPECT_GE(NowMs(), a);  // the system clock is steady
}

}  // namespace
}  // namespace qel
