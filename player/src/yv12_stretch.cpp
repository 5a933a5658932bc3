#include "yv12_stretch.h"

#include <emmintrin.h>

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
  // The SIMD twin saturates its 16-bit sums; only sums far above 255 << 6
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

// The SSE2 conversion in two steps: the chroma terms of 16 pixels (8 pairs),
// then the pixels of one luma row with them, so that two rows that share
// their chroma row compute the terms once.
struct ChromaTerms {
  __m128i rv, gc, bu;
};

inline ChromaTerms ChromaOf16(const uint8_t* u, const uint8_t* v) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u));
  const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
  const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(u8, zero), c128);
  const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(v8, zero), c128);
  return {_mm_mullo_epi16(cr, _mm_set1_epi16(kRV)),
          _mm_add_epi16(_mm_mullo_epi16(cb, _mm_set1_epi16(kGU)), _mm_mullo_epi16(cr, _mm_set1_epi16(kGV))),
          _mm_mullo_epi16(cb, _mm_set1_epi16(kBU))};
}

// The alpha byte of every pixel, as 16 bytes for the last unpack.
inline __m128i AlphaBytes(uint32_t alphaMask) {
  return _mm_set1_epi8(static_cast<char>(alphaMask >> 24));
}

inline void Pixels16(const uint8_t* y, const ChromaTerms& c, __m128i alpha, uint32_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_set1_epi16(16);
  const __m128i round = _mm_set1_epi16(32);
  const __m128i ky = _mm_set1_epi16(kY);
  const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  // Chroma terms for 8 pairs of pixels, duplicated per pixel.
  for (int half = 0; half < 2; ++half) {
    const __m128i yw = half == 0 ? _mm_unpacklo_epi8(y8, zero) : _mm_unpackhi_epi8(y8, zero);
    const __m128i rvh = half == 0 ? _mm_unpacklo_epi16(c.rv, c.rv) : _mm_unpackhi_epi16(c.rv, c.rv);
    const __m128i gch = half == 0 ? _mm_unpacklo_epi16(c.gc, c.gc) : _mm_unpackhi_epi16(c.gc, c.gc);
    const __m128i buh = half == 0 ? _mm_unpacklo_epi16(c.bu, c.bu) : _mm_unpackhi_epi16(c.bu, c.bu);
    const __m128i yy = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(yw, c16), ky), round);
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(yy, rvh), 6);
    const __m128i g = _mm_srai_epi16(_mm_subs_epi16(yy, gch), 6);
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(yy, buh), 6);
    const __m128i r8 = _mm_packus_epi16(r, r);
    const __m128i g8 = _mm_packus_epi16(g, g);
    const __m128i b8 = _mm_packus_epi16(b, b);
    const __m128i bg = _mm_unpacklo_epi8(b8, g8);
    const __m128i ra = _mm_unpacklo_epi8(r8, alpha);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + half * 8), _mm_unpacklo_epi16(bg, ra));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + half * 8 + 4), _mm_unpackhi_epi16(bg, ra));
  }
}

}  // namespace

void Yv12RowToRgb32Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                        uint32_t* out, uint32_t alphaMask) {
  const __m128i alpha = AlphaBytes(alphaMask);
  int x = 0;
  for (; x + 16 <= width; x += 16) Pixels16(y + x, ChromaOf16(u + x / 2, v + x / 2), alpha, out + x);
  for (; x < width; ++x) out[x] = Yv12PixelToRgb32(y[x], u[x >> 1], v[x >> 1]) | alphaMask;
}

void Yv12RowPairToRgb32Sse2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                            int width, uint32_t* out0, uint32_t* out1, uint32_t alphaMask) {
  const __m128i alpha = AlphaBytes(alphaMask);
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const ChromaTerms c = ChromaOf16(u + x / 2, v + x / 2);
    Pixels16(y0 + x, c, alpha, out0 + x);
    Pixels16(y1 + x, c, alpha, out1 + x);
  }
  for (; x < width; ++x) {
    out0[x] = Yv12PixelToRgb32(y0[x], u[x >> 1], v[x >> 1]) | alphaMask;
    out1[x] = Yv12PixelToRgb32(y1[x], u[x >> 1], v[x >> 1]) | alphaMask;
  }
}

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
  if (row_ == &Yv12RowToRgb32Sse2 && dstWidth == src.width && dstHeight == src.height) {
    // The picture's own size: two rows of one chroma row at a time.
    int y = 0;
    for (; y + 1 < dstHeight; y += 2) {
      Yv12RowPairToRgb32Sse2(src.y + static_cast<ptrdiff_t>(y) * src.strideY,
                             src.y + static_cast<ptrdiff_t>(y + 1) * src.strideY,
                             src.u + static_cast<ptrdiff_t>(y / 2) * src.strideU,
                             src.v + static_cast<ptrdiff_t>(y / 2) * src.strideV, src.width,
                             reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * dstStrideBytes),
                             reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y + 1) * dstStrideBytes),
                             alphaMask);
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
