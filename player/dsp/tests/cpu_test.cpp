// Processor detection, the probe cache, the selectors and the clip table.
#include <cstring>
#include <thread>

#include "test_util.h"

namespace qel::dsp::test {
namespace {

TEST(CpuDetect, ModeFollowsTheStrongestFeature) {
  struct Case {
    CPU_FEATURE features;
    CPU_MODE mode;
  };
  // Each row pairs a feature mask with the mode expected from it. The last two rows show that the
  // highest SIMD bit decides on its own: SSE2 without CPUID or MMX still gives the SSE2 mode. A
  // mask of 0 falls back to the plain x86 mode.
  const Case cases[] = {
      {0, CPU_MODE_X86},
      {CPU_FEATURE_CPUID, CPU_MODE_X86},
      {CPU_FEATURE_CPUID | CPU_FEATURE_MMX, CPU_MODE_MMX},
      {CPU_FEATURE_CPUID | CPU_FEATURE_MMX | CPU_FEATURE_SSE, CPU_MODE_SSE},
      {CPU_FEATURE_CPUID | CPU_FEATURE_MMX | CPU_FEATURE_SSE | CPU_FEATURE_SSE2, CPU_MODE_SSE2},
      {CPU_FEATURE_SSE2, CPU_MODE_SSE2},  // SSE2 wins whatever else is reported
      {CPU_FEATURE_SSE, CPU_MODE_SSE},
  };
  // Streaming the mask after a failure prints which row of the table broke.
  for (const Case& c : cases) EXPECT_EQ(internal::ModeFromFeatures(c.features), c.mode) << c.features;
}

TEST(CpuDetect, X86_64AlwaysDetectsSse2) {
  // SSE2 is part of the x86-64 baseline, so on that platform detection is expected to reach the
  // SSE2 mode. GetCpuFeatures with an empty mask is expected to report all four feature bits with
  // state 0.
  EXPECT_EQ(DetectCpuMode(), CPU_MODE_SSE2);
  CPU_INFO info{};
  GetCpuFeatures(&info, 0);
  EXPECT_EQ(info.state, 0u);
  EXPECT_EQ(info.features, CPU_FEATURE_CPUID | CPU_FEATURE_MMX | CPU_FEATURE_SSE | CPU_FEATURE_SSE2);
}

TEST(CpuDetect, ProbesOnceAndMasksOnlyTheRecord) {
  CPU_INFO info{};
  // The call returns the record it filled.
  EXPECT_EQ(GetCpuFeatures(&info, 0), &info);
  const int probes = internal::CpuProbeCount();
  // A count of exactly 1 means the hardware query ran once in this process and every later call
  // reads the cached result.
  EXPECT_EQ(probes, 1);
  // A nonzero second argument clears those bits in the caller's record only. The next call with 0
  // brings SSE2 back, which shows the cache itself was never masked.
  GetCpuFeatures(&info, CPU_FEATURE_SSE2 | CPU_FEATURE_SSE);
  EXPECT_EQ(info.features, CPU_FEATURE_CPUID | CPU_FEATURE_MMX);
  GetCpuFeatures(&info, 0);
  EXPECT_TRUE(info.features & CPU_FEATURE_SSE2);
  // Eight threads run the cached path and the explicit probe entry point at the same time. The
  // probe counter must not move, so neither path repeats the query once a result is cached, even
  // under concurrency.
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      CPU_INFO local{};
      for (int k = 0; k < 100; ++k) GetCpuFeatures(&local, 0);
      ProbeCpuFeatures();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(internal::CpuProbeCount(), probes);
}

TEST(CpuDetect, DefaultEndSimd) {
  // MMX and SSE map to the epilogue that issues EMMS, while the other listed mode values map to
  // the function that does nothing.
  EXPECT_EQ(GetEndSimdFunc(CPU_MODE_MMX), &internal::EndSimdEmms);
  EXPECT_EQ(GetEndSimdFunc(CPU_MODE_SSE), &internal::EndSimdEmms);
  for (int mode : {1, 4, 5, 7, 0}) EXPECT_EQ(GetEndSimdFunc(static_cast<CPU_MODE>(mode)), &internal::EndSimdNone);
  GetEndSimdFunc(CPU_MODE_MMX)();  // runs EMMS
}

// One row of expected instance names per mode, plus whether that mode's block, image and quantiser
// instances end with EMMS.
struct Names {
  CPU_MODE mode;
  const char* mb;
  const char* img;
  const char* h263;
  const char* mpeg4;
  const char* gmc;
  bool emms;
};

class SelectorNames : public testing::TestWithParam<Names> {};

TEST_P(SelectorNames, CopiesTheInstanceOfTheMode) {
  const Names& n = GetParam();
  MB_OPS mb{};
  IMG_OPS img{};
  QUANT_OPS q0{}, q1{}, q2{};
  GMC_OPS gmc{};
  // Every selector reports success with 1 for each row of the table, including the raw values 5
  // and 0.
  EXPECT_EQ(SelectMbOps(&mb, n.mode), 1);
  EXPECT_EQ(SelectImgOps(&img, n.mode), 1);
  EXPECT_EQ(SelectQuantOps(&q0, n.mode, QUANT_KIND_H263), 1);
  EXPECT_EQ(SelectQuantOps(&q1, n.mode, QUANT_KIND_MPEG4), 1);
  // Kind 2 is neither named kind, and the name check below expects it to fall back to the MPEG4
  // instance.
  EXPECT_EQ(SelectQuantOps(&q2, n.mode, 2), 1);
  EXPECT_EQ(SelectGmcOps(&gmc, n.mode), 1);
  EXPECT_STREQ(mb.name, n.mb);
  EXPECT_STREQ(img.name, n.img);
  EXPECT_STREQ(q0.name, n.h263);
  EXPECT_STREQ(q1.name, n.mpeg4);
  EXPECT_STREQ(q2.name, n.mpeg4);
  EXPECT_STREQ(gmc.name, n.gmc);
  const VoidFn end = n.emms ? &internal::EndSimdEmms : &internal::EndSimdNone;
  EXPECT_EQ(mb.EndSimd, end);
  EXPECT_EQ(img.EndSimd, end);
  EXPECT_EQ(q0.EndSimd, end);
  EXPECT_EQ(q1.EndSimd, end);
  // The GMC selector follows its own rule: the SSE and SSE2 rows name the C instance, so only the
  // MMX mode pairs its GMC instance with EMMS.
  EXPECT_EQ(gmc.EndSimd, n.mode == CPU_MODE_MMX ? &internal::EndSimdEmms : &internal::EndSimdNone);
  // Both prediction slots are left null in the GMC instance of every mode in the table.
  EXPECT_EQ(gmc.LumaPredict, nullptr);
  EXPECT_EQ(gmc.ChromaPredict, nullptr);
  // Slots the decoder calls are filled in every instance.
  for (const QUANT_OPS* q : {&q0, &q1}) {
    EXPECT_NE(q->SetupQuantMatrix, nullptr);
    EXPECT_NE(q->DequantIntra, nullptr);
    EXPECT_NE(q->DequantInter, nullptr);
    EXPECT_NE(q->Clear64, nullptr);
    EXPECT_NE(q->IdctInPlace, nullptr);
    EXPECT_NE(q->IdctPut, nullptr);
    EXPECT_NE(q->IdctAdd, nullptr);
  }
  EXPECT_NE(mb.UpsamplePut, nullptr);
  EXPECT_NE(mb.UpsampleAdd, nullptr);
  EXPECT_NE(mb.PadEdges, nullptr);
  EXPECT_NE(mb.SmoothHorizontalEdge, nullptr);
  EXPECT_NE(mb.SmoothVerticalEdge, nullptr);
  EXPECT_NE(mb.HalfpelPlanes, nullptr);
  // Each motion-compensation table must hold twelve non-null half-sample entries at slots 0..11
  // and eighteen quarter-sample entries at slots 12..29.
  for (const MC_OPS* mc : {mb.McRound0, mb.McRound1, mb.McAverage}) {
    ASSERT_NE(mc, nullptr);
    for (int k = 0; k < 12; ++k) EXPECT_NE(HpelSlot(*mc, k), nullptr) << k;
    for (int k = 12; k < 30; ++k) EXPECT_NE(QpelSlot(*mc, k), nullptr) << k;
  }
  // Ends the SIMD section, so a following test does not start with MMX state pending.
  mb.EndSimd();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SelectorNames,
    testing::Values(Names{CPU_MODE_X86, "MB-x86", "IMG--C-", "H263-C", "MPEG4-C", "GMC--C-", false},
                    Names{CPU_MODE_MMX, "MB-MMX", "IMG-MMX", "H263-MMX", "MPEG4-MMX", "GMC-MMX", true},
                    Names{CPU_MODE_SSE, "MB-SSE", "IMG-SSE", "H263-SSE", "MPEG4-SSE", "GMC--C-", true},
                    Names{CPU_MODE_SSE2, "MB-SSE2", "IMG-SSE2", "H263-SSE2", "MPEG4-SSE2", "GMC--C-", true},
                    Names{static_cast<CPU_MODE>(5), "MB-Ref", "IMG--C-", "H263-C", "MPEG4-C", "GMC--C-", false},
                    Names{static_cast<CPU_MODE>(0), "MB--C-", "IMG--C-", "H263-C", "MPEG4-C", "GMC--C-", false}),
    [](const testing::TestParamInfo<Names>& info) { return Cat(static_cast<int>(info.param.mode)); });

TEST(Selectors, AutoModeGivesTheDetectedInstances) {
  MB_OPS a{}, b{};
  SelectMbOps(&a, CPU_MODE_AUTO);
  SelectMbOps(&b, DetectCpuMode());
  // Comparing raw bytes requires the auto path to produce exactly the instance that the detected
  // mode selects, pointer for pointer.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
  IMG_OPS ia{}, ib{};
  SelectImgOps(&ia, CPU_MODE_AUTO);
  SelectImgOps(&ib, DetectCpuMode());
  EXPECT_EQ(std::memcmp(&ia, &ib, sizeof(ia)), 0);
  GMC_OPS ga{}, gb{};
  SelectGmcOps(&ga, CPU_MODE_AUTO);
  SelectGmcOps(&gb, DetectCpuMode());
  EXPECT_EQ(std::memcmp(&ga, &gb, sizeof(ga)), 0);
  for (int kind : {0, 1}) {
    QUANT_OPS qa{}, qb{};
    SelectQuantOps(&qa, CPU_MODE_AUTO, kind);
    SelectQuantOps(&qb, DetectCpuMode(), kind);
    EXPECT_EQ(std::memcmp(&qa, &qb, sizeof(qa)), 0);
  }
  a.EndSimd();
}

TEST(Selectors, SetUpSlotOfEachInstance) {
  // Only the plain x86 and mode-5 instances need no table set-up. Mode 0 builds the clip table,
  // and every SIMD mode builds the quarter-sample tap tables.
  EXPECT_EQ(MbOps(CPU_MODE_X86).InitTables, nullptr);
  EXPECT_EQ(MbOps(static_cast<CPU_MODE>(5)).InitTables, nullptr);
  EXPECT_EQ(MbOps(static_cast<CPU_MODE>(0)).InitTables, &InitClipTable);
  for (CPU_MODE mode : kSimdModes) EXPECT_EQ(MbOps(mode).InitTables, &internal::InitQpelTables);
  // After a SIMD selection the tap tables exist.
  MbOps(CPU_MODE_SSE2);
  // Entry [0][1][0] is filter 0's first weight times the value 1, which is -1, the first entry of
  // the weights checked in QpelTapTables.
  EXPECT_EQ(internal::QpelTapTables()[0][1][0], -1);
}

// The sharing between instances that the processor modes rely on: the
// quarter-sample members are the same routines in the three SIMD modes, and
// the first-pass slots of the averaging table store without averaging.
TEST(Selectors, SharedMembers) {
  const MB_OPS mmx = MbOps(CPU_MODE_MMX), sse = MbOps(CPU_MODE_SSE), sse2 = MbOps(CPU_MODE_SSE2);
  for (int k = 12; k < 30; ++k) {
    // Slots 12..29 are compared pairwise across MMX, SSE and SSE2 to show that they are the same
    // routines.
    EXPECT_EQ(QpelSlot(*mmx.McRound0, k), QpelSlot(*sse.McRound0, k));
    EXPECT_EQ(QpelSlot(*mmx.McAverage, k), QpelSlot(*sse2.McAverage, k));
  }
  for (const MB_OPS* mb : {&mmx, &sse, &sse2}) {
    for (int k = 0; k < 3; ++k) {
      for (const MC_OPS* t : {mb->McRound0, mb->McRound1})
        EXPECT_EQ(QpelSlot(*t, 15 + k), QpelSlot(*t, 12 + k));
      // In the averaging table, slots 15..17 and 24..26 hold McRound0's routines from 12..14 and
      // 21..23, so the first pass stores without averaging.
      EXPECT_EQ(QpelSlot(*mb->McAverage, 15 + k), QpelSlot(*mb->McRound0, 12 + k));
      EXPECT_EQ(QpelSlot(*mb->McAverage, 24 + k), QpelSlot(*mb->McRound0, 21 + k));
    }
  }
  // SSE2 takes up-sampling, padding and the half-sample planes from SSE, and vertical edge
  // smoothing from the plain instance.
  EXPECT_EQ(sse2.UpsamplePut, sse.UpsamplePut);
  EXPECT_EQ(sse2.PadEdges, sse.PadEdges);
  EXPECT_EQ(sse2.SmoothVerticalEdge, MbOps(CPU_MODE_X86).SmoothVerticalEdge);
  EXPECT_EQ(sse2.HalfpelPlanes, sse.HalfpelPlanes);
  // The flags word of the half-sample plane set is 1 for SSE, and so for SSE2, which shares it. It
  // is 0 for MMX and plain x86.
  EXPECT_EQ(sse.HalfpelPlanes->flags, 1);
  EXPECT_EQ(mmx.HalfpelPlanes->flags, 0);
  EXPECT_EQ(MbOps(CPU_MODE_X86).HalfpelPlanes->flags, 0);
  const QUANT_OPS qm = QuantOps(CPU_MODE_MMX, 1), qs = QuantOps(CPU_MODE_SSE, 1);
  // For quantiser kind 1, MMX and SSE share their dequantisers but carry different IDCT put
  // routines.
  EXPECT_EQ(qm.DequantIntra, qs.DequantIntra);
  EXPECT_EQ(qm.DequantInter, qs.DequantInter);
  EXPECT_NE(qm.IdctPut, qs.IdctPut);
  mmx.EndSimd();
}

TEST(ClipTable, CoversMinus512To767) {
  InitClipTable();
  const uint8_t* clip = ClipTable();
  // The pointer is indexed down to CLIP_TABLE_MIN, so it points inside the table at the entry for
  // 0. Each value saturates to 0..255; for example, -7 gives 0 and 300 gives 255.
  for (int v = CLIP_TABLE_MIN; v <= CLIP_TABLE_MAX; ++v)
    ASSERT_EQ(clip[v], v < 0 ? 0 : v > 255 ? 255 : v) << v;
  MbOps(static_cast<CPU_MODE>(0));  // runs InitClipTable through slot 1
  EXPECT_EQ(ClipTable()[CLIP_TABLE_MAX], 255);
}

TEST(QpelTapTables, EntriesAreWeightTimesValue) {
  internal::InitQpelTables();
  const auto* t = internal::QpelTapTables();
  // Rows 3 and 6 at value 255 are the weight rows {14,-3,2,-1} and {23,19,-6,3} times 255, for
  // example 14*255 = 3570 and 23*255 = 5865.
  const int16_t e4[4] = {3570, -765, 510, -255}, e7[4] = {5865, 4845, -1530, 765};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[3][255][i], e4[i]);
    EXPECT_EQ(t[6][255][i], e7[i]);
  }
  // Seventeen filters of four weights each; the table holds one row of products per 8-bit sample
  // value.
  const int16_t weights[17][4] = {
      {-1, 0, 0, 0},   {3, -1, 0, 0},   {-6, 3, -1, 0},   {14, -3, 2, -1},  {20, -6, 3, -1}, {20, 20, -6, 3},
      {23, 19, -6, 3}, {-7, 20, 20, -6}, {-6, 20, 20, -6}, {-6, 20, 20, -7}, {3, -6, 20, 20}, {3, -6, 19, 23},
      {-1, 3, -6, 20}, {-1, 2, -3, 14}, {0, -1, 3, -6},   {0, 0, -1, 3},    {0, 0, 0, -1}};
  for (int k = 0; k < 17; ++k)
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t[k][1][i], weights[k][i]);
      // Value 0 gives an all-zero row, and value 200 scales each weight, for example 20*200 =
      // 4000, which fits in int16_t.
      EXPECT_EQ(t[k][0][i], 0);
      EXPECT_EQ(t[k][200][i], weights[k][i] * 200);
    }
}

TEST(QpelTapTables, ConcurrentSelectionsLeaveTheSameTables) {
  // 17 filters x 256 values x 4 weights, the table's full layout, so one memcmp covers all of it.
  std::vector<int16_t> before(17 * 256 * 4);
  internal::InitQpelTables();
  std::memcpy(before.data(), internal::QpelTapTables(), before.size() * sizeof(int16_t));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      for (int k = 0; k < 50; ++k) {
        MB_OPS ops{};
        // (i + k) % 3 moves each thread through three SIMD modes, so selections that each set up
        // the tap tables overlap across threads.
        SelectMbOps(&ops, kSimdModes[(i + k) % 3]);
        ops.EndSimd();
      }
    });
  for (auto& t : threads) t.join();
  // Concurrent set-up must only ever rewrite the same values, leaving the table byte-identical.
  EXPECT_EQ(std::memcmp(before.data(), internal::QpelTapTables(), before.size() * sizeof(int16_t)), 0);
}

}  // namespace
}  // namespace qel::dsp::test
