// Layer II codec speed and quality next to ffmpeg's own mp2 codecs.
//
// Every benchmark works on the same 20 s of speech-like audio (16 kHz mono):
// decoders decode the frames ffmpeg's mp2 encoder made of it, encoders encode
// it. "frames/s" is frames per second of processor time. The encoder
// benchmarks also report "snr_db": the SNR of the encoded audio, decoded by
// ffmpeg's mp2 decoder, against the input.
#include <benchmark/benchmark.h>

#include <vector>

#include "ffmpeg_mp2.h"
#include "layer2_decoder.h"
#include "layer2_encoder.h"

namespace {

using qel::player::layer2::kFrameBytes;
using qel::player::layer2::kPcmBlockBytes;
using Frame = std::vector<uint8_t>;

constexpr size_t kFrames = 278;  // about 20 s
constexpr size_t kDelay = 481;   // analysis + synthesis delay in samples

const std::vector<int16_t>& Signal() {
  static const std::vector<int16_t> s = qel::test::SpeechLike(kFrames * 1152, 0.5, 1);
  return s;
}
const std::vector<Frame>& FfmpegFrames() {
  static const std::vector<Frame> f = qel::test::FfmpegEncode("mp2", Signal());
  return f;
}
double SnrOf(const std::vector<Frame>& frames) {
  qel::test::FfmpegCodec dec("mp2", false);
  std::vector<int16_t> out;
  for (const Frame& f : frames) dec.Decode(f.data(), f.size(), out);
  return qel::test::SnrDb(Signal(), out, kDelay, 1152, (kFrames - 2) * 1152);
}

void Rate(benchmark::State& state) {
  state.counters["frames/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kFrames), benchmark::Counter::kIsRate);
}

void BM_Decode_Ours(benchmark::State& state) {
  const std::vector<Frame>& frames = FfmpegFrames();
  std::vector<uint8_t> pcm(kPcmBlockBytes);
  for (auto _ : state) {
    qel::player::layer2::Decoder dec;
    for (const Frame& f : frames) benchmark::DoNotOptimize(dec.Decode(f.data(), kFrameBytes, pcm.data()));
  }
  Rate(state);
}
BENCHMARK(BM_Decode_Ours)->Unit(benchmark::kMillisecond);

void BM_Decode_FfmpegMp2(benchmark::State& state) {
  const std::vector<Frame>& frames = FfmpegFrames();
  std::vector<int16_t> out;
  out.reserve(kFrames * 1152);
  for (auto _ : state) {
    qel::test::FfmpegCodec dec("mp2", false);
    out.clear();
    for (const Frame& f : frames) dec.Decode(f.data(), f.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  Rate(state);
}
BENCHMARK(BM_Decode_FfmpegMp2)->Unit(benchmark::kMillisecond);

void BM_Encode_Ours(benchmark::State& state) {
  const std::vector<uint8_t> pcm = qel::test::ToStereoBytes(Signal());
  std::vector<Frame> frames(kFrames, Frame(kFrameBytes));
  for (auto _ : state) {
    qel::player::layer2::Encoder enc;
    for (size_t i = 0; i < kFrames; ++i) enc.Encode(&pcm[i * kPcmBlockBytes], frames[i].data());
    benchmark::DoNotOptimize(frames.back().data());
  }
  Rate(state);
  state.counters["snr_db"] = SnrOf(frames);
}
BENCHMARK(BM_Encode_Ours)->Unit(benchmark::kMillisecond);

void EncodeFfmpeg(benchmark::State& state, const char* name) {
  std::vector<Frame> frames;
  for (auto _ : state) {
    frames = qel::test::FfmpegEncode(name, Signal());
    benchmark::DoNotOptimize(frames.back().data());
  }
  Rate(state);
  state.counters["snr_db"] = SnrOf(frames);
}
void BM_Encode_FfmpegMp2(benchmark::State& state) { EncodeFfmpeg(state, "mp2"); }
void BM_Encode_FfmpegMp2Fixed(benchmark::State& state) { EncodeFfmpeg(state, "mp2fixed"); }
BENCHMARK(BM_Encode_FfmpegMp2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode_FfmpegMp2Fixed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
