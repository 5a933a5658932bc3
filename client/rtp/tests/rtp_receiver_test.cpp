// The RTP receiver over real UDP on 127.0.0.1: a test-side packetiser plays
// the device and the test reads the records as the live view's worker would.
#include "rtp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/clock.h"
#include "qel/debug.h"
#include "qel/socket.h"
#include "qel/wintypes.h"
#include "rtp_packetiser.h"
#include "rtp_test_util.h"

namespace qel::client {
namespace {

using rtptest::Bytes;
using rtptest::FragmentPlan;
using rtptest::Rfc2190Mode;
using rtptest::RtpPacketiser;
using namespace test;

constexpr uint16_t kDataPort = 5004;

uint16_t FreeUdpPort() {
  Socket probe = UdpBind(htonl(INADDR_ANY), 0);
  return probe.valid() ? LocalPort(probe) : 0;
}

// A unicast receiver on a port that was free a moment ago (retried if another
// process took it in between).
std::unique_ptr<RTP_RECEIVER> OpenOnFreePort(const DebugPrinter& debug) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = FreeUdpPort();
    if (port == 0) continue;
    if (auto rx = RTP_RECEIVER::Open("127.0.0.1", port, kDataPort, debug)) return rx;
  }
  return nullptr;
}

class RtpReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rx_ = OpenOnFreePort(debug_);
    ASSERT_NE(rx_, nullptr);
    EXPECT_FALSE(rx_->Multicast());
    tx_ = UdpBind(Loopback(), 0);
    ASSERT_TRUE(tx_.valid());
  }

  void Send(const std::vector<Bytes>& packets) { SendPackets(tx_, packets, Loopback(), rx_->BoundPort()); }
  void Send(const Bytes& packet) { Send(std::vector<Bytes>{packet}); }
  // Sends while the receive thread is stopped, so that every packet waits on
  // the socket and the thread stores them all before it releases any.
  void SendBurst(const std::vector<Bytes>& packets) {
    rx_->Stop();
    Send(packets);
    ASSERT_TRUE(rx_->Start());
  }
  std::vector<Bytes> FramePackets(const Bytes& record, FragmentPlan plan = {}) {
    auto packets = video_.PacketiseFrame(record, ts_, plan);
    ts_ += kTimestampStep;
    return packets;
  }
  // Reads count records, expecting each to be of the given kind.
  std::vector<Record> ReadRecords(size_t count, int kind = RTP_RECORD_FRAME) {
    std::vector<Record> out;
    for (size_t i = 0; i < count; ++i) {
      std::optional<Record> r = ReadRecord(*rx_);
      if (!r) {
        ADD_FAILURE() << "record " << i + 1 << " of " << count << " did not arrive";
        break;
      }
      EXPECT_EQ(r->kind, kind) << "record " << i + 1;
      out.push_back(std::move(*r));
    }
    return out;
  }
  void ExpectRecords(const std::vector<Bytes>& want, int kind = RTP_RECORD_FRAME) {
    const std::vector<Record> got = ReadRecords(want.size(), kind);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameBytes(got[i].bytes, want[i])) << "record " << i + 1;
  }
  void ExpectNoMoreRecords() {
    std::optional<Record> r = ReadRecord(*rx_, kQuietMs);
    EXPECT_FALSE(r.has_value()) << "unexpected record of kind " << r->kind << ", " << r->bytes.size() << " bytes";
  }

  DebugPrinter debug_{0, 1};
  std::unique_ptr<RTP_RECEIVER> rx_;
  Socket tx_;
  RtpPacketiser video_{0x51A7E001, 40000};
  RtpPacketiser smallA_{0x51A7E097, 1000};
  RtpPacketiser smallB_{0x51A7E098, 30000};
  uint32_t ts_ = 900000;
};

// ---- in-order delivery under every fragmentation ----

struct DeliveryCase {
  const char* name;
  FragmentPlan plan;
  std::vector<uint32_t> payloadSizes;
};
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

class RtpFrameDelivery : public RtpReceiverTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(RtpFrameDelivery, FramesArriveInOrderWithExactBytes) {
  const DeliveryCase& c = GetParam();
  std::vector<Bytes> sent;
  for (uint32_t size : c.payloadSizes) {
    sent.push_back(Frame(size, static_cast<uint32_t>(sent.size())));
    Send(FramePackets(sent.back(), c.plan));
  }
  const std::vector<Record> got = ReadRecords(sent.size());
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(SameBytes(got[i].bytes, sent[i])) << "frame " << i;
    EXPECT_GE(got[i].backlog, 0);
    EXPECT_LE(got[i].backlog, static_cast<int>(sent.size() - i - 1)) << "frames behind frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, RtpFrameDelivery,
    ::testing::Values(
        DeliveryCase{"ModeA", {Rfc2190Mode::A, 1400, false, true}, {1, 1372, 5000, 0}},
        DeliveryCase{"ModeBBytesSplit", {Rfc2190Mode::B, 500, true, true}, {3000, 17, 499}},
        DeliveryCase{"ModeCBytesSplitSmallPackets", {Rfc2190Mode::C, 7, true, true}, {0, 40, 100}},
        DeliveryCase{"ModeAOneBytePackets", {Rfc2190Mode::A, 1, true, true}, {20}},
        // 12-byte mode C header + 1588 data bytes: exactly the 1600-byte entry.
        DeliveryCase{"ModeCFullEntries", {Rfc2190Mode::C, 1588, false, true}, {10000, 1560}},
        DeliveryCase{"LargestFrame", {Rfc2190Mode::B, 1400, false, true}, {kRtpMaxFrameRecord - 28}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- reordered, lost and duplicated packets ----

// Four frames of three packets each: packets 3f..3f+2 belong to frame f.
struct DisorderCase {
  const char* name;
  std::vector<int> sendOrder;  // packet indices as sent: missing ones are lost, repeated ones duplicated
};
void PrintTo(const DisorderCase& c, std::ostream* os) { *os << c.name; }

class RtpDisorder : public RtpReceiverTest, public ::testing::WithParamInterface<DisorderCase> {};

TEST_P(RtpDisorder, RecordsMatchThePacketsThatArrived) {
  FrameStream stream(video_, ts_, {Rfc2190Mode::A, 1000, false, true});
  for (uint32_t f = 0; f < 4; ++f) stream.Add(Frame(2972, f));  // 3000-byte records
  ASSERT_EQ(stream.Packets().size(), 12u);
  const std::vector<int>& order = GetParam().sendOrder;
  SendBurst(stream.Select(order));
  ExpectRecords(stream.Expected(order));
  ExpectNoMoreRecords();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpDisorder,
    ::testing::Values(
        DisorderCase{"InOrder", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        DisorderCase{"SwappedInsideFrame", {0, 2, 1, 3, 5, 4, 6, 7, 8, 11, 10, 9}},
        DisorderCase{"Reversed", {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        DisorderCase{"FramesSwapped", {3, 4, 5, 0, 1, 2, 9, 10, 11, 6, 7, 8}},
        DisorderCase{"LostMiddle", {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11}},
        DisorderCase{"LostFirstOfFrame", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
        DisorderCase{"LostMarker", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}},
        DisorderCase{"LostLastPacketOfStream", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        DisorderCase{"LostWholeFrame", {0, 1, 2, 6, 7, 8, 9, 10, 11}},
        DisorderCase{"DuplicatedPacket", {0, 1, 1, 2, 3, 4, 5, 6, 7, 7, 7, 8, 9, 10, 11}},
        DisorderCase{"DuplicatedFrame", {0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        DisorderCase{"MixedUp", {1, 0, 0, 2, 5, 3, 7, 6, 8, 9, 11, 10, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtpReceiverTest, LatePacketAfterItsFrameIsDroppedAndTheStreamGoesOn) {
  FrameStream stream(video_, ts_, {Rfc2190Mode::A, 1000, false, true});
  for (uint32_t f = 0; f < 3; ++f) stream.Add(Frame(2972, f));
  const auto& p = stream.Packets();
  Send({p[0], p[1], p[2]});
  ExpectRecords(stream.Expected({0, 1, 2}));
  Send(p[1]);  // a copy of frame 0's middle packet, long after that frame ended
  Send({p[3], p[4], p[5], p[6], p[7], p[8]});
  ExpectRecords(stream.Expected({3, 4, 5, 6, 7, 8}));
}

// The packets of a frame beyond a gap come first, its marker among them, and
// the missing packet follows in a pass of its own: it is still sorted in,
// because the drain waits at the gap instead of letting the marker release the
// packets behind it. The kit clock stands still, so the gap's wait cannot run
// out however slowly the machine goes.
TEST_F(RtpReceiverTest, PacketLateByAPassIsSortedIn) {
  ManualClock clock;
  ScopedClock scoped(&clock);
  FrameStream stream(video_, ts_, {Rfc2190Mode::A, 1000, false, true});
  for (uint32_t f = 0; f < 3; ++f) stream.Add(Frame(2972, f));
  const auto& p = stream.Packets();
  Send({p[0], p[1], p[2]});
  ExpectRecords(stream.Expected({0, 1, 2}));  // frame 0 taken: the last packet is p[2]
  Send({p[4], p[5]});
  ASSERT_TRUE(rx_->WaitReceived(5, 10000));  // taken in a pass before p[3] is sent
  Send({p[3], p[6], p[7], p[8]});
  const std::vector<Bytes> all = stream.Expected(stream.AllIndices());
  ExpectRecords({all[1], all[2]});
}

// A gap that the missing packet never fills is given up once the kit clock
// has moved past the gap's wait, and the frames behind it go on.
TEST_F(RtpReceiverTest, GapIsGivenUpWhenItsWaitRunsOut) {
  ManualClock clock;
  ScopedClock scoped(&clock);
  FrameStream stream(video_, ts_, {Rfc2190Mode::A, 1000, false, true});
  for (uint32_t f = 0; f < 3; ++f) stream.Add(Frame(2972, f));
  const auto& p = stream.Packets();
  Send({p[0], p[1], p[2], p[4], p[5], p[6], p[7], p[8]});
  ExpectRecords(stream.Expected({0, 1, 2}));
  ASSERT_TRUE(rx_->WaitReceived(8, 10000));
  clock.Advance(kRtpGapWaitMs);
  ExpectRecords(stream.Expected({4, 5, 6, 7, 8}));
}

// ---- sequence number and timestamp wrap ----

struct WrapCase {
  const char* name;
  uint16_t firstSequence;
  uint32_t firstTimestamp;
  int lostSequence;  // -1: none lost
};
void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class RtpWrap : public RtpReceiverTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RtpWrap, StreamCrossesTheWrapWithoutLosingFrames) {
  const WrapCase& c = GetParam();
  video_.SetNextSequence(c.firstSequence);
  FrameStream stream(video_, c.firstTimestamp, {Rfc2190Mode::B, 1000, false, true});
  for (uint32_t f = 0; f < 6; ++f) stream.Add(Frame(2972, f));
  std::vector<int> sent;
  for (int i : stream.AllIndices()) {
    if (static_cast<uint16_t>(c.firstSequence + i) != c.lostSequence) sent.push_back(i);
  }
  Send(stream.Select(sent));
  ExpectRecords(stream.Expected(sent));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpWrap,
    ::testing::Values(WrapCase{"Sequence", 65530, 1000, -1},
                      WrapCase{"Timestamp", 1000, 0xFFFFFFFFu - 2 * kTimestampStep - 5, -1},
                      WrapCase{"Both", 65533, 0xFFFFF000u, -1},
                      WrapCase{"LostLastBeforeWrap", 65530, 0xFFFFF000u, 65535},
                      WrapCase{"LostFirstAfterWrap", 65530, 0xFFFFF000u, 0},
                      WrapCase{"LostFrameStartAtWrap", 65532, 5000, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- small records (payload types 97 and 98) ----

TEST_F(RtpReceiverTest, SmallRecordsGoToTheirOwnQueues) {
  std::vector<Bytes> a, b, frames;
  for (uint32_t i = 0; i < 5; ++i) {
    a.push_back(Frame(100 + i, 100 + i));
    b.push_back(Frame(50 + i, 200 + i));
    Send(smallA_.PacketiseRecord(97, a.back(), 1000 * i));
    Send(smallB_.PacketiseRecord(98, b.back(), 1000 * i));
  }
  a.push_back(Frame(kRtpSlotSizeA - 28, 105));  // records that just fill their slots
  b.push_back(Frame(kRtpSlotSizeB - 28, 205));
  Send(smallA_.PacketiseRecord(97, a.back(), 9000));
  Send(smallB_.PacketiseRecord(98, b.back(), 9000));
  frames.push_back(Frame(3000, 0));
  Send(FramePackets(frames.back()));

  std::vector<Bytes> gotA, gotB, gotFrames;
  for (size_t i = 0; i < a.size() + b.size() + frames.size(); ++i) {
    std::optional<Record> r = ReadRecord(*rx_);
    ASSERT_TRUE(r.has_value()) << "record " << i + 1 << " did not arrive";
    (r->kind == RTP_RECORD_TYPE97 ? gotA : r->kind == RTP_RECORD_TYPE98 ? gotB : gotFrames).push_back(r->bytes);
  }
  EXPECT_EQ(gotA, a);
  EXPECT_EQ(gotB, b);
  EXPECT_EQ(gotFrames, frames);
}

TEST_F(RtpReceiverTest, OldType97RecordIsDroppedButType98IsNotChecked) {
  const Bytes a1 = Frame(10, 1), a2 = Frame(11, 2), aOld = Frame(12, 3), a3 = Frame(13, 4);
  smallA_.SetNextSequence(11);
  Send(smallA_.PacketiseRecord(97, a1, 0));
  Send(smallA_.PacketiseRecord(97, a2, 0));
  ExpectRecords({a1, a2}, RTP_RECORD_TYPE97);
  smallA_.SetNextSequence(10);  // older than both
  Send(smallA_.PacketiseRecord(97, aOld, 0));
  smallA_.SetNextSequence(13);
  Send(smallA_.PacketiseRecord(97, a3, 0));
  ExpectRecords({a3}, RTP_RECORD_TYPE97);

  const Bytes b1 = Frame(20, 5), bOld = Frame(21, 6);
  smallB_.SetNextSequence(50);
  Send(smallB_.PacketiseRecord(98, b1, 0));
  ExpectRecords({b1}, RTP_RECORD_TYPE98);
  smallB_.SetNextSequence(49);
  Send(smallB_.PacketiseRecord(98, bOld, 0));
  ExpectRecords({bOld}, RTP_RECORD_TYPE98);
}

TEST_F(RtpReceiverTest, UnknownPayloadTypeDoesNotHoldUpOtherRecords) {
  const uint8_t junk[40] = {1, 2, 3};
  Send(smallA_.Packet(96, true, 0, junk, sizeof junk));  // oldest packet of the stream
  Send(video_.Packet(33, true, 0, junk, sizeof junk));
  std::vector<Bytes> a;
  for (uint32_t i = 0; i < 4; ++i) {
    a.push_back(Frame(30 + i, i));
    Send(smallA_.PacketiseRecord(97, a.back(), 0));
  }
  ExpectRecords(a, RTP_RECORD_TYPE97);
  const Bytes frame = Frame(500, 9);
  Send(FramePackets(frame));
  ExpectRecords({frame});
}

// ---- the end of a stream ----

TEST_F(RtpReceiverTest, LastRecordOfAStreamIsDelivered) {
  const Bytes single = Frame(100, 1);
  Send(FramePackets(single, {Rfc2190Mode::A, 1400, false, true}));  // one packet with the marker
  ExpectRecords({single});

  const Bytes unmarked = Frame(2500, 2);
  Send(FramePackets(unmarked, {Rfc2190Mode::C, 1000, true, false}));  // no marker on its last packet
  ExpectRecords({unmarked});

  const Bytes record = Frame(64, 3);
  Send(smallA_.PacketiseRecord(97, record, 0));
  ExpectRecords({record}, RTP_RECORD_TYPE97);
}

// ---- oversize packets and frames ----

struct OversizeCase {
  const char* name;
  int kind;  // the kind of record the stream around the bad one carries
  std::function<std::vector<Bytes>(RtpPacketiser& packetiser, uint32_t ts)> bad;
};
void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.name; }

class RtpOversize : public RtpReceiverTest, public ::testing::WithParamInterface<OversizeCase> {
 protected:
  void SetUp() override {
    debugFile_ = ::testing::TempDir() + "rtp_oversize_" + std::to_string(::getpid()) + ".log";
    std::remove(debugFile_.c_str());
    ::setenv("QEL_DEBUG_FILE", debugFile_.c_str(), 1);
    debug_.SetPara(3, 1);
    RtpReceiverTest::SetUp();
  }
  void TearDown() override {
    rx_.reset();
    ::unsetenv("QEL_DEBUG_FILE");
    std::remove(debugFile_.c_str());
  }
  std::string DebugText() {
    std::ifstream in(debugFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sends one good record of the case's kind; returns it.
  Bytes SendGood(uint32_t n) {
    const Bytes record = Frame(GetParam().kind == RTP_RECORD_FRAME ? 3000 : 100, n);
    if (GetParam().kind == RTP_RECORD_TYPE97) Send(smallA_.PacketiseRecord(97, record, n));
    if (GetParam().kind == RTP_RECORD_TYPE98) Send(smallB_.PacketiseRecord(98, record, n));
    if (GetParam().kind == RTP_RECORD_FRAME) Send(FramePackets(record));
    return record;
  }
  RtpPacketiser& Packetiser() {
    return GetParam().kind == RTP_RECORD_TYPE97 ? smallA_ : GetParam().kind == RTP_RECORD_TYPE98 ? smallB_ : video_;
  }

  std::string debugFile_;
};

TEST_P(RtpOversize, IsDroppedWithAMessageAndTheStreamGoesOn) {
  const Bytes before = SendGood(1);
  Send(GetParam().bad(Packetiser(), ts_));
  ts_ += kTimestampStep;
  const Bytes after = SendGood(2);
  ExpectRecords({before, after}, GetParam().kind);
  EXPECT_NE(DebugText().find("dropped"), std::string::npos) << DebugText();
}

Bytes Filled(size_t n) { return Bytes(n, 0x11); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpOversize,
    ::testing::Values(
        OversizeCase{"VideoPayloadOverEntry", RTP_RECORD_FRAME,
                     [](RtpPacketiser& p, uint32_t ts) {
                       const Bytes b = Filled(kRtpEntryPayload + 1);
                       return std::vector<Bytes>{p.Packet(34, true, ts, b.data(), b.size())};
                     }},
        OversizeCase{"DatagramOverReceiveBuffer", RTP_RECORD_FRAME,
                     [](RtpPacketiser& p, uint32_t ts) {
                       const Bytes b = Filled(3000);
                       return std::vector<Bytes>{p.Packet(34, true, ts, b.data(), b.size())};
                     }},
        OversizeCase{"FrameOverBuffer", RTP_RECORD_FRAME,
                     [](RtpPacketiser& p, uint32_t ts) {
                       return p.PacketiseFrame(Frame(kRtpMaxFrameRecord - 27, 77), ts, {});
                     }},
        OversizeCase{"Type97OverSlot", RTP_RECORD_TYPE97,
                     [](RtpPacketiser& p, uint32_t ts) {
                       return std::vector<Bytes>{p.PacketiseRecord(97, Frame(kRtpSlotSizeA - 27, 7), ts)};
                     }},
        OversizeCase{"Type98OverSlot", RTP_RECORD_TYPE98,
                     [](RtpPacketiser& p, uint32_t ts) {
                       return std::vector<Bytes>{p.PacketiseRecord(98, Frame(kRtpSlotSizeB - 27, 7), ts)};
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtpReceiverTest, ShortAndHeaderOnlyPacketsAreDropped) {
  const Bytes before = Frame(300, 1);
  Send(FramePackets(before));
  const uint8_t tiny[3] = {0x80, 0, 0};  // a mode B header cut short
  Send(video_.Packet(34, true, ts_, tiny, sizeof tiny));
  const Bytes headerOnly = rtptest::BuildRtpPacket({34, true, video_.NextSequence(), ts_, video_.Ssrc()}, nullptr, 0);
  Send(headerOnly);  // 12 bytes: no payload at all
  ts_ += kTimestampStep;
  const Bytes after = Frame(300, 2);
  Send(FramePackets(after));
  ExpectRecords({before, after});
}

// ---- source changes and restarts ----

TEST_F(RtpReceiverTest, NewSourceResetsOnceAndItsFramesFollow) {
  const Bytes a = Frame(2000, 1);
  Send(FramePackets(a));
  ExpectRecords({a});
  video_.SetSsrc(0x0BADCAFE);
  video_.SetNextSequence(7);  // a new source numbers from its own start
  ts_ = 42;
  std::vector<Bytes> b;
  for (uint32_t f = 0; f < 3; ++f) {
    b.push_back(Frame(2000, 10 + f));
    Send(FramePackets(b.back(), {Rfc2190Mode::A, 900, false, true}));
  }
  ExpectRecords(b);
}

TEST_F(RtpReceiverTest, SourceRestartingItsNumbersRecoversAfterSixOldPackets) {
  std::vector<Bytes> first;
  for (uint32_t f = 0; f < 2; ++f) {
    first.push_back(Frame(2972, f));
    Send(FramePackets(first.back(), {Rfc2190Mode::A, 1000, false, true}));
  }
  ExpectRecords(first);
  // Same source, numbers and time starting again lower: the first six packets
  // (two frames) look old; the seventh resets the receiver and is kept.
  video_.SetNextSequence(30000);
  ts_ = 5000;
  std::vector<Bytes> restarted;
  for (uint32_t f = 0; f < 4; ++f) {
    restarted.push_back(Frame(2972, 20 + f));
    Send(FramePackets(restarted.back(), {Rfc2190Mode::A, 1000, false, true}));
  }
  ExpectRecords({restarted[2], restarted[3]});
}

// ---- stopping, resetting and closing ----

// Whether a record would pass the live worker's check: the frame magic and a
// size field that matches the record's length.
bool PassesWorkerCheck(const Bytes& r) {
  if (r.size() < rtptest::kFrameHeaderSize) return false;
  uint32_t magic = 0, size = 0;
  std::memcpy(&magic, r.data(), 4);
  std::memcpy(&size, r.data() + 8, 4);
  return magic == rtptest::kFrameMagic && size == r.size() - rtptest::kFrameHeaderSize;
}

TEST_F(RtpReceiverTest, ResetAndStopWhileReceivingNeverCorruptARecord) {
  constexpr uint32_t kFrames = 300;
  std::vector<Bytes> records;
  std::vector<std::vector<Bytes>> packets;
  for (uint32_t i = 0; i < kFrames; ++i) {
    records.push_back(Frame(1500 + (i % 7) * 311, i));
    packets.push_back(FramePackets(records.back(), {Rfc2190Mode::B, 800, i % 2 == 1, i % 3 != 0}));
  }

  // The reader checks every record until the stream has gone quiet: each one
  // is either a sent frame, byte for byte, or fails the worker's check (a frame
  // cut short by a reset); none is a frame that passes the check but differs.
  std::atomic<bool> sending{true};
  std::thread consumer([&] {
    for (;;) {
      const bool stillSending = sending.load();
      std::optional<Record> r = ReadRecord(*rx_, stillSending ? 20 : kQuietMs);
      if (!r) {
        if (stillSending) continue;
        return;
      }
      if (!PassesWorkerCheck(r->bytes)) continue;
      uint32_t seq = 0;
      std::memcpy(&seq, r->bytes.data() + 12, 4);
      ASSERT_LT(seq, kFrames);
      EXPECT_TRUE(SameBytes(r->bytes, records[seq])) << "frame " << seq << " passed the check but differs";
    }
  });
  for (uint32_t i = 0; i < kFrames; ++i) {
    const auto& p = packets[i];
    const auto half = p.begin() + static_cast<std::ptrdiff_t>(p.size() / 2);
    Send(std::vector<Bytes>(p.begin(), half));
    if (i % 5 == 2) rx_->Reset();  // often in the middle of a frame
    if (i % 11 == 7) {
      rx_->Stop();
      EXPECT_TRUE(rx_->Start());
    }
    Send(std::vector<Bytes>(half, p.end()));
  }
  sending = false;
  consumer.join();

  // Afterwards the stream arrives whole again.
  std::vector<Bytes> tail;
  for (uint32_t i = 0; i < 3; ++i) {
    tail.push_back(Frame(4000, kFrames + i));
    Send(FramePackets(tail.back()));
  }
  ExpectRecords(tail);
}

TEST_F(RtpReceiverTest, QueuedFramesStayReadableWhileStopped) {
  const Bytes a = Frame(1000, 1), b = Frame(1000, 2);
  const std::vector<Bytes> packetsA = FramePackets(a), packetsB = FramePackets(b);
  Send(packetsA);
  Send(packetsB);
  ExpectRecords({a});
  // Both frames taken from the socket before the thread stops.
  ASSERT_TRUE(rx_->WaitReceived(packetsA.size() + packetsB.size(), 10000));
  rx_->Stop();
  EXPECT_FALSE(rx_->Running());
  ExpectRecords({b});
}

TEST_F(RtpReceiverTest, CloseWakesABlockedReaderAndEndsReading) {
  std::atomic<int> result{-1};
  std::thread reader([&] {
    std::vector<uint8_t> buf(kRtpMaxFrameRecord);
    result = rx_->Read(buf.data(), buf.size(), nullptr, nullptr, QEL_INFINITE);
  });
  rx_->Close();
  reader.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(rx_->Running());
  EXPECT_FALSE(rx_->Start());
  std::vector<uint8_t> buf(kRtpMaxFrameRecord);
  EXPECT_EQ(rx_->Read(buf.data(), buf.size(), nullptr, nullptr, 0), 0);
}

TEST_F(RtpReceiverTest, RecordLargerThanTheCallersBufferIsDropped) {
  const Bytes big = Frame(1000, 1), small = Frame(10, 2);
  Send(FramePackets(big));
  Send(FramePackets(small));
  uint8_t buf[100];
  int kind = -1;
  int n = 0;
  for (int tries = 0; tries < 2 && n == 0; ++tries) n = rx_->Read(buf, sizeof buf, &kind, nullptr, kWaitMs);
  ASSERT_EQ(n, static_cast<int>(small.size()));
  EXPECT_EQ(Bytes(buf, buf + n), small);
}

// ---- waiting costs nothing ----

struct Usage {
  double cpuMs;
  long voluntarySwitches;
};

Usage ProcessUsage() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const double cpu = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
                     (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
  return {cpu, u.ru_nvcsw};
}

// Over an idle second the receive thread and a reader blocked in Read use
// next to no processor time and hardly ever wake (a 1 ms polling loop would
// wake about a thousand times).
TEST_F(RtpReceiverTest, IdleReceiverAndWaitingReaderDoNotSpin) {
  const Bytes a = Frame(2000, 1);
  Send(FramePackets(a, {Rfc2190Mode::A, 1000, false, false}));  // held until the stream goes quiet
  ExpectRecords({a});
  const Usage before = ProcessUsage();
  std::vector<uint8_t> buf(kRtpMaxFrameRecord);
  EXPECT_EQ(rx_->Read(buf.data(), buf.size(), nullptr, nullptr, 1000), 0);
  const Usage after = ProcessUsage();
  EXPECT_LT(after.cpuMs - before.cpuMs, 50.0);
  EXPECT_LT(after.voluntarySwitches - before.voluntarySwitches, 30);
}

// ---- opening ----

TEST(RtpOpen, UnicastBindsTheLocalPortOnly) {
  DebugPrinter debug(0, 1);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const uint16_t port = FreeUdpPort();
    if (port == 0 || port == 65535) continue;
    {
      Socket next = UdpBind(htonl(INADDR_ANY), static_cast<uint16_t>(port + 1));
      if (!next.valid()) continue;
    }
    std::unique_ptr<RTP_RECEIVER> rx = RTP_RECEIVER::Open("127.0.0.1", port, kDataPort, debug);
    if (!rx) continue;
    EXPECT_EQ(rx->BoundPort(), port);
    EXPECT_FALSE(rx->Multicast());
    EXPECT_TRUE(UdpBind(htonl(INADDR_ANY), static_cast<uint16_t>(port + 1)).valid()) << "no RTCP port is taken";
    return;
  }
  FAIL() << "no free port pair found";
}

TEST(RtpOpen, HostNameIsLookedUp) {
  DebugPrinter debug(0, 1);
  const uint16_t port = FreeUdpPort();
  std::unique_ptr<RTP_RECEIVER> rx = RTP_RECEIVER::Open("localhost", port, kDataPort, debug);
  ASSERT_NE(rx, nullptr);
  EXPECT_FALSE(rx->Multicast());
}

struct OpenFailure {
  const char* name;
  const char* address;
  uint16_t localPort;  // 1: a port that is already taken
  uint16_t dataPort;
};
void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class RtpOpenFails : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(RtpOpenFails, ReturnsNull) {
  DebugPrinter debug(0, 1);
  const OpenFailure& c = GetParam();
  Socket taken = UdpBind(htonl(INADDR_ANY), 0);
  ASSERT_TRUE(taken.valid());
  const uint16_t local = c.localPort == 1 ? LocalPort(taken) : c.localPort;
  EXPECT_EQ(RTP_RECEIVER::Open(c.address, local, c.dataPort, debug), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtpOpenFails,
    ::testing::Values(OpenFailure{"NoAddress", nullptr, 9000, kDataPort},
                      OpenFailure{"EmptyAddress", "", 9000, kDataPort},
                      OpenFailure{"NoLocalPort", "127.0.0.1", 0, kDataPort},
                      OpenFailure{"NoDataPort", "127.0.0.1", 9000, 0},
                      OpenFailure{"BadDottedAddress", "300.1.2.3", 9000, kDataPort},
                      OpenFailure{"LocalPortTaken", "127.0.0.1", 1, kDataPort}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qel::client
