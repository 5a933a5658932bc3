// Block operations: reduced-resolution up-sampling, edge smoothing and
// padding, each member against the plain one and the worked cases.
#include <cstring>

#include "test_util.h"

namespace qel::dsp::test {
namespace {

// Runs each test for every mode, comparing that mode's block operations with the plain x86
// instance.
class MbModes : public testing::TestWithParam<CPU_MODE> {
 protected:
  void SetUp() override { ops_ = MbOps(GetParam()); }
  // Ends any SIMD state the test left, so the next test starts clean.
  void TearDown() override { ops_.EndSimd(); }
  MB_OPS ops_{};
  const MB_OPS plain_ = MbOps(CPU_MODE_X86);
};

// ---------------------------------------------------------------------------
// Up-sampling.
// ---------------------------------------------------------------------------

// A 16 x 16 destination inside a larger buffer, so writes outside it show.
struct Area {
  // Offset plus 18 rows plus 32 bytes: a guard row, sixteen destination rows, another guard row
  // and spare bytes. For example, stride 16 and offset 0 give 320 bytes.
  explicit Area(int stride, int offset = 0, uint8_t fill = 0)
      : stride(stride), offset(offset), bytes(static_cast<size_t>(offset + 18 * stride + 32), fill) {}
  // Rows are shifted down by one, so at(-1, x) is the guard row above and at(16, x) the one below.
  uint8_t* at(int y, int x) { return bytes.data() + offset + (y + 1) * stride + x; }
  int stride, offset;
  std::vector<uint8_t> bytes;
};

TEST_P(MbModes, UpsampleMatchesPlain) {
  Rng rng(21);
  for (int trial = 0; trial < 3000; ++trial) {
    Block block;
    // Cycles through coefficient ranges of 2048, 300 and 40, covering values that clip and values
    // that stay inside 0..255.
    const int range = trial % 3 == 0 ? 2048 : trial % 3 == 1 ? 300 : 40;
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(rng.Uniform(-range, range - 1));
    // Strides are multiples of 16 up to 64, sometimes plus 1..15 (for example 16*2 + 7 = 39), so
    // unaligned rows are covered too.
    const int stride = 16 * rng.Uniform(1, 4) + rng.Uniform(0, 1) * rng.Uniform(1, 15);
    Area a(stride, rng.Uniform(0, 15)), b(stride, a.offset);
    rng.Fill(a.bytes.data(), a.bytes.size());
    b.bytes = a.bytes;
    const bool add = trial & 1;
    (add ? ops_.UpsampleAdd : ops_.UpsamplePut)(a.at(0, 0), block.v, stride);
    (add ? plain_.UpsampleAdd : plain_.UpsamplePut)(b.at(0, 0), block.v, stride);
    // The whole buffer is compared, so any write outside the 16 x 16 area also fails.
    ASSERT_EQ(a.bytes, b.bytes) << "trial " << trial << (add ? " add" : " put");
  }
}

TEST_P(MbModes, UpsamplePutOfUniformBlocks) {
  for (int v : {0, 1, 77, 128, 255, -5}) {
    Block block;
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(v);
    Area a(32, 0, 9);
    ops_.UpsamplePut(a.at(0, 0), block.v, 32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(*a.at(y, x), std::max(v, 0)) << v;
    // The guard bytes of 9 above, to the right of and below the area must survive.
    EXPECT_EQ(*a.at(-1, 0), 9);
    EXPECT_EQ(*a.at(0, 16), 9);
    EXPECT_EQ(*a.at(16, 0), 9);
  }
}

TEST_P(MbModes, UpsamplePutRampAlongTheTopRow) {
  Block block;
  block[0] = 100;
  for (int i = 1; i < 8; ++i) block[i] = 200;
  Area a(16);
  ops_.UpsamplePut(a.at(0, 0), block.v, 16);
  // Inner outputs weight their neighbours 3:1 and 1:3: (3*100 + 200)/4 = 125 and (100 + 3*200)/4 =
  // 175. Output 0 copies the edge sample.
  EXPECT_EQ(*a.at(0, 0), 100);
  EXPECT_EQ(*a.at(0, 1), 125);
  EXPECT_EQ(*a.at(0, 2), 175);
  EXPECT_EQ(*a.at(0, 3), 200);
}

TEST_P(MbModes, UpsampleAddOfZeroLeavesThePrediction) {
  Rng rng(5);
  Area a(24, 3);
  rng.Fill(a.bytes.data(), a.bytes.size());
  const auto before = a.bytes;
  Block zero;
  ops_.UpsampleAdd(a.at(0, 0), zero.v, 24);
  // A zero residual leaves the whole buffer unchanged, guards included.
  EXPECT_EQ(a.bytes, before);
}

TEST_P(MbModes, UpsampleAddClips) {
  struct Case {
    int value, before, after;
  };
  // 250 + 10 clips to 255, and 5 - 11 clips to 0.
  for (const Case c : {Case{10, 250, 255}, Case{-11, 5, 0}}) {
    Block block;
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(c.value);
    Area a(16, 0, static_cast<uint8_t>(c.before));
    ops_.UpsampleAdd(a.at(0, 0), block.v, 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(*a.at(y, x), c.after);
  }
}

// A single -12 in an edge row: the add form divides rounding towards zero,
// so Q(-10, 4) = -2 and Q(-34, 4) = -8 along the edge row and the row next to
// it loses 1, 6, 6, 1; column 3 covers output columns 5..8, column 4 the
// middle columns 7..10; columns 0 and 7 reach the corners.
struct ImpulseCase {
  int row, column;                     // block position of the -12
  int edgeRow, nextRow;                // output rows: the edge row and its neighbour
  std::vector<std::pair<int, int>> edge, next;  // (output column, decrement)
};

class UpsampleImpulse : public testing::TestWithParam<std::tuple<ImpulseCase, CPU_MODE>> {};

TEST_P(UpsampleImpulse, RoundsTowardsZero) {
  // Each parameter pairs one impulse case with one mode, so every mode must round the same way.
  const auto& [c, mode] = GetParam();
  const MB_OPS ops = MbOps(mode);
  Block block;
  block[8 * c.row + c.column] = -12;
  // A fill of 100 keeps decrements of up to 12 well away from 0, so no clipping hides the
  // rounding.
  Area a(16, 0, 100);
  ops.UpsampleAdd(a.at(0, 0), block.v, 16);
  ops.EndSimd();
  for (int x = 0; x < 16; ++x) {
    // Columns not listed in a case keep their prediction of 100.
    int edge = 0, next = 0;
    for (const auto& [col, dec] : c.edge)
      if (col == x) edge = dec;
    for (const auto& [col, dec] : c.next)
      if (col == x) next = dec;
    EXPECT_EQ(*a.at(c.edgeRow, x), 100 - edge) << "column " << x;
    EXPECT_EQ(*a.at(c.nextRow, x), 100 - next) << "column " << x;
  }
}

// Rows 0 and 7 put the impulse against the top and bottom edges, mirrored to output rows 0/1 and
// 15/14. Positions (0,0) and (7,7) reach the corner columns 0 and 15.
const ImpulseCase kImpulses[] = {
    {0, 3, 0, 1, {{5, 2}, {6, 8}, {7, 8}, {8, 2}}, {{5, 1}, {6, 6}, {7, 6}, {8, 1}}},
    {0, 4, 0, 1, {{7, 2}, {8, 8}, {9, 8}, {10, 2}}, {{7, 1}, {8, 6}, {9, 6}, {10, 1}}},
    {7, 3, 15, 14, {{5, 2}, {6, 8}, {7, 8}, {8, 2}}, {{5, 1}, {6, 6}, {7, 6}, {8, 1}}},
    {0, 0, 0, 1, {{0, 12}, {1, 8}, {2, 2}}, {{0, 8}, {1, 6}, {2, 1}}},
    {7, 7, 15, 14, {{15, 12}, {14, 8}, {13, 2}}, {{15, 8}, {14, 6}, {13, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, UpsampleImpulse,
                         testing::Combine(testing::ValuesIn(kImpulses), testing::ValuesIn(kAllModes)),
                         [](const testing::TestParamInfo<std::tuple<ImpulseCase, CPU_MODE>>& info) {
                           const ImpulseCase& c = std::get<0>(info.param);
                           return Cat("R", c.row, "C", c.column, "_", ModeName(std::get<1>(info.param)));
                         });

// ---------------------------------------------------------------------------
// Edge smoothing.
// ---------------------------------------------------------------------------

TEST_P(MbModes, SmoothingMatchesPlain) {
  Rng rng(8);
  for (int trial = 0; trial < 500; ++trial) {
    // One unit is 8 samples, so 1..4 units smooth 8..32 samples along a row or rows down a column.
    const int units = rng.Uniform(1, 4), stride = rng.Uniform(2, 40);
    std::vector<uint8_t> a(static_cast<size_t>(40 * stride + 64)), b;
    rng.Fill(a.data(), a.size());
    b = a;
    const int off = rng.Uniform(0, 8);
    // At most 40 keeps the second row inside the buffer.
    const int rowStride = rng.Uniform(8 * units, 40);  // the two rows do not overlap
    ops_.SmoothHorizontalEdge(a.data() + off, a.data() + off + rowStride, units);
    plain_.SmoothHorizontalEdge(b.data() + off, b.data() + off + rowStride, units);
    ASSERT_EQ(a, b);
    // Runs on the result of the horizontal pass, so both buffers enter with the same state.
    ops_.SmoothVerticalEdge(a.data() + off, a.data() + off + 1, stride, units);
    plain_.SmoothVerticalEdge(b.data() + off, b.data() + off + 1, stride, units);
    ASSERT_EQ(a, b);
  }
}

TEST_P(MbModes, SmoothingValues) {
  uint8_t above[16], below[16];
  std::memset(above, 0, 16);
  std::memset(below, 255, 16);
  ops_.SmoothHorizontalEdge(above, below, 2);
  for (int i = 0; i < 16; ++i) {
    // 0 against 255 becomes 64 and 191, and the pair still sums to 255.
    EXPECT_EQ(above[i], 64);
    EXPECT_EQ(below[i], 191);
  }
  std::memset(above, 37, 16);
  std::memset(below, 37, 16);
  ops_.SmoothHorizontalEdge(above, below, 2);
  // Equal samples keep their sum of 74.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(above[i] + below[i], 74);
}

TEST_P(MbModes, SmoothingWritesExactlyItsSamples) {
  // Horizontal, 2 units: 16 samples of each row.
  std::vector<uint8_t> rows(64, 0);
  std::memset(rows.data() + 32, 255, 32);
  // Each row is 32 bytes; the call starts 8 bytes in and must touch only bytes 8..23 of both rows.
  ops_.SmoothHorizontalEdge(rows.data() + 8, rows.data() + 40, 2);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(rows[static_cast<size_t>(i)], (i >= 8 && i < 24) ? 64 : 0) << i;
    EXPECT_EQ(rows[static_cast<size_t>(32 + i)], (i >= 8 && i < 24) ? 191 : 255) << i;
  }
  // Vertical, 4 units: 32 rows of each column.
  const int stride = 5;
  std::vector<uint8_t> pic(static_cast<size_t>(40 * stride), 0);
  for (int y = 0; y < 40; ++y) pic[static_cast<size_t>(y * stride + 2)] = 255;
  // Columns 1 and 2 from row 3: four units cover rows 3..34, and columns 0, 3 and 4 must stay 0.
  ops_.SmoothVerticalEdge(pic.data() + 3 * stride + 1, pic.data() + 3 * stride + 2, stride, 4);
  for (int y = 0; y < 40; ++y) {
    const bool in = y >= 3 && y < 35;
    for (int x = 0; x < stride; ++x) {
      const int expected = x == 1 ? (in ? 64 : 0) : x == 2 ? (in ? 191 : 255) : 0;
      ASSERT_EQ(pic[static_cast<size_t>(y * stride + x)], expected) << y << "," << x;
    }
  }
}

// ---------------------------------------------------------------------------
// Padding, on pictures laid out as the decoder allocates them.
// ---------------------------------------------------------------------------

struct Picture {
  // Luma has a 16-sample border and chroma an 8-sample border on every side, with both chroma
  // planes side by side below luma. For example, 2 x 3 macroblocks give width 32, height 48 and
  // stride 64, with 80 luma rows plus 40 chroma rows for 7680 bytes.
  Picture(int mbw, int mbh) : width(16 * mbw), height(16 * mbh), stride(16 * (mbw + 2)) {
    const int lumaRows = 16 * (mbh + 2), chromaRows = 8 * (mbh + 2);
    bytes.resize(static_cast<size_t>(stride * (lumaRows + chromaRows)));
    // The luma origin skips 16 border rows and 16 border columns.
    planes[0] = bytes.data() + 16 * stride + 16;
    planes[1] = bytes.data() + lumaRows * stride + 8 * stride + 8;
    // Half a stride is 8*(mbw + 2), exactly one chroma width plus its two 8-sample borders.
    planes[2] = planes[1] + stride / 2;
  }
  int width, height, stride;
  std::vector<uint8_t> bytes;
  uint8_t* planes[3];
};

// What padding must leave: each border sample the plane sample at the nearest
// position, everything else unchanged.
std::vector<uint8_t> ExpectedPadding(const Picture& pic) {
  std::vector<uint8_t> out = pic.bytes;
  // Reads come from pic.bytes and writes go to the copy, so border samples already written never
  // feed later ones.
  for (int p = 0; p < 3; ++p) {
    const int border = p == 0 ? 16 : 8;
    const int w = p == 0 ? pic.width : pic.width / 2, h = p == 0 ? pic.height : pic.height / 2;
    const ptrdiff_t origin = pic.planes[p] - pic.bytes.data();
    for (int y = -border; y < h + border; ++y)
      for (int x = -border; x < w + border; ++x) {
        // Clamping both coordinates maps corner areas to the corner sample and side borders to the
        // nearest edge sample.
        const int cy = std::clamp(y, 0, h - 1), cx = std::clamp(x, 0, w - 1);
        out[static_cast<size_t>(origin + y * pic.stride + x)] =
            pic.bytes[static_cast<size_t>(origin + cy * pic.stride + cx)];
      }
  }
  return out;
}

class PadEdges : public testing::TestWithParam<std::tuple<std::pair<int, int>, CPU_MODE>> {};

TEST_P(PadEdges, ReplicatesTheEdgeSamples) {
  const auto& [size, mode] = GetParam();
  const MB_OPS ops = MbOps(mode);
  // The seed depends on the picture size, so each size gets its own data, repeatable from run to
  // run.
  Rng rng(static_cast<uint32_t>(size.first * 100 + size.second));
  for (int trial = 0; trial < 3; ++trial) {
    Picture pic(size.first, size.second);
    rng.Fill(pic.bytes.data(), pic.bytes.size());
    const std::vector<uint8_t> expected = ExpectedPadding(pic);
    ops.PadEdges(pic.planes, pic.width, pic.height, pic.stride);
    ops.EndSimd();
    ASSERT_EQ(pic.bytes, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PadEdges,
                         testing::Combine(testing::Values(std::pair{1, 1}, std::pair{2, 3}, std::pair{3, 1},
                                                          std::pair{44, 36}),
                                          testing::ValuesIn(kAllModes)),
                         [](const testing::TestParamInfo<std::tuple<std::pair<int, int>, CPU_MODE>>& info) {
                           const auto& s = std::get<0>(info.param);
                           return Cat(s.first, "x", s.second, "_", ModeName(std::get<1>(info.param)));
                         });

TEST(PadEdgesCorners, CornerAreasHoldTheCornerSample) {
  Picture pic(2, 2);
  std::memset(pic.bytes.data(), 0, pic.bytes.size());
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? pic.width : pic.width / 2, h = p == 0 ? pic.height : pic.height / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pic.planes[p][y * pic.stride + x] = static_cast<uint8_t>(1 + (x + y) % 200);
    pic.planes[p][0] = 250;
    pic.planes[p][w - 1] = 251;
    pic.planes[p][(h - 1) * pic.stride] = 252;
    pic.planes[p][(h - 1) * pic.stride + w - 1] = 253;
  }
  const MB_OPS ops = MbOps(CPU_MODE_SSE2);
  ops.PadEdges(pic.planes, pic.width, pic.height, pic.stride);
  ops.EndSimd();
  for (int p = 0; p < 3; ++p) {
    const int b = p == 0 ? 16 : 8;
    const int w = p == 0 ? pic.width : pic.width / 2, h = p == 0 ? pic.height : pic.height / 2;
    for (int y = 1; y <= b; ++y)
      for (int x = 1; x <= b; ++x) {
        // Each b x b corner area must hold the matching corner sample.
        ASSERT_EQ(pic.planes[p][-y * pic.stride - x], 250);
        ASSERT_EQ(pic.planes[p][-y * pic.stride + w - 1 + x], 251);
        ASSERT_EQ(pic.planes[p][(h - 1 + y) * pic.stride - x], 252);
        ASSERT_EQ(pic.planes[p][(h - 1 + y) * pic.stride + w - 1 + x], 253);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MbModes, testing::ValuesIn(kAllModes), ModeParamName);

}  // namespace
}  // namespace qel::dsp::test
