// The sound output of players on the virtual sound backend: the PCM ring, the
// quarter cadence with silence where the ring runs dry, one audible port at a
// time, volume, play control, and decoded audio of frame records reaching the
// sound output and the decode callback through the player's decode thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "QELPlayer.h"
#include "frame_record.h"
#include "layer2_decoder.h"
#include "layer2_encoder.h"
#include "pcm_ring.h"
#include "pcm_wave_out.h"
#include "qel/clock.h"
#include "qel/sound_out.h"

namespace {

using qel::player::CPCMWaveOut;
using qel::player::CPcmRing;

constexpr int kPcmBlock = qel::player::layer2::kPcmBlockBytes;
constexpr int kFrameBytes = qel::player::layer2::kFrameBytes;

// Layer II frames of a gliding tone, made by the kit's encoder.
std::vector<std::vector<uint8_t>> ToneFrames(int count) {
  qel::player::layer2::Encoder enc;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<uint8_t> pcm(kPcmBlock);
  double phase = 0;
  for (int f = 0; f < count; ++f) {
    for (int i = 0; i < 1152; ++i) {
      phase += 2 * M_PI * (300.0 + 2.0 * (f * 1152 + i) / 1152.0) / 16000.0;
      int16_t s = static_cast<int16_t>(std::lround(12000 * std::sin(phase)));
      std::memcpy(&pcm[4 * i], &s, 2);
      std::memcpy(&pcm[4 * i + 2], &s, 2);
    }
    std::vector<uint8_t> frame(kFrameBytes);
    enc.Encode(pcm.data(), frame.data());
    frames.push_back(std::move(frame));
  }
  return frames;
}

// The PCM the kit's decoder makes of frames in a row.
std::vector<uint8_t> Decoded(const std::vector<std::vector<uint8_t>>& frames) {
  qel::player::layer2::Decoder dec;
  std::vector<uint8_t> all(frames.size() * kPcmBlock);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(dec.Decode(frames[i].data(), kFrameBytes, &all[i * kPcmBlock]), kPcmBlock);
  return all;
}

std::vector<uint8_t> AudioRecord(uint32_t sequence, const std::vector<uint8_t>& payload,
                                 uint8_t type) {
  qel::player::FRAME_HEADER h{};
  h.magic = qel::player::kFrameMagic;
  h.type = type;
  h.size = static_cast<uint32_t>(payload.size());
  h.sequence = sequence;
  h.timestamp = 1700000000 + sequence;
  h.subKind = 2;
  std::vector<uint8_t> bytes(sizeof h + payload.size());
  std::memcpy(bytes.data(), &h, sizeof h);
  if (!payload.empty()) std::memcpy(bytes.data() + sizeof h, payload.data(), payload.size());
  return bytes;
}

// Collects what a decode callback hands over and lets a test wait for a
// sequence number.
struct DecodedAudio {
  struct Block {
    int sequence;
    int kind;
    std::vector<uint8_t> pcm;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Block> blocks;

  static void QEL_CALL Callback(int, void* data, int size, FRAME_INFO* info, intptr_t user) {
    auto* self = reinterpret_cast<DecodedAudio*>(user);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lock(self->mu);
    self->blocks.push_back({info->sequence, info->kind, std::vector<uint8_t>(p, p + size)});
    self->cv.notify_all();
  }
  bool WaitFor(int sequence) {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] {
      return !blocks.empty() && blocks.back().sequence == sequence;
    });
  }
};

std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

TEST(PcmRing, WholeWritesPartialReadsAndWrapping) {
  CPcmRing ring;
  // Fill to 4000 bytes free: a 4608-byte block does not fit and nothing is written.
  std::vector<uint8_t> big = Pattern(CPcmRing::kSize - 4000, 1);
  ASSERT_TRUE(ring.Write(big.data(), static_cast<uint32_t>(big.size())));
  std::vector<uint8_t> block = Pattern(4608, 2);
  EXPECT_FALSE(ring.Write(block.data(), 4608));
  EXPECT_EQ(ring.Queued(), CPcmRing::kSize - 4000);
  EXPECT_EQ(ring.Read(CPcmRing::kSize, nullptr), CPcmRing::kSize - 4000);  // discard

  // A read of 16000 from a ring holding 9216 delivers 9216, across the wrap.
  std::vector<uint8_t> a = Pattern(4608, 3), b = Pattern(4608, 4);
  ASSERT_TRUE(ring.Write(a.data(), 4608));
  ASSERT_TRUE(ring.Write(b.data(), 4608));
  std::vector<uint8_t> out(16000);
  ASSERT_EQ(ring.Read(16000, out.data()), 9216u);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 4608));
  EXPECT_EQ(ring.Read(16000, out.data()), 0u);

  // Writing the newest drops the oldest whole bytes beyond the limit, across the wrap.
  ring.WriteNewest(a.data(), 4608, 6000);
  ring.WriteNewest(b.data(), 4608, 6000);
  EXPECT_EQ(ring.Queued(), 6000u);
  ASSERT_EQ(ring.Read(16000, out.data()), 6000u);
  EXPECT_TRUE(std::equal(a.end() - 1392, a.end(), out.begin()));
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 1392));
  ring.WriteNewest(a.data(), 4608, 4000);  // larger than the limit: its last 4000 bytes
  ASSERT_EQ(ring.Read(16000, out.data()), 4000u);
  EXPECT_TRUE(std::equal(a.end() - 4000, a.end(), out.begin()));

  ASSERT_TRUE(ring.Write(a.data(), 4608));
  ring.Reset();
  EXPECT_EQ(ring.Queued(), 0u);
  EXPECT_EQ(ring.Read(16000, out.data()), 0u);
}

class SoundOutput : public ::testing::Test {
 protected:
  SoundOutput() : scopedClock_(&clock_) { qel::SetSoundOutputBackend(&backend_); }
  ~SoundOutput() override {
    for (int port = 0; port < QEL_PLAYER_PORT_COUNT; ++port) QEL_PLAYER_Stop(port);
    qel::SetSoundOutputBackend(nullptr);
  }
  // The bytes output i played, all quarters in a row.
  std::vector<uint8_t> PlayedBytes(size_t output) {
    std::vector<uint8_t> all;
    for (const auto& r : backend_.Played(output)) all.insert(all.end(), r.pcm.begin(), r.pcm.end());
    return all;
  }
  static void OpenAndPlay(int port) {
    qel::player::RECORD_FILE_HEADER h{};
    std::memcpy(h.magic, "QORVINE", 8);
    std::memcpy(h.subMagic, "ZMT", 3);
    ASSERT_TRUE(QEL_PLAYER_OpenStream(port, &h, 256, 5));
    ASSERT_TRUE(QEL_PLAYER_Play(port, nullptr));
  }

  qel::ManualClock clock_;
  qel::ScopedClock scopedClock_;
  qel::VirtualSoundBackend backend_;
};

TEST_F(SoundOutput, QuartersCarryTheRingThenSilence) {
  CPCMWaveOut out;
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.Start());
  std::vector<uint8_t> pcm = Pattern(4608 * 5, 9);  // 23040 bytes: 1.44 quarters
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(out.WritePcm(&pcm[4608 * i], 4608));
  backend_.Pump();
  clock_.Advance(500);
  backend_.Pump();
  std::vector<uint8_t> played = PlayedBytes(0);
  ASSERT_EQ(played.size(), 3u * qel::kSoundQuarterBytes);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + pcm.size(), played.end(), [](uint8_t b) { return b == 0; }))
      << "the part of a quarter the ring cannot fill is silence";
  EXPECT_EQ(out.QueuedPcm(), 0u);
}

// Block i of a numbered run of 4608-byte PCM blocks: every 16-bit word holds
// i + 1, so a played byte tells which block it came from.
std::vector<uint8_t> NumberedBlock(int i) {
  std::vector<uint8_t> v(4608);
  for (size_t k = 0; k < v.size(); k += 2) {
    v[k] = static_cast<uint8_t>((i + 1) & 0xFF);
    v[k + 1] = static_cast<uint8_t>((i + 1) >> 8);
  }
  return v;
}
// The block numbers a run of played bytes came from (0 for silence).
std::vector<int> BlockNumbers(const std::vector<uint8_t>& played) {
  std::vector<int> numbers;
  for (size_t k = 0; k + 1 < played.size(); k += 2) numbers.push_back((played[k] | (played[k + 1] << 8)) - 1);
  return numbers;
}

TEST_F(SoundOutput, ASilentOutputIsNotDrainedAndKeepsOnlyTheNewestQuarter) {
  CPCMWaveOut out;
  ASSERT_TRUE(out.Open());
  // Four seconds of sound arrive while the output is silent.
  constexpr int kBlocks = 56;
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(out.WritePcm(NumberedBlock(i).data(), 4608));
  clock_.Advance(10000);
  EXPECT_EQ(backend_.Pump(), 0u);
  EXPECT_EQ(out.QueuedPcm(), qel::kSoundQuarterBytes);

  // Made audible, it starts with the newest quarter, ending with the last block.
  ASSERT_TRUE(out.Start());
  ASSERT_EQ(backend_.Pump(), 1u);
  const std::vector<int> heard = BlockNumbers(PlayedBytes(0));
  ASSERT_EQ(heard.size(), qel::kSoundQuarterBytes / 2);
  EXPECT_EQ(heard.back(), kBlocks - 1);
  EXPECT_GE(heard.front(), kBlocks - 4) << "the first sound heard is stale";
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));

  // A seek drops the queue.
  ASSERT_TRUE(out.WritePcm(NumberedBlock(0).data(), 4608));
  out.ResetPcm();
  EXPECT_EQ(out.QueuedPcm(), 0u);
  // Without an output nothing is queued at all.
  out.Close();
  EXPECT_FALSE(out.WritePcm(NumberedBlock(0).data(), 4608));
}

TEST_F(SoundOutput, AnAudibleOutputLagsTheNewestBlockByAtMostOneSecond) {
  CPCMWaveOut out;
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.Start());
  // A burst of three seconds of sound at once: only the newest second stays.
  constexpr int kBlocks = 42;
  for (int i = 0; i < kBlocks; ++i) ASSERT_TRUE(out.WritePcm(NumberedBlock(i).data(), 4608));
  EXPECT_LE(out.QueuedPcm(), qel::kSoundBytesPerSecond);
  ASSERT_EQ(backend_.Pump(), 1u);
  const std::vector<int> heard = BlockNumbers(PlayedBytes(0));
  // One second is 13.9 blocks: the first sample heard is at most that old.
  EXPECT_GE(heard.front(), kBlocks - 14) << "the sound heard lags by more than a second";
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

// A machine without a sound device: every output fails to open.
class NoSoundDevice : public qel::SoundOutputBackend {
 public:
  std::unique_ptr<qel::SoundOutput> Open(qel::SoundFeeder) override { return nullptr; }
};

TEST_F(SoundOutput, CapabilitiesReportASoundDeviceWhenAnOutputOpens) {
  EXPECT_NE(QEL_PLAYER_IsSupport() & PLAYER_SUPPORT_SOUND, 0u);
  EXPECT_EQ(backend_.OutputCount(), 1u);
  EXPECT_FALSE(backend_.IsOpen(0)) << "the trial output stays open";
  NoSoundDevice none;
  qel::SetSoundOutputBackend(&none);
  const unsigned int bits = QEL_PLAYER_IsSupport();
  qel::SetSoundOutputBackend(&backend_);
  EXPECT_EQ(bits & PLAYER_SUPPORT_SOUND, 0u);
  EXPECT_NE(bits & PLAYER_SUPPORT_DISPLAY, 0u);
}

TEST_F(SoundOutput, VolumeIsAnAttenuationOfThirtyHundredthsPerStep) {
  CPCMWaveOut out;
  EXPECT_FALSE(out.SetVolume(50));
  EXPECT_EQ(out.GetVolume(), -1);
  ASSERT_TRUE(out.Open());
  struct Case {
    int volume;
    bool ok;
    int attenuation;
  };
  const Case cases[] = {{50, true, -1500}, {101, false, -1500}, {-1, false, -1500},
                        {0, true, -3000},  {100, true, 0},      {1, true, -2970}};
  for (const Case& c : cases) {
    EXPECT_EQ(out.SetVolume(c.volume), c.ok) << c.volume;
    EXPECT_EQ(backend_.Attenuation(0), c.attenuation) << c.volume;
    EXPECT_EQ(out.GetVolume(), (c.attenuation / 30) + 100) << c.volume;
  }
}

TEST_F(SoundOutput, PauseStopsOnlyTheAudibleOutputAndPlayRestartsIt) {
  CPCMWaveOut audible, silent;
  ASSERT_TRUE(audible.Open());
  ASSERT_TRUE(silent.Open());
  ASSERT_TRUE(audible.Start());
  EXPECT_TRUE(backend_.IsPlaying(0));

  audible.OnPlayControl(PLAY_CONTROL_NORMAL, PLAY_CONTROL_PAUSE);
  silent.OnPlayControl(PLAY_CONTROL_NORMAL, PLAY_CONTROL_PAUSE);
  EXPECT_FALSE(backend_.IsPlaying(0));
  clock_.Advance(1000);
  EXPECT_EQ(backend_.Pump(), 0u);

  audible.OnPlayControl(PLAY_CONTROL_PAUSE, PLAY_CONTROL_FAST2);
  silent.OnPlayControl(PLAY_CONTROL_PAUSE, PLAY_CONTROL_FAST2);
  EXPECT_TRUE(backend_.IsPlaying(0));
  EXPECT_FALSE(backend_.IsPlaying(1)) << "play control never makes a silent output audible";
  EXPECT_EQ(backend_.Starts(1), 0);

  // Stopping the sound makes later play control leave it silent.
  ASSERT_TRUE(audible.Stop());
  audible.OnPlayControl(PLAY_CONTROL_FAST2, PLAY_CONTROL_NORMAL);
  EXPECT_FALSE(backend_.IsPlaying(0));
}

TEST_F(SoundOutput, OneAudiblePortAtATime) {
  OpenAndPlay(40);
  OpenAndPlay(41);
  ASSERT_EQ(backend_.OutputCount(), 2u);
  EXPECT_TRUE(QEL_PLAYER_PlaySound(40));
  EXPECT_TRUE(backend_.IsPlaying(0));
  EXPECT_TRUE(QEL_PLAYER_PlaySound(41));
  EXPECT_FALSE(backend_.IsPlaying(0));
  EXPECT_TRUE(backend_.IsPlaying(1));
  EXPECT_TRUE(QEL_PLAYER_PlaySound(41));  // already audible: nothing changes
  EXPECT_EQ(backend_.Starts(1), 1);

  EXPECT_TRUE(QEL_PLAYER_SetVolume(41, 50));
  EXPECT_EQ(QEL_PLAYER_GetVolume(41), 50);
  EXPECT_FALSE(QEL_PLAYER_SetVolume(41, 101));
  EXPECT_EQ(QEL_PLAYER_GetVolume(41), 50);
  EXPECT_EQ(QEL_PLAYER_GetVolume(42), -1);

  EXPECT_TRUE(QEL_PLAYER_StopSound());
  EXPECT_FALSE(backend_.IsPlaying(1));
  QEL_PLAYER_SetLastError(0);
  EXPECT_TRUE(QEL_PLAYER_StopSound());
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);

  // Reopening the audible port ends its sound: PlaySound then starts the new
  // player's output instead of answering for the old one.
  EXPECT_TRUE(QEL_PLAYER_PlaySound(41));
  OpenAndPlay(41);
  ASSERT_EQ(backend_.OutputCount(), 3u);
  EXPECT_TRUE(QEL_PLAYER_PlaySound(41));
  EXPECT_TRUE(backend_.IsPlaying(2)) << "the reopened sound port stays silent";

  // Stopping the audible port leaves no sound port.
  EXPECT_TRUE(QEL_PLAYER_PlaySound(40));
  EXPECT_TRUE(QEL_PLAYER_Stop(40));
  EXPECT_FALSE(backend_.IsOpen(0));
  QEL_PLAYER_SetLastError(0);
  EXPECT_TRUE(QEL_PLAYER_StopSound());
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
}

TEST_F(SoundOutput, FrameRecordsReachTheDecodeCallbackAsPcm) {
  OpenAndPlay(44);
  DecodedAudio got;
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(44, &DecodedAudio::Callback,
                                                reinterpret_cast<intptr_t>(&got)));
  auto frames = ToneFrames(4);
  for (uint32_t i = 0; i < frames.size(); ++i)
    ASSERT_TRUE(QEL_PLAYER_InputData(44, AudioRecord(i + 1, frames[i], 3).data(), 28 + kFrameBytes, 0));
  // A payload shorter than a frame is never decoded from stale bytes.
  std::vector<uint8_t> shortPayload(frames[0].begin(), frames[0].begin() + 100);
  ASSERT_TRUE(QEL_PLAYER_InputData(44, AudioRecord(5, shortPayload, 1).data(), 28 + 100, 0));
  ASSERT_TRUE(got.WaitFor(5));

  std::lock_guard<std::mutex> lock(got.mu);
  ASSERT_EQ(got.blocks.size(), 5u);
  std::vector<uint8_t> expected = Decoded(frames);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got.blocks[i].sequence, i + 1);
    EXPECT_EQ(got.blocks[i].kind, 2);
    ASSERT_EQ(got.blocks[i].pcm.size(), static_cast<size_t>(kPcmBlock));
    EXPECT_TRUE(std::equal(got.blocks[i].pcm.begin(), got.blocks[i].pcm.end(),
                           expected.begin() + i * kPcmBlock))
        << "frame " << i;
  }
  EXPECT_TRUE(got.blocks[4].pcm.empty());
}

TEST_F(SoundOutput, FrameRecordsReachTheAudibleOutput) {
  OpenAndPlay(45);
  ASSERT_TRUE(QEL_PLAYER_PlaySound(45));
  auto frames = ToneFrames(7);
  for (uint32_t i = 0; i < 6; ++i)
    ASSERT_TRUE(QEL_PLAYER_InputData(45, AudioRecord(i + 1, frames[i], 3).data(), 28 + kFrameBytes, 0));
  // The decode thread takes frames in order: once a decode callback has seen
  // the last one, every earlier frame went either to the sound output (while
  // no callback was registered) or to the callback.
  DecodedAudio got;
  ASSERT_TRUE(QEL_PLAYER_RigisterDecCallBackFun(45, &DecodedAudio::Callback,
                                                reinterpret_cast<intptr_t>(&got)));
  ASSERT_TRUE(QEL_PLAYER_InputData(45, AudioRecord(7, frames[6], 3).data(), 28 + kFrameBytes, 0));
  ASSERT_TRUE(got.WaitFor(7));
  std::vector<uint8_t> viaCallback;
  {
    std::lock_guard<std::mutex> lock(got.mu);
    for (const auto& b : got.blocks) viaCallback.insert(viaCallback.end(), b.pcm.begin(), b.pcm.end());
  }
  const size_t toSound = 7 * kPcmBlock - viaCallback.size();

  // Two quarters (32,000 bytes) cover the six frames the output can hold.
  backend_.Pump();
  clock_.Advance(250);
  backend_.Pump();
  std::vector<uint8_t> played = PlayedBytes(0);
  ASSERT_EQ(played.size(), 2u * qel::kSoundQuarterBytes);
  std::vector<uint8_t> expected = Decoded(frames);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + toSound, played.begin()));
  EXPECT_TRUE(std::all_of(played.begin() + toSound, played.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(viaCallback.begin(), viaCallback.end(), expected.begin() + toSound));
}

}  // namespace
