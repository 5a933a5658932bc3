// Live streams over loopback: a raw client opens streams in both receive modes
// and checks every frame record, every RTP packet and every scripted fault as
// it arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "media.h"
#include "qel/devicesim/devicesim.h"
#include "raw_client.h"
#include "records.h"
#include "sim_records.h"
#include "stream_client.h"

namespace qel::sim {
namespace {

using namespace qel::proto;
using test::DataConnection;
using test::FrameAssembler;
using test::FrameRecord;
using test::OpenRequest;
using test::RawClient;
using test::RawReply;
using test::ReadOutcome;
using test::RtpPacket;
using test::RtpReceiver;
using Bytes = std::vector<uint8_t>;

// Every wait for something that must come shares the stream helpers' timeout.
constexpr uint32_t kWaitMs = test::kStreamWaitMs;
// How long a test listens for something that must not come.
constexpr uint32_t kQuietMs = 200;
// Transport values for the open request: kTcp opens fetched streams read over a data connection,
// kRtp opens pushed streams sent to an RtpReceiver.
constexpr int32_t kTcp = 1;
constexpr int32_t kRtp = 4;

// Parses the same sample files the simulator loaded, independently, so that Expected can rebuild
// the records; a failure is recorded with its reason, but the possibly incomplete media is still
// returned.
std::shared_ptr<Media> LoadSamples(const MediaFiles& files) {
  auto m = std::make_shared<Media>();
  Bytes bytes;
  std::string why;
  EXPECT_TRUE(ReadWholeFile(files.mainVideo, &bytes, &why) &&
              ParseVideoClip(bytes, 25, &m->main, &why))
      << why;
  EXPECT_TRUE(ReadWholeFile(files.subVideo, &bytes, &why) &&
              ParseVideoClip(bytes, 25, &m->sub, &why))
      << why;
  EXPECT_TRUE(ReadWholeFile(files.audio, &bytes, &why) && ParseAudioClip(bytes, &m->audio, &why))
      << why;
  return m;
}

class StreamTest : public ::testing::Test {
 protected:
  // Every test starts with the simulator running on loaded media and client_ logged in as
  // session_; without the sample files the test is skipped instead of failing.
  void SetUp() override {
    const MediaFiles files = SampleMedia(SampleMediaDir());
    if (!std::filesystem::exists(files.mainVideo))
      GTEST_SKIP() << "no sample media (is ffmpeg installed?)";
    std::string why;
    ASSERT_TRUE(sim_.LoadMedia(files, &why)) << why;
    media_ = LoadSamples(files);
    // Unpaced and short unless a test says otherwise; no audio keeps record n = video frame n.
    options_.paced = false;
    options_.recordLimit = 12;
    options_.audio = false;
    // A fixed first time stamp makes the expected header time stamps known, and the twelve-record
    // limit bounds how much an unpaced stream sends.
    options_.firstTimeStamp = 1700000000;
    sim_.SetStreamOptions(options_);
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(client_.Connect(sim_.CommandPort()));
    ASSERT_EQ(client_.Login("admin", "123456", &session_), 0);
  }

  // Changes options_ and hands the copy to the simulator, keeping the two in step; Expected builds
  // its records from options_, so tests change options through here before they open their stream.
  void SetOptions(const std::function<void(StreamOptions&)>& change) {
    change(options_);
    sim_.SetStreamOptions(options_);
  }

  // The records the stream should carry, made the way the device makes them.
  std::vector<Bytes> Expected(size_t n, uint8_t channel, bool sub = false) {
    // A fresh source starts at record 0, so out[n] is the n-th record that a newly opened stream
    // on this channel sends under the current options.
    RecordSource source(media_, sub, options_.audio, options_.firstSequence,
                        options_.firstTimeStamp);
    std::vector<Bytes> out(n);
    for (Bytes& b : out) {
      MediaRecord r;
      source.Next(channel, &r);
      b = std::move(r.bytes);
    }
    return out;
  }

  // Opens a fetched stream and its data connection.
  int32_t Fetch(DataConnection& data, int32_t channel = 1, bool sub = false) {
    // Fetched streams need no client address or port; the data connection's live opening names the
    // stream. Failures are only expected, not asserted, so a failed open carries on with stream id
    // 0.
    SIM_STREAM_OPEN_REPLY reply{};
    EXPECT_EQ(test::OpenStream(client_, OpenRequest(channel, kTcp, session_, "", 0, sub), &reply),
              0);
    EXPECT_TRUE(data.Connect(sim_.DataPort()));
    EXPECT_TRUE(data.SendOpening(kDataOpeningLive, session_, reply.streamId));
    return reply.streamId;
  }

  // Opens a pushed stream to rx and starts it.
  int32_t Push(RtpReceiver& rx, int32_t channel = 1, bool sub = true) {
    // The receiver is opened first because its port goes into the request, and the start command
    // is what sets a pushed stream sending; channel 1's sub stream is the default.
    EXPECT_TRUE(rx.Open());
    SIM_STREAM_OPEN_REPLY reply{};
    EXPECT_EQ(
        test::OpenStream(client_, OpenRequest(channel, kRtp, session_, "127.0.0.1", rx.Port(), sub),
                         &reply),
        0);
    EXPECT_EQ(test::StreamCommand(client_, CMD_START_VIDEO_STREAM, reply.streamId), 0);
    return reply.streamId;
  }

  // True once the simulator reports at least n records sent on stream id; false when that stream
  // is absent or the wait times out.
  bool WaitForRecords(int32_t id, uint64_t n) {
    return sim_.WaitForStreams(
        [&](const std::vector<SimStream>& all) {
          for (const SimStream& s : all) {
            if (s.id == id) return s.recordsSent >= n;
          }
          return false;
        },
        kWaitMs);
  }

  // A copy of the stream's state at the moment of the call, or nullopt when no stream has that id.
  std::optional<SimStream> StreamInfo(int32_t id) {
    for (const SimStream& s : sim_.Streams()) {
      if (s.id == id) return s;
    }
    return std::nullopt;
  }

  DeviceSim sim_;
  StreamOptions options_;
  std::shared_ptr<Media> media_;
  RawClient client_;
  int32_t session_ = 0;
};

// The record must hold at least a whole frame header.
SIM_FRAME_HEADER HeaderOf(const Bytes& record) {
  SIM_FRAME_HEADER h;
  std::memcpy(&h, record.data(), sizeof h);
  return h;
}

// ---- fetch over TCP ---------------------------------------------------------------------

TEST_F(StreamTest, FetchedStreamCarriesWholeRecordsInOrder) {
  // With audio on, records interleave; the 45 records turn out as 29 video and 16 audio, counted
  // below.
  SetOptions([](StreamOptions& o) {
    o.audio = true;
    o.recordLimit = 45;
  });
  DataConnection data;
  SIM_STREAM_OPEN_REPLY reply{};
  ASSERT_EQ(test::OpenStream(client_, OpenRequest(2, kTcp, session_), &reply), 0);
  EXPECT_EQ(reply.sessionId, session_);
  // The first stream gets id 0, and the reply counts one open stream.
  EXPECT_EQ(reply.streamId, 0);
  EXPECT_EQ(reply.count, 1u);
  ASSERT_TRUE(data.Connect(sim_.DataPort()));
  ASSERT_TRUE(data.SendOpening(kDataOpeningLive, session_, reply.streamId));

  const std::vector<Bytes> want = Expected(45, 2);
  uint32_t videos = 0, audios = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    FrameRecord r;
    ASSERT_EQ(data.Read(&r), IoResult::Ok);
    EXPECT_EQ(r.Bytes(), want[i]);
    const SIM_FRAME_HEADER& h = r.header;
    EXPECT_EQ(h.magic, kFrameMagic);
    EXPECT_EQ(h.channel, 2);
    EXPECT_EQ(h.size, r.payload.size());
    if (h.type == kFrameTypeVideo) {
      // Video and audio number their sequences separately, each from 0.
      EXPECT_EQ(h.sequence, videos++);
      EXPECT_EQ(h.resolution, 4);  // the main stream is 704x576
      EXPECT_EQ(h.frameRate, 25);
      // Video frames are 40 ticks apart, so video sequence 5 has tick 200; audio records are 72
      // apart.
      EXPECT_EQ(h.tick, h.sequence * 40);
      // A decoder can start at the first record: an I-frame behind the sequence and layer headers.
      if (i == 0) {
        EXPECT_EQ(h.iFrame, kIFrameFlagKey);
        ASSERT_GE(r.payload.size(), 4u);
        EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + 4), (Bytes{0, 0, 1, 0xB0}));
      }
      // Every 25th video frame is a key frame: sequences 0 and 25 among the 29 sent here.
      EXPECT_EQ(h.iFrame, h.sequence % 25 == 0 ? kIFrameFlagKey : kIFrameFlagPredicted);
    } else {
      ASSERT_EQ(h.type, kFrameTypeAudio);
      EXPECT_EQ(h.sequence, audios++);
      EXPECT_EQ(h.size, 288u);
      EXPECT_EQ(h.tick, h.sequence * 72);
      EXPECT_EQ(Bytes(r.payload.begin(), r.payload.begin() + 4), (Bytes{0xFF, 0xF5, 0x48, 0xC4}));
    }
    // The whole seconds of the tick are added to the first time stamp: tick 1120, the last video
    // frame's, gives 1700000001.
    EXPECT_EQ(h.timeStamp, 1700000000u + h.tick / 1000);
  }
  EXPECT_EQ(videos, 29u);
  EXPECT_EQ(audios, 16u);
  // The limit reached, the stream goes quiet but stays open.
  FrameRecord more;
  EXPECT_EQ(data.Read(&more, kQuietMs), IoResult::Timeout);
  std::optional<SimStream> info = StreamInfo(reply.streamId);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->state, kStreamTransferring);
  // recordsSent counts audio and video records alike.
  EXPECT_EQ(info->recordsSent, 45u);
  EXPECT_FALSE(info->push);

  ASSERT_EQ(test::StreamCommand(client_, CMD_CLOSE_VIDEO_STREAM, reply.streamId), 0);
  // Closing the stream over the command connection closes its data connection and removes the
  // stream from the simulator's list.
  EXPECT_EQ(data.WaitClosed(), IoResult::Closed);
  EXPECT_TRUE(sim_.Streams().empty());
}

TEST_F(StreamTest, SubStreamServesTheCifClipAndLoops) {
  SetOptions([](StreamOptions& o) {
    o.recordLimit = 102;
    // Sixteen records before the header sequence wraps, so record 16 carries sequence 0; 102
    // records run past the clip's end into its restart.
    o.firstSequence = 0xFFFFFFF0;
  });
  DataConnection data;
  Fetch(data, 3, true);
  const std::vector<Bytes> want = Expected(102, 3, true);
  for (size_t i = 0; i < want.size(); ++i) {
    FrameRecord r;
    ASSERT_EQ(data.Read(&r), IoResult::Ok) << i;
    ASSERT_EQ(r.Bytes(), want[i]) << i;
    EXPECT_EQ(r.header.resolution, 2);
    EXPECT_EQ(r.header.sequence, static_cast<uint32_t>(0xFFFFFFF0 + i));
  }
  // Frame 100 is the clip's first again, an I-frame with its headers.
  EXPECT_EQ(HeaderOf(want[100]).iFrame, kIFrameFlagKey);
  // Bytes 28 to 31 are the first four payload bytes, behind the 28-byte frame header.
  EXPECT_EQ(Bytes(want[100].begin() + 28, want[100].begin() + 32), (Bytes{0, 0, 1, 0xB0}));
}

// The video payloads of a stream, written one after the other, are an
// elementary stream that ffmpeg's own decoder reads without an error, across
// the point where the clip starts again.
TEST_F(StreamTest, FetchedVideoDecodesWithFfmpeg) {
  SetOptions([](StreamOptions& o) { o.recordLimit = 130; });  // the clip has 100 frames
  DataConnection data;
  Fetch(data, 1, true);
  // The process id in the file name keeps concurrent runs from sharing the file.
  const std::string path =
      ::testing::TempDir() + "devicesim_fetched_" + std::to_string(::getpid()) + ".m4v";
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 130; ++i) {
      FrameRecord r;
      ASSERT_EQ(data.Read(&r), IoResult::Ok);
      out.write(reinterpret_cast<const char*>(r.payload.data()),
                static_cast<std::streamsize>(r.payload.size()));
    }
  }
  // ffprobe decodes every frame and prints the width, the height and the count of frames read;
  // 2>&1 puts its errors into the same output.
  const std::string probe =
      "ffprobe -v error -count_frames -select_streams v -show_entries "
      "stream=nb_read_frames,width,height -of csv=p=0 '" +
      path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(probe.c_str(), "r"), ::pclose);
  ASSERT_TRUE(p);
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p.get())) out += buf;
  // The pointer is released before pclose, so that the exit status can be read and the deleter
  // does not close the stream again.
  const int status = ::pclose(p.release());
  std::remove(path.c_str());
  // A shell that cannot find ffprobe says so and exits non-zero; only that case skips, and any
  // other failure fails the test.
  if (status != 0 && out.find("not found") != std::string::npos)
    GTEST_SKIP() << "ffprobe is not available";
  EXPECT_EQ(status, 0);
  // The sub-stream clip is 352x288, and all 130 frames, including those after the restart at frame
  // 100, must decode.
  EXPECT_EQ(out, "352,288,130\n");
}

TEST_F(StreamTest, PacedStreamKeepsToTheFrameRate) {
  SetOptions([](StreamOptions& o) { o.paced = true; });
  const auto start = std::chrono::steady_clock::now();
  DataConnection data;
  Fetch(data);
  FrameRecord r;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(data.Read(&r), IoResult::Ok);
  // Frame 5 is due 200 ms after frame 0, which cannot have left before the stream was opened.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

// ---- the data connection's opening -------------------------------------------------------

struct OpeningCase {
  const char* name;
  // Gets the connection, the session, the fetched stream's id and the pushed stream's id; returns
  // false only when the bytes could not be sent.
  std::function<bool(DataConnection&, int32_t session, int32_t fetched, int32_t pushed)> send;
  const char* why;  // part of the reason the device gives
};

// Lets the test output name each case by its name field.
void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
class DataOpening : public StreamTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(DataOpening, ThatDoesNotNameAFetchedStreamOfTheSessionIsDropped) {
  RtpReceiver rx;
  SIM_STREAM_OPEN_REPLY fetched{}, pushed{};
  // Both a fetched and a pushed stream are opened so that the PushedStream case has a real pushed
  // id to name; the pushed stream is never started.
  ASSERT_EQ(test::OpenStream(client_, OpenRequest(1, kTcp, session_), &fetched), 0);
  ASSERT_TRUE(rx.Open());
  ASSERT_EQ(
      test::OpenStream(client_, OpenRequest(1, kRtp, session_, "127.0.0.1", rx.Port()), &pushed),
      0);
  DataConnection bad;
  ASSERT_TRUE(bad.Connect(sim_.DataPort()));
  ASSERT_TRUE(GetParam().send(bad, session_, fetched.streamId, pushed.streamId));
  // A refused opening ends with the simulator closing the connection, and its log records the
  // opening as not accepted, with a reason.
  EXPECT_EQ(bad.WaitClosed(), IoResult::Closed);
  std::vector<SimDataOpening> seen = sim_.DataOpenings();
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.back().accepted);
  EXPECT_NE(seen.back().why.find(GetParam().why), std::string::npos) << seen.back().why;

  // The stream itself is still there for the right opening.
  DataConnection good;
  ASSERT_TRUE(good.Connect(sim_.DataPort()));
  ASSERT_TRUE(good.SendOpening(kDataOpeningLive, session_, fetched.streamId));
  FrameRecord r;
  ASSERT_EQ(good.Read(&r), IoResult::Ok);
  // The refused opening did not use up the fetched stream: a right opening still gets record 0 of
  // channel 1.
  EXPECT_EQ(r.Bytes(), Expected(1, 1)[0]);
  EXPECT_TRUE(sim_.DataOpenings().back().accepted);
}

// Each case gets one thing wrong: kind 3 with the right session and stream, another session's id,
// stream id 9 that was never opened, the pushed stream's id, and an opening cut to five bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataOpening,
    ::testing::Values(OpeningCase{"TalkKind",
                                  [](DataConnection& c, int32_t s, int32_t f, int32_t) {
                                    return c.SendOpening(3, s, f);
                                  },
                                  "not a live stream"},
                      OpeningCase{"OtherSession",
                                  [](DataConnection& c, int32_t s, int32_t f, int32_t) {
                                    return c.SendOpening(2, s + 1, f);
                                  },
                                  "belongs to session"},
                      OpeningCase{"UnknownStream",
                                  [](DataConnection& c, int32_t s, int32_t, int32_t) {
                                    return c.SendOpening(2, s, 9);
                                  },
                                  "no stream 9"},
                      OpeningCase{"PushedStream",
                                  [](DataConnection& c, int32_t s, int32_t, int32_t p) {
                                    return c.SendOpening(2, s, p);
                                  },
                                  "is pushed"},
                      OpeningCase{"ShortOpening",
                                  [](DataConnection& c, int32_t, int32_t, int32_t) {
                                    if (!c.SendBytes({2, 0, 0, 0, 1})) return false;
                                    // Shutting the sending side lets the simulator's read reach
                                    // the end of the stream instead of waiting for the bytes that
                                    // are missing.
                                    c.FinishSending();  // the rest never comes
                                    return true;
                                  },
                                  "did not come"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first connection holds the stream after reading a record; a second live opening for the same
// id is closed, with a reason that says so.
TEST_F(StreamTest, SecondDataConnectionForAStreamIsDropped) {
  DataConnection first;
  const int32_t id = Fetch(first);
  FrameRecord r;
  ASSERT_EQ(first.Read(&r), IoResult::Ok);
  DataConnection second;
  ASSERT_TRUE(second.Connect(sim_.DataPort()));
  ASSERT_TRUE(second.SendOpening(kDataOpeningLive, session_, id));
  EXPECT_EQ(second.WaitClosed(), IoResult::Closed);
  EXPECT_NE(sim_.DataOpenings().back().why.find("already has"), std::string::npos);
}

// ---- push over RTP -------------------------------------------------------------------------

struct RtpCase {
  // frameBytes becomes rtpFrameBytes, split becomes rtpSplitInsideBytes and audio turns audio
  // records on.
  const char* name;
  RtpMode mode;
  uint32_t frameBytes;
  bool split;
  bool audio;
};

void PrintTo(const RtpCase& c, std::ostream* os) { *os << c.name; }
class PushedStream : public StreamTest, public ::testing::WithParamInterface<RtpCase> {};

// Receives the packets of n records; checks each packet's header and
// reassembles the video frames. Returns the records in arrival order.
std::vector<Bytes> ReceiveRecords(RtpReceiver& rx, size_t n, const StreamOptions& o,
                                  std::vector<RtpPacket>* packets = nullptr) {
  // Packets are checked against a sequence counter per payload type, each starting at
  // firstRtpSequence. An audio packet is one record, while video packets are fed to a
  // FrameAssembler until one with the marker set closes the frame. A timeout adds a failure and
  // returns the records received so far.
  std::vector<Bytes> records;
  FrameAssembler frame;
  std::map<uint8_t, uint16_t> nextSequence;
  std::optional<uint32_t> frameTimestamp;
  uint32_t frames = 0;
  while (records.size() < n) {
    std::optional<RtpPacket> p = rx.Next();
    if (!p) {
      ADD_FAILURE() << "only " << records.size() << " records came";
      break;
    }
    if (packets) packets->push_back(*p);
    EXPECT_EQ(p->version, 2);
    // emplace stores the first sequence only when this payload type appears for the first time;
    // later packets compare with the value the previous packet left.
    auto [it, first] = nextSequence.emplace(p->payloadType, o.firstRtpSequence);
    EXPECT_EQ(p->sequence, it->second) << "payload type " << int(p->payloadType);
    // The cast wraps 65535 to 0, as RTP sequence numbers do.
    it->second = static_cast<uint16_t>(p->sequence + 1);
    if (p->payloadType == kRtpAudioPayloadType) {
      EXPECT_EQ(p->ssrc, o.rtpSsrc + 1);
      EXPECT_TRUE(p->marker);
      records.push_back(p->payload);
      continue;
    }
    EXPECT_EQ(p->payloadType, kRtpVideoPayloadType);
    EXPECT_EQ(p->ssrc, o.rtpSsrc);
    // Each video frame advances the time stamp by rtpTimestampStep, or by 3600 when that option is
    // 0; frame 2 from 5000 at 3600 is 12200.
    const uint32_t ts =
        o.firstRtpTimestamp + frames * (o.rtpTimestampStep ? o.rtpTimestampStep : 3600);
    EXPECT_EQ(p->timestamp, ts);
    if (frameTimestamp) {
      EXPECT_EQ(*frameTimestamp, p->timestamp);  // one time stamp per frame
    }
    frameTimestamp = p->timestamp;
    test::Rfc2190Header h;
    EXPECT_TRUE(test::ParseRfc2190(p->payload, &h));
    // Indexes the letters by the enum's value, so RtpMode::A, B and C are taken as 0, 1 and 2.
    EXPECT_EQ(h.mode, "ABC"[static_cast<int>(o.rtpMode)]);
    EXPECT_TRUE(frame.Add(*p));
    // The marker ends a frame: the joined bytes are one whole record, and the time stamp check
    // starts over for the next frame.
    if (p->marker) {
      records.push_back(frame.Frame());
      frame.Clear();
      frameTimestamp.reset();
      ++frames;
    }
  }
  return records;
}

TEST_P(PushedStream, CarriesTheRecordsAsRtpPackets) {
  const RtpCase& c = GetParam();
  SetOptions([&](StreamOptions& o) {
    o.rtpMode = c.mode;
    o.rtpFrameBytes = c.frameBytes;
    o.rtpSplitInsideBytes = c.split;
    o.audio = c.audio;
    o.recordLimit = 20;
    o.firstRtpSequence = 1000;
    o.firstRtpTimestamp = 5000;
  });
  RtpReceiver rx;
  // Channel 4's sub stream, which is why Expected builds channel 4 sub-stream records.
  const int32_t id = Push(rx, 4);
  std::vector<RtpPacket> packets;
  const std::vector<Bytes> got = ReceiveRecords(rx, 20, options_, &packets);
  const std::vector<Bytes> want = Expected(20, 4, true);
  ASSERT_EQ(got.size(), want.size());
  // A reassembled video frame is the whole record, frame header included, byte for byte.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "record " << i;
  // Every video packet but a frame's last stays within the size asked for.
  for (const RtpPacket& p : packets) {
    if (p.payloadType != kRtpVideoPayloadType || p.marker) continue;
    test::Rfc2190Header h;
    test::ParseRfc2190(p.payload, &h);
    // One byte of slack above the asked size, as for a fragment that shares a byte with the next.
    EXPECT_LE(p.payload.size() - h.size, c.frameBytes + 1);
  }
  // The simulator's counters are compared only once it reports all 20 records sent, so that
  // packetsSent is final.
  ASSERT_TRUE(WaitForRecords(id, 20));
  std::optional<SimStream> info = StreamInfo(id);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->push);
  EXPECT_EQ(info->clientAddress, "127.0.0.1");
  EXPECT_EQ(info->clientPort, rx.Port());
  EXPECT_EQ(info->packetsSent, packets.size());
  // After the limit no further packet comes.
  EXPECT_FALSE(rx.Next(kQuietMs));
}

// The cases cover each mode, audio on and off, and fragments that break inside bytes, one of them
// at the odd size of 333.
INSTANTIATE_TEST_SUITE_P(Modes, PushedStream,
                         ::testing::Values(RtpCase{"ModeA", RtpMode::A, 1400, false, false},
                                           RtpCase{"ModeB", RtpMode::B, 1000, false, true},
                                           RtpCase{"ModeC", RtpMode::C, 700, false, false},
                                           RtpCase{"ModeASplitBytes", RtpMode::A, 1200, true, true},
                                           RtpCase{"ModeCSplitBytes", RtpMode::C, 333, true,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, RtpSequenceAndTimestampWrap) {
  SetOptions([](StreamOptions& o) {
    o.recordLimit = 6;
    o.firstRtpSequence = 65530;
    // The time stamp starts two frames before the 32-bit wrap and the RTP sequence six before
    // 65536; the header sequence starts two before its wrap, so record 2 carries 0.
    o.firstRtpTimestamp = 0xFFFFFFFFu - 2 * 3600;
    o.firstSequence = 0xFFFFFFFE;
  });
  RtpReceiver rx;
  Push(rx);
  std::vector<RtpPacket> packets;
  const std::vector<Bytes> got = ReceiveRecords(rx, 6, options_, &packets);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(HeaderOf(got[2]).sequence, 0u);
  // Six frames 3600 apart: the last is 5 * 3600 past the start, which is 3 * 3600 past 0xFFFFFFFF
  // modulo 2^32, that is 10799.
  EXPECT_EQ(packets.back().timestamp,
            static_cast<uint32_t>(0xFFFFFFFFu + 3 * 3600));  // past the wrap
  bool wrapped = false;
  // Some packet must carry a lower number than the one before it, which here only the wrap past
  // 65535 produces.
  for (size_t i = 1; i < packets.size(); ++i)
    wrapped |= packets[i].sequence < packets[i - 1].sequence;
  EXPECT_TRUE(wrapped);
}

TEST_F(StreamTest, PushToAnotherAddressThanTheClientsIsRefused) {
  RtpReceiver rx;
  ASSERT_TRUE(rx.Open());
  // A push address other than the client's own and a zero port are both refused, and neither
  // leaves a stream behind.
  EXPECT_EQ(test::OpenStream(client_, OpenRequest(1, kRtp, session_, "10.1.2.3", rx.Port())),
            kStatusBadParameter);
  EXPECT_EQ(test::OpenStream(client_, OpenRequest(1, kRtp, session_, "127.0.0.1", 0)),
            kStatusBadParameter);
  EXPECT_TRUE(sim_.Streams().empty());
}

TEST_F(StreamTest, PushOverTcpOpensButSendsNothing) {
  RtpReceiver rx;
  ASSERT_TRUE(rx.Open());
  SIM_STREAM_OPEN_REPLY reply{};
  // A push address with the TCP transport opens and starts without error, yet no packet is sent
  // and the stream stays in the open state.
  ASSERT_EQ(
      test::OpenStream(client_, OpenRequest(1, kTcp, session_, "127.0.0.1", rx.Port()), &reply), 0);
  EXPECT_EQ(test::StreamCommand(client_, CMD_START_VIDEO_STREAM, reply.streamId), 0);
  EXPECT_FALSE(rx.Next(kQuietMs));
  EXPECT_EQ(StreamInfo(reply.streamId)->state, kStreamOpen);
}

// ---- faults ------------------------------------------------------------------------------

struct TcpFaultCase {
  // check reads on after records 0 to 2 arrived whole; want holds all twelve unharmed records.
  const char* name;
  StreamFault fault;
  // Reads the stream after records 0..2 have arrived whole; want are the records unharmed.
  std::function<void(DataConnection&, const std::vector<Bytes>& want, DeviceSim&)> check;
};

void PrintTo(const TcpFaultCase& c, std::ostream* os) { *os << c.name; }
class FetchFault : public StreamTest, public ::testing::WithParamInterface<TcpFaultCase> {};

// The fault is scripted before the stream opens, and records 0 to 2 must arrive untouched before
// the case's check runs.
TEST_P(FetchFault, IsSeenOnTheDataConnection) {
  sim_.ScriptStream(GetParam().fault);
  DataConnection data;
  Fetch(data);
  const std::vector<Bytes> want = Expected(12, 1);
  for (size_t i = 0; i < 3; ++i) {
    FrameRecord r;
    ASSERT_EQ(data.Read(&r), IoResult::Ok);
    ASSERT_EQ(r.Bytes(), want[i]);
  }
  GetParam().check(data, want, sim_);
}

// Reads record `index` whole and checks it.
void ExpectRecord(DataConnection& data, const std::vector<Bytes>& want, size_t index) {
  FrameRecord r;
  // The payload length comes from the unharmed record, 28 bytes being the frame header, not from
  // the received header, so the read stays aligned after a fault that makes the header lie.
  ASSERT_EQ(data.Read(&r, kWaitMs, static_cast<uint32_t>(want[index].size() - 28)), IoResult::Ok);
  EXPECT_EQ(r.Bytes(), want[index]) << "record " << index;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FetchFault,
    ::testing::Values(
        TcpFaultCase{"BadMagic", StreamFault::BadMagic(3),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim&) {
                       // Record 3's first four bytes, its magic, are changed and everything after
                       // them matches; record 4 follows unharmed.
                       FrameRecord r;
                       ASSERT_EQ(d.Read(&r), IoResult::Ok);
                       EXPECT_NE(r.header.magic, kFrameMagic);
                       const Bytes got = r.Bytes();
                       EXPECT_EQ(Bytes(got.begin() + 4, got.end()),
                                 Bytes(want[3].begin() + 4, want[3].end()));
                       ExpectRecord(d, want, 4);
                     }},
        TcpFaultCase{"SizeMismatch", StreamFault::SizeMismatch(3, 16),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim&) {
                       // The header claims 16 bytes more than are sent; reading the true length
                       // keeps the reader aligned on record 4.
                       FrameRecord r;
                       ASSERT_EQ(d.Read(&r, kWaitMs, static_cast<uint32_t>(want[3].size() - 28)),
                                 IoResult::Ok);
                       EXPECT_EQ(r.header.size, want[3].size() - 28 + 16);
                       EXPECT_EQ(r.payload, Bytes(want[3].begin() + 28, want[3].end()));
                       ExpectRecord(d, want, 4);  // right behind the true payload
                     }},
        TcpFaultCase{"CutPayload", StreamFault::CutPayload(3, 100),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim&) {
                       // Only the first 100 payload bytes of record 3 are sent, and record 4
                       // starts right after them.
                       FrameRecord r;
                       ASSERT_EQ(d.Read(&r, kWaitMs, 100), IoResult::Ok);
                       EXPECT_EQ(r.header.size,
                                 want[3].size() - 28);  // the header still says all of it
                       EXPECT_EQ(r.payload, Bytes(want[3].begin() + 28, want[3].begin() + 128));
                       ExpectRecord(d, want, 4);
                     }},
        TcpFaultCase{"CloseMidRecord", StreamFault::CloseMidRecord(3),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim& sim) {
                       // The header and half the payload, for example 500 of 1000 bytes, then the
                       // connection closes; the stream stays listed, in the closed state.
                       const size_t half = (want[3].size() - 28) / 2;
                       FrameRecord r;
                       ASSERT_EQ(d.Read(&r, kWaitMs, static_cast<uint32_t>(half)), IoResult::Ok);
                       EXPECT_EQ(r.Bytes(), Bytes(want[3].begin(), want[3].begin() + 28 + half));
                       EXPECT_EQ(d.WaitClosed(), IoResult::Closed);
                       EXPECT_TRUE(sim.WaitForStreams(
                           [](const std::vector<SimStream>& s) {
                             return s.size() == 1 && s[0].state == kStreamClosed;
                           },
                           kWaitMs));
                     }},
        TcpFaultCase{"SilenceUntilResumed", StreamFault::Silence(3),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim& sim) {
                       // Nothing comes after record 2 until ResumeStreams; then records 3 to 11
                       // arrive in full.
                       FrameRecord r;
                       EXPECT_EQ(d.Read(&r, kQuietMs), IoResult::Timeout);
                       sim.ResumeStreams();
                       for (size_t i = 3; i < 12; ++i) ExpectRecord(d, want, i);
                     }},
        TcpFaultCase{"TimedSilence", StreamFault::Silence(3, 600),
                     [](DataConnection& d, const std::vector<Bytes>& want, DeviceSim&) {
                       // Silence(3, 600) ends by itself after 600 ms, with no resume.
                       const auto start = std::chrono::steady_clock::now();
                       ExpectRecord(d, want, 3);
                       // Begun before record 2 was read; the margin covers this thread's delay.
                       EXPECT_GE(std::chrono::steady_clock::now() - start,
                                 std::chrono::milliseconds(300));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// A test that resumes the streams before a stream has reached its scripted
// silence must not leave that stream silent for good.
TEST_F(StreamTest, ASilenceResumedBeforeTheStreamReachesItDoesNotHold) {
  // A resume before the stream even opens must clear the pending silence, so all twelve records
  // come without a pause.
  sim_.ScriptStream(StreamFault::Silence(3));
  sim_.ResumeStreams();
  DataConnection data;
  Fetch(data);
  const std::vector<Bytes> want = Expected(12, 1);
  for (size_t i = 0; i < 12; ++i) ExpectRecord(data, want, i);
}

struct RtpFaultCase {
  const char* name;
  // check gets every packet received, the index of record 2's first packet and the number of
  // packets record 2 takes.
  StreamFault fault;
  // Sequence numbers (offsets from the first) of the video packets, in arrival
  // order, around the faulted record 2 as a function of the records' packet counts.
  std::function<void(const std::vector<RtpPacket>& packets, size_t firstOfRecord2,
                     size_t inRecord2)>
      check;
};

void PrintTo(const RtpFaultCase& c, std::ostream* os) { *os << c.name; }
class PushFault : public StreamTest, public ::testing::WithParamInterface<RtpFaultCase> {};

TEST_P(PushFault, IsSeenInThePackets) {
  SetOptions([](StreamOptions& o) {
    o.recordLimit = 5;
    // With 1000-byte packets and no audio, each record takes its size in thousands, rounded up: a
    // 2500-byte record is 3 packets.
    o.rtpFrameBytes = 1000;
  });
  sim_.ScriptStream(GetParam().fault);
  RtpReceiver rx;
  const int32_t id = Push(rx);
  // The packets each record takes when nothing goes wrong.
  const std::vector<Bytes> want = Expected(5, 1, true);
  std::vector<size_t> count;
  for (const Bytes& r : want) count.push_back((r.size() + 999) / 1000);
  const size_t firstOf2 = count[0] + count[1];
  // A stream closed mid-record never reaches 5 records, so only 2 are awaited for it; the packets
  // are then drained until none comes for kQuietMs.
  ASSERT_TRUE(WaitForRecords(id, GetParam().fault.kind == StreamFaultKind::CloseMidRecord ? 2 : 5));
  std::vector<RtpPacket> packets;
  while (std::optional<RtpPacket> p = rx.Next(kQuietMs)) packets.push_back(*p);
  GetParam().check(packets, firstOf2, count[2]);
}

std::vector<uint16_t> Sequences(const std::vector<RtpPacket>& packets) {
  std::vector<uint16_t> s;
  for (const RtpPacket& p : packets) s.push_back(p.sequence);
  return s;
}

// Half-open: from up to but not including to.
std::vector<uint16_t> SeqRange(uint16_t from, uint16_t to) {
  std::vector<uint16_t> s;
  for (uint16_t i = from; i < to; ++i) s.push_back(i);
  return s;
}

// The expected numbers start at 0, so these cases rely on the first RTP sequence being 0 under the
// fixture's options.
INSTANTIATE_TEST_SUITE_P(
    Faults, PushFault,
    ::testing::Values(
        RtpFaultCase{"LosePacket", StreamFault::LosePacket(2, 1),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t) {
                       // Packet 1 of record 2 is lost but its number was used: with first 5 the
                       // sequences run 0 to 5, then 7 onward.
                       std::vector<uint16_t> want = SeqRange(0, static_cast<uint16_t>(first + 1));
                       std::vector<uint16_t> rest = SeqRange(static_cast<uint16_t>(first + 2),
                                                             static_cast<uint16_t>(p.size() + 1));
                       want.insert(want.end(), rest.begin(), rest.end());
                       EXPECT_EQ(Sequences(p), want);
                     }},
        RtpFaultCase{"DuplicatePacket", StreamFault::DuplicatePacket(2, 0),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t) {
                       // Record 2's first packet arrives twice with the same number and payload:
                       // with first 5, the run is 4, 5, 5, 6.
                       std::vector<uint16_t> want = SeqRange(0, static_cast<uint16_t>(first + 1));
                       std::vector<uint16_t> rest = SeqRange(static_cast<uint16_t>(first),
                                                             static_cast<uint16_t>(p.size() - 1));
                       want.insert(want.end(), rest.begin(), rest.end());
                       EXPECT_EQ(Sequences(p), want);
                       EXPECT_EQ(p[first].payload, p[first + 1].payload);
                     }},
        RtpFaultCase{"ReorderPacket", StreamFault::ReorderPacket(2, 0),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t) {
                       // Record 2's first two packets arrive swapped; their numbers are unchanged.
                       std::vector<uint16_t> want = SeqRange(0, static_cast<uint16_t>(p.size()));
                       std::swap(want[first], want[first + 1]);
                       EXPECT_EQ(Sequences(p), want);
                     }},
        RtpFaultCase{"ReorderLastPacketOfARecord", StreamFault::ReorderPacket(2, 99),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t in2) {
                       // Held back behind the next record's first packet.
                       std::vector<uint16_t> want = SeqRange(0, static_cast<uint16_t>(p.size()));
                       // An index past the record's packets applies to its last packet, which then
                       // arrives after the next record's first packet.
                       std::swap(want[first + in2 - 1], want[first + in2]);
                       EXPECT_EQ(Sequences(p), want);
                     }},
        RtpFaultCase{"BadMagic", StreamFault::BadMagic(2),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t) {
                       // The frame header begins right after the RFC 2190 header in record 2's
                       // first packet, and only its magic differs.
                       test::Rfc2190Header h;
                       ASSERT_TRUE(test::ParseRfc2190(p[first].payload, &h));
                       uint32_t magic;
                       std::memcpy(&magic, p[first].payload.data() + h.size, 4);
                       EXPECT_NE(magic, kFrameMagic);
                       EXPECT_EQ(
                           Sequences(p),
                           SeqRange(0, static_cast<uint16_t>(p.size())));  // nothing else changes
                     }},
        RtpFaultCase{"CloseMidRecord", StreamFault::CloseMidRecord(2),
                     [](const std::vector<RtpPacket>& p, size_t first, size_t in2) {
                       // in2 / 2 rounds down: with 5 packets in record 2, only 2 of them come.
                       EXPECT_EQ(p.size(), first + in2 / 2);  // half of record 2, then nothing
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, FaultsApplyToTheStreamNamed) {
  DataConnection a, b;
  const int32_t first = Fetch(a);
  FrameRecord r;
  ASSERT_EQ(a.Read(&r), IoResult::Ok);
  SIM_STREAM_OPEN_REPLY reply{};
  ASSERT_EQ(test::OpenStream(client_, OpenRequest(1, kTcp, session_), &reply), 0);
  ASSERT_NE(reply.streamId, first);
  // The fault names the second stream only, so the first keeps the right magic on all its records,
  // while the second's record 1 is harmed.
  sim_.ScriptStream(StreamFault::BadMagic(1).OnStream(reply.streamId));
  for (int i = 1; i < 12; ++i) {
    ASSERT_EQ(a.Read(&r), IoResult::Ok);
    EXPECT_EQ(r.header.magic, kFrameMagic);
  }
  ASSERT_TRUE(b.Connect(sim_.DataPort()));
  ASSERT_TRUE(b.SendOpening(kDataOpeningLive, session_, reply.streamId));
  ASSERT_EQ(b.Read(&r), IoResult::Ok);
  EXPECT_EQ(r.header.magic, kFrameMagic);
  ASSERT_EQ(b.Read(&r), IoResult::Ok);
  EXPECT_NE(r.header.magic, kFrameMagic);
}

// ---- channels without video ------------------------------------------------------------

TEST_F(StreamTest, ChannelWithoutVideoSendsNothingAndLeavesItsMaskBitClear) {
  sim_.SetChannelVideo(2, false);
  RawReply reply;
  ASSERT_EQ(client_.Call(CMD_GET_ACTUAL_CHANS, {}, &reply), ReadOutcome::Ok);
  ASSERT_EQ(reply.payload.size(), 4u);
  // Bit n-1 stands for channel n: 0x0D has bits 0, 2 and 3, leaving channel 2's bit clear, and
  // 0x0F returns once channel 2 has video again.
  EXPECT_EQ(reply.payload[0], 0x0D);  // channels 1, 3, 4

  DataConnection data;
  Fetch(data, 2);
  FrameRecord r;
  // A stream on a channel without video opens but sends nothing until the video returns.
  EXPECT_EQ(data.Read(&r, kQuietMs), IoResult::Timeout);
  sim_.SetChannelVideo(2, true);
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  EXPECT_EQ(r.Bytes(), Expected(1, 2)[0]);  // the stream begins where it was held
  ASSERT_EQ(client_.Call(CMD_GET_ACTUAL_CHANS, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload[0], 0x0F);
}

// ---- the stream commands ----------------------------------------------------------------

struct OpenCase {
  const char* name;
  std::vector<uint8_t> (*request)(int32_t session);
  uint16_t status;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
class OpenStatus : public StreamTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenStatus, FollowsTheRequest) {
  EXPECT_EQ(test::OpenStream(client_, GetParam().request(session_)), GetParam().status);
}

// Channels 0 to 4 open and any other fails with kStatusBadChannel; transport 3 is accepted as it
// is.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenStatus,
    ::testing::Values(
        OpenCase{"LivePicture", [](int32_t s) { return OpenRequest(0, kTcp, s); }, 0},
        OpenCase{"LastChannel", [](int32_t s) { return OpenRequest(4, kTcp, s); }, 0},
        OpenCase{"ChannelAboveTheCount", [](int32_t s) { return OpenRequest(5, kTcp, s); },
                 kStatusBadChannel},
        OpenCase{"NegativeChannel", [](int32_t s) { return OpenRequest(-1, kTcp, s); },
                 kStatusBadChannel},
        OpenCase{"TransportPassedThrough", [](int32_t s) { return OpenRequest(1, 3, s); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StreamTest, SixteenStreamsAtMost) {
  for (int i = 0; i < 16; ++i) {
    SIM_STREAM_OPEN_REPLY reply{};
    ASSERT_EQ(test::OpenStream(client_, OpenRequest(1, kTcp, session_), &reply), 0);
    // Ids are handed out from 0 in order, and count reports how many streams are open.
    EXPECT_EQ(reply.streamId, i);
    EXPECT_EQ(reply.count, static_cast<uint32_t>(i + 1));
  }
  EXPECT_EQ(test::OpenStream(client_, OpenRequest(1, kTcp, session_)), kStatusStreamsFull);
  ASSERT_EQ(test::StreamCommand(client_, CMD_CLOSE_VIDEO_STREAM, 5), 0);
  SIM_STREAM_OPEN_REPLY reply{};
  ASSERT_EQ(test::OpenStream(client_, OpenRequest(1, kTcp, session_), &reply), 0);
  EXPECT_EQ(reply.streamId, 5);  // the lowest free id
  // Purging with id -1 removes every stream.
  ASSERT_EQ(test::StreamCommand(client_, CMD_PURGE_VIDEO_STREAM, -1), 0);
  EXPECT_TRUE(sim_.Streams().empty());
}

TEST_F(StreamTest, UnknownStreamsCannotBeStartedOrClosed) {
  EXPECT_EQ(test::StreamCommand(client_, CMD_START_VIDEO_STREAM, 3), kStatusNoStream);
  EXPECT_EQ(test::StreamCommand(client_, CMD_CLOSE_VIDEO_STREAM, -2), kStatusNoStream);
  // Purging an id that is not open still succeeds, unlike start and close.
  EXPECT_EQ(test::StreamCommand(client_, CMD_PURGE_VIDEO_STREAM, 3), 0);
}

TEST_F(StreamTest, ListShowsEveryStream) {
  RtpReceiver rx;
  DataConnection data;
  const int32_t fetched = Fetch(data, 2);
  FrameRecord r;
  // Reading a record first puts the fetched stream in the transferring state before the list is
  // asked for.
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  const int32_t pushed = Push(rx, 3);
  RawReply reply;
  ASSERT_EQ(client_.Call(CMD_GET_VIDEO_STREAM_LIST, {}, &reply), ReadOutcome::Ok);
  // One entry per stream, here in the order they were opened.
  ASSERT_EQ(reply.payload.size(), 2 * sizeof(proto::STREAM_ENTRY));
  proto::STREAM_ENTRY e[2];
  std::memcpy(e, reply.payload.data(), sizeof e);
  uint32_t loopback = 0;
  ParseIPv4("127.0.0.1", &loopback);
  EXPECT_EQ(e[0].streamId, fetched);
  EXPECT_EQ(e[0].sessionId, session_);
  EXPECT_EQ(e[0].channel, 2);
  EXPECT_EQ(e[0].transport, kTcp);
  EXPECT_EQ(e[0].sourceAddr, loopback);
  // A fetched entry's source is the data port and it has no destination; a pushed entry's
  // destination is the receiver.
  EXPECT_EQ(e[0].sourcePort, sim_.DataPort());
  EXPECT_EQ(e[0].destAddr, 0u);
  EXPECT_EQ(e[0].state, kStreamTransferring);
  EXPECT_EQ(e[1].streamId, pushed);
  EXPECT_EQ(e[1].channel, 3);
  EXPECT_EQ(e[1].transport, kRtp);
  EXPECT_EQ(e[1].destAddr, loopback);
  EXPECT_EQ(e[1].destPort, rx.Port());
  EXPECT_NE(e[1].sourcePort, 0u);
  EXPECT_EQ(e[1].state, kStreamTransferring);
}

proto::STREAM_PARA GetPara(RawClient& c, int32_t id, int32_t code) {
  proto::STREAM_PARA p{id, code, 0};
  Bytes query = RecordBytes(p);
  // Only the first 8 bytes, the stream id and code, are sent; the reply is a whole STREAM_PARA,
  // and the min keeps a short reply from being over-read.
  query.resize(8);  // stream id and code
  RawReply reply;
  EXPECT_EQ(c.Call(CMD_GET_VIDEO_STREAM_PARA, query, &reply), ReadOutcome::Ok);
  EXPECT_EQ(reply.payload.size(), sizeof p);
  std::memcpy(&p, reply.payload.data(), std::min(sizeof p, reply.payload.size()));
  return p;
}

TEST_F(StreamTest, ParametersReadTheStreamAndAChannelSwitchMovesIt) {
  SetOptions([](StreamOptions& o) {
    // A limit of 0 lets the stream run for as many records as the test reads.
    o.recordLimit = 0;
    o.paced = true;  // so that few records wait in the socket when the channel switches
  });
  DataConnection data;
  const int32_t id = Fetch(data, 2);
  FrameRecord r;
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  EXPECT_EQ(GetPara(client_, id, 1).value, 2);    // channel
  EXPECT_EQ(GetPara(client_, id, 11).value, 25);  // frame rate
  EXPECT_EQ(GetPara(client_, id, 13).value, 4);   // D1
  EXPECT_EQ(GetPara(client_, id, 5).value, 0);    // main stream
  // Code 40 is asked for only to see the stream id and code echoed.
  proto::STREAM_PARA echo = GetPara(client_, id, 40);
  EXPECT_EQ(echo.streamId, id);
  EXPECT_EQ(echo.code, 40);

  RawReply reply;
  ASSERT_EQ(client_.Call(CMD_SET_VIDEO_STREAM_PARA, RecordBytes(proto::STREAM_PARA{id, 1, 3}), &reply),
            ReadOutcome::Ok);
  EXPECT_EQ(reply.command.status, 0);
  EXPECT_EQ(GetPara(client_, id, 1).value, 3);
  // Records made after the switch carry channel 3.
  for (int i = 0; i < 50 && r.header.channel != 3; ++i) ASSERT_EQ(data.Read(&r), IoResult::Ok);
  EXPECT_EQ(r.header.channel, 3);
  // The record after the first one on channel 3 is on channel 3 as well, so the stream does not
  // switch back.
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  EXPECT_EQ(r.header.channel, 3);
}

TEST_F(StreamTest, StreamsEndWithTheirSession) {
  RawClient other;
  ASSERT_TRUE(other.Connect(sim_.CommandPort()));
  int32_t otherSession = 0;
  ASSERT_EQ(other.Login("admin", "123456", &otherSession), 0);
  ASSERT_EQ(test::OpenStream(other, OpenRequest(1, kTcp, otherSession)), 0);
  DataConnection data;
  Fetch(data);
  FrameRecord r;
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  ASSERT_EQ(sim_.Streams().size(), 2u);

  RawReply reply;
  // Logging out ends this session's stream and closes its data connection, while the other
  // session's stream stays.
  ASSERT_EQ(client_.Call(CMD_LOGOUT, {}, &reply), ReadOutcome::Ok);
  EXPECT_EQ(data.WaitClosed(), IoResult::Closed);
  ASSERT_EQ(sim_.Streams().size(), 1u);
  EXPECT_EQ(sim_.Streams()[0].sessionId, otherSession);
  other.Close();
  // Closing the other client's connection ends its session's stream, but not at once, so the test
  // waits for it.
  EXPECT_TRUE(
      sim_.WaitForStreams([](const std::vector<SimStream>& s) { return s.empty(); }, kWaitMs));
}

TEST_F(StreamTest, StopEndsEveryStream) {
  SetOptions([](StreamOptions& o) {
    o.recordLimit = 0;
    o.paced = true;
  });
  DataConnection data;
  Fetch(data);
  RtpReceiver rx;
  Push(rx);
  FrameRecord r;
  ASSERT_EQ(data.Read(&r), IoResult::Ok);
  ASSERT_TRUE(rx.Next());
  // Stop closes the data connection and clears the list; datagrams already on their way are
  // drained before checking that no more come.
  sim_.Stop();
  EXPECT_EQ(data.WaitClosed(), IoResult::Closed);
  EXPECT_TRUE(sim_.Streams().empty());
  while (rx.Next(kQuietMs)) {
  }  // what was in flight
  EXPECT_FALSE(rx.Next(kQuietMs));
}

// ---- without media ------------------------------------------------------------------------

TEST(StreamWithoutMedia, OpensAndStaysSilent) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  // Without LoadMedia the simulator still starts and opens streams, but sends no records.
  EXPECT_FALSE(sim.HasMedia());
  RawClient client;
  ASSERT_TRUE(client.Connect(sim.CommandPort()));
  int32_t session = 0;
  ASSERT_EQ(client.Login("admin", "123456", &session), 0);
  SIM_STREAM_OPEN_REPLY reply{};
  ASSERT_EQ(test::OpenStream(client, OpenRequest(1, kTcp, session), &reply), 0);
  DataConnection data;
  ASSERT_TRUE(data.Connect(sim.DataPort()));
  ASSERT_TRUE(data.SendOpening(kDataOpeningLive, session, reply.streamId));
  FrameRecord r;
  EXPECT_EQ(data.Read(&r, kQuietMs), IoResult::Timeout);
  std::string why;
  // A missing file fails the load, and the reason names the path.
  EXPECT_FALSE(sim.LoadMedia(MediaFiles{"/nonexistent.m4v", "", ""}, &why));
  EXPECT_NE(why.find("/nonexistent.m4v"), std::string::npos);
}

}  // namespace
}  // namespace qel::sim
