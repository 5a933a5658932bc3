// The demultiplexer on program streams muxed by ffmpeg (-f vob: MPEG-2 packs,
// -f mpeg: MPEG-1 packs) from MPEG-4 video made by ffmpeg's mpeg4 encoder with
// its default threads, framed the device's way, and Layer II audio made by its
// mp2 encoder. The records that come out must be the frames that went in;
// ffprobe's packet counts of the same files cross-check the frame counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_record.h"
#include "media.h"
#include "ps_demux.h"
#include "ps_media.h"

namespace qel::player {
namespace {

using pstest::Bytes;

// Pairs the frame size given to ffmpeg with the resolution code the demultiplexer must report in
// every video header; the suite uses 2 for "352x288" and 4 for "704x576".
struct Clip {
  std::string size;
  uint8_t resolution;
};

class FfmpegProgramStream : public ::testing::TestWithParam<std::tuple<Clip, std::string>> {
 protected:
  void SetUp() override {
    // The encoders and ffprobe are run through the shell, so without them the test is skipped
    // rather than failed.
    if (!pstest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    // An empty path from a failed mkdtemp would make every File() name point at the root folder.
    ASSERT_TRUE(dir_.Ok());
  }
  pstest::TempDir dir_;
};

TEST_P(FfmpegProgramStream, RecordsAreTheFramesThatWentIn) {
  const Clip& clip = std::get<0>(GetParam());
  const std::string& format = std::get<1>(GetParam());
  pstest::DeviceProgramStream media;
  std::string error;
  ASSERT_TRUE(pstest::MakeDeviceProgramStream(dir_, clip.size, format, &media, &error)) << error;
  const sim::VideoClip& video = media.video;
  const sim::AudioClip& audio = media.audio;
  // Three seconds at 25 frames per second give 75 frames.
  ASSERT_EQ(75u, video.frames.size());

  std::vector<std::string> counts = pstest::ProbeCounts(dir_.File("out." + format));
  ASSERT_EQ(2u, counts.size());
  EXPECT_EQ("mpeg4," + std::to_string(video.frames.size()), counts[0]);
  EXPECT_EQ("mp2," + std::to_string(audio.frames.size()), counts[1]);

  const Bytes& stream = media.stream;
  // Each stream is fed once in large pieces and once in 1500-byte pieces, so packs, PES packets
  // and device units split across PutPiece calls must still come out whole and in the same order.
  for (size_t piece : {size_t{131072}, size_t{1500}}) {
    SCOPED_TRACE(piece);
    std::vector<FRAME_HEADER> headers;
    std::vector<Bytes> videoOut;
    std::vector<Bytes> audioOut;
    CMPEG4Stream demux([&](const FRAME_HEADER& h, const uint8_t* p, uint32_t n) {
      if (h.type == FRAME_TYPE_VIDEO) {
        headers.push_back(h);
        videoOut.emplace_back(p, p + n);
      } else {
        audioOut.emplace_back(p, p + n);
      }
      return 1;
    });
    for (size_t pos = 0; pos < stream.size(); pos += piece) {
      size_t n = std::min(piece, stream.size() - pos);
      ASSERT_EQ(1, demux.PutPiece(stream.data() + pos, static_cast<ptrdiff_t>(n)));
    }
    // The frame counts are only checked after Flush, after the last piece has been put.
    demux.Flush();
    EXPECT_EQ(0u, demux.BadPackets());
    EXPECT_EQ(0u, demux.BadUnits());
    ASSERT_EQ(video.frames.size(), videoOut.size());
    for (size_t k = 0; k < videoOut.size(); ++k) {
      bool key = video.frames[k].type == sim::VopType::I;
      ASSERT_EQ(video.frames[k].data, videoOut[k]) << k;
      // I-VOPs are expected as 1 and every other frame as 3.
      EXPECT_EQ(key ? 1 : 3, headers[k].iFrame) << k;
      EXPECT_EQ(clip.resolution, headers[k].resolution) << k;
      EXPECT_EQ(25, headers[k].frameRate);
      // Matches the k / 25 stamped into each I-frame's block: frames 0–24 expect kFirstTimestamp,
      // 25–49 one more, 50–74 two more.
      EXPECT_EQ(pstest::kFirstTimestamp + k / 25, headers[k].timestamp);
      EXPECT_EQ(k, headers[k].sequence);
    }
    ASSERT_EQ(audio.frames.size(), audioOut.size());
    for (size_t k = 0; k < audioOut.size(); ++k) ASSERT_EQ(audio.frames[k], audioOut[k]) << k;
    // 17 bytes hold the 16-byte name field of the information block plus a terminator.
    char name[17];
    demux.ChannelName(name);
    EXPECT_STREQ(pstest::kChannelName, name);
    EXPECT_EQ(pstest::kFirstTimestamp, demux.FirstTimestamp());
    // The last frame, 74, is in second 74 / 25 = 2.
    EXPECT_EQ(pstest::kFirstTimestamp + 2, demux.LastTimestamp());
  }
}

INSTANTIATE_TEST_SUITE_P(Muxers, FfmpegProgramStream,
                         ::testing::Combine(::testing::Values(Clip{"352x288", 2}, Clip{"704x576", 4}),
                                            ::testing::Values("vob", "mpeg")),
                         [](const auto& info) {
                           // Test names read Cif_vob, Cif_mpeg, D1_vob and D1_mpeg.
                           return std::string(std::get<0>(info.param).resolution == 2 ? "Cif" : "D1") + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace qel::player
