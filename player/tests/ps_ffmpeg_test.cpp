// The demultiplexer on program streams muxed by ffmpeg (-f vob: MPEG-2 packs,
// -f mpeg: MPEG-1 packs) from MPEG-4 video made by ffmpeg's mpeg4 encoder with
// its default threads, framed the device's way, and Layer II audio made by its
// mp2 encoder. The records that come out must be the frames that went in;
// ffprobe's packet counts of the same files cross-check the frame counts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame_record.h"
#include "media.h"
#include "ps_demux.h"
#include "ps_writer.h"

namespace qel::player {
namespace {

using pstest::Bytes;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool HaveTools() { return Shell("ffmpeg -version > /dev/null 2>&1 && ffprobe -version > /dev/null 2>&1"); }

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Packet counts per codec name, read by ffprobe.
std::vector<std::string> ProbeCounts(const std::string& path) {
  std::string cmd = "ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 '" +
                    path + "'";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    lines.push_back(s);
  }
  pclose(p);
  return lines;
}

struct Clip {
  std::string size;
  uint8_t resolution;
};

class FfmpegProgramStream : public ::testing::TestWithParam<std::tuple<Clip, std::string>> {
 protected:
  void SetUp() override {
    if (!HaveTools()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    char tmpl[] = "/tmp/qel_ps_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) Shell("rm -rf '" + dir_ + "'");
  }
  std::string dir_;
};

TEST_P(FfmpegProgramStream, RecordsAreTheFramesThatWentIn) {
  const Clip& clip = std::get<0>(GetParam());
  const std::string& format = std::get<1>(GetParam());
  const std::string ff = "ffmpeg -hide_banner -loglevel error -nostdin -y ";
  ASSERT_TRUE(Shell(ff + "-f lavfi -i testsrc2=size=" + clip.size + ":rate=25 -t 3 -c:v mpeg4 -g 25 -bf 0 -f m4v '" +
                  dir_ + "/v.m4v'"));
  ASSERT_TRUE(Shell(ff + "-f lavfi -i sine=frequency=660:beep_factor=3:sample_rate=16000 -t 3 -ac 1 -ar 16000 "
                       "-c:a mp2 -b:a 32k -f mp2 '" + dir_ + "/a.mp2'"));
  sim::VideoClip video;
  sim::AudioClip audio;
  std::string error;
  ASSERT_TRUE(sim::ParseVideoClip(ReadFile(dir_ + "/v.m4v"), 25, &video, &error)) << error;
  ASSERT_TRUE(sim::ParseAudioClip(ReadFile(dir_ + "/a.mp2"), &audio, &error)) << error;
  ASSERT_EQ(75u, video.frames.size());

  // The device's framing: a unit per frame, an information block after each I-frame.
  Bytes es;
  for (size_t k = 0; k < video.frames.size(); ++k) {
    pstest::Info info;
    info.timestamp = 1700000000u + static_cast<uint32_t>(k / 25);
    info.channel = 2;
    info.name = "CAM-1";
    info.extra = 0x0102;
    bool key = video.frames[k].type == sim::VopType::I;
    pstest::Append(&es, pstest::DeviceUnit(video.frames[k].data, key ? &info : nullptr));
  }
  WriteFile(dir_ + "/dev.m4v", es);
  const std::string out = dir_ + "/out." + format;
  ASSERT_TRUE(Shell(ff + "-f m4v -framerate 25 -i '" + dir_ + "/dev.m4v' -f mp3 -i '" + dir_ +
                  "/a.mp2' -map 0 -map 1 -c copy -f " + format + " '" + out + "'"));

  std::vector<std::string> counts = ProbeCounts(out);
  ASSERT_EQ(2u, counts.size());
  EXPECT_EQ("mpeg4," + std::to_string(video.frames.size()), counts[0]);
  EXPECT_EQ("mp2," + std::to_string(audio.frames.size()), counts[1]);

  Bytes stream = ReadFile(out);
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
    demux.Flush();
    EXPECT_EQ(0u, demux.BadPackets());
    EXPECT_EQ(0u, demux.BadUnits());
    ASSERT_EQ(video.frames.size(), videoOut.size());
    for (size_t k = 0; k < videoOut.size(); ++k) {
      bool key = video.frames[k].type == sim::VopType::I;
      ASSERT_EQ(video.frames[k].data, videoOut[k]) << k;
      EXPECT_EQ(key ? 1 : 3, headers[k].iFrame) << k;
      EXPECT_EQ(clip.resolution, headers[k].resolution) << k;
      EXPECT_EQ(25, headers[k].frameRate);
      EXPECT_EQ(1700000000u + k / 25, headers[k].timestamp);
      EXPECT_EQ(k, headers[k].sequence);
    }
    ASSERT_EQ(audio.frames.size(), audioOut.size());
    for (size_t k = 0; k < audioOut.size(); ++k) ASSERT_EQ(audio.frames[k], audioOut[k]) << k;
    char name[17];
    demux.ChannelName(name);
    EXPECT_STREQ("CAM-1", name);
    EXPECT_EQ(1700000000u, demux.FirstTimestamp());
    EXPECT_EQ(1700000002u, demux.LastTimestamp());
  }
}

INSTANTIATE_TEST_SUITE_P(Muxers, FfmpegProgramStream,
                         ::testing::Combine(::testing::Values(Clip{"352x288", 2}, Clip{"704x576", 4}),
                                            ::testing::Values("vob", "mpeg")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).resolution == 2 ? "Cif" : "D1") + "_" +
                                  std::get<1>(info.param);
                         });

}  // namespace
}  // namespace qel::player
