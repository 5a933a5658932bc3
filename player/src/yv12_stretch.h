// The converting stretch of the renderer: a YV12 picture into an RGB32 image
// (0xAARRGGBB, AA the caller's alpha byte, 0 by default) of any size, nearest-sample scaling, BT.601 studio-range
// colours in 6-bit fixed point. Each source row is converted once into a
// scratch row (AVX2, SSE2 or plain, bit-identical) and then picked from for
// every destination row that maps onto it; at the picture's own size two rows
// that share a chroma row are converted together straight into the image.
#pragma once
#include <cstdint>
#include <vector>

namespace qel::player {

struct Yv12View {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;  // Cb
  const uint8_t* v = nullptr;  // Cr
  int strideY = 0;
  int strideU = 0;
  int strideV = 0;
  int width = 0;
  int height = 0;
};

// Converts width pixels of one row (chroma at half width) into out. The
// alpha mask is OR'ed into every pixel; only its top byte may be set
// (0xFF000000 for surfaces that need opaque pixels).
using Yv12RowFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                           uint32_t* out, uint32_t alphaMask);
void Yv12RowToRgb32C(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                     uint32_t* out, uint32_t alphaMask = 0);
void Yv12RowToRgb32Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                        uint32_t* out, uint32_t alphaMask = 0);
// Only on processors with AVX2 (CpuHasAvx2).
void Yv12RowToRgb32Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width,
                        uint32_t* out, uint32_t alphaMask = 0);
// Two luma rows that share one chroma row, the chroma terms computed once;
// the same pixels as the row routine on each.
using Yv12RowPairFn = void (*)(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                               int width, uint32_t* out0, uint32_t* out1, uint32_t alphaMask);
void Yv12RowPairToRgb32Sse2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                            int width, uint32_t* out0, uint32_t* out1, uint32_t alphaMask = 0);
void Yv12RowPairToRgb32Avx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                            int width, uint32_t* out0, uint32_t* out1, uint32_t alphaMask = 0);

// Whether this processor and its operating system run AVX2 (probed once).
bool CpuHasAvx2();
// The AVX2 row routine where it runs, else the SSE2 one.
Yv12RowFn Yv12FastestRow();

// One colour conversion, for reference pictures in tests.
uint32_t Yv12PixelToRgb32(uint8_t y, uint8_t u, uint8_t v);

class CYv12Stretcher {
 public:
  // With the fastest routines of this processor.
  CYv12Stretcher();
  // With the given row routine; the SIMD ones bring their two-row twin.
  explicit CYv12Stretcher(Yv12RowFn row);
  // Fills the dstWidth x dstHeight image at dst (stride in bytes), alphaMask
  // OR'ed into every pixel. False for empty or negative sizes and for a mask
  // with bits below the top byte.
  bool Stretch(const Yv12View& src, uint32_t* dst, int dstWidth, int dstHeight,
               int dstStrideBytes, uint32_t alphaMask = 0);

 private:
  Yv12RowFn row_;
  Yv12RowPairFn pair_;
  std::vector<uint32_t> rowBuf_;
  std::vector<int> columns_;
  int columnsFor_[2] = {0, 0};
};

}  // namespace qel::player
