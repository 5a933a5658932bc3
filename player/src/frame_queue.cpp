#include "frame_queue.h"

#include <cstring>

#include "qel/clock.h"

namespace qel::player {

// The ring is written through once here: its pages are then in place before
// the first frames come, instead of faulting in one by one through the first
// pass of a live stream.
CFrameQueue::CFrameQueue() : slots_{}, ring_(new uint8_t[kRingSize]()) {}

uint32_t CFrameQueue::PlaceLocked(uint32_t size) const {
  // A payload that would reach or pass the end of the ring goes to its start;
  // the tail bytes stay unused until the ring comes round again.
  return (uint64_t{writeOffset_} + size < kRingSize) ? writeOffset_ : 0;
}

bool CFrameQueue::HasRoomLocked(uint32_t size) const {
  if (size > kRingSize || count_ >= kSlotCount || freeBytes_ < size) return false;
  if (size == 0) return true;
  // The free count does not include the tail left unused by a wrap, so the
  // chosen place must also be checked against every frame still queued.
  uint32_t place = PlaceLocked(size);
  for (uint32_t i = 0, s = readSlot_; i < count_; ++i, s = (s + 1) % kSlotCount) {
    const FRAME_DESC& q = slots_[s];
    if (q.size != 0 && place < q.data + q.size && q.data < place + size) return false;
  }
  return true;
}

bool CFrameQueue::HasRoom(uint32_t size) const {
  std::lock_guard<std::mutex> lock(mu_);
  return HasRoomLocked(size);
}

bool CFrameQueue::Push(const FRAME_DESC& desc, const void* payload) {
  uint32_t size = payload ? desc.size : 0;
  if (size > kRingSize) return false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!HasRoomLocked(size)) return false;
    FRAME_DESC& slot = slots_[writeSlot_];
    slot = desc;
    slot.size = size;
    slot.data = 0;
    if (size != 0) {
      uint32_t place = PlaceLocked(size);
      std::memcpy(ring_.get() + place, payload, size);
      slot.data = place;
      writeOffset_ = place + size;
    }
    freeBytes_ -= size;
    ++count_;
    writeSlot_ = (writeSlot_ + 1) % kSlotCount;
  }
  cv_.notify_all();
  return true;
}

bool CFrameQueue::Pop(FRAME_DESC* desc, void* buffer) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (count_ == 0) return false;
    const FRAME_DESC& slot = slots_[readSlot_];
    if (desc) *desc = slot;
    if (buffer && slot.size != 0) std::memcpy(buffer, ring_.get() + slot.data, slot.size);
    freeBytes_ += slot.size;
    --count_;
    readSlot_ = (readSlot_ + 1) % kSlotCount;
  }
  cv_.notify_all();
  return true;
}

void CFrameQueue::Reset() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    writeOffset_ = 0;
    freeBytes_ = kRingSize;
    count_ = 0;
    readSlot_ = 0;
    writeSlot_ = 0;
  }
  cv_.notify_all();
}

uint32_t CFrameQueue::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return count_;
}

bool CFrameQueue::WaitForRoom(uint32_t size, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(mu_);
  if (stop.load() || HasRoomLocked(size)) return !stop.load();
  // Held back by the ring's bytes while slots are free: tell the consumer, whose
  // start threshold in frames may never be reached with large frames.
  const bool byBytes = count_ < kSlotCount;
  if (byBytes) {
    ++blockedProducers_;
    cv_.notify_all();
  }
  cv_.wait(lock, [&] { return stop.load() || HasRoomLocked(size); });
  if (byBytes) --blockedProducers_;
  return !stop.load();
}

bool CFrameQueue::WaitUntil(const Ready& ready) {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return ready(count_, blockedProducers_ != 0); });
  return true;
}

bool CFrameQueue::WaitUntilMs(const Ready& ready, uint64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return qel::WaitUntilMs(lock, cv_, deadlineMs, [&] { return ready(count_, blockedProducers_ != 0); });
}

void CFrameQueue::Wake() {
  // Taking the lock orders the caller's flag store before the waiters' re-check.
  { std::lock_guard<std::mutex> lock(mu_); }
  cv_.notify_all();
}

}  // namespace qel::player
