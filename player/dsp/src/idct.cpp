// 8x8 inverse DCT: the plain transform (32-bit row-column method in the
// Loeffler-Ligtenberg-Moschytz structure, constants scaled by 65536) and the
// 16-bit SIMD transform (per-row coefficient tables applied with multiply-add,
// then a column pass with tangent constants in saturating 16-bit arithmetic),
// the latter in MMX, SSE and SSE2 forms that give identical results.
#include <cstring>

#include "internal.h"
#include "simd.h"

namespace qel::dsp::internal {
namespace {

uint8_t ClipPixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------
// Plain transform. Arithmetic is 32-bit two's complement, carried in unsigned
// integers so that extreme inputs wrap instead of overflowing.
// ---------------------------------------------------------------------------

// One 1-D pass over x[0], x[step], ..., x[7 step]. The even part's a and b
// arrive with the pass's rounding already in them.
template <int Shift>
void LlmPass(int16_t* x, int step, uint32_t a, uint32_t b) {
  const uint32_t x1 = static_cast<uint32_t>(x[1 * step]), x2 = static_cast<uint32_t>(x[2 * step]);
  const uint32_t x3 = static_cast<uint32_t>(x[3 * step]), x5 = static_cast<uint32_t>(x[5 * step]);
  const uint32_t x6 = static_cast<uint32_t>(x[6 * step]), x7 = static_cast<uint32_t>(x[7 * step]);
  const uint32_t c = 85627u * x2 + 35468u * x6;
  const uint32_t d = 35468u * x2 - 85627u * x6;
  const uint32_t e0 = a + c, e3 = a - c, e1 = b + d, e2 = b - d;
  const uint32_t z5 = 77062u * (x1 + x3 + x5 + x7);
  const uint32_t z4 = z5 - 25571u * (x1 + x5);
  const uint32_t z3 = z5 - 128553u * (x3 + x7);
  const uint32_t o0 = 39410u * x1 - 58981u * x7 + z4;
  const uint32_t o1 = 33410u * x3 - 167963u * x5 + z3;
  const uint32_t o2 = z4 - 167963u * x3 - 33410u * x5;
  const uint32_t o3 = z3 - 58981u * x1 - 39410u * x7;
  auto out = [](uint32_t v) { return static_cast<int16_t>(static_cast<int32_t>(v) >> Shift); };
  x[0 * step] = out(e0 + o0);
  x[7 * step] = out(e0 - o0);
  x[1 * step] = out(e1 + o1);
  x[6 * step] = out(e1 - o1);
  x[2 * step] = out(e2 + o2);
  x[5 * step] = out(e2 - o2);
  x[3 * step] = out(e3 + o3);
  x[4 * step] = out(e3 - o3);
}

void IdctPlain(int16_t* b) {
  for (int r = 0; r < 8; ++r) {
    int16_t* x = b + 8 * r;
    uint64_t bits;
    std::memcpy(&bits, x, 8);
    uint64_t bits2;
    std::memcpy(&bits2, x + 4, 8);
    if ((bits | bits2) == 0) continue;  // an all-zero row stays zero
    const uint32_t s = static_cast<uint32_t>(x[0] + x[4]), m = static_cast<uint32_t>(x[0] - x[4]);
    LlmPass<13>(x, 1, (s << 16) + 4096u, (m << 16) + 4096u);
  }
  for (int c = 0; c < 8; ++c) {
    int16_t* x = b + c;
    const uint32_t s = static_cast<uint32_t>(x[0] + x[32] + 32), m = static_cast<uint32_t>(x[0] - x[32] + 32);
    LlmPass<22>(x, 8, s << 16, m << 16);
  }
}

// ---------------------------------------------------------------------------
// SIMD transform.
// ---------------------------------------------------------------------------

// Row constants of the four row groups (rows 0/4, 1/7, 2/6, 3/5): c4, c2, c6,
// c1, c3, c5, c7.
constexpr int16_t kRowC[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
constexpr int32_t kRounder[8] = {65535, 3612, 2271, 1203, 1023, 102, 398, 469};

// Multiply-add tables: for the pairs (x0, x2), (x4, x6), (x1, x3), (x5, x7),
// eight words each whose four word pairs give the contributions to E0..E3
// (first two) or O0..O3 (last two).
struct alignas(16) RowTable {
  int16_t k[4][8];
};

constexpr RowTable MakeRowTable(int g) {
  const int16_t c4 = kRowC[g][0], c2 = kRowC[g][1], c6 = kRowC[g][2], c1 = kRowC[g][3];
  const int16_t c3 = kRowC[g][4], c5 = kRowC[g][5], c7 = kRowC[g][6];
  auto n = [](int16_t v) { return static_cast<int16_t>(-v); };
  return RowTable{{
      {c4, c2, c4, c6, c4, n(c6), c4, n(c2)},
      {c4, c6, n(c4), n(c2), n(c4), c2, c4, n(c6)},
      {c1, c3, c3, n(c7), c5, n(c1), c7, n(c5)},
      {c5, c7, n(c1), n(c5), c7, c3, c3, n(c1)},
  }};
}

constexpr RowTable kRowTables[4] = {MakeRowTable(0), MakeRowTable(1), MakeRowTable(2), MakeRowTable(3)};

// What the row pass gives for an all-zero row: the rounder shifted by 11.
constexpr int16_t kZeroRow[8] = {31, 1, 1, 0, 0, 0, 0, 0};  // by row

constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kC4 = 23170;

// Column pass over eight row vectors whose lanes are columns; every addition
// saturates, mul is the high half of the signed product. With UpperZero the
// rows 4..7 are known to be zero and the terms they feed (x + 0, x - 0,
// mul(0, k)) are left out; the results are the same.
template <class T, bool UpperZero = false>
void ColumnPass(typename T::V x[8]) {
  using V = typename T::V;
  auto mul = [](V a, int16_t k) { return T::mulhi16(a, T::set16(k)); };
  V tm35, tp35, tp17, tm17, tp26, tm26, p, m;
  if constexpr (UpperZero) {
    tm35 = T::adds16(mul(x[3], kT3), x[3]);
    tp35 = x[3];
    tp17 = x[1];
    tm17 = mul(x[1], kT1);
    tp26 = x[2];
    tm26 = mul(x[2], kT2);
    p = x[0];
    m = x[0];
  } else {
    tm35 = T::subs16(T::adds16(mul(x[3], kT3), x[3]), x[5]);
    tp35 = T::adds16(T::adds16(mul(x[5], kT3), x[5]), x[3]);
    tp17 = T::adds16(mul(x[7], kT1), x[1]);
    tm17 = T::subs16(mul(x[1], kT1), x[7]);
    tp26 = T::adds16(mul(x[6], kT2), x[2]);
    tm26 = T::subs16(mul(x[2], kT2), x[6]);
    p = T::adds16(x[0], x[4]);
    m = T::subs16(x[0], x[4]);
  }
  const V b0 = T::adds16(tp17, tp35);
  const V b3 = T::subs16(tm17, tm35);
  const V u = T::subs16(tp17, tp35);
  const V w = T::adds16(tm17, tm35);
  V b1 = mul(T::adds16(w, u), kC4);
  b1 = T::adds16(b1, b1);
  V b2 = mul(T::subs16(u, w), kC4);
  b2 = T::adds16(b2, b2);
  const V a0 = T::adds16(p, tp26);
  const V a3 = T::subs16(p, tp26);
  const V a1 = T::adds16(m, tm26);
  const V a2 = T::subs16(m, tm26);
  x[0] = T::template srai16<6>(T::adds16(a0, b0));
  x[7] = T::template srai16<6>(T::subs16(a0, b0));
  x[1] = T::template srai16<6>(T::adds16(a1, b1));
  x[6] = T::template srai16<6>(T::subs16(a1, b1));
  x[2] = T::template srai16<6>(T::adds16(a2, b2));
  x[5] = T::template srai16<6>(T::subs16(a2, b2));
  x[3] = T::template srai16<6>(T::adds16(a3, b3));
  x[4] = T::template srai16<6>(T::subs16(a3, b3));
}

// --- 64-bit forms (MMX, SSE) ----------------------------------------------------

// Row pass of one row in 64-bit registers; the SSE form gathers the pairs
// with word shuffles and skips the products of coefficients 4..7 when those
// are all zero, the MMX form gathers them with unpacks.
template <class T>
void RowPass64(const int16_t* in, int16_t* out, int row) {
  using V = __m64;
  constexpr bool kSse = T::kHasAvg;
  const V lo = T::load(in), hi = T::load(in + 4);
  if (T::allZero(T::or_(lo, hi))) {
    const V z = T::set16(kZeroRow[row]);
    T::store(out, z);
    T::store(out + 4, z);
    return;
  }
  const RowTable& k = kRowTables[kRowGroup[row]];
  V e02, e46, o13, o57;
  if constexpr (kSse) {
    e02 = _mm_shuffle_pi16(lo, _MM_SHUFFLE(2, 0, 2, 0));
    o13 = _mm_shuffle_pi16(lo, _MM_SHUFFLE(3, 1, 3, 1));
    e46 = _mm_shuffle_pi16(hi, _MM_SHUFFLE(2, 0, 2, 0));
    o57 = _mm_shuffle_pi16(hi, _MM_SHUFFLE(3, 1, 3, 1));
  } else {
    const V t0 = T::unpacklo16(lo, hi);  // x0 x4 x1 x5
    const V t1 = T::unpackhi16(lo, hi);  // x2 x6 x3 x7
    const V ev = T::unpacklo16(t0, t1);  // x0 x2 x4 x6
    const V od = T::unpackhi16(t0, t1);  // x1 x3 x5 x7
    e02 = T::unpacklo32(ev, ev);
    e46 = T::unpackhi32(ev, ev);
    o13 = T::unpacklo32(od, od);
    o57 = T::unpackhi32(od, od);
  }
  const V r = _mm_set1_pi32(kRounder[row]);
  V e01 = T::add32(T::madd16(e02, T::load(k.k[0])), r);
  V e23 = T::add32(T::madd16(e02, T::load(k.k[0] + 4)), r);
  V o01 = T::madd16(o13, T::load(k.k[2]));
  V o23 = T::madd16(o13, T::load(k.k[2] + 4));
  if (!kSse || !T::allZero(hi)) {
    e01 = T::add32(e01, T::madd16(e46, T::load(k.k[1])));
    e23 = T::add32(e23, T::madd16(e46, T::load(k.k[1] + 4)));
    o01 = T::add32(o01, T::madd16(o57, T::load(k.k[3])));
    o23 = T::add32(o23, T::madd16(o57, T::load(k.k[3] + 4)));
  }
  const V y01 = T::template srai32<11>(T::add32(e01, o01));
  const V y23 = T::template srai32<11>(T::add32(e23, o23));
  const V y76 = T::template srai32<11>(T::sub32(e01, o01));
  const V y54 = T::template srai32<11>(T::sub32(e23, o23));
  T::store(out, T::packs32(y01, y23));
  const V swapped = T::packs32(y54, y76);  // y5 y4 y7 y6
  if constexpr (kSse) {
    T::store(out + 4, _mm_shuffle_pi16(swapped, _MM_SHUFFLE(2, 3, 0, 1)));
  } else {
    T::store(out + 4, T::or_(_mm_slli_pi32(swapped, 16), _mm_srli_pi32(swapped, 16)));
  }
}

// The transform in 64-bit registers into `out` (which may be `in`).
template <class T>
void Idct64(const int16_t* in, int16_t* out) {
  alignas(16) int16_t rows[64];
  __m64 upper = T::zero();
  for (int i = 32; i < 64; i += 4) upper = T::or_(upper, T::load(in + i));
  const bool upperZero = T::allZero(upper);
  for (int r = 0; r < (upperZero ? 4 : 8); ++r) RowPass64<T>(in + 8 * r, rows + 8 * r, r);
  for (int half = 0; half < 2; ++half) {
    __m64 x[8];
    for (int r = 0; r < (upperZero ? 4 : 8); ++r) x[r] = T::load(rows + 8 * r + 4 * half);
    if (upperZero) {
      ColumnPass<T, true>(x);
    } else {
      ColumnPass<T>(x);
    }
    for (int r = 0; r < 8; ++r) T::store(out + 8 * r + 4 * half, x[r]);
  }
}

template <class T>
void IdctPut64(const int16_t* block, uint8_t* dst, int stride) {
  alignas(16) int16_t s[64];
  Idct64<T>(block, s);
  for (int r = 0; r < 8; ++r)
    T::store(dst + r * stride, T::packus16(T::load(s + 8 * r), T::load(s + 8 * r + 4)));
}

template <class T>
void IdctAdd64(const int16_t* block, uint8_t* dst, int stride) {
  alignas(16) int16_t s[64];
  Idct64<T>(block, s);
  for (int r = 0; r < 8; ++r) {
    uint8_t* d = dst + r * stride;
    const __m64 p = T::load(d);
    const __m64 lo = T::adds16(T::unpacklo8(p, T::zero()), T::load(s + 8 * r));
    const __m64 hi = T::adds16(T::unpackhi8(p, T::zero()), T::load(s + 8 * r + 4));
    T::store(d, T::packus16(lo, hi));
  }
}

// --- 128-bit form (SSE2) ---------------------------------------------------------

// Row pass of one row held in v: every row is computed (an all-zero row
// yields its rounder shifted by 11).
__m128i RowPass128(__m128i v, int r) {
  const RowTable& k = kRowTables[kRowGroup[r]];
  // x0 x2 x1 x3 x4 x6 x5 x7: dword 0 = (x0, x2), 1 = (x1, x3), 2 = (x4, x6), 3 = (x5, x7).
  const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
  const __m128i k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.k[0]));
  const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.k[1]));
  const __m128i k2 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.k[2]));
  const __m128i k3 = _mm_load_si128(reinterpret_cast<const __m128i*>(k.k[3]));
  __m128i e = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(t, 0x00), k0), _mm_set1_epi32(kRounder[r]));
  e = _mm_add_epi32(e, _mm_madd_epi16(_mm_shuffle_epi32(t, 0xAA), k1));
  const __m128i o = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(t, 0x55), k2),
                                  _mm_madd_epi16(_mm_shuffle_epi32(t, 0xFF), k3));
  const __m128i y0123 = _mm_srai_epi32(_mm_add_epi32(e, o), 11);
  const __m128i y7654 = _mm_srai_epi32(_mm_sub_epi32(e, o), 11);
  return _mm_packs_epi32(y0123, _mm_shuffle_epi32(y7654, _MM_SHUFFLE(0, 1, 2, 3)));
}

// The transform in 128-bit registers, one row per register. Blocks whose
// rows 4..7 are zero (the usual case for decoded texture) skip those rows,
// whose row-pass result is zero, and the column-pass terms they feed.
void Idct128(const int16_t* in, __m128i x[8]) {
  for (int r = 0; r < 8; ++r) x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(in + 8 * r));
  const __m128i upper = _mm_or_si128(_mm_or_si128(x[4], x[5]), _mm_or_si128(x[6], x[7]));
  if (Sse2::allZero(upper)) {
    if (Sse2::allZero(_mm_or_si128(_mm_or_si128(x[1], x[2]), x[3]))) {
      // Only row 0 holds coefficients: rows 1..3 give their rounders >> 11.
      x[0] = RowPass128(x[0], 0);
      x[1] = x[2] = _mm_set1_epi16(1);
    } else {
      for (int r = 0; r < 4; ++r) x[r] = RowPass128(x[r], r);
    }
    ColumnPass<Sse2, true>(x);
  } else {
    for (int r = 0; r < 8; ++r) x[r] = RowPass128(x[r], r);
    ColumnPass<Sse2>(x);
  }
}

}  // namespace

void IdctInPlaceC(int16_t* block) { IdctPlain(block); }

void IdctPutC(const int16_t* block, uint8_t* dst, int stride) {
  alignas(16) int16_t s[64];
  std::memcpy(s, block, sizeof(s));
  IdctPlain(s);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[r * stride + c] = ClipPixel(s[8 * r + c]);
}

void IdctAddC(const int16_t* block, uint8_t* dst, int stride) {
  alignas(16) int16_t s[64];
  std::memcpy(s, block, sizeof(s));
  IdctPlain(s);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[r * stride + c] = ClipPixel(dst[r * stride + c] + s[8 * r + c]);
}

void IdctInPlaceMmx(int16_t* block) { Idct64<Mmx>(block, block); }
void IdctPutMmx(const int16_t* block, uint8_t* dst, int stride) { IdctPut64<Mmx>(block, dst, stride); }
void IdctAddMmx(const int16_t* block, uint8_t* dst, int stride) { IdctAdd64<Mmx>(block, dst, stride); }
void IdctInPlaceSse(int16_t* block) { Idct64<Sse>(block, block); }
void IdctPutSse(const int16_t* block, uint8_t* dst, int stride) { IdctPut64<Sse>(block, dst, stride); }
void IdctAddSse(const int16_t* block, uint8_t* dst, int stride) { IdctAdd64<Sse>(block, dst, stride); }

void IdctInPlaceSse2(int16_t* block) {
  __m128i x[8];
  Idct128(block, x);
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * r), x[r]);
}

void IdctPutSse2(const int16_t* block, uint8_t* dst, int stride) {
  __m128i x[8];
  Idct128(block, x);
  for (int r = 0; r < 8; r += 2) {
    const __m128i p = _mm_packus_epi16(x[r], x[r + 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), p);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (r + 1) * stride), _mm_srli_si128(p, 8));
  }
}

void IdctAddSse2(const int16_t* block, uint8_t* dst, int stride) {
  __m128i x[8];
  Idct128(block, x);
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    uint8_t* d = dst + r * stride;
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_adds_epi16(p, x[r]), zero));
  }
}

}  // namespace qel::dsp::internal
