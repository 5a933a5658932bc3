// Thin wrappers over the MMX, SSE and SSE2 intrinsics so that one kernel
// template yields the member of each instruction set. Mmx holds 64-bit MMX
// registers with only the MMX instructions; Sse adds the SSE integer
// extensions (byte average, signed word min/max, word shuffle); Sse2 holds
// 128-bit registers. Loads and stores are unaligned unless named otherwise.
#pragma once

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

namespace qel::dsp::internal {

// A 64-bit MMX register with four 16-bit or eight 8-bit lanes. Kernels templated on it use only
// MMX instructions.
struct Mmx {
  using V = __m64;
  static constexpr int kBytes = 8;
  // Tells kernels that avg8 is not available on this type.
  static constexpr bool kHasAvg = false;

  // memcpy reads 8 bytes at any alignment, and the value is then moved into an MMX register.
  static V load(const void* p) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return _mm_cvtsi64_m64(v);
  }
  // MMX has no alignment demand, so the aligned forms share the unaligned path.
  static V loada(const void* p) { return load(p); }
  static void store(void* p, V v) {
    int64_t x = _mm_cvtm64_si64(v);
    std::memcpy(p, &x, 8);
  }
  static void storea(void* p, V v) { store(p, v); }
  static V zero() { return _mm_setzero_si64(); }
  static V set16(int16_t x) { return _mm_set1_pi16(x); }
  static V set8(int8_t x) { return _mm_set1_pi8(x); }
  static V add16(V a, V b) { return _mm_add_pi16(a, b); }
  // Signed saturating addition, so 32767 + 1 stays 32767.
  static V adds16(V a, V b) { return _mm_adds_pi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_pi16(a, b); }
  static V subs16(V a, V b) { return _mm_subs_pi16(a, b); }
  // Unsigned saturating. subus16 clamps at 0, so a - subus16(a, b) is the unsigned minimum of a
  // and b.
  static V addus16(V a, V b) { return _mm_adds_pu16(a, b); }
  static V subus16(V a, V b) { return _mm_subs_pu16(a, b); }
  static V sub8(V a, V b) { return _mm_sub_pi8(a, b); }
  // mullo16 keeps the low 16 bits of each signed product, and mulhi16 keeps the high 16 bits.
  static V mullo16(V a, V b) { return _mm_mullo_pi16(a, b); }
  static V mulhi16(V a, V b) { return _mm_mulhi_pi16(a, b); }
  // Multiplies signed 16-bit pairs and adds each adjacent pair of products into one 32-bit lane.
  static V madd16(V a, V b) { return _mm_madd_pi16(a, b); }
  static V add32(V a, V b) { return _mm_add_pi32(a, b); }
  static V sub32(V a, V b) { return _mm_sub_pi32(a, b); }
  // The arithmetic shift copies the sign bit in, while srli16 shifts in zeros.
  template <int N> static V srai16(V a) { return _mm_srai_pi16(a, N); }
  template <int N> static V srli16(V a) { return _mm_srli_pi16(a, N); }
  template <int N> static V srai32(V a) { return _mm_srai_pi32(a, N); }
  // Saturates each 32-bit lane to signed 16 bits. The lanes of a form the low half of the result
  // and the lanes of b the high half.
  static V packs32(V a, V b) { return _mm_packs_pi32(a, b); }
  // Saturates signed 16-bit lanes to unsigned bytes, so -5 becomes 0 and 300 becomes 255.
  static V packus16(V a, V b) { return _mm_packs_pu16(a, b); }
  static V unpacklo8(V a, V b) { return _mm_unpacklo_pi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm_unpackhi_pi8(a, b); }
  // Interleaves the low (or high) halves of a and b lane by lane, with a first.
  static V unpacklo16(V a, V b) { return _mm_unpacklo_pi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm_unpackhi_pi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm_unpacklo_pi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm_unpackhi_pi32(a, b); }
  static V and_(V a, V b) { return _mm_and_si64(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_si64(a, b); }  // ~a & b
  static V or_(V a, V b) { return _mm_or_si64(a, b); }
  static V xor_(V a, V b) { return _mm_xor_si64(a, b); }
  // Comparisons give all ones in lanes where the test holds and zero elsewhere, which makes the
  // result usable as a select mask.
  static V cmpeq16(V a, V b) { return _mm_cmpeq_pi16(a, b); }
  static V cmpgt16(V a, V b) { return _mm_cmpgt_pi16(a, b); }
  // MMX has no signed word min, so the compare mask selects b where a > b and a otherwise. max16
  // selects the opposite way.
  static V min16(V a, V b) {
    V gt = cmpgt16(a, b);
    return or_(and_(gt, b), andnot(gt, a));
  }
  static V max16(V a, V b) {
    V gt = cmpgt16(a, b);
    return or_(and_(gt, a), andnot(gt, b));
  }
  // The register as a 64-bit integer (used for zero tests).
  static int64_t bits(V a) { return _mm_cvtm64_si64(a); }
  // True only when all 64 bits are zero.
  static bool allZero(V a) { return bits(a) == 0; }
};

// Inherits everything from Mmx and hides min16 and max16 with the native SSE forms, so a kernel
// calling T::min16 with T = Sse gets these.
struct Sse : Mmx {
  static constexpr bool kHasAvg = true;
  static V min16(V a, V b) { return _mm_min_pi16(a, b); }
  static V max16(V a, V b) { return _mm_max_pi16(a, b); }
  // Unsigned byte average rounded up, (a + b + 1) >> 1.
  static V avg8(V a, V b) { return _mm_avg_pu8(a, b); }
};

// A 128-bit register with eight 16-bit or sixteen 8-bit lanes. It uses the same member names as
// Mmx, so kernels compile against either type.
struct Sse2 {
  using V = __m128i;
  static constexpr int kBytes = 16;
  static constexpr bool kHasAvg = true;

  static V load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
  // The aligned forms require 16-byte aligned addresses and fault otherwise; load and store accept
  // any address.
  static V loada(const void* p) { return _mm_load_si128(static_cast<const V*>(p)); }
  static void store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
  static void storea(void* p, V v) { _mm_store_si128(static_cast<V*>(p), v); }
  static V zero() { return _mm_setzero_si128(); }
  static V set16(int16_t x) { return _mm_set1_epi16(x); }
  static V set8(int8_t x) { return _mm_set1_epi8(x); }
  static V add16(V a, V b) { return _mm_add_epi16(a, b); }
  static V adds16(V a, V b) { return _mm_adds_epi16(a, b); }
  static V sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  static V subs16(V a, V b) { return _mm_subs_epi16(a, b); }
  static V addus16(V a, V b) { return _mm_adds_epu16(a, b); }
  static V subus16(V a, V b) { return _mm_subs_epu16(a, b); }
  static V sub8(V a, V b) { return _mm_sub_epi8(a, b); }
  static V mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  static V mulhi16(V a, V b) { return _mm_mulhi_epi16(a, b); }
  static V madd16(V a, V b) { return _mm_madd_epi16(a, b); }
  static V add32(V a, V b) { return _mm_add_epi32(a, b); }
  static V sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  template <int N> static V srai16(V a) { return _mm_srai_epi16(a, N); }
  template <int N> static V srli16(V a) { return _mm_srli_epi16(a, N); }
  template <int N> static V srai32(V a) { return _mm_srai_epi32(a, N); }
  static V packs32(V a, V b) { return _mm_packs_epi32(a, b); }
  static V packus16(V a, V b) { return _mm_packus_epi16(a, b); }
  static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
  static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
  static V unpacklo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  static V unpackhi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V and_(V a, V b) { return _mm_and_si128(a, b); }
  static V andnot(V a, V b) { return _mm_andnot_si128(a, b); }
  static V or_(V a, V b) { return _mm_or_si128(a, b); }
  static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
  static V cmpeq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V cmpgt16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
  static V min16(V a, V b) { return _mm_min_epi16(a, b); }
  static V max16(V a, V b) { return _mm_max_epi16(a, b); }
  static V avg8(V a, V b) { return _mm_avg_epu8(a, b); }
  // The byte compare with zero sets one movemask bit per byte, so 0xFFFF means all 16 bytes are
  // zero.
  static bool allZero(V a) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF; }
};

}  // namespace qel::dsp::internal
