// The program-stream demultiplexer on streams made by the test writer: packs,
// PES packets of both MPEG versions, device frame units and information
// blocks, damaged lengths, and every way a stream can be cut into pieces.
#include "ps_demux.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame_record.h"
#include "ps_writer.h"

namespace qel::player {
namespace {

using pstest::Append;
using pstest::Bytes;

struct Record {
  FRAME_HEADER header;
  Bytes payload;
};

// Collects every record the demultiplexer emits.
struct Collector {
  std::vector<Record> video;
  std::vector<Record> audio;
  FrameSink Sink() {
    return [this](const FRAME_HEADER& h, const uint8_t* p, uint32_t n) {
      Record r{h, Bytes(p, p + n)};
      (h.type == FRAME_TYPE_VIDEO ? video : audio).push_back(std::move(r));
      return 1;
    };
  }
};

// Feeds data in pieces of the given size (0: whole).
void Feed(CMPEG4Stream* demux, const Bytes& data, size_t piece) {
  if (piece == 0) piece = data.size();
  for (size_t pos = 0; pos < data.size(); pos += piece) {
    size_t n = std::min(piece, data.size() - pos);
    ASSERT_EQ(1, demux->PutPiece(data.data() + pos, static_cast<ptrdiff_t>(n)));
  }
}

pstest::Info MakeInfo(uint32_t ts) {
  pstest::Info info;
  info.timestamp = ts;
  info.frameRate = 25;
  info.channel = 3;
  info.name = "Gate 7";
  info.extra = 0x1234;
  return info;
}

// A stream of three I-frame groups: an I-frame (with a VOL) and two P-frames
// each, one audio frame per PES between the video packets, in MPEG-2 packs.
struct SampleStream {
  Bytes stream;
  std::vector<Bytes> frames;
  std::vector<bool> key;
  std::vector<Bytes> audio;
};

SampleStream MakeSample(uint32_t width, uint32_t height) {
  SampleStream s;
  Bytes es;
  for (int g = 0; g < 3; ++g) {
    pstest::Info info = MakeInfo(1000 + g);
    Bytes i = pstest::VolFrame(width, height, 5000 + 100 * g);
    Append(&es, pstest::DeviceUnit(i, &info));
    s.frames.push_back(i);
    s.key.push_back(true);
    for (int p = 0; p < 2; ++p) {
      Bytes f = pstest::PFrame(700 + 10 * p, static_cast<uint8_t>(g * 2 + p));
      Append(&es, pstest::DeviceUnit(f, nullptr));
      s.frames.push_back(f);
      s.key.push_back(false);
    }
  }
  // Interleave: a pack, a system header now and then, a video PES of up to
  // 2000 bytes and an audio PES of one frame.
  uint64_t scr = 0;
  size_t pos = 0;
  for (int k = 0; pos < es.size(); ++k) {
    Append(&s.stream, pstest::Mpeg2Pack(scr += 1800, k % 3));
    if (k % 4 == 0) Append(&s.stream, pstest::SystemHeader());
    size_t n = std::min<size_t>(2000, es.size() - pos);
    Append(&s.stream, pstest::Mpeg2Pes(0xE0, Bytes(es.begin() + static_cast<ptrdiff_t>(pos),
                                                   es.begin() + static_cast<ptrdiff_t>(pos + n))));
    pos += n;
    Bytes a = pstest::AudioFrame(static_cast<uint8_t>(k));
    Append(&s.stream, pstest::Mpeg2Pes(0xC0, a));
    s.audio.push_back(a);
    if (k % 5 == 2) Append(&s.stream, pstest::Padding(40));
  }
  return s;
}

void ExpectSample(const SampleStream& s, const Collector& c, uint8_t resolution) {
  ASSERT_EQ(s.frames.size(), c.video.size());
  for (size_t k = 0; k < s.frames.size(); ++k) {
    const FRAME_HEADER& h = c.video[k].header;
    SCOPED_TRACE(k);
    EXPECT_EQ(kFrameMagic, h.magic);
    EXPECT_EQ(FRAME_TYPE_VIDEO, h.type);
    EXPECT_EQ(1, h.subKind);
    EXPECT_EQ(s.key[k] ? 1 : 3, h.iFrame);
    EXPECT_EQ(k, h.sequence);
    EXPECT_EQ(25, h.frameRate);
    EXPECT_EQ(3, h.channel);
    EXPECT_EQ(0x1234, h.extra);
    EXPECT_EQ(1000u + k / 3, h.timestamp);
    EXPECT_EQ(resolution, h.resolution);
    EXPECT_EQ(0u, h.tick);
    EXPECT_EQ(s.frames[k].size(), h.size);
    EXPECT_EQ(s.frames[k], c.video[k].payload);
  }
  ASSERT_EQ(s.audio.size(), c.audio.size());
  for (size_t k = 0; k < s.audio.size(); ++k) {
    const FRAME_HEADER& h = c.audio[k].header;
    EXPECT_EQ(FRAME_TYPE_AUDIO, h.type);
    EXPECT_EQ(2, h.subKind);
    EXPECT_EQ(16, h.frameRate);
    EXPECT_EQ(k, h.sequence);
    EXPECT_EQ(0, h.iFrame);
    EXPECT_EQ(s.audio[k], c.audio[k].payload);
  }
}

class PieceSizes : public ::testing::TestWithParam<size_t> {};

// Whatever the pieces, the same records come out: start codes, pack headers
// and packets cut by piece ends are completed from the next piece.
TEST_P(PieceSizes, SameRecordsForEveryCut) {
  SampleStream s = MakeSample(704, 576);
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, s.stream, GetParam());
  demux.Flush();
  ExpectSample(s, c, 4);
  EXPECT_EQ(0u, demux.BadPackets());
  EXPECT_EQ(0u, demux.BadUnits());
  char name[17];
  demux.ChannelName(name);
  EXPECT_STREQ("Gate 7", name);
  EXPECT_EQ(1000u, demux.FirstTimestamp());
  EXPECT_EQ(1002u, demux.LastTimestamp());
}

INSTANTIATE_TEST_SUITE_P(Cuts, PieceSizes, ::testing::Values(0, 1, 2, 3, 5, 13, 21, 64, 1000, 4096));

TEST(PsDemux, UnitIsEmittedOnlyOnceTheNextBegins) {
  pstest::Info info = MakeInfo(77);
  Bytes first = pstest::VolFrame(352, 288, 1000);
  Bytes es = pstest::DeviceUnit(first, &info);
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, pstest::PackEs(0xE0, es, 4000), 0);
  EXPECT_TRUE(c.video.empty());
  // Only the start code of the next unit, split 2 + 2 over two pieces.
  Feed(&demux, pstest::Mpeg2Pes(0xE0, {0x00, 0x00}), 0);
  EXPECT_TRUE(c.video.empty());
  Feed(&demux, pstest::Mpeg2Pes(0xE0, {0x01, 0xBF}), 0);
  ASSERT_EQ(1u, c.video.size());
  EXPECT_EQ(1000u, c.video[0].header.size);
  EXPECT_EQ(1, c.video[0].header.iFrame);
  EXPECT_EQ(2, c.video[0].header.resolution);
  EXPECT_EQ(77u, c.video[0].header.timestamp);
  EXPECT_EQ(first, c.video[0].payload);
}

TEST(PsDemux, ResolutionFromTheVideoObjectLayer) {
  struct Case {
    uint32_t width, height;
    uint8_t code;
  };
  const Case cases[] = {{704, 576, 4}, {352, 288, 2}, {528, 288, 1}, {512, 480, 0x85},
                        {352, 240, 0x82}, {176, 144, 2}, {640, 360, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.width);
    Bytes frame = pstest::VolFrame(k.width, k.height, 200);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(FindVolSize(frame.data(), frame.size(), &w, &h));
    EXPECT_EQ(k.width, w);
    EXPECT_EQ(k.height, h);
    EXPECT_EQ(k.code, ResolutionCode(w, h));
  }
  // Cut short inside the layer: no size, and nothing read past the end.
  Bytes frame = pstest::VolFrame(704, 576, 200);
  uint32_t w = 0, h = 0;
  for (size_t n = 0; n < 40; ++n) {
    Bytes cut(frame.begin(), frame.begin() + static_cast<ptrdiff_t>(n));
    EXPECT_FALSE(FindVolSize(cut.data(), cut.size(), &w, &h)) << n;
  }
  // A frame without a layer keeps the last size; a stream without one says 352 x 288.
  Bytes p = pstest::PFrame(100, 1);
  EXPECT_FALSE(FindVolSize(p.data(), p.size(), &w, &h));
}

TEST(PsDemux, BadPesHeadersAreDroppedAndTheStreamGoesOn) {
  Bytes es;
  pstest::Info info = MakeInfo(5);
  Bytes f1 = pstest::VolFrame(352, 288, 600);
  Bytes f2 = pstest::PFrame(300, 9);
  Append(&es, pstest::DeviceUnit(f1, &info));
  Bytes tail = pstest::DeviceUnit(f2, nullptr);
  Bytes stream;
  Append(&stream, pstest::Mpeg2Pack(0));
  Append(&stream, pstest::Mpeg2Pes(0xE0, es));
  // MPEG-2 header data length past the end of the packet.
  pstest::PesOptions bad;
  bad.headerLengthOverride = 250;
  Append(&stream, pstest::Mpeg2Pes(0xE0, {1, 2, 3}, bad));
  Append(&stream, pstest::Mpeg2Pes(0xC0, Bytes(20, 0x55), bad));
  // MPEG-1 with too much stuffing and with an unknown marker nibble.
  Append(&stream, pstest::Mpeg1Pes(0xE0, {4, 5, 6}, 17, 2));
  Append(&stream, pstest::Mpeg1Pes(0xE0, {7, 8, 9}, 0, 5));
  // Valid MPEG-1 packets carry the rest: stuffing, PTS, PTS and DTS, none.
  Append(&stream, pstest::Mpeg1Pack(0));
  Append(&stream, pstest::Mpeg1Pes(0xE0, Bytes(tail.begin(), tail.begin() + 100), 16, 2));
  Append(&stream, pstest::Mpeg1Pes(0xE0, Bytes(tail.begin() + 100, tail.begin() + 200), 0, 3));
  Append(&stream, pstest::Mpeg1Pes(0xE0, Bytes(tail.begin() + 200, tail.end()), 2, 0));
  Append(&stream, pstest::Mpeg1Pes(0xC0, pstest::AudioFrame(2), 0, 2));
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, stream, 0);
  demux.Flush();
  EXPECT_EQ(4u, demux.BadPackets());
  ASSERT_EQ(2u, c.video.size());
  EXPECT_EQ(f1, c.video[0].payload);
  EXPECT_EQ(f2, c.video[1].payload);
  ASSERT_EQ(1u, c.audio.size());
  EXPECT_EQ(pstest::AudioFrame(2), c.audio[0].payload);
}

TEST(PsDemux, UnitLengthsThatDoNotAddUpAreDropped) {
  pstest::Info info = MakeInfo(9);
  Bytes good = pstest::PFrame(100, 1);
  Bytes es;
  Append(&es, pstest::DeviceUnit(pstest::VolFrame(352, 288, 300), &info));
  // 12 + L + 64 is 40 in 32-bit arithmetic: the unit would claim an info block
  // and a payload far past its end.
  uint32_t wrapped = static_cast<uint32_t>(40 - 12 - 64);
  Append(&es, pstest::DeviceUnit(Bytes(28 - 0, 0x33), nullptr, &wrapped));
  uint32_t wrappedNoInfo = static_cast<uint32_t>(40 - 12);
  Append(&es, pstest::DeviceUnit(Bytes(28, 0x44), nullptr, &wrappedNoInfo));  // consistent: kept
  uint32_t tooLong = 5000;
  Append(&es, pstest::DeviceUnit(good, nullptr, &tooLong));
  uint32_t huge = 0xFFFFFFF0u;
  Append(&es, pstest::DeviceUnit(good, nullptr, &huge));
  Append(&es, pstest::DeviceUnit(good, nullptr));
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, pstest::PackEs(0xE0, es, 500), 7);
  demux.Flush();
  EXPECT_EQ(3u, demux.BadUnits());
  ASSERT_EQ(3u, c.video.size());
  EXPECT_EQ(300u, c.video[0].header.size);
  EXPECT_EQ(28u, c.video[1].header.size);
  EXPECT_EQ(good, c.video[2].payload);
  // Sequence numbers count the units emitted.
  EXPECT_EQ(2u, c.video[2].header.sequence);
}

TEST(PsDemux, AudioIsReframedWhateverThePesHold) {
  std::vector<Bytes> frames;
  Bytes es;
  for (int k = 0; k < 12; ++k) {
    frames.push_back(pstest::AudioFrame(static_cast<uint8_t>(k)));
    Append(&es, frames.back());
  }
  // Several frames per PES, frames split over PES, one PES of 1 byte; garbage
  // in front of the first sync word is skipped.
  Bytes stream;
  Append(&stream, pstest::Mpeg2Pes(0xC0, {0x12, 0x34}));
  const size_t cuts[] = {700, 1, 287, 290, 1000, 0};
  size_t pos = 0;
  for (size_t cut : cuts) {
    size_t n = cut ? std::min(cut, es.size() - pos) : es.size() - pos;
    Append(&stream, pstest::Mpeg2Pes(0xC0, Bytes(es.begin() + static_cast<ptrdiff_t>(pos),
                                                 es.begin() + static_cast<ptrdiff_t>(pos + n))));
    pos += n;
  }
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, stream, 0);
  ASSERT_EQ(frames.size(), c.audio.size());
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(288u, c.audio[k].header.size);
    EXPECT_EQ(frames[k], c.audio[k].payload);
    EXPECT_EQ(k, c.audio[k].header.sequence);
  }
}

TEST(PsDemux, LayerTwoFrameLengths) {
  struct Case {
    uint8_t b1, b2;
    size_t length;
  };
  const Case cases[] = {
      {0xF5, 0x48, 288},   // MPEG-2, 32 kbit/s, 16 kHz
      {0xFD, 0x80, 417},   // MPEG-1, 128 kbit/s, 44.1 kHz
      {0xFD, 0x82, 418},   // the same with padding
      {0xFD, 0x94, 480},   // MPEG-1, 160 kbit/s, 48 kHz
      {0xFD, 0x04, 0},     // free format
      {0xFD, 0xF4, 0},     // bad bit rate
      {0xFD, 0x9C, 0},     // bad sampling frequency
      {0xFB, 0x94, 0},     // Layer III
      {0xED, 0x94, 0},     // reserved version
  };
  for (const Case& k : cases) {
    uint8_t h[4] = {0xFF, k.b1, k.b2, 0xC4};
    EXPECT_EQ(k.length, LayerTwoFrameLength(h)) << std::hex << int(k.b1) << " " << int(k.b2);
  }
}

TEST(PsDemux, TrailerOfAFilePieceIsCut) {
  pstest::Info info = MakeInfo(1);
  Bytes es;
  Bytes f1 = pstest::VolFrame(352, 288, 400);
  Append(&es, pstest::DeviceUnit(f1, &info));
  Append(&es, pstest::DeviceUnit(pstest::PFrame(50, 2), nullptr));
  Bytes piece = pstest::PackEs(0xE0, es, 4000);
  Bytes trailer(32, 0);
  std::memcpy(trailer.data(), "vantore", 8);
  trailer[20] = 0x99;
  // A packet still open at the end of the piece would take its missing bytes
  // from the trailer unless the trailer is cut.
  Bytes open = pstest::Mpeg2Pes(0xE0, {0, 0, 1, 0xBF});
  Append(&piece, Bytes(open.begin(), open.end() - 2));
  Append(&piece, trailer);
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, piece, 0);
  Feed(&demux, Bytes{0x01, 0xBF}, 0);
  ASSERT_EQ(2u, c.video.size());
  EXPECT_EQ(f1, c.video[0].payload);
  EXPECT_EQ(50u, c.video[1].header.size);
}

TEST(PsDemux, EndMarkerPassesTheFrameCheck) {
  Collector c;
  CMPEG4Stream demux(c.Sink());
  // Before any information block the rate is unknown; the marker still passes.
  FRAME_HEADER end = demux.EndMarker();
  FRAME_DESC desc;
  bool voice = false;
  EXPECT_TRUE(CheckFrameHeader(end, &desc, &voice));
  EXPECT_EQ(0u, end.size);
  EXPECT_EQ(3, end.iFrame);
  SampleStream s = MakeSample(352, 288);
  Feed(&demux, s.stream, 0);
  demux.Flush();
  end = demux.EndMarker();
  EXPECT_TRUE(CheckFrameHeader(end, &desc, &voice));
  EXPECT_EQ(25, end.frameRate);
  EXPECT_EQ(s.frames.size(), end.sequence);
  EXPECT_EQ(1002u, end.timestamp);
}

TEST(PsDemux, ResetForgetsPartialData) {
  SampleStream s = MakeSample(352, 288);
  Collector c;
  CMPEG4Stream demux(c.Sink());
  // Half a stream, then a jump: nothing of the first half may be glued to
  // the second.
  Feed(&demux, Bytes(s.stream.begin(), s.stream.begin() + static_cast<ptrdiff_t>(s.stream.size() / 2) + 3), 0);
  size_t before = c.video.size();
  demux.Reset();
  Feed(&demux, s.stream, 0);
  demux.Flush();
  ASSERT_EQ(before + s.frames.size(), c.video.size());
  for (size_t k = 0; k < s.frames.size(); ++k) EXPECT_EQ(s.frames[k], c.video[before + k].payload);

  // Audio: half a Layer II frame, a jump, then whole frames. None of them may
  // start with the bytes of the half frame.
  Collector a;
  CMPEG4Stream audio(a.Sink());
  const Bytes half = pstest::AudioFrame(0);
  Feed(&audio, pstest::Mpeg2Pes(0xC0, Bytes(half.begin(), half.begin() + 150)), 0);
  audio.Reset();
  std::vector<Bytes> frames;
  Bytes stream;
  for (int k = 1; k <= 3; ++k) {
    frames.push_back(pstest::AudioFrame(static_cast<uint8_t>(k)));
    Append(&stream, pstest::Mpeg2Pes(0xC0, frames.back()));
  }
  Feed(&audio, stream, 0);
  ASSERT_EQ(frames.size(), a.audio.size());
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k], a.audio[k].payload) << "audio frame " << k;
}

TEST(PsDemux, UnitLargerThanTheBufferIsDroppedAndCuttingResumes) {
  pstest::Info info = MakeInfo(3);
  Bytes es;
  Append(&es, pstest::DeviceUnit(pstest::VolFrame(352, 288, 500 * 1024), &info));
  Bytes after = pstest::VolFrame(352, 288, 2000);
  Append(&es, pstest::DeviceUnit(after, &info));
  Append(&es, pstest::DeviceUnit(pstest::PFrame(10, 1), nullptr));
  Collector c;
  CMPEG4Stream demux(c.Sink());
  Feed(&demux, pstest::PackEs(0xE0, es, 60000), 0);
  demux.Flush();
  EXPECT_EQ(kPsErrRingFull, demux.LastError());
  ASSERT_EQ(2u, c.video.size());
  EXPECT_EQ(after, c.video[0].payload);
}

TEST(PsDemux, EmptyAndStoppedPiecesAreRefused) {
  Collector c;
  CMPEG4Stream demux(c.Sink());
  uint8_t byte = 0;
  EXPECT_EQ(0, demux.PutPiece(&byte, 0));
  EXPECT_EQ(kPsErrEmptyPiece, demux.LastError());
  EXPECT_EQ(0, demux.PutPiece(nullptr, 5));
  demux.Stop();
  SampleStream s = MakeSample(352, 288);
  EXPECT_EQ(0, demux.PutPiece(s.stream.data(), static_cast<ptrdiff_t>(s.stream.size())));
  EXPECT_TRUE(c.video.empty());
}

}  // namespace
}  // namespace qel::player
