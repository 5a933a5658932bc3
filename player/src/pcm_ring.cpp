/*
 * Keeps the queued byte count as kSize minus free_, with readPos_ and writePos_ wrapping modulo
 * kSize; every public method holds lock_ for its whole copy, and WriteLocked relies on the caller
 * holding it and on n not exceeding free_.
 */
#include "pcm_ring.h"

#include <algorithm>
#include <cstring>

namespace qel::player {

CPcmRing::CPcmRing() : ring_(std::make_unique<uint8_t[]>(kSize)) {}

bool CPcmRing::Write(const uint8_t* data, uint32_t n) {
  std::lock_guard<std::mutex> lock(lock_);
  if (n > free_) return false;
  WriteLocked(data, n);
  return true;
}

void CPcmRing::WriteNewest(const uint8_t* data, uint32_t n, uint32_t limit) {
  limit = std::min(limit, kSize);
  // Example: n 8192 and limit 4096 skip the first 4096 bytes of data and queue only its last 4096.
  if (n > limit) {  // only the block's own newest bytes fit
    data += n - limit;
    n = limit;
  }
  std::lock_guard<std::mutex> lock(lock_);
  const uint32_t queued = kSize - free_;
  // Advancing readPos_ discards the oldest bytes, after which queued plus n equals limit, so
  // WriteLocked always has room; e.g. 4000 queued, n 400, limit 4096 drops 304.
  if (queued + n > limit) {
    const uint32_t drop = queued + n - limit;
    readPos_ = (readPos_ + drop) % kSize;
    free_ += drop;
  }
  WriteLocked(data, n);
}

void CPcmRing::WriteLocked(const uint8_t* data, uint32_t n) {
  uint32_t first = std::min(n, kSize - writePos_);
  std::memcpy(ring_.get() + writePos_, data, first);
  std::memcpy(ring_.get(), data + first, n - first);
  writePos_ = (writePos_ + n) % kSize;
  free_ -= n;
}

uint32_t CPcmRing::Read(uint32_t n, uint8_t* out) {
  std::lock_guard<std::mutex> lock(lock_);
  n = std::min(n, kSize - free_);
  if (out) {
    uint32_t first = std::min(n, kSize - readPos_);
    std::memcpy(out, ring_.get() + readPos_, first);
    std::memcpy(out + first, ring_.get(), n - first);
  }
  readPos_ = (readPos_ + n) % kSize;
  free_ += n;
  return n;
}

void CPcmRing::Reset() {
  std::lock_guard<std::mutex> lock(lock_);
  writePos_ = readPos_ = 0;
  free_ = kSize;
}

uint32_t CPcmRing::Queued() const {
  std::lock_guard<std::mutex> lock(lock_);
  return kSize - free_;
}

}  // namespace qel::player
