// The frame queue between whoever feeds a player and its decode-and-display
// thread: 100 descriptor slots and a 1 MB data ring in which every payload is
// stored contiguously, so that it can be taken out with one copy. Producer and
// consumer wait on the queue's condition instead of polling.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "frame_record.h"

namespace qel::player {

class CFrameQueue {
 public:
  static constexpr uint32_t kSlotCount = 100;
  static constexpr uint32_t kRingSize = 1024 * 1024;

  CFrameQueue();
  CFrameQueue(const CFrameQueue&) = delete;
  CFrameQueue& operator=(const CFrameQueue&) = delete;

  // Queues a copy of desc and its payload (desc.size bytes; NULL queues a frame
  // of size 0, as for the end-of-file marker). False when the frame does not fit now.
  bool Push(const FRAME_DESC& desc, const void* payload);
  // Takes the oldest frame: its descriptor into *desc and its payload into
  // buffer (which holds at least desc->size bytes); either may be NULL. False when empty.
  bool Pop(FRAME_DESC* desc, void* buffer);
  // Drops every queued frame.
  void Reset();
  // Frames queued right now.
  uint32_t Count() const;
  // Whether a frame of this size can be queued now: a free slot, enough free
  // bytes, and the place the payload would take holds no queued frame.
  bool HasRoom(uint32_t size) const;

  // Blocks until a frame of this size fits or stop is set. True when it fits.
  bool WaitForRoom(uint32_t size, const std::atomic<bool>& stop);
  // Blocks until ready(queued frame count, producer held back) holds; the
  // predicate is evaluated under the queue's lock after every change and after
  // Wake. "Producer held back" is true while a producer waits for room that
  // the slots would give but the ring's bytes do not.
  using Ready = std::function<bool(uint32_t count, bool producerBlocked)>;
  bool WaitUntil(const Ready& ready);
  // The same, up to deadlineMs on the kit's clock; returns the predicate's value.
  bool WaitUntilMs(const Ready& ready, uint64_t deadlineMs);
  // Wakes every waiter so that it looks at its flags again.
  void Wake();

 private:
  // Offset at which a payload of this size would be stored.
  uint32_t PlaceLocked(uint32_t size) const;
  bool HasRoomLocked(uint32_t size) const;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  FRAME_DESC slots_[kSlotCount];
  std::unique_ptr<uint8_t[]> ring_;
  uint32_t writeOffset_ = 0;
  uint32_t freeBytes_ = kRingSize;
  uint32_t readSlot_ = 0;
  uint32_t writeSlot_ = 0;
  uint32_t count_ = 0;
  uint32_t blockedProducers_ = 0;
};

}  // namespace qel::player
