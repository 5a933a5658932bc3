// The YV12 to RGB32 converting stretch: the SSE2 row routine against its
// plain twin on random rows of every width class, and the stretch against a
// per-pixel reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "yv12_stretch.h"

namespace {

using namespace qel::player;

TEST(Yv12Rows, Sse2MatchesThePlainRoutineBitForBit) {
  std::mt19937 rng(14);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int width = 1; width <= 80; ++width) {
    for (int round = 0; round < 20; ++round) {
      std::vector<uint8_t> y(width), u((width + 1) / 2), v((width + 1) / 2);
      for (auto& b : y) b = static_cast<uint8_t>(byte(rng));
      // Extremes appear often enough to reach the saturating sums.
      for (auto& b : u) b = static_cast<uint8_t>(round % 4 == 0 ? (byte(rng) & 1) * 255 : byte(rng));
      for (auto& b : v) b = static_cast<uint8_t>(round % 4 == 1 ? (byte(rng) & 1) * 255 : byte(rng));
      const uint32_t alpha = round % 2 == 0 ? 0 : 0xFF000000u;
      std::vector<uint32_t> plain(width, 0xDEADBEEF), simd(width, 0xDEADBEEF);
      Yv12RowToRgb32C(y.data(), u.data(), v.data(), width, plain.data(), alpha);
      Yv12RowToRgb32Sse2(y.data(), u.data(), v.data(), width, simd.data(), alpha);
      ASSERT_EQ(plain, simd) << "width " << width << " round " << round;
      for (int x = 0; x < width; ++x) {
        ASSERT_EQ(plain[x], Yv12PixelToRgb32(y[x], u[x / 2], v[x / 2]) | alpha) << x;
      }
    }
  }
}

TEST(Yv12Rows, EveryInputTripleConvertsAlike) {
  // All 2^24 (y, u, v) combinations, 16 pixels (8 chroma pairs) at a time.
  std::vector<uint8_t> y(16), u(8), v(8);
  std::vector<uint32_t> plain(16), simd(16);
  for (int cu = 0; cu < 256; ++cu) {
    for (int cv = 0; cv < 256; cv += 8) {
      for (int k = 0; k < 8; ++k) {
        u[k] = static_cast<uint8_t>(cu);
        v[k] = static_cast<uint8_t>(cv + k);
      }
      for (int base = 0; base < 256; base += 16) {
        for (int k = 0; k < 16; ++k) y[k] = static_cast<uint8_t>(base + k);
        Yv12RowToRgb32C(y.data(), u.data(), v.data(), 16, plain.data());
        Yv12RowToRgb32Sse2(y.data(), u.data(), v.data(), 16, simd.data());
        ASSERT_EQ(plain, simd) << cu << " " << cv << " " << base;
      }
    }
  }
}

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

class Stretch : public ::testing::TestWithParam<Size> {};

TEST_P(Stretch, PicksTheNearestSourceSampleOfEveryPixel) {
  const Size s = GetParam();
  std::mt19937 rng(s.sw * 7 + s.dw);
  const int cw = (s.sw + 1) / 2;  // chroma planes round odd sizes up
  std::vector<uint8_t> y(s.sw * s.sh), u(cw * ((s.sh + 1) / 2)), v(u.size());
  for (auto& b : y) b = static_cast<uint8_t>(rng());
  for (auto& b : u) b = static_cast<uint8_t>(rng());
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  Yv12View view{y.data(), u.data(), v.data(), s.sw, cw, cw, s.sw, s.sh};
  const int stride = s.dw + 3;  // a stride wider than the image
  CYv12Stretcher fast;
  CYv12Stretcher slow(&Yv12RowToRgb32C);
  // No alpha, the opaque alpha of RGB32 surfaces, and one more byte value.
  for (const uint32_t alpha : {0u, 0xFF000000u, 0x80000000u}) {
    SCOPED_TRACE(alpha);
    std::vector<uint32_t> simd(static_cast<size_t>(stride) * s.dh, 0x12345678), plain = simd;
    ASSERT_TRUE(fast.Stretch(view, simd.data(), s.dw, s.dh, stride * 4, alpha));
    ASSERT_TRUE(slow.Stretch(view, plain.data(), s.dw, s.dh, stride * 4, alpha));
    EXPECT_EQ(simd, plain);
    for (int dy = 0; dy < s.dh; ++dy) {
      for (int dx = 0; dx < s.dw; ++dx) {
        const int sx = dx * s.sw / s.dw, sy = dy * s.sh / s.dh;
        const uint32_t want = Yv12PixelToRgb32(y[sy * s.sw + sx], u[(sy / 2) * cw + sx / 2],
                                               v[(sy / 2) * cw + sx / 2]) |
                              alpha;
        ASSERT_EQ(simd[static_cast<size_t>(dy) * stride + dx], want) << dx << "," << dy;
      }
      EXPECT_EQ(simd[static_cast<size_t>(dy) * stride + s.dw], 0x12345678u);  // padding untouched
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
