// Sound capture: the virtual backend's cadence on the manual clock, its
// sources (tone, WAV files with a last short block), and the ALSA backend's
// refusals and its recording from ALSA's null device.
#include "qel/sound_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "qel/clock.h"

namespace qel {
namespace {

// Every test here uses this block size. The default format is 16 bits × 2 channels × 16000 Hz,
// which is 64000 bytes per second, so a block lasts 72 ms. At 8000 bytes per second it lasts 576
// ms.
constexpr size_t kBlock = 4608;

// Gathers the blocks that the capture hands to its sink from its own thread. mu guards blocks, and
// cv wakes WaitFor whenever a block arrives.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> blocks;
  // The callback captures this, so the Received must outlive every delivery. It copies the n bytes
  // into a vector of its own, so nothing depends on p after the call returns.
  SoundCapture::BlockSink Sink() {
    return [this](const uint8_t* p, size_t n) {
      {
        std::lock_guard<std::mutex> lk(mu);
        blocks.emplace_back(p, p + n);
      }
      // It notifies after the lock is released, so a woken waiter can take mu at once.
      cv.notify_all();
    };
  }
  bool WaitFor(size_t n, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lk(mu);
    // The predicate is checked before any sleep, so blocks that arrived earlier count. The result
    // is false only when the time ran out with fewer than n blocks.
    return cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return blocks.size() >= n; });
  }
  size_t Count() {
    std::lock_guard<std::mutex> lk(mu);
    return blocks.size();
  }
};

// Writes the value little-endian, low byte first, as RIFF fields are stored; for example 16
// becomes 0x10, 0x00.
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(x & 0xFF);
  v.push_back(x >> 8);
}
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// Builds a 16-byte fmt chunk, then a data chunk, writes them to a fresh temporary file and returns
// its path. The caller must remove the file.
std::string WriteWav(const PcmFormat& f, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  // The RIFF size covers everything after its own 8 bytes: "WAVE" (4), the fmt chunk header and
  // body (8 + 16) and the data header (8), which is 36, plus the samples.
  PutU32(w, static_cast<uint32_t>(36 + data.size()));
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
  PutU32(w, 16);
  // Format tag 1 is integer PCM.
  PutU16(w, 1);
  PutU16(w, f.channels);
  PutU32(w, f.samplesPerSecond);
  PutU32(w, static_cast<uint32_t>(f.BytesPerSecond()));
  PutU16(w, static_cast<uint16_t>(f.BytesPerFrame()));
  PutU16(w, f.bitsPerSample);
  for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
  PutU32(w, static_cast<uint32_t>(data.size()));
  w.insert(w.end(), data.begin(), data.end());
  // mkstemp rewrites the XXXXXX in place, so the name must be a writable array and not a pointer
  // to a literal.
  char name[] = "/tmp/qel_capture_XXXXXX";
  const int fd = ::mkstemp(name);
  // These are EXPECTs because gtest's ASSERT macros can only be used in functions that return
  // void.
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, w.data(), w.size()), static_cast<ssize_t>(w.size()));
  ::close(fd);
  return name;
}

// clock_ is declared before scoped_, so the manual clock is built before it is installed and is
// destroyed only after it is uninstalled. The log is shared with each capture the test creates.
class VirtualCaptureTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  ScopedClock scoped_{&clock_};
  std::shared_ptr<VirtualCaptureLog> log_ = std::make_shared<VirtualCaptureLog>();
  Received got_;
};

TEST_F(VirtualCaptureTest, OneBlockPerBlockDurationOfTheClock) {
  auto capture = CreateVirtualCapture(ToneGenerator(440.0), log_);
  const PcmFormat f;  // 16-bit stereo 16 kHz: a 4608-byte block is 72 ms
  ASSERT_TRUE(capture->Open(f, kBlock, got_.Sink()));
  ASSERT_TRUE(capture->Start());
  // Advancing only after the capture thread sleeps on the clock makes sure no advance happens
  // before the thread has read its deadline.
  ASSERT_TRUE(clock_.WaitForSleepers(1, 5000));
  EXPECT_EQ(got_.Count(), 0u);
  clock_.Advance(71);
  // Waiting until the thread sleeps again proves it has seen the time 71 ms and sent nothing, so
  // the zero count that follows is meaningful.
  ASSERT_TRUE(clock_.WaitForSleepers(1, 5000));
  EXPECT_EQ(log_->Blocks(), 0u);
  clock_.Advance(1);
  ASSERT_TRUE(log_->WaitForBlocks(1, 5000));
  // 216 ms more makes the clock 288 ms, so blocks fall due at 144, 216 and 288, for 4 in all.
  clock_.Advance(72 * 3);
  ASSERT_TRUE(log_->WaitForBlocks(4, 5000));
  // The thread sleeps again only once every block due has gone out.
  ASSERT_TRUE(clock_.WaitForSleepers(1, 5000));
  EXPECT_EQ(got_.Count(), 4u);

  // The blocks are the tone, continuous across blocks: both channels alike.
  Received expected;
  // A fresh generator asked once for four blocks' worth of bytes is the reference. Matching each
  // received block to its own slice shows the tone carries on across block edges.
  auto tone = ToneGenerator(440.0);
  std::vector<uint8_t> all(4 * kBlock);
  ASSERT_EQ(tone(all.data(), all.size(), f), all.size());
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(got_.blocks[i].size(), kBlock);
    EXPECT_EQ(0, std::memcmp(got_.blocks[i].data(), all.data() + i * kBlock, kBlock)) << i;
  }
  // Stopping while the thread sleeps on the manual clock does not wait for the clock.
  capture->Stop();
  capture->Close();
  // Each of Start, Stop and Close was logged exactly once.
  EXPECT_EQ(log_->Starts(), 1u);
  EXPECT_EQ(log_->Stops(), 1u);
  EXPECT_EQ(log_->Closes(), 1u);
}

TEST_F(VirtualCaptureTest, BlockDurationFollowsTheFormat) {
  // 8-bit mono 8 kHz: 4608 bytes are 576 ms.
  auto capture = CreateVirtualCapture(ToneGenerator(300.0), log_);
  // Per the comment above, this is 8-bit mono at 8 kHz: 8000 bytes per second, so one block takes
  // 576 ms.
  PcmFormat f{8, 1, 8000};
  ASSERT_TRUE(capture->Open(f, kBlock, got_.Sink()));
  ASSERT_TRUE(capture->Start());
  ASSERT_TRUE(clock_.WaitForSleepers(1, 5000));
  // 575 ms is one millisecond short of the first block.
  clock_.Advance(575);
  ASSERT_TRUE(clock_.WaitForSleepers(1, 5000));
  EXPECT_EQ(log_->Blocks(), 0u);
  clock_.Advance(1);
  ASSERT_TRUE(log_->WaitForBlocks(1, 5000));
  EXPECT_EQ(log_->LastFormat(), f);
}

// The clip holds one and a half blocks, 6912 bytes. The i * 7 pattern makes bytes at different
// offsets differ, so a block taken from the wrong place fails the comparison.
TEST_F(VirtualCaptureTest, WavClipEndsWithItsShortLastBlock) {
  const PcmFormat f;
  std::vector<uint8_t> pcm(kBlock + kBlock / 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
  const std::string path = WriteWav(f, pcm);
  auto clip = std::make_shared<WavClip>();
  std::string why;
  ASSERT_TRUE(ReadWavFile(path, clip.get(), &why)) << why;
  std::remove(path.c_str());
  EXPECT_EQ(clip->format, f);
  ASSERT_EQ(clip->data, pcm);

  auto capture = CreateVirtualCapture(WavGenerator(clip), log_, &clip->format);
  // Once the capture is given the clip's format, it refuses a mono format.
  EXPECT_FALSE(capture->Supports(PcmFormat{16, 1, 16000}));
  ASSERT_TRUE(capture->Open(f, kBlock, got_.Sink()));
  ASSERT_TRUE(capture->Start());
  // 720 ms is ten block durations, far more than the two blocks the clip holds.
  clock_.Advance(72 * 10);
  ASSERT_TRUE(log_->WaitForBlocks(2, 5000));
  // Advancing another 720 ms gives the thread more time; the count must still be two, with no
  // padded block and no repeat.
  clock_.Advance(72 * 10);
  capture->Stop();  // the thread has ended: every block it handed out is counted
  ASSERT_EQ(got_.Count(), 2u);
  EXPECT_EQ(got_.blocks[0], std::vector<uint8_t>(pcm.begin(), pcm.begin() + kBlock));
  // The last block is the short remainder of 2304 bytes.
  EXPECT_EQ(got_.blocks[1], std::vector<uint8_t>(pcm.begin() + kBlock, pcm.end()));
  capture->Close();
}

TEST(WavFileTest, RefusesFilesOfOtherKinds) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // A RIFF header whose size covers only "WAVE", with no chunks after it.
  std::vector<uint8_t> noData = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  std::vector<uint8_t> notRiff(64, 0);
  // 24-bit samples.
  std::vector<uint8_t> bits24 = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0, 0, 0, 3, 0, 24, 0};
  // The copy keeps the header layout. Byte 20 is the fmt chunk's format tag, set to 3, the float
  // tag the case names. Byte 34 is the bits per sample, set back to 16 so that only the tag is at
  // fault.
  std::vector<uint8_t> floatTag = bits24;
  floatTag[20] = 3;
  floatTag[34] = 16;
  for (const Case& c : {Case{"no data chunk", noData}, Case{"not RIFF", notRiff}, Case{"24 bits", bits24},
                        Case{"float", floatTag}}) {
    char name[] = "/tmp/qel_wav_XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    ::close(fd);
    WavClip clip;
    std::string why;
    EXPECT_FALSE(ReadWavFile(name, &clip, &why)) << c.name;
    // Every refusal must also give a reason.
    EXPECT_FALSE(why.empty()) << c.name;
    std::remove(name);
  }
}

// The formats are refused for 24 bits, three channels, a zero rate and zero channels. Each is
// refused both by Supports and by Open.
TEST(CaptureFormatTest, OnlyCaptureFormatsAreOpened) {
  auto capture = CreateVirtualCapture(ToneGenerator(1000.0));
  Received got;
  for (const PcmFormat& f : {PcmFormat{24, 2, 16000}, PcmFormat{16, 3, 16000}, PcmFormat{16, 2, 0},
                             PcmFormat{16, 0, 16000}}) {
    EXPECT_FALSE(capture->Supports(f));
    EXPECT_FALSE(capture->Open(f, kBlock, got.Sink()));
  }
  // Start fails because every Open failed.
  EXPECT_FALSE(capture->Start());  // never opened
}

TEST(AlsaCaptureTest, UnknownDeviceIsRefused) {
  auto capture = CreateAlsaCapture("qel_no_such_capture_device");
  Received got;
  EXPECT_FALSE(capture->Supports(PcmFormat{}));
  EXPECT_FALSE(capture->Open(PcmFormat{}, kBlock, got.Sink()));
  EXPECT_FALSE(capture->Start());
  // Close after a failed Open is expected to return without trouble.
  capture->Close();
}

// The variable is removed before Open. The refusal is expected from the name it held when
// CreateSoundCapture ran.
TEST(AlsaCaptureTest, DeviceNameComesFromTheEnvironment) {
  ::setenv("QEL_SOUND_CAPTURE_DEVICE", "qel_no_such_capture_device", 1);
  auto capture = CreateSoundCapture();
  ::unsetenv("QEL_SOUND_CAPTURE_DEVICE");
  Received got;
  EXPECT_FALSE(capture->Open(PcmFormat{}, kBlock, got.Sink()));
}

// ALSA's null device records silence: whole blocks arrive through the
// non-blocking read loop, and Stop ends it.
TEST(AlsaCaptureTest, RecordsBlocksFromTheNullDevice) {
  auto capture = CreateAlsaCapture("null");
  Received got;
  // The test is skipped, not failed, where ALSA has no null device.
  if (!capture->Open(PcmFormat{}, kBlock, got.Sink())) GTEST_SKIP() << "ALSA has no null device here";
  ASSERT_TRUE(capture->Start());
  const bool three = got.WaitFor(3, 10000);
  // The capture is stopped before the ASSERT. got is destroyed before capture, so if a failing
  // assert returned with the thread still running, the sink would write into a destroyed Received.
  capture->Stop();
  ASSERT_TRUE(three);
  const size_t n = got.Count();
  ASSERT_GE(n, 3u);
  // The blocks are read without the lock because the thread has ended after Stop, as the unchanged
  // count below checks.
  for (auto& b : got.blocks) EXPECT_EQ(b.size(), kBlock);
  EXPECT_EQ(got.Count(), n);  // nothing after Stop
  capture->Close();
}

}  // namespace
}  // namespace qel
