// The sample media and the frame records made from them: the elementary-stream
// parser against ffprobe's view of the same files, hand-made streams for the
// cases the samples do not have, and the records' headers and order.
#include "media.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qel/devicesim/devicesim.h"
#include "sim_records.h"

namespace qel::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks how media are cut into frames and packed into records. Sample files made with ffmpeg are
// parsed into clips and compared with what ffprobe reports, and hand-built MPEG-4 visual streams
// cover cases the samples lack. RecordSource is checked for record headers, sequences and
// interleaving. A parsed VideoClip keeps the stream headers as config and one frame per VOP,
// I-frames carrying the config in front. Tests needing the samples or ffprobe skip when these are
// absent. StartsWith is true when b begins with all of prefix.
bool StartsWith(const Bytes& b, std::initializer_list<uint8_t> prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

// Position of the first 00 00 01 xx with lo <= xx <= hi, or npos.
size_t FindStartCode(const Bytes& b, uint8_t lo, uint8_t hi) {
  // i + 3 < size keeps the four-byte window inside the buffer.
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= lo && b[i + 3] <= hi) return i;
  }
  return std::string::npos;
}

// Output of a command, or nullopt when it cannot run.
std::optional<std::string> Shell(const std::string& command) {
  // pclose is the deleter, so the pipe is closed on any early return.
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(command.c_str(), "r"), ::pclose);
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  // release() hands the pipe to this pclose so it is not closed twice; a non-zero exit status,
  // such as from a missing tool, gives nullopt.
  if (::pclose(p.release()) != 0) return std::nullopt;
  return out;
}

class SampleMediaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = SampleMedia(SampleMediaDir());
    // A skip in SetUp skips the test body, so these tests run only when all three sample files
    // exist.
    for (const std::string& f : {files_.mainVideo, files_.subVideo, files_.audio}) {
      if (!std::filesystem::exists(f)) GTEST_SKIP() << f << " was not made (is ffmpeg installed?)";
    }
  }

  VideoClip Video(const std::string& path) {
    Bytes bytes;
    std::string why;
    // Failures are recorded with their reason and the partly filled clip is still returned; 25 is
    // the rate used when the layer fixes none.
    EXPECT_TRUE(ReadWholeFile(path, &bytes, &why)) << why;
    VideoClip clip;
    EXPECT_TRUE(ParseVideoClip(bytes, 25, &clip, &why)) << why;
    return clip;
  }

  MediaFiles files_;
};

struct ClipCase {
  const char* name;
  bool sub;
  unsigned width, height;
  uint8_t resolution;
};

class SampleVideo : public SampleMediaTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(SampleVideo, CutsIntoFramesThatStartDecodableAtEveryIFrame) {
  const ClipCase& c = GetParam();
  VideoClip clip = Video(c.sub ? files_.subVideo : files_.mainVideo);
  EXPECT_EQ(clip.width, c.width);
  EXPECT_EQ(clip.height, c.height);
  EXPECT_EQ(clip.resolution, c.resolution);
  EXPECT_EQ(clip.frameRate, 25);
  ASSERT_EQ(clip.frames.size(), 100u);  // 4 s at 25 fps
  // Config begins with the 00 00 01 B0 start code and holds a video object layer start code in
  // 0x20 to 0x2F.
  EXPECT_TRUE(StartsWith(clip.config, {0, 0, 1, 0xB0}));
  EXPECT_NE(FindStartCode(clip.config, 0x20, 0x2F), std::string::npos);
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    SCOPED_TRACE(i);
    const VideoFrame& f = clip.frames[i];
    EXPECT_EQ(f.type, i % 25 == 0 ? VopType::I : VopType::P);  // a GOP of 25, no B-frames
    const size_t vop = FindStartCode(f.data, 0xB6, 0xB6);
    ASSERT_NE(vop, std::string::npos);
    // Searching from 4 bytes past the first VOP start code finds only a later one.
    EXPECT_EQ(
        FindStartCode(Bytes(f.data.begin() + static_cast<long>(vop) + 4, f.data.end()), 0xB6, 0xB6),
        std::string::npos);  // one VOP per frame
    // An I-frame repeats the whole config before its VOP; a P-frame begins with the VOP itself.
    if (f.type == VopType::I) {
      EXPECT_TRUE(std::equal(clip.config.begin(), clip.config.end(), f.data.begin()));
    } else {
      EXPECT_EQ(vop, 0u);
    }
  }
}

// D1 704 x 576 maps to code 4, CIF 352 x 288 to code 2.
INSTANTIATE_TEST_SUITE_P(Clips, SampleVideo,
                         ::testing::Values(ClipCase{"D1", false, 704, 576, 4},
                                           ClipCase{"CIF", true, 352, 288, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frame types and sizes agree with what ffprobe reads from the same file.
TEST_F(SampleMediaTest, FramesAgreeWithFfprobe) {
  auto types =
      Shell("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 '" +
            files_.subVideo + "' 2>/dev/null");
  auto sizes = Shell("ffprobe -v error -show_entries packet=size -of csv=p=0 '" + files_.subVideo +
                     "' 2>/dev/null");
  // Either command failing means ffprobe could not run, which skips rather than fails.
  if (!types || !sizes) GTEST_SKIP() << "ffprobe is not available";
  VideoClip clip = Video(files_.subVideo);
  std::string want;
  for (const VideoFrame& f : clip.frames) want += f.type == VopType::I ? "I\n" : "P\n";
  EXPECT_EQ(*types, want);
  // ffprobe's packets hold the same bytes; an I-frame may have the headers put in front.
  std::vector<size_t> packets;
  // strtok cuts the output in place, one packet size per line.
  for (char* line = std::strtok(sizes->data(), "\n"); line; line = std::strtok(nullptr, "\n")) {
    packets.push_back(std::stoul(line));
  }
  ASSERT_EQ(packets.size(), clip.frames.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    const size_t ours = clip.frames[i].data.size();
    // Sizes may differ only for I-frames, and then by exactly the config put in front.
    if (ours != packets[i]) {
      EXPECT_EQ(clip.frames[i].type, VopType::I) << i;
      EXPECT_EQ(ours, packets[i] + clip.config.size()) << i;
    }
  }
}

TEST_F(SampleMediaTest, AudioIs288ByteLayerTwoFrames) {
  Bytes bytes;
  std::string why;
  ASSERT_TRUE(ReadWholeFile(files_.audio, &bytes, &why)) << why;
  AudioClip clip;
  ASSERT_TRUE(ParseAudioClip(bytes, &clip, &why)) << why;
  EXPECT_EQ(clip.frames.size(), 56u);  // 4 s of 1152-sample frames at 16 kHz, rounded up
  for (const Bytes& f : clip.frames) {
    // A layer II frame is 144 x bit rate / sample rate bytes: 144 x 32000 / 16000 = 288, matching
    // the mp2, 16 kHz, mono, 32 kbit/s checked below.
    ASSERT_EQ(f.size(), kAudioFrameSize);
    EXPECT_TRUE(StartsWith(f, {0xFF, 0xF5, 0x48, 0xC4}));
  }
  auto codec = Shell(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate "
      "-of csv=p=0 '" +
      files_.audio + "' 2>/dev/null");
  if (codec) {
    EXPECT_EQ(*codec, "mp2,16000,1,32000\n");
  }
}

// ---- hand-made streams -----------------------------------------------------------------

// A video object layer header for a rectangular width x height layer, with
// vop_time_increment_resolution 25 and, when fixedRate, one tick per VOP.
Bytes Vol(unsigned width, unsigned height, bool fixedRate, unsigned shape = 0) {
  // Bits are collected most significant first and packed into whole bytes after 00 00 01 20;
  // without a fixed rate 72 bits fill 9 bytes, with one the 77 bits lose their last 5, all zeros
  // from the final put.
  std::vector<int> bits;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits.push_back((v >> i) & 1);
  };
  put(0, 1);      // random_accessible_vol
  put(1, 8);      // simple object
  put(0, 1);      // is_object_layer_identifier
  put(1, 4);      // aspect ratio 1:1
  put(0, 1);      // vol_control_parameters
  put(shape, 2);  // video_object_layer_shape
  // A marker bit, as are the lone 1 bits before width, height and the final zeros.
  put(1, 1);
  put(25, 16);  // vop_time_increment_resolution
  put(1, 1);
  put(fixedRate ? 1 : 0, 1);
  if (fixedRate) put(1, 5);  // fixed_vop_time_increment: 5 bits for 25
  put(1, 1);
  put(width, 13);
  put(1, 1);
  put(height, 13);
  put(1, 1);
  put(0, 7);
  Bytes out = {0, 0, 1, 0x20};
  for (size_t i = 0; i + 8 <= bits.size(); i += 8) {
    uint8_t b = 0;
    for (size_t j = 0; j < 8; ++j) b = static_cast<uint8_t>(b << 1 | bits[i + j]);
    out.push_back(b);
  }
  return out;
}

Bytes Vop(VopType type, uint8_t fill) {
  // The byte after the start code holds the VopType value in its top two bits as the coding type,
  // then modulo_time_base 0 and a marker 1, giving 0x10; two fill bytes follow.
  return {0, 0, 1, 0xB6, static_cast<uint8_t>(static_cast<unsigned>(type) << 6 | 0x10), fill, fill};
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(VideoParser, KnowsEveryVopCodingTypeAndRepeatsTheHeadersBeforeIFrames) {
  // A visual object sequence start with one byte, a visual object start with one byte, and a video
  // object start code 00 00 01 00.
  const Bytes vos = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 9, 0, 0, 1, 0};
  const Bytes vol = Vol(352, 240, true);
  Bytes stream = Join({vos,
                       vol,
                       Vop(VopType::I, 1),
                       Vop(VopType::P, 2),
                       Vop(VopType::B, 3),
                       Vop(VopType::S, 4),
                       Vop(VopType::I, 5),
                       {0, 0, 1, 0xB1},
                       {9, 9}});
  VideoClip clip;
  std::string why;
  ASSERT_TRUE(ParseVideoClip(stream, 12, &clip, &why)) << why;
  // 352 x 240 gives 0x82, the 240-line form of code 2.
  EXPECT_EQ(clip.resolution, 0x82);
  EXPECT_EQ(clip.frameRate, 25);  // fixed by the layer, not the 12 given
  ASSERT_EQ(clip.frames.size(), 5u);
  const VopType want[] = {VopType::I, VopType::P, VopType::B, VopType::S, VopType::I};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(clip.frames[i].type, want[i]) << i;
  EXPECT_EQ(clip.config, Join({vos, vol}));
  EXPECT_EQ(clip.frames[0].data, Join({vos, vol, Vop(VopType::I, 1)}));
  // Only I-frames get the config; a B-frame is its VOP alone.
  EXPECT_EQ(clip.frames[2].data, Vop(VopType::B, 3));
  EXPECT_EQ(clip.frames[4].data,
            Join({vos, vol, Vop(VopType::I, 5)}));  // the end code is not part of it
}

TEST(VideoParser, TakesTheGivenRateWhenTheLayerFixesNone) {
  VideoClip clip;
  std::string why;
  ASSERT_TRUE(ParseVideoClip(Join({Vol(704, 480, false), Vop(VopType::I, 1)}), 30, &clip, &why))
      << why;
  // 704 x 480 gives 0x84.
  EXPECT_EQ(clip.resolution, 0x84);
  EXPECT_EQ(clip.frameRate, 30);
}

struct BadVideo {
  const char* name;
  Bytes stream;
};

class VideoParserRefuses : public ::testing::TestWithParam<BadVideo> {};

TEST_P(VideoParserRefuses, WithAReason) {
  VideoClip clip;
  std::string why;
  EXPECT_FALSE(ParseVideoClip(GetParam().stream, 25, &clip, &why));
  EXPECT_FALSE(why.empty());
}

// Refused: no layer, a layer without VOP, a first frame not I, a size with no resolution code, a
// non-rectangular shape, a VOP cut before its coding type, and a frame over kMaxFramePayload bytes
// whose 0x07 filler holds no start code.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoParserRefuses,
    ::testing::Values(BadVideo{"Empty", {}}, BadVideo{"NoLayer", Vop(VopType::I, 1)},
                      BadVideo{"NoVop", Vol(352, 288, false)},
                      BadVideo{"StartsWithP", Join({Vol(352, 288, false), Vop(VopType::P, 1)})},
                      BadVideo{"SizeWithoutCode", Join({Vol(320, 240, false), Vop(VopType::I, 1)})},
                      BadVideo{"NotRectangular",
                               Join({Vol(352, 288, false, 1), Vop(VopType::I, 1)})},
                      BadVideo{"CutShortVop", Join({Vol(352, 288, false), {0, 0, 1, 0xB6}})},
                      BadVideo{"FrameTooLarge", Join({Vol(352, 288, false), Vop(VopType::I, 1),
                                                      Bytes(kMaxFramePayload, 7)})}),
    [](const auto& info) { return std::string(info.param.name); });

Bytes AudioFrame(uint8_t b2 = 0x48, uint8_t b3 = 0xC4) {
  // kAudioFrameSize bytes of 0x55 filler behind a four-byte header whose third and fourth bytes
  // are b2 and b3.
  Bytes f(kAudioFrameSize, 0x55);
  f[0] = 0xFF;
  f[1] = 0xF5;
  f[2] = b2;
  f[3] = b3;
  return f;
}

TEST(AudioParser, RefusesWhatIsNotA288ByteFrame) {
  AudioClip clip;
  std::string why;
  EXPECT_TRUE(ParseAudioClip(Join({AudioFrame(), AudioFrame()}), &clip, &why)) << why;
  EXPECT_EQ(clip.frames.size(), 2u);
  for (const Bytes& bad : {Join({AudioFrame(), Bytes(100, 0xFF)}),  // cut short
                           AudioFrame(0x58),                        // 40 kbit/s
                           AudioFrame(0x44),                        // 22.05 kHz
                           AudioFrame(0x48, 0x04),                  // stereo
                           Bytes(kAudioFrameSize, 0), Bytes{}}) {
    // An all-zero frame lacks the 0xFF sync byte and an empty input has no frame, so both are
    // refused as well.
    EXPECT_FALSE(ParseAudioClip(bad, &clip, &why));
  }
}

struct SizeCase {
  unsigned w, h;
  int code;  // -1: none
};

class ResolutionCodes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ResolutionCodes, FollowThePictureSize) {
  std::optional<uint8_t> code = ResolutionCode(GetParam().w, GetParam().h);
  if (GetParam().code < 0) {
    EXPECT_FALSE(code);
  } else {
    EXPECT_EQ(code, GetParam().code);
  }
}

// Heights 240 and 480 add 0x80 to the code of the 288- or 576-line size of the same width, so 352
// x 240 gives 0x82; 640 x 480 and the swapped 288 x 352 have none.
INSTANTIATE_TEST_SUITE_P(Sizes, ResolutionCodes,
                         ::testing::Values(SizeCase{176, 144, 0}, SizeCase{352, 288, 2},
                                           SizeCase{704, 576, 4}, SizeCase{512, 576, 5},
                                           SizeCase{352, 240, 0x82}, SizeCase{512, 480, 0x85},
                                           SizeCase{640, 480, -1}, SizeCase{288, 352, -1}));

// ---- records ------------------------------------------------------------------------------

SIM_FRAME_HEADER HeaderOf(const MediaRecord& r) {
  // Copies the header from the record's first bytes; the payload follows it.
  SIM_FRAME_HEADER h;
  std::memcpy(&h, r.bytes.data(), sizeof h);
  return h;
}

std::shared_ptr<Media> SmallMedia() {
  // Main clip 352 x 288 with I P P, sub clip 704 x 576 with one I, and two audio frames.
  auto m = std::make_shared<Media>();
  std::string why;
  EXPECT_TRUE(ParseVideoClip(
      Join({Vol(352, 288, false), Vop(VopType::I, 1), Vop(VopType::P, 2), Vop(VopType::P, 3)}), 25,
      &m->main, &why));
  EXPECT_TRUE(ParseVideoClip(Join({Vol(704, 576, false), Vop(VopType::I, 4)}), 25, &m->sub, &why));
  m->audio.frames = {AudioFrame(), AudioFrame()};
  return m;
}

TEST(Records, InterleaveVideoAndAudioByTimeWithTheirOwnSequences) {
  // Main clip with audio, sequences from 0xFFFFFFFE and time stamp 1700000000, as the checks below
  // show; 72 ms is 1152 samples at 16 kHz.
  RecordSource source(SmallMedia(), false, true, 0xFFFFFFFE, 1700000000);
  // Video every 40 ms, audio every 72 ms; at equal times video goes first.
  struct Want {
    bool video;
    uint64_t due;
  };
  const Want want[] = {{true, 0},   {false, 0},   {true, 40},  {false, 72}, {true, 80},
                       {true, 120}, {false, 144}, {true, 160}, {true, 200}, {false, 216}};
  uint64_t videos = 0, audios = 0;
  for (const Want& w : want) {
    MediaRecord r;
    // Each record carries the channel asked for, here 3.
    source.Next(3, &r);
    SIM_FRAME_HEADER h = HeaderOf(r);
    SCOPED_TRACE(w.due);
    EXPECT_EQ(r.video, w.video);
    EXPECT_EQ(r.dueMs, w.due);
    EXPECT_EQ(h.magic, kFrameMagic);
    EXPECT_EQ(h.channel, 3);
    EXPECT_EQ(h.extra, 0);
    // size counts the bytes after the 28-byte header.
    EXPECT_EQ(h.size, r.bytes.size() - 28);
    EXPECT_EQ(h.tick, w.due);
    EXPECT_EQ(h.timeStamp, 1700000000u);
    uint64_t& count = w.video ? videos : audios;
    // Video and audio count separately, each going 0xFFFFFFFE, 0xFFFFFFFF, 0.
    EXPECT_EQ(h.sequence, static_cast<uint32_t>(0xFFFFFFFE + count));  // wraps after 2
    ++count;
    if (w.video) {
      EXPECT_EQ(h.type, kFrameTypeVideo);
      EXPECT_EQ(h.subKind, kSubKindVideo);
      EXPECT_EQ(h.resolution, 2);
      EXPECT_EQ(h.frameRate, 25);
      // The clip of three frames loops: I P P I ...
      EXPECT_EQ(h.iFrame, (videos - 1) % 3 == 0 ? kIFrameFlagKey : kIFrameFlagPredicted);
      EXPECT_EQ(r.key, h.iFrame == kIFrameFlagKey);
    } else {
      EXPECT_EQ(h.type, kFrameTypeAudio);
      EXPECT_EQ(h.subKind, kSubKindAudio);
      EXPECT_EQ(h.resolution, 0);
      EXPECT_EQ(h.frameRate, kAudioFrameRate);
      EXPECT_EQ(h.iFrame, 0);
      EXPECT_EQ(h.size, kAudioFrameSize);
    }
  }
}

TEST(Records, TimeStampsFollowStreamTimeAndSubStreamsTheirClip) {
  // Sub clip without audio, sequences from 0 and time stamp 100.
  RecordSource source(SmallMedia(), true, false, 0, 100);
  MediaRecord r;
  for (int i = 0; i < 26; ++i) source.Next(1, &r);
  SIM_FRAME_HEADER h = HeaderOf(r);
  EXPECT_TRUE(r.video);  // audio off
  // The 26th record has sequence 25 and tick 25 x 40 = 1000 ms; one second of stream time lifts
  // the time stamp to 101, and the one-frame sub clip makes every frame a key frame with code 4.
  EXPECT_EQ(h.sequence, 25u);
  EXPECT_EQ(h.tick, 1000u);
  EXPECT_EQ(h.timeStamp, 101u);
  EXPECT_EQ(h.resolution, 4);
  EXPECT_EQ(h.iFrame, kIFrameFlagKey);
}

}  // namespace
}  // namespace qel::sim
