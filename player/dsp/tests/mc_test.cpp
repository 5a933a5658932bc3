// Motion compensation: every slot of the three tables of every SIMD mode
// against the plain tables, the worked cases, and the read and write extents.
#include <cstring>

#include "test_util.h"

namespace qel::dsp::test {
namespace {

// Display names indexed by the table number `t` (0, 1, 2) used throughout; the order matches the
// choice made in `Table` and the order in the suite's test names.
const char* const kTableNames[3] = {"McRound0", "McRound1", "McAverage"};

// Picks the MC_OPS table that `t` names by dereferencing the matching member of `mb`; any `t`
// other than 0 or 1 falls through to McAverage.
const MC_OPS& Table(const MB_OPS& mb, int t) { return t == 0 ? *mb.McRound0 : t == 1 ? *mb.McRound1 : *mb.McAverage; }

struct Shape {
  int w, h;
};
// Output width and height of a half-sample slot: slots 0 to 3 are 16 x 8, 4 to 7 are 8 x 8, and 8
// to 11 are 8 x 4. A 16 x 16 block is made from two 16 x 8 calls eight rows apart, as the
// search-sum and plane tests do.
constexpr Shape HpelShape(int slot) { return slot < 4 ? Shape{16, 8} : slot < 8 ? Shape{8, 8} : Shape{8, 4}; }

// Among slots 12 to 29, slots 18 to 20 and 27 upward are column passes, where `count` is the
// number of columns; every other slot is a row pass, where `count` is the number of rows.
bool IsVertical(int slot) { return (slot >= 18 && slot <= 20) || slot >= 27; }
// Number of samples each pass produces along its filter direction: 16 for slots below 21 and 8
// from slot 21 on.
int QpelWidth(int slot) { return slot < 21 ? 16 : 8; }

// Output extent of a quarter-sample call: columns x rows.
Shape QpelOutput(int slot, int count) {
  // Example: slot 18 with count 12 is 12 columns by 16 rows, and slot 12 with count 17 is 16
  // columns by 17 rows.
  return IsVertical(slot) ? Shape{count, QpelWidth(slot)} : Shape{QpelWidth(slot), count};
}

// A source and a destination picture with room around the block, random
// content; the block starts at (16, 16) of each.
struct Pictures {
  // Both buffers hold stride * rows + 64 bytes and get independent random content. Example: stride
  // 17, 40 rows, offset 5 gives 744 bytes each and a block start at 16 * 17 + 16 + 5 = 293.
  Pictures(int stride, int rows, int offset, Rng& rng)
      : stride(stride), src(static_cast<size_t>(stride * rows + 64)), dst(src.size()) {
    rng.Fill(src.data(), src.size());
    rng.Fill(dst.data(), dst.size());
    at = 16 * stride + 16 + offset;
  }
  int stride;
  std::vector<uint8_t> src, dst;
  // Index of the block's top-left sample, the same in `src` and `dst`, so one value addresses
  // both.
  int at;
};

class McAgainstPlain : public testing::TestWithParam<std::tuple<CPU_MODE, int>> {
 protected:
  // Runs after every test of the suite so that the SIMD mode under test is ended; only `simd_` is
  // ended.
  void TearDown() override { simd_.EndSimd(); }
  const MB_OPS simd_ = MbOps(std::get<0>(GetParam()));
  // The plain x86 tables serve as the reference that every SIMD result must match byte for byte.
  const MB_OPS plain_ = MbOps(CPU_MODE_X86);
};

TEST_P(McAgainstPlain, HalfSampleSlots) {
  const int t = std::get<1>(GetParam());
  // The seed depends on the table, so each table gets its own sequence, and the sequence repeats
  // from run to run.
  Rng rng(static_cast<uint32_t>(100 + t));
  for (int slot = 0; slot < 12; ++slot) {
    for (int trial = 0; trial < 200; ++trial) {
      // Decoder-like strides (multiples of 16, doubled for fields) and odd ones.
      const int stride = trial % 2 ? 16 * rng.Uniform(2, 8) : rng.Uniform(17, 90);
      // Trials 0 and 1 (mod 4) keep the block start at (16, 16); trials 2 and 3 shift it by 1 to
      // 15 bytes to vary its alignment.
      const int offset = trial % 4 < 2 ? 0 : rng.Uniform(1, 15);
      Pictures a(stride, 40, offset, rng);
      // Trials 0 to 3 use an all-0 or all-255 source, each with both an unshifted and a shifted
      // block start.
      if (trial < 4) std::fill(a.src.begin(), a.src.end(), trial % 2 ? 255 : 0);
      // `b` is a copy of `a`, so both implementations see the same source and the same preset
      // destination. Comparing the whole `dst` vectors then also catches a write outside the block
      // by only one of them.
      Pictures b = a;
      HpelSlot(Table(simd_, t), slot)(a.dst.data() + a.at, a.src.data() + a.at, stride);
      HpelSlot(Table(plain_, t), slot)(b.dst.data() + b.at, b.src.data() + b.at, stride);
      ASSERT_EQ(a.dst, b.dst) << kTableNames[t] << " slot " << slot << " stride " << stride;
    }
  }
}

TEST_P(McAgainstPlain, QuarterSampleSlots) {
  const int t = std::get<1>(GetParam());
  Rng rng(static_cast<uint32_t>(200 + t));
  for (int slot = 12; slot < 30; ++slot) {
    // Column passes take column counts from 4 to 16. Row passes take 1, 8 and 16 rows, plus the
    // odd counts 9 and 17; 17 is the row count the two-pass prediction below uses.
    const std::vector<int> counts = IsVertical(slot) ? std::vector<int>{4, 8, 12, 16} : std::vector<int>{1, 8, 9, 16, 17};
    for (int count : counts) {
      for (int trial = 0; trial < 60; ++trial) {
        const int stride = trial % 2 ? 16 * rng.Uniform(2, 8) : rng.Uniform(24, 90);
        // Sixty rows leave room below the block start at row 16 for 17 output rows and the samples
        // the filter reads around them.
        Pictures a(stride, 60, rng.Uniform(0, 15), rng);
        // Flat windows, and windows of only 0 and 255 (the extremes of the sum).
        if (trial < 2) std::fill(a.src.begin(), a.src.end(), trial ? 255 : 0);
        if (trial >= 2 && trial < 10)
          for (auto& v : a.src) v = (rng.Uniform(0, 1) ? 255 : 0);
        Pictures b = a;
        QpelSlot(Table(simd_, t), slot)(a.dst.data() + a.at, a.src.data() + a.at, count, stride);
        QpelSlot(Table(plain_, t), slot)(b.dst.data() + b.at, b.src.data() + b.at, count, stride);
        ASSERT_EQ(a.dst, b.dst) << kTableNames[t] << " slot " << slot << " count " << count << " stride "
                                << stride << " trial " << trial;
      }
    }
  }
}

// Every SIMD mode is crossed with each of the three tables; a test name is the mode name, an
// underscore and the table name.
INSTANTIATE_TEST_SUITE_P(Modes, McAgainstPlain, testing::Combine(testing::ValuesIn(kSimdModes), testing::Values(0, 1, 2)),
                         [](const testing::TestParamInfo<std::tuple<CPU_MODE, int>>& info) {
                           return Cat(ModeName(std::get<0>(info.param)), "_", kTableNames[std::get<1>(info.param)]);
                         });

// ---------------------------------------------------------------------------
// Extents: what each slot writes and reads.
// ---------------------------------------------------------------------------

class McExtents : public testing::TestWithParam<CPU_MODE> {
 protected:
  void TearDown() override { mb_.EndSimd(); }
  const MB_OPS mb_ = MbOps(GetParam());
};

// For each slot, only the output rectangle from `HpelShape` or `QpelOutput` may change. Every
// other byte of the 48-stride picture must keep its random value.
TEST_P(McExtents, WritesExactlyTheBlock) {
  Rng rng(31);
  const int stride = 48;
  for (int t = 0; t < 3; ++t) {
    for (int slot = 0; slot < 30; ++slot) {
      // Half-sample slots take no count. Column passes get 12 columns and row passes 17 rows,
      // neither a multiple of 16.
      const int count = slot < 12 ? 0 : IsVertical(slot) ? 12 : 17;
      const Shape out = slot < 12 ? HpelShape(slot) : QpelOutput(slot, count);
      Pictures p(stride, 60, 0, rng);
      const std::vector<uint8_t> before = p.dst;
      if (slot < 12) {
        HpelSlot(Table(mb_, t), slot)(p.dst.data() + p.at, p.src.data() + p.at, stride);
      } else {
        QpelSlot(Table(mb_, t), slot)(p.dst.data() + p.at, p.src.data() + p.at, count, stride);
      }
      // Each byte's position relative to the block start becomes a row `y` and a column `x`; bytes
      // before the block get -1. Example: with `at` = 784, index 784 + 48 + 3 gives y = 1 and x =
      // 3, which is inside the block. Bytes left of the block in a later row wrap to `x` = stride
      // - 1 or near it, which is at least `out.w` for stride 48.
      for (size_t i = 0; i < p.dst.size(); ++i) {
        const int rel = static_cast<int>(i) - p.at;
        const int y = rel >= 0 ? rel / stride : -1, x = rel >= 0 ? rel % stride : -1;
        if (y < 0 || y >= out.h || x >= out.w) {
          ASSERT_EQ(p.dst[i], before[i]) << kTableNames[t] << " slot " << slot;
        }
      }
    }
  }
}

// The window is placed against an inaccessible page, so a read beyond it
// faults: the first row (or column top) right after the lower guard, the last
// sample needed right before the upper one.
TEST_P(McExtents, ReadsOnlyTheWindow) {
  const int stride = 32;
  // The destination is left uninitialised and its contents are never checked; only the reads are
  // under test.
  uint8_t dst[32 * 20];
  for (int t = 0; t < 3; ++t) {
    for (int slot = 0; slot < 12; ++slot) {
      const Shape s = HpelShape(slot);
      const int k = slot % 4;
      // `slot % 4` selects the extra samples the window needs: 1 adds a column, 2 adds a row and 3
      // adds both. Example: slot 7 (8 x 8, k = 3) needs 9 columns by 9 rows.
      const int cols = s.w + (k == 1 || k == 3), rows = s.h + (k == 2 || k == 3);
      // The window ends at the last sample needed, not at the end of a full last row. For slot 7
      // that is 8 * 32 + 9 = 265 bytes.
      const size_t size = static_cast<size_t>((rows - 1) * stride + cols);
      // Both buffers are called with the same slot: `end` puts the last byte right before the
      // guard page, and `start` puts the first byte right after the lower one.
      GuardedBuffer end(size, GuardedBuffer::kAgainstEnd), start(size, GuardedBuffer::kAgainstStart);
      std::memset(end.data(), 7, size);
      std::memset(start.data(), 7, size);
      HpelSlot(Table(mb_, t), slot)(dst, end.data(), stride);
      HpelSlot(Table(mb_, t), slot)(dst, start.data(), stride);
    }
    for (int slot = 12; slot < 30; ++slot) {
      const int w = QpelWidth(slot);
      if (IsVertical(slot)) {
        for (int cols : {4, 8, 16}) {
          // A column pass reads `w` + 1 rows, of which the last is only `cols` wide. Example: slot
          // 18 with 4 columns needs 16 * 32 + 4 = 516 bytes.
          const size_t size = static_cast<size_t>(w * stride + cols);
          GuardedBuffer end(size, GuardedBuffer::kAgainstEnd), start(size, GuardedBuffer::kAgainstStart);
          std::memset(end.data(), 9, size);
          std::memset(start.data(), 9, size);
          QpelSlot(Table(mb_, t), slot)(dst, end.data(), cols, stride);
          QpelSlot(Table(mb_, t), slot)(dst, start.data(), cols, stride);
        }
      } else {
        // With a row count of 1, a row pass reads a single row of `w` + 1 samples.
        const size_t size = static_cast<size_t>(w + 1);
        GuardedBuffer end(size, GuardedBuffer::kAgainstEnd), start(size, GuardedBuffer::kAgainstStart);
        std::memset(end.data(), 9, size);
        std::memset(start.data(), 9, size);
        QpelSlot(Table(mb_, t), slot)(dst, end.data(), 1, stride);
        QpelSlot(Table(mb_, t), slot)(dst, start.data(), 1, stride);
      }
    }
  }
  // The test has no value checks, so reaching this line without a fault is the pass condition.
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Modes, McExtents, testing::ValuesIn(kAllModes), ModeParamName);

// ---------------------------------------------------------------------------
// Worked cases, through every mode.
// ---------------------------------------------------------------------------

class McCases : public testing::TestWithParam<CPU_MODE> {
 protected:
  void TearDown() override { mb_.EndSimd(); }
  // One 16-wide horizontal call of `slot` over a single row `row` (17
  // samples) with the destination row preset to `old`.
  std::vector<uint8_t> Row(int t, int slot, const std::vector<uint8_t>& row, uint8_t old = 0) {
    std::vector<uint8_t> dst(16, old);
    // With a count of 1 the stride of 32 is never stepped over, so the call reads only `row`'s 17
    // samples.
    QpelSlot(Table(mb_, t), slot)(dst.data(), row.data(), 1, 32);
    return dst;
  }
  const MB_OPS mb_ = MbOps(GetParam());
};

// Builds a 17-sample row of zeros with the listed (index, value) pairs set; for a repeated index,
// the last pair wins.
std::vector<uint8_t> Window(std::initializer_list<std::pair<int, int>> samples) {
  std::vector<uint8_t> row(17, 0);
  for (const auto& [i, v] : samples) row[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  return row;
}

TEST_P(McCases, QuarterSampleFlatWindows) {
  for (int v : {0, 1, 128, 254, 255}) {
    std::vector<uint8_t> src(32 * 20, static_cast<uint8_t>(v));
    for (int t = 0; t < 3; ++t)
      for (int slot = 12; slot < 30; ++slot) {
        std::vector<uint8_t> dst(32 * 20, static_cast<uint8_t>(v));
        // The full block is produced: 16 columns for a column pass or 17 rows for a row pass. The
        // destination is preset to `v` so that the averaging table also has to return `v`.
        QpelSlot(Table(mb_, t), slot)(dst.data(), src.data(), IsVertical(slot) ? 16 : 17, 32);
        // All 640 bytes are checked against `v`, but since bytes outside the output were preset to
        // `v` as well, this checks only the values, not the extent.
        for (uint8_t d : dst) ASSERT_EQ(d, v) << kTableNames[t] << " slot " << slot;
      }
  }
}

TEST_P(McCases, QuarterSampleImpulses) {
  struct Case {
    std::vector<uint8_t> row;
    std::vector<std::pair<int, int>> outputs;  // nonzero outputs of QpelH16, rounding 0
  };
  const Case cases[] = {
      {Window({{16, 255}}), {{15, 112}, {13, 16}}},
      {Window({{0, 255}}), {{0, 112}, {2, 16}}},
      {Window({{3, 255}, {4, 255}}), {{3, 255}, {2, 112}, {4, 112}, {0, 16}, {6, 16}}},
      {Window({{6, 255}, {8, 255}, {9, 255}, {11, 255}}), {{8, 255}}},  // largest sum at 8
  };
  for (const Case& c : cases) {
    // Each case runs McRound0 slot 12 over one row, and the 16 outputs are compared with the
    // case's list.
    const std::vector<uint8_t> h = Row(0, 12, c.row);
    for (int k = 0; k < 16; ++k) {
      int expected = 0;
      for (const auto& [i, v] : c.outputs)
        if (i == k) expected = v;
      // For cases that list a single output, the other outputs are left unchecked. In every other
      // case an unlisted output must be 0.
      if (c.outputs.size() == 1 && k != 8) continue;  // only output 8 is stated
      EXPECT_EQ(h[static_cast<size_t>(k)], expected) << "output " << k;
    }
  }
  // The smallest sum at output 8 clips to 0.
  EXPECT_EQ(Row(0, 12, Window({{5, 255}, {7, 255}, {10, 255}, {12, 255}}))[8], 0);
}

TEST_P(McCases, QuarterSampleRounding) {
  // Output 8 with s[8] = 2, s[7] = 4: weighted sum 16.
  EXPECT_EQ(Row(0, 12, Window({{8, 2}, {7, 4}}))[8], 1);
  EXPECT_EQ(Row(1, 12, Window({{8, 2}, {7, 4}}))[8], 0);
  // s[9] = 1 alone: h[8] = 1 with either rounding; the left average with
  // s[8] = 0 rounds by the table, the right one with s[9] = 1 gives 1.
  const auto one = Window({{9, 1}});
  EXPECT_EQ(Row(0, 12, one)[8], 1);
  EXPECT_EQ(Row(1, 12, one)[8], 1);
  EXPECT_EQ(Row(0, 13, one)[8], 1);
  EXPECT_EQ(Row(1, 13, one)[8], 0);
  EXPECT_EQ(Row(0, 14, one)[8], 1);
  EXPECT_EQ(Row(1, 14, one)[8], 1);
}

TEST_P(McCases, QuarterSampleAveragingTable) {
  // Side average first, then the destination: (0 + 0 + 1) >> 1 = 0, then
  // (0 + 3 + 1) >> 1 = 2.
  for (uint8_t v : Row(2, 13, Window({}), 3)) EXPECT_EQ(v, 2);
  // The first-pass slots store without reading the destination.
  const auto row = Window({{4, 200}, {5, 90}});
  // The averaging table's slot 16 gives the same output whether the destination starts at 0 or
  // 255.
  EXPECT_EQ(Row(2, 16, row, 0), Row(2, 16, row, 255));
  // With the destination at 77, averaging slot 16 matches McRound0 slot 13 on a zeroed
  // destination, so neither the preset nor a destination average enters that result.
  EXPECT_EQ(Row(2, 16, row, 77), Row(0, 13, row, 0));
  // A vertical averaging slot averages with the destination.
  std::vector<uint8_t> src(16 * 17, 40), a(16 * 16, 0), b(16 * 16, 200);
  QpelSlot(Table(mb_, 2), 19)(a.data(), src.data(), 16, 16);
  QpelSlot(Table(mb_, 2), 19)(b.data(), src.data(), 16, 16);
  // The flat source of 40 interpolates to 40, then (0 + 40 + 1) >> 1 = 20 and (200 + 40 + 1) >> 1
  // = 120.
  EXPECT_EQ(a[0], 20);
  EXPECT_EQ(b[0], 120);
}

TEST_P(McCases, QuarterSampleCountsRowsAndColumns) {
  std::vector<uint8_t> src(32 * 40, 50);
  for (int rows : {1, 17}) {
    std::vector<uint8_t> dst(32 * 40, 0);
    QpelSlot(*mb_.McRound0, 12)(dst.data(), src.data(), rows, 32);
    // Only column 0 is checked, over 40 rows: rows below `rows` hold 50 and all later rows stay 0.
    for (int y = 0; y < 40; ++y) EXPECT_EQ(dst[static_cast<size_t>(y * 32)], y < rows ? 50 : 0) << rows;
  }
  for (int cols : {4, 16}) {
    std::vector<uint8_t> dst(32 * 40, 0);
    QpelSlot(*mb_.McRound0, 18)(dst.data(), src.data(), cols, 32);
    // Slot 18 writes 16 rows, each `cols` wide. The next two rows and the columns past `cols` must
    // stay 0.
    for (int y = 0; y < 18; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(dst[static_cast<size_t>(y * 32 + x)], (y < 16 && x < cols) ? 50 : 0);
  }
}

// The quarter-sample position dx = 1, dy = 3 of a 16 x 16 block is a first
// horizontal pass over 17 rows into the scratch area and a vertical pass of
// 16 columns from it: the same in every mode.
TEST_P(McCases, TwoPassPredictionMatchesPlain) {
  const MB_OPS plain = MbOps(CPU_MODE_X86);
  Rng rng(4);
  const int stride = 64;
  std::vector<uint8_t> ref(static_cast<size_t>(stride * 40));
  rng.Fill(ref.data(), ref.size());
  for (int t = 0; t < 3; ++t) {
    std::vector<uint8_t> scratch(static_cast<size_t>(stride * 17)), out(static_cast<size_t>(stride * 16), 9);
    std::vector<uint8_t> scratch2 = scratch, out2 = out;
    // The block starts at row 3, column 5 of the reference. The output is preset to 9 so that
    // McAverage's blend with the destination is compared as well.
    QpelSlot(Table(mb_, t), 16)(scratch.data(), ref.data() + 3 * stride + 5, 17, stride);
    QpelSlot(Table(mb_, t), 20)(out.data(), scratch.data(), 16, stride);
    QpelSlot(Table(plain, t), 16)(scratch2.data(), ref.data() + 3 * stride + 5, 17, stride);
    QpelSlot(Table(plain, t), 20)(out2.data(), scratch2.data(), 16, stride);
    EXPECT_EQ(out, out2) << kTableNames[t];
  }
}

// One half-sample call on a 2 x 2 neighbourhood repeated over the block.
int Hpel(const MB_OPS& mb, int t, int slot, int a, int b, int c, int d, int old = 0) {
  uint8_t src[32 * 17], dst[32 * 16];
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 32; ++x) src[y * 32 + x] = static_cast<uint8_t>((y & 1) ? ((x & 1) ? d : c) : ((x & 1) ? b : a));
  std::memset(dst, old, sizeof(dst));
  HpelSlot(Table(mb, t), slot)(dst, src, 32);
  return dst[0];
}

TEST_P(McCases, HalfSampleRounding) {
  // Slot 1 interpolates between `a` and `b`. The pair 0 and 1 gives 1 under McRound0 and 0 under
  // McRound1.
  EXPECT_EQ(Hpel(mb_, 0, 1, 0, 1, 0, 1), 1);
  EXPECT_EQ(Hpel(mb_, 1, 1, 0, 1, 0, 1), 0);
  // Slot 7 mixes all four samples, which sum to 2, 3 and 1 in these three pairs of checks. Only
  // the sum of 2 depends on the table.
  EXPECT_EQ(Hpel(mb_, 0, 7, 0, 0, 1, 1), 1);
  EXPECT_EQ(Hpel(mb_, 1, 7, 0, 0, 1, 1), 0);
  EXPECT_EQ(Hpel(mb_, 0, 7, 0, 1, 1, 1), 1);
  EXPECT_EQ(Hpel(mb_, 1, 7, 0, 1, 1, 1), 1);
  EXPECT_EQ(Hpel(mb_, 0, 7, 0, 0, 0, 1), 0);
  EXPECT_EQ(Hpel(mb_, 1, 7, 0, 0, 0, 1), 0);
  // Averaging copies round up.
  EXPECT_EQ(Hpel(mb_, 2, 4, 0, 0, 0, 0, 1), 1);
  EXPECT_EQ(Hpel(mb_, 2, 4, 1, 1, 1, 1, 0), 1);
}

TEST_P(McCases, HalfSampleExtremes) {
  for (int v : {0, 255})
    for (int t = 0; t < 3; ++t)
      for (int slot = 0; slot < 12; ++slot) EXPECT_EQ(Hpel(mb_, t, slot, v, v, v, v, v), v) << slot;
}

TEST_P(McCases, SearchSumsMatchTheInterpolations) {
  Rng rng(17);
  const int stride = 48;
  std::vector<uint8_t> ref(static_cast<size_t>(stride * 20)), target(ref.size());
  rng.Fill(ref.data(), ref.size());
  rng.Fill(target.data(), target.size());
  for (int t = 0; t < 3; ++t) {
    const MC_OPS& mc = Table(mb_, t);
    // McAverage's sums are checked against McRound0 predictions, because its own slots would blend
    // with the destination.
    const MC_OPS& rounding = t == 2 ? *mb_.McRound0 : mc;
    for (int n : {16, 8}) {
      // The -1 sentinels make any sum left unwritten fail the comparison.
      int32_t sums[3] = {-1, -1, -1};
      (n == 16 ? mc.HpelSad16 : mc.HpelSad8)(target.data(), ref.data(), stride, sums);
      for (int k = 1; k <= 3; ++k) {
        std::vector<uint8_t> pred(ref.size());
        // Sum k (1 to 3) is checked against slot k for 16 x 16 blocks, built from two 16 x 8
        // calls, and against slot 4 + k for 8 x 8 blocks.
        const int slot = n == 16 ? k : 4 + k;
        HpelSlot(rounding, slot)(pred.data(), ref.data(), stride);
        if (n == 16) HpelSlot(rounding, slot)(pred.data() + 8 * stride, ref.data() + 8 * stride, stride);
        int32_t sad = 0;
        for (int y = 0; y < n; ++y)
          for (int x = 0; x < n; ++x)
            sad += std::abs(pred[static_cast<size_t>(y * stride + x)] - target[static_cast<size_t>(y * stride + x)]);
        EXPECT_EQ(sums[k - 1], sad) << kTableNames[t] << " n " << n << " k " << k;
      }
    }
  }
}

TEST_P(McCases, HalfSamplePlaneTable) {
  Rng rng(19);
  const int stride = 32;
  std::vector<uint8_t> ref(static_cast<size_t>(stride * 18));
  rng.Fill(ref.data(), ref.size());
  // The three plane functions are compared, in order, with McRound0 slots 1, 2 and 3. The 18-row
  // reference leaves room for the extra row that vertical interpolation reads.
  const HpelFn planes[3] = {mb_.HalfpelPlanes->HpelH16x16, mb_.HalfpelPlanes->HpelV16x16,
                            mb_.HalfpelPlanes->HpelHV16x16};
  for (int k = 1; k <= 3; ++k) {
    std::vector<uint8_t> a(static_cast<size_t>(stride * 16)), b(a.size());
    planes[k - 1](a.data(), ref.data(), stride);
    HpelSlot(*mb_.McRound0, k)(b.data(), ref.data(), stride);
    HpelSlot(*mb_.McRound0, k)(b.data() + 8 * stride, ref.data() + 8 * stride, stride);
    EXPECT_EQ(a, b) << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, McCases, testing::ValuesIn(kAllModes), ModeParamName);

}  // namespace
}  // namespace qel::dsp::test
