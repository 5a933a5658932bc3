#include "yv12_stretch.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace qel::player {

namespace {

// 6-bit fixed-point BT.601 coefficients: 1.164, 1.596, 0.391, 0.813, 2.018
// (luma rounded up so that studio white reaches 255).
constexpr int kY = 75;
constexpr int kRV = 102;
constexpr int kGU = 25;
constexpr int kGV = 52;
constexpr int kBU = 129;

inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

uint32_t Yv12PixelToRgb32(uint8_t y, uint8_t u, uint8_t v) {
  const int yy = (y - 16) * kY + 32;
  const int cb = u - 128;
  const int cr = v - 128;
  // The SIMD twins saturate their 16-bit sums; only sums far above 255 << 6
  // saturate, and those clamp to 255 either way.
  const uint8_t r = Clamp((yy + kRV * cr) >> 6);
  const uint8_t g = Clamp((yy - kGU * cb - kGV * cr) >> 6);
  const uint8_t b = Clamp((yy + kBU * cb) >> 6);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

void Yv12RowToRgb32C(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                     uint32_t* out, uint32_t alphaMask) {
  for (int x = 0; x < width; ++x) out[x] = Yv12PixelToRgb32(y[x], u[x >> 1], v[x >> 1]) | alphaMask;
}

namespace {

// The SIMD conversions work on 16-bit lanes: the luma product y * kY of every
// pixel plus one chroma term per colour of its pair, summed with saturation,
// shifted by 6 and packed with unsigned saturation. The luma offset and the
// chroma centre are folded into the chroma terms:
//   r = y*kY + (kRV*v - kRV*128 - kLumaBias)
//   g = y*kY - (kGU*u + kGV*v - (kGU + kGV)*128 + kLumaBias)
//   b = y*kY + (kBU*u - kBU*128 - kLumaBias)
// Both operands of each sum are exact 16-bit values (the products wrap, but
// the folded terms land in range), so the saturated sum and every pixel are
// those of the plain conversion.
constexpr int kLumaBias = 16 * kY - 32;
constexpr short kRBias = -kRV * 128 - kLumaBias;
constexpr short kGBias = kLumaBias - (kGU + kGV) * 128;
constexpr short kBBias = -kBU * 128 - kLumaBias;

// Luma is taken as even and odd pixels of 16-bit lanes, so that each lane
// meets the chroma term of its pair without widening the terms; the pixels
// are interleaved back at the end.

struct ChromaTerms {
  __m128i r, g, b;
};

// The terms of 8 chroma pairs (16 pixels).
inline ChromaTerms ChromaOf16(const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i u16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero);
  const __m128i v16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero);
  return {_mm_add_epi16(_mm_mullo_epi16(v16, _mm_set1_epi16(kRV)), _mm_set1_epi16(kRBias)),
          _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u16, _mm_set1_epi16(kGU)),
                                      _mm_mullo_epi16(v16, _mm_set1_epi16(kGV))),
                        _mm_set1_epi16(kGBias)),
          _mm_add_epi16(_mm_mullo_epi16(u16, _mm_set1_epi16(kBU)), _mm_set1_epi16(kBBias))};
}

// The alpha byte of every pixel, as 16 bytes for the last unpack.
inline __m128i AlphaBytes(uint32_t alphaMask) {
  return _mm_set1_epi8(static_cast<char>(alphaMask >> 24));
}

inline void Pixels16(const uint8_t* y, const ChromaTerms& c, __m128i alpha, uint32_t* out) {
  const __m128i ky = _mm_set1_epi16(kY);
  const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i ye = _mm_mullo_epi16(_mm_and_si128(y8, _mm_set1_epi16(0xFF)), ky);
  const __m128i yo = _mm_mullo_epi16(_mm_srli_epi16(y8, 8), ky);
  // Each colour as bytes: the 8 even pixels, then the 8 odd ones.
  const __m128i r8 = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(ye, c.r), 6),
                                      _mm_srai_epi16(_mm_adds_epi16(yo, c.r), 6));
  const __m128i g8 = _mm_packus_epi16(_mm_srai_epi16(_mm_subs_epi16(ye, c.g), 6),
                                      _mm_srai_epi16(_mm_subs_epi16(yo, c.g), 6));
  const __m128i b8 = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(ye, c.b), 6),
                                      _mm_srai_epi16(_mm_adds_epi16(yo, c.b), 6));
  const __m128i bgE = _mm_unpacklo_epi8(b8, g8), bgO = _mm_unpackhi_epi8(b8, g8);
  const __m128i raE = _mm_unpacklo_epi8(r8, alpha), raO = _mm_unpackhi_epi8(r8, alpha);
  const __m128i eLo = _mm_unpacklo_epi16(bgE, raE), eHi = _mm_unpackhi_epi16(bgE, raE);  // 0,2,4,6 / 8..14
  const __m128i oLo = _mm_unpacklo_epi16(bgO, raO), oHi = _mm_unpackhi_epi16(bgO, raO);  // 1,3,5,7 / 9..15
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi32(eLo, oLo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi32(eLo, oLo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi32(eHi, oHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi32(eHi, oHi));
}

// The AVX2 twin, 32 pixels a step. Its 128-bit lanes work apart, so the
// inputs are spread over them in groups of 4 pixels (lane 0: pixels 0-3,
// 8-11, 16-19, 24-27) and the interleaving that ends each lane's work then
// leaves pixels 0-7, 8-15, 16-23, 24-31 in the four results.
struct ChromaTerms256 {
  __m256i r, g, b;
};

__attribute__((target("avx2"))) inline __m256i SpreadGroups(__m256i v) {
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The terms of 16 chroma pairs (32 pixels).
__attribute__((target("avx2"))) inline ChromaTerms256 ChromaOf32(const uint8_t* u, const uint8_t* v) {
  const __m256i u16 = SpreadGroups(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u))));
  const __m256i v16 = SpreadGroups(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v))));
  return {_mm256_add_epi16(_mm256_mullo_epi16(v16, _mm256_set1_epi16(kRV)), _mm256_set1_epi16(kRBias)),
          _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u16, _mm256_set1_epi16(kGU)),
                                            _mm256_mullo_epi16(v16, _mm256_set1_epi16(kGV))),
                           _mm256_set1_epi16(kGBias)),
          _mm256_add_epi16(_mm256_mullo_epi16(u16, _mm256_set1_epi16(kBU)), _mm256_set1_epi16(kBBias))};
}

__attribute__((target("avx2"))) inline void Pixels32(const uint8_t* y, const ChromaTerms256& c, __m256i alpha,
                                                     uint32_t* out) {
  const __m256i y8 = SpreadGroups(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y)));
  // Unsigned bytes times (kY, 0) or (0, kY): the exact products of the even
  // and the odd pixels.
  const __m256i ye = _mm256_maddubs_epi16(y8, _mm256_set1_epi16(kY));
  const __m256i yo = _mm256_maddubs_epi16(y8, _mm256_set1_epi16(kY << 8));
  const __m256i r8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(ye, c.r), 6),
                                         _mm256_srai_epi16(_mm256_adds_epi16(yo, c.r), 6));
  const __m256i g8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_subs_epi16(ye, c.g), 6),
                                         _mm256_srai_epi16(_mm256_subs_epi16(yo, c.g), 6));
  const __m256i b8 = _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(ye, c.b), 6),
                                         _mm256_srai_epi16(_mm256_adds_epi16(yo, c.b), 6));
  const __m256i bgE = _mm256_unpacklo_epi8(b8, g8), bgO = _mm256_unpackhi_epi8(b8, g8);
  const __m256i raE = _mm256_unpacklo_epi8(r8, alpha), raO = _mm256_unpackhi_epi8(r8, alpha);
  const __m256i eLo = _mm256_unpacklo_epi16(bgE, raE), eHi = _mm256_unpackhi_epi16(bgE, raE);
  const __m256i oLo = _mm256_unpacklo_epi16(bgO, raO), oHi = _mm256_unpackhi_epi16(bgO, raO);
  auto* o = reinterpret_cast<__m256i*>(out);
  _mm256_storeu_si256(o, _mm256_unpacklo_epi32(eLo, oLo));
  _mm256_storeu_si256(o + 1, _mm256_unpackhi_epi32(eLo, oLo));
  _mm256_storeu_si256(o + 2, _mm256_unpacklo_epi32(eHi, oHi));
  _mm256_storeu_si256(o + 3, _mm256_unpackhi_epi32(eHi, oHi));
}

// Where the SIMD steps of step pixels go in a row of width pixels: whole
// steps up to the even part of the row, then one step ending at it (over
// pixels already done, with the same values), and the odd last pixel alone.
struct Steps {
  int whole;  // pixels done in whole steps
  int last;   // start of the closing step, or -1
  int even;   // the even part of the width
};

inline Steps StepsOf(int width, int step) {
  const int even = width & ~1;
  const int whole = even - even % step;
  return {whole, (whole < even && even >= step) ? even - step : -1, even};
}

}  // namespace

void Yv12RowToRgb32Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                        uint32_t* out, uint32_t alphaMask) {
  const __m128i alpha = AlphaBytes(alphaMask);
  const Steps s = StepsOf(width, 16);
  for (int x = 0; x < s.whole; x += 16) Pixels16(y + x, ChromaOf16(u + x / 2, v + x / 2), alpha, out + x);
  int x = s.whole;
  if (s.last >= 0) {
    Pixels16(y + s.last, ChromaOf16(u + s.last / 2, v + s.last / 2), alpha, out + s.last);
    x = s.even;
  }
  for (; x < width; ++x) out[x] = Yv12PixelToRgb32(y[x], u[x >> 1], v[x >> 1]) | alphaMask;
}

void Yv12RowPairToRgb32Sse2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                            int width, uint32_t* out0, uint32_t* out1, uint32_t alphaMask) {
  const __m128i alpha = AlphaBytes(alphaMask);
  const Steps s = StepsOf(width, 16);
  auto step = [&](int at) {
    const ChromaTerms c = ChromaOf16(u + at / 2, v + at / 2);
    Pixels16(y0 + at, c, alpha, out0 + at);
    Pixels16(y1 + at, c, alpha, out1 + at);
  };
  for (int x = 0; x < s.whole; x += 16) step(x);
  int x = s.whole;
  if (s.last >= 0) {
    step(s.last);
    x = s.even;
  }
  for (; x < width; ++x) {
    out0[x] = Yv12PixelToRgb32(y0[x], u[x >> 1], v[x >> 1]) | alphaMask;
    out1[x] = Yv12PixelToRgb32(y1[x], u[x >> 1], v[x >> 1]) | alphaMask;
  }
}

__attribute__((target("avx2"))) void Yv12RowToRgb32Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                        int width, uint32_t* out, uint32_t alphaMask) {
  const Steps s = StepsOf(width, 32);
  if (s.whole == 0 && s.last < 0) {
    Yv12RowToRgb32Sse2(y, u, v, width, out, alphaMask);
    return;
  }
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(alphaMask >> 24));
  for (int x = 0; x < s.whole; x += 32) Pixels32(y + x, ChromaOf32(u + x / 2, v + x / 2), alpha, out + x);
  if (s.last >= 0) Pixels32(y + s.last, ChromaOf32(u + s.last / 2, v + s.last / 2), alpha, out + s.last);
  for (int x = s.even; x < width; ++x) out[x] = Yv12PixelToRgb32(y[x], u[x >> 1], v[x >> 1]) | alphaMask;
}

__attribute__((target("avx2"))) void Yv12RowPairToRgb32Avx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                                            const uint8_t* v, int width, uint32_t* out0,
                                                            uint32_t* out1, uint32_t alphaMask) {
  const Steps s = StepsOf(width, 32);
  if (s.whole == 0 && s.last < 0) {
    Yv12RowPairToRgb32Sse2(y0, y1, u, v, width, out0, out1, alphaMask);
    return;
  }
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(alphaMask >> 24));
  for (int x = 0; x < s.whole; x += 32) {
    const ChromaTerms256 c = ChromaOf32(u + x / 2, v + x / 2);
    Pixels32(y0 + x, c, alpha, out0 + x);
    Pixels32(y1 + x, c, alpha, out1 + x);
  }
  if (s.last >= 0) {
    const ChromaTerms256 c = ChromaOf32(u + s.last / 2, v + s.last / 2);
    Pixels32(y0 + s.last, c, alpha, out0 + s.last);
    Pixels32(y1 + s.last, c, alpha, out1 + s.last);
  }
  for (int x = s.even; x < width; ++x) {
    out0[x] = Yv12PixelToRgb32(y0[x], u[x >> 1], v[x >> 1]) | alphaMask;
    out1[x] = Yv12PixelToRgb32(y1[x], u[x >> 1], v[x >> 1]) | alphaMask;
  }
}

bool CpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

Yv12RowFn Yv12FastestRow() { return CpuHasAvx2() ? &Yv12RowToRgb32Avx2 : &Yv12RowToRgb32Sse2; }

CYv12Stretcher::CYv12Stretcher() : CYv12Stretcher(Yv12FastestRow()) {}

CYv12Stretcher::CYv12Stretcher(Yv12RowFn row)
    : row_(row),
      pair_(row == &Yv12RowToRgb32Avx2   ? &Yv12RowPairToRgb32Avx2
            : row == &Yv12RowToRgb32Sse2 ? &Yv12RowPairToRgb32Sse2
                                         : nullptr) {}

bool CYv12Stretcher::Stretch(const Yv12View& src, uint32_t* dst, int dstWidth, int dstHeight,
                             int dstStrideBytes, uint32_t alphaMask) {
  if (src.width <= 0 || src.height <= 0 || dstWidth <= 0 || dstHeight <= 0 || dst == nullptr ||
      dstStrideBytes < dstWidth * 4 || (alphaMask & 0x00FFFFFFu) != 0) {
    return false;
  }
  if (rowBuf_.size() < static_cast<size_t>(src.width)) rowBuf_.resize(src.width);
  if (columnsFor_[0] != src.width || columnsFor_[1] != dstWidth) {
    columns_.resize(dstWidth);
    for (int x = 0; x < dstWidth; ++x) {
      columns_[x] = static_cast<int>((int64_t{x} * src.width) / dstWidth);
    }
    columnsFor_[0] = src.width;
    columnsFor_[1] = dstWidth;
  }
  auto* base = reinterpret_cast<uint8_t*>(dst);
  if (pair_ != nullptr && dstWidth == src.width && dstHeight == src.height) {
    // The picture's own size: two rows of one chroma row at a time.
    int y = 0;
    for (; y + 1 < dstHeight; y += 2) {
      pair_(src.y + static_cast<ptrdiff_t>(y) * src.strideY, src.y + static_cast<ptrdiff_t>(y + 1) * src.strideY,
            src.u + static_cast<ptrdiff_t>(y / 2) * src.strideU, src.v + static_cast<ptrdiff_t>(y / 2) * src.strideV,
            src.width, reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * dstStrideBytes),
            reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y + 1) * dstStrideBytes), alphaMask);
    }
    if (y < dstHeight) {
      row_(src.y + static_cast<ptrdiff_t>(y) * src.strideY, src.u + static_cast<ptrdiff_t>(y / 2) * src.strideU,
           src.v + static_cast<ptrdiff_t>(y / 2) * src.strideV, src.width,
           reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * dstStrideBytes), alphaMask);
    }
    return true;
  }
  const int* cols = columns_.data();
  const uint32_t* row = rowBuf_.data();
  int lastSrcRow = -1;
  uint32_t* lastOut = nullptr;
  for (int y = 0; y < dstHeight; ++y) {
    const int sy = static_cast<int>((int64_t{y} * src.height) / dstHeight);
    auto* out = reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * dstStrideBytes);
    if (sy == lastSrcRow) {
      std::memcpy(out, lastOut, static_cast<size_t>(dstWidth) * 4);
      continue;
    }
    // At the picture's own width a row is converted straight into the image.
    const bool sameWidth = dstWidth == src.width;
    row_(src.y + static_cast<ptrdiff_t>(sy) * src.strideY,
         src.u + static_cast<ptrdiff_t>(sy / 2) * src.strideU,
         src.v + static_cast<ptrdiff_t>(sy / 2) * src.strideV, src.width, sameWidth ? out : rowBuf_.data(), alphaMask);
    if (!sameWidth) {
      for (int x = 0; x < dstWidth; ++x) out[x] = row[cols[x]];
    }
    lastSrcRow = sy;
    lastOut = out;
  }
  return true;
}

}  // namespace qel::player
