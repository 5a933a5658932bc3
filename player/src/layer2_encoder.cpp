#include "layer2_encoder.h"

#include <algorithm>
#include <cstring>

namespace qel::player::layer2 {

namespace {

constexpr int kFrameBits = kFrameBytes * 8;
// Subband samples carry 8 fraction bits below the 16-bit PCM unit.
constexpr int kSampleFraction = 8;
// The analysis window in 16 bits: kWindow / 4 (C[i] x 2^19).
constexpr int kWindowShift = 19;
// Fraction bits of the quantiser reciprocals.
constexpr int kQuantShift = 44;

// Per-subband starting values (tenths of a decibel) that stand where a
// psychoacoustic model would put signal-to-mask ratios.
constexpr int kStartValue[kCodedSubbands] = {
    300, 170, 160, 100, 30,   120,  80,   25,   50,   50,   60,   60,   50,   60,   100,
    60,  -40, -100, -210, -300, -420, -550, -680, -750, -750, -750, -750, -750, -910, -1070};

// Signal-to-noise ratio of each quantiser class in tenths of a decibel.
constexpr int kClassSnr[kQuantClasses] = {0,   70,  110, 160, 208, 253, 316, 378, 439,
                                          499, 559, 620, 680, 740, 800, 861, 920, 980};

// Scale-factor transmission: for the classes of the two differences (0..4)
// which index each part uses (0..2 the parts' own, 3 the largest scale
// factor) and the selection information sent.
struct ScfPattern {
  uint8_t use[3];
  uint8_t scfsi;
};
constexpr ScfPattern kPatterns[5][5] = {
    {{{0, 1, 2}, 0}, {{0, 1, 1}, 3}, {{0, 1, 1}, 3}, {{0, 2, 2}, 3}, {{0, 1, 2}, 0}},
    {{{0, 0, 2}, 1}, {{0, 0, 0}, 2}, {{0, 0, 0}, 2}, {{3, 3, 3}, 2}, {{0, 0, 2}, 1}},
    {{{0, 0, 0}, 2}, {{0, 0, 0}, 2}, {{0, 0, 0}, 2}, {{2, 2, 2}, 2}, {{0, 0, 2}, 1}},
    {{{1, 1, 1}, 2}, {{1, 1, 1}, 2}, {{1, 1, 1}, 2}, {{2, 2, 2}, 2}, {{0, 1, 2}, 0}},
    {{{0, 1, 2}, 0}, {{0, 1, 1}, 3}, {{0, 1, 1}, 3}, {{0, 2, 2}, 3}, {{0, 1, 2}, 0}},
};
constexpr int kScfSent[4] = {3, 2, 1, 2};

constexpr int DiffClass(int d) {
  return d <= -3 ? 0 : d < 0 ? 1 : d == 0 ? 2 : d < 3 ? 3 : 4;
}

// Writes big-endian bit fields; bits past the frame's 2304 are dropped.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) { std::memset(out_, 0, kFrameBytes); }
  void Put(uint32_t v, int n) {
    acc_ = (acc_ << n) | (v & ((1u << n) - 1));
    count_ += n;
    while (count_ >= 8) {
      count_ -= 8;
      if (byte_ < kFrameBytes) out_[byte_] = static_cast<uint8_t>(acc_ >> count_);
      ++byte_;
    }
  }
  void Flush() {
    if (count_ > 0 && byte_ < kFrameBytes)
      out_[byte_] = static_cast<uint8_t>(acc_ << (8 - count_));
  }

 private:
  uint8_t* out_;
  uint64_t acc_ = 0;
  int count_ = 0;
  int byte_ = 0;
};

// Built once: the 16-bit analysis window in the order the filter reads the
// history, and the scale-factor thresholds in subband-sample units.
struct EncoderTables {
  int16_t window[512];
  // threshold[i] = scale factor i in subband-sample units; index 63 unused.
  int64_t threshold[64];

  EncoderTables() {
    for (int i = 0; i < 512; ++i) {
      int32_t w = kWindow[i];
      window[i] = static_cast<int16_t>(w >= 0 ? (w + 2) / 4 : -((-w + 2) / 4));
    }
    const int64_t* sf = ScaleFactorsQ40();
    for (int i = 0; i < 64; ++i) threshold[i] = sf[i] >> (40 - 15 - kSampleFraction);
  }
};

const EncoderTables& Tables() {
  static const EncoderTables tables;
  return tables;
}

// Scale-factor index of a part's largest magnitude: the largest index whose
// scale factor still exceeds it (62 for silence, 0 when nothing does).
int ScaleFactorIndex(const int64_t* threshold, int64_t peak) {
  int lo = 0, hi = kScaleFactorSilence;
  if (threshold[hi] > peak) return hi;
  if (threshold[0] <= peak) return 0;
  // Invariant: threshold[lo] > peak >= threshold[hi].
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (threshold[mid] > peak)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

Encoder::Encoder() {
  Tables();
  std::memset(history_, 0, sizeof(history_));
  std::memset(alloc_, 0, sizeof(alloc_));
}

int Encoder::Encode(const uint8_t* pcm, uint8_t* frame) {
  std::memmove(history_, history_ + kSamplesPerFrame, 480 * sizeof(int16_t));
  for (int i = 0; i < kSamplesPerFrame; ++i) {
    int16_t left;
    std::memcpy(&left, pcm + 4 * i, sizeof(left));
    history_[480 + i] = left;
  }
  Analyse();
  ChooseScaleFactors();
  Allocate();
  Write(frame);
  return kFrameBytes;
}

void Encoder::Analyse() {
  const EncoderTables& t = Tables();
  for (int b = 0; b < kBlocks; ++b) {
    // X[i] = history sample (newest - i); newest is the block's last sample.
    const int16_t* newest = history_ + 480 + 32 * b + 31;
    int32_t y[64];
    for (int i = 0; i < 64; ++i) {
      int32_t acc = 0;
      for (int j = 0; j < 8; ++j) acc += int32_t{t.window[i + 64 * j]} * newest[-(i + 64 * j)];
      y[i] = acc;
    }
    // Fold the 64 windowed sums into the 32 inputs of the transposed cosine
    // transform: S[k] = sum_m a[m] cos(pi m (2k + 1) / 64).
    constexpr int down = kWindowShift - kSampleFraction;
    int64_t a[32];
    a[0] = y[16];
    for (int m = 1; m <= 16; ++m) a[m] = int64_t{y[16 + m]} + y[16 - m];
    for (int m = 17; m < 32; ++m) a[m] = int64_t{y[16 + m]} - y[80 - m];
    for (int m = 0; m < 32; ++m) a[m] = (a[m] + (1 << (down - 1))) >> down;
    int64_t s[32];
    Dct3<32>(a, s);
    for (int k = 0; k < kSubbands; ++k) samples_[b][k] = static_cast<int32_t>(s[k]);
  }
}

void Encoder::ChooseScaleFactors() {
  const EncoderTables& t = Tables();
  for (int sb = 0; sb < kCodedSubbands; ++sb) {
    int idx[3];
    for (int part = 0; part < 3; ++part) {
      int64_t peak = 0;
      for (int i = 0; i < 12; ++i) {
        int64_t v = samples_[12 * part + i][sb];
        peak = std::max(peak, v < 0 ? -v : v);
      }
      idx[part] = ScaleFactorIndex(t.threshold, peak);
    }
    const ScfPattern& p = kPatterns[DiffClass(idx[0] - idx[1])][DiffClass(idx[1] - idx[2])];
    const int largest = std::min({idx[0], idx[1], idx[2]});
    for (int part = 0; part < 3; ++part)
      scf_[sb][part] = p.use[part] == 3 ? largest : idx[p.use[part]];
    scfsi_[sb] = p.scfsi;
    sent_[sb] = kScfSent[p.scfsi];
  }
}

void Encoder::Allocate() {
  int value[kCodedSubbands];
  bool finished[kCodedSubbands];
  for (int sb = 0; sb < kCodedSubbands; ++sb) {
    alloc_[sb] = 0;
    value[sb] = kStartValue[sb];
    // A silent subband has nothing to code.
    finished[sb] = scf_[sb][0] == kScaleFactorSilence && scf_[sb][1] == kScaleFactorSilence &&
                   scf_[sb][2] == kScaleFactorSilence;
  }
  int used = 32 + kAllocBits;
  for (;;) {
    int best = -1;
    for (int sb = 0; sb < kCodedSubbands; ++sb)
      if (!finished[sb] && (best < 0 || value[sb] > value[best])) best = sb;
    if (best < 0) break;
    const int oldClass = QuantClass(best, alloc_[best]);
    const int newClass = QuantClass(best, alloc_[best] + 1);
    int cost = ClassFrameBits(newClass) - ClassFrameBits(oldClass);
    if (alloc_[best] == 0) cost += 6 * sent_[best] + 2;
    if (used + cost > kFrameBits) {
      finished[best] = true;
      continue;
    }
    used += cost;
    ++alloc_[best];
    // The value is the start value less the SNR of the quantiser now held
    // (the mask-to-noise ratio of the standard's allocation loop).
    value[best] -= kClassSnr[newClass] - kClassSnr[oldClass];
    if (alloc_[best] == AllocEntries(best) - 1) finished[best] = true;
  }
}

void Encoder::Write(uint8_t* frame) {
  const EncoderTables& t = Tables();
  BitWriter w(frame);
  for (uint8_t h : kHeader) w.Put(h, 8);
  for (int sb = 0; sb < kCodedSubbands; ++sb) w.Put(static_cast<uint32_t>(alloc_[sb]), AllocBits(sb));
  for (int sb = 0; sb < kCodedSubbands; ++sb)
    if (alloc_[sb]) w.Put(static_cast<uint32_t>(scfsi_[sb]), 2);
  for (int sb = 0; sb < kCodedSubbands; ++sb) {
    if (!alloc_[sb]) continue;
    const int* s = scf_[sb];
    w.Put(static_cast<uint32_t>(s[0]), 6);
    if (scfsi_[sb] == 0) w.Put(static_cast<uint32_t>(s[1]), 6);
    if (scfsi_[sb] != 2) w.Put(static_cast<uint32_t>(s[2]), 6);
  }

  // v = floor(steps (x / sf + 1) / 2), clamped to 0..steps-1, by a reciprocal
  // of 2 sf per subband and part.
  int64_t recip[kCodedSubbands][3];
  for (int sb = 0; sb < kCodedSubbands; ++sb) {
    if (!alloc_[sb]) continue;
    for (int part = 0; part < 3; ++part)
      recip[sb][part] = (int64_t{1} << kQuantShift) / (2 * t.threshold[scf_[sb][part]]);
  }
  for (int gr = 0; gr < 12; ++gr) {
    const int part = gr >> 2;
    for (int sb = 0; sb < kCodedSubbands; ++sb) {
      if (!alloc_[sb]) continue;
      const QuantClassInfo& q = kClasses[QuantClass(sb, alloc_[sb])];
      const int64_t sf = t.threshold[scf_[sb][part]];
      const int64_t r = recip[sb][part];
      uint32_t v[3];
      for (int s = 0; s < 3; ++s) {
        int64_t x = samples_[3 * gr + s][sb] + sf;  // 0 .. 2 sf
        int64_t code = (x * r * q.steps) >> kQuantShift;
        v[s] = static_cast<uint32_t>(std::clamp<int64_t>(code, 0, q.steps - 1));
      }
      if (q.grouped) {
        uint32_t n = static_cast<uint32_t>(q.steps);
        w.Put(v[0] + n * (v[1] + n * v[2]), q.bits);
      } else {
        for (int s = 0; s < 3; ++s) w.Put(v[s], q.bits);
      }
    }
  }
  w.Flush();
}

}  // namespace qel::player::layer2
