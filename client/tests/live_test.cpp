// Live preview fetched over TCP from the device simulator on loopback, the
// frame-record assembler on byte streams the simulator cannot make, and a
// process that ends while its live views play.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/clock.h"
#include "QELPlayer.h"
#include "qel/sound_capture.h"
#include "qel/window.h"
#include "real_play.h"
#include "run_again.h"

namespace qel::client::testing {
namespace {

struct Record {
  int32_t type;
  std::vector<uint8_t> bytes;
  uint32_t U32(size_t off) const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + off, 4);
    return v;
  }
};

// Collects what the data callback receives.
class Collector {
 public:
  static void QEL_CALL Callback(DVR_REAL_HANDLE handle, int32_t type, const void* data, int32_t length,
                                void* user) {
    auto* self = static_cast<Collector*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> lk(self->mu_);
    self->handle_ = handle;
    self->records_.push_back({type, std::vector<uint8_t>(p, p + length)});
    self->cv_.notify_all();
  }
  // Waits until n frame records (type 3) have come.
  bool WaitFrames(size_t n, uint32_t timeoutMs = 10000) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return FramesLocked() >= n; });
  }
  size_t Frames() {
    std::lock_guard<std::mutex> lk(mu_);
    return FramesLocked();
  }
  std::vector<Record> Records() {
    std::lock_guard<std::mutex> lk(mu_);
    return records_;
  }
  DVR_REAL_HANDLE Handle() {
    std::lock_guard<std::mutex> lk(mu_);
    return handle_;
  }

 private:
  size_t FramesLocked() const {
    size_t n = 0;
    for (auto& r : records_) n += r.type == DVR_DATA_LIVE_FRAME;
    return n;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Record> records_;
  DVR_REAL_HANDLE handle_ = nullptr;
};

class LiveTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_TRUE(sim_.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())));
  }
  void SetStream(uint32_t recordLimit, bool audio) {
    qel::sim::StreamOptions o;
    o.paced = false;
    o.recordLimit = recordLimit;
    o.audio = audio;
    sim_.SetStreamOptions(o);
  }
  DVR_CLIENT_INFO FetchRequest(int channel = 1) {
    DVR_CLIENT_INFO info{};
    info.channel = channel;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.DataPort();
    info.dataCallback = &Collector::Callback;
    info.user = &collector_;
    return info;
  }
  DVR_REAL_HANDLE StartFetch() {
    const DVR_CLIENT_INFO info = FetchRequest();
    return QEL_DVR_StartRealPlay(user_, &info);
  }
  // The stream ids of the close commands the device received.
  std::vector<int32_t> ClosedIds() const {
    std::vector<int32_t> ids;
    for (auto& r : sim_.RequestsFor(proto::CMD_CLOSE_VIDEO_STREAM)) {
      int32_t id = 0;
      if (r.payload.size() >= 4) std::memcpy(&id, r.payload.data(), 4);
      ids.push_back(id);
    }
    return ids;
  }
  // Video frame sequence numbers received, in order.
  std::vector<uint32_t> VideoSequences() {
    std::vector<uint32_t> seq;
    for (auto& r : collector_.Records()) {
      if (r.type == DVR_DATA_LIVE_FRAME && r.bytes[4] == 2) seq.push_back(r.U32(12));
    }
    return seq;
  }
  Collector collector_;
};

TEST_F(LiveTest, FetchDeliversHeaderThenRecordsInOrder) {
  SetStream(40, true);
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  ASSERT_TRUE(collector_.WaitFrames(40));
  EXPECT_EQ(collector_.Handle(), h);
  EXPECT_EQ(QEL_DVR_GetUserHandle(h), user_);
  EXPECT_EQ(QEL_DVR_GetPlayerPort(h), -1);  // no window, no player port

  // The 12-byte opening names this session and the stream the device opened.
  const auto streams = sim_.Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(QEL_DVR_GetStreamID(h), streams[0].id);
  EXPECT_FALSE(streams[0].push);
  const auto openings = sim_.DataOpenings();
  ASSERT_EQ(openings.size(), 1u);
  EXPECT_TRUE(openings[0].accepted) << openings[0].why;
  EXPECT_EQ(openings[0].kind, 2u);
  EXPECT_EQ(openings[0].streamId, streams[0].id);
  // A fetched stream gets no start command.
  EXPECT_EQ(Count(proto::CMD_START_VIDEO_STREAM), 0u);

  const auto records = collector_.Records();
  ASSERT_EQ(records.size(), 41u);
  ASSERT_EQ(records[0].type, DVR_DATA_STREAM_HEADER);
  ASSERT_EQ(records[0].bytes.size(), 256u);
  EXPECT_STREQ(reinterpret_cast<const char*>(records[0].bytes.data()), "QORVINE");
  EXPECT_STREQ(reinterpret_cast<const char*>(records[0].bytes.data() + 32), "ZMT");
  EXPECT_EQ(records[0].bytes[66], 2);  // TCP
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[0].bytes.data() + 92)), "127.0.0.1");
  uint32_t nextSeq[3] = {0, 0, 0};  // by frame type: audio 1, video 2
  for (size_t i = 1; i < records.size(); ++i) {
    const Record& r = records[i];
    ASSERT_EQ(r.type, DVR_DATA_LIVE_FRAME);
    ASSERT_GE(r.bytes.size(), 28u);
    EXPECT_EQ(r.U32(0), kFrameMagic);
    EXPECT_EQ(r.U32(8), r.bytes.size() - 28) << "record " << i;
    const uint8_t type = r.bytes[4];
    ASSERT_TRUE(type == 1 || type == 2) << int(type);
    EXPECT_EQ(r.U32(12), nextSeq[type]++) << "record " << i;
  }
  EXPECT_GT(nextSeq[2], 0u);
  EXPECT_GT(nextSeq[1], 0u);

  const int32_t id = QEL_DVR_GetStreamID(h);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
  EXPECT_EQ(ClosedIds(), std::vector<int32_t>{id});
  // The handle is gone.
  EXPECT_FALSE(QEL_DVR_StopRealPlay(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_EQ(QEL_DVR_GetStreamID(h), -2);
  EXPECT_EQ(QEL_DVR_GetPlayerPort(h), -1);
  EXPECT_EQ(QEL_DVR_GetUserHandle(h), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
}

TEST_F(LiveTest, StopWhileReceiving) {
  SetStream(0, true);  // endless, as fast as the client reads
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(collector_.WaitFrames(2000)) << collector_.Frames() << " frames, stream state "
                                          << (sim_.Streams().empty() ? 0 : sim_.Streams()[0].state) << ", sent "
                                          << (sim_.Streams().empty() ? 0 : sim_.Streams()[0].recordsSent);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
  // Nothing is delivered after the stop has returned.
  const size_t after = collector_.Frames();
  ASSERT_TRUE(WaitForCode(proto::CMD_CLOSE_VIDEO_STREAM, 1));
  EXPECT_EQ(collector_.Frames(), after);
  EXPECT_TRUE(sim_.WaitForStreams([](const auto& s) { return s.empty(); }, 5000));
}

TEST_F(LiveTest, AWindowGetsAPlayerPort) {
  SetStream(0, true);
  qel::HeadlessWindow window(352, 288);
  DVR_CLIENT_INFO info = FetchRequest();
  info.playWnd = window.hwnd();
  info.bufferCount = 99;  // out of range: the default count
  DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  const int port = QEL_DVR_GetPlayerPort(h);
  EXPECT_GE(port, QEL_PLAYER_SYS_PORT_FIRST);
  // The records reach the callback through the player's input.
  ASSERT_TRUE(collector_.WaitFrames(100));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
  // The port went back to the player: the next view may get it again.
  const int again = QEL_PLAYER_AllocSysPort();
  EXPECT_GE(again, QEL_PLAYER_SYS_PORT_FIRST);
  QEL_PLAYER_ReleaseSysPort(again);
}

TEST_F(LiveTest, OtherTransportsAreFetchedOverTcpButSentAsGiven) {
  SetStream(5, false);
  DVR_CLIENT_INFO info = FetchRequest();
  info.transport = 3;
  info.streamType = 1;
  DVR_REAL_HANDLE h = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(collector_.WaitFrames(5));
  const auto streams = sim_.Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].transport, 3);
  EXPECT_TRUE(streams[0].subStream);
  EXPECT_EQ(collector_.Records()[0].bytes[66], 0);  // the header names neither TCP nor RTP
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
}

void QEL_CALL OtherCallback(DVR_REAL_HANDLE h, int32_t type, const void* data, int32_t length, void* user) {
  Collector::Callback(h, type, data, length, user);
}

TEST_F(LiveTest, ANewCallbackGetsTheStreamHeaderFirst) {
  SetStream(0, false);
  sim_.ScriptStream(qel::sim::StreamFault::Silence(3));
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(collector_.WaitFrames(3));
  // The same callback with another user value: no new header.
  Collector second;
  EXPECT_TRUE(QEL_DVR_SetRealDataCallBack(h, &Collector::Callback, &second));
  sim_.ResumeStreams();
  ASSERT_TRUE(second.WaitFrames(3));
  EXPECT_EQ(second.Records().front().type, DVR_DATA_LIVE_FRAME);
  // Another callback, while records flow: the header goes first.
  Collector third;
  EXPECT_TRUE(QEL_DVR_SetRealDataCallBack(h, &OtherCallback, &third));
  ASSERT_TRUE(third.WaitFrames(1));
  EXPECT_EQ(third.Records().front().type, DVR_DATA_STREAM_HEADER);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
  int other = 0;
  EXPECT_FALSE(QEL_DVR_SetRealDataCallBack(&other, nullptr, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
}

TEST_F(LiveTest, LogoutStopsTheView) {
  SetStream(0, true);
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(collector_.WaitFrames(20));
  EXPECT_TRUE(QEL_DVR_Logout(user_));
  EXPECT_FALSE(QEL_DVR_StopRealPlay(h));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
}

TEST_F(LiveTest, SilenceIsReportedOncePerSilenceAndTheStreamResumes) {
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), 2024));
  SetStream(20, false);
  sim_.ScriptStream(qel::sim::StreamFault::Silence(10));  // record 10 waits for ResumeStreams
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr) << QEL_DVR_GetLastError();
  ASSERT_TRUE(collector_.WaitFrames(10));

  clock.Advance(31000);
  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.msg, 2024u);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  EXPECT_EQ(reinterpret_cast<void*>(msg.lParam), h);
  // The same silence going on is not reported again.
  clock.Advance(31000);

  // Data comes again: the records flow on to the limit, then a new silence.
  sim_.ResumeStreams();
  ASSERT_TRUE(collector_.WaitFrames(20));
  EXPECT_EQ(VideoSequences().size(), 20u);
  EXPECT_EQ(VideoSequences().back(), 19u);
  clock.Advance(31000);
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  EXPECT_TRUE(window.TakeMessages().empty());
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
}

TEST_F(LiveTest, ConnectionClosedByTheDeviceIsReported) {
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), 2024));
  SetStream(0, false);
  sim_.ScriptStream(qel::sim::StreamFault::CloseMidRecord(5));
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr);
  PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_LIVE_LOST));
  EXPECT_EQ(VideoSequences(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
}

// A broken record in the middle of the stream costs that record only.
struct FaultCase {
  const char* name;
  qel::sim::StreamFault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
class LiveResync : public LiveTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LiveResync, FindsTheNextHeader) {
  SetStream(30, false);  // video only: record n is video frame n
  sim_.ScriptStream(GetParam().fault);
  DVR_REAL_HANDLE h = StartFetch();
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(collector_.WaitFrames(29));
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 30; ++i) {
    if (i != 7) expected.push_back(i);
  }
  EXPECT_EQ(VideoSequences(), expected);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(h));
  EXPECT_EQ(collector_.Frames(), 29u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LiveResync,
    ::testing::Values(FaultCase{"BadMagic", qel::sim::StreamFault::BadMagic(7)},
                      FaultCase{"CutPayload", qel::sim::StreamFault::CutPayload(7, 100)},
                      FaultCase{"CutPayloadToNothing", qel::sim::StreamFault::CutPayload(7, 1)},
                      FaultCase{"SizeTooLarge", qel::sim::StreamFault::SizeMismatch(7, 16)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refused starts -------------------------------------------------------------------

Bytes OpenReply(int32_t sessionId, uint32_t streamId, uint32_t count) {
  Bytes b(24, 0);
  std::memcpy(b.data(), &sessionId, 4);
  std::memcpy(b.data() + 4, &streamId, 4);
  std::memcpy(b.data() + 8, &count, 4);
  return b;
}

// A refused reply that names this session closes the stream it names; one that
// names another session closes only the placeholder, never that session's stream.
TEST_F(LiveTest, RefusedOpenReplyClosesTheStreamItNamed) {
  // The session id, as the device knows it, from a view that opens normally.
  SetStream(1, false);
  DVR_REAL_HANDLE first = StartFetch();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(collector_.WaitFrames(1));  // the device has taken the opening
  const auto streams = sim_.Streams();
  ASSERT_EQ(streams.size(), 1u);
  const int32_t sessionId = streams[0].sessionId;
  EXPECT_TRUE(QEL_DVR_StopRealPlay(first));
  const size_t openings = sim_.DataOpeningCount();
  struct Case {
    Bytes reply;
    int32_t closedId;
  } cases[] = {{OpenReply(sessionId, 3, 17), 3}, {OpenReply(sessionId, 19, 1), 19},
               {OpenReply(sessionId + 1, 4, 1), -2}};
  for (auto& c : cases) {
    sim_.Script(proto::CMD_OPEN_VIDEO_STREAM, qel::sim::Fault::Reply(c.reply));
    const size_t closes = Count(proto::CMD_CLOSE_VIDEO_STREAM);
    EXPECT_EQ(StartFetch(), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), 1056u);
    ASSERT_EQ(ClosedIds().size(), closes + 1);
    EXPECT_EQ(ClosedIds().back(), c.closedId);
  }
  EXPECT_EQ(sim_.DataOpeningCount(), openings);
}

TEST_F(LiveTest, DeviceStatusFailsTheStart) {
  sim_.Script(proto::CMD_OPEN_VIDEO_STREAM, qel::sim::Fault::Status(334));
  EXPECT_EQ(StartFetch(), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 334u);
  EXPECT_TRUE(sim_.DataOpenings().empty());
}

TEST_F(LiveTest, BadArguments) {
  EXPECT_EQ(QEL_DVR_StartRealPlay(user_, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  const DVR_CLIENT_INFO info = FetchRequest();
  int other = 0;
  EXPECT_EQ(QEL_DVR_StartRealPlay(&other, &info), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  // A data port nobody listens on.
  DVR_CLIENT_INFO closed = info;
  closed.dataPort = 1;
  EXPECT_EQ(QEL_DVR_StartRealPlay(user_, &closed), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 1051u);
  EXPECT_EQ(Count(proto::CMD_CLOSE_VIDEO_STREAM), 1u);
}

// ---- the assembler on its own ---------------------------------------------------------

Bytes FrameRecord(uint8_t type, uint8_t channel, uint32_t sequence, uint32_t size) {
  Bytes b(28 + size, static_cast<uint8_t>(0x40 + sequence));
  const uint32_t magic = kFrameMagic;
  std::memcpy(b.data(), &magic, 4);
  b[4] = type;
  b[5] = channel;
  std::memcpy(b.data() + 8, &size, 4);
  std::memcpy(b.data() + 12, &sequence, 4);
  return b;
}

// Feeds the bytes in pieces of `step` and returns the sequence numbers handed out.
std::vector<uint32_t> Assemble(const Bytes& stream, size_t step, size_t* drops = nullptr) {
  FrameAssembler a;
  std::vector<uint32_t> seq;
  size_t dropped = 0;
  for (size_t off = 0; off < stream.size(); off += step) {
    const size_t n = std::min(step, stream.size() - off);
    size_t room = 0;
    uint8_t* space = a.Space(&room);
    EXPECT_LE(n, room);
    if (n > room) break;
    std::memcpy(space, stream.data() + off, n);
    a.Commit(
        n,
        [&](const uint8_t* rec, uint32_t length) {
          uint32_t s, size;
          std::memcpy(&s, rec + 12, 4);
          std::memcpy(&size, rec + 8, 4);
          EXPECT_EQ(length, 28 + size);
          seq.push_back(s);
        },
        [&](FrameAssembler::Drop, uint32_t) { ++dropped; });
  }
  if (drops != nullptr) *drops = dropped;
  return seq;
}

void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

class AssemblerStep : public ::testing::TestWithParam<size_t> {};

TEST_P(AssemblerStep, SkipsRecordsTooLargeOrOfAnUnknownChannelAndGoesOn) {
  Bytes s;
  Append(s, FrameRecord(2, 1, 1, 1000));
  Append(s, FrameRecord(2, 1, 2, kMaxFramePayload + 1));  // larger than the frame buffer
  Append(s, FrameRecord(2, 17, 3, 50));                    // channel above 16
  Append(s, FrameRecord(5, 1, 4, 50));                     // unknown frame type
  Append(s, FrameRecord(2, 16, 5, kMaxFramePayload));      // the largest that fits
  Append(s, FrameRecord(1, 0, 6, 288));
  size_t drops = 0;
  EXPECT_EQ(Assemble(s, GetParam(), &drops), (std::vector<uint32_t>{1, 5, 6}));
  EXPECT_EQ(drops, 3u);
}

TEST_P(AssemblerStep, GarbageBetweenRecordsIsSkipped) {
  Bytes s;
  Append(s, Bytes{1, 2, 0xDB, 0x1F, 0x9D});  // a magic's first bytes, then not
  Append(s, FrameRecord(2, 1, 1, 10));
  Append(s, Bytes(5000, 0xDB));
  Append(s, FrameRecord(2, 1, 2, 0));
  Append(s, FrameRecord(2, 1, 3, 30000));
  EXPECT_EQ(Assemble(s, GetParam()), (std::vector<uint32_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(Pieces, AssemblerStep, ::testing::Values(1, 7, 1460, 65536, 262144));

// Video data may contain the magic by chance: a record whose next header has
// arrived with it is whole and goes out, while a record cut short by the next
// header is still dropped.
TEST(Assembler, MagicInsideAWholeRecordFollowedByTheNextHeaderIsKept) {
  Bytes inner = FrameRecord(2, 1, 1, 4000);
  const uint32_t magic = kFrameMagic;
  std::memcpy(inner.data() + 28 + 1000, &magic, 4);
  Bytes s;
  Append(s, inner);
  Append(s, FrameRecord(2, 1, 2, 100));
  Bytes cut = FrameRecord(2, 1, 3, 4000);
  cut.resize(28 + 500);  // cut short: record 4 starts inside it
  Append(s, cut);
  Append(s, FrameRecord(2, 1, 4, 100));
  Append(s, FrameRecord(2, 1, 5, 5000));
  size_t drops = 0;
  EXPECT_EQ(Assemble(s, s.size(), &drops), (std::vector<uint32_t>{1, 2, 4, 5}));
  EXPECT_EQ(drops, 1u);
}

// ---- a process that ends while its live views play -----------------------------------

// An application may end its process with views open: exit() from its own
// code, or from the toolkit when the display goes away. The decode, present,
// receive and capture threads go on running while the exiting thread runs the
// static destructors, so whatever those threads read must outlive them. The
// simulator runs in this process; the views run in a child of their own that
// ends itself with exit() and, after every static destructor has run, waits
// until each view has shown more pictures. The child's standard error is kept
// in a file for the sanitizers' reports.

constexpr const char* kExitChildEnv = "QEL_LIVE_EXIT_PASSED";  // the file the child writes
constexpr const char* kExitSetupEnv = "QEL_LIVE_EXIT_SETUP";   // "commandPort dataPort code otherThread"
constexpr int kExitViews = 8;
constexpr int kExitPictures = 5;  // pictures each view shows before the process ends
constexpr unsigned kExitChildSeconds = 120;

struct ExitCase {
  const char* name;
  int code;          // passed to exit()
  bool otherThread;  // exit() from a thread of the application's own, not the main thread
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class LiveExit : public ::testing::TestWithParam<ExitCase> {};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(LiveExit, EndsWithoutAMemoryErrorWhileEightViewsPlay) {
  if (std::getenv(kExitChildEnv) != nullptr) GTEST_SKIP() << "the child run";
  qel::sim::DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.LoadMedia(qel::sim::SampleMedia(qel::sim::SampleMediaDir())));
  sim.SetStreamOptions(qel::sim::StreamOptions{});  // paced, looping for ever, with audio
  const std::string base = ::testing::TempDir() + "live_exit." + std::to_string(::getpid());
  const std::string passed = base + ".passed", errors = base + ".stderr", debug = base + ".debug";
  std::remove(passed.c_str());
  std::ostringstream setup;
  setup << sim.CommandPort() << ' ' << sim.DataPort() << ' ' << GetParam().code << ' ' << GetParam().otherThread;
  const std::string setupText = setup.str();
  std::string why;
  const int code = qel::test::RunThisProgramAgain("LiveExitInside.*", kExitChildEnv, passed, [&]() -> std::string {
    ::setenv(kExitSetupEnv, setupText.c_str(), 1);
    ::setenv("QEL_DEBUG_FILE", debug.c_str(), 1);  // the players print every frame there
    const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return "cannot keep the child's standard error in " + errors;
    ::close(fd);
    ::alarm(kExitChildSeconds);  // kept across exec: a child that hangs ends by SIGALRM
    return {};
  }, &why);
  const std::string err = ReadText(errors);
  std::remove(errors.c_str());
  std::remove(debug.c_str());
  ASSERT_NE(code, qel::test::kRunSkipped) << why;
  EXPECT_TRUE(std::ifstream(passed).good()) << "the child's views did not all show pictures; its output is above\n"
                                            << err;
  std::remove(passed.c_str());
  EXPECT_EQ(code, GetParam().code) << (code == 128 + SIGALRM ? "the child did not end in time" : why) << "\n"
                                    << err;
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Exits, LiveExit,
                         ::testing::Values(ExitCase{"ZeroFromTheMainThread", 0, false},
                                           ExitCase{"OneFromAnotherThread", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the pictures each view shows (its drawing callback) and the encoded
// frames of the PC's sound capture.
class ShownCounter {
 public:
  struct Slot {
    ShownCounter* counter;
    int view;
  };
  ShownCounter() {
    for (int i = 0; i < kExitViews; ++i) slots_[i] = Slot{this, i};
  }
  void* User(int view) { return &slots_[view]; }
  static void QEL_CALL Drawn(DVR_REAL_HANDLE, HDC, int32_t, int32_t, void* user) {
    auto* slot = static_cast<Slot*>(user);
    std::lock_guard<std::mutex> lk(slot->counter->mu_);
    ++slot->counter->shown_[slot->view];
    slot->counter->cv_.notify_all();
  }
  static void QEL_CALL Captured(const char*, int32_t, int32_t, void* user) {
    auto* self = static_cast<ShownCounter*>(user);
    std::lock_guard<std::mutex> lk(self->mu_);
    ++self->captured_;
    self->cv_.notify_all();
  }
  // Until every view has shown n more pictures and the capture has given n
  // more frames than when called; *state tells the counts. Formats with
  // snprintf only, as it also runs after the static destructors.
  bool WaitForMore(int n, char (&state)[256]) {
    std::unique_lock<std::mutex> lk(mu_);
    const std::array<int, kExitViews> shownBefore = shown_;
    const int capturedBefore = captured_;
    const bool all = cv_.wait_for(lk, std::chrono::seconds(30), [&] {
      for (int i = 0; i < kExitViews; ++i) {
        if (shown_[i] < shownBefore[i] + n) return false;
      }
      return captured_ >= capturedBefore + n;
    });
    int at = std::snprintf(state, sizeof state, "pictures shown per view:");
    for (int c : shown_) at += std::snprintf(state + at, sizeof state - static_cast<size_t>(at), " %d", c);
    std::snprintf(state + at, sizeof state - static_cast<size_t>(at), "; capture frames %d", captured_);
    return all;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::array<int, kExitViews> shown_{};
  int captured_ = 0;
  std::array<Slot, kExitViews> slots_{};
};

// The child's counter while it ends; the exit code when its threads stop
// after the static destructors.
std::atomic<ShownCounter*> g_exitingViews{nullptr};
constexpr int kStoppedAtExit = 3;

// Runs after every static destructor of the process: it is registered before
// any library's initialisers run (exit handlers run in reverse order), and
// waits until every view has shown more pictures and the capture has given
// more frames with the whole process's static state gone.
void WatchAfterStaticDestructors() {
  ShownCounter* shown = g_exitingViews.load();
  if (shown == nullptr) return;
  char state[256];
  if (!shown->WaitForMore(2, state)) {
    std::fprintf(stderr, "the views stopped after the static destructors: %s\n", state);
    std::fflush(stderr);
    ::_exit(kStoppedAtExit);
  }
}

__attribute__((section(".preinit_array"), used)) void (*const kWatchAfterStaticDestructors)(int, char**, char**) =
    [](int, char**, char**) { std::atexit(&WatchAfterStaticDestructors); };

// The child: eight views of sub-streams into headless windows, the PC's sound
// capture running too and the players printing each frame to the debug
// channel, then exit() while all of them run: the process ends from inside
// this test.
TEST(LiveExitInside, EightViewsThenExit) {
  const char* passed = std::getenv(kExitChildEnv);
  const char* setup = std::getenv(kExitSetupEnv);
  if (passed == nullptr || setup == nullptr) GTEST_SKIP() << "runs in LiveExit's child";
  int commandPort = 0, dataPort = 0, code = 0, otherThread = 0;
  ASSERT_EQ(std::sscanf(setup, "%d %d %d %d", &commandPort, &dataPort, &code, &otherThread), 4) << setup;
  ASSERT_TRUE(QEL_DVR_InitSDK());
  QEL_PLAYER_SetDebugPara(5, 1);
  const DVR_USER_HANDLE user =
      QEL_DVR_Login("127.0.0.1", static_cast<WORD>(commandPort), "admin", "123456", nullptr);
  ASSERT_NE(user, nullptr) << QEL_DVR_GetLastError();
  qel::SetSoundCaptureFactory([] { return qel::CreateVirtualCapture(qel::ToneGenerator(440.0)); });

  // Never freed: the views call it until the process has ended, also when an
  // assertion below ends this test early.
  ShownCounter& shown = *new ShownCounter;
  std::vector<std::unique_ptr<qel::HeadlessWindow>> windows;
  for (int i = 0; i < kExitViews; ++i) {
    windows.push_back(std::make_unique<qel::HeadlessWindow>(352, 288));
    DVR_CLIENT_INFO info{};
    info.channel = i % 4 + 1;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = static_cast<uint32_t>(dataPort);
    info.streamType = 1;
    info.playWnd = windows.back()->hwnd();
    const DVR_REAL_HANDLE view = QEL_DVR_StartRealPlay(user, &info);
    ASSERT_NE(view, nullptr) << QEL_DVR_GetLastError();
    ASSERT_TRUE(QEL_DVR_RegistDrawFunc(view, &ShownCounter::Drawn, shown.User(i)));
  }
  const DVR_AUDIO_CAPTURE capture{nullptr, nullptr, nullptr, &ShownCounter::Captured, &shown};
  ASSERT_TRUE(QEL_DVR_ClientAudioStart(&capture));
  char state[256];
  ASSERT_TRUE(shown.WaitForMore(kExitPictures, state)) << state;
  std::ofstream(passed) << "views open\n";
  std::fflush(nullptr);
  g_exitingViews = &shown;
  if (otherThread != 0) {
    std::thread([code] { std::exit(code); }).join();
  }
  std::exit(code);
}

}  // namespace
}  // namespace qel::client::testing
