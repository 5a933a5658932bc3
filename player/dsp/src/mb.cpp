// Reduced-resolution up-sampling, edge smoothing and reference-picture
// padding.
#include <cstring>

#include "internal.h"
#include "simd.h"

namespace qel::dsp::internal {
namespace {

uint8_t ClipPixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------
// Up-sampling of an 8 x 8 block to 16 x 16. The put form divides by shifting
// (rounding towards minus infinity), the add form by integer division
// (rounding towards zero).
// ---------------------------------------------------------------------------

template <bool Add>
int Quot(int n, int shift) {
  if constexpr (Add) {
    return n / (1 << shift);
  } else {
    return n >> shift;
  }
}

// One coordinate of the output grid: output position p (1..14) lies between
// block positions (p - 1) / 2 and the next one, with weight 3 on the nearer.
struct Tap {
  int index;  // first block position
  int w0, w1; // weights of index and index + 1
};
constexpr Tap TapOf(int p) {
  const int i = (p - 1) / 2;
  return (p & 1) ? Tap{i, 3, 1} : Tap{i, 1, 3};
}

template <bool Add>
int UpsampledValue(const int16_t* s, int y, int x) {
  auto at = [s](int j, int i) { return static_cast<int>(s[8 * j + i]); };
  const bool edgeRow = y == 0 || y == 15, edgeCol = x == 0 || x == 15;
  const int j = y == 0 ? 0 : 7, i = x == 0 ? 0 : 7;
  if (edgeRow && edgeCol) return at(j, i);
  if (edgeRow) {
    const Tap t = TapOf(x);
    return Quot<Add>(t.w0 * at(j, t.index) + t.w1 * at(j, t.index + 1) + 2, 2);
  }
  const Tap ty = TapOf(y);
  if (edgeCol) return Quot<Add>(ty.w0 * at(ty.index, i) + ty.w1 * at(ty.index + 1, i) + 2, 2);
  const Tap tx = TapOf(x);
  const int upper = tx.w0 * at(ty.index, tx.index) + tx.w1 * at(ty.index, tx.index + 1);
  const int lower = tx.w0 * at(ty.index + 1, tx.index) + tx.w1 * at(ty.index + 1, tx.index + 1);
  return Quot<Add>(ty.w0 * upper + ty.w1 * lower + 8, 4);
}

template <bool Add>
void UpsamplePlain(uint8_t* dst, const int16_t* block, int stride) {
  for (int y = 0; y < 16; ++y) {
    uint8_t* d = dst + y * stride;
    for (int x = 0; x < 16; ++x) {
      const int o = UpsampledValue<Add>(block, y, x);
      d[x] = ClipPixel(Add ? d[x] + o : o);
    }
  }
}

// SIMD form in 16-bit lanes. Each block row j is first widened horizontally
// into H(j, x) = 3 x nearer + farther + 2 for x = 0..15 (4 s + 2 in the two
// edge columns), one vector per half row. Output rows 1..14 combine two such
// rows as 3 x nearer + farther (the biases add up to 8) and divide by 16; the
// edge rows divide one H row by 4. Within block values of -2048..2047 no lane
// saturates, so this equals the plain arithmetic.
template <bool Add>
__m128i Divide(__m128i n, int shift, __m128i truncMask) {
  const __m128i s = _mm_cvtsi32_si128(shift);
  if constexpr (Add) {
    // Rounding towards zero: -1 before the arithmetic shift and +1 after it
    // on negative lanes (except where truncMask is clear).
    const __m128i neg = _mm_and_si128(_mm_srai_epi16(n, 15), truncMask);
    return _mm_sub_epi16(_mm_sra_epi16(_mm_add_epi16(n, neg), s), neg);
  } else {
    return _mm_sra_epi16(n, s);
  }
}

template <bool Add>
void StoreUpsampledRow(uint8_t* d, __m128i lo, __m128i hi) {
  if constexpr (Add) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i zero = _mm_setzero_si128();
    lo = _mm_adds_epi16(lo, _mm_unpacklo_epi8(p, zero));
    hi = _mm_adds_epi16(hi, _mm_unpackhi_epi8(p, zero));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(lo, hi));
}

template <bool Add>
void UpsampleSimd(uint8_t* dst, const int16_t* block, int stride) {
  const __m128i two = _mm_set1_epi16(2);
  const __m128i first = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
  const __m128i last = _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, -1);
  __m128i hl[8], hh[8];
  for (int j = 0; j < 8; ++j) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * j));
    const __m128i prev = _mm_or_si128(_mm_slli_si128(s, 2), _mm_and_si128(s, first));  // s0 s0 s1 .. s6
    const __m128i next = _mm_or_si128(_mm_srli_si128(s, 2), _mm_and_si128(s, last));   // s1 .. s7 s7
    const __m128i nearLo = _mm_unpacklo_epi16(s, s), nearHi = _mm_unpackhi_epi16(s, s);
    const __m128i farLo = _mm_unpacklo_epi16(prev, next), farHi = _mm_unpackhi_epi16(prev, next);
    hl[j] = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(nearLo, nearLo), nearLo), _mm_adds_epi16(farLo, two));
    hh[j] = _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(nearHi, nearHi), nearHi), _mm_adds_epi16(farHi, two));
  }
  const __m128i all = _mm_set1_epi16(-1);
  // The two corner samples of the edge rows are the block values themselves:
  // (4 s + 2) >> 2 = s, so those lanes always divide by shifting.
  const __m128i cornerLo = _mm_andnot_si128(first, all), cornerHi = _mm_andnot_si128(last, all);
  auto mix = [](__m128i nearer, __m128i farther) {
    return _mm_adds_epi16(_mm_adds_epi16(_mm_adds_epi16(nearer, nearer), nearer), farther);
  };
  StoreUpsampledRow<Add>(dst, Divide<Add>(hl[0], 2, cornerLo), Divide<Add>(hh[0], 2, cornerHi));
  for (int j = 0; j < 7; ++j) {
    uint8_t* d = dst + (2 * j + 1) * stride;
    StoreUpsampledRow<Add>(d, Divide<Add>(mix(hl[j], hl[j + 1]), 4, all), Divide<Add>(mix(hh[j], hh[j + 1]), 4, all));
    StoreUpsampledRow<Add>(d + stride, Divide<Add>(mix(hl[j + 1], hl[j]), 4, all),
                           Divide<Add>(mix(hh[j + 1], hh[j]), 4, all));
  }
  StoreUpsampledRow<Add>(dst + 15 * stride, Divide<Add>(hl[7], 2, cornerLo), Divide<Add>(hh[7], 2, cornerHi));
}

// ---------------------------------------------------------------------------
// Edge smoothing: a := (3a + b + 2) >> 2, b := (a + 3b + 2) >> 2.
// ---------------------------------------------------------------------------

void SmoothPair(uint8_t* a, uint8_t* b) {
  const int x = *a, y = *b;
  *a = static_cast<uint8_t>((3 * x + y + 2) >> 2);
  *b = static_cast<uint8_t>((x + 3 * y + 2) >> 2);
}

// Eight pairs in 16-bit lanes.
void SmoothEight(uint8_t* above, uint8_t* below) {
  const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(above)), zero);
  const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(below)), zero);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, b), two);  // a + b + 2
  const __m128i na = _mm_srli_epi16(_mm_add_epi16(sum, _mm_add_epi16(a, a)), 2);
  const __m128i nb = _mm_srli_epi16(_mm_add_epi16(sum, _mm_add_epi16(b, b)), 2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(above), _mm_packus_epi16(na, zero));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(below), _mm_packus_epi16(nb, zero));
}

// ---------------------------------------------------------------------------
// Padding.
// ---------------------------------------------------------------------------

// Border rows of one w x h plane with border B: copies of the first and last
// row including their side borders, which are filled first.
void CopyBorderRows(uint8_t* p, int w, int h, int stride, int border) {
  const size_t span = static_cast<size_t>(w + 2 * border);
  uint8_t* top = p - border;
  uint8_t* bottom = p + (h - 1) * stride - border;
  for (int k = 1; k <= border; ++k) {
    std::memcpy(bottom + k * stride, bottom, span);
    std::memcpy(top - k * stride, top, span);
  }
}

// Replicates the edge samples of one plane: side borders sample by sample.
void PadPlanePlain(uint8_t* p, int w, int h, int stride, int border) {
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p + y * stride;
    std::memset(row - border, row[0], static_cast<size_t>(border));
    std::memset(row + w, row[w - 1], static_cast<size_t>(border));
  }
  CopyBorderRows(p, w, h, stride, border);
}

// SIMD form: each side border is one 16- or 8-byte unit of the edge sample.
template <int Border>
void PadPlaneSimd(uint8_t* p, int w, int h, int stride) {
  for (int y = 0; y < h; ++y) {
    uint8_t* row = p + y * stride;
    const __m128i left = _mm_set1_epi8(static_cast<char>(row[0]));
    const __m128i right = _mm_set1_epi8(static_cast<char>(row[w - 1]));
    if constexpr (Border == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row - 16), left);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + w), right);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row - 8), left);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + w), right);
    }
  }
  CopyBorderRows(p, w, h, stride, Border);
}

}  // namespace

void UpsamplePutC(uint8_t* dst, const int16_t* block, int stride) { UpsamplePlain<false>(dst, block, stride); }
void UpsampleAddC(uint8_t* dst, const int16_t* block, int stride) { UpsamplePlain<true>(dst, block, stride); }
void UpsamplePutSimd(uint8_t* dst, const int16_t* block, int stride) { UpsampleSimd<false>(dst, block, stride); }
void UpsampleAddSimd(uint8_t* dst, const int16_t* block, int stride) { UpsampleSimd<true>(dst, block, stride); }

void SmoothHorizontalEdgeC(uint8_t* above, uint8_t* below, int units) {
  for (int i = 0; i < 8 * units; ++i) SmoothPair(above + i, below + i);
}

void SmoothHorizontalEdgeSimd(uint8_t* above, uint8_t* below, int units) {
  for (int u = 0; u < units; ++u) SmoothEight(above + 8 * u, below + 8 * u);
}

void SmoothVerticalEdgeC(uint8_t* left, uint8_t* right, int stride, int units) {
  for (int i = 0; i < 8 * units; ++i) SmoothPair(left + i * stride, right + i * stride);
}

void PadEdgesC(uint8_t* const planes[3], int width, int height, int stride) {
  PadPlanePlain(planes[0], width, height, stride, 16);
  PadPlanePlain(planes[1], width / 2, height / 2, stride, 8);
  PadPlanePlain(planes[2], width / 2, height / 2, stride, 8);
}

void PadEdgesSimd(uint8_t* const planes[3], int width, int height, int stride) {
  PadPlaneSimd<16>(planes[0], width, height, stride);
  PadPlaneSimd<8>(planes[1], width / 2, height / 2, stride);
  PadPlaneSimd<8>(planes[2], width / 2, height / 2, stride);
}

}  // namespace qel::dsp::internal
