// Quantiser tables, inverse quantisation by the MPEG-4 matrix method and the
// H.263 method, and block clears.
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "simd.h"

namespace qel::dsp::internal {
namespace {

// Each quantiser block is 128 int16 entries: the M row takes the first 64 and the K row the last
// 64. For example, block 3 starts at entry 384.
int16_t* TableBlock(void* table, int block) { return static_cast<int16_t*>(table) + block * 128; }

// Saturates to the signed 12-bit range [-2048, 2047], so 5000 becomes 2047 and -3000 becomes
// -2048.
int16_t Clip2048(int64_t v) { return static_cast<int16_t>(v > 2047 ? 2047 : v < -2048 ? -2048 : v); }

// Fills rows M and K of every quantiser; blocks 0..30 are cleared.
template <class Fill>
void BuildTable(void* table, Fill fill) {
  // Only the 31 leading blocks are zeroed here. The blocks the loop writes get all 128 entries
  // from fill, since j covers both rows.
  std::memset(table, 0, 31 * 128 * sizeof(int16_t));
  for (int q = 1; q <= 31; ++q) {
    // q = 1 lands in block 31 and q = 31 in block 61, so the table must hold 62 blocks, which is
    // 7936 int16 values.
    int16_t* m = TableBlock(table, 30 + q);
    for (int j = 0; j < 64; ++j) fill(q, j, &m[j], &m[64 + j]);
  }
}

// --- plain dequantisers -----------------------------------------------------

// |L| x M + K, then the optional shift, with the sign of L; 0 for L = 0.
int16_t DequantValue(int level, int m, int k, int shift) {
  // Without this early return, the K term would turn a zero level into a nonzero value.
  if (level == 0) return 0;
  // The shift acts on the magnitude before the sign is restored, so L and -L give results of equal
  // size. With L = -3, M = 10, K = 5 and shift 0, the magnitude is 35 and the result is -35. The
  // sum is formed in 64 bits before Clip2048 limits it.
  int64_t mag = (static_cast<int64_t>(std::abs(level)) * m + k) >> shift;
  return Clip2048(level < 0 ? -mag : mag);
}

// Mismatch control: the low bit of the XOR of all 64 values is the parity of their sum. When that
// sum is even, the low bit of out[63] is flipped, so 4 becomes 5 and 5 becomes 4. It must run
// after every coefficient is final.
void MismatchControl(int16_t* out) {
  int parity = 0;
  for (int j = 0; j < 64; ++j) parity ^= out[j];
  if ((parity & 1) == 0) out[63] = static_cast<int16_t>(out[63] ^ 1);
}

// --- SIMD dequantisers --------------------------------------------------------
//
// Every method computes sign(L) x min((|L| x X + Y) >> shift, clip) per lane
// with one multiply-add of the pairs (|L|, 1) and (X, Y): 16 x 16-bit
// products summed in 32 bits, so nothing wraps. |L| is saturated to 32767 (the
// level -32768 then still lands in the clip), the 32-bit result is packed with
// signed saturation, limited to 2048 and given the level's sign; positive
// values are finally limited to 2047.
template <class T, int Shift>
typename T::V DequantVec(typename T::V l, typename T::V x, typename T::V y) {
  using V = typename T::V;
  const V zero = T::zero();
  // All ones in lanes with a negative level and zero elsewhere; it is used to take the magnitude
  // and later to restore the sign.
  V sign = T::template srai16<15>(l);
  // (L ^ sign) - sign is |L| for every level except -32768, which stays 0x8000 and reads as 32768
  // unsigned; the next step handles that case.
  V a = T::sub16(T::xor_(l, sign), sign);
  a = T::sub16(a, T::subus16(a, T::set16(32767)));  // unsigned min with 32767
  const V one = T::set16(1);
  // Interleaving gives the pairs (|L|, 1) and (X, Y), so madd16 yields |L| x X + Y in each 32-bit
  // lane. This line covers the low half of the lanes and the next line the high half.
  V lo = T::template srai32<Shift>(T::madd16(T::unpacklo16(a, one), T::unpacklo16(x, y)));
  V hi = T::template srai32<Shift>(T::madd16(T::unpackhi16(a, one), T::unpackhi16(x, y)));
  // packs32 puts the lo results in the low lanes and the hi results in the high lanes, which
  // restores the original lane order.
  V m = T::min16(T::packs32(lo, hi), T::set16(2048));
  // Lanes whose level is zero are cleared so the Y term does not leak into them, as in
  // DequantValue.
  m = T::andnot(T::cmpeq16(l, zero), m);
  // Conditional negation. A magnitude of 2048 becomes -2048 for a negative level, the lower clip
  // bound. With |L| = 3, X = 10, Y = 5 and shift 0, a negative level gives -35.
  V s = T::sub16(T::xor_(m, sign), sign);
  return T::min16(s, T::set16(2047));
}

// Selects the multiplier layout and the shift used by the SIMD kernels.
enum class Method { kH263, kMpeg4Intra, kMpeg4Inter };

// Multiplier vectors X and Y for lanes j..j+n of the method.
template <class T, Method M>
void Multipliers(const int16_t* rowM, const int16_t* rowK, int j, typename T::V* x, typename T::V* y) {
  // Aligned load, so on Sse2 rowM + j must be 16-byte aligned. For MPEG-4 inter the SIMD table
  // holds M = 2qW, so X = 4qW and Y = 2qW with shift 5 give ((2|L| + 1) x qW) >> 4, the same as
  // the C path. The K row is not read in that case.
  typename T::V m = T::loada(rowM + j);
  if constexpr (M == Method::kH263) {
    *x = m;
    *y = T::loada(rowK + j);
  } else if constexpr (M == Method::kMpeg4Intra) {
    *x = m;
    *y = T::zero();
  } else {
    *x = T::add16(m, m);
    *y = m;
  }
}

// The SIMD MPEG-4 tables carry an extra factor of 2 compared with the C ones, so shift 5 matches
// the C shift 4. For q = 3, W = 16 and intra L = 5, the C path gives 480 >> 4 = 30 and the SIMD
// path gives 960 >> 5 = 30.
constexpr int ShiftOf(Method m) { return m == Method::kH263 ? 0 : 5; }

template <class T, Method M>
void DequantIntraSimd(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler) {
  // 4 lanes for Mmx and Sse, 8 for Sse2.
  constexpr int kLanes = T::kBytes / 2;
  const int16_t* rowM = QuantRowM(table, q);
  const int16_t* rowK = QuantRowK(table, q);
  for (int j = 0; j < 64; j += kLanes) {
    typename T::V x, y;
    Multipliers<T, M>(rowM, rowK, j, &x, &y);
    // levels and out are accessed with aligned loads and stores, so both need 16-byte alignment on
    // Sse2.
    T::storea(out + j, DequantVec<T, ShiftOf(M)>(T::loada(levels + j), x, y));
  }
  // The loop also wrote lane 0 through the AC formula, so the DC value is set afterwards. For
  // example, levels[0] = 100 with dcScaler 8 gives 800.
  out[0] = Clip2048(static_cast<int64_t>(levels[0]) * dcScaler);
}

template <class T, Method M>
void DequantInterSimd(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask) {
  using V = typename T::V;
  constexpr int kLanes = T::kBytes / 2;
  const int16_t* rowM = QuantRowM(table, q);
  const int16_t* rowK = QuantRowK(table, q);
  V parity = T::zero();
  for (int row = 0; row < 8; ++row) {
    int16_t* o = out + row * 8;
    // Bit r of rowMask enables row r. Rows with the bit clear are zeroed without reading their
    // levels and add nothing to the parity.
    if (!(rowMask & (1 << row))) {
      for (int j = 0; j < 8; j += kLanes) T::storea(o + j, T::zero());
      continue;
    }
    // Two steps per row on Mmx and Sse, one step on Sse2.
    for (int j = row * 8; j < row * 8 + 8; j += kLanes) {
      V x, y;
      Multipliers<T, M>(rowM, rowK, j, &x, &y);
      V r = DequantVec<T, ShiftOf(M)>(T::loada(levels + j), x, y);
      // Per-lane XOR of the written values. Since skipped rows are zero, the reduction below
      // equals the XOR of all 64 outputs.
      parity = T::xor_(parity, r);
      T::storea(out + j, r);
    }
  }
  // Only MPEG-4 inter applies mismatch control, matching DequantInterMpeg4C; the C H.263 inter
  // path has none either.
  if constexpr (M == Method::kMpeg4Inter) {
    // Aligned to 16 because Sse2 storea requires it.
    alignas(16) int16_t lanes[kLanes];
    T::storea(lanes, parity);
    int p = 0;
    for (int i = 0; i < kLanes; ++i) p ^= lanes[i];
    if ((p & 1) == 0) out[63] = static_cast<int16_t>(out[63] ^ 1);
  }
}

template <class T>
void ClearSimd(int16_t* block) {
  for (int j = 0; j < 64; j += T::kBytes / 2) T::storea(block + j, T::zero());
}

}  // namespace

// --- quantiser tables ---------------------------------------------------------

void SetupQuantMpeg4C(void* table, const uint8_t* matrix, const void*, int intra) {
  // C layout: M = 2qW and, for inter, K = qW, both used with shift 4. For q = 2 and W = 16 this
  // gives M = 64 and K = 32. The third argument is not read.
  BuildTable(table, [&](int q, int j, int16_t* m, int16_t* k) {
    *m = static_cast<int16_t>(2 * q * matrix[j]);
    *k = static_cast<int16_t>(intra ? 0 : q * matrix[j]);
  });
}

void SetupQuantMpeg4Simd(void* table, const uint8_t* matrix, const void*, int intra) {
  // SIMD layout: intra M = 4qW so that shift 5 reproduces the C result. Inter M = 2qW, from which
  // the SIMD kernel derives X and Y itself. The largest M, 4 x 31 x 255 = 31620, fits in int16.
  BuildTable(table, [&](int q, int j, int16_t* m, int16_t* k) {
    *m = static_cast<int16_t>((intra ? 4 : 2) * q * matrix[j]);
    *k = static_cast<int16_t>(intra ? 0 : (q * matrix[j]) >> 1);
  });
}

// The matrix is ignored. M = 2q, and K is q for odd q and q - 1 for even q, so q = 4 gives M = 8,
// K = 3 and q = 5 gives M = 10, K = 5.
void SetupQuantH263(void* table, const uint8_t*, const void*, int) {
  BuildTable(table, [&](int q, int, int16_t* m, int16_t* k) {
    *m = static_cast<int16_t>(2 * q);
    *k = static_cast<int16_t>((q & 1) ? q : q - 1);
  });
}

// --- plain members ------------------------------------------------------------

void DequantIntraMpeg4C(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler) {
  const int16_t* m = QuantRowM(table, q);
  out[0] = Clip2048(static_cast<int64_t>(levels[0]) * dcScaler);
  // AC coefficients use K = 0 and shift 4. For q = 3, W = 16 and L = 5, this gives 96 x 5 >> 4 =
  // 30.
  for (int j = 1; j < 64; ++j) out[j] = DequantValue(levels[j], m[j], 0, 4);
}

void DequantInterMpeg4C(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask) {
  const int16_t* m = QuantRowM(table, q);
  const int16_t* k = QuantRowK(table, q);
  for (int j = 0; j < 64; ++j)
    out[j] = (rowMask & (1 << (j >> 3))) ? DequantValue(levels[j], m[j], k[j], 4) : 0;
  // Runs over all 64 values, including rows zeroed by the mask.
  MismatchControl(out);
}

void DequantIntraH263C(int16_t* out, const int16_t* levels, const void* table, int q, int dcScaler) {
  const int16_t* m = QuantRowM(table, q);
  const int16_t* k = QuantRowK(table, q);
  out[0] = Clip2048(static_cast<int64_t>(levels[0]) * dcScaler);
  // Unlike MPEG-4 intra, the H.263 AC terms add K. For q = 4 and L = 2, this gives 2 x 8 + 3 = 19.
  for (int j = 1; j < 64; ++j) out[j] = DequantValue(levels[j], m[j], k[j], 0);
}

void DequantInterH263C(int16_t* out, const int16_t* levels, const void* table, int q, int rowMask) {
  const int16_t* m = QuantRowM(table, q);
  const int16_t* k = QuantRowK(table, q);
  for (int j = 0; j < 64; ++j)
    out[j] = (rowMask & (1 << (j >> 3))) ? DequantValue(levels[j], m[j], k[j], 0) : 0;
}

void Clear64C(int16_t* block) { std::memset(block, 0, 64 * sizeof(int16_t)); }
// Clears only the first 16 coefficients.
void Clear16C(int16_t* block) { std::memset(block, 0, 16 * sizeof(int16_t)); }

// --- SIMD members -------------------------------------------------------------

void DequantIntraMpeg4Mmx(int16_t* o, const int16_t* l, const void* t, int q, int dc) {
  DequantIntraSimd<Mmx, Method::kMpeg4Intra>(o, l, t, q, dc);
}
void DequantInterMpeg4Mmx(int16_t* o, const int16_t* l, const void* t, int q, int mask) {
  DequantInterSimd<Mmx, Method::kMpeg4Inter>(o, l, t, q, mask);
}
void DequantIntraMpeg4Sse2(int16_t* o, const int16_t* l, const void* t, int q, int dc) {
  DequantIntraSimd<Sse2, Method::kMpeg4Intra>(o, l, t, q, dc);
}
void DequantInterMpeg4Sse2(int16_t* o, const int16_t* l, const void* t, int q, int mask) {
  DequantInterSimd<Sse2, Method::kMpeg4Inter>(o, l, t, q, mask);
}
void DequantIntraH263Mmx(int16_t* o, const int16_t* l, const void* t, int q, int dc) {
  DequantIntraSimd<Mmx, Method::kH263>(o, l, t, q, dc);
}
void DequantInterH263Mmx(int16_t* o, const int16_t* l, const void* t, int q, int mask) {
  DequantInterSimd<Mmx, Method::kH263>(o, l, t, q, mask);
}
// The Sse member gets the native signed word min in DequantVec instead of the compare-and-select
// used by Mmx.
void DequantIntraH263Sse(int16_t* o, const int16_t* l, const void* t, int q, int dc) {
  DequantIntraSimd<Sse, Method::kH263>(o, l, t, q, dc);
}
void DequantInterH263Sse(int16_t* o, const int16_t* l, const void* t, int q, int mask) {
  DequantInterSimd<Sse, Method::kH263>(o, l, t, q, mask);
}
void DequantIntraH263Sse2(int16_t* o, const int16_t* l, const void* t, int q, int dc) {
  DequantIntraSimd<Sse2, Method::kH263>(o, l, t, q, dc);
}
void DequantInterH263Sse2(int16_t* o, const int16_t* l, const void* t, int q, int mask) {
  DequantInterSimd<Sse2, Method::kH263>(o, l, t, q, mask);
}

void Clear64Mmx(int16_t* block) { ClearSimd<Mmx>(block); }
// Mmx clears the block in 16 stores of 8 bytes and Sse2 in 8 aligned stores of 16 bytes, so the
// block needs 16-byte alignment for Sse2.
void Clear64Sse2(int16_t* block) { ClearSimd<Sse2>(block); }

}  // namespace qel::dsp::internal
