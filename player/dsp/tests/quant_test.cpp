// Inverse quantisation and block clears: every SIMD member against the plain
// member of its method, and the worked cases of both methods.
#include <cstring>

#include "test_util.h"

namespace qel::dsp::test {
namespace {

// A quantiser table for one instance, 16-byte aligned.
struct alignas(16) QuantTable {
  // Storage of QUANT_TABLE_BYTES bytes; its layout is left to each mode's SetupQuantMatrix.
  uint8_t bytes[QUANT_TABLE_BYTES];
};

// A 64-entry matrix with every weight set to `w`.
std::vector<uint8_t> UniformMatrix(int w) { return std::vector<uint8_t>(64, static_cast<uint8_t>(w)); }

// The default intra matrix of ISO/IEC 14496-2 in raster order.
const std::vector<uint8_t> kDefaultIntra = {
    8,  17, 18, 19, 21, 23, 25, 27, 17, 18, 19, 21, 23, 25, 27, 28, 20, 21, 22, 23, 24, 26,
    28, 30, 21, 22, 23, 24, 26, 28, 30, 32, 22, 23, 24, 26, 28, 30, 32, 35, 23, 24, 26, 28,
    30, 32, 35, 38, 25, 26, 28, 30, 32, 35, 38, 41, 27, 28, 30, 32, 35, 38, 41, 45};

// ---------------------------------------------------------------------------
// SIMD members against the plain member, on random input.
// ---------------------------------------------------------------------------

class DequantAgainstPlain : public testing::TestWithParam<std::tuple<CPU_MODE, int>> {};

TEST_P(DequantAgainstPlain, BitIdentical) {
  const auto [mode, kind] = GetParam();
  const QUANT_OPS simd = QuantOps(mode, kind), plain = QuantOps(CPU_MODE_X86, kind);
  Rng rng(static_cast<uint32_t>(mode * 10 + kind));
  auto simdIntra = std::make_unique<QuantTable>(), simdInter = std::make_unique<QuantTable>();
  auto plainIntra = std::make_unique<QuantTable>(), plainInter = std::make_unique<QuantTable>();
  // Matrices 0 to 3 are the default intra matrix and the all-1, all-255 and all-16 matrices.
  // Matrices 4 and 5 replace every weight with a random value from 1 to 255.
  for (int m = 0; m < 6; ++m) {
    std::vector<uint8_t> matrix = m == 0 ? kDefaultIntra : m == 1 ? UniformMatrix(1) : m == 2 ? UniformMatrix(255)
                                                                                           : UniformMatrix(16);
    if (m >= 4)
      for (auto& w : matrix) w = static_cast<uint8_t>(rng.Uniform(1, 255));
    // Each implementation fills its own tables, because the row contents differ between modes (the
    // x86 and SSE2 rows in `RowsOfEachMethod` show this).
    simd.SetupQuantMatrix(simdIntra.get(), matrix.data(), nullptr, 1);
    simd.SetupQuantMatrix(simdInter.get(), matrix.data(), nullptr, 0);
    plain.SetupQuantMatrix(plainIntra.get(), matrix.data(), nullptr, 1);
    plain.SetupQuantMatrix(plainInter.get(), matrix.data(), nullptr, 0);
    for (int q = 1; q <= 31; ++q) {
      for (int trial = 0; trial < 40; ++trial) {
        Block levels;
        // Decoder-like blocks (few levels within the 12-bit escape range),
        // dense blocks, and blocks over the whole 16-bit range.
        const int style = trial % 3;
        for (int j = 0; j < 64; ++j) {
          // Style 0 leaves most positions at zero, giving the sparse blocks the comment above
          // describes.
          if (style == 0 && rng.Uniform(0, 5) != 0) continue;
          levels[j] = static_cast<int16_t>(style == 2 ? rng.Uniform(-32768, 32767) : rng.Uniform(-2048, 2047));
        }
        // The DC scaler is 1 on the first trial and random from 1 to 46 on the others.
        const int dc = trial == 0 ? 1 : rng.Uniform(1, 46);
        const int mask = rng.Uniform(0, 255);
        Block masked = levels;
        // Bit `r` of `mask` stands for row `r`, which holds coefficients 8r to 8r + 7. `masked`
        // zeroes every row whose bit is clear.
        for (int j = 0; j < 64; ++j)
          if (!(mask & (1 << (j >> 3)))) masked[j] = 0;

        Block a, b;
        simd.DequantIntra(a.v, levels.v, simdIntra.get(), q, dc);
        plain.DequantIntra(b.v, levels.v, plainIntra.get(), q, dc);
        ASSERT_EQ(a, b) << "intra q=" << q << " matrix " << m << " trial " << trial;
        // Levels in rows outside the mask come out zero as well.
        for (const Block* in : {&masked, &levels}) {
          simd.DequantInter(a.v, in->v, simdInter.get(), q, mask);
          plain.DequantInter(b.v, in->v, plainInter.get(), q, mask);
          ASSERT_EQ(a, b) << "inter q=" << q << " mask " << mask << " matrix " << m << " trial " << trial;
        }
      }
    }
  }
  simd.EndSimd();
}

TEST_P(DequantAgainstPlain, ClearsAndInPlaceInputIsOnlyRead) {
  const auto [mode, kind] = GetParam();
  const QUANT_OPS simd = QuantOps(mode, kind);
  Block block;
  // A distinct nonzero value at every index, from -1000 up to 1331, so a clear of the wrong range
  // or a stray write is visible.
  for (int j = 0; j < 64; ++j) block[j] = static_cast<int16_t>(j * 37 - 1000);
  Block copy = block;
  simd.Clear16(block.v);
  // Clear16 zeroes indices 0 to 15 and leaves the other 48 untouched.
  for (int j = 0; j < 64; ++j) EXPECT_EQ(block[j], j < 16 ? 0 : copy[j]);
  simd.Clear64(block.v);
  EXPECT_EQ(block, Block{});
  // The level block is not written.
  auto table = std::make_unique<QuantTable>();
  simd.SetupQuantMatrix(table.get(), kDefaultIntra.data(), nullptr, 1);
  Block out;
  simd.DequantIntra(out.v, copy.v, table.get(), 7, 8);
  simd.DequantInter(out.v, copy.v, table.get(), 7, 0xFF);
  for (int j = 0; j < 64; ++j) EXPECT_EQ(copy[j], static_cast<int16_t>(j * 37 - 1000));
  simd.EndSimd();
}

INSTANTIATE_TEST_SUITE_P(Modes, DequantAgainstPlain,
                         testing::Combine(testing::ValuesIn(kSimdModes), testing::Values(0, 1)),
                         [](const testing::TestParamInfo<std::tuple<CPU_MODE, int>>& info) {
                           // Test names are the mode name followed by _H263 for kind 0 or _MPEG4
                           // for kind 1.
                           return Cat(ModeName(std::get<0>(info.param)), std::get<1>(info.param) ? "_MPEG4" : "_H263");
                         });

// ---------------------------------------------------------------------------
// Worked cases, through every mode.
// ---------------------------------------------------------------------------

struct Coef {
  int index;
  int value;
};

struct DequantCase {
  const char* name;
  int kind;  // 0 H.263, 1 MPEG-4
  bool intra;
  int q;
  int weight;  // uniform matrix
  int arg;     // DC scaler (intra) or row mask (inter)
  std::vector<Coef> levels;
  std::vector<Coef> expected;  // every other output is zero
};

class DequantCases : public testing::TestWithParam<std::tuple<DequantCase, CPU_MODE>> {};

TEST_P(DequantCases, GivesTheExpectedBlock) {
  const auto& [c, mode] = GetParam();
  const QUANT_OPS ops = QuantOps(mode, c.kind);
  auto table = std::make_unique<QuantTable>();
  const std::vector<uint8_t> matrix = UniformMatrix(c.weight);
  ops.SetupQuantMatrix(table.get(), matrix.data(), nullptr, c.intra ? 1 : 0);
  Block levels, out, expected;
  for (const Coef& l : c.levels) levels[l.index] = static_cast<int16_t>(l.value);
  for (const Coef& e : c.expected) expected[e.index] = static_cast<int16_t>(e.value);
  // The value 99 appears in no expected block, so any output left unwritten fails.
  for (int j = 0; j < 64; ++j) out[j] = 99;  // every output is written
  if (c.intra) {
    ops.DequantIntra(out.v, levels.v, table.get(), c.q, c.arg);
  } else {
    ops.DequantInter(out.v, levels.v, table.get(), c.q, c.arg);
  }
  // The mode is ended before the results are compared.
  ops.EndSimd();
  for (int j = 0; j < 64; ++j) EXPECT_EQ(out[j], expected[j]) << "index " << j;
}

// Worked numbers: with MPEG-4, W 16 and q 1, level ±1 gives ±2, while W 10 gives ±1. DC 100 * 46
// clips to 2047. In the inter cases, whenever the outputs sum to an even number, entry 63 changes
// by one: 7 + 7 = 14 turns 7 into 6; -2048 becomes -2047; an empty mask gives 1. With H.263 and q
// 4, a level of 1 gives 2 * 4 + 3 = 11.
const DequantCase kDequantCases[] = {
    {"Mpeg4IntraW16", 1, true, 1, 16, 1, {{1, 1}, {2, -1}}, {{1, 2}, {2, -2}}},
    {"Mpeg4IntraW10Truncates", 1, true, 1, 10, 1, {{1, 1}, {2, -1}}, {{1, 1}, {2, -1}}},
    {"Mpeg4IntraDcClipsHigh", 1, true, 5, 16, 46, {{0, 100}}, {{0, 2047}}},
    {"Mpeg4IntraDcClipsLow", 1, true, 5, 16, 46, {{0, -100}}, {{0, -2048}}},
    {"Mpeg4IntraDcClipsLargeProduct", 1, true, 5, 16, 46, {{0, 1000}}, {{0, 2047}}},
    {"Mpeg4IntraNoMismatchControl", 1, true, 2, 16, 8, {{0, 1}}, {{0, 8}}},
    {"Mpeg4InterSingleLevel", 1, false, 2, 16, 0x01, {{0, 1}}, {{0, 6}, {63, 1}}},
    {"Mpeg4InterLastBecomesEven", 1, false, 1, 16, 0x81, {{0, 3}, {63, 3}}, {{0, 7}, {63, 6}}},
    {"Mpeg4InterLastAtLowerClip", 1, false, 31, 255, 0x80, {{63, -2000}}, {{63, -2047}}},
    {"Mpeg4InterOddSumUnchanged", 1, false, 1, 16, 0x01, {{3, 1}}, {{3, 3}}},
    {"Mpeg4InterEmptyMask", 1, false, 9, 16, 0x00, {}, {{63, 1}}},
    {"Mpeg4InterLevelOutsideMask", 1, false, 9, 16, 0x02, {{0, 5}}, {{63, 1}}},
    {"H263IntraQ4", 0, true, 4, 16, 8, {{1, 1}, {2, -1}, {0, 3}}, {{1, 11}, {2, -11}, {0, 24}}},
    {"H263IntraQ5", 0, true, 5, 16, 8, {{9, 2}}, {{9, 25}}},
    {"H263IntraClip", 0, true, 31, 16, 8, {{5, 600}, {6, -600}}, {{5, 2047}, {6, -2048}}},
    {"H263InterIndexZero", 0, false, 4, 16, 0x01, {{0, 1}}, {{0, 11}}},
    {"H263InterEmptyMask", 0, false, 4, 16, 0x00, {}, {}},
    {"H263InterExtremeLevels", 0, false, 1, 16, 0x01, {{1, -32768}, {2, 32767}}, {{1, -2048}, {2, 2047}}},
};

// Every worked case is crossed with every mode; a test name is the case name, an underscore and
// the mode name.
INSTANTIATE_TEST_SUITE_P(Worked, DequantCases,
                         testing::Combine(testing::ValuesIn(kDequantCases), testing::ValuesIn(kAllModes)),
                         [](const testing::TestParamInfo<std::tuple<DequantCase, CPU_MODE>>& info) {
                           return Cat(std::get<0>(info.param).name, "_", ModeName(std::get<1>(info.param)));
                         });

// ---------------------------------------------------------------------------
// Quantiser tables.
// ---------------------------------------------------------------------------

TEST(QuantTables, RowsOfEachMethod) {
  struct Rows {
    CPU_MODE mode;
    int intraM, interM;  // multiplier per q x W
    bool simdInterK;     // inter offset (q W) >> 1 instead of q W
  };
  auto intra = std::make_unique<QuantTable>(), inter = std::make_unique<QuantTable>();
  // The x86 and SSE2 MPEG-4 rows differ. Example: q 17 at index 5 (W 23) has qW = 391, so the
  // intra M row holds 782 under x86 and 1564 under SSE2. The inter K row holds 391 under x86 and
  // 391 >> 1 = 195 under SSE2.
  for (const Rows& r : {Rows{CPU_MODE_X86, 2, 2, false}, Rows{CPU_MODE_SSE2, 4, 2, true}}) {
    const QUANT_OPS ops = QuantOps(r.mode, 1);
    ops.SetupQuantMatrix(intra.get(), kDefaultIntra.data(), nullptr, 1);
    ops.SetupQuantMatrix(inter.get(), kDefaultIntra.data(), nullptr, 0);
    for (int q : {1, 2, 17, 31})
      for (int j : {0, 5, 63}) {
        const int w = kDefaultIntra[static_cast<size_t>(j)];
        EXPECT_EQ(internal::QuantRowM(intra.get(), q)[j], r.intraM * q * w);
        // The intra K row is zero in both modes.
        EXPECT_EQ(internal::QuantRowK(intra.get(), q)[j], 0);
        EXPECT_EQ(internal::QuantRowM(inter.get(), q)[j], r.interM * q * w);
        EXPECT_EQ(internal::QuantRowK(inter.get(), q)[j], r.simdInterK ? (q * w) >> 1 : q * w);
      }
  }
}

TEST(QuantTables, H263IgnoresMatrixAndIntraFlag) {
  auto intra = std::make_unique<QuantTable>(), inter = std::make_unique<QuantTable>();
  for (CPU_MODE mode : kAllModes) {
    const QUANT_OPS ops = QuantOps(mode, 0);
    ops.SetupQuantMatrix(intra.get(), kDefaultIntra.data(), nullptr, 1);
    ops.SetupQuantMatrix(inter.get(), UniformMatrix(3).data(), nullptr, 0);
    // An intra table built from the default matrix and an inter table built from an all-3 matrix
    // must be identical byte for byte.
    EXPECT_EQ(std::memcmp(intra.get(), inter.get(), sizeof(QuantTable)), 0);
    for (int q = 1; q <= 31; ++q) {
      EXPECT_EQ(internal::QuantRowM(intra.get(), q)[7], 2 * q);
      // For H.263 the K row holds q when q is odd and q - 1 when it is even. Example: q 4 gives M
      // 8 and K 3, and q 5 gives M 10 and K 5, the values behind the worked results 11 and 25.
      EXPECT_EQ(internal::QuantRowK(intra.get(), q)[7], (q & 1) ? q : q - 1);
    }
  }
}

}  // namespace
}  // namespace qel::dsp::test
