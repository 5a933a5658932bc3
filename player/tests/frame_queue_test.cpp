#include "frame_queue.h"

#include "qel/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <deque>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace qel::player {
namespace {

constexpr uint32_t kKB = 1024;

FRAME_DESC Desc(uint32_t size, uint32_t sequence = 0) {
  FRAME_DESC d{};
  d.size = size;
  d.sequence = sequence;
  d.type = 2;
  return d;
}

class FrameQueueTest : public ::testing::Test {
 protected:
  bool PushFilled(uint32_t size, uint32_t sequence, uint8_t fill) {
    std::vector<uint8_t> payload(size, fill);
    return queue_.Push(Desc(size, sequence), payload.data());
  }
  CFrameQueue queue_;
};

TEST_F(FrameQueueTest, HundredFramesFillTheSlots) {
  for (uint32_t i = 0; i < CFrameQueue::kSlotCount; ++i) ASSERT_TRUE(PushFilled(10, i, 1));
  EXPECT_FALSE(queue_.HasRoom(10));
  EXPECT_FALSE(PushFilled(10, 100, 1));
  ASSERT_TRUE(queue_.Pop(nullptr, nullptr));
  EXPECT_TRUE(PushFilled(10, 100, 1));
  EXPECT_EQ(queue_.Count(), CFrameQueue::kSlotCount);
}

TEST_F(FrameQueueTest, WrappedPayloadMayNotCoverAQueuedFrame) {
  ASSERT_TRUE(PushFilled(100 * kKB, 0, 1));
  for (uint32_t i = 1; i <= 4; ++i) ASSERT_TRUE(PushFilled(200 * kKB, i, 2));
  ASSERT_TRUE(queue_.Pop(nullptr, nullptr));
  // 224 KB are counted free, but the frame would go to offset 0, over the
  // queued frame that starts at 100 KB.
  EXPECT_FALSE(queue_.HasRoom(200 * kKB));
  EXPECT_FALSE(PushFilled(200 * kKB, 5, 3));
  // A frame small enough for the space before it fits.
  EXPECT_TRUE(PushFilled(100 * kKB, 5, 3));
}

TEST_F(FrameQueueTest, AFrameMayNotStartWhereTheOldestQueuedFrameStarts) {
  // 400 KB + 400 KB, one taken; 300 KB wraps to the start, 100 KB follows and
  // ends exactly where the queued frame begins; 150 KB would start there.
  std::vector<uint8_t> out(400 * kKB);
  ASSERT_TRUE(PushFilled(400 * kKB, 1, 1));
  ASSERT_TRUE(PushFilled(400 * kKB, 2, 2));
  ASSERT_TRUE(queue_.Pop(nullptr, out.data()));
  ASSERT_TRUE(PushFilled(300 * kKB, 3, 3));
  ASSERT_TRUE(PushFilled(100 * kKB, 4, 4));
  EXPECT_FALSE(queue_.HasRoom(150 * kKB));
  EXPECT_FALSE(PushFilled(150 * kKB, 5, 5));
  // The queued frame is intact.
  FRAME_DESC d;
  ASSERT_TRUE(queue_.Pop(&d, out.data()));
  EXPECT_EQ(d.sequence, 2u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[400 * kKB - 1], 2);
}

TEST_F(FrameQueueTest, FrameLargerThanTheRingIsAlwaysRefused) {
  std::vector<uint8_t> big(CFrameQueue::kRingSize + 1);
  EXPECT_FALSE(queue_.Push(Desc(CFrameQueue::kRingSize + 1), big.data()));
  EXPECT_TRUE(queue_.Push(Desc(CFrameQueue::kRingSize), big.data()));
}

TEST_F(FrameQueueTest, DescriptorWithoutPayloadQueuesAnEmptyFrame) {
  FRAME_DESC end = Desc(500);
  end.endFlag = 1;
  ASSERT_TRUE(queue_.Push(end, nullptr));
  FRAME_DESC out{};
  ASSERT_TRUE(queue_.Pop(&out, nullptr));
  EXPECT_EQ(out.size, 0u);
  EXPECT_EQ(out.endFlag, 1u);
}

TEST_F(FrameQueueTest, ResetEmptiesTheQueue) {
  // Frames taken out before the reset move the read side along; after the
  // reset the queue starts from nothing on both sides.
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(PushFilled(100 * kKB, i, 1));
  ASSERT_TRUE(queue_.Pop(nullptr, nullptr));
  ASSERT_TRUE(queue_.Pop(nullptr, nullptr));
  queue_.Reset();
  EXPECT_EQ(queue_.Count(), 0u);
  EXPECT_FALSE(queue_.Pop(nullptr, nullptr));
  EXPECT_TRUE(queue_.HasRoom(CFrameQueue::kRingSize));
  ASSERT_TRUE(PushFilled(10, 10, 2));
  ASSERT_TRUE(PushFilled(20, 11, 3));
  std::vector<uint8_t> out(CFrameQueue::kRingSize);  // room for whatever a broken queue hands out
  for (uint32_t sequence = 10; sequence <= 11; ++sequence) {
    FRAME_DESC d{};
    ASSERT_TRUE(queue_.Pop(&d, out.data()));
    EXPECT_EQ(d.sequence, sequence);
    EXPECT_EQ(out[0], sequence == 10 ? 2 : 3);
  }
  EXPECT_FALSE(queue_.Pop(nullptr, nullptr));
}

// Frames of random sizes pushed and popped in random order come out whole, in
// order, however the ring wraps.
TEST_F(FrameQueueTest, PayloadsSurviveWrapsIntact) {
  std::mt19937 rng(1234);
  std::deque<std::pair<uint32_t, std::vector<uint8_t>>> model;
  std::vector<uint8_t> out(CFrameQueue::kRingSize);
  uint32_t sequence = 0;
  for (int step = 0; step < 4000; ++step) {
    if (rng() % 2) {
      uint32_t size = rng() % (300 * kKB);
      std::vector<uint8_t> payload(size);
      uint8_t seed = static_cast<uint8_t>(rng());
      for (uint32_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
      bool room = queue_.HasRoom(size);
      ASSERT_EQ(queue_.Push(Desc(size, sequence), payload.data()), room);
      if (room) model.emplace_back(sequence++, std::move(payload));
    } else {
      FRAME_DESC d{};
      bool got = queue_.Pop(&d, out.data());
      ASSERT_EQ(got, !model.empty());
      if (!got) continue;
      ASSERT_EQ(d.sequence, model.front().first);
      ASSERT_EQ(d.size, model.front().second.size());
      ASSERT_EQ(0, std::memcmp(out.data(), model.front().second.data(), d.size));
      model.pop_front();
    }
    ASSERT_EQ(queue_.Count(), model.size());
  }
}

// Three 300 KB frames leave no room in the 1 MB ring for a fourth while
// slots are free: a producer of a fourth waits, and the queue says so, so the
// test acts only once the producer really waits.
TEST_F(FrameQueueTest, WaitForRoomEndsWhenAFrameIsTakenOrStopIsSet) {
  constexpr uint32_t kBig = 300 * 1024;
  struct Case {
    const char* name;
    bool stop;  // set the stop flag (and wake) instead of taking a frame
    bool room;  // what WaitForRoom returns
  } cases[] = {{"a frame is taken", false, true}, {"stop is set", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    queue_.Reset();
    for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(PushFilled(kBig, i, 1));
    std::atomic<bool> stop{false};
    auto waiter = std::async(std::launch::async, [&] { return queue_.WaitForRoom(kBig, stop); });
    const bool blocked = queue_.WaitUntilMs([](uint32_t, bool producerBlocked) { return producerBlocked; },
                                            qel::NowMs() + 10000);
    EXPECT_TRUE(blocked) << "the producer did not wait within 10 s";
    if (c.stop) {
      stop = true;
      queue_.Wake();
    } else {
      ASSERT_TRUE(queue_.Pop(nullptr, nullptr));
    }
    if (waiter.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the producer still waits 10 s later";
      queue_.Reset();  // room for it, so that it ends
    }
    EXPECT_EQ(waiter.get(), c.room);
  }
}

}  // namespace
}  // namespace qel::player
