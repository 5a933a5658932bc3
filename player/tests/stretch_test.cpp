// The YV12 to RGB32 converting stretch: the SSE2 and AVX2 row routines
// against the plain conversion on random rows of every width class and on
// every input triple, and the stretch on each path against a per-pixel
// reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "yv12_stretch.h"

namespace {

using namespace qel::player;

// The SIMD routines, each forced in turn; the AVX2 ones only where the
// processor runs them.
struct SimdPath {
  const char* name;
  Yv12RowFn row;
  Yv12RowPairFn pair;
};

void PrintTo(const SimdPath& path, std::ostream* os) { *os << path.name; }

const SimdPath kSimdPaths[] = {{"Sse2", &Yv12RowToRgb32Sse2, &Yv12RowPairToRgb32Sse2},
                               {"Avx2", &Yv12RowToRgb32Avx2, &Yv12RowPairToRgb32Avx2}};

class Yv12Simd : public ::testing::TestWithParam<SimdPath> {
 protected:
  void SetUp() override {
    if (GetParam().row == &Yv12RowToRgb32Avx2 && !CpuHasAvx2()) GTEST_SKIP() << "no AVX2 here";
  }
};

// Random bytes, with the chroma extremes often enough to reach the saturating
// sums.
void FillRandom(std::mt19937& rng, int round, std::vector<uint8_t>& y, std::vector<uint8_t>& u,
                std::vector<uint8_t>& v) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : y) b = static_cast<uint8_t>(byte(rng));
  for (auto& b : u) b = static_cast<uint8_t>(round % 4 == 0 ? (byte(rng) & 1) * 255 : byte(rng));
  for (auto& b : v) b = static_cast<uint8_t>(round % 4 == 1 ? (byte(rng) & 1) * 255 : byte(rng));
}

TEST_P(Yv12Simd, RowsAndRowPairsMatchThePlainConversionBitForBit) {
  const SimdPath path = GetParam();
  std::mt19937 rng(14);
  std::vector<int> widths;
  for (int w = 1; w <= 80; ++w) widths.push_back(w);
  for (int w : {351, 352, 700, 703, 704}) widths.push_back(w);
  for (const int width : widths) {
    for (int round = 0; round < 12; ++round) {
      // Inputs and outputs start off any alignment.
      const int shift = round % 4;
      const int cw = (width + 1) / 2;
      std::vector<uint8_t> y0(width + shift), y1(width + shift), u(cw + shift), v(cw + shift);
      FillRandom(rng, round, y0, u, v);
      FillRandom(rng, round, y1, u, v);
      const uint32_t alpha = round % 3 == 0 ? 0 : (round % 3 == 1 ? 0xFF000000u : 0x5A000000u);
      std::vector<uint32_t> want0(width), want1(width);
      for (int x = 0; x < width; ++x) {
        want0[x] = Yv12PixelToRgb32(y0[shift + x], u[shift + x / 2], v[shift + x / 2]) | alpha;
        want1[x] = Yv12PixelToRgb32(y1[shift + x], u[shift + x / 2], v[shift + x / 2]) | alpha;
      }
      const uint32_t guard = 0xDEADBEEF;
      std::vector<uint32_t> row(width + shift + 1, guard), out0 = row, out1 = row;
      path.row(y0.data() + shift, u.data() + shift, v.data() + shift, width, row.data() + shift, alpha);
      path.pair(y0.data() + shift, y1.data() + shift, u.data() + shift, v.data() + shift, width,
                out0.data() + shift, out1.data() + shift, alpha);
      const auto image = [&](const std::vector<uint32_t>& o) {
        return std::vector<uint32_t>(o.begin() + shift, o.begin() + shift + width);
      };
      ASSERT_EQ(image(row), want0) << "row, width " << width << " round " << round;
      ASSERT_EQ(image(out0), want0) << "pair, width " << width << " round " << round;
      ASSERT_EQ(image(out1), want1) << "pair, width " << width << " round " << round;
      for (const auto* o : {&row, &out0, &out1}) {
        ASSERT_EQ(o->back(), guard) << "written past the row, width " << width;
        if (shift > 0) {
          ASSERT_EQ((*o)[shift - 1], guard) << "written before the row, width " << width;
        }
      }
    }
  }
}

TEST_P(Yv12Simd, EveryInputTripleConvertsAlike) {
  // All 2^24 (y, u, v) combinations, 32 pixels (16 chroma pairs) a row, so
  // that the widest step converts them.
  const SimdPath path = GetParam();
  std::vector<uint8_t> y(32), u(16), v(16);
  std::vector<uint32_t> plain(32), simd(32);
  for (int cu = 0; cu < 256; ++cu) {
    for (int cv = 0; cv < 256; cv += 16) {
      for (int k = 0; k < 16; ++k) {
        u[k] = static_cast<uint8_t>(cu);
        v[k] = static_cast<uint8_t>(cv + k);
      }
      for (int base = 0; base < 256; ++base) {
        for (int k = 0; k < 32; ++k) y[k] = static_cast<uint8_t>(base + k);
        Yv12RowToRgb32C(y.data(), u.data(), v.data(), 32, plain.data());
        path.row(y.data(), u.data(), v.data(), 32, simd.data(), 0);
        ASSERT_EQ(plain, simd) << cu << " " << cv << " " << base;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Yv12Simd, ::testing::ValuesIn(kSimdPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Yv12Colours, KnownColours) {
  EXPECT_EQ(Yv12PixelToRgb32(16, 128, 128), 0x000000u);
  EXPECT_EQ(Yv12PixelToRgb32(235, 128, 128), 0xFFFFFFu);
  const uint32_t red = Yv12PixelToRgb32(81, 90, 240);  // studio-range red
  EXPECT_GE((red >> 16) & 0xFF, 250u);
  EXPECT_LE((red >> 8) & 0xFF, 5u);
  EXPECT_LE(red & 0xFF, 5u);
}

struct Size {
  int sw, sh, dw, dh;
};

void PrintTo(const Size& s, std::ostream* os) { *os << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh; }

class Stretch : public ::testing::TestWithParam<Size> {};

TEST_P(Stretch, PicksTheNearestSourceSampleOfEveryPixel) {
  const Size s = GetParam();
  std::mt19937 rng(s.sw * 7 + s.dw);
  // Planes with strides wider than their rows (odd sizes rounded up for chroma).
  const int cw = (s.sw + 1) / 2, ch = (s.sh + 1) / 2;
  const int strideY = s.sw + 7, strideC = cw + 3;
  std::vector<uint8_t> y(strideY * s.sh), u(strideC * ch), v(u.size());
  for (auto& b : y) b = static_cast<uint8_t>(rng());
  for (auto& b : u) b = static_cast<uint8_t>(rng());
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  const Yv12View view{y.data(), u.data(), v.data(), strideY, strideC, strideC, s.sw, s.sh};
  const int stride = s.dw + 3;  // a stride wider than the image
  std::vector<Yv12RowFn> rows = {&Yv12RowToRgb32C, &Yv12RowToRgb32Sse2, Yv12FastestRow()};
  if (CpuHasAvx2()) rows.push_back(&Yv12RowToRgb32Avx2);
  // No alpha, the opaque alpha of RGB32 surfaces, and one more byte value.
  for (const uint32_t alpha : {0u, 0xFF000000u, 0x80000000u}) {
    std::vector<uint32_t> want(static_cast<size_t>(stride) * s.dh, 0x12345678);
    for (int dy = 0; dy < s.dh; ++dy) {
      for (int dx = 0; dx < s.dw; ++dx) {
        const int sx = dx * s.sw / s.dw, sy = dy * s.sh / s.dh;
        want[static_cast<size_t>(dy) * stride + dx] =
            Yv12PixelToRgb32(y[sy * strideY + sx], u[(sy / 2) * strideC + sx / 2], v[(sy / 2) * strideC + sx / 2]) |
            alpha;
      }
    }
    for (size_t path = 0; path < rows.size(); ++path) {
      CYv12Stretcher stretcher(rows[path]);
      std::vector<uint32_t> image(want.size(), 0x12345678);
      ASSERT_TRUE(stretcher.Stretch(view, image.data(), s.dw, s.dh, stride * 4, alpha));
      // Padding included: nothing is written past a row.
      ASSERT_TRUE(image == want) << "path " << path << " alpha " << std::hex << alpha;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Stretch,
                         ::testing::Values(Size{352, 288, 352, 288}, Size{352, 288, 1280, 1024},
                                           Size{704, 576, 352, 288}, Size{704, 576, 501, 377},
                                           Size{320, 240, 17, 9}, Size{176, 144, 1, 1},
                                           Size{344, 250, 344, 250}, Size{704, 576, 704, 576},
                                           Size{351, 287, 351, 287}, Size{351, 287, 702, 575}));

TEST(Stretch, EmptySizesAreRefused) {
  std::vector<uint8_t> plane(64);
  Yv12View view{plane.data(), plane.data(), plane.data(), 8, 4, 4, 8, 8};
  uint32_t out[4];
  CYv12Stretcher s;
  EXPECT_FALSE(s.Stretch(view, out, 0, 2, 8));
  EXPECT_FALSE(s.Stretch(view, out, 2, 2, 4));  // stride below the width
  EXPECT_FALSE(s.Stretch(view, out, 2, 2, 8, 0xFF000001u));  // a mask reaching into the colour
  view.width = 0;
  EXPECT_FALSE(s.Stretch(view, out, 2, 2, 8));
}

}  // namespace
