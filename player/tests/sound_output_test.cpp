// The sound output of players on the virtual sound backend: the PCM ring, the
// quarter cadence with silence where the ring runs dry, one audible port at a
// time, volume, and play control.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QELPlayer.h"
#include "frame_record.h"
#include "pcm_ring.h"
#include "pcm_wave_out.h"
#include "qel/clock.h"
#include "qel/sound_out.h"

namespace {

using qel::player::CPCMWaveOut;
using qel::player::CPcmRing;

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
  std::vector<uint8_t> pcm = Pattern(4608 * 5, 9);  // 23040 bytes: 1.44 quarters
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(out.WritePcm(&pcm[4608 * i], 4608));
  ASSERT_TRUE(out.Start());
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

TEST_F(SoundOutput, ASilentOutputIsNotDrainedAndDropsWhenFull) {
  CPCMWaveOut out;
  ASSERT_TRUE(out.Open());
  std::vector<uint8_t> block = Pattern(4608, 1);
  int written = 0;
  while (out.WritePcm(block.data(), 4608)) ++written;
  EXPECT_EQ(written, static_cast<int>(CPcmRing::kSize / 4608));
  clock_.Advance(10000);
  EXPECT_EQ(backend_.Pump(), 0u);
  EXPECT_EQ(out.QueuedPcm(), written * 4608u);
  // A seek drops the queue.
  out.ResetPcm();
  EXPECT_EQ(out.QueuedPcm(), 0u);
  // Without an output nothing is queued at all.
  out.Close();
  EXPECT_FALSE(out.WritePcm(block.data(), 4608));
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

  // Stopping the audible port leaves no sound port.
  EXPECT_TRUE(QEL_PLAYER_PlaySound(40));
  EXPECT_TRUE(QEL_PLAYER_Stop(40));
  EXPECT_FALSE(backend_.IsOpen(0));
  QEL_PLAYER_SetLastError(0);
  EXPECT_TRUE(QEL_PLAYER_StopSound());
  EXPECT_EQ(QEL_PLAYER_GetLastError(), PLAYER_ERR_PARAM);
}

}  // namespace
