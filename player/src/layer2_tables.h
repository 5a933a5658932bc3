// Tables and transforms shared by the Layer II decoder and encoder: the frame
// kind the devices speak (MPEG-2 lower sampling frequency, 16 kHz, one channel,
// 32 kbit/s), its bit-allocation rows, the quantiser classes, the scale
// factors, the filterbank window and the fast cosine transforms of the two
// polyphase filterbanks.
//
// Everything here is either a compile-time constant or built once, on first
// use, behind a function-local static, so that no thread ever sees a table
// being rebuilt.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qel::player::layer2 {

inline constexpr int kFrameBytes = 288;        // 144 x 32000 / 16000
inline constexpr int kSamplesPerFrame = 1152;  // 36 blocks of 32 subband samples
inline constexpr int kPcmBlockBytes = kSamplesPerFrame * 4;  // 16-bit stereo pairs
inline constexpr int kSubbands = 32;
inline constexpr int kCodedSubbands = 30;  // sblimit of the lower-rate table
inline constexpr int kAllocBits = 75;      // sum of the allocation field widths
inline constexpr int kBlocks = 36;
inline constexpr int kScaleFactorSilence = 62;
inline constexpr int kQuantClasses = 18;  // classes 1..17; 0 means "no samples"

// The header the encoder writes and the only kind the decoder accepts (besides
// the padding, private and protection bits).
inline constexpr uint8_t kHeader[4] = {0xFF, 0xF5, 0x48, 0xC4};

// Width of the allocation field of each coded subband.
constexpr int AllocBits(int sb) { return sb < 4 ? 4 : (sb < 11 ? 3 : 2); }
// Number of allocation values of a subband (1 << AllocBits); every value of
// the field is a valid entry of the lower-rate table.
constexpr int AllocEntries(int sb) { return 1 << AllocBits(sb); }
// Quantiser class (1..15) of allocation value a (1..AllocEntries-1) of subband sb.
constexpr int QuantClass(int sb, int a) {
  if (a == 0) return 0;
  if (sb < 4) return a;                        // 3 5 7 9 15 ... 16383 steps
  if (sb < 11) return a <= 2 ? a : a + 1;      // 3 5 9 15 31 63 127: 7 steps skipped
  return a <= 2 ? a : 4;                       // 3 5 9
}

struct QuantClassInfo {
  int steps;       // quantisation steps
  int grouped;     // 1: three samples share one code word
  int bits;        // bits per code word (grouped) or per sample
};
// Indexed by class 0..17 (0: no samples).
inline constexpr QuantClassInfo kClasses[kQuantClasses] = {
    {0, 0, 0},      {3, 1, 5},      {5, 1, 7},      {7, 0, 3},      {9, 1, 10},
    {15, 0, 4},     {31, 0, 5},     {63, 0, 6},     {127, 0, 7},    {255, 0, 8},
    {511, 0, 9},    {1023, 0, 10},  {2047, 0, 11},  {4095, 0, 12},  {8191, 0, 13},
    {16383, 0, 14}, {32767, 0, 15}, {65535, 0, 16},
};
// Sample bits one subband costs per frame with a class (12 code words of a
// grouped class, 36 samples otherwise).
constexpr int ClassFrameBits(int cls) {
  return kClasses[cls].grouped ? 12 * kClasses[cls].bits : 36 * kClasses[cls].bits;
}

// The filterbank window: D[i] x 65536 of the synthesis window; the analysis
// window C[i] is the same integer / 2^21.
extern const int32_t kWindow[512];

// Fixed-point constants of the fast transforms: 1 / (2 cos((2k + 1) pi / 2N))
// in Q20 for transform size N (2..32) at index N / 2 + k.
inline constexpr int kTransformShift = 20;
extern const int64_t kHalfSecant[32];

// Scale factor 2^(1 - i/3) for i = 0..62 in Q40; entry 63 (never valid) is 0.
const int64_t* ScaleFactorsQ40();

inline int64_t MulQ20(int64_t v, int64_t c) {
  return (v * c + (int64_t{1} << (kTransformShift - 1))) >> kTransformShift;
}

// X[n] = sum_k x[k] cos(pi n (2k + 1) / 2N): the matrixing of the synthesis
// filterbank, by the even/odd split of the input (N / 2 log2 N multiplies).
template <int N, typename T>
inline void Dct2(const T* x, int64_t* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int H = N / 2;
    int64_t a[H], b[H], ea[H], eb[H];
    for (int k = 0; k < H; ++k) {
      a[k] = int64_t{x[k]} + x[N - 1 - k];
      b[k] = MulQ20(int64_t{x[k]} - x[N - 1 - k], kHalfSecant[H + k]);
    }
    Dct2<H>(a, ea);
    Dct2<H>(b, eb);
    for (int n = 0; n < H - 1; ++n) {
      out[2 * n] = ea[n];
      out[2 * n + 1] = eb[n] + eb[n + 1];
    }
    out[N - 2] = ea[H - 1];
    out[N - 1] = eb[H - 1];
  }
}

// y[k] = sum_m x[m] cos(pi m (2k + 1) / 2N): the transposed transform, the
// matrixing of the analysis filterbank.
template <int N>
inline void Dct3(const int64_t* x, int64_t* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int H = N / 2;
    int64_t e[H], o[H], ee[H], eo[H];
    e[0] = x[0];
    o[0] = x[1];
    for (int n = 1; n < H; ++n) {
      e[n] = x[2 * n];
      o[n] = x[2 * n + 1] + x[2 * n - 1];
    }
    Dct3<H>(e, ee);
    Dct3<H>(o, eo);
    for (int k = 0; k < H; ++k) {
      int64_t t = MulQ20(eo[k], kHalfSecant[H + k]);
      out[k] = ee[k] + t;
      out[N - 1 - k] = ee[k] - t;
    }
  }
}

}  // namespace qel::player::layer2
