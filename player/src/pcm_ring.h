// The PCM ring of a sound output: 128 KB of decoded 16-bit PCM between the
// player's decode thread (the writer) and the output's feeder (the reader).
// A write goes in whole or not at all; a read takes what is there. Each
// operation copies under the ring's own lock, so nobody keeps a pointer into it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

namespace qel::player {

class CPcmRing {
 public:
  static constexpr uint32_t kSize = 128 * 1024;

  CPcmRing();
  // Queues n bytes; false (nothing written) when fewer than n bytes are free.
  bool Write(const uint8_t* data, uint32_t n);
  // Queues n bytes, first dropping the oldest queued bytes so that no more than
  // limit bytes (at most the ring's size) stay queued: the newest are kept.
  // Keep n and limit multiples of 4 so that stereo sample pairs stay whole.
  void WriteNewest(const uint8_t* data, uint32_t n, uint32_t limit);
  // Takes up to n bytes into out (nullptr: discards them); returns the count.
  uint32_t Read(uint32_t n, uint8_t* out);
  void Reset();
  uint32_t Queued() const;

 private:
  mutable std::mutex lock_;
  std::unique_ptr<uint8_t[]> ring_;
  uint32_t writePos_ = 0;
  uint32_t readPos_ = 0;
  uint32_t free_ = kSize;

  void WriteLocked(const uint8_t* data, uint32_t n);
};

}  // namespace qel::player
