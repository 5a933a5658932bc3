#include "layer2_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::player::layer2 {

namespace {

static_assert(std::endian::native == std::endian::little, "PCM is written as host int16");

// Subband samples carry 4 fraction bits below the 16-bit PCM unit.
constexpr int kSampleFraction = 4;
// Requantisation multipliers carry 24 more bits.
constexpr int kRequantShift = 24;
constexpr int kOutShift = 16 + kSampleFraction;  // window Q16 + sample fraction

// Reads big-endian bit fields from one frame; past the frame's end it yields
// zero bits, so a damaged frame can never read outside its bytes.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t bytes) : data_(data), bits_(bytes * 8) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      v <<= 1;
      if (pos_ < bits_) v |= (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
      ++pos_;
    }
    return v;
  }
  // Fast path for up to 16 bits while at least 4 bytes remain.
  uint32_t ReadFast(int n) {
    if (pos_ + 32 > bits_) return Read(n);
    size_t byte = pos_ >> 3;
    uint32_t word = (uint32_t{data_[byte]} << 24) | (uint32_t{data_[byte + 1]} << 16) |
                    (uint32_t{data_[byte + 2]} << 8) | data_[byte + 3];
    uint32_t v = (word << (pos_ & 7)) >> (32 - n);
    pos_ += n;
    return v;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t pos_ = 0;
};

// Built once: requantisation multipliers per class and scale factor, and the
// synthesis window rearranged for the matrixed values as the ring keeps them.
struct DecoderTables {
  // (2v - (steps - 1)) * requant[class][sf] >> kRequantShift = subband sample.
  int64_t requant[kQuantClasses][64];
  // out[j] = sum_i even[i][j] * V(age 2i)[j] + odd[i][j] * V(age 2i+1)[j].
  int32_t even[8][kSubbands];
  int32_t odd[8][kSubbands];
  // Which matrixing output each window slot reads.
  uint8_t evenIndex[kSubbands];
  uint8_t oddIndex[kSubbands];

  DecoderTables() {
    const int64_t* sf = ScaleFactorsQ40();
    for (int c = 0; c < kQuantClasses; ++c) {
      for (int s = 0; s < 64; ++s) {
        if (c == 0 || s == 63) {
          requant[c][s] = 0;
          continue;
        }
        // sf (Q40) x 2^(15 + fraction + shift - 40) / steps.
        constexpr int up = 15 + kSampleFraction + kRequantShift - 40;
        int64_t steps = kClasses[c].steps;
        requant[c][s] = ((sf[s] << up) + steps / 2) / steps;
      }
    }
    // The synthesis matrixing has 64 outputs, but they are the 32 values of a
    // cosine transform X with signs: V[j] = X[16 + j] (j < 16), V[16] = 0,
    // V[j] = -X[48 - j] (17..47), V[j] = -X[j - 48] (48..63). The window reads
    // V[j] of the blocks of even age and V[32 + j] of odd age.
    for (int j = 0; j < kSubbands; ++j) {
      int evenSign = j < 16 ? 1 : (j == 16 ? 0 : -1);
      evenIndex[j] = static_cast<uint8_t>(j < 16 ? 16 + j : (j == 16 ? 0 : 48 - j));
      oddIndex[j] = static_cast<uint8_t>(j < 16 ? 16 - j : j - 16);
      for (int i = 0; i < 8; ++i) {
        even[i][j] = evenSign * kWindow[64 * i + j];
        odd[i][j] = -kWindow[64 * i + 32 + j];
      }
    }
  }
};

const DecoderTables& Tables() {
  static const DecoderTables tables;
  return tables;
}

int16_t Saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

}  // namespace

bool AcceptHeader(const uint8_t* h, int* frameBytes) {
  // FF, then F4/F5 (MPEG-2 lower sampling frequency, Layer II, either
  // protection), bitrate index 4 with sampling index 2, single channel.
  if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF4 || (h[2] & 0xFC) != 0x48 || (h[3] & 0xC0) != 0xC0)
    return false;
  if (frameBytes) *frameBytes = kFrameBytes + ((h[2] >> 1) & 1);
  return true;
}

Decoder::Decoder() {
  Tables();
  Reset();
}

void Decoder::Reset() {
  start_ = fill_ = 0;
  std::memset(ringEven_, 0, sizeof(ringEven_));
  std::memset(ringOdd_, 0, sizeof(ringOdd_));
  ringPos_ = 0;
}

void Decoder::Append(const uint8_t* in, size_t n) {
  if (n >= kInputCapacity) {  // only the newest bytes can still matter
    in += n - kInputCapacity;
    n = kInputCapacity;
    start_ = fill_ = 0;
  }
  if (fill_ + n > kInputCapacity) {
    size_t queued = fill_ - start_;
    if (queued + n > kInputCapacity) {  // drop the oldest queued bytes
      start_ += queued + n - kInputCapacity;
      queued = fill_ - start_;
    }
    std::memmove(input_, input_ + start_, queued);
    start_ = 0;
    fill_ = queued;
  }
  std::memcpy(input_ + fill_, in, n);
  fill_ += n;
}

int Decoder::Decode(const uint8_t* in, size_t n, uint8_t* pcm) {
  if (n > 0) Append(in, n);
  while (fill_ - start_ >= 4) {
    const uint8_t* p = input_ + start_;
    int frameBytes = 0;
    if (!AcceptHeader(p, &frameBytes)) {
      // Skip to the next possible sync byte.
      const void* ff = std::memchr(p + 1, 0xFF, fill_ - start_ - 1);
      start_ = ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - input_) : fill_;
      continue;
    }
    if (fill_ - start_ < static_cast<size_t>(frameBytes)) break;  // collecting
    DecodeFrame(p, frameBytes, pcm);
    start_ += frameBytes;
    if (start_ == fill_) start_ = fill_ = 0;
    return kPcmBlockBytes;
  }
  if (start_ == fill_) start_ = fill_ = 0;
  return 0;
}

void Decoder::DecodeFrame(const uint8_t* frame, int frameBytes, uint8_t* pcm) {
  const DecoderTables& t = Tables();
  const bool crc = (frame[1] & 1) == 0;
  const int headerBytes = crc ? 6 : 4;  // the check word is not verified
  BitReader bits(frame + headerBytes, static_cast<size_t>(frameBytes - headerBytes));

  int cls[kCodedSubbands];
  for (int sb = 0; sb < kCodedSubbands; ++sb)
    cls[sb] = QuantClass(sb, static_cast<int>(bits.Read(AllocBits(sb))));
  int scfsi[kCodedSubbands] = {};
  for (int sb = 0; sb < kCodedSubbands; ++sb)
    if (cls[sb]) scfsi[sb] = static_cast<int>(bits.Read(2));
  int scf[kCodedSubbands][3] = {};
  for (int sb = 0; sb < kCodedSubbands; ++sb) {
    if (!cls[sb]) continue;
    int* s = scf[sb];
    switch (scfsi[sb]) {
      case 0:
        s[0] = static_cast<int>(bits.Read(6));
        s[1] = static_cast<int>(bits.Read(6));
        s[2] = static_cast<int>(bits.Read(6));
        break;
      case 1:
        s[0] = s[1] = static_cast<int>(bits.Read(6));
        s[2] = static_cast<int>(bits.Read(6));
        break;
      case 2:
        s[0] = s[1] = s[2] = static_cast<int>(bits.Read(6));
        break;
      default:
        s[0] = static_cast<int>(bits.Read(6));
        s[1] = s[2] = static_cast<int>(bits.Read(6));
        break;
    }
  }

  std::memset(samples_, 0, sizeof(samples_));
  for (int gr = 0; gr < 12; ++gr) {
    const int part = gr >> 2;
    for (int sb = 0; sb < kCodedSubbands; ++sb) {
      const int c = cls[sb];
      if (!c) continue;
      const QuantClassInfo& q = kClasses[c];
      const int64_t mult = t.requant[c][scf[sb][part]];
      int v[3];
      if (q.grouped) {
        uint32_t code = bits.ReadFast(q.bits);
        v[0] = static_cast<int>(code % q.steps);
        code /= q.steps;
        v[1] = static_cast<int>(code % q.steps);
        // A code word beyond steps^3 - 1 is clamped to the last step.
        v[2] = std::min(static_cast<int>(code / q.steps), q.steps - 1);
      } else {
        for (int s = 0; s < 3; ++s)
          v[s] = std::min(static_cast<int>(bits.ReadFast(q.bits)), q.steps - 1);
      }
      for (int s = 0; s < 3; ++s) {
        int64_t centred = 2 * v[s] - (q.steps - 1);
        samples_[3 * gr + s][sb] =
            (centred * mult + (int64_t{1} << (kRequantShift - 1))) >> kRequantShift;
      }
    }
  }

  int16_t out[kSamplesPerFrame * 2];
  for (int b = 0; b < kBlocks; ++b) Synthesize(samples_[b], out + b * 64);
  std::memcpy(pcm, out, sizeof(out));
}

void Decoder::Synthesize(const int64_t* subbands, int16_t* out) {
  const DecoderTables& t = Tables();
  int64_t x[kSubbands];
  Dct2<kSubbands>(subbands, x);
  ringPos_ = (ringPos_ + 15) & 15;
  int32_t* e = ringEven_[ringPos_];
  int32_t* o = ringOdd_[ringPos_];
  for (int j = 0; j < kSubbands; ++j) {
    e[j] = static_cast<int32_t>(x[t.evenIndex[j]]);
    o[j] = static_cast<int32_t>(x[t.oddIndex[j]]);
  }
  int64_t acc[kSubbands] = {};
  for (int i = 0; i < 8; ++i) {
    const int32_t* ve = ringEven_[(ringPos_ + 2 * i) & 15];
    const int32_t* vo = ringOdd_[(ringPos_ + 2 * i + 1) & 15];
    const int32_t* we = t.even[i];
    const int32_t* wo = t.odd[i];
    for (int j = 0; j < kSubbands; ++j)
      acc[j] += int64_t{we[j]} * ve[j] + int64_t{wo[j]} * vo[j];
  }
  for (int j = 0; j < kSubbands; ++j) {
    int16_t s = Saturate16((acc[j] + (int64_t{1} << (kOutShift - 1))) >> kOutShift);
    out[2 * j] = s;
    out[2 * j + 1] = s;
  }
}

}  // namespace qel::player::layer2
