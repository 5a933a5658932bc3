// Voice talk against the device simulator on loopback: the newer firmware's
// talk (fetched, and pushed), the older firmware's talk on a live view, the
// talk frames as the device received them, the device's voice reaching the
// data callback and the save file, and the failures of each start.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "QELPlayer.h"
#include "client_fixture.h"
#include "proto/commands.h"
#include "qel/clock.h"
#include "qel/socket.h"
#include "qel/window.h"
#include "real_play.h"

namespace qel::client::testing {
namespace {

namespace sim = qel::sim;

uint32_t U32(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

// The sample audio's 288-byte frames: the device's voice.
std::vector<std::vector<uint8_t>> SampleVoice() {
  std::ifstream in(sim::SampleMedia(sim::SampleMediaDir()).audio, std::ios::binary);
  std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; at + 288 <= all.size(); at += 288) frames.emplace_back(all.begin() + at, all.begin() + at + 288);
  return frames;
}

// Collects what a data callback receives.
class Collector {
 public:
  static void QEL_CALL Callback(DVR_REAL_HANDLE, int32_t type, const void* data, int32_t length, void* user) {
    auto* self = static_cast<Collector*>(user);
    const auto* p = static_cast<const uint8_t*>(data);
    {
      std::lock_guard<std::mutex> lk(self->mu_);
      self->types_.push_back(type);
      self->records_.emplace_back(p, p + length);
    }
    self->cv_.notify_all();
  }
  bool WaitRecords(size_t n, uint32_t timeoutMs = 10000) {
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return records_.size() >= n; });
  }
  std::vector<int32_t> Types() {
    std::lock_guard<std::mutex> lk(mu_);
    return types_;
  }
  std::vector<std::vector<uint8_t>> Records() {
    std::lock_guard<std::mutex> lk(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<int32_t> types_;
  std::vector<std::vector<uint8_t>> records_;
};

std::vector<uint8_t> Frame(uint8_t fill) { return std::vector<uint8_t>(288, fill); }

class TalkTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(sim_.LoadMedia(sim::SampleMedia(sim::SampleMediaDir())));
  }
  void Voice(uint32_t limit, bool paced = false) {
    sim::TalkOptions o;
    o.paced = paced;
    o.voiceLimit = limit;
    sim_.SetTalkOptions(o);
  }
  void LogInAs(const std::string& firmware) {
    sim::DeviceProfile p = sim_.Profile();
    p.firmwareVersion = firmware;
    sim_.SetProfile(p);
    DVR_BRIEF_INFO brief{};  // the device information read at login gives the capabilities
    user_ = LogIn(&brief);
    ASSERT_NE(user_, nullptr);
  }
  // A fetched talk on channel ch.
  DVR_CLIENT_INFO FetchRequest(int32_t ch, Collector* collector = nullptr) {
    DVR_CLIENT_INFO info{};
    info.channel = ch;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.TalkPort();
    info.localPort = 4321;
    info.streamType = 1;
    if (collector != nullptr) {
      info.dataCallback = &Collector::Callback;
      info.user = collector;
    }
    return info;
  }
  bool WaitForFrames(size_t n) {
    return sim_.WaitForTalks(
        [&](const std::vector<sim::SimTalk>& t) { return !t.empty() && t.back().framesReceived.size() >= n; },
        10000);
  }
  sim::SimTalk LastTalk() {
    auto talks = sim_.Talks();
    return talks.empty() ? sim::SimTalk{} : talks.back();
  }
  DVR_USER_HANDLE user_ = nullptr;
};

// Checks one talk frame as the device received it.
void ExpectTalkFrame(const std::vector<uint8_t>& f, uint8_t channel, uint32_t sequence,
                     const std::vector<uint8_t>& payload) {
  ASSERT_EQ(f.size(), 316u);
  EXPECT_EQ(U32(f, 0), 0xBF9D1FDBu);
  EXPECT_EQ(f[4], 1);  // audio
  EXPECT_EQ(f[5], channel);
  EXPECT_EQ(f[6], 0);
  EXPECT_EQ(f[7], 0);
  EXPECT_EQ(U32(f, 8), 288u);
  EXPECT_EQ(U32(f, 12), sequence);
  for (size_t off : {16, 20, 24}) EXPECT_EQ(U32(f, off), 0u) << off;
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), f.begin() + 28));
}

TEST_F(TalkTest, FetchedTalkCarriesVoiceBothWays) {
  LogInAs("V6.10B08D01");
  Voice(5);
  Collector got;
  DVR_CLIENT_INFO info = FetchRequest(2, &got);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  // The request was updated in place.
  EXPECT_EQ(info.streamType, 0);
  EXPECT_NE(info.localIp, nullptr);
  EXPECT_EQ(info.localPort, 0u);
  // A talk always has a player for the device's voice.
  EXPECT_GE(QEL_DVR_GetPlayerPort(talk), 128);

  // The open request: the stream open layout, main stream, fetched.
  auto opens = sim_.RequestsFor(proto::CMD_OPEN_TALK_STREAM);
  ASSERT_EQ(opens.size(), 1u);
  const std::vector<uint8_t>& q = opens[0].payload;
  ASSERT_EQ(q.size(), 20u);
  EXPECT_EQ(U32(q, 0), 2u);
  EXPECT_EQ(U32(q, 4), 1u);
  EXPECT_EQ(static_cast<int32_t>(U32(q, 8)), opens[0].sessionId);
  EXPECT_EQ(U32(q, 12), 0u);
  EXPECT_EQ(U32(q, 16), 0u);
  EXPECT_EQ(Count(proto::CMD_START_TALK_STREAM), 0u);  // fetched: no start command

  // The device's voice reaches the data callback as talk records, after the stream header.
  ASSERT_TRUE(got.WaitRecords(6));
  const auto types = got.Types();
  const auto records = got.Records();
  EXPECT_EQ(types[0], DVR_DATA_STREAM_HEADER);
  EXPECT_EQ(records[0].size(), 256u);
  const auto voice = SampleVoice();
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(types[i], DVR_DATA_TALK_FRAME);
    ASSERT_EQ(records[i].size(), 316u);
    EXPECT_EQ(records[i][4], 1);
    EXPECT_EQ(std::vector<uint8_t>(records[i].begin() + 28, records[i].end()), voice[i - 1]) << i;
  }

  // The PC's frames reach the device; lengths other than 288 use no sequence number.
  const auto a = Frame(0xA5), b = Frame(0x5A);
  EXPECT_TRUE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 288));
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 287));
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 289));
  EXPECT_TRUE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(b.data()), 288));
  ASSERT_TRUE(WaitForFrames(2));
  sim::SimTalk t = LastTalk();
  ASSERT_EQ(t.framesReceived.size(), 2u);
  ExpectTalkFrame(t.framesReceived[0], 2, 0, a);
  ExpectTalkFrame(t.framesReceived[1], 2, 1, b);
  EXPECT_TRUE(t.connected);
  EXPECT_FALSE(t.oldWay);
  EXPECT_EQ(t.voiceFramesSent, 5u);

  // Stopping sends the talk stop with the talk's id; the device closes the talk.
  ASSERT_TRUE(QEL_DVR_VoiceComStop(talk));
  auto stops = sim_.RequestsFor(proto::CMD_CLOSE_TALK_STREAM);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(U32(stops[0].payload, 0)), t.id);
  ASSERT_TRUE(sim_.WaitForTalks([](const std::vector<sim::SimTalk>& v) { return v.back().ended; }, 10000));
  EXPECT_TRUE(LastTalk().stopped);
  EXPECT_FALSE(QEL_DVR_VoiceComStop(talk));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
}

TEST_F(TalkTest, SendRefusesBadArguments) {
  LogInAs("V6.10B08D01");
  Voice(0);
  DVR_CLIENT_INFO info = FetchRequest(1);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr);
  const auto a = Frame(1);
  QEL_DVR_SetLastError(77);
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 100));
  EXPECT_EQ(QEL_DVR_GetLastError(), 77u);  // a wrong length sets no error
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(talk, nullptr, 288));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  int other = 0;
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(&other, reinterpret_cast<const char*>(a.data()), 288));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_EQ(QEL_DVR_VoiceComStartByUser(user_, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(QEL_DVR_VoiceComStartByUser(&other, &info), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_EQ(QEL_DVR_VoiceComStartByReal(&other, 1), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_REAL_HANDLE));
  EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
  // Nothing reached the device.
  EXPECT_TRUE(LastTalk().framesReceived.empty());
}

// Two threads sending on one talk: every frame arrives whole, with its own
// sequence number, in the order the numbers were taken.
TEST_F(TalkTest, ConcurrentSendersNeverMixFrames) {
  LogInAs("V6.10B08D01");
  Voice(0);
  DVR_CLIENT_INFO info = FetchRequest(1);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr);
  constexpr int kEach = 300;
  auto sender = [talk](uint8_t fill) {
    const auto f = Frame(fill);
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(f.data()), 288));
  };
  std::thread t1(sender, 0x11), t2(sender, 0x22);
  t1.join();
  t2.join();
  ASSERT_TRUE(WaitForFrames(2 * kEach));
  const sim::SimTalk t = LastTalk();
  int ones = 0;
  for (size_t i = 0; i < t.framesReceived.size(); ++i) {
    const auto& f = t.framesReceived[i];
    ASSERT_EQ(f.size(), 316u);
    EXPECT_EQ(U32(f, 12), i);
    const uint8_t fill = f[28];
    ones += fill == 0x11;
    EXPECT_TRUE(std::all_of(f.begin() + 28, f.end(), [&](uint8_t x) { return x == fill; })) << i;
  }
  EXPECT_EQ(ones, kEach);
  EXPECT_EQ(t.framesRefused, 0u);
  EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
}

TEST_F(TalkTest, PushedTalkIsStartedAndCannotSendWithoutConnection) {
  LogInAs("V6.10B08D01");
  Voice(0);
  DVR_CLIENT_INFO info = FetchRequest(1);
  info.recvMode = 0;  // the device sends to the client
  info.localIp = "127.0.0.1";
  info.localPort = 23456;
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(info.localPort, 23456u);
  auto open = sim_.RequestsFor(proto::CMD_OPEN_TALK_STREAM);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].payload[12], 127);
  EXPECT_EQ(open[0].payload[15], 1);
  EXPECT_EQ(U32(open[0].payload, 16) & 0xFFFF, 23456u);
  auto start = sim_.RequestsFor(proto::CMD_START_TALK_STREAM);
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(static_cast<int32_t>(U32(start[0].payload, 0)), LastTalk().id);
  EXPECT_TRUE(LastTalk().started);
  const auto a = Frame(3);
  EXPECT_FALSE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 288));
  EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
}

// A pushed talk over RTP: after the start command the device's voice comes as
// RTP packets and reaches the callback as talk records.
TEST_F(TalkTest, PushedTalkOverRtpDeliversTheVoice) {
  LogInAs("V6.10B08D01");
  Voice(4, /*paced=*/true);  // paced: no burst overruns the socket buffer
  uint16_t localPort;
  {
    qel::Socket s = qel::UdpBind(0x0100007F, 0);  // 127.0.0.1 in network order
    localPort = qel::LocalPort(s);
  }
  Collector got;
  DVR_CLIENT_INFO info = FetchRequest(2, &got);
  info.recvMode = 0;
  info.transport = DVR_TRANSPORT_RTP;
  info.dataPort = sim_.TalkPort();  // the device's side; must not be 0
  info.localIp = "127.0.0.1";
  info.localPort = localPort;
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
  EXPECT_TRUE(LastTalk().started);
  ASSERT_TRUE(got.WaitRecords(5));
  const auto voice = SampleVoice();
  const auto records = got.Records();
  EXPECT_EQ(got.Types()[0], DVR_DATA_STREAM_HEADER);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(got.Types()[i], DVR_DATA_TALK_FRAME);
    EXPECT_EQ(U32(records[i], 12), i - 1);
    EXPECT_EQ(std::vector<uint8_t>(records[i].begin() + 28, records[i].end()), voice[i - 1]) << i;
  }
  EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
}

// A talk whose voice falls silent for more than 30 s is reported once as 0x8012.
TEST_F(TalkTest, SilentTalkIsReportedAsTalkLost) {
  LogInAs("V6.10B08D01");
  Voice(1);
  qel::HeadlessWindow window(64, 64);
  ASSERT_TRUE(QEL_DVR_RegistMessage(window.hwnd(), 2024));
  qel::ManualClock clock;
  qel::ScopedClock scoped(&clock);
  Collector got;
  DVR_CLIENT_INFO info = FetchRequest(1, &got);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr);
  ASSERT_TRUE(got.WaitRecords(2));  // the header and the one voice frame
  clock.Advance(30001);
  qel::PostedMessage msg{};
  ASSERT_TRUE(window.WaitMessage(&msg, 10000));
  EXPECT_EQ(msg.msg, 2024u);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(DVR_NOTIFY_TALK_LOST));
  EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(talk));
  EXPECT_TRUE(QEL_DVR_VoiceComStop(talk));
}

// How each failure of a newer talk's start ends on the device.
TEST_F(TalkTest, FailedStartsStopOnlyTalksTheDeviceOpened) {
  struct Case {
    const char* name;
    uint32_t code;
    sim::Fault fault;
    bool push;
    DWORD error;
    bool stopSent;
  };
  std::vector<uint8_t> wrongEcho(24, 0);
  wrongEcho[0] = 0x7F;  // a session id that is not this one
  wrongEcho[4] = 9;     // talk id 9
  const Case cases[] = {
      {"open refused", proto::CMD_OPEN_TALK_STREAM, sim::Fault::Status(334), false, 334, false},
      {"open reply empty", proto::CMD_OPEN_TALK_STREAM, sim::Fault::Reply({}), false, 1056, false},
      // Its talk id may be another client's: nothing is stopped.
      {"open reply of another session", proto::CMD_OPEN_TALK_STREAM, sim::Fault::Reply(wrongEcho), false, 1056, false},
      {"start refused", proto::CMD_START_TALK_STREAM, sim::Fault::Status(95), true, 95, true},
  };
  LogInAs("V6.10B08D01");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearRequests();
    sim_.Script(c.code, c.fault);
    DVR_CLIENT_INFO info = FetchRequest(1);
    if (c.push) {
      info.recvMode = 0;
      info.localIp = "127.0.0.1";
    }
    EXPECT_EQ(QEL_DVR_VoiceComStartByUser(user_, &info), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), c.error);
    auto stops = sim_.RequestsFor(proto::CMD_CLOSE_TALK_STREAM);
    ASSERT_EQ(stops.size(), c.stopSent ? 1u : 0u);
    if (c.stopSent) {
      EXPECT_NE(static_cast<int32_t>(U32(stops[0].payload, 0)), kNoStreamId);
    }
  }
}

TEST_F(TalkTest, TalkIsSavedRecordByRecord) {
  LogInAs("V6.10B08D01");
  Voice(0, /*paced=*/true);
  Collector got;
  DVR_CLIENT_INFO info = FetchRequest(1, &got);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByUser(user_, &info);
  ASSERT_NE(talk, nullptr);
  char path[] = "/tmp/qel_talk_save_XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ASSERT_TRUE(QEL_DVR_SaveRealData(talk, path));
  const size_t before = got.Records().size();
  ASSERT_TRUE(got.WaitRecords(before + 3));
  // Each record is in the file once the worker has delivered it.
  ASSERT_TRUE(QEL_DVR_VoiceComStop(talk));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  ASSERT_GE(file.size(), 256u + 316u);
  ASSERT_EQ((file.size() - 256) % 316, 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 7), "QORVINE");
  // The file's records are the last ones the callback saw, in order.
  const auto records = got.Records();
  const size_t n = (file.size() - 256) / 316;
  ASSERT_LE(n, records.size());
  for (size_t i = 0; i < n; ++i) {
    const auto& r = records[records.size() - n + i];
    EXPECT_TRUE(std::equal(r.begin(), r.end(), file.begin() + 256 + static_cast<ptrdiff_t>(i * 316))) << i;
  }
}

// ---- the older firmware's talk ---------------------------------------------------------

class OldTalkTest : public TalkTest {
 protected:
  void SetUp() override {
    TalkTest::SetUp();
    LogInAs("V6.10B07D01");  // before the newer talk
    sim::StreamOptions o;
    o.paced = false;
    o.recordLimit = 1;
    sim_.SetStreamOptions(o);
    DVR_CLIENT_INFO info{};
    info.channel = 3;
    info.recvMode = 1;
    info.transport = DVR_TRANSPORT_TCP;
    info.dataPort = sim_.DataPort();
    live_ = QEL_DVR_StartRealPlay(user_, &info);
    ASSERT_NE(live_, nullptr);
    sim_.ClearRequests();
  }
  std::vector<std::vector<uint8_t>> VoiceStates() {
    std::vector<std::vector<uint8_t>> out;
    for (auto& r : sim_.RequestsFor(proto::CMD_SET_VOICE_STATUS)) out.push_back(r.payload);
    return out;
  }
  DVR_REAL_HANDLE live_ = nullptr;
};

TEST_F(OldTalkTest, TalkOverTheTalkPortBesideTheLiveView) {
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByReal(live_, sim_.TalkPort());
  ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(QEL_DVR_GetPlayerPort(talk), -1);  // its voice is heard from the live view

  // Voice on, then the stream open marked as talk, then audio on the live view.
  const auto reqs = CommandRequests();
  ASSERT_GE(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].code, proto::CMD_SET_VOICE_STATUS);
  EXPECT_EQ(reqs[0].payload, (std::vector<uint8_t>{1, 3, 0, 0}));
  EXPECT_EQ(reqs[1].code, proto::CMD_OPEN_VIDEO_STREAM);
  const auto& q = reqs[1].payload;
  EXPECT_EQ(U32(q, 0), 3u);
  EXPECT_EQ(U32(q, 4), 1u);
  EXPECT_EQ(static_cast<int32_t>(U32(q, 8)), reqs[1].sessionId);
  EXPECT_EQ(U32(q, 12), 0u);
  EXPECT_EQ(q[16] | q[17] << 8, 0);
  EXPECT_EQ(q[18], 1);
  EXPECT_EQ(q[19], 0);
  EXPECT_EQ(reqs[2].code, proto::CMD_SET_VIDEO_STREAM_PARA);
  EXPECT_EQ(U32(reqs[2].payload, 0), static_cast<uint32_t>(QEL_DVR_GetStreamID(live_)));
  EXPECT_EQ(U32(reqs[2].payload, 4), 30u);
  EXPECT_EQ(U32(reqs[2].payload, 8), 1u);

  // Frames go over the talk connection with channel 0.
  const auto a = Frame(0x33), b = Frame(0x44);
  EXPECT_TRUE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(a.data()), 288));
  EXPECT_TRUE(QEL_DVR_VoiceComSendData(talk, reinterpret_cast<const char*>(b.data()), 288));
  ASSERT_TRUE(WaitForFrames(2));
  const sim::SimTalk t = LastTalk();
  EXPECT_TRUE(t.oldWay);
  EXPECT_EQ(t.channel, 3);
  ExpectTalkFrame(t.framesReceived[0], 0, 0, a);
  ExpectTalkFrame(t.framesReceived[1], 0, 1, b);

  // Stopping switches the voice off and sends no talk stop; the live view runs on.
  ASSERT_TRUE(QEL_DVR_VoiceComStop(talk));
  EXPECT_EQ(VoiceStates().back(), (std::vector<uint8_t>{0, 3, 0, 0}));
  EXPECT_EQ(Count(proto::CMD_CLOSE_TALK_STREAM), 0u);
  EXPECT_EQ(Count(proto::CMD_CLOSE_VIDEO_STREAM), 0u);
  EXPECT_GE(QEL_DVR_GetStreamID(live_), 0);
  ASSERT_TRUE(sim_.WaitForTalks([](const std::vector<sim::SimTalk>& v) { return v.back().ended; }, 10000));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(live_));
}

// The stop sends only the voice off; the device frees the stream the talk
// opened then, so after talks and their stops all 16 stream slots take
// previews again (and the 17th finds them full).
TEST_F(OldTalkTest, StoppedTalkGivesItsStreamSlotBack) {
  for (int round = 0; round < 2; ++round) {
    DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByReal(live_, sim_.TalkPort());
    ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
    ASSERT_TRUE(QEL_DVR_VoiceComStop(talk));
  }
  ASSERT_TRUE(sim_.WaitForTalks(
      [](const std::vector<sim::SimTalk>& v) {
        return std::all_of(v.begin(), v.end(), [](const sim::SimTalk& t) { return t.stopped; });
      },
      10000));
  std::vector<DVR_REAL_HANDLE> views;
  DVR_CLIENT_INFO info{};
  info.channel = 1;
  info.recvMode = 1;
  info.transport = DVR_TRANSPORT_TCP;
  info.dataPort = sim_.DataPort();
  for (int n = 2; n <= 16; ++n) {
    DVR_REAL_HANDLE view = QEL_DVR_StartRealPlay(user_, &info);
    EXPECT_NE(view, nullptr) << "preview " << n << " of 16: error " << QEL_DVR_GetLastError();
    if (view == nullptr) break;
    views.push_back(view);
  }
  EXPECT_EQ(QEL_DVR_StartRealPlay(user_, &info), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 334u);  // every stream in use
  for (DVR_REAL_HANDLE view : views) EXPECT_TRUE(QEL_DVR_StopRealPlay(view));
  EXPECT_TRUE(QEL_DVR_StopRealPlay(live_));
}

// Every failure after the voice was switched on switches it off again.
TEST_F(OldTalkTest, FailedStartsSwitchTheVoiceOff) {
  struct Case {
    const char* name;
    uint32_t code;
    sim::Fault fault;
    bool badPort;
    DWORD error;
    size_t voiceRequests;
  };
  const Case cases[] = {
      {"voice refused", proto::CMD_SET_VOICE_STATUS, sim::Fault::Status(95), false, 95, 1},
      {"stream open refused", proto::CMD_OPEN_VIDEO_STREAM, sim::Fault::Status(334), false, 334, 2},
      {"talk port closed", 0, sim::Fault{}, true, 1050, 2},
  };
  // A port nobody listens on: a simulator's talk port after it stopped.
  uint16_t closedPort = 0;
  {
    qel::sim::DeviceSim gone;
    ASSERT_TRUE(gone.Start());
    closedPort = gone.TalkPort();
    gone.Stop();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_.ClearRequests();
    if (c.code != 0) sim_.Script(c.code, c.fault);
    EXPECT_EQ(QEL_DVR_VoiceComStartByReal(live_, c.badPort ? closedPort : sim_.TalkPort()), nullptr);
    EXPECT_EQ(QEL_DVR_GetLastError(), c.error);
    const auto states = VoiceStates();
    ASSERT_EQ(states.size(), c.voiceRequests);
    if (c.voiceRequests == 2) {
      EXPECT_EQ(states[1], (std::vector<uint8_t>{0, 3, 0, 0}));
    }
    EXPECT_EQ(Count(proto::CMD_CLOSE_TALK_STREAM), 0u);
  }
}

// On the newer firmware a talk on a live view is the newer talk with the
// view's request (pushed here over TCP, so no connection is made), whatever
// talk port is given; the view's data callback is not taken over.
TEST_F(TalkTest, TalkOnALiveViewOfNewerFirmwareOpensATalkStream) {
  LogInAs("V6.10B08D01");
  Collector liveData;
  DVR_CLIENT_INFO info{};
  info.channel = 4;
  info.recvMode = 0;
  info.transport = DVR_TRANSPORT_TCP;
  info.localIp = "127.0.0.1";
  info.localPort = 5000;
  info.streamType = 1;
  info.dataCallback = &Collector::Callback;
  info.user = &liveData;
  DVR_REAL_HANDLE live = QEL_DVR_StartRealPlay(user_, &info);
  ASSERT_NE(live, nullptr);
  DVR_TALK_HANDLE talk = QEL_DVR_VoiceComStartByReal(live, 1);
  ASSERT_NE(talk, nullptr) << QEL_DVR_GetLastError();
  auto opens = sim_.RequestsFor(proto::CMD_OPEN_TALK_STREAM);
  ASSERT_EQ(opens.size(), 1u);
  const auto& q = opens[0].payload;
  EXPECT_EQ(U32(q, 0), 4u);
  EXPECT_EQ(U32(q, 4), 1u);
  EXPECT_EQ(q[12], 127);
  EXPECT_EQ(q[16] | q[17] << 8, 5000);
  EXPECT_EQ(q[19], 0);  // a talk is never a sub-stream
  EXPECT_EQ(Count(proto::CMD_START_TALK_STREAM), 1u);
  EXPECT_EQ(Count(proto::CMD_SET_VOICE_STATUS), 0u);
  // The talk is a handle of the live list: the live stop export stops it too.
  EXPECT_TRUE(QEL_DVR_StopRealPlay(talk));
  EXPECT_EQ(Count(proto::CMD_CLOSE_TALK_STREAM), 1u);
  EXPECT_TRUE(QEL_DVR_StopRealPlay(live));
  EXPECT_TRUE(liveData.Records().empty());
}

}  // namespace
}  // namespace qel::client::testing
