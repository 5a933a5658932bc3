// Motion-compensation tables: half-sample interpolation (slots 0..11), the
// quarter-sample 8-tap filters (slots 12..29) with their tap tables, the
// half-sample search sums (slots 30, 31) and the half-sample plane tables.
#include <cstring>
#include <mutex>
#include <type_traits>

#include "internal.h"
#include "simd.h"

namespace qel::dsp::internal {
namespace {

// Which of a mode's three tables a routine belongs to.
enum class Rnd { k0, k1, kAvg };
// Half-sample position.
enum class HK { kCopy, kH, kV, kHV };
// Quarter-sample variant: the filtered value, or its average with the lower
// (left or upper) or higher (right or lower) full sample.
enum class QV { kPlain, kLow, kHigh };

constexpr int RoundOf(Rnd r) { return r == Rnd::k1 ? 1 : 0; }
// The table whose result a first-pass (Temp) slot stores: the averaging table
// stores its rounding-0 value without reading the destination.
constexpr Rnd TempOf(Rnd r) { return r == Rnd::kAvg ? Rnd::k0 : r; }

uint8_t Clip255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ===========================================================================
// Half-sample interpolation.
// ===========================================================================

// Plain members.
struct HpelPlain {
  template <int W, int H, HK K, Rnd R>
  static void Run(uint8_t* dst, const uint8_t* src, int stride) {
    constexpr int r = RoundOf(R);
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = src + y * stride;
      uint8_t* d = dst + y * stride;
      for (int x = 0; x < W; ++x) {
        int p;
        if constexpr (K == HK::kCopy) {
          p = s[x];
        } else if constexpr (K == HK::kH) {
          p = (s[x] + s[x + 1] + 1 - r) >> 1;
        } else if constexpr (K == HK::kV) {
          p = (s[x] + s[x + stride] + 1 - r) >> 1;
        } else {
          p = (s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2 - r) >> 2;
        }
        if constexpr (R == Rnd::kAvg) p = (p + d[x] + 1) >> 1;
        d[x] = static_cast<uint8_t>(p);
      }
    }
  }
};

// MMX members: bytes widened to 16-bit words, summed with the bias, shifted
// and packed back with unsigned saturation.
struct HpelMmx {
  template <int W, int H, HK K, Rnd R>
  static void Run(uint8_t* dst, const uint8_t* src, int stride) {
    using T = Mmx;
    using V = T::V;
    const V zero = T::zero();
    constexpr int kShift = K == HK::kHV ? 2 : 1;
    const V bias = T::set16(static_cast<int16_t>((K == HK::kHV ? 2 : 1) - RoundOf(R)));
    const V one = T::set16(1);
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = src + y * stride;
      uint8_t* d = dst + y * stride;
      for (int x = 0; x < W; x += 8) {
        const V a = T::load(s + x);
        V lo, hi;
        if constexpr (K == HK::kCopy) {
          if constexpr (R != Rnd::kAvg) {
            T::store(d + x, a);
            continue;
          }
          lo = T::unpacklo8(a, zero);
          hi = T::unpackhi8(a, zero);
        } else {
          auto sum = [&](V v) {
            lo = T::addus16(lo, T::unpacklo8(v, zero));
            hi = T::addus16(hi, T::unpackhi8(v, zero));
          };
          lo = T::addus16(T::unpacklo8(a, zero), bias);
          hi = T::addus16(T::unpackhi8(a, zero), bias);
          if constexpr (K == HK::kH || K == HK::kHV) sum(T::load(s + x + 1));
          if constexpr (K == HK::kV || K == HK::kHV) sum(T::load(s + x + stride));
          if constexpr (K == HK::kHV) sum(T::load(s + x + stride + 1));
          lo = T::template srli16<kShift>(lo);
          hi = T::template srli16<kShift>(hi);
        }
        if constexpr (R == Rnd::kAvg) {
          const V p = T::load(d + x);
          lo = T::template srli16<1>(T::addus16(T::addus16(lo, T::unpacklo8(p, zero)), one));
          hi = T::template srli16<1>(T::addus16(T::addus16(hi, T::unpackhi8(p, zero)), one));
        }
        T::store(d + x, T::packus16(lo, hi));
      }
    }
  }
};

// SSE and SSE2 members: the byte average (a + b + 1) >> 1 with a per-byte
// correction of 0 or 1 where the formula rounds down.
template <class T>
struct HpelAvg {
  template <int W, int H, HK K, Rnd R>
  static void Run(uint8_t* dst, const uint8_t* src, int stride) {
    using V = typename T::V;
    const V ones = T::set8(1);
    for (int y = 0; y < H; ++y) {
      const uint8_t* s = src + y * stride;
      uint8_t* d = dst + y * stride;
      for (int x = 0; x < W; x += T::kBytes) {
        const V a = T::load(s + x);
        V p;
        if constexpr (K == HK::kCopy) {
          p = a;
        } else if constexpr (K == HK::kH || K == HK::kV) {
          const V b = T::load(s + x + (K == HK::kH ? 1 : stride));
          p = T::avg8(a, b);
          if constexpr (R == Rnd::k1) p = T::sub8(p, T::and_(T::xor_(a, b), ones));
        } else {
          const V b = T::load(s + x + 1);
          const V c = T::load(s + x + stride);
          const V e = T::load(s + x + stride + 1);
          const V ab = T::avg8(a, b), ce = T::avg8(c, e);
          const V xab = T::xor_(a, b), xce = T::xor_(c, e), xavg = T::xor_(ab, ce);
          V corr;
          if constexpr (R == Rnd::k1) {
            corr = T::and_(T::or_(T::and_(xab, xce), xavg), ones);
          } else {
            corr = T::and_(T::and_(T::or_(xab, xce), xavg), ones);
          }
          p = T::sub8(T::avg8(ab, ce), corr);
        }
        if constexpr (R == Rnd::kAvg) p = T::avg8(p, T::load(d + x));
        T::store(d + x, p);
      }
    }
  }
};

// SSE2 registers over 8 bytes: the 8-wide members of the SSE2 tables run the
// byte averages on the low half of an XMM register, with no MMX state.
struct Sse2Low : Sse2 {
  static constexpr int kBytes = 8;
  static V load(const void* p) { return _mm_loadl_epi64(static_cast<const V*>(p)); }
  static void store(void* p, V v) { _mm_storel_epi64(static_cast<V*>(p), v); }
};

// Motion-search sums: absolute differences between the target and the H, V
// and HV interpolations of the reference.
template <int N, Rnd R>
void HpelSadPlain(const uint8_t* target, const uint8_t* ref, int stride, int32_t* sums) {
  constexpr int r = RoundOf(R);
  int32_t sh = 0, sv = 0, shv = 0;
  auto diff = [](int a, int b) { return a > b ? a - b : b - a; };
  for (int y = 0; y < N; ++y) {
    const uint8_t* s = ref + y * stride;
    const uint8_t* t = target + y * stride;
    for (int x = 0; x < N; ++x) {
      sh += diff(t[x], (s[x] + s[x + 1] + 1 - r) >> 1);
      sv += diff(t[x], (s[x] + s[x + stride] + 1 - r) >> 1);
      shv += diff(t[x], (s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2 - r) >> 2);
    }
  }
  sums[0] = sh;
  sums[1] = sv;
  sums[2] = shv;
}

// ===========================================================================
// Quarter-sample interpolation.
// ===========================================================================

// Sample i of a window s[0..W] with the mirrored samples beyond both ends.
template <int W>
constexpr int Mirror(int i) {
  return i < 0 ? -1 - i : i > W ? 2 * W + 1 - i : i;
}

// The filtered value h[k] before the shift: sum + 16 - r.
template <int W>
int QpelSum(const uint8_t* s, int step, int k) {
  auto at = [&](int i) { return static_cast<int>(s[Mirror<W>(i) * step]); };
  return 20 * (at(k) + at(k + 1)) - 6 * (at(k - 1) + at(k + 2)) + 3 * (at(k - 2) + at(k + 3)) -
         (at(k - 3) + at(k + 4));
}

// One output of a plain member: `s` points at the window, `step` walks along
// it, `d` is the destination sample.
template <int W, QV Var, Rnd R>
void QpelOne(const uint8_t* s, int step, int k, uint8_t* d) {
  constexpr int r = RoundOf(R);
  int p = Clip255((QpelSum<W>(s, step, k) + 16 - r) >> 5);
  if constexpr (Var == QV::kLow) p = (s[k * step] + p + 1 - r) >> 1;
  if constexpr (Var == QV::kHigh) p = (s[(k + 1) * step] + p + 1 - r) >> 1;
  if constexpr (R == Rnd::kAvg) p = (p + *d + 1) >> 1;
  *d = static_cast<uint8_t>(p);
}

struct QpelPlain {
  template <int W, QV Var, Rnd R>
  static void H(uint8_t* dst, const uint8_t* src, int rows, int stride) {
    for (int y = 0; y < rows; ++y)
      for (int k = 0; k < W; ++k) QpelOne<W, Var, R>(src + y * stride, 1, k, dst + y * stride + k);
  }
  template <int W, QV Var, Rnd R>
  static void V(uint8_t* dst, const uint8_t* src, int columns, int stride) {
    for (int x = 0; x < columns; ++x)
      for (int k = 0; k < W; ++k) QpelOne<W, Var, R>(src + x, stride, k, dst + k * stride + x);
  }
};

// --- tap tables ----------------------------------------------------------------

// Weight vectors of tables 1..17 (four consecutive outputs each).
constexpr int16_t kTapWeights[kQpelTapTableCount][4] = {
    {-1, 0, 0, 0},    {3, -1, 0, 0},    {-6, 3, -1, 0},  {14, -3, 2, -1}, {20, -6, 3, -1}, {20, 20, -6, 3},
    {23, 19, -6, 3},  {-7, 20, 20, -6}, {-6, 20, 20, -6}, {-6, 20, 20, -7}, {3, -6, 20, 20}, {3, -6, 19, 23},
    {-1, 3, -6, 20},  {-1, 2, -3, 14},  {0, -1, 3, -6},  {0, 0, -1, 3},   {0, 0, 0, -1},
};

alignas(16) int16_t g_tapTables[kQpelTapTableCount][256][4];
std::once_flag g_tapOnce;

// Tables used by each group of four outputs, for its samples in order:
// the first group (samples 0..7), an interior group (samples k0 - 3 ..
// k0 + 7) and the last group (samples W - 7 .. W).
constexpr int kFirstGroup[8] = {4, 7, 8, 11, 13, 15, 16, 17};
constexpr int kInteriorGroup[11] = {1, 2, 3, 5, 6, 9, 11, 13, 15, 16, 17};
constexpr int kLastGroup[8] = {1, 2, 3, 5, 6, 10, 12, 14};

template <int N>
__m128i GroupSum(const uint8_t* s, const int (&tables)[N], __m128i bias) {
  __m128i acc = bias;
  for (int i = 0; i < N; ++i)
    acc = _mm_add_epi16(acc, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_tapTables[tables[i] - 1][s[i]])));
  return acc;
}

// Side average and destination average of the SIMD members, on bytes.
template <QV Var, Rnd R>
__m128i QpelFinish(__m128i h, __m128i side, __m128i dst) {
  __m128i p = h;
  if constexpr (Var != QV::kPlain) {
    p = _mm_avg_epu8(h, side);
    if constexpr (R == Rnd::k1) p = _mm_sub_epi8(p, _mm_and_si128(_mm_xor_si128(h, side), _mm_set1_epi8(1)));
  }
  if constexpr (R == Rnd::kAvg) p = _mm_avg_epu8(p, dst);
  return p;
}

// bias + 20 (s0 + s1) - 6 (m1 + p2) + 3 (m2 + p3) - (m3 + p4) in 16-bit
// lanes, from the window shifted by 0 and 1, -1 and 2, -2 and 3, -3 and 4.
__m128i TapSum(__m128i bias, __m128i s0, __m128i s1, __m128i m1, __m128i p2, __m128i m2, __m128i p3, __m128i m3,
               __m128i p4) {
  __m128i sum = _mm_add_epi16(bias, _mm_mullo_epi16(_mm_add_epi16(s0, s1), _mm_set1_epi16(20)));
  sum = _mm_sub_epi16(sum, _mm_mullo_epi16(_mm_add_epi16(m1, p2), _mm_set1_epi16(6)));
  sum = _mm_add_epi16(sum, _mm_mullo_epi16(_mm_add_epi16(m2, p3), _mm_set1_epi16(3)));
  return _mm_sub_epi16(sum, _mm_add_epi16(m3, p4));
}

// The SIMD members, shared by the MMX, SSE and SSE2 tables.
// - 16-wide horizontal: table-driven, one 64-bit tap-table load per (sample,
//   group of four outputs), no multiplication.
// - 8-wide horizontal: the nine-sample window fits two loads, so all eight
//   outputs come from one register of 16-bit products (faster than 16 table
//   loads per row).
// - Vertical: eight (or four) columns per register, each output row from the
//   mirrored rows of its window with 16-bit products.
// No lane leaves the 16-bit range before the final pack (the sums lie in
// -3570..11730), so every member equals the plain arithmetic for every input.
struct QpelSimd {
  // The eight sums (with the bias) of an 8-wide row, one per 16-bit lane; the
  // window shifted by -3..4 for all eight outputs at once (mirrored at both
  // ends) comes from word shifts and shuffles of the two loads.
  static __m128i Row8Sum(const uint8_t* s, __m128i bias) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), zero);      // s0..s7
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 1)), zero);  // s1..s8
    const __m128i m1 = _mm_shufflelo_epi16(_mm_slli_si128(a, 2), _MM_SHUFFLE(3, 2, 1, 1));      // s0 s0 s1 .. s6
    const __m128i m2 = _mm_shufflelo_epi16(_mm_slli_si128(a, 4), _MM_SHUFFLE(3, 2, 2, 3));      // s1 s0 s0 s1 .. s5
    const __m128i m3 = _mm_unpacklo_epi64(_mm_shufflelo_epi16(a, _MM_SHUFFLE(0, 0, 1, 2)), b);  // s2 s1 s0 s0 .. s4
    const __m128i p2 = _mm_shufflehi_epi16(_mm_srli_si128(b, 2), _MM_SHUFFLE(2, 2, 1, 0));      // s2 .. s8 s8
    const __m128i p3 = _mm_shufflehi_epi16(_mm_srli_si128(b, 4), _MM_SHUFFLE(0, 1, 1, 0));      // s3 .. s8 s8 s7
    const __m128i p4 = _mm_unpackhi_epi64(a, _mm_shufflehi_epi16(b, _MM_SHUFFLE(1, 2, 3, 3)));  // s4 .. s8 s8 s7 s6
    return TapSum(bias, a, b, m1, p2, m2, p3, m3, p4);
  }

  template <int W, QV Var, Rnd R>
  static void H(uint8_t* dst, const uint8_t* src, int rows, int stride) {
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(16 - RoundOf(R)));
    for (int y = 0; y < rows; ++y) {
      const uint8_t* s = src + y * stride;
      uint8_t* d = dst + y * stride;
      __m128i h;
      if constexpr (W == 16) {
        const __m128i g0 = GroupSum(s, kFirstGroup, bias);
        const __m128i i1 = GroupSum(s + 1, kInteriorGroup, bias);
        const __m128i i2 = GroupSum(s + 5, kInteriorGroup, bias);
        const __m128i g3 = GroupSum(s + 9, kLastGroup, bias);
        h = _mm_packus_epi16(_mm_srai_epi16(_mm_unpacklo_epi64(g0, i1), 5),
                             _mm_srai_epi16(_mm_unpacklo_epi64(i2, g3), 5));
      } else {
        const __m128i v = _mm_srai_epi16(Row8Sum(s, bias), 5);
        h = _mm_packus_epi16(v, v);
      }
      const __m128i side = Var == QV::kPlain ? h : Load<W>(s + (Var == QV::kHigh ? 1 : 0));
      const __m128i old = R == Rnd::kAvg ? Load<W>(d) : h;
      Store<W>(d, QpelFinish<Var, R>(h, side, old));
    }
  }

  template <int W, QV Var, Rnd R>
  static void V(uint8_t* dst, const uint8_t* src, int columns, int stride) {
    int x = 0;
    for (; x + 8 <= columns; x += 8) Columns<W, Var, R, 8>(dst + x, src + x, stride);
    for (; x < columns; x += 4) Columns<W, Var, R, 4>(dst + x, src + x, stride);
  }

 private:
  // N (16, 8 or 4) bytes.
  template <int N>
  static __m128i Load(const uint8_t* p) {
    if constexpr (N == 16) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (N == 8) {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
      int32_t v;
      std::memcpy(&v, p, 4);
      return _mm_cvtsi32_si128(v);
    }
  }
  template <int N>
  static void Store(uint8_t* p, __m128i v) {
    if constexpr (N == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    } else if constexpr (N == 8) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    } else {
      const int32_t x = _mm_cvtsi128_si32(v);
      std::memcpy(p, &x, 4);
    }
  }

  // N (8 or 4) columns of W + 1 rows.
  template <int W, QV Var, Rnd R, int N>
  static void Columns(uint8_t* dst, const uint8_t* src, int stride) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(16 - RoundOf(R)));
    __m128i bytes[W + 1], rows[W + 1];
    for (int i = 0; i <= W; ++i) {
      bytes[i] = Load<N>(src + i * stride);
      rows[i] = _mm_unpacklo_epi8(bytes[i], zero);
    }
    auto row = [&](int i) { return rows[Mirror<W>(i)]; };
    for (int k = 0; k < W; ++k) {
      const __m128i sum = TapSum(bias, row(k), row(k + 1), row(k - 1), row(k + 2), row(k - 2), row(k + 3),
                                 row(k - 3), row(k + 4));
      const __m128i h = _mm_packus_epi16(_mm_srai_epi16(sum, 5), zero);
      uint8_t* d = dst + k * stride;
      const __m128i side = Var == QV::kHigh ? bytes[k + 1] : bytes[k];
      const __m128i old = R == Rnd::kAvg ? Load<N>(d) : h;
      Store<N>(d, QpelFinish<Var, R>(h, side, old));
    }
  }
};

// ===========================================================================
// Table instances.
// ===========================================================================

template <class Copy16, class Half16, class Copy8, class Half8, class Q, Rnd R>
constexpr MC_OPS MakeMc() {
  constexpr Rnd Tmp = TempOf(R);
  return MC_OPS{
      &Copy16::template Run<16, 8, HK::kCopy, R>,
      &Half16::template Run<16, 8, HK::kH, R>,
      &Half16::template Run<16, 8, HK::kV, R>,
      &Half16::template Run<16, 8, HK::kHV, R>,
      &Copy8::template Run<8, 8, HK::kCopy, R>,
      &Half8::template Run<8, 8, HK::kH, R>,
      &Half8::template Run<8, 8, HK::kV, R>,
      &Half8::template Run<8, 8, HK::kHV, R>,
      &Copy8::template Run<8, 4, HK::kCopy, R>,
      &Half8::template Run<8, 4, HK::kH, R>,
      &Half8::template Run<8, 4, HK::kV, R>,
      &Half8::template Run<8, 4, HK::kHV, R>,
      &Q::template H<16, QV::kPlain, R>,
      &Q::template H<16, QV::kLow, R>,
      &Q::template H<16, QV::kHigh, R>,
      &Q::template H<16, QV::kPlain, Tmp>,
      &Q::template H<16, QV::kLow, Tmp>,
      &Q::template H<16, QV::kHigh, Tmp>,
      &Q::template V<16, QV::kPlain, R>,
      &Q::template V<16, QV::kLow, R>,
      &Q::template V<16, QV::kHigh, R>,
      &Q::template H<8, QV::kPlain, R>,
      &Q::template H<8, QV::kLow, R>,
      &Q::template H<8, QV::kHigh, R>,
      &Q::template H<8, QV::kPlain, Tmp>,
      &Q::template H<8, QV::kLow, Tmp>,
      &Q::template H<8, QV::kHigh, Tmp>,
      &Q::template V<8, QV::kPlain, R>,
      &Q::template V<8, QV::kLow, R>,
      &Q::template V<8, QV::kHigh, R>,
      &HpelSadPlain<16, Tmp>,
      &HpelSadPlain<8, Tmp>,
  };
}

// SSE copies: the MMX members in the rounding tables, byte averages in the
// averaging table.
template <Rnd R>
using SseCopy = std::conditional_t<R == Rnd::kAvg, HpelAvg<Sse>, HpelMmx>;

template <HpelFn F>
void Twice16x8(uint8_t* dst, const uint8_t* src, int stride) {
  F(dst, src, stride);
  F(dst + 8 * stride, src + 8 * stride, stride);
}

template <class Half>
constexpr HALFPEL_PLANES MakePlanes(int32_t flags) {
  return HALFPEL_PLANES{&Twice16x8<&Half::template Run<16, 8, HK::kH, Rnd::k0>>,
                        &Twice16x8<&Half::template Run<16, 8, HK::kV, Rnd::k0>>,
                        &Twice16x8<&Half::template Run<16, 8, HK::kHV, Rnd::k0>>, flags};
}

}  // namespace

const MC_OPS kMcX86[3] = {
    MakeMc<HpelPlain, HpelPlain, HpelPlain, HpelPlain, QpelPlain, Rnd::k0>(),
    MakeMc<HpelPlain, HpelPlain, HpelPlain, HpelPlain, QpelPlain, Rnd::k1>(),
    MakeMc<HpelPlain, HpelPlain, HpelPlain, HpelPlain, QpelPlain, Rnd::kAvg>(),
};

const MC_OPS kMcMmx[3] = {
    MakeMc<HpelMmx, HpelMmx, HpelMmx, HpelMmx, QpelSimd, Rnd::k0>(),
    MakeMc<HpelMmx, HpelMmx, HpelMmx, HpelMmx, QpelSimd, Rnd::k1>(),
    MakeMc<HpelMmx, HpelMmx, HpelMmx, HpelMmx, QpelSimd, Rnd::kAvg>(),
};

// SSE: the MMX copies in the rounding tables, byte averages elsewhere.
const MC_OPS kMcSse[3] = {
    MakeMc<SseCopy<Rnd::k0>, HpelAvg<Sse>, SseCopy<Rnd::k0>, HpelAvg<Sse>, QpelSimd, Rnd::k0>(),
    MakeMc<SseCopy<Rnd::k1>, HpelAvg<Sse>, SseCopy<Rnd::k1>, HpelAvg<Sse>, QpelSimd, Rnd::k1>(),
    MakeMc<SseCopy<Rnd::kAvg>, HpelAvg<Sse>, SseCopy<Rnd::kAvg>, HpelAvg<Sse>, QpelSimd, Rnd::kAvg>(),
};

// SSE2: 128-bit members for the 16 x 8 slots, the same byte averages on
// 64-bit halves of SSE2 registers for the 8-wide slots.
const MC_OPS kMcSse2[3] = {
    MakeMc<HpelAvg<Sse2>, HpelAvg<Sse2>, HpelAvg<Sse2Low>, HpelAvg<Sse2Low>, QpelSimd, Rnd::k0>(),
    MakeMc<HpelAvg<Sse2>, HpelAvg<Sse2>, HpelAvg<Sse2Low>, HpelAvg<Sse2Low>, QpelSimd, Rnd::k1>(),
    MakeMc<HpelAvg<Sse2>, HpelAvg<Sse2>, HpelAvg<Sse2Low>, HpelAvg<Sse2Low>, QpelSimd, Rnd::kAvg>(),
};

const HALFPEL_PLANES kHalfpelPlanesC = MakePlanes<HpelPlain>(0);
const HALFPEL_PLANES kHalfpelPlanesMmx = MakePlanes<HpelMmx>(0);
const HALFPEL_PLANES kHalfpelPlanesSse = MakePlanes<HpelAvg<Sse>>(1);

void InitQpelTables() {
  // Every run would write the same values; building them once keeps
  // concurrent selections free of data races.
  std::call_once(g_tapOnce, [] {
    for (int t = 0; t < kQpelTapTableCount; ++t)
      for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 4; ++i) g_tapTables[t][v][i] = static_cast<int16_t>(kTapWeights[t][i] * v);
  });
}

const int16_t (*QpelTapTables())[256][4] { return g_tapTables; }

}  // namespace qel::dsp::internal
