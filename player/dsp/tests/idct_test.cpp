// Inverse DCT: the SIMD forms against a scalar model of the 16-bit transform
// and against each other, the plain transform against the SIMD one, the IEEE
// 1180-1990 accuracy procedure for both, and the worked cases.
#include <cmath>
#include <cstring>

#include "test_util.h"

namespace qel::dsp::test {
namespace {

// Clamps a 32-bit value to the int16_t range, the saturation that 16-bit SIMD adds and subtracts
// apply.
int16_t Sat16(int32_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Scalar model of the SIMD transform, written from its arithmetic: row pass
// with per-row constants and rounders in wrapping 32-bit sums, column pass in
// saturating 16-bit steps.
Block ModelSimdIdct(const Block& in) {
  // Four sets of seven row constants. Rows share them in pairs through kGroup, so row r multiplies
  // by kC[kGroup[r]].
  static const int32_t kC[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                                   {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                                   {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                                   {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
  // Rows 0 and 4 use set 0, rows 1 and 7 set 1, rows 2 and 6 set 2, and rows 3 and 5 set 3.
  static const int kGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
  // A per-row rounder is added to the even sums before the shift by 11, so each row rounds
  // differently. That is why a lone DC term can give row 0 a different value from the other rows.
  static const uint32_t kR[8] = {65535, 3612, 2271, 1203, 1023, 102, 398, 469};
  Block t;
  for (int r = 0; r < 8; ++r) {
    const int32_t* c = kC[kGroup[r]];
    const uint32_t c4 = static_cast<uint32_t>(c[0]), c2 = static_cast<uint32_t>(c[1]), c6 = static_cast<uint32_t>(c[2]);
    const uint32_t c1 = static_cast<uint32_t>(c[3]), c3 = static_cast<uint32_t>(c[4]), c5 = static_cast<uint32_t>(c[5]);
    const uint32_t c7 = static_cast<uint32_t>(c[6]);
    uint32_t x[8];
    // The uint32_t casts make overflow wrap modulo 2^32, as the hardware does, instead of being
    // undefined signed overflow. The sums are cast back to int32_t before the arithmetic shift.
    for (int i = 0; i < 8; ++i) x[i] = static_cast<uint32_t>(in[8 * r + i]);
    const uint32_t e[4] = {c4 * x[0] + c2 * x[2] + c4 * x[4] + c6 * x[6] + kR[r],
                           c4 * x[0] + c6 * x[2] - c4 * x[4] - c2 * x[6] + kR[r],
                           c4 * x[0] - c6 * x[2] - c4 * x[4] + c2 * x[6] + kR[r],
                           c4 * x[0] - c2 * x[2] + c4 * x[4] - c6 * x[6] + kR[r]};
    const uint32_t o[4] = {c1 * x[1] + c3 * x[3] + c5 * x[5] + c7 * x[7],
                           c3 * x[1] - c7 * x[3] - c1 * x[5] - c5 * x[7],
                           c5 * x[1] - c1 * x[3] + c7 * x[5] + c3 * x[7],
                           c7 * x[1] - c5 * x[3] + c3 * x[5] - c1 * x[7]};
    for (int k = 0; k < 4; ++k) {
      // Output k is even plus odd and output 7-k is even minus odd, each shifted right by 11 and
      // then saturated.
      t[8 * r + k] = Sat16(static_cast<int32_t>(e[k] + o[k]) >> 11);
      t[8 * r + 7 - k] = Sat16(static_cast<int32_t>(e[k] - o[k]) >> 11);
    }
  }
  auto add = [](int a, int b) { return static_cast<int>(Sat16(a + b)); };
  auto sub = [](int a, int b) { return static_cast<int>(Sat16(a - b)); };
  // Keeps the high half of the product, as a 16-bit high multiply does, with the arithmetic shift
  // rounding towards minus infinity.
  auto mul = [](int a, int k) { return (a * k) >> 16; };
  Block out;
  for (int col = 0; col < 8; ++col) {
    int X[8];
    for (int i = 0; i < 8; ++i) X[i] = t[8 * i + col];
    // Every add and sub saturates at each step, so intermediate overflow clamps as it does in the
    // SIMD column pass. This keeps the model bit-exact on the extreme blocks.
    const int tm35 = sub(add(mul(X[3], -21746), X[3]), X[5]);
    const int tp35 = add(add(mul(X[5], -21746), X[5]), X[3]);
    const int tp17 = add(mul(X[7], 13036), X[1]);
    const int tm17 = sub(mul(X[1], 13036), X[7]);
    const int b0 = add(tp17, tp35), b3 = sub(tm17, tm35), u = sub(tp17, tp35), w = add(tm17, tm35);
    int b1 = mul(add(w, u), 23170);
    // Doubling uses a saturating add rather than a shift, so it clamps at the 16-bit limits like
    // the SIMD add.
    b1 = add(b1, b1);
    int b2 = mul(sub(u, w), 23170);
    b2 = add(b2, b2);
    const int tp26 = add(mul(X[6], 27146), X[2]);
    const int tm26 = sub(mul(X[2], 27146), X[6]);
    const int p = add(X[0], X[4]), m = sub(X[0], X[4]);
    const int a0 = add(p, tp26), a3 = sub(p, tp26), a1 = add(m, tm26), a2 = sub(m, tm26);
    // The final shift by 6 adds no rounding term, so the rounding comes only from the row-pass
    // rounders.
    const int y[8] = {add(a0, b0) >> 6, add(a1, b1) >> 6, add(a2, b2) >> 6, add(a3, b3) >> 6,
                      sub(a3, b3) >> 6, sub(a2, b2) >> 6, sub(a1, b1) >> 6, sub(a0, b0) >> 6};
    for (int i = 0; i < 8; ++i) out[8 * i + col] = static_cast<int16_t>(y[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// IEEE 1180-1990 input generation and double-precision reference.
// ---------------------------------------------------------------------------

class IeeeRandom {
 public:
  // Uniform integer in [-low, high] by the procedure's generator.
  int Next(int low, int high) {
    // Linear congruential step in wrapping 32-bit arithmetic. Each IeeeRandom starts at state 1,
    // so every IeeeBlocks call replays the same sequence.
    state_ = state_ * 1103515245u + 12345u;
    // The mask keeps i at most 0x7FFFFFFE, so x stays below low + high + 1. With low = high = 5, x
    // lies in [0, 11), int(x) in 0..10, and the result in -5..5.
    const uint32_t i = state_ & 0x7FFFFFFEu;
    const double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF) * (low + high + 1);
    return static_cast<int>(x) - low;
  }

 private:
  uint32_t state_ = 1;
};

double Cos(int a, int b) {
  // Filled on the first call. Entry [x][u] scales by sqrt(1/8) for u = 0 and by 1/2 otherwise,
  // which makes the basis orthonormal.
  static double table[8][8];
  static bool built = false;
  if (!built) {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u)
        table[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
    built = true;
  }
  return table[a][b];
}

// Separable orthonormal transform in double precision: forward (samples to
// coefficients) or inverse.
void Transform(const double in[64], double out[64], bool inverse) {
  // The inverse uses the transposed basis, which undoes the forward transform because the basis is
  // orthonormal.
  auto coef = [inverse](int i, int j) { return inverse ? Cos(j, i) : Cos(i, j); };
  double t[64];
  for (int r = 0; r < 8; ++r)
    for (int j = 0; j < 8; ++j) {
      double s = 0;
      // The row pass fills t, then the column pass reads t and writes output column c.
      for (int i = 0; i < 8; ++i) s += in[8 * r + i] * coef(i, j);
      t[8 * r + j] = s;
    }
  for (int c = 0; c < 8; ++c)
    for (int j = 0; j < 8; ++j) {
      double s = 0;
      for (int i = 0; i < 8; ++i) s += t[8 * i + c] * coef(i, j);
      out[8 * j + c] = s;
    }
}

int Clamp(double v, int lo, int hi) {
  // lround rounds halves away from zero before the clamp to [lo, hi].
  const long r = std::lround(v);
  return static_cast<int>(r < lo ? lo : r > hi ? hi : r);
}

struct IeeeBlock {
  Block coefficients;
  int reference[64];
};

// The blocks of one run: random samples in [-low, high] (negated for sign -1),
// forward transformed and rounded to coefficients in -2048..2047, with the
// reference inverse rounded and clipped to -256..255.
std::vector<IeeeBlock> IeeeBlocks(int low, int high, int sign, int count) {
  IeeeRandom rnd;
  std::vector<IeeeBlock> blocks(static_cast<size_t>(count));
  for (IeeeBlock& b : blocks) {
    double samples[64], coeffs[64], rec[64];
    // Negating after the draw gives sign -1 runs the same magnitudes as the positive run.
    for (double& s : samples) s = sign * rnd.Next(low, high);
    Transform(samples, coeffs, false);
    double rounded[64];
    for (int i = 0; i < 64; ++i) {
      // Coefficients are rounded and clamped before the reference inverse is taken, so the
      // reference transforms exactly the input the IDCT under test receives.
      rounded[i] = Clamp(coeffs[i], -2048, 2047);
      b.coefficients[i] = static_cast<int16_t>(rounded[i]);
    }
    Transform(rounded, rec, true);
    for (int i = 0; i < 64; ++i) b.reference[i] = Clamp(rec[i], -256, 255);
  }
  return blocks;
}

struct IdctForm {
  const char* name;
  CPU_MODE mode;
};
const IdctForm kForms[] = {{"Plain", CPU_MODE_X86}, {"MMX", CPU_MODE_MMX}, {"SSE", CPU_MODE_SSE}, {"SSE2", CPU_MODE_SSE2}};

struct IeeeRange {
  int low, high, sign;
};

class Ieee1180 : public testing::TestWithParam<IeeeRange> {};

TEST_P(Ieee1180, MeetsTheAccuracyLimits) {
  const IeeeRange r = GetParam();
  constexpr int kBlocks = 10000;
  const std::vector<IeeeBlock> blocks = IeeeBlocks(r.low, r.high, r.sign, kBlocks);
  for (const IdctForm& form : kForms) {
    // Kind 1 only supplies the IDCT. The blocks are generated once, so every form sees identical
    // input.
    const QUANT_OPS ops = QuantOps(form.mode, 1);
    double sumErr[64] = {}, sumSq[64] = {};
    int peak = 0;
    for (const IeeeBlock& b : blocks) {
      Block out = b.coefficients;
      ops.IdctInPlace(out.v);
      for (int i = 0; i < 64; ++i) {
        // The reference was clipped to -256..255, so the output is clipped the same way before the
        // error is taken.
        const int v = out[i] < -256 ? -256 : out[i] > 255 ? 255 : out[i];
        const int e = v - b.reference[i];
        peak = std::max(peak, std::abs(e));
        sumErr[i] += e;
        sumSq[i] += e * e;
      }
    }
    ops.EndSimd();
    double totalErr = 0, totalSq = 0, worstMse = 0, worstMean = 0;
    for (int i = 0; i < 64; ++i) {
      totalErr += sumErr[i];
      totalSq += sumSq[i];
      worstMse = std::max(worstMse, sumSq[i] / kBlocks);
      worstMean = std::max(worstMean, std::fabs(sumErr[i] / kBlocks));
    }
    SCOPED_TRACE(form.name);
    EXPECT_LE(peak, 1);
    EXPECT_LE(worstMse, 0.06);
    // Per-position limits divide by kBlocks; the overall ones divide by all 640000 samples.
    EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::fabs(totalErr) / (64.0 * kBlocks), 0.0015);
  }
}

// {256, 255} draws samples in -256..255, {5, 5} in -5..5 and {300, 300} in -300..300, each with
// both signs.
INSTANTIATE_TEST_SUITE_P(Ranges, Ieee1180,
                         testing::Values(IeeeRange{256, 255, 1}, IeeeRange{256, 255, -1}, IeeeRange{5, 5, 1},
                                         IeeeRange{5, 5, -1}, IeeeRange{300, 300, 1}, IeeeRange{300, 300, -1}),
                         [](const testing::TestParamInfo<IeeeRange>& info) {
                           return Cat("L", info.param.low, "H", info.param.high, info.param.sign > 0 ? "Pos" : "Neg");
                         });

// ---------------------------------------------------------------------------
// SIMD forms against the model and each other; plain against SIMD.
// ---------------------------------------------------------------------------

// Blocks of every kind: realistic, sparse with large values, and the whole
// 16-bit range (which saturates the 16-bit arithmetic).
std::vector<Block> MixedBlocks() {
  std::vector<Block> blocks;
  // These 2000 blocks equal the start of the Ieee1180 run of the same range, because the generator
  // restarts at the same state.
  for (const IeeeBlock& b : IeeeBlocks(256, 255, 1, 2000)) blocks.push_back(b.coefficients);
  Rng rng(7);
  // Texture confined to the upper four rows or to row 0 (the transforms take
  // shorter paths for those).
  for (int n = 0; n < 1500; ++n) {
    Block b;
    // n % 3 == 0 confines values to the first 8 positions (row 0); otherwise they fall in the
    // first 32 (rows 0..3).
    const int span = n % 3 == 0 ? 8 : 32;
    for (int i = 0; i < span; ++i)
      if (rng.Uniform(0, 3) == 0) b[i] = static_cast<int16_t>(rng.Uniform(-2048, 2047));
    blocks.push_back(b);
  }
  for (int n = 0; n < 3000; ++n) {
    Block b;
    // Style 0 is sparse with full 16-bit values, style 1 is dense in -2048..2047, and style 2 is
    // dense over the whole int16_t range.
    const int style = n % 3;
    for (int i = 0; i < 64; ++i) {
      if (style == 0 && rng.Uniform(0, 7) != 0) continue;
      b[i] = static_cast<int16_t>(style == 1 ? rng.Uniform(-2048, 2047) : rng.Uniform(-32768, 32767));
    }
    blocks.push_back(b);
  }
  Block extreme;
  for (int16_t v : {int16_t{32767}, int16_t{-32768}}) {
    for (int i = 0; i < 64; ++i) extreme[i] = v;
    blocks.push_back(extreme);
    // For v = 32767, -v - 1 is -32768, and for v = -32768 it is 32767, so both extremes alternate
    // position by position.
    for (int i = 0; i < 64; ++i) extreme[i] = static_cast<int16_t>((i & 1) ? v : -v - 1);
    blocks.push_back(extreme);
  }
  return blocks;
}

class SimdIdct : public testing::TestWithParam<CPU_MODE> {};

TEST_P(SimdIdct, EqualsTheModelBitForBit) {
  const QUANT_OPS ops = QuantOps(GetParam(), 0);
  for (const Block& in : MixedBlocks()) {
    Block out = in;
    ops.IdctInPlace(out.v);
    // ASSERT stops at the first mismatching block instead of reporting thousands of failures.
    ASSERT_EQ(out, ModelSimdIdct(in));
  }
  ops.EndSimd();
}

TEST_P(SimdIdct, PutAndAddClipTheTransform) {
  const QUANT_OPS ops = QuantOps(GetParam(), 1);
  Rng rng(3);
  for (const Block& in : MixedBlocks()) {
    Block samples = in;
    ops.IdctInPlace(samples.v);
    // A random stride and offset check that Put and Add write only the 8x8 area at stride spacing.
    // The 16 spare bytes leave room for the offset.
    const int stride = rng.Uniform(8, 40);
    const int offset = rng.Uniform(0, 15);
    std::vector<uint8_t> put(static_cast<size_t>(offset + 8 * stride + 16)), add(put.size());
    rng.Fill(put.data(), put.size());
    rng.Fill(add.data(), add.size());
    const std::vector<uint8_t> before = add, putBefore = put;
    // Both calls take the untransformed coefficients. The expected samples come from the same
    // form's in-place transform.
    ops.IdctPut(in.v, put.data() + offset, stride);
    ops.IdctAdd(in.v, add.data() + offset, stride);
    for (size_t i = 0; i < put.size(); ++i) {
      const int rel = static_cast<int>(i) - offset;
      const int r = rel / stride, c = rel % stride;
      // rel < 0 is tested first, so the quotient and remainder of bytes before the block are never
      // used.
      if (rel < 0 || r >= 8 || c >= 8) {
        ASSERT_EQ(put[i], putBefore[i]) << "outside the block";
        ASSERT_EQ(add[i], before[i]) << "outside the block";
        continue;
      }
      const int s = samples[8 * r + c];
      ASSERT_EQ(put[i], std::clamp(s, 0, 255));
      ASSERT_EQ(add[i], std::clamp(before[i] + s, 0, 255));
    }
  }
  ops.EndSimd();
}

INSTANTIATE_TEST_SUITE_P(Modes, SimdIdct, testing::ValuesIn(kSimdModes), ModeParamName);

TEST(SimdIdct, FormsAreIdentical) {
  // Instances taken from kinds 1 and 0 are mixed, and the three SIMD forms must still agree
  // exactly.
  const QUANT_OPS mmx = QuantOps(CPU_MODE_MMX, 1), sse = QuantOps(CPU_MODE_SSE, 0), sse2 = QuantOps(CPU_MODE_SSE2, 1);
  Rng rng(11);
  uint8_t dst[3][8 * 24];
  for (const Block& in : MixedBlocks()) {
    Block a = in, b = in, c = in;
    mmx.IdctInPlace(a.v);
    sse.IdctInPlace(b.v);
    sse2.IdctInPlace(c.v);
    ASSERT_EQ(a, b);
    ASSERT_EQ(a, c);
    rng.Fill(dst[0], sizeof(dst[0]));
    std::memcpy(dst[1], dst[0], sizeof(dst[0]));
    std::memcpy(dst[2], dst[0], sizeof(dst[0]));
    // With stride 24 and offset 3, the last row spans bytes 171..178 of the 192-byte buffer.
    mmx.IdctAdd(in.v, dst[0] + 3, 24);
    sse.IdctAdd(in.v, dst[1] + 3, 24);
    sse2.IdctAdd(in.v, dst[2] + 3, 24);
    ASSERT_EQ(std::memcmp(dst[0], dst[1], sizeof(dst[0])), 0);
    ASSERT_EQ(std::memcmp(dst[0], dst[2], sizeof(dst[0])), 0);
  }
  mmx.EndSimd();
}

TEST(PlainIdct, WithinOneOfTheSimdTransformOnRealisticBlocks) {
  const QUANT_OPS plain = QuantOps(CPU_MODE_X86, 1), simd = QuantOps(CPU_MODE_SSE2, 1);
  int differing = 0;
  const std::vector<IeeeBlock> blocks = IeeeBlocks(256, 255, 1, 5000);
  for (const IeeeBlock& b : blocks) {
    Block p = b.coefficients, s = b.coefficients;
    plain.IdctInPlace(p.v);
    simd.IdctInPlace(s.v);
    bool differs = false;
    for (int i = 0; i < 64; ++i) {
      ASSERT_LE(std::abs(p[i] - s[i]), 1);
      differs |= p[i] != s[i];
    }
    differing += differs;
  }
  // The plain transform must differ from the SIMD one on some blocks but not on all, and never by
  // more than 1 at any sample.
  EXPECT_GT(differing, 0);  // two different transforms
  EXPECT_LT(differing, static_cast<int>(blocks.size()));
}

// ---------------------------------------------------------------------------
// Worked cases.
// ---------------------------------------------------------------------------

class IdctCases : public testing::TestWithParam<CPU_MODE> {};

TEST_P(IdctCases, AllZeroGivesZero) {
  const QUANT_OPS ops = QuantOps(GetParam(), 1);
  Block b;
  ops.IdctInPlace(b.v);
  EXPECT_EQ(b, Block{});
  ops.EndSimd();
}

TEST_P(IdctCases, DcOfEightKGivesK) {
  const QUANT_OPS ops = QuantOps(GetParam(), 1);
  for (int k = -256; k <= 255; ++k) {
    Block b;
    b[0] = static_cast<int16_t>(8 * k);
    ops.IdctInPlace(b.v);
    // A DC of 8k must give exactly k everywhere. k runs over -256..255, so the DC spans
    // -2048..2040.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], k) << "k=" << k << " i=" << i;
  }
  ops.EndSimd();
}

// F[0][0] alone at values whose exact result is not an integer: the plain
// transform rounds every sample alike, the SIMD transform's row rounders give
// row 0 a different value from rows 1..7.
TEST_P(IdctCases, DcRoundingPattern) {
  const bool plain = GetParam() == CPU_MODE_X86;
  const QUANT_OPS ops = QuantOps(GetParam(), 1);
  struct Case {
    int dc, plainAll, simdRow0, simdOthers;
  };
  // The exact sample is dc / 8: 0.5, -0.5 and 1.5. Plain rounds these up everywhere (1, 0, 2),
  // while SIMD rows 1..7 come out one lower (0, -1, 1).
  for (const Case c : {Case{4, 1, 1, 0}, Case{-4, 0, 0, -1}, Case{12, 2, 2, 1}}) {
    Block b;
    b[0] = static_cast<int16_t>(c.dc);
    ops.IdctInPlace(b.v);
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(b[i], plain ? c.plainAll : (i < 8 ? c.simdRow0 : c.simdOthers)) << "dc " << c.dc << " i " << i;
  }
  ops.EndSimd();
}

TEST_P(IdctCases, PutAndAddClip) {
  const QUANT_OPS ops = QuantOps(GetParam(), 1);
  struct Case {
    int sample;  // every sample of the block
    int before;  // destination pixel (add form)
    int put, add;
  };
  // Each sample comes from a DC of 8 * sample. For example, 10 on a pixel of 250 gives 260, which
  // clips to 255, and -10 on 3 gives -7, which clips to 0.
  for (const Case c : {Case{-5, 0, 0, 0}, Case{300, 0, 255, 255}, Case{10, 250, 10, 255}, Case{-10, 3, 0, 0}}) {
    Block b;
    b[0] = static_cast<int16_t>(8 * c.sample);
    uint8_t put[8 * 8], add[8 * 8];
    std::memset(add, c.before, sizeof(add));
    ops.IdctPut(b.v, put, 8);
    ops.IdctAdd(b.v, add, 8);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(put[i], c.put) << c.sample;
      ASSERT_EQ(add[i], c.add) << c.sample;
    }
  }
  ops.EndSimd();
}

INSTANTIATE_TEST_SUITE_P(Modes, IdctCases, testing::ValuesIn(kAllModes), ModeParamName);

}  // namespace
}  // namespace qel::dsp::test
