// The Layer II codec against ffmpeg's own mp2 codecs: ffmpeg-made frames
// decoded by both decoders, our frames decoded by both, damaged frames and
// streams cut at the wrong places, and the audio-handle exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "QELPlayer.h"
#include "ffmpeg_mp2.h"
#include "layer2_decoder.h"
#include "layer2_encoder.h"

namespace {

using qel::player::layer2::Decoder;
using qel::player::layer2::Encoder;
using qel::player::layer2::kFrameBytes;
using qel::player::layer2::kPcmBlockBytes;
using Frame = std::vector<uint8_t>;

constexpr size_t kFrames = 60;
constexpr size_t kSamples = kFrames * 1152;
// Analysis followed by synthesis delays the signal by 481 samples.
constexpr size_t kCodecDelay = 481;

// Decodes one 288-byte piece; the left samples of a produced block are
// appended. Checks that both channels are equal.
int DecodeInto(Decoder& dec, const uint8_t* piece, std::vector<int16_t>& out) {
  uint8_t pcm[kPcmBlockBytes];
  int n = dec.Decode(piece, kFrameBytes, pcm);
  if (n == kPcmBlockBytes) {
    for (int i = 0; i < 1152; ++i) {
      int16_t lr[2];
      std::memcpy(lr, pcm + 4 * i, 4);
      EXPECT_EQ(lr[0], lr[1]) << "sample " << i;
      out.push_back(lr[0]);
    }
  }
  return n;
}

std::vector<int16_t> DecodeAll(const std::vector<Frame>& frames) {
  Decoder dec;
  std::vector<int16_t> out;
  for (const Frame& f : frames) EXPECT_EQ(DecodeInto(dec, f.data(), out), kPcmBlockBytes);
  return out;
}

std::vector<int16_t> FfmpegDecodeAll(const std::vector<Frame>& frames) {
  qel::test::FfmpegCodec dec("mp2", false);
  std::vector<int16_t> out;
  for (const Frame& f : frames) dec.Decode(f.data(), f.size(), out);
  return out;
}

std::vector<Frame> EncodeAll(const std::vector<int16_t>& left, const std::vector<int16_t>& right = {}) {
  std::vector<uint8_t> pcm = qel::test::ToStereoBytes(left, right);
  Encoder enc;
  std::vector<Frame> frames;
  for (size_t i = 0; i + kPcmBlockBytes <= pcm.size(); i += kPcmBlockBytes) {
    Frame f(kFrameBytes + 16, 0xEE);  // guard bytes after the frame
    EXPECT_EQ(enc.Encode(&pcm[i], f.data()), kFrameBytes);
    for (size_t g = kFrameBytes; g < f.size(); ++g) EXPECT_EQ(f[g], 0xEE) << "wrote past the frame";
    f.resize(kFrameBytes);
    frames.push_back(std::move(f));
  }
  return frames;
}

int MaxAbsDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

struct SignalCase {
  const char* name;
  double level;
  uint32_t seed;
};

class FfmpegFrames : public ::testing::TestWithParam<SignalCase> {};

TEST_P(FfmpegFrames, DecodeWithinAFewLsbOfFfmpeg) {
  std::vector<int16_t> signal = qel::test::SpeechLike(kSamples, GetParam().level, GetParam().seed);
  std::vector<Frame> frames = qel::test::FfmpegEncode("mp2", signal);
  ASSERT_EQ(frames.size(), kFrames);
  for (const Frame& f : frames) {
    ASSERT_EQ(f.size(), static_cast<size_t>(kFrameBytes));
    ASSERT_TRUE(qel::player::layer2::AcceptHeader(f.data(), nullptr));
  }
  std::vector<int16_t> ours = DecodeAll(frames);
  std::vector<int16_t> ref = FfmpegDecodeAll(frames);
  ASSERT_EQ(ours.size(), kSamples);
  ASSERT_EQ(ref.size(), kSamples);
  EXPECT_LE(MaxAbsDiff(ours, ref), 3);
  // And the decode is a real one: close to the input, not just to ffmpeg.
  EXPECT_GT(qel::test::SnrDb(signal, ours, kCodecDelay, 1152, kSamples - 2 * 1152), 20.0);
}

TEST_P(FfmpegFrames, OurFramesDecodeInFfmpegAndInOurDecoder) {
  std::vector<int16_t> signal = qel::test::SpeechLike(kSamples, GetParam().level, GetParam().seed);
  std::vector<Frame> frames = EncodeAll(signal);
  ASSERT_EQ(frames.size(), kFrames);
  for (const Frame& f : frames) {
    ASSERT_EQ(f[0], 0xFF);
    ASSERT_EQ(f[1], 0xF5);
    ASSERT_EQ(f[2], 0x48);
    ASSERT_EQ(f[3], 0xC4);
  }
  std::vector<int16_t> ref = FfmpegDecodeAll(frames);
  std::vector<int16_t> ours = DecodeAll(frames);
  ASSERT_EQ(ref.size(), kSamples);
  ASSERT_EQ(ours.size(), kSamples);
  EXPECT_LE(MaxAbsDiff(ours, ref), 3);
  // Our encoder's SNR against the input, through ffmpeg's decoder, stays
  // within 1 dB of ffmpeg's own encoder at the same rate.
  double snr = qel::test::SnrDb(signal, ref, kCodecDelay, 1152, kSamples - 2 * 1152);
  std::vector<int16_t> ffmpegRef = FfmpegDecodeAll(qel::test::FfmpegEncode("mp2", signal));
  double ffmpegSnr = qel::test::SnrDb(signal, ffmpegRef, kCodecDelay, 1152, kSamples - 2 * 1152);
  EXPECT_GT(snr, 20.0);
  EXPECT_GT(snr, ffmpegSnr - 1.0) << "ffmpeg's encoder: " << ffmpegSnr << " dB";
}

// A protected frame carries a 16-bit check word after its header, and its
// body follows the word. ffmpeg's frames made protected (the check word put
// in, the last two bytes of the body cut to keep the length) decode in our
// decoder as in ffmpeg's.
TEST_P(FfmpegFrames, ProtectedFramesSkipTheirCheckWord) {
  std::vector<int16_t> signal = qel::test::SpeechLike(kSamples, GetParam().level, GetParam().seed);
  std::vector<Frame> frames = qel::test::FfmpegEncode("mp2", signal);
  ASSERT_EQ(frames.size(), kFrames);
  for (Frame& f : frames) {
    f[1] &= 0xFE;  // protection bit 0: a check word follows
    f.insert(f.begin() + 4, {0xA5, 0x5A});
    f.resize(kFrameBytes);
  }
  const std::vector<int16_t> ours = DecodeAll(frames);
  const std::vector<int16_t> ref = FfmpegDecodeAll(frames);
  ASSERT_EQ(ours.size(), kSamples);
  ASSERT_EQ(ref.size(), kSamples);
  EXPECT_LE(MaxAbsDiff(ours, ref), 3) << "the check word was read as part of the frame";
}

INSTANTIATE_TEST_SUITE_P(Signals, FfmpegFrames,
                         ::testing::Values(SignalCase{"speech", 0.5, 1}, SignalCase{"loud", 0.98, 7},
                                           SignalCase{"quiet", 0.01, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Layer2Encoder, SilenceGivesAHeaderAndNoAllocation) {
  std::vector<Frame> frames = EncodeAll(std::vector<int16_t>(1152 * 3, 0));
  for (const Frame& f : frames) {
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xF5);
    EXPECT_EQ(f[2], 0x48);
    EXPECT_EQ(f[3], 0xC4);
    EXPECT_TRUE(std::all_of(f.begin() + 4, f.end(), [](uint8_t b) { return b == 0; }));
  }
  std::vector<int16_t> out = DecodeAll(frames);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; }));
}

TEST(Layer2Encoder, RightChannelHasNoInfluence) {
  std::vector<int16_t> left = qel::test::SpeechLike(1152 * 4, 0.5, 11);
  std::vector<int16_t> right = qel::test::SpeechLike(1152 * 4, 0.9, 99);
  EXPECT_EQ(EncodeAll(left), EncodeAll(left, right));
}

TEST(Layer2Encoder, SilentSubbandsGetNoBitsAndFullScaleStaysInTheFrame) {
  // A low tone: the upper subbands hold nothing and must stay unallocated.
  std::vector<int16_t> tone(1152 * 4);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 300.0 * i / 16000.0)));
  std::vector<uint8_t> pcm = qel::test::ToStereoBytes(tone);
  Encoder enc;
  uint8_t frame[kFrameBytes];
  for (size_t i = 0; i < pcm.size(); i += kPcmBlockBytes) enc.Encode(&pcm[i], frame);
  EXPECT_GT(enc.LastAllocation()[1], 0);
  EXPECT_EQ(enc.LastAllocation()[29], 0);

  // Full-scale square waves and white noise ask for every subband at once;
  // EncodeAll checks the guard bytes after each frame.
  std::vector<int16_t> square(1152 * 4), noise(1152 * 4);
  uint32_t lcg = 5;
  for (size_t i = 0; i < square.size(); ++i) {
    square[i] = (i / 3) % 2 ? 32767 : -32768;
    lcg = lcg * 1664525u + 1013904223u;
    noise[i] = static_cast<int16_t>(lcg >> 16);
  }
  for (const auto& sig : {square, noise}) {
    std::vector<Frame> frames = EncodeAll(sig);
    EXPECT_EQ(FfmpegDecodeAll(frames).size(), sig.size());
  }
}

// Scale factors and their transmission patterns, checked against a plain
// double-precision reference: the analysis filterbank by its defining sums,
// each part's scale factor as the largest index whose factor 2^(1 - i/3)
// still exceeds the part's peak, and the pattern from the table of the two
// differences' classes. Our frames are parsed field by field and every coded
// subband's scfsi and transmitted indices must equal the reference's (a wrong
// shared factor costs only a fraction of a dB, which no SNR bound notices).
// Subbands with a part whose peak lies so close to a threshold that the
// fixed-point filterbank may fall on the other side are left out (and
// counted).
struct ScfReference {
  // Frame fields of one coded subband as written.
  struct Coded {
    int alloc;
    int scfsi;
    int sent[3];  // transmitted indices; -1 where the pattern sends fewer
  };

  // Per class of dscf1 (rows) and dscf2 (columns), classes 1..5 as in the
  // standard: the scale factors used for the three parts ('1'..'3' the parts'
  // own, '4' the largest of the three) and scfsi.
  struct Row {
    const char* used;
    int scfsi;
  };
  static constexpr Row kTable[5][5] = {
      {{"123", 0}, {"122", 3}, {"122", 3}, {"133", 3}, {"123", 0}},
      {{"113", 1}, {"111", 2}, {"111", 2}, {"444", 2}, {"113", 1}},
      {{"111", 2}, {"111", 2}, {"111", 2}, {"333", 2}, {"113", 1}},
      {{"222", 2}, {"222", 2}, {"222", 2}, {"333", 2}, {"123", 0}},
      {{"123", 0}, {"122", 3}, {"122", 3}, {"133", 3}, {"123", 0}},
  };

  static int Class(int d) {
    if (d <= -3) return 1;
    if (d < 0) return 2;
    if (d == 0) return 3;
    if (d < 3) return 4;
    return 5;
  }

  static double Factor(int i) { return 2.0 * std::pow(2.0, -i / 3.0); }

  // Index of a peak (full scale 1.0); `clear` is false when the peak lies
  // within the filterbanks' disagreement of a threshold.
  static int Index(double peak, bool& clear) {
    int idx = 0;
    for (int i = 0; i <= 62; ++i)
      if (Factor(i) > peak) idx = i;
    clear = true;
    for (int i = 0; i <= 62; ++i)
      if (std::abs(peak - Factor(i)) < 1e-4 * Factor(i) + 1.5e-6) clear = false;
    return idx;
  }

  // The analysis window C[i] held to 19 fraction bits, as our encoder keeps it
  // for its 16-bit multiply-adds: the reference then differs from the encoder
  // only by rounding, far below one LSB, and not by the leakage of a coarser
  // window from loud subbands into quiet ones.
  static double Window(int n) {
    return std::round(qel::player::layer2::kWindow[n] / 4.0) / double(1 << 19);
  }

  // The 36 x 32 subband samples of each frame of a mono signal.
  static std::vector<std::array<std::array<double, 32>, 36>> Analyse(const std::vector<int16_t>& pcm) {
    std::vector<std::array<std::array<double, 32>, 36>> out(pcm.size() / 1152);
    std::vector<double> x(512, 0.0);  // x[0] newest
    double m[32][64];
    for (int k = 0; k < 32; ++k)
      for (int i = 0; i < 64; ++i) m[k][i] = std::cos((2 * k + 1) * (i - 16) * M_PI / 64);
    for (size_t f = 0; f < out.size(); ++f)
      for (int b = 0; b < 36; ++b) {
        for (int i = 511; i >= 32; --i) x[i] = x[i - 32];
        for (int i = 31; i >= 0; --i) x[i] = pcm[f * 1152 + 32 * b + (31 - i)] / 32768.0;
        double y[64];
        for (int i = 0; i < 64; ++i) {
          y[i] = 0;
          for (int j = 0; j < 8; ++j)
            y[i] += Window(i + 64 * j) * x[i + 64 * j];
        }
        for (int k = 0; k < 32; ++k) {
          double s = 0;
          for (int i = 0; i < 64; ++i) s += m[k][i] * y[i];
          out[f][b][k] = s;
        }
      }
    return out;
  }

  static std::vector<Coded> Parse(const Frame& f) {
    size_t bit = 32;
    auto get = [&](int n) {
      int v = 0;
      for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((f[bit / 8] >> (7 - bit % 8)) & 1);
      return v;
    };
    std::vector<Coded> sb(30);
    for (int i = 0; i < 30; ++i) sb[i].alloc = get(i < 4 ? 4 : i < 11 ? 3 : 2);
    for (Coded& c : sb) c.scfsi = c.alloc ? get(2) : -1;
    for (Coded& c : sb) {
      c.sent[0] = c.sent[1] = c.sent[2] = -1;
      if (!c.alloc) continue;
      const int count = c.scfsi == 0 ? 3 : c.scfsi == 2 ? 1 : 2;
      for (int n = 0; n < count; ++n) c.sent[n] = get(6);
    }
    return sb;
  }
};

struct ScfSignal {
  const char* name;
  std::function<std::vector<int16_t>()> make;
};

void PrintTo(const ScfSignal& s, std::ostream* os) { *os << s.name; }

class ScaleFactorChoice : public ::testing::TestWithParam<ScfSignal> {};

TEST_P(ScaleFactorChoice, PatternsAndSharedFactorsMatchTheTable) {
  const std::vector<int16_t> signal = GetParam().make();
  const std::vector<Frame> frames = EncodeAll(signal);
  const auto sub = ScfReference::Analyse(signal);
  ASSERT_EQ(frames.size(), sub.size());
  int compared = 0, unclear = 0, sharedLargest = 0, sharedByPattern[4] = {};
  for (size_t f = 0; f < frames.size(); ++f) {
    const std::vector<ScfReference::Coded> coded = ScfReference::Parse(frames[f]);
    for (int sb = 0; sb < 30; ++sb) {
      if (!coded[sb].alloc) continue;
      int idx[3];
      bool clear = true;
      for (int part = 0; part < 3; ++part) {
        double peak = 0;
        for (int i = 0; i < 12; ++i) peak = std::max(peak, std::abs(sub[f][12 * part + i][sb]));
        bool c;
        idx[part] = ScfReference::Index(peak, c);
        clear = clear && c;
      }
      if (!clear) {
        ++unclear;
        continue;
      }
      const ScfReference::Row& row =
          ScfReference::kTable[ScfReference::Class(idx[0] - idx[1]) - 1][ScfReference::Class(idx[1] - idx[2]) - 1];
      const int largest = std::min({idx[0], idx[1], idx[2]});
      // The distinct factors of the pattern, in part order, are what is sent.
      int want[3] = {-1, -1, -1};
      int n = 0;
      for (int part = 0; part < 3; ++part) {
        const int v = row.used[part] == '4' ? largest : idx[row.used[part] - '1'];
        if (part == 0 || row.used[part] != row.used[part - 1]) want[n++] = v;
      }
      ++compared;
      ++sharedByPattern[row.scfsi];
      if (row.used[0] == '4') ++sharedLargest;
      EXPECT_EQ(coded[sb].scfsi, row.scfsi) << "frame " << f << " subband " << sb << " parts " << idx[0] << " "
                                            << idx[1] << " " << idx[2];
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(coded[sb].sent[k], want[k]) << "frame " << f << " subband " << sb << " factor " << k << " parts "
                                              << idx[0] << " " << idx[1] << " " << idx[2];
    }
  }
  // The comparison covers the signal: most coded subbands are compared (the
  // rest hold little more than rounding noise, where every threshold is within
  // reach), and every kind of sharing turns up.
  EXPECT_GT(compared, 300);
  EXPECT_GT(compared, unclear) << "compared " << compared << ", too close to call " << unclear;
  for (int scfsi = 0; scfsi < 4; ++scfsi) EXPECT_GT(sharedByPattern[scfsi], 0) << "scfsi " << scfsi << " never chosen";
  EXPECT_GT(sharedLargest, 0) << "the largest factor was never shared";
}

std::vector<int16_t> ToneBursts() {
  // Tones that glide and start and stop at odd places, as a ringing or a
  // whistle would.
  std::vector<int16_t> s(kSamples);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double freq = 300.0 + 2500.0 * (i % 20000) / 20000.0;
    phase += 2 * M_PI * freq / 16000.0;
    const double env = (i / 2900) % 3 == 2 ? 0.02 : 0.3 + 0.6 * ((i / 700) % 5) / 4.0;
    s[i] = static_cast<int16_t>(std::lround(32000 * env * std::sin(phase)));
  }
  return s;
}

std::vector<int16_t> NoiseSteps() {
  // White noise whose level steps every 500 samples, rising and falling.
  std::vector<int16_t> s(kSamples);
  uint32_t lcg = 31;
  for (size_t i = 0; i < s.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const double level = std::pow(2.0, -static_cast<double>((i / 500) % 9));
    s[i] = static_cast<int16_t>(std::lround(level * static_cast<int16_t>(lcg >> 16)));
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ScaleFactorChoice,
    ::testing::Values(ScfSignal{"speech", [] { return qel::test::SpeechLike(kSamples, 0.5, 1); }},
                      ScfSignal{"quiet_speech", [] { return qel::test::SpeechLike(kSamples, 0.02, 9); }},
                      ScfSignal{"tone_bursts", ToneBursts}, ScfSignal{"noise_steps", NoiseSteps}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged frames and headers of other kinds.
struct CorruptCase {
  const char* name;
  std::function<void(Frame&)> damage;
  bool decodes;  // the damaged frame still yields PCM
};

Frame GoodFrame() {
  static const std::vector<Frame> frames = EncodeAll(qel::test::SpeechLike(1152, 0.5, 21));
  return frames[0];
}

class CorruptFrames : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptFrames, NeverReadOutsideTheFrameAndRefuseOtherKinds) {
  Frame f = GoodFrame();
  GetParam().damage(f);
  Decoder dec;
  std::vector<int16_t> out;
  int n = DecodeInto(dec, f.data(), out);
  EXPECT_EQ(n, GetParam().decodes ? kPcmBlockBytes : 0);
  if (!GetParam().decodes) {
    EXPECT_LT(dec.Pending(), 4u);  // skipped, nothing held
  }
  // A good frame afterwards always decodes.
  Frame good = GoodFrame();
  if (!GetParam().decodes) {
    EXPECT_EQ(DecodeInto(dec, good.data(), out), kPcmBlockBytes);
  }
}

const CorruptCase kCorrupt[] = {
    {"all_ones_body", [](Frame& f) { std::fill(f.begin() + 4, f.end(), 0xFF); }, true},
    {"scale_factor_63", [](Frame& f) {
       // Allocation 15 in subband 0 with scale factors 63 (bits after the fields).
       std::fill(f.begin() + 4, f.end(), 0);
       f[4] = 0xF0;            // subband 0: allocation 15
       f[13] = 0x07; f[14] = 0xFF; f[15] = 0xFE;  // scfsi 0, scale factors 63 63 63
     }, true},
    {"grouped_codes_beyond_steps", [](Frame& f) {
       std::fill(f.begin() + 4, f.end(), 0);
       for (int i = 4; i < 14; ++i) f[i] = 0x55;  // allocation 1 (3 steps) in many subbands
       for (size_t i = 30; i < f.size(); ++i) f[i] = 0xFF;  // 5-bit codes 31 > 26
     }, true},
    {"crc_protected", [](Frame& f) { f[1] = 0xF4; }, true},
    {"random_body", [](Frame& f) {
       uint32_t lcg = 77;
       for (size_t i = 4; i < f.size(); ++i) f[i] = static_cast<uint8_t>((lcg = lcg * 1664525u + 1013904223u) >> 24);
     }, true},
    {"bitrate_index_5", [](Frame& f) { f[2] = 0x58; }, false},
    {"mpeg1", [](Frame& f) { f[1] = 0xFD; }, false},
    {"mpeg25", [](Frame& f) { f[1] = 0xE5; }, false},
    {"reserved_version", [](Frame& f) { f[1] = 0xED; }, false},
    {"layer1", [](Frame& f) { f[1] = 0xF7; }, false},
    {"layer3", [](Frame& f) { f[1] = 0xF3; }, false},
    {"stereo", [](Frame& f) { f[3] = 0x04; }, false},
    {"joint_stereo", [](Frame& f) { f[3] = 0x44; }, false},
    {"dual_channel", [](Frame& f) { f[3] = 0x84; }, false},
    {"sampling_reserved", [](Frame& f) { f[2] = 0x4C; }, false},
    {"no_sync", [](Frame& f) { f[0] = 0xFE; }, false},
    {"zeros", [](Frame& f) { std::fill(f.begin(), f.end(), 0); }, false},
};
INSTANTIATE_TEST_SUITE_P(Table, CorruptFrames, ::testing::ValuesIn(kCorrupt),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Layer2Decoder, RandomBodiesAndRandomStreamsStayInBounds) {
  // Every field value a damaged frame can carry, many times over: run under
  // the sanitizers this catches any read or index outside a table or frame.
  Decoder dec;
  uint32_t lcg = 2024;
  auto next = [&] { return static_cast<uint8_t>((lcg = lcg * 1664525u + 1013904223u) >> 24); };
  std::vector<int16_t> out;
  for (int n = 0; n < 400; ++n) {
    Frame f(kFrameBytes);
    for (uint8_t& b : f) b = next();
    std::memcpy(f.data(), qel::player::layer2::kHeader, 4);
    f[1] = static_cast<uint8_t>(0xF4 | (n & 1));  // with and without the check word
    EXPECT_EQ(DecodeInto(dec, f.data(), out), kPcmBlockBytes);
  }
  // Random bytes with sync-like runs: whatever is found, nothing breaks.
  Decoder stream;
  for (int n = 0; n < 400; ++n) {
    Frame piece(kFrameBytes);
    for (uint8_t& b : piece) b = (next() & 3) ? next() : 0xFF;
    int got = DecodeInto(stream, piece.data(), out);
    EXPECT_TRUE(got == 0 || got == kPcmBlockBytes);
    EXPECT_LE(stream.Pending(), Decoder::kInputCapacity);
  }
}

TEST(Layer2Decoder, AMisalignedStreamRealignsAndKeepsTheRestOfEachPiece) {
  std::vector<Frame> frames = EncodeAll(qel::test::SpeechLike(1152 * 8, 0.5, 5));
  std::vector<uint8_t> stream;
  for (const Frame& f : frames) stream.insert(stream.end(), f.begin(), f.end());

  std::vector<int16_t> aligned = DecodeAll(frames);
  Decoder dec;
  std::vector<int16_t> out;
  // The first piece starts 10 bytes into a frame: no frame from it.
  size_t pos = 10;
  EXPECT_EQ(DecodeInto(dec, &stream[pos], out), 0);
  pos += kFrameBytes;
  // Every later piece completes the frame begun in the one before.
  int produced = 0;
  for (; pos + kFrameBytes <= stream.size(); pos += kFrameBytes) {
    EXPECT_EQ(DecodeInto(dec, &stream[pos], out), kPcmBlockBytes);
    ++produced;
  }
  EXPECT_EQ(produced, 6);
  EXPECT_EQ(dec.Pending(), 10u);
  // From the second decoded frame on the filterbank history matches.
  ASSERT_EQ(out.size(), 6u * 1152);
  std::vector<int16_t> tailOurs(out.begin() + 1152, out.end());
  std::vector<int16_t> tailAligned(aligned.begin() + 2 * 1152, aligned.begin() + 7 * 1152);
  EXPECT_EQ(tailOurs, tailAligned);
}

TEST(Layer2Decoder, PaddedFramesAndGarbageBetweenFrames) {
  std::vector<Frame> frames = EncodeAll(qel::test::SpeechLike(1152 * 4, 0.5, 8));
  std::vector<uint8_t> stream;
  for (const Frame& f : frames) {
    stream.insert(stream.end(), 37, 0xFF);  // sync-like garbage
    stream.insert(stream.end(), f.begin(), f.end());
  }
  stream.insert(stream.end(), kFrameBytes, 0);
  Decoder dec;
  std::vector<int16_t> out;
  for (size_t pos = 0; pos + kFrameBytes <= stream.size(); pos += kFrameBytes) DecodeInto(dec, &stream[pos], out);
  EXPECT_EQ(out, DecodeAll(frames));
}

TEST(AudioHandleExports, EncodeAndDecodeThroughHandles) {
  QEL_AUDIO_HANDLE h = QEL_PLAYER_InitAudioHandle();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> pcm = qel::test::ToStereoBytes(qel::test::SpeechLike(1152, 0.5, 4));
  uint8_t frame[kFrameBytes];
  uint8_t out[kPcmBlockBytes];
  EXPECT_EQ(QEL_PLAYER_EncodeAudioFrame(h, nullptr, frame), FALSE);
  EXPECT_EQ(QEL_PLAYER_EncodeAudioFrame(h, pcm.data(), nullptr), FALSE);
  EXPECT_EQ(QEL_PLAYER_EncodeAudioFrame(nullptr, pcm.data(), frame), FALSE);
  ASSERT_EQ(QEL_PLAYER_EncodeAudioFrame(h, pcm.data(), frame), TRUE);
  EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(h, frame, nullptr), 0);
  EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(nullptr, frame, out), 0);
  EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(h, frame, out), kPcmBlockBytes);
  uint8_t zeros[kFrameBytes] = {};
  EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(h, zeros, out), 0);
  EXPECT_EQ(QEL_PLAYER_ReleaseAudioHandle(h), TRUE);
  EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(h, frame, out), 0);
  EXPECT_EQ(QEL_PLAYER_ReleaseAudioHandle(h), FALSE);
  EXPECT_EQ(QEL_PLAYER_ReleaseAudioHandle(nullptr), FALSE);
}

}  // namespace
