// Video DSP kernels: ns per call of every slot in every processor mode. Each
// benchmark also times the plain member of the same slot on the same input
// and reports the counter "speedup" = plain time / this member's time.
#include <benchmark/benchmark.h>

#include <qel/dsp/dsp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace qel::dsp;

// Every benchmark is registered once per mode, and CPU_MODE_X86 is also the plain reference that
// each of them is compared with.
constexpr CPU_MODE kModes[] = {CPU_MODE_X86, CPU_MODE_MMX, CPU_MODE_SSE, CPU_MODE_SSE2};
// Any mode other than the first three is reported as SSE2.
const char* ModeName(CPU_MODE m) {
  switch (m) {
    case CPU_MODE_X86: return "x86";
    case CPU_MODE_MMX: return "MMX";
    case CPU_MODE_SSE: return "SSE";
    default: return "SSE2";
  }
}

// All random helpers advance this one shared state, so a benchmark's data depends on how many
// draws came before it in the run.
uint32_t g_seed = 0x2545F491u;
uint8_t RandomByte() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return static_cast<uint8_t>(g_seed >> 24);
}
// Returns a value in [lo, hi], both ends included. For (-800, 800) the modulus is 1601, and bits 8
// and up of the state are used.
int RandomInt(int lo, int hi) {
  g_seed = g_seed * 1664525u + 1013904223u;
  return lo + static_cast<int>((g_seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
}

// Nanoseconds per call of `fn` over one timed run of `calls` calls.
double TimePerCall(const std::function<void()>& fn, int calls) {
  // steady_clock makes the timing immune to wall-clock changes, and the figure is the average over
  // all calls of the run.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) fn();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

// Runs the benchmark loop over `member` and reports the speed-up against
// `plain`: both timed in alternating runs, the best run of each counts, so
// that load from other processes hits both alike.
void Measure(benchmark::State& state, const std::function<void()>& member, const std::function<void()>& plain) {
  // About 20 us per timed run.
  const double estimate = TimePerCall(plain, 10);
  // Aims at about 20000 ns per run: an estimate of 100 ns gives 200 calls. The result is clamped
  // to 10..2000, and max(estimate, 1) keeps a near-zero estimate from dividing by zero.
  const int calls = static_cast<int>(std::clamp(20000.0 / std::max(estimate, 1.0), 10.0, 2000.0));
  double plainNs = 1e30, memberNs = 1e30;
  // Plain and member take turns 25 times, and only each one's fastest run is kept.
  for (int run = 0; run < 25; ++run) {
    plainNs = std::min(plainNs, TimePerCall(plain, calls));
    memberNs = std::min(memberNs, TimePerCall(member, calls));
  }
  // The framework's own timing covers only the member; ClobberMemory keeps its stores from being
  // dropped as unused.
  for (auto _ : state) {
    member();
    benchmark::ClobberMemory();
  }
  state.counters["plain_ns"] = plainNs;
  state.counters["member_ns"] = memberNs;
  // A value above 1 means the member beats the plain version on the same inputs.
  state.counters["speedup"] = plainNs / memberNs;
}

// alignas(16) keeps every block's 64 coefficients on a 16-byte boundary, also inside a
// std::vector.
struct alignas(16) Block {
  int16_t v[64];
};

// Coefficient blocks shaped like decoded texture, in three equal shares in
// random order: a DC term with a few low frequencies, coefficients in the
// upper four rows, and coefficients anywhere with smaller values at higher
// frequencies.
std::vector<Block> RealisticBlocks(int count) {
  std::vector<Block> blocks(static_cast<size_t>(count));
  for (Block& b : blocks) {
    std::memset(b.v, 0, sizeof(b.v));
    // The DC term is always set, in [-800, 800]; later coefficients may overwrite it when row and
    // col are both 0.
    b.v[0] = static_cast<int16_t>(RandomInt(-800, 800));
    const int kind = RandomInt(0, 2);
    // Kind 0 sets 0-3 coefficients in rows 0-2 and columns 0-2. Kind 1 sets 2-12 in rows 0-3. Kind
    // 2 sets 4-20 anywhere.
    const int n = kind == 0 ? RandomInt(0, 3) : kind == 1 ? RandomInt(2, 12) : RandomInt(4, 20);
    const int span = kind == 0 ? 2 : kind == 1 ? 3 : 7;
    for (int k = 0; k < n; ++k) {
      const int row = RandomInt(0, span), col = RandomInt(0, kind == 0 ? 2 : 7);
      // The magnitude limit falls with frequency: 400 at (0,0), 400/11 = 36 at row 3, column 7.
      const int range = 400 / (1 + row + col);
      b.v[8 * row + col] = static_cast<int16_t>(RandomInt(-range, range));
    }
  }
  return blocks;
}

// --- QUANT_OPS ------------------------------------------------------------------

struct alignas(16) QuantTable {
  uint8_t bytes[QUANT_TABLE_BYTES];
};

void BM_Dequant(benchmark::State& state, CPU_MODE mode, int kind, bool intra) {
  QUANT_OPS ops{}, plain{};
  SelectQuantOps(&ops, mode, kind);
  SelectQuantOps(&plain, CPU_MODE_X86, kind);
  // Static storage gives both tables the struct's 16-byte alignment without stack alignment
  // concerns; each call rebuilds them before use.
  static QuantTable table, plainTable;
  uint8_t matrix[64];
  // Matrix entries rise from 16 to 47, two positions per step.
  for (int j = 0; j < 64; ++j) matrix[j] = static_cast<uint8_t>(16 + j / 2);
  ops.SetupQuantMatrix(&table, matrix, nullptr, intra);
  plain.SetupQuantMatrix(&plainTable, matrix, nullptr, intra);
  std::vector<Block> levels = RealisticBlocks(64);
  for (Block& b : levels)
    for (int16_t& v : b.v) v = static_cast<int16_t>(v / 16);
  Block out;
  size_t i = 0;
  auto run = [&](const QUANT_OPS& q, const QuantTable& t) {
    // i & 63 cycles through the 64 blocks, so member and plain see the same mix over a run.
    const Block& in = levels[i++ & 63];
    if (intra) {
      q.DequantIntra(out.v, in.v, &t, 7, 10);
    } else {
      q.DequantInter(out.v, in.v, &t, 7, 0x0F);
    }
  };
  // Both sides share out and i, so the choice of block keeps moving across the alternating runs.
  Measure(state, [&] { run(ops, table); }, [&] { run(plain, plainTable); });
  ops.EndSimd();
}

void BM_Clear64(benchmark::State& state, CPU_MODE mode) {
  QUANT_OPS ops{}, plain{};
  SelectQuantOps(&ops, mode, 1);
  SelectQuantOps(&plain, CPU_MODE_X86, 1);
  Block b;
  Measure(state, [&] { ops.Clear64(b.v); }, [&] { plain.Clear64(b.v); });
  ops.EndSimd();
}

enum class IdctForm { kInPlace, kPut, kAdd };

void BM_Idct(benchmark::State& state, CPU_MODE mode, IdctForm form) {
  QUANT_OPS ops{}, plain{};
  SelectQuantOps(&ops, mode, 1);
  SelectQuantOps(&plain, CPU_MODE_X86, 1);
  const std::vector<Block> blocks = RealisticBlocks(64);
  Block work;
  uint8_t pixels[8 * 32];
  for (uint8_t& p : pixels) p = RandomByte();
  size_t i = 0;
  auto run = [&](const QUANT_OPS& q) {
    const Block& in = blocks[i++ & 63];
    switch (form) {
      case IdctForm::kInPlace:
        // The in-place form overwrites its input, so the block is copied back each call; both
        // timings include that copy.
        work = in;
        q.IdctInPlace(work.v);
        break;
      // The pixel area has 8 rows at a stride of 32 bytes, and Put and Add write into it in place.
      case IdctForm::kPut: q.IdctPut(in.v, pixels, 32); break;
      case IdctForm::kAdd: q.IdctAdd(in.v, pixels, 32); break;
    }
  };
  Measure(state, [&] { run(ops); }, [&] { run(plain); });
  ops.EndSimd();
}

// --- MB_OPS ---------------------------------------------------------------------

void BM_PadEdges(benchmark::State& state, CPU_MODE mode) {
  MB_OPS ops{}, plain{};
  SelectMbOps(&ops, mode);
  SelectMbOps(&plain, CPU_MODE_X86);
  // 44 x 36 macroblocks give a 704 x 576 picture. The stride leaves room for one extra macroblock,
  // 16 pixels, on each side.
  const int mbw = 44, mbh = 36, stride = 16 * (mbw + 2);
  // The buffer holds the luma area with borders (38 macroblock rows) plus half as much again for
  // chroma.
  std::vector<uint8_t> pic(static_cast<size_t>(stride * 16 * (mbh + 2) * 3 / 2));
  for (uint8_t& p : pic) p = RandomByte();
  uint8_t* planes[3];
  // The luma origin sits 16 rows and 16 columns inside the border.
  planes[0] = pic.data() + 16 * stride + 16;
  // Chroma starts after the luma area with an 8-pixel border. Both chroma planes share its rows at
  // the full stride: planes[2] begins half a stride to the right of planes[1].
  planes[1] = pic.data() + 16 * (mbh + 2) * stride + 8 * stride + 8;
  planes[2] = planes[1] + stride / 2;
  Measure(state, [&] { ops.PadEdges(planes, 16 * mbw, 16 * mbh, stride); },
          [&] { plain.PadEdges(planes, 16 * mbw, 16 * mbh, stride); });
  ops.EndSimd();
}

void BM_Upsample(benchmark::State& state, CPU_MODE mode, bool add) {
  MB_OPS ops{}, plain{};
  SelectMbOps(&ops, mode);
  SelectMbOps(&plain, CPU_MODE_X86);
  std::vector<Block> blocks = RealisticBlocks(64);
  for (Block& b : blocks)
    for (int16_t& v : b.v) v = static_cast<int16_t>(v / 4);
  uint8_t dst[16 * 32];
  for (uint8_t& p : dst) p = RandomByte();
  size_t i = 0;
  // One expression picks the Add or Put slot, so both forms share the same call shape.
  auto run = [&](const MB_OPS& m) { (add ? m.UpsampleAdd : m.UpsamplePut)(dst, blocks[i++ & 63].v, 32); };
  Measure(state, [&] { run(ops); }, [&] { run(plain); });
  ops.EndSimd();
}

void BM_Smooth(benchmark::State& state, CPU_MODE mode, bool vertical) {
  MB_OPS ops{}, plain{};
  SelectMbOps(&ops, mode);
  SelectMbOps(&plain, CPU_MODE_X86);
  uint8_t pic[64 * 40];
  for (uint8_t& p : pic) p = RandomByte();
  auto run = [&](const MB_OPS& m) {
    if (vertical) {
      // The edge between columns 15 and 16 is smoothed starting on row 1 of a 64-byte-stride
      // picture.
      m.SmoothVerticalEdge(pic + 64 + 15, pic + 64 + 16, 64, 4);
    } else {
      // The edge between rows 15 and 16 of the same picture.
      m.SmoothHorizontalEdge(pic + 15 * 64, pic + 16 * 64, 4);
    }
  };
  Measure(state, [&] { run(ops); }, [&] { run(plain); });
  ops.EndSimd();
}

// --- MC_OPS ---------------------------------------------------------------------

const MC_OPS& Table(const MB_OPS& mb, int t) { return t == 0 ? *mb.McRound0 : t == 1 ? *mb.McRound1 : *mb.McAverage; }
const char* kTableNames[3] = {"Round0", "Round1", "Average"};

// A reference picture with borders and a destination, as the decoder has them.
struct McPictures {
  static constexpr int kStride = 16 * 46;
  // The reference has 64 rows. The scratch has 17 rows, enough for the size + 1 rows the first
  // quarter-sample pass writes for a 16-high block.
  McPictures() : ref(static_cast<size_t>(kStride * 64)), dst(ref.size()), scratch(static_cast<size_t>(kStride * 17)) {
    for (uint8_t& p : ref) p = RandomByte();
    for (uint8_t& p : dst) p = RandomByte();
  }
  // The source starts at row 20, column 37, which is not a multiple of 16; the output starts at
  // row 16, column 32.
  const uint8_t* src() const { return ref.data() + 20 * kStride + 37; }
  uint8_t* out() { return dst.data() + 16 * kStride + 32; }
  std::vector<uint8_t> ref, dst, scratch;
};

// One prediction of a size x size block at the half-sample position (k: 0
// copy, 1 H, 2 V, 3 HV) the way the decoder calls the slots.
void HalfPel(const MC_OPS& t, int size, int k, McPictures& p) {
  const int s = McPictures::kStride;
  // A 16x16 prediction takes two calls of slot k, the second one starting 8 rows lower; 8x8 uses
  // the slots from index 4 onward.
  if (size == 16) {
    HpelSlot(t, k)(p.out(), p.src(), s);
    HpelSlot(t, k)(p.out() + 8 * s, p.src() + 8 * s, s);
  } else {
    HpelSlot(t, 4 + k)(p.out(), p.src(), s);
  }
}

// One prediction at the quarter-sample position (dx, dy), as the decoder
// combines the slots (two passes through the scratch area when both are
// fractional).
void QuarterPel(const MC_OPS& t, int size, int dx, int dy, McPictures& p) {
  const int s = McPictures::kStride;
  const bool big = size == 16;
  // Each table is indexed by the fractional offset minus 1, separately for 16- and 8-wide blocks.
  static constexpr int kH16[3] = {13, 12, 14}, kH8[3] = {22, 21, 23};
  static constexpr int kT16[3] = {16, 15, 17}, kT8[3] = {25, 24, 26};
  static constexpr int kV16[3] = {19, 18, 20}, kV8[3] = {28, 27, 29};
  if (dx == 0 && dy == 0) {
    HalfPel(t, size, 0, p);
  } else if (dy == 0) {
    QpelSlot(t, (big ? kH16 : kH8)[dx - 1])(p.out(), p.src(), size, s);
  } else if (dx == 0) {
    QpelSlot(t, (big ? kV16 : kV8)[dy - 1])(p.out(), p.src(), size, s);
  } else {
    // The first pass writes size + 1 rows into the scratch area (17 for 16x16), and the vertical
    // pass then reads them back as its source.
    QpelSlot(t, (big ? kT16 : kT8)[dx - 1])(p.scratch.data(), p.src(), size + 1, s);
    QpelSlot(t, (big ? kV16 : kV8)[dy - 1])(p.out(), p.scratch.data(), size, s);
  }
}

void BM_HalfPel(benchmark::State& state, CPU_MODE mode, int table, int size, int k) {
  MB_OPS ops{}, plain{};
  SelectMbOps(&ops, mode);
  SelectMbOps(&plain, CPU_MODE_X86);
  McPictures p;
  Measure(state, [&] { HalfPel(Table(ops, table), size, k, p); }, [&] { HalfPel(Table(plain, table), size, k, p); });
  ops.EndSimd();
}

void BM_QuarterPel(benchmark::State& state, CPU_MODE mode, int table, int size, int dx, int dy) {
  MB_OPS ops{}, plain{};
  SelectMbOps(&ops, mode);
  SelectMbOps(&plain, CPU_MODE_X86);
  McPictures p;
  Measure(state, [&] { QuarterPel(Table(ops, table), size, dx, dy, p); },
          [&] { QuarterPel(Table(plain, table), size, dx, dy, p); });
  ops.EndSimd();
}

void Register() {
  // Each benchmark runs for at least 0.02 s, which keeps the long list quick.
  auto reg = [](const std::string& name, auto fn) { benchmark::RegisterBenchmark(name.c_str(), fn)->MinTime(0.02); };
  for (CPU_MODE mode : kModes) {
    const std::string m = ModeName(mode);
    // Kind 0 is registered as H263 and kind 1 as MPEG4, each in intra and inter form.
    for (int kind : {0, 1})
      for (bool intra : {true, false})
        reg("Dequant/" + std::string(kind ? "MPEG4" : "H263") + (intra ? "Intra/" : "Inter/") + m,
            [=](benchmark::State& s) { BM_Dequant(s, mode, kind, intra); });
    reg("Clear64/" + m, [=](benchmark::State& s) { BM_Clear64(s, mode); });
    const std::pair<const char*, IdctForm> forms[] = {
        {"IdctInPlace/", IdctForm::kInPlace}, {"IdctPut/", IdctForm::kPut}, {"IdctAdd/", IdctForm::kAdd}};
    for (const auto& [name, form] : forms) reg(name + m, [=](benchmark::State& s) { BM_Idct(s, mode, form); });
    reg("PadEdges704x576/" + m, [=](benchmark::State& s) { BM_PadEdges(s, mode); });
    reg("UpsamplePut/" + m, [=](benchmark::State& s) { BM_Upsample(s, mode, false); });
    reg("UpsampleAdd/" + m, [=](benchmark::State& s) { BM_Upsample(s, mode, true); });
    reg("SmoothHorizontalEdge/" + m, [=](benchmark::State& s) { BM_Smooth(s, mode, false); });
    reg("SmoothVerticalEdge/" + m, [=](benchmark::State& s) { BM_Smooth(s, mode, true); });
    // Each mode gets 3 tables x 2 sizes x (4 half-sample + 16 quarter-sample) = 120 motion
    // benchmarks, on top of 13 others: 133 per mode, 532 in all.
    for (int t = 0; t < 3; ++t)
      for (int size : {16, 8}) {
        const std::string sz = size == 16 ? "16x16" : "8x8";
        static const char* kHalf[4] = {"Copy", "H", "V", "HV"};
        for (int k = 0; k < 4; ++k)
          reg("HalfPel" + sz + "/" + kTableNames[t] + "/" + kHalf[k] + "/" + m,
              [=](benchmark::State& s) { BM_HalfPel(s, mode, t, size, k); });
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            reg("QuarterPel" + sz + "/" + kTableNames[t] + "/dx" + std::to_string(dx) + "dy" + std::to_string(dy) +
                    "/" + m,
                [=](benchmark::State& s) { BM_QuarterPel(s, mode, t, size, dx, dy); });
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registering before Initialize lets the command-line filter select among these dynamically
  // named benchmarks.
  Register();
  benchmark::Initialize(&argc, argv);
  // Leftover, unrecognised flags end the program with status 1 instead of being ignored.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
