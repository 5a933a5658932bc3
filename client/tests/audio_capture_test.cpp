// PC audio capture through the exports, on the platform's virtual capture
// device paced by the manual clock: the raw blocks and the encoded frames, the
// callbacks' replacement, a second start, stopping (also by the kit's stop),
// the short last block of a recording, other formats converted before they
// are encoded, and the captured voice sent on a talk to the simulator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "QELPlayer.h"
#include "audio_capture.h"
#include "client_fixture.h"
#include "qel/clock.h"
#include "qel/sound_capture.h"

namespace qel::client::testing {
namespace {

constexpr size_t kBlock = 4608;

// Whether the player library in this build encodes Layer II frames.
bool EncoderAvailable() {
  QEL_AUDIO_HANDLE h = QEL_PLAYER_InitAudioHandle();
  if (h == nullptr) return false;
  std::vector<uint8_t> pcm(kBlock, 0), frame(288 * 4, 0);
  const bool ok = QEL_PLAYER_EncodeAudioFrame(h, pcm.data(), frame.data());
  QEL_PLAYER_ReleaseAudioHandle(h);
  return ok;
}

bool IsLayer2Frame(const std::vector<uint8_t>& f) {
  return f.size() == 288 && f[0] == 0xFF && f[1] == 0xF5 && f[2] == 0x48 && f[3] == 0xC4;
}

// Decodes frames with the player library's decoder: the first sample of each pair.
std::vector<int16_t> Decode(const std::vector<std::vector<uint8_t>>& frames) {
  QEL_AUDIO_HANDLE h = QEL_PLAYER_InitAudioHandle();
  std::vector<int16_t> out;
  std::vector<int16_t> pcm(kBlock / 2);
  for (const auto& f : frames) {
    EXPECT_EQ(QEL_PLAYER_DecodeAudioFrame(h, f.data(), pcm.data()), static_cast<int>(kBlock));
    for (size_t i = 0; i < pcm.size(); i += 2) out.push_back(pcm[i]);
  }
  QEL_PLAYER_ReleaseAudioHandle(h);
  return out;
}

// The share of the signal's energy in the tone of hz (16 kHz samples): one DFT
// bin over the longest stretch from `from` on that holds whole periods of step.
double ToneShare(const std::vector<int16_t>& s, size_t from, double hz, size_t step) {
  const size_t n = (s.size() - from) / step * step;
  double re = 0, im = 0, energy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double x = s[from + i];
    re += x * std::cos(2 * M_PI * hz * static_cast<double>(i) / 16000.0);
    im += x * std::sin(2 * M_PI * hz * static_cast<double>(i) / 16000.0);
    energy += x * x;
  }
  return energy == 0 ? 0 : 2 * (re * re + im * im) / (static_cast<double>(n) * energy);
}

class AudioCollector {
 public:
  static void QEL_CALL Callback(const char* data, int32_t length, int32_t kind, void* user) {
    auto* self = static_cast<AudioCollector*>(user);
    {
      std::lock_guard<std::mutex> lk(self->mu_);
      auto& list = kind == DVR_AUDIO_RAW ? self->raw_ : self->encoded_;
      list.emplace_back(data, data + length);
      if (kind != DVR_AUDIO_RAW && kind != DVR_AUDIO_ENCODED) ++self->badKinds_;
    }
    self->cv_.notify_all();
  }
  bool WaitRaw(size_t n) { return Wait([&] { return raw_.size() >= n; }); }
  bool WaitEncoded(size_t n) { return Wait([&] { return encoded_.size() >= n; }); }
  std::vector<std::vector<uint8_t>> Raw() {
    std::lock_guard<std::mutex> lk(mu_);
    return raw_;
  }
  std::vector<std::vector<uint8_t>> Encoded() {
    std::lock_guard<std::mutex> lk(mu_);
    return encoded_;
  }

 private:
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::seconds(10), pred);
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::vector<uint8_t>> raw_, encoded_;
  int badKinds_ = 0;
};

DVR_AUDIO_CAPTURE Capture(AudioCollector* c, const DVR_AUDIO_FORMAT* format = nullptr) {
  return DVR_AUDIO_CAPTURE{format, &AudioCollector::Callback, c, &AudioCollector::Callback, c};
}

class CaptureTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    UseDevice([] { return qel::ToneGenerator(440.0); });
  }
  void TearDown() override {
    QEL_DVR_ClientAudioStop();
    qel::SetSoundCaptureFactory(nullptr);
    KitTest::TearDown();
  }
  // Capture devices from now on record what make() generates.
  void UseDevice(std::function<qel::PcmGenerator()> make, const qel::PcmFormat* only = nullptr) {
    std::optional<qel::PcmFormat> restrict;
    if (only != nullptr) restrict = *only;
    qel::SetSoundCaptureFactory([log = log_, make, restrict] {
      return qel::CreateVirtualCapture(make(), log, restrict ? &*restrict : nullptr);
    });
  }
  // Moves the clock by n blocks of the default format (72 ms each).
  void Blocks(int n) { clock_.Advance(72ull * n); }

  qel::ManualClock clock_;
  qel::ScopedClock scoped_{&clock_};
  std::shared_ptr<qel::VirtualCaptureLog> log_ = std::make_shared<qel::VirtualCaptureLog>();
};

TEST_F(CaptureTest, DefaultFormatGivesABlockAndAFramePer72Ms) {
  AudioCollector got;
  DVR_AUDIO_CAPTURE c = Capture(&got);
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&c));
  EXPECT_EQ(log_->Opens(), 1u);
  EXPECT_EQ(log_->LastFormat(), (qel::PcmFormat{16, 2, 16000}));
  Blocks(6);
  ASSERT_TRUE(got.WaitRaw(6));
  // The blocks are the recording as it came.
  std::vector<uint8_t> tone(3 * kBlock);
  qel::ToneGenerator(440.0)(tone.data(), tone.size(), qel::PcmFormat{});
  const auto raw = got.Raw();
  ASSERT_EQ(raw.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(raw[i], std::vector<uint8_t>(tone.begin() + i * kBlock, tone.begin() + (i + 1) * kBlock)) << i;
  }
  if (!EncoderAvailable()) GTEST_SKIP() << "the player library has no Layer II encoder in this build";
  ASSERT_TRUE(got.WaitEncoded(6));
  for (const auto& f : got.Encoded()) EXPECT_TRUE(IsLayer2Frame(f));
  // The frames carry the tone (after the first, the codec's start).
  EXPECT_GT(ToneShare(Decode(got.Encoded()), 1152, 440.0, 200), 0.9);
}

TEST_F(CaptureTest, SecondStartOnlyReplacesTheCallbacks) {
  AudioCollector first, second;
  DVR_AUDIO_CAPTURE a = Capture(&first), b = Capture(&second);
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&a));
  EXPECT_FALSE(QEL_DVR_ClientAudioStart(&b));
  EXPECT_EQ(log_->Opens(), 1u);
  Blocks(1);
  ASSERT_TRUE(second.WaitRaw(1));
  EXPECT_TRUE(first.Raw().empty());

  // which 3 changes nothing; which 0 the raw pair only; which 2 both.
  EXPECT_FALSE(QEL_DVR_ClientSetVoiceCallBack(&AudioCollector::Callback, &first, 3));
  EXPECT_FALSE(QEL_DVR_ClientSetVoiceCallBack(&AudioCollector::Callback, &first, -1));
  EXPECT_TRUE(QEL_DVR_ClientSetVoiceCallBack(&AudioCollector::Callback, &first, 0));
  Blocks(1);
  ASSERT_TRUE(first.WaitRaw(1));
  EXPECT_EQ(second.Raw().size(), 1u);
  EXPECT_TRUE(QEL_DVR_ClientSetVoiceCallBack(nullptr, nullptr, 2));
  Blocks(1);
  ASSERT_TRUE(log_->WaitForBlocks(3, 10000));

  // Stop, then start again: the device is opened anew.
  EXPECT_TRUE(QEL_DVR_ClientAudioStop());
  EXPECT_EQ(log_->Stops(), 1u);
  EXPECT_EQ(log_->Closes(), 1u);
  EXPECT_TRUE(QEL_DVR_ClientAudioStop());  // stopping again is harmless
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&a));
  EXPECT_EQ(log_->Opens(), 2u);
  Blocks(1);
  ASSERT_TRUE(first.WaitRaw(2));
  // The block's frame goes to the encoded callback after its raw copy: wait for
  // it too, so that no callback still runs on the collectors when they go.
  ASSERT_TRUE(first.WaitEncoded(1));
  EXPECT_EQ(first.Raw().size(), 2u);
  EXPECT_EQ(second.Raw().size(), 1u);
}

TEST_F(CaptureTest, RefusedStarts) {
  EXPECT_FALSE(QEL_DVR_ClientAudioStart(nullptr));
  AudioCollector got;
  for (const DVR_AUDIO_FORMAT& f : {DVR_AUDIO_FORMAT{24, 2, 16000}, DVR_AUDIO_FORMAT{16, 6, 16000},
                                    DVR_AUDIO_FORMAT{16, 2, 0}}) {
    DVR_AUDIO_CAPTURE c = Capture(&got, &f);
    QEL_DVR_SetLastError(77);
    EXPECT_FALSE(QEL_DVR_ClientAudioStart(&c));
    EXPECT_EQ(QEL_DVR_GetLastError(), 77u);  // the last error is not touched
  }
  EXPECT_EQ(log_->Opens(), 0u);
  // A device that records only another format refuses this one.
  const qel::PcmFormat mono{16, 1, 16000};
  UseDevice([] { return qel::ToneGenerator(440.0); }, &mono);
  DVR_AUDIO_CAPTURE c = Capture(&got);
  EXPECT_FALSE(QEL_DVR_ClientAudioStart(&c));
  EXPECT_EQ(log_->Opens(), 0u);
}

TEST_F(CaptureTest, KitStopEndsCapture) {
  AudioCollector got;
  DVR_AUDIO_CAPTURE c = Capture(&got);
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&c));
  ASSERT_TRUE(QEL_DVR_DeInitSDK());
  EXPECT_EQ(log_->Stops(), 1u);
  EXPECT_EQ(log_->Closes(), 1u);
  ASSERT_TRUE(QEL_DVR_InitSDK());
}

// A recording that ends inside a block hands out the rest with its real
// length, and only whole blocks are encoded.
TEST_F(CaptureTest, ShortLastBlockIsRawOnly) {
  auto clip = std::make_shared<qel::WavClip>();
  clip->data.resize(2 * kBlock + kBlock / 2);
  qel::ToneGenerator(700.0)(clip->data.data(), clip->data.size(), clip->format);
  UseDevice([clip] { return qel::WavGenerator(clip); }, &clip->format);
  AudioCollector got;
  DVR_AUDIO_CAPTURE c = Capture(&got);
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&c));
  Blocks(10);
  ASSERT_TRUE(got.WaitRaw(3));
  const auto raw = got.Raw();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[2].size(), kBlock / 2);
  EXPECT_EQ(std::vector<uint8_t>(clip->data.begin() + 2 * kBlock, clip->data.end()), raw[2]);
  if (!EncoderAvailable()) GTEST_SKIP() << "the player library has no Layer II encoder in this build";
  // The encoded callback runs after the raw one for the same block.
  EXPECT_EQ(got.Encoded().size(), 2u);
}

// 8-bit mono at 8 kHz: a 4608-byte block is 576 ms, 9216 samples at 16 kHz,
// eight frames' worth.
TEST_F(CaptureTest, OtherFormatsAreConvertedBeforeEncoding) {
  if (!EncoderAvailable()) GTEST_SKIP() << "the player library has no Layer II encoder in this build";
  AudioCollector got;
  const DVR_AUDIO_FORMAT f{8, 1, 8000};
  UseDevice([] { return qel::ToneGenerator(500.0, 12000.0); });
  DVR_AUDIO_CAPTURE c = Capture(&got, &f);
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&c));
  EXPECT_EQ(log_->LastFormat(), (qel::PcmFormat{8, 1, 8000}));
  clock_.Advance(2 * 576);
  ASSERT_TRUE(got.WaitRaw(2));
  // Two blocks give 18430 output samples (interpolation holds one input back): 15 frames.
  ASSERT_TRUE(got.WaitEncoded(15));
  EXPECT_EQ(got.Encoded().size(), 15u);
  for (const auto& e : got.Encoded()) EXPECT_TRUE(IsLayer2Frame(e));
  // The 500 Hz tone, not 8-bit mono bytes taken for 16-bit stereo.
  EXPECT_GT(ToneShare(Decode(got.Encoded()), 2 * 1152, 500.0, 32), 0.9);
}

// ---- the converter on its own ----------------------------------------------------------

std::vector<std::vector<int16_t>> Convert(const qel::PcmFormat& from, const std::vector<uint8_t>& in) {
  CPcmToEncoderBlocks conv;
  conv.Reset(from);
  std::vector<std::vector<int16_t>> out;
  conv.Feed(in.data(), in.size(), [&](const uint8_t* block) {
    std::vector<int16_t> s(kBlock / 2);
    std::memcpy(s.data(), block, kBlock);
    out.push_back(std::move(s));
  });
  return out;
}

TEST(PcmConverterTest, SixteenKilohertzStereoKeepsTheFirstChannelOnBoth) {
  std::vector<uint8_t> in(2 * kBlock);
  for (size_t i = 0; i < in.size() / 4; ++i) {
    const int16_t l = static_cast<int16_t>(i * 13), r = static_cast<int16_t>(-7 * static_cast<int>(i));
    std::memcpy(&in[4 * i], &l, 2);
    std::memcpy(&in[4 * i + 2], &r, 2);
  }
  const auto out = Convert(qel::PcmFormat{16, 2, 16000}, in);
  ASSERT_EQ(out.size(), 1u);  // the second block waits for one more input sample
  for (size_t j = 0; j < 1152; ++j) {
    EXPECT_EQ(out[0][2 * j], static_cast<int16_t>(j * 13)) << j;
    EXPECT_EQ(out[0][2 * j + 1], out[0][2 * j]) << j;
  }
}

TEST(PcmConverterTest, ResamplesByInterpolation) {
  struct Case {
    qel::PcmFormat from;
    double hz;
  };
  for (const Case& c : {Case{{8, 1, 8000}, 500.0}, Case{{16, 2, 44100}, 1000.0}, Case{{16, 1, 48000}, 300.0}}) {
    SCOPED_TRACE(c.from.samplesPerSecond);
    std::vector<uint8_t> in(c.from.BytesPerSecond());  // one second
    qel::ToneGenerator(c.hz, 12000.0)(in.data(), in.size(), c.from);
    const auto out = Convert(c.from, in);
    // One second in: 16000 samples out, less the held-back interpolation point.
    ASSERT_EQ(out.size(), 13u);
    // The tone keeps its frequency and level: compare with the tone at 16 kHz.
    double err = 0, sig = 0;
    const double tol = c.from.bitsPerSample == 8 ? 0.05 : 0.02;
    size_t n = 0;
    for (const auto& block : out) {
      for (size_t j = 0; j < 1152; ++j, ++n) {
        const double want = 12000.0 * std::sin(2 * M_PI * c.hz * static_cast<double>(n) / 16000.0);
        err += (block[2 * j] - want) * (block[2 * j] - want);
        sig += want * want;
      }
    }
    EXPECT_LT(std::sqrt(err / sig), tol);
  }
}

// ---- the captured voice sent on a talk ---------------------------------------------------

struct TalkSender {
  DVR_TALK_HANDLE talk = nullptr;
  int sent = 0;
  static void QEL_CALL OnFrame(const char* data, int32_t length, int32_t, void* user) {
    auto* self = static_cast<TalkSender*>(user);
    self->sent += QEL_DVR_VoiceComSendData(self->talk, data, length);
  }
};

class CaptureTalkTest : public ClientTest {
 protected:
  void TearDown() override {
    QEL_DVR_ClientAudioStop();
    qel::SetSoundCaptureFactory(nullptr);
    ClientTest::TearDown();
  }
};

TEST_F(CaptureTalkTest, EncodedCallbackFeedsTheTalk) {
  if (!EncoderAvailable()) GTEST_SKIP() << "the player library has no Layer II encoder in this build";
  DVR_USER_HANDLE user = LogIn();
  ASSERT_NE(user, nullptr);
  DVR_CLIENT_INFO info{};
  info.channel = 1;
  info.recvMode = 1;
  info.transport = DVR_TRANSPORT_TCP;
  info.dataPort = sim_.TalkPort();
  TalkSender sender;
  sender.talk = QEL_DVR_VoiceComStartByUser(user, &info);
  ASSERT_NE(sender.talk, nullptr);

  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  auto log = std::make_shared<qel::VirtualCaptureLog>();
  qel::SetSoundCaptureFactory([log] { return qel::CreateVirtualCapture(qel::ToneGenerator(440.0), log); });
  DVR_AUDIO_CAPTURE c{nullptr, nullptr, nullptr, &TalkSender::OnFrame, &sender};
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&c));
  clock.Advance(4 * 72);
  ASSERT_TRUE(sim_.WaitForTalks(
      [](const std::vector<qel::sim::SimTalk>& t) { return !t.empty() && t.back().framesReceived.size() >= 4; },
      10000));
  QEL_DVR_ClientAudioStop();
  EXPECT_EQ(sender.sent, 4);
  const auto frames = sim_.Talks().back().framesReceived;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].size(), 316u);
    uint32_t seq;
    std::memcpy(&seq, frames[i].data() + 12, 4);
    EXPECT_EQ(seq, i);
    EXPECT_TRUE(IsLayer2Frame(std::vector<uint8_t>(frames[i].begin() + 28, frames[i].end()))) << i;
  }
  EXPECT_TRUE(QEL_DVR_VoiceComStop(sender.talk));
}

}  // namespace
}  // namespace qel::client::testing
