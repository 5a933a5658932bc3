#include "layer2_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

namespace qel::player::layer2 {

namespace {

static_assert(std::endian::native == std::endian::little, "PCM is written as host int16");

// Subband samples carry 4 fraction bits below the 16-bit PCM unit.
constexpr int kSampleFraction = 4;
// Requantisation multipliers carry 24 more bits.
constexpr int kRequantShift = 24;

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

template <size_t Codes>
void FillDegroup(uint8_t (&table)[Codes][3], int steps) {
  for (size_t c = 0; c < Codes; ++c) {
    size_t n = static_cast<size_t>(steps);
    table[c][0] = static_cast<uint8_t>(c % n);
    table[c][1] = static_cast<uint8_t>((c / n) % n);
    table[c][2] = static_cast<uint8_t>(std::min(c / (n * n), n - 1));
  }
}

// A Q16 window weight as 4 * high + low with high in 16 bits.
void SplitWeight(int32_t w, int16_t* high, int16_t* low) {
  int32_t h = w >= 0 ? (w + 2) / 4 : -((-w + 2) / 4);
  *high = static_cast<int16_t>(h);
  *low = static_cast<int16_t>(w - 4 * h);
}

// Built once: requantisation multipliers per class and scale factor, and the
// synthesis window rearranged for the matrixed values as the ring keeps them.
struct DecoderTables {
  // (2v - (steps - 1)) * requant[class][sf] >> kRequantShift = subband sample.
  int64_t requant[kQuantClasses][64];
  // out[j] = sum_i D(j, 2i) * V(age 2i)[j] + D(j, 2i+1) * V(age 2i+1)[j], with
  // D = 4 * high + low (high the window in Q14, low in -2..2). Both are kept
  // per tap pair i as 8-lane rows: (even, odd) weights of outputs j, j+1, ...
  alignas(16) int16_t windowHigh[8][2 * kSubbands];
  alignas(16) int16_t windowLow[8][2 * kSubbands];
  // The three steps of each grouped code word of 3, 5 and 9 steps; a code
  // word beyond steps^3 - 1 has its last step clamped to steps - 1.
  uint8_t degroup3[32][3];
  uint8_t degroup5[128][3];
  uint8_t degroup9[1024][3];
  const uint8_t* Degroup(int cls, uint32_t code) const {
    return cls == 1 ? degroup3[code] : cls == 2 ? degroup5[code] : degroup9[code];
  }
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
    FillDegroup(degroup3, 3);
    FillDegroup(degroup5, 5);
    FillDegroup(degroup9, 9);
    // The synthesis matrixing has 64 outputs, but they are the 32 values of a
    // cosine transform X with signs: V[j] = X[16 + j] (j < 16), V[16] = 0,
    // V[j] = -X[48 - j] (17..47), V[j] = -X[j - 48] (48..63). The window reads
    // V[j] of the blocks of even age and V[32 + j] of odd age.
    for (int j = 0; j < kSubbands; ++j) {
      int evenSign = j < 16 ? 1 : (j == 16 ? 0 : -1);
      evenIndex[j] = static_cast<uint8_t>(j < 16 ? 16 + j : (j == 16 ? 0 : 48 - j));
      oddIndex[j] = static_cast<uint8_t>(j < 16 ? 16 - j : j - 16);
      for (int i = 0; i < 8; ++i) {
        SplitWeight(evenSign * kWindow[64 * i + j], &windowHigh[i][2 * j], &windowLow[i][2 * j]);
        SplitWeight(-kWindow[64 * i + 32 + j], &windowHigh[i][2 * j + 1], &windowLow[i][2 * j + 1]);
      }
    }
  }
};

const DecoderTables& Tables() {
  static const DecoderTables tables;
  return tables;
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
  std::memset(ring_, 0, sizeof(ring_));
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
        const uint8_t* g = t.Degroup(c, bits.ReadFast(q.bits));
        v[0] = g[0];
        v[1] = g[1];
        v[2] = g[2];
      } else {
        for (int s = 0; s < 3; ++s)
          v[s] = std::min(static_cast<int>(bits.ReadFast(q.bits)), q.steps - 1);
      }
      for (int s = 0; s < 3; ++s) {
        int64_t centred = 2 * v[s] - (q.steps - 1);
        samples_[3 * gr + s][sb] = static_cast<int32_t>(
            (centred * mult + (int64_t{1} << (kRequantShift - 1))) >> kRequantShift);
      }
    }
  }

  int16_t out[kSamplesPerFrame * 2];
  for (int b = 0; b < kBlocks; ++b) Synthesize(samples_[b], out + b * 64);
  std::memcpy(pcm, out, sizeof(out));
}

void Decoder::Synthesize(const int32_t* subbands, int16_t* out) {
  const DecoderTables& t = Tables();
  int64_t x[kSubbands];
  Dct2<kSubbands>(subbands, x);
  ringPos_ = (ringPos_ + 15) & 15;
  RingEntry& r = ring_[ringPos_];
  // Values of valid frames stay far below 2^27 (the split needs |v| < 2^27).
  constexpr int64_t kLimit = (int64_t{1} << 27) - 1;
  for (int j = 0; j < kSubbands; ++j) {
    int32_t e = static_cast<int32_t>(std::clamp<int64_t>(x[t.evenIndex[j]], -kLimit, kLimit));
    int32_t o = static_cast<int32_t>(std::clamp<int64_t>(x[t.oddIndex[j]], -kLimit, kLimit));
    r.evenHigh[j] = static_cast<int16_t>(e >> 12);
    r.evenLow[j] = static_cast<int16_t>(e & 4095);
    r.oddHigh[j] = static_cast<int16_t>(o >> 12);
    r.oddLow[j] = static_cast<int16_t>(o & 4095);
  }
  // With v = 4096 high + low and D = 4 wh + wl:
  //   sum D v / 2^20 = (4 sum wh high + sum wl high) / 2^8 + sum wh low / 2^18
  // (sum wl low, below 1/8 of an output step, is left out).
  for (int j = 0; j < kSubbands; j += 8) {
    __m128i a[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    __m128i b[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    __m128i c[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
    for (int i = 0; i < 8; ++i) {
      const RingEntry& ev = ring_[(ringPos_ + 2 * i) & 15];
      const RingEntry& od = ring_[(ringPos_ + 2 * i + 1) & 15];
      __m128i eh = _mm_load_si128(reinterpret_cast<const __m128i*>(ev.evenHigh + j));
      __m128i el = _mm_load_si128(reinterpret_cast<const __m128i*>(ev.evenLow + j));
      __m128i oh = _mm_load_si128(reinterpret_cast<const __m128i*>(od.oddHigh + j));
      __m128i ol = _mm_load_si128(reinterpret_cast<const __m128i*>(od.oddLow + j));
      __m128i high[2] = {_mm_unpacklo_epi16(eh, oh), _mm_unpackhi_epi16(eh, oh)};
      __m128i low[2] = {_mm_unpacklo_epi16(el, ol), _mm_unpackhi_epi16(el, ol)};
      for (int h = 0; h < 2; ++h) {
        __m128i wh = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.windowHigh[i][2 * j + 8 * h]));
        __m128i wl = _mm_load_si128(reinterpret_cast<const __m128i*>(&t.windowLow[i][2 * j + 8 * h]));
        a[h] = _mm_add_epi32(a[h], _mm_madd_epi16(high[h], wh));
        b[h] = _mm_add_epi32(b[h], _mm_madd_epi16(high[h], wl));
        c[h] = _mm_add_epi32(c[h], _mm_madd_epi16(low[h], wh));
      }
    }
    __m128i sum[2];
    for (int h = 0; h < 2; ++h) {
      __m128i v = _mm_add_epi32(_mm_slli_epi32(a[h], 2), b[h]);
      v = _mm_add_epi32(v, _mm_srai_epi32(c[h], 10));
      sum[h] = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(128)), 8);
    }
    __m128i pcm = _mm_packs_epi32(sum[0], sum[1]);  // saturated to 16 bits
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_unpacklo_epi16(pcm, pcm));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 8), _mm_unpackhi_epi16(pcm, pcm));
  }
}

}  // namespace qel::player::layer2
