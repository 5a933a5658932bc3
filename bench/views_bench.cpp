// Live views next to what a user could build from ffmpeg's libraries, both
// sides in one process and one run, on the same streams (bench/make_views_media.sh:
// ffmpeg's mpeg4 encoder with default threads, -bf 2 -g 50, testsrc2 with noise).
//
// BM_Views/N/d1/present: N views, one thread each, 25 pictures a second.
//   ours:   N stream players fed at full queue speed by a thread each, each
//           presenting into a headless window of the picture's size
//           (present = 1) or handing every picture to a decode callback
//           without a window (present = 0);
//   ffmpeg: N threads, each decoding with libavcodec's native mpeg4 decoder
//           (one thread), paced to 25 pictures a second, and with present = 1
//           converting with libswscale (bilinear) to RGB32 of the same size and
//           copying the image once, as a window would take it.
//   The two sides run in turn, several rounds, the order alternating; each
//   round measures the processor time of the whole process over a few
//   seconds after a settling time. Reported: the median cores of each side,
//   the median ratio ours / ffmpeg and its lowest and highest round, the
//   lowest frame rate a view reached on each side and the frames our players
//   refused (0: no picture lost).
//
// BM_DecoderVsFfmpeg/d1/in_place: the decoder alone, unpaced, one thread, on
//   the whole stream, next to libavcodec in the same rounds: milliseconds of
//   thread processor time per picture and ffmpeg / ours (above 1: ours is
//   faster). in_place 0 copies each picture into the player's layout, 1 hands
//   it out where the decoder keeps it, as libavcodec does.
//
// BM_PacedDecoders/N/d1: the decoders alone as live views run them: N
//   threads, each decoding its own copy of the stream one picture every 40 ms
//   (our decoder with its picture memory, pictures handed out in place;
//   libavcodec with one thread), so that each decoder's memory is cold again
//   at every picture. Reported: cores of each side, ours / ffmpeg, and the
//   milliseconds of processor time per picture of each side.
//
// Rounds: QEL_BENCH_ROUNDS (default 5). Pin the program to quiet cores.
// QEL_BENCH_OURS_ONLY=1 leaves ffmpeg's side out of BM_Views and
// BM_PacedDecoders (for profiling).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_player.h"
#include "qel_decoder.h"
#include "player_test_util.h"
#include "qel/window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using qel::player::CQELBasePlayer;
using Clock = std::chrono::steady_clock;

constexpr double kSettleSeconds = 1.0;
constexpr double kMeasureSeconds = 4.0;

double CpuSeconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

int Rounds() {
  const char* env = std::getenv("QEL_BENCH_ROUNDS");
  const int n = env ? std::atoi(env) : 5;
  return n > 0 ? n : 5;
}

// QEL_BENCH_OURS_ONLY=1 runs our side alone (for profiling it).
bool OnlyOurs() { return std::getenv("QEL_BENCH_OURS_ONLY") != nullptr; }

struct Media {
  int width, height;
  std::vector<playertest::Vop> vops;
};

const Media& LoadMedia(bool d1) {
  static const Media cif{352, 288, playertest::SplitVops(playertest::ReadFile(VIEWS_MEDIA_DIR "/cif_noise.m4v"))};
  static const Media big{704, 576, playertest::SplitVops(playertest::ReadFile(VIEWS_MEDIA_DIR "/d1_noise.m4v"))};
  return d1 ? big : cif;
}

// What one side reached in one round.
struct Round {
  double cores = 0;
  double minFps = 0;
};

// Runs the side's views (started by start, each reporting its pictures
// through frames()), measures, then stops them.
template <typename Side>
Round Measure(Side& side, int count) {
  side.Start();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
  std::vector<long> start(count);
  for (int i = 0; i < count; ++i) start[i] = side.Frames(i);
  const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto wall0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
  const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  Round r;
  r.cores = cpu / wall;
  r.minFps = 1e9;
  for (int i = 0; i < count; ++i) r.minFps = std::min(r.minFps, (side.Frames(i) - start[i]) / wall);
  side.Stop();
  return r;
}

// ---- our side: stream players
class OurViews {
 public:
  OurViews(const Media& m, int count, bool present) : m_(m), count_(count), present_(present), seen_(count) {}

  void Start() {
    stop_ = false;
    auto header = playertest::StreamHeader("ZMT");
    for (int i = 0; i < count_; ++i) {
      seen_[i].store(0);
      players_.push_back(std::make_shared<CQELBasePlayer>(i, header.data()));
      if (present_) {
        windows_.push_back(std::make_unique<qel::HeadlessWindow>(m_.width, m_.height));
        players_.back()->Play(windows_.back()->hwnd());
      } else {
        players_.back()->SetDecodeCallback(&OurViews::Decoded, reinterpret_cast<intptr_t>(&seen_[i]));
        players_.back()->Play(nullptr);
      }
    }
    const uint8_t resolution = m_.width > 352 ? 4 : 2;
    for (int i = 0; i < count_; ++i) {
      feeders_.emplace_back([this, i, resolution] {
        uint32_t sn = 1;
        auto next = Clock::now();
        while (!stop_) {
          for (const auto& vop : m_.vops) {
            auto h = playertest::VideoHeader(sn++, vop.codingType == 0, static_cast<uint32_t>(vop.bytes.size()),
                                             resolution);
            if (players_[i]->InputFrame(h, vop.bytes.data(), h.size, false) != 1 && !stop_) refused_.fetch_add(1);
            if (stop_) return;
            // A player with a decode callback decodes as frames come: the
            // stream comes at its own rate, as from a device.
            if (!present_) {
              next += std::chrono::milliseconds(40);
              std::this_thread::sleep_until(next);
            }
          }
        }
      });
    }
  }
  long Frames(int i) const { return present_ ? players_[i]->PlayedFrames() : seen_[i].load(); }
  // Frames a player refused (each one costs the pictures up to the next I-frame).
  long Refused() const { return refused_.load(); }
  void Stop() {
    stop_ = true;
    for (auto& p : players_) p->StopInput();
    for (auto& t : feeders_) t.join();
    for (auto& p : players_) p->Shutdown();
    feeders_.clear();
    players_.clear();
    windows_.clear();
  }

 private:
  static void QEL_CALL Decoded(int, void*, int, FRAME_INFO* info, intptr_t user) {
    if (info->kind == 1) reinterpret_cast<std::atomic<long>*>(user)->fetch_add(1);
  }

  const Media& m_;
  const int count_;
  const bool present_;
  std::vector<std::atomic<long>> seen_;
  std::atomic<bool> stop_{false};
  std::atomic<long> refused_{0};
  std::vector<std::unique_ptr<qel::HeadlessWindow>> windows_;
  std::vector<std::shared_ptr<CQELBasePlayer>> players_;
  std::vector<std::thread> feeders_;
};

// ---- ffmpeg's side: libavcodec + libswscale
class FfmpegDecoder {
 public:
  FfmpegDecoder() {
    ctx_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_MPEG4));
    ctx_->thread_count = 1;
    if (avcodec_open2(ctx_, ctx_->codec, nullptr) < 0) std::abort();
    pkt_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~FfmpegDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&pkt_);
    avcodec_free_context(&ctx_);
  }
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  // Decodes one VOP; the picture that came out, or null.
  const AVFrame* Decode(const std::vector<uint8_t>& bytes) {
    pkt_->data = const_cast<uint8_t*>(bytes.data());
    pkt_->size = static_cast<int>(bytes.size());
    if (avcodec_send_packet(ctx_, pkt_) < 0) return nullptr;
    return avcodec_receive_frame(ctx_, frame_) == 0 ? frame_ : nullptr;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* frame_ = nullptr;
};

// Threads of one side, one per view, each going through the stream one VOP
// every 40 ms and counting the pictures that came out. Run(i) is the thread
// of view i; Stop before destruction.
class PacedThreads {
 public:
  PacedThreads(const Media& m, int count) : m_(m), count_(count), seen_(count) {}
  virtual ~PacedThreads() = default;
  PacedThreads(const PacedThreads&) = delete;
  PacedThreads& operator=(const PacedThreads&) = delete;

  void Start() {
    stop_ = false;
    for (int i = 0; i < count_; ++i) {
      seen_[i].store(0);
      threads_.emplace_back([this, i] { Run(i); });
    }
  }
  long Frames(int i) const { return seen_[i].load(); }
  void Stop() {
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 protected:
  virtual void Run(int i) = 0;

  // Hands the VOPs of the stream, over and over until Stop, to onVop (true:
  // a picture came out), one every 40 ms.
  template <typename OnVop>
  void Pace(int i, OnVop&& onVop) {
    auto next = Clock::now();
    while (!stop_) {
      for (const auto& vop : m_.vops) {
        if (stop_) break;
        if (onVop(vop.bytes)) seen_[i].fetch_add(1);
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
      }
    }
  }

  const Media& m_;

 private:
  const int count_;
  std::vector<std::atomic<long>> seen_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class FfmpegViews : public PacedThreads {
 public:
  FfmpegViews(const Media& m, int count, bool present) : PacedThreads(m, count), present_(present) {}

 private:
  void Run(int i) override {
    FfmpegDecoder dec;
    const int w = m_.width, h = m_.height;
    SwsContext* sws = present_ ? sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGR0, SWS_BILINEAR,
                                                nullptr, nullptr, nullptr)
                               : nullptr;
    std::vector<uint32_t> image(present_ ? static_cast<size_t>(w) * h : 0);
    std::vector<uint32_t> window(image.size());
    Pace(i, [&](const std::vector<uint8_t>& bytes) {
      const AVFrame* f = dec.Decode(bytes);
      if (f != nullptr && sws != nullptr) {
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(image.data())};
        const int outStride[1] = {w * 4};
        sws_scale(sws, f->data, f->linesize, 0, h, out, outStride);
        std::memcpy(window.data(), image.data(), image.size() * 4);
        benchmark::DoNotOptimize(window.data());
      }
      return f != nullptr;
    });
    sws_freeContext(sws);
  }

  const bool present_;
};

// ---- the decoders alone, paced
// Our decoder as the player holds it: picture memory allocated as the player
// allocates it (not touched before the decoder lays its pictures out),
// pictures handed out in place.
class OurDecoder {
 public:
  OurDecoder() : work_(new uint8_t[DECODER_PICTURE_MEMORY_SIZE]) {
    dec_ = DecoderCreate(704, 576, work_.get(), 405504, 506880, 704, 352);
    if (dec_ == nullptr) std::abort();
  }
  ~OurDecoder() { DecoderDestroy(dec_); }
  OurDecoder(const OurDecoder&) = delete;
  OurDecoder& operator=(const OurDecoder&) = delete;

  // Decodes one VOP; the luma plane of the picture that came out, or null.
  const uint8_t* Decode(const std::vector<uint8_t>& bytes) {
    DECODE_OUTPUT o{};
    DecoderDecode(dec_, bytes.data(), static_cast<int>(bytes.size()), 0, DECODE_IN_PLACE, &o);
    return o.ready ? o.planeY : nullptr;
  }

 private:
  std::unique_ptr<uint8_t[]> work_;
  CMpeg4Decoder* dec_ = nullptr;
};

template <typename Decoder>
class PacedDecoders : public PacedThreads {
 public:
  using PacedThreads::PacedThreads;

 private:
  void Run(int i) override {
    Decoder dec;
    Pace(i, [&dec](const std::vector<uint8_t>& bytes) { return dec.Decode(bytes) != nullptr; });
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& theirs,
            const char* oursName, const char* theirsName, const char* ratioName) {
  std::vector<double> ratio;
  for (size_t i = 0; i < ours.size(); ++i) ratio.push_back(ours[i] / theirs[i]);
  state.counters[oursName] = Median(ours);
  state.counters[theirsName] = Median(theirs);
  state.counters[ratioName] = Median(ratio);
  state.counters[std::string(ratioName) + "_lo"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters[std::string(ratioName) + "_hi"] = *std::max_element(ratio.begin(), ratio.end());
}

// One round of both sides, the side that starts alternating with the round
// (ours alone with QEL_BENCH_OURS_ONLY, ffmpeg's then reads one core).
template <typename Ours, typename Theirs>
void MeasureBoth(int round, Ours& ours, Theirs& theirs, int count, Round* a, Round* b) {
  if (OnlyOurs()) {
    *a = Measure(ours, count);
    b->cores = 1;
  } else if (round % 2 == 0) {
    *a = Measure(ours, count);
    *b = Measure(theirs, count);
  } else {
    *b = Measure(theirs, count);
    *a = Measure(ours, count);
  }
}

void BM_Views(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Media& m = LoadMedia(state.range(1) != 0);
  const bool present = state.range(2) != 0;
  for (auto _ : state) {
    std::vector<double> ours, theirs, oursFps, theirsFps;
    long refused = 0;
    for (int round = 0; round < Rounds(); ++round) {
      Round a, b;
      OurViews o(m, count, present);
      FfmpegViews f(m, count, present);
      MeasureBoth(round, o, f, count, &a, &b);
      ours.push_back(a.cores);
      theirs.push_back(b.cores);
      oursFps.push_back(a.minFps);
      theirsFps.push_back(b.minFps);
      refused += o.Refused();
    }
    Report(state, ours, theirs, "ours_cores", "ff_cores", "ratio");
    state.counters["ours_min_fps"] = *std::min_element(oursFps.begin(), oursFps.end());
    state.counters["ff_min_fps"] = *std::min_element(theirsFps.begin(), theirsFps.end());
    state.counters["ours_refused"] = static_cast<double>(refused);
  }
}
BENCHMARK(BM_Views)
    ->ArgNames({"views", "d1", "present"})
    ->Args({64, 0, 1})
    ->Args({16, 1, 1})
    ->Args({64, 0, 0})
    ->Args({16, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_PacedDecoders(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Media& m = LoadMedia(state.range(1) != 0);
  for (auto _ : state) {
    std::vector<double> ours, theirs, oursMs, theirsMs;
    for (int round = 0; round < Rounds(); ++round) {
      PacedDecoders<OurDecoder> o(m, count);
      PacedDecoders<FfmpegDecoder> f(m, count);
      Round a, b;
      MeasureBoth(round, o, f, count, &a, &b);
      ours.push_back(a.cores);
      theirs.push_back(b.cores);
      // Processor time per picture at the views' 25 pictures a second.
      oursMs.push_back(a.cores * 1000.0 / (25.0 * count));
      theirsMs.push_back(b.cores * 1000.0 / (25.0 * count));
    }
    Report(state, ours, theirs, "ours_cores", "ff_cores", "ratio");
    state.counters["ours_ms"] = Median(oursMs);
    state.counters["ff_ms"] = Median(theirsMs);
  }
}
BENCHMARK(BM_PacedDecoders)
    ->ArgNames({"views", "d1"})
    ->Args({64, 0})
    ->Args({16, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Milliseconds of this thread's processor time per picture for one pass over the stream.
// Our decoder over the records: each picture copied into the player's layout
// (as for a decode callback), or handed out in place (as for a present).
double OurDecodeMs(const Media& m, bool inPlace, long* pictures) {
  const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  long n = 0;
  playertest::DecodeRecords(m.vops, [&n](const uint8_t*, int, int) { ++n; },
                            inPlace ? DECODE_IN_PLACE : 0u);
  const double t = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
  *pictures = n;
  return t * 1000.0 / static_cast<double>(std::max(n, 1L));
}

double FfmpegDecodeMs(const Media& m, long* pictures) {
  FfmpegDecoder dec;
  const double t0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  long n = 0;
  for (const auto& vop : m.vops) n += dec.Decode(vop.bytes) != nullptr;
  const double t = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0;
  *pictures = n;
  return t * 1000.0 / static_cast<double>(std::max(n, 1L));
}

void BM_DecoderVsFfmpeg(benchmark::State& state) {
  const Media& m = LoadMedia(state.range(0) != 0);
  const bool inPlace = state.range(1) != 0;
  for (auto _ : state) {
    std::vector<double> ours, theirs;
    long ourPictures = 0, theirPictures = 0;
    for (int round = 0; round < Rounds(); ++round) {
      if (round % 2 == 0) {
        ours.push_back(OurDecodeMs(m, inPlace, &ourPictures));
        theirs.push_back(FfmpegDecodeMs(m, &theirPictures));
      } else {
        theirs.push_back(FfmpegDecodeMs(m, &theirPictures));
        ours.push_back(OurDecodeMs(m, inPlace, &ourPictures));
      }
    }
    // Speed: ffmpeg's time over ours.
    Report(state, theirs, ours, "ff_ms", "ours_ms", "speed");
    state.counters["ours_pictures"] = static_cast<double>(ourPictures);
    state.counters["ff_pictures"] = static_cast<double>(theirPictures);
  }
}
BENCHMARK(BM_DecoderVsFfmpeg)->ArgNames({"d1", "in_place"})->ArgsProduct({{1, 0}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
