// The alarm listener on loopback: the device simulator's alarm sender sends
// messages over TCP (whole or cut into segments) and UDP, and the tests check
// the records that reach the message callback, the messages that must be
// dropped, and starting and stopping.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alarm_listener.h"
#include "client_fixture.h"
#include "qel/socket.h"

namespace qel::client::testing {
namespace {

using qel::sim::SimAlarm;

constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// A copy of one callback call's arguments, kept so they can be checked after the callback has
// returned.
struct Received {
  int32_t messageType;
  std::string ip;
  DVR_ALARM_INFO info;
  int32_t length;
};

// Collects what the message callback receives.
class Collector {
 public:
  static void QEL_CALL Callback(int32_t type, const char* ip, const DVR_ALARM_INFO* info, int32_t length,
                                void* user) {
    auto* self = static_cast<Collector*>(user);
    // The library calls one message at a time.
    EXPECT_EQ(self->inside_.fetch_add(1), 0);
    {
      std::lock_guard<std::mutex> lk(self->mu_);
      self->received_.push_back({type, ip, *info, length});
    }
    // The notify comes after the lock is released, and Wait re-checks its predicate, so a record
    // pushed before a waiter starts is still counted.
    self->cv_.notify_all();
    // onCall_ runs while inside_ is still raised, so anything it does happens inside the callback
    // as far as the library is concerned.
    if (self->onCall_) self->onCall_();
    self->inside_.fetch_sub(1);
  }
  // Because ASSERT_TRUE sits in a void helper, a failure ends only this helper, not the calling
  // test.
  void Register() { ASSERT_TRUE(QEL_DVR_SetDVRMsgCallBack(&Collector::Callback, this)); }
  bool Wait(size_t n) {
    std::unique_lock<std::mutex> lk(mu_);
    // Returns false once kWaitMs has passed with fewer than n records.
    return cv_.wait_for(lk, std::chrono::milliseconds(kWaitMs), [&] { return received_.size() >= n; });
  }
  std::vector<Received> All() {
    std::lock_guard<std::mutex> lk(mu_);
    return received_;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lk(mu_);
    return received_.size();
  }
  Received Last() {
    std::lock_guard<std::mutex> lk(mu_);
    // With nothing received this returns a value-initialised record, so a timed-out Through yields
    // zeros rather than failing on an empty vector.
    return received_.empty() ? Received{} : received_.back();
  }
  std::function<void()> onCall_;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> received_;
  // Counts the callbacks running at this moment; the check in Callback needs it to be at most 1.
  std::atomic<int> inside_{0};
};

// A port that is free for TCP and UDP on loopback right now.
uint16_t FreePort() {
  // A UDP bind to port 0 gets a port from the system, and a TCP listen on the same number checks
  // the other side. A port of 0 means the UDP bind failed. After 20 failed attempts the result is
  // 0, which SetUp rejects.
  for (int attempt = 0; attempt < 20; ++attempt) {
    qel::Socket udp = qel::UdpBind(kLoopback, 0);
    const uint16_t port = qel::LocalPort(udp);
    qel::Socket tcp = qel::TcpListen(kLoopback, port);
    if (port != 0 && tcp.valid()) return port;
  }
  return 0;
}

class AlarmListenerTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    port_ = FreePort();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    QEL_DVR_StopListen();
    KitTest::TearDown();
  }
  void Listen() {
    // The callback is registered after the start because a start clears it, as
    // StartAndStopClearTheCallback checks.
    ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_)) << QEL_DVR_GetLastError();
    collector_.Register();
  }
  bool Tcp(const std::vector<uint8_t>& m, const std::vector<size_t>& cuts = {}) {
    // Each value in cuts is a byte offset at which the message is split into a separate send.
    return device_.SendAlarmTcp(m, "127.0.0.1", port_, cuts);
  }
  bool Udp(const std::vector<uint8_t>& m) { return device_.SendAlarmUdp(m, "127.0.0.1", port_); }
  // Sends m one way and returns what the callback received for it.
  Received Through(bool tcp, const SimAlarm& alarm) {
    // The count is taken before the send so that Wait is for exactly this message and Last returns
    // it. This holds only while no other message arrives at the same time.
    const size_t before = collector_.Count();
    EXPECT_TRUE(tcp ? Tcp(alarm.Bytes()) : Udp(alarm.Bytes()));
    EXPECT_TRUE(collector_.Wait(before + 1));
    return collector_.Last();
  }

  uint16_t port_ = 0;
  qel::sim::DeviceSim device_;
  Collector collector_;
};

void ExpectTime(const DVR_ALARM_INFO& i, uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s) {
  EXPECT_EQ(i.dwYear, y);
  EXPECT_EQ(i.dwMonth, mo);
  EXPECT_EQ(i.dwDay, d);
  EXPECT_EQ(i.dwHour, h);
  EXPECT_EQ(i.dwMinute, mi);
  EXPECT_EQ(i.dwSecond, s);
}

bool AllZero(const BYTE* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// ---- the record ------------------------------------------------------------------------

TEST_F(AlarmListenerTest, EveryAlarmTypeArrivesThroughBothTransports) {
  Listen();
  for (bool tcp : {true, false}) {
    // dwChannel is expected to be the 1-based index of the mask bit. For type 5 the mask is 0x20,
    // which gives channel 6, and the third address byte is 5. Every record reports length 64. The
    // short form leaves the card data zero.
    for (uint32_t type = DVR_ALARM_ADDRESS_REPORT; type <= DVR_ALARM_ANALYSIS; ++type) {
      SCOPED_TRACE(std::string(tcp ? "TCP " : "UDP ") + std::to_string(type));
      SimAlarm a;
      a.type = type;
      a.channelMask = 1u << (type % 16);
      a.deviceIp = {10, 1, static_cast<uint8_t>(type & 0xFF), 7};
      a.deviceNumber = type * 3;
      a.year = 2000 + type % 30;
      a.month = 1 + type % 12;
      a.day = 1 + type % 28;
      a.hour = type % 24;
      a.minute = type % 60;
      a.second = (type + 7) % 60;
      const Received r = Through(tcp, a);
      EXPECT_EQ(r.messageType, DVR_MSG_ALARM);
      EXPECT_EQ(r.length, 64);
      EXPECT_EQ(r.ip, "10.1." + std::to_string(type & 0xFF) + ".7");
      EXPECT_EQ(r.info.dwAlarmType, type);
      EXPECT_EQ(r.info.dwChannel, type % 16 + 1);
      EXPECT_EQ(0, std::memcmp(r.info.byDeviceIP, a.deviceIp.data(), 4));
      EXPECT_EQ(r.info.dwDeviceNumber, type * 3);
      ExpectTime(r.info, a.year, a.month, a.day, a.hour, a.minute, a.second);
      EXPECT_TRUE(AllZero(r.info.byCardData, 24));
    }
  }
}

TEST_F(AlarmListenerTest, ChannelIsTheLowestOfTheFirstSixteenMaskBits) {
  Listen();
  // The channel is 1 plus the index of the lowest set bit among bits 0 to 15, or 0 when none of
  // them is set. For example, 0x0006 has lowest bit 1, giving 2. 0x10004 has bits 16 and 2, so it
  // gives 3. 0x10000 and 0x80000000 give 0.
  const std::pair<uint32_t, uint32_t> cases[] = {{0x0000, 0},  {0x0001, 1},     {0x0006, 2},
                                                 {0x8000, 16}, {0x10000, 0},    {0x80000000, 0},
                                                 {0x10004, 3}, {0xFFFFFFFF, 1}};
  for (auto [mask, channel] : cases) {
    SCOPED_TRACE(mask);
    SimAlarm a;
    a.channelMask = mask;
    EXPECT_EQ(Through(false, a).info.dwChannel, channel);
  }
}

TEST_F(AlarmListenerTest, AddressTextListsTheFourBytesInMessageOrder) {
  Listen();
  const std::pair<std::array<uint8_t, 4>, std::string> cases[] = {
      {{0, 0, 0, 0}, "0.0.0.0"}, {{192, 168, 1, 10}, "192.168.1.10"}, {{255, 255, 255, 255}, "255.255.255.255"},
      {{1, 20, 3, 40}, "1.20.3.40"}};
  for (const auto& [ip, text] : cases) {
    SimAlarm a;
    a.deviceIp = ip;
    const Received r = Through(true, a);
    EXPECT_EQ(r.ip, text);
    EXPECT_EQ(0, std::memcmp(r.info.byDeviceIP, ip.data(), 4));
  }
}

TEST_F(AlarmListenerTest, LongMessagesCarryTheTimeInSecondsAndCardDataOfCardAlarmsOnly) {
  Listen();
  std::array<uint8_t, 24> card{};
  // The card bytes are all different, so a shifted or partial copy would not match.
  for (size_t i = 0; i < card.size(); ++i) card[i] = static_cast<uint8_t>('A' + i);
  struct Case {
    uint32_t type;
    int32_t time;
    std::array<uint32_t, 6> expected;  // year .. second
    bool cardCopied;
  };
  // The time is in seconds since the Unix epoch and is split into UTC calendar fields. 0 is the
  // epoch itself. -1 is expected to give all fields zero. 0x7FFFFFFF is the largest positive
  // 32-bit count. Only DVR_ALARM_CARD_NUMBER copies the card data.
  const Case cases[] = {
      {DVR_ALARM_CARD_NUMBER, 0, {1970, 1, 1, 0, 0, 0}, true},
      {DVR_ALARM_CARD_NUMBER, 1700000000, {2023, 11, 14, 22, 13, 20}, true},
      {DVR_ALARM_CARD_NUMBER, -1, {0, 0, 0, 0, 0, 0}, true},
      {DVR_ALARM_TALK_REQUEST, 951782400, {2000, 2, 29, 0, 0, 0}, false},  // bytes 40..63 set, not read
      {DVR_ALARM_ANALYSIS, 0x7FFFFFFF, {2038, 1, 19, 3, 14, 7}, false},
  };
  for (bool tcp : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.time));
      SimAlarm a;
      a.type = c.type;
      a.longForm = true;
      a.time = c.time;
      a.cardData = card;
      const Received r = Through(tcp, a);
      const auto& e = c.expected;
      ExpectTime(r.info, e[0], e[1], e[2], e[3], e[4], e[5]);
      if (c.cardCopied) {
        EXPECT_EQ(0, std::memcmp(r.info.byCardData, card.data(), 24));
      } else {
        EXPECT_TRUE(AllZero(r.info.byCardData, 24));
      }
    }
  }
}

// ---- messages cut short or cut into pieces ------------------------------------------------

TEST_F(AlarmListenerTest, TcpMessagesCutIntoSegmentsAreReadWhole) {
  Listen();
  SimAlarm shortForm;
  shortForm.type = DVR_ALARM_VIDEO_LOST;
  shortForm.channelMask = 0x0004;
  SimAlarm longForm;
  longForm.type = DVR_ALARM_CARD_NUMBER;
  longForm.longForm = true;
  longForm.time = 86400;
  longForm.cardData.fill('7');
  // The short head ends at byte 28, so cuts 27 and 28 fall just before it and on it. The list of
  // fourteen cuts sends the message in 4-byte pieces. Cut 60 falls inside the card data.
  const std::vector<std::vector<size_t>> cutsList = {
      {1}, {27}, {28}, {20, 28, 30}, {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52}, {60}};
  for (const auto& cuts : cutsList) {
    for (const SimAlarm* a : {&shortForm, &longForm}) {
      const size_t before = collector_.Count();
      ASSERT_TRUE(Tcp(a->Bytes(), cuts));
      // The sender returns once the listener has closed, after the callback.
      ASSERT_EQ(collector_.Count(), before + 1);
      const Received r = collector_.Last();
      EXPECT_EQ(r.info.dwAlarmType, a->type);
      if (a->longForm) {
        // A time of 86400 is one day after the epoch. Checking byte 23, the last of the 24, shows
        // the card data was copied whole.
        ExpectTime(r.info, 1970, 1, 2, 0, 0, 0);
        EXPECT_EQ(r.info.byCardData[23], '7');
      } else {
        // A mask of 0x0004 has its lowest set bit at index 2, which gives channel 3. The expected
        // time is the simulator's default short-form time.
        EXPECT_EQ(r.info.dwChannel, 3u);
        ExpectTime(r.info, 2026, 12, 14, 16, 30, 5);
      }
    }
  }
}

TEST_F(AlarmListenerTest, IncompleteTcpMessagesAreDropped) {
  // The short first argument makes the listener give up on the incomplete and silent connections
  // below well within kWaitMs.
  ASSERT_TRUE(QEL_DVR_SetConnectTime(300, 0));
  Listen();
  SimAlarm longForm;
  longForm.longForm = true;
  const std::vector<uint8_t> whole = longForm.Bytes();
  // A head cut short, a long head with a short body's worth, nothing at all.
  for (size_t keep : {size_t{10}, size_t{27}, size_t{28}, size_t{56}, size_t{63}, size_t{0}}) {
    SCOPED_TRACE(keep);
    ASSERT_TRUE(Tcp(std::vector<uint8_t>(whole.begin(), whole.begin() + keep)));
  }
  // A connection that stays open and silent is given up after the wait.
  {
    qel::Socket silent = qel::TcpConnect(kLoopback, port_, kWaitMs);
    ASSERT_TRUE(silent.valid());
    uint8_t b;
    size_t got = 0;
    // Closed means the listener closed its end of the silent connection.
    EXPECT_EQ(qel::RecvSome(silent.fd(), &b, 1, kWaitMs, &got), qel::IoResult::Closed);
  }
  // None of the cut messages reached the callback.
  EXPECT_EQ(collector_.Count(), 0u);
  ASSERT_TRUE(Tcp(whole));
  // A whole message still gets through, so the dropped connections left the listener working. No
  // Wait is needed because Tcp returns only after the listener has closed.
  EXPECT_EQ(collector_.Count(), 1u);
}

// A datagram cut short after the last field the decoder reads is decoded, the
// rest read as zero; one that lacks a field read is dropped, and none is ever
// completed from the bytes of the datagram before it.
TEST_F(AlarmListenerTest, UdpDatagramsAreDecodedWhenTheyHoldEveryFieldRead) {
  Listen();
  SimAlarm card;
  card.type = DVR_ALARM_CARD_NUMBER;
  card.longForm = true;
  card.cardData.fill(0x55);
  card.time = 1000;
  // This first complete datagram is the one whose bytes a decoder might wrongly reuse to fill in
  // the cut datagrams after it.
  ASSERT_TRUE(Udp(card.Bytes()));
  ASSERT_TRUE(collector_.Wait(1));

  SimAlarm cardAgain = card;
  // cardAgain differs from card only in deviceNumber. Any record built from a cut cardAgain
  // datagram would therefore show that the missing fields were taken from the previous datagram.
  cardAgain.deviceNumber = 99;
  SimAlarm longForm;
  longForm.longForm = true;
  longForm.time = 86400 + 3600;  // 1970-01-02 01:00:00
  longForm.deviceNumber = 7;
  SimAlarm shortForm;
  shortForm.deviceNumber = 8;
  struct Cut {
    const char* name;
    std::vector<uint8_t> whole;
    size_t keep;
    bool decoded;
  } cuts[] = {
      {"HeadCut", cardAgain.Bytes(), 10, false},
      {"HeadOnly", cardAgain.Bytes(), 28, false},
      {"CardDataCut", cardAgain.Bytes(), 63, false},
      {"ShortTimeCut", shortForm.Bytes(), 51, false},
      {"LongTimeCut", longForm.Bytes(), 35, false},
      {"OneByte", std::vector<uint8_t>(1, 0x12), 1, false},
      {"ShortUpToItsTime", shortForm.Bytes(), 52, true},
      {"LongUpToItsTime", longForm.Bytes(), 36, true},
  };
  size_t expected = 1;
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Udp(std::vector<uint8_t>(c.whole.begin(), c.whole.begin() + c.keep)));
    // Datagrams that should be dropped are not waited for. Their absence is checked by the total
    // of four records below.
    if (!c.decoded) continue;
    ASSERT_TRUE(collector_.Wait(++expected));
  }
  // A datagram longer than its message is read for the message.
  SimAlarm last;
  last.type = DVR_ALARM_DISK_FULL;
  std::vector<uint8_t> padded = last.Bytes();
  // 0xEE fills everything after the 64-byte message, so a decoder reading past the message would
  // pick up nonzero card data.
  padded.resize(300, 0xEE);
  ASSERT_TRUE(Udp(padded));
  ASSERT_TRUE(collector_.Wait(++expected));
  const auto all = collector_.All();
  // The four records are the first card datagram, ShortUpToItsTime, LongUpToItsTime and the padded
  // datagram.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].info.dwDeviceNumber, 8u);
  ExpectTime(all[1].info, 2026, 12, 14, 16, 30, 5);
  EXPECT_EQ(all[2].info.dwDeviceNumber, 7u);
  // 86400 + 3600 seconds is one day and one hour after the epoch. The card data stays zero because
  // the datagram was cut at byte 36.
  ExpectTime(all[2].info, 1970, 1, 2, 1, 0, 0);
  EXPECT_TRUE(AllZero(all[2].info.byCardData, 24));
  EXPECT_EQ(all[3].info.dwAlarmType, static_cast<DWORD>(DVR_ALARM_DISK_FULL));
  EXPECT_EQ(all[3].info.dwDeviceNumber, 1u);
  EXPECT_TRUE(AllZero(all[3].info.byCardData, 24));
}

// ---- connections side by side ----------------------------------------------------------------

// Idle connections wait out their own deadlines while another device's alarm is
// handed on at once. The wait is set far beyond the collector's, so a listener
// that served one connection at a time would miss the alarm.
TEST_F(AlarmListenerTest, IdleConnectionsDoNotHoldBackAnotherDevicesAlarm) {
  ASSERT_TRUE(QEL_DVR_SetConnectTime(60000, 3));
  Listen();
  std::vector<qel::Socket> idle;
  // Six connections are opened, and they stay idle until the end of the test.
  for (int i = 0; i < 6; ++i) {
    idle.push_back(qel::TcpConnect(kLoopback, port_, kWaitMs));
    ASSERT_TRUE(idle.back().valid());
    // One keeps a half message open.
    if (i == 3) {
      // These two bytes start a message that is never finished, so this connection is held waiting
      // for the rest of its head.
      ASSERT_EQ(::send(idle.back().fd(), "\x1c\x21", 2, MSG_NOSIGNAL), 2);
    }
  }
  SimAlarm alarm;
  alarm.deviceNumber = 42;
  // The device's alarm arrives in three segments while the idle connections are still open.
  ASSERT_TRUE(Tcp(alarm.Bytes(), {5, 30}));
  ASSERT_TRUE(collector_.Wait(1));
  EXPECT_EQ(collector_.Last().info.dwDeviceNumber, 42u);
}

// Beyond the cap, a new connection ends the oldest one still waiting.
TEST_F(AlarmListenerTest, ConnectionsBeyondTheCapEndTheOldest) {
  ASSERT_TRUE(QEL_DVR_SetConnectTime(60000, 3));
  Listen();
  std::vector<qel::Socket> idle;
  // Exactly kAlarmMaxConnections idle connections are opened, so the alarm's own connection is one
  // over the cap.
  for (size_t i = 0; i < kAlarmMaxConnections; ++i) {
    idle.push_back(qel::TcpConnect(kLoopback, port_, kWaitMs));
    ASSERT_TRUE(idle.back().valid());
  }
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  ASSERT_TRUE(collector_.Wait(1));
  uint8_t b;
  size_t got = 0;
  // The first connection opened is the oldest one, and the listener has closed it.
  EXPECT_EQ(qel::RecvSome(idle.front().fd(), &b, 1, kWaitMs, &got), qel::IoResult::Closed);
}

// ---- starting and stopping -------------------------------------------------------------------

TEST_F(AlarmListenerTest, StopRightAfterStartFindsTheListenerRunning) {
  // Fifty rounds of start and stop with no pause between them. Each stop must succeed and leave
  // the last error at 0.
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_)) << i << ": " << QEL_DVR_GetLastError();
    ASSERT_TRUE(QEL_DVR_StopListen()) << i << ": " << QEL_DVR_GetLastError();
    EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  }
}

TEST_F(AlarmListenerTest, StartAndStopAreRefusedInTheWrongState) {
  EXPECT_FALSE(QEL_DVR_StopListen());
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LISTEN_OFF));
  ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_FALSE(QEL_DVR_StartListen("127.0.0.1", port_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LISTEN_ON));
  EXPECT_TRUE(QEL_DVR_StopListen());
  EXPECT_FALSE(QEL_DVR_StopListen());
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LISTEN_OFF));

  // Not before the kit starts; the kit's stop ends a running listener.
  ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_));
  // DeInitSDK stops the running listener, so after InitSDK a stop finds it off.
  ASSERT_TRUE(QEL_DVR_DeInitSDK());
  EXPECT_FALSE(QEL_DVR_StartListen("127.0.0.1", port_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_NOT_INIT));
  ASSERT_TRUE(QEL_DVR_InitSDK());
  EXPECT_FALSE(QEL_DVR_StopListen());
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LISTEN_OFF));
}

TEST_F(AlarmListenerTest, StartAndStopClearTheCallback) {
  Collector before;
  // This callback is registered before the start, which clears it, so before receives nothing.
  before.Register();
  ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_));
  // This message arrives while no callback is registered.
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  // A callback registered after the start gets the next message.
  collector_.Register();
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  EXPECT_EQ(collector_.Count(), 1u);
  EXPECT_EQ(before.Count(), 0u);

  ASSERT_TRUE(QEL_DVR_StopListen());
  ASSERT_TRUE(QEL_DVR_StartListen("127.0.0.1", port_));
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  // The stop and start cleared collector_ as well, so the third message reaches no one.
  EXPECT_EQ(collector_.Count(), 1u);
}

TEST_F(AlarmListenerTest, RegisteringIsALocalSetterThatWorksFromTheCallback) {
  Listen();
  Collector next;
  // On its first call the callback switches the registration to next. The second message therefore
  // goes to next.
  collector_.onCall_ = [&] { EXPECT_TRUE(QEL_DVR_SetDVRMsgCallBack(&Collector::Callback, &next)); };
  ASSERT_TRUE(QEL_DVR_SetLastError(77));
  collector_.Register();
  // Registering leaves the last error as it was.
  EXPECT_EQ(QEL_DVR_GetLastError(), 77u);
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  EXPECT_EQ(collector_.Count(), 1u);
  EXPECT_EQ(next.Count(), 1u);
  // A null callback unregisters, so the last message reaches neither collector.
  ASSERT_TRUE(QEL_DVR_SetDVRMsgCallBack(nullptr, nullptr));
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  EXPECT_EQ(next.Count(), 1u);
}

TEST_F(AlarmListenerTest, PortHeldForTcpLeavesTheUdpSide) {
  // Another socket holds the TCP side of the port. The start still succeeds with last error 0, and
  // the UDP side carries the alarm.
  qel::Socket other = qel::TcpListen(kLoopback, port_);
  ASSERT_TRUE(other.valid());
  Listen();
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  ASSERT_TRUE(Udp(SimAlarm().Bytes()));
  EXPECT_TRUE(collector_.Wait(1));
  EXPECT_TRUE(QEL_DVR_StopListen());
}

TEST_F(AlarmListenerTest, PortHeldForBothSidesFailsWithTheTcpCode) {
  qel::Socket tcp = qel::TcpListen(kLoopback, port_);
  qel::Socket udp = qel::UdpBind(kLoopback, port_);
  ASSERT_TRUE(tcp.valid() && udp.valid());
  // With both sides taken the start fails with DVR_ERR_SOCKET_SET, and an address that cannot be
  // parsed gives the same code. The stop then fails because nothing was started.
  EXPECT_FALSE(QEL_DVR_StartListen("127.0.0.1", port_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SOCKET_SET));
  EXPECT_FALSE(QEL_DVR_StartListen("not an address", port_));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_SOCKET_SET));
  EXPECT_FALSE(QEL_DVR_StopListen());
}

TEST_F(AlarmListenerTest, NoAddressListensOnEveryLocalAddress) {
  // A null address still accepts messages sent to loopback over both transports.
  ASSERT_TRUE(QEL_DVR_StartListen(nullptr, port_));
  collector_.Register();
  ASSERT_TRUE(Tcp(SimAlarm().Bytes()));
  ASSERT_TRUE(Udp(SimAlarm().Bytes()));
  EXPECT_TRUE(collector_.Wait(2));
}

TEST_F(AlarmListenerTest, DevicesSendingAtOnceAreHandedOnOneAtATime) {
  Listen();
  constexpr int kDevices = 4;
  constexpr int kEach = 10;
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      SimAlarm a;
      a.deviceNumber = static_cast<uint32_t>(d);
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(Tcp(a.Bytes()));
        EXPECT_TRUE(Udp(a.Bytes()));
      }
    });
  }
  for (auto& t : devices) t.join();
  // Four threads each send ten messages over TCP and ten over UDP, 80 in all. Collector's inside_
  // check fails if any two callbacks overlap.
  EXPECT_TRUE(collector_.Wait(2 * kDevices * kEach));
}

}  // namespace
}  // namespace qel::client::testing
