// Live preview pushed by the device over RTP: the device simulator sends its
// stream as RTP packets over UDP on loopback (unicast, or to a multicast group
// inside a private network namespace) and the tests read what the data
// callback receives through the real exports.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/clock.h"
#include "qel/socket.h"
#include "qel/window.h"
#include "private_network.h"
#include "rtp_packetiser.h"
#include "run_again.h"

namespace qel::client::testing {
namespace {

using qel::sim::RtpMode;
using qel::sim::StreamFault;

constexpr uint32_t kMagic = 0xBF9D1FDB;
constexpr UINT kNotifyMsg = 2024;
constexpr uint32_t kFixedTime = 1700000000;  // frame time stamps do not depend on the clock

uint32_t U32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

// Everything the data callback receives, in order.
class Received {
 public:
  struct Call {
    int32_t type;
    std::vector<uint8_t> bytes;
  };
  static void QEL_CALL Callback(DVR_REAL_HANDLE, int32_t type, const void* data, int32_t length, void* user) {
    auto* self = static_cast<Received*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lk(self->mu_);
    self->calls_.push_back({type, std::vector<uint8_t>(p, p + length)});
    self->cv_.notify_all();
  }
  // Waits until n frame records of this frame type (0: any) have come.
  bool Wait(size_t n, uint8_t frameType = 0, uint32_t timeoutMs = 10000) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                        [&] { return CountLocked(frameType) >= n; });
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lk(mu_);
    return calls_;
  }
  // Frame records (data type 3) of one frame type, in order of arrival.
  std::vector<std::vector<uint8_t>> Records(uint8_t frameType) {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::vector<uint8_t>> out;
    for (auto& c : calls_) {
      if (c.type == DVR_DATA_LIVE_FRAME && c.bytes[4] == frameType) out.push_back(c.bytes);
    }
    return out;
  }
  // Frame-header sequence numbers of one frame type, in order of arrival.
  std::vector<uint32_t> Sequences(uint8_t frameType = 2) {
    std::vector<uint32_t> seq;
    for (auto& r : Records(frameType)) seq.push_back(U32(r, 12));
    return seq;
  }

 private:
  size_t CountLocked(uint8_t frameType) const {
    size_t n = 0;
    for (auto& c : calls_) n += c.type == DVR_DATA_LIVE_FRAME && (frameType == 0 || c.bytes[4] == frameType);
    return n;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

// A UDP port nobody uses right now.
uint16_t FreeUdpPort() {
  Socket s = UdpBind(htonl(INADDR_LOOPBACK), 0);
  return LocalPort(s);
}

std::vector<uint32_t> Range(uint32_t first, uint32_t count, std::vector<uint32_t> except = {}) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < count; ++i) {
    if (std::find(except.begin(), except.end(), first + i) == except.end()) v.push_back(first + i);
  }
  return v;
}

class RtpLiveTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(sim_.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())));
    localPort_ = FreeUdpPort();
    ASSERT_NE(localPort_, 0);
  }
  void TearDown() override {
    if (view_ != nullptr) QEL_DVR_StopRealPlay(view_);
    SessionTest::TearDown();
  }
  // Paced at the frame rate, so that no burst overruns a socket buffer; the
  // sub-stream (CIF) keeps the records small.
  static qel::sim::StreamOptions Options(uint32_t recordLimit, bool audio = false) {
    qel::sim::StreamOptions o;
    o.recordLimit = recordLimit;
    o.audio = audio;
    o.firstTimeStamp = kFixedTime;
    return o;
  }
  DVR_CLIENT_INFO PushRequest(const char* localIp = "127.0.0.1") {
    DVR_CLIENT_INFO info{};
    info.channel = 1;
    info.recvMode = 0;
    info.transport = DVR_TRANSPORT_RTP;
    info.dataPort = sim_.DataPort();
    info.streamType = 1;
    info.localPort = localPort_;
    info.localIp = localIp;
    info.dataCallback = &Received::Callback;
    info.user = &received_;
    return info;
  }
  DVR_REAL_HANDLE StartPush(const qel::sim::StreamOptions& o) {
    sim_.SetStreamOptions(o);
    const DVR_CLIENT_INFO info = PushRequest();
    view_ = QEL_DVR_StartRealPlay(user_, &info);
    return view_;
  }
  void Stop() {
    EXPECT_TRUE(QEL_DVR_StopRealPlay(view_));
    view_ = nullptr;
  }
  // Ends a scripted silence of the device: a resume reaches only a silence
  // that has begun, so it is repeated until n video records have come.
  bool ResumeUntil(size_t n) {
    for (int i = 0; i < 40; ++i) {
      sim_.ResumeStreams();
      if (received_.Wait(n, 2, 250)) return true;
    }
    return false;
  }
  std::vector<int32_t> ClosedIds() const {
    std::vector<int32_t> ids;
    for (auto& r : sim_.RequestsFor(proto::CMD_CLOSE_VIDEO_STREAM)) ids.push_back(static_cast<int32_t>(U32(r.payload, 0)));
    return ids;
  }

  uint16_t localPort_ = 0;
  Received received_;
  DVR_REAL_HANDLE view_ = nullptr;
};

TEST_F(RtpLiveTest, PushDeliversTheHeaderThenEveryRecordInOrder) {
  ASSERT_NE(StartPush(Options(30, true)), nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  ASSERT_TRUE(sim_.WaitForStreams([](auto& s) { return !s.empty() && s[0].recordsSent == 30; }, 10000));
  const auto streams = sim_.Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_TRUE(streams[0].push);
  EXPECT_EQ(streams[0].clientAddress, "127.0.0.1");
  EXPECT_EQ(streams[0].clientPort, localPort_);
  EXPECT_EQ(QEL_DVR_GetStreamID(view_), streams[0].id);

  // The open request names this client's address and port; the start command follows it.
  const auto cmds = CommandRequests();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].code, proto::CMD_OPEN_VIDEO_STREAM);
  ASSERT_EQ(cmds[0].payload.size(), 20u);
  EXPECT_EQ(U32(cmds[0].payload, 4), static_cast<uint32_t>(DVR_TRANSPORT_RTP));
  EXPECT_EQ(std::vector<uint8_t>(cmds[0].payload.begin() + 12, cmds[0].payload.begin() + 16),
            (std::vector<uint8_t>{127, 0, 0, 1}));
  EXPECT_EQ(cmds[0].payload[16] | cmds[0].payload[17] << 8, localPort_);
  EXPECT_EQ(cmds[0].payload[19], 1);  // sub-stream
  EXPECT_EQ(cmds[1].code, proto::CMD_START_VIDEO_STREAM);
  EXPECT_EQ(static_cast<int32_t>(U32(cmds[1].payload, 0)), streams[0].id);

  // The sender's 30 records, video and audio (type-97 packets) interleaved:
  // the stream header first, then each record whole, each type in its own order.
  ASSERT_TRUE(received_.Wait(30));
  const auto calls = received_.Calls();
  ASSERT_EQ(calls.size(), 31u);
  ASSERT_EQ(calls[0].type, DVR_DATA_STREAM_HEADER);
  ASSERT_EQ(calls[0].bytes.size(), 256u);
  EXPECT_STREQ(reinterpret_cast<const char*>(calls[0].bytes.data() + 32), "ZMT");
  EXPECT_EQ(calls[0].bytes[66], 1);  // RTP
  uint32_t next[3] = {0, 0, 0};
  for (size_t i = 1; i < calls.size(); ++i) {
    const auto& c = calls[i];
    ASSERT_EQ(c.type, DVR_DATA_LIVE_FRAME);
    EXPECT_EQ(U32(c.bytes, 0), kMagic);
    EXPECT_EQ(U32(c.bytes, 8), c.bytes.size() - 28);
    const uint8_t type = c.bytes[4];
    ASSERT_TRUE(type == 1 || type == 2) << int(type);
    EXPECT_EQ(U32(c.bytes, 12), next[type]++) << "call " << i;
  }
  EXPECT_EQ(next[1] + next[2], 30u);
  EXPECT_GT(next[1], 0u);

  const int32_t id = QEL_DVR_GetStreamID(view_);
  Stop();
  EXPECT_EQ(ClosedIds(), std::vector<int32_t>{id});
  EXPECT_TRUE(sim_.WaitForStreams([](auto& s) { return s.empty(); }, 5000));
}

// The records pushed over RTP are byte for byte those that a fetch over TCP
// delivers, in every RFC 2190 mode and however the frames are cut.
struct ModeCase {
  const char* name;
  RtpMode mode;
  uint32_t frameBytes;
  bool splitInsideBytes;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
class RtpLiveModes : public RtpLiveTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(RtpLiveModes, SameRecordsAsAFetch) {
  constexpr uint32_t kRecords = 12;
  // The reference: the same stream fetched over TCP, unpaced.
  qel::sim::StreamOptions fetch = Options(kRecords);
  fetch.paced = false;
  sim_.SetStreamOptions(fetch);
  Received fetched;
  DVR_CLIENT_INFO info = PushRequest();
  info.recvMode = 1;
  info.transport = DVR_TRANSPORT_TCP;
  info.user = &fetched;
  DVR_REAL_HANDLE tcp = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(tcp, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(fetched.Wait(kRecords));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(tcp));

  qel::sim::StreamOptions o = Options(kRecords);
  o.rtpMode = GetParam().mode;
  o.rtpFrameBytes = GetParam().frameBytes;
  o.rtpSplitInsideBytes = GetParam().splitInsideBytes;
  ASSERT_NE(StartPush(o), nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(received_.Wait(kRecords));
  const auto want = fetched.Records(2);
  const auto got = received_.Records(2);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Rfc2190, RtpLiveModes,
    ::testing::Values(ModeCase{"A", RtpMode::A, 1400, false}, ModeCase{"B", RtpMode::B, 1000, false},
                      ModeCase{"C", RtpMode::C, 1400, false}, ModeCase{"ASplitBytes", RtpMode::A, 700, true},
                      ModeCase{"BSplitBytes", RtpMode::B, 333, true}, ModeCase{"CSplitBytes", RtpMode::C, 1500, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A fault in one record costs that record at most; the stream goes on.
struct FaultCase {
  const char* name;
  StreamFault fault;
  bool recordLost;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class RtpLiveFaults : public RtpLiveTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RtpLiveFaults, CostsOneRecordAtMost) {
  constexpr uint32_t kRecords = 16;
  sim_.ScriptStream(GetParam().fault);
  ASSERT_NE(StartPush(Options(kRecords)), nullptr) << QEL_DVR_GetLastError();
  const std::vector<uint32_t> want = Range(0, kRecords, GetParam().recordLost ? std::vector<uint32_t>{7} : std::vector<uint32_t>{});
  ASSERT_TRUE(received_.Wait(want.size())) << ::testing::PrintToString(received_.Sequences());
  ASSERT_TRUE(sim_.WaitForStreams([&](auto& s) { return !s.empty() && s[0].recordsSent == kRecords; }, 10000));
  Stop();  // waits for the worker: nothing more comes
  EXPECT_EQ(received_.Sequences(), want);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RtpLiveFaults,
    ::testing::Values(FaultCase{"Reordered", StreamFault::ReorderPacket(7, 1), false},
                      FaultCase{"ReorderedLast", StreamFault::ReorderPacket(7, 99), false},
                      FaultCase{"Duplicated", StreamFault::DuplicatePacket(7, 1), false},
                      FaultCase{"Lost", StreamFault::LosePacket(7, 1), true},
                      FaultCase{"LostMarker", StreamFault::LosePacket(7, 99), true},
                      FaultCase{"BadMagic", StreamFault::BadMagic(7), true},
                      FaultCase{"SizeMismatch", StreamFault::SizeMismatch(7, 16), true},
                      FaultCase{"SizeMismatchShort", StreamFault::SizeMismatch(7, -16), true},
                      FaultCase{"CutPayload", StreamFault::CutPayload(7, 100), true}),
    [](const auto& info) { return std::string(info.param.name); });

// RTP sequence numbers and time stamps and the frame-header sequence numbers
// wrap in the middle of the stream; a packet lost right at the wrap costs its
// own record only and does not reset the receiver.
struct WrapCase {
  const char* name;
  uint16_t firstRtpSequence;
  uint32_t firstRtpTimestamp;
  std::vector<StreamFault> faults;
  std::vector<uint32_t> lost;  // records
};

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
class RtpLiveWraps : public RtpLiveTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(RtpLiveWraps, EveryRecordArrives) {
  constexpr uint32_t kRecords = 12;
  constexpr uint32_t kFirstSequence = 0xFFFFFFFA;
  qel::sim::StreamOptions o = Options(kRecords);
  o.firstSequence = kFirstSequence;
  o.firstRtpSequence = GetParam().firstRtpSequence;
  o.firstRtpTimestamp = GetParam().firstRtpTimestamp;
  for (const StreamFault& f : GetParam().faults) sim_.ScriptStream(f);
  ASSERT_NE(StartPush(o), nullptr) << QEL_DVR_GetLastError();
  std::vector<uint32_t> want;
  for (uint32_t i = 0; i < kRecords; ++i) {
    if (std::find(GetParam().lost.begin(), GetParam().lost.end(), i) == GetParam().lost.end()) {
      want.push_back(kFirstSequence + i);
    }
  }
  ASSERT_TRUE(received_.Wait(want.size())) << ::testing::PrintToString(received_.Sequences());
  ASSERT_TRUE(sim_.WaitForStreams([&](auto& s) { return !s.empty() && s[0].recordsSent == kRecords; }, 10000));
  Stop();
  EXPECT_EQ(received_.Sequences(), want);
}

constexpr uint32_t kTs = 3600;  // 90 kHz at 25 frames per second

INSTANTIATE_TEST_SUITE_P(
    Wraps, RtpLiveWraps,
    ::testing::Values(
        WrapCase{"Sequence", 65525, 0, {}, {}},
        WrapCase{"Timestamp", 0, 0xFFFFFFFF - 5 * kTs, {}, {}},
        WrapCase{"Both", 65534, 0xFFFFFFFF - 2 * kTs + 1, {}, {}},
        // Record 0 goes out as packets 65535, 0, 1, ...: the packet numbered 0 is lost.
        WrapCase{"LostAtTheSequenceWrap", 65535, 0, {StreamFault::LosePacket(0, 1)}, {0}},
        // The first packet of the frame whose time stamp wraps to 0 is lost.
        WrapCase{"LostAtTheTimestampWrap", 1000, 0xFFFFFFFF - 3 * kTs + 1, {StreamFault::LosePacket(3, 0)}, {3}},
        // Record 0 goes out as packets 65534, 0, 65535, 1, ...
        WrapCase{"ReorderedAcrossTheWrap", 65534, 0, {StreamFault::ReorderPacket(0, 1)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtpLiveTest, SilenceIsReportedOncePerSilenceAndTheStreamResumes) {
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), kNotifyMsg));
  sim_.ScriptStream(StreamFault::Silence(8));  // record 8 waits for ResumeStreams
  ASSERT_NE(StartPush(Options(16)), nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(received_.Wait(8));

  clock.Advance(31000);
  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.msg, kNotifyMsg);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  EXPECT_EQ(reinterpret_cast<void*>(msg.lParam), view_);
  clock.Advance(31000);  // the same silence: no second notice

  ASSERT_TRUE(ResumeUntil(16));
  EXPECT_EQ(received_.Sequences(), Range(0, 16));
  clock.Advance(31000);  // a new silence: one new notice
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  Stop();
  EXPECT_TRUE(window.TakeMessages().empty());
}

// The client's debug messages up to a level, in a fresh file of their own for
// the life of a test; the default level comes back at the end.
class DebugLog {
 public:
  DebugLog(const std::string& name, int level) : path_(Fresh(name)), env_("QEL_DEBUG_FILE", path_.c_str()) {
    QEL_DVR_SetDebugPara(level, 1);
  }
  ~DebugLog() {
    QEL_DVR_SetDebugPara(1, 0);
    std::remove(path_.c_str());
  }
  // The messages so far.
  std::string Text() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::string Fresh(const std::string& name) {
    std::string path = ::testing::TempDir() + name + "." + std::to_string(::getpid());
    std::remove(path.c_str());
    return path;
  }
  std::string path_;
  ScopedEnv env_;
};

TEST_F(RtpLiveTest, MidStreamCloseDeliversWhatCameAndReportsTheSilence) {
  // The view's debug messages tell when it drops the half-sent record.
  DebugLog debug("live_rtp_close.log", 3);
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), kNotifyMsg));
  sim_.ScriptStream(StreamFault::CloseMidRecord(5));
  ASSERT_NE(StartPush(Options(0)), nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(sim_.WaitForStreams([](auto& s) { return !s.empty() && s[0].state == qel::sim::kStreamClosed; }, 10000));
  ASSERT_TRUE(received_.Wait(5));
  clock.Advance(31000);
  // The receiver hands over the half-sent record once the stream has been idle
  // for its flush time on the kit clock, so only after this jump; the view
  // counts a record it reads as data. Read after the view's silence check,
  // the record comes after the notice; read before it, it starts a new
  // silence, which the next jump ends. (Packets the receiver took only after
  // the jump are never flushed, and the notice comes.) The view posts the
  // notice before it reads the record, so a drop without a notice before it
  // means the second case. Both are events with nothing to wait on in common:
  // each is looked at in turn for up to 10 s.
  PostedMessage msg{};
  bool noticed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!noticed && std::chrono::steady_clock::now() < deadline) {
    const bool dropped = debug.Text().find("does not match its header's size") != std::string::npos;
    noticed = window.WaitMessage(&msg, 1);
    if (dropped && !noticed) {
      clock.Advance(31000);
      noticed = window.WaitMessage(&msg, 10000);
      break;
    }
  }
  ASSERT_TRUE(noticed) << "no silence notice within 10 s";
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  Stop();
  // The half-sent record is dropped by its size check.
  EXPECT_EQ(received_.Sequences(), Range(0, 5));
  EXPECT_TRUE(window.TakeMessages().empty());
}

TEST_F(RtpLiveTest, NoVideoOnTheChannelIsReportedAsSuch) {
  qel::sim::DeviceProfile profile = sim_.Profile();
  profile.deviceType = 6003;
  sim_.SetProfile(profile);
  QEL_DVR_Logout(user_);
  DVR_BRIEF_INFO brief{};
  user_ = LogIn(&brief);  // with the device information: the session learns the type
  ASSERT_NE(user_, nullptr);
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), kNotifyMsg));
  sim_.SetChannelVideo(1, false);
  ASSERT_NE(StartPush(Options(0)), nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(sim_.WaitForStreams([](auto& s) { return !s.empty() && s[0].state == qel::sim::kStreamTransferring; }, 10000));
  clock.Advance(31000);
  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_NO_VIDEO));
  Stop();
  EXPECT_TRUE(received_.Sequences().empty());
}

// Packets the receiver must drop on arrival, and a record of a channel above
// 16, sent to the view's port while the device holds its stream back: each is
// dropped with a debug message, nothing stalls, and the stream that follows
// arrives whole.
TEST_F(RtpLiveTest, StrayAndOversizePacketsAreDroppedAndTheStreamGoesOn) {
  DebugLog debug("live_rtp_debug.log", 5);
  sim_.ScriptStream(StreamFault::Silence(0));  // the device waits before its first record
  ASSERT_NE(StartPush(Options(10)), nullptr) << QEL_DVR_GetLastError();

  rtptest::RtpPacketiser stray(0x5742A, 100);
  auto audio = [](uint8_t channel, uint32_t sequence) {
    rtptest::FrameRecordSpec spec;
    spec.type = 1;
    spec.channel = channel;
    spec.payloadSize = 288;
    spec.sequence = sequence;
    return rtptest::MakeFrameRecord(spec);
  };
  const std::vector<uint8_t> big(1700, 0x11);
  std::vector<rtptest::Bytes> packets = {
      stray.Packet(96, true, 1, big.data(), 20),                             // unknown payload type
      stray.Packet(34, true, 2, big.data(), big.size()),                     // video payload over 1600
      stray.Packet(97, true, 3, big.data(), 600),                            // record over 512
      stray.PacketiseRecord(97, audio(17, 1), 4),                            // channel above 16
      stray.PacketiseRecord(97, audio(1, 2), 5),                             // a good record
  };
  Socket tx = UdpBind(htonl(INADDR_LOOPBACK), 0);
  for (const auto& p : packets) ASSERT_TRUE(UdpSendTo(tx, p.data(), p.size(), htonl(INADDR_LOOPBACK), localPort_));
  ASSERT_TRUE(received_.Wait(1, 1));
  ASSERT_TRUE(ResumeUntil(10));
  Stop();
  EXPECT_EQ(received_.Sequences(2), Range(0, 10));
  EXPECT_EQ(received_.Sequences(1), std::vector<uint32_t>{2});

  const std::string lines = debug.Text();
  EXPECT_NE(lines.find("payload type 96 not handled"), std::string::npos) << lines;
  EXPECT_NE(lines.find("1700 payload bytes (at most 1600)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("600 payload bytes (at most 512)"), std::string::npos) << lines;
  EXPECT_NE(lines.find("unknown channel: 17"), std::string::npos) << lines;
}

TEST_F(RtpLiveTest, ARefusedStartClosesTheStream) {
  sim_.Script(proto::CMD_START_VIDEO_STREAM, qel::sim::Fault::Status(95));
  EXPECT_EQ(StartPush(Options(0)), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  ASSERT_EQ(sim_.RequestsFor(proto::CMD_OPEN_VIDEO_STREAM).size(), 1u);
  ASSERT_EQ(ClosedIds().size(), 1u);
  EXPECT_EQ(ClosedIds()[0], 0);  // the stream the device opened
  EXPECT_TRUE(sim_.WaitForStreams([](auto& s) { return s.empty(); }, 5000));
}

TEST_F(RtpLiveTest, NoReceiverNoRequest) {
  // A port of 0 on either side, or a local port already taken: 1018 before
  // anything is asked of the device.
  Socket taken = UdpBind(htonl(INADDR_ANY), 0);
  struct Case {
    uint16_t local;
    uint16_t data;
  } cases[] = {{0, sim_.DataPort()}, {localPort_, 0}, {LocalPort(taken), sim_.DataPort()}};
  for (const Case& c : cases) {
    DVR_CLIENT_INFO info = PushRequest();
    info.localPort = c.local;
    info.dataPort = c.data;
    EXPECT_EQ(QEL_DVR_StartRealPlay(user_, &info), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SOCKET_SET));
  }
  EXPECT_TRUE(sim_.RequestsFor(proto::CMD_OPEN_VIDEO_STREAM).empty());
}

TEST_F(RtpLiveTest, PushOverTcpOpensButReceivesNothing) {
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), kNotifyMsg));
  sim_.SetStreamOptions(Options(0));
  DVR_CLIENT_INFO info = PushRequest();
  info.transport = DVR_TRANSPORT_TCP;
  view_ = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(view_, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(Count(proto::CMD_START_VIDEO_STREAM), 1u);
  clock.Advance(31000);
  PostedMessage msg{};
  EXPECT_FALSE(window.WaitMessage(&msg, 500));  // no receive path, no silence notice
  Stop();
}

// ---- multicast, inside a private network namespace -------------------------------------

constexpr const char* kChildEnv = "QEL_LIVE_RTP_NETNS";

// Enters a private network with multicast routed over loopback.
std::string EnterMulticastNetwork() {
  std::string why = test::EnterPrivateNetwork();
  return why.empty() ? test::RouteMulticastOverLoopback() : why;
}

// Runs this test program again with a filter, inside a private network
// namespace, with kChildEnv naming a file that the test run there writes when
// it passed. A namespace that cannot be made gives exit code 77, and the
// reason comes back into *why.
int RunInPrivateNetwork(const std::string& filter, const std::string& passedFile, std::string* why) {
  return qel::test::RunThisProgramAgain(filter, kChildEnv, passedFile, EnterMulticastNetwork, why);
}

constexpr const char* kGroup = "239.7.7.7";

TEST(RtpLiveMulticast, PushToAGroupInAPrivateNetwork) {
  if (std::getenv(kChildEnv) != nullptr) GTEST_SKIP() << "already inside the private network";
  const std::string passed = ::testing::TempDir() + "live_rtp_multicast_passed." + std::to_string(::getpid());
  std::remove(passed.c_str());
  std::string why;
  const int code = RunInPrivateNetwork("RtpLiveMulticastInside.*", passed, &why);
  if (code == qel::test::kRunSkipped) GTEST_SKIP() << "no private network namespace on this machine: " << why;
  EXPECT_EQ(code, 0) << why << " (the run inside the namespace failed; its output is above)";
  EXPECT_TRUE(std::ifstream(passed).good()) << "the test inside the namespace did not run to its end";
  std::remove(passed.c_str());
}

class RtpLiveMulticastInside : public RtpLiveTest {
 protected:
  void SetUp() override {
    if (std::getenv(kChildEnv) == nullptr) GTEST_SKIP() << "runs inside RtpLiveMulticast's private network";
    RtpLiveTest::SetUp();
  }
};

TEST_F(RtpLiveMulticastInside, TheViewJoinsTheGroupOnTheDataPort) {
  sim_.SetStreamOptions(Options(12, true));
  const DVR_CLIENT_INFO info = PushRequest(kGroup);
  view_ = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(view_, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(sim_.WaitForStreams([](auto& s) { return !s.empty() && s[0].recordsSent == 12; }, 10000));
  const auto streams = sim_.Streams();
  EXPECT_EQ(streams[0].clientAddress, kGroup);
  ASSERT_TRUE(received_.Wait(12));
  const auto calls = received_.Calls();
  EXPECT_EQ(calls[0].type, DVR_DATA_STREAM_HEADER);
  const auto video = received_.Sequences(2);
  const auto audio = received_.Sequences(1);
  EXPECT_EQ(video, Range(0, static_cast<uint32_t>(video.size())));
  EXPECT_EQ(audio, Range(0, static_cast<uint32_t>(audio.size())));
  EXPECT_EQ(video.size() + audio.size(), 12u);
  EXPECT_FALSE(audio.empty());
  Stop();
  if (!HasFailure()) std::ofstream(std::getenv(kChildEnv)) << "passed\n";
}

}  // namespace
}  // namespace qel::client::testing
