// The sound output: the virtual backend's cadence on the manual clock, start,
// stop and attenuation, and the ALSA backend on ALSA's null device.
#include "qel/sound_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qel/clock.h"

namespace {

using qel::VirtualSoundBackend;

// A feeder that hands out a counter, one byte value per quarter.
struct CountingFeeder {
  int calls = 0;
  // Call k fills its whole quarter with 0x10 + k, so the first quarter is all 0x10 and the sixth
  // is all 0x15.
  void operator()(uint8_t* pcm, uint32_t bytes) { std::memset(pcm, 0x10 + calls++, bytes); }
};

class VirtualSound : public ::testing::Test {
 protected:
  // The backend is installed in the constructor body, after every member is built. It is removed
  // in the destructor body, before backend_ is destroyed.
  VirtualSound() : scopedClock_(&clock_) { qel::SetSoundOutputBackend(&backend_); }
  ~VirtualSound() override { qel::SetSoundOutputBackend(nullptr); }
  qel::ManualClock clock_;
  qel::ScopedClock scopedClock_;
  VirtualSoundBackend backend_;
};

TEST_F(VirtualSound, OneQuarterForEach250MsWhilePlaying) {
  CountingFeeder feeder;
  // std::ref makes the output call this feeder and not a copy, so feeder.calls counts the real
  // calls.
  auto out = qel::OpenSoundOutput(std::ref(feeder));
  ASSERT_TRUE(out);
  // Nothing is played before Start, however much time passes.
  EXPECT_EQ(backend_.Pump(), 0u) << "a stopped output asks for nothing";
  clock_.Advance(1000);
  EXPECT_EQ(backend_.Pump(), 0u);

  ASSERT_TRUE(out->Start());
  uint64_t t0 = clock_.NowMs();
  EXPECT_EQ(backend_.Pump(), 1u);  // the first quarter starts at once
  clock_.Advance(249);
  EXPECT_EQ(backend_.Pump(), 0u);
  clock_.Advance(1);
  EXPECT_EQ(backend_.Pump(), 1u);
  clock_.Advance(1000);
  // 1000 ms more makes quarters fall due at 500, 750, 1000 and 1250 ms after t0: four, for six in
  // all.
  EXPECT_EQ(backend_.Pump(), 4u);

  auto played = backend_.Played(0);
  ASSERT_EQ(played.size(), 6u);
  for (size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(played[i].startMs, t0 + 250 * i);
    ASSERT_EQ(played[i].pcm.size(), qel::kSoundQuarterBytes);
    EXPECT_EQ(played[i].pcm[0], 0x10 + i);
  }

  ASSERT_TRUE(out->Stop());
  clock_.Advance(5000);
  // After Stop, 5000 ms yields no quarter and the feeder is not called again.
  EXPECT_EQ(backend_.Pump(), 0u);
  EXPECT_EQ(feeder.calls, 6);
  out.reset();
  // Destroying the output closes its slot in the backend.
  EXPECT_FALSE(backend_.IsOpen(0));
}

TEST_F(VirtualSound, AttenuationScalesWhatIsPlayed) {
  // The feeder fills every 16-bit sample with 20000.
  auto out = qel::OpenSoundOutput([](uint8_t* pcm, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; i += 2) {
      int16_t s = 20000;
      std::memcpy(pcm + i, &s, 2);
    }
  });
  ASSERT_TRUE(out->SetAttenuation(-1500));  // -15 dB
  EXPECT_EQ(out->Attenuation(), -1500);
  ASSERT_TRUE(out->Start());
  backend_.Pump();
  auto played = backend_.Played(0);
  ASSERT_EQ(played.size(), 1u);
  int16_t s;
  std::memcpy(&s, played[0].pcm.data(), 2);
  // -15 dB is a factor of 10^-0.75, about 0.1778, so the sample should be about 3557, within 1.
  EXPECT_NEAR(s, 20000 * std::pow(10.0, -15.0 / 20.0), 1.0);
  EXPECT_TRUE(out->SetAttenuation(-20000));
  // A value below the floor is accepted and clamped to kSoundMinAttenuation.
  EXPECT_EQ(out->Attenuation(), qel::kSoundMinAttenuation);
}

TEST(SoundAttenuation, TableOfLevels) {
  struct Case {
    int att;
    int16_t in, out;
  };
  // Positive values leave samples unchanged, as 0 does. -600 maps 32767 to 16422 and -32768 to
  // -16423, and -10000 gives silence.
  const Case cases[] = {{0, 12345, 12345},    {100, 12345, 12345}, {-600, 32767, 16422},
                        {-3000, 32767, 1035}, {-10000, 32767, 0},  {-600, -32768, -16423}};
  for (const Case& c : cases) {
    uint8_t b[2];
    // The sample goes through a byte buffer because AttenuatePcm works on bytes.
    std::memcpy(b, &c.in, 2);
    qel::AttenuatePcm(b, 2, c.att);
    int16_t got;
    std::memcpy(&got, b, 2);
    EXPECT_EQ(got, c.out) << "attenuation " << c.att;
  }
}

TEST(AlsaSoundOutput, NamedDeviceOpensPlaysAndCloses) {
  setenv("QEL_SOUND_OUT_DEVICE", "no-such-device-here", 1);
  // An unknown device name makes OpenSoundOutput return an empty output.
  EXPECT_FALSE(qel::OpenSoundOutput([](uint8_t*, uint32_t) {}));
  // ALSA's null device takes any sound: the feeder must be asked for quarters.
  setenv("QEL_SOUND_OUT_DEVICE", "null", 1);
  std::mutex mu;
  std::condition_variable cv;
  int quarters = 0;
  // The feeder is called from another thread, so the count is kept under mu and each call wakes
  // the waiter.
  auto out = qel::OpenSoundOutput([&](uint8_t* pcm, uint32_t bytes) {
    std::memset(pcm, 0, bytes);
    std::lock_guard<std::mutex> lock(mu);
    ++quarters;
    cv.notify_all();
  });
  // The variable is removed before the possible skip, so a skip does not leave it set for later
  // tests.
  unsetenv("QEL_SOUND_OUT_DEVICE");
  if (!out) GTEST_SKIP() << "ALSA has no null device here";
  ASSERT_TRUE(out->Start());
  {
    std::unique_lock<std::mutex> lock(mu);
    // Two quarters show the feeder is asked again after the first one.
    EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return quarters >= 2; }));
  }
  EXPECT_TRUE(out->SetAttenuation(-1500));
  EXPECT_TRUE(out->Stop());
  EXPECT_FALSE(out->IsPlaying());
  out.reset();
}

}  // namespace
