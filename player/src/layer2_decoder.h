// Layer II decoder for the devices' audio and voice frames: MPEG-2 lower
// sampling frequency, 16 kHz, one channel, 32 kbit/s (288-byte frames with
// the header FF F5 48 C4). Each frame becomes 1152 samples written twice, as
// 16-bit little-endian stereo pairs with both channels equal (4608 bytes).
//
// The input is a byte stream: bytes are searched for an accepted header, a
// frame is collected, decoded, and whatever follows it is kept for the next
// call, so a stream cut at arbitrary places realigns on the next header.
// Integer arithmetic throughout; no allocation after construction.
#pragma once
#include <cstddef>
#include <cstdint>

#include "layer2_tables.h"

namespace qel::player::layer2 {

// True when the four bytes are a header of the one accepted frame kind:
// MPEG-2 lower sampling frequency, Layer II, 32 kbit/s, 16 kHz, single
// channel. Padding, private and protection bits are free. *frameBytes gets the
// frame length (288, or 289 with the padding bit).
bool AcceptHeader(const uint8_t* header, int* frameBytes);

class Decoder {
 public:
  static constexpr size_t kInputCapacity = 1792;

  Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Takes all n input bytes. When a frame completes, its 4608 PCM bytes go to
  // pcm and 4608 is returned; bytes after that frame stay queued for the next
  // call. Returns 0 when no frame completed. At most one frame per call.
  int Decode(const uint8_t* in, size_t n, uint8_t* pcm);

  // Drops queued input and the filterbank history.
  void Reset();

  // Input bytes queued for the next call (searched or collected).
  size_t Pending() const { return fill_ - start_; }

 private:
  void Append(const uint8_t* in, size_t n);
  void DecodeFrame(const uint8_t* frame, int frameBytes, uint8_t* pcm);
  void Synthesize(const int32_t* subbands, int16_t* out);

  uint8_t input_[kInputCapacity];
  size_t start_ = 0;  // first queued byte
  size_t fill_ = 0;   // one past the last queued byte

  // Subband samples of the frame being decoded, 36 blocks of 32.
  int32_t samples_[kBlocks][kSubbands];
  // Matrixed values of the last 16 blocks, already in the order the window
  // reads them (even and odd ages read different entries), each split into a
  // high part (value >> 12) and a low part (value & 4095) for 16-bit
  // multiply-adds.
  struct alignas(16) RingEntry {
    int16_t evenHigh[kSubbands];
    int16_t evenLow[kSubbands];
    int16_t oddHigh[kSubbands];
    int16_t oddLow[kSubbands];
  };
  RingEntry ring_[16];
  int ringPos_ = 0;
};

}  // namespace qel::player::layer2
