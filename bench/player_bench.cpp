// Player benchmarks.
//
// BM_Players/N/size: N stream players, each fed its own copy of an
// ffmpeg-made MPEG-4 stream (looped) at full queue speed, each decoding and
// presenting at 25 frames a second into a headless window of the picture's
// size, for a few seconds of wall time. Reported: the processor time of the
// whole process per player and in cores, and the lowest and mean frame rate a
// player reached (25 = full rate).
//
// BM_Stretch*: one 704x576 YV12 picture converted and scaled into a
// 1280x1024 RGB32 image: the SSE2 routine, its plain twin, and libswscale
// (nearest-sample point scaling, the same operation, and its bilinear modes
// for scale).
//
// BM_Convert*: one D1 or CIF picture converted at its own size, SSE2 and AVX2,
// and libswscale's bilinear conversion of the same.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base_player.h"
#include "player_test_util.h"
#include "qel/window.h"
#include "yv12_stretch.h"

#ifdef QEL_BENCH_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using qel::player::CQELBasePlayer;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_Players(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const bool d1 = state.range(1) != 0;
  const int width = d1 ? 704 : 352, height = d1 ? 576 : 288;
  const auto vops = playertest::SplitVops(playertest::ReadFile(playertest::MediaDir() + (d1 ? "/d1.m4v" : "/cif.m4v")));
  const double seconds = 4.0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<qel::HeadlessWindow>> windows;
    std::vector<std::shared_ptr<CQELBasePlayer>> players;
    auto header = playertest::StreamHeader("ZMT");
    for (int i = 0; i < count; ++i) {
      windows.push_back(std::make_unique<qel::HeadlessWindow>(width, height));
      players.push_back(std::make_shared<CQELBasePlayer>(i, header.data()));
      players.back()->Play(windows.back()->hwnd());
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> feeders;
    for (int i = 0; i < count; ++i) {
      feeders.emplace_back([&, i] {
        uint32_t sn = 1;
        while (!stop) {
          for (const auto& vop : vops) {
            auto h = playertest::VideoHeader(sn++, vop.codingType == 0, static_cast<uint32_t>(vop.bytes.size()),
                                             d1 ? 4 : 2);
            if (players[i]->InputFrame(h, vop.bytes.data(), h.size, false) != 1 || stop) return;
          }
        }
      });
    }
    // Let every player fill its buffer and start, then measure.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<int> startFrames;
    for (auto& p : players) startFrames.push_back(p->PlayedFrames());
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    double minFps = 1e9, sumFps = 0;
    for (int i = 0; i < count; ++i) {
      const double fps = (players[i]->PlayedFrames() - startFrames[i]) / wall;
      minFps = std::min(minFps, fps);
      sumFps += fps;
    }
    stop = true;
    for (auto& p : players) p->StopInput();
    for (auto& t : feeders) t.join();
    for (auto& p : players) p->Shutdown();
    state.counters["cores"] = cpu / wall;
    state.counters["cpu_ms_per_player_s"] = cpu / wall / count * 1000.0;
    state.counters["min_fps"] = minFps;
    state.counters["mean_fps"] = sumFps / count;
  }
}
BENCHMARK(BM_Players)->Args({64, 0})->Args({16, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

struct Source {
  std::vector<uint8_t> y, u, v;
  qel::player::Yv12View view;
  explicit Source(int w = 704, int h = 576) : y(w * h), u((w / 2) * (h / 2)), v(u.size()) {
    std::mt19937 rng(5);
    for (auto& b : y) b = static_cast<uint8_t>(rng());
    for (auto& b : u) b = static_cast<uint8_t>(rng());
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    view = qel::player::Yv12View{y.data(), u.data(), v.data(), w, w / 2, w / 2, w, h};
  }
};

// BM_Convert/d1/path: one picture converted at its own size (what a present
// into a window of the picture's size does), nanoseconds per picture; path 0
// SSE2, 1 AVX2 (skipped where the processor has none).
void BM_Convert(benchmark::State& state) {
  const bool d1 = state.range(0) != 0;
  const int w = d1 ? 704 : 352, h = d1 ? 576 : 288;
  const bool avx2 = state.range(1) != 0;
  if (avx2 && !qel::player::CpuHasAvx2()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  Source src(w, h);
  std::vector<uint32_t> dst(static_cast<size_t>(w) * h);
  qel::player::CYv12Stretcher s(avx2 ? &qel::player::Yv12RowToRgb32Avx2 : &qel::player::Yv12RowToRgb32Sse2);
  for (auto _ : state) {
    s.Stretch(src.view, dst.data(), w, h, w * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Convert)->ArgNames({"d1", "avx2"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kNanosecond);

constexpr int kDstW = 1280, kDstH = 1024;

void StretchWith(benchmark::State& state, qel::player::Yv12RowFn row) {
  Source src;
  std::vector<uint32_t> dst(kDstW * kDstH);
  qel::player::CYv12Stretcher s(row);
  for (auto _ : state) {
    s.Stretch(src.view, dst.data(), kDstW, kDstH, kDstW * 4);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kDstW) * kDstH, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StretchSse2(benchmark::State& state) { StretchWith(state, &qel::player::Yv12RowToRgb32Sse2); }
void BM_StretchPlain(benchmark::State& state) { StretchWith(state, &qel::player::Yv12RowToRgb32C); }
void BM_StretchAvx2(benchmark::State& state) {
  if (!qel::player::CpuHasAvx2()) {
    state.SkipWithError("no AVX2 here");
    return;
  }
  StretchWith(state, &qel::player::Yv12RowToRgb32Avx2);
}
BENCHMARK(BM_StretchSse2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchPlain)->Unit(benchmark::kMicrosecond);

#ifdef QEL_BENCH_SWSCALE
void BM_Swscale(benchmark::State& state) {
  Source src;
  std::vector<uint32_t> dst(kDstW * kDstH);
  SwsContext* ctx = sws_getContext(704, 576, AV_PIX_FMT_YUV420P, kDstW, kDstH, AV_PIX_FMT_BGR0,
                                   static_cast<int>(state.range(0)), nullptr, nullptr, nullptr);
  const uint8_t* planes[3] = {src.y.data(), src.u.data(), src.v.data()};
  const int strides[3] = {704, 352, 352};
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(dst.data())};
  const int outStride[1] = {kDstW * 4};
  for (auto _ : state) {
    sws_scale(ctx, planes, strides, 0, 576, out, outStride);
    benchmark::DoNotOptimize(dst.data());
  }
  sws_freeContext(ctx);
  state.counters["Mpix/s"] = benchmark::Counter(static_cast<double>(kDstW) * kDstH, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Swscale)->Arg(SWS_POINT)->Arg(SWS_FAST_BILINEAR)->Arg(SWS_BILINEAR)->Unit(benchmark::kMicrosecond);

// The same-size conversion of BM_Convert by libswscale (bilinear, as the
// ffmpeg side of bench_views converts).
void BM_ConvertSwscale(benchmark::State& state) {
  const bool d1 = state.range(0) != 0;
  const int w = d1 ? 704 : 352, h = d1 ? 576 : 288;
  Source src(w, h);
  std::vector<uint32_t> dst(static_cast<size_t>(w) * h);
  SwsContext* ctx = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  const uint8_t* planes[3] = {src.y.data(), src.u.data(), src.v.data()};
  const int strides[3] = {w, w / 2, w / 2};
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(dst.data())};
  const int outStride[1] = {w * 4};
  for (auto _ : state) {
    sws_scale(ctx, planes, strides, 0, h, out, outStride);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
}
BENCHMARK(BM_ConvertSwscale)->ArgName("d1")->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
