// The simulator's periodic alarms seen by a plain listener on loopback: one
// message a period on the platform clock, the types of the listener's table in
// turn, nothing before a period has passed and nothing after a stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <vector>

#include "qel/clock.h"
#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"

namespace qel::sim {
namespace {

constexpr uint32_t kDeadlineMs = 5000;
constexpr uint32_t kPeriodMs = 2000;

uint32_t Word(const std::vector<uint8_t>& b, size_t off) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

class PeriodicAlarms : public ::testing::Test {
 protected:
  PeriodicAlarms() : scoped_(&clock_) {}
  void SetUp() override {
    listener_ = TcpListen(htonl(INADDR_LOOPBACK), 0);
    ASSERT_TRUE(listener_.valid());
    options_.port = LocalPort(listener_);
    options_.periodMs = kPeriodMs;
  }
  void TearDown() override { device_.StopPeriodicAlarms(); }

  // The sender is waiting for its next deadline.
  void WaitUntilSenderWaits() { ASSERT_TRUE(clock_.WaitForSleepers(1, kDeadlineMs)) << "the sender never waited"; }

  bool ConnectionPending() {
    pollfd p{listener_.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // Accepts the next alarm connection and reads its message whole.
  std::vector<uint8_t> TakeAlarm() {
    Socket c = TcpAccept(listener_, kDeadlineMs);
    EXPECT_TRUE(c.valid()) << "no alarm arrived";
    if (!c.valid()) return {};
    std::vector<uint8_t> m(64);
    size_t got = 0;
    RecvExact(c.fd(), m.data(), 56, kDeadlineMs, &got);
    EXPECT_EQ(got, 56u) << "the alarm message was cut";
    if (Word(m, 16) == 1) RecvExact(c.fd(), m.data() + 56, 8, kDeadlineMs, &got);  // long form
    return m;
  }

  ManualClock clock_;
  ScopedClock scoped_;
  DeviceSim device_;
  Socket listener_;
  PeriodicAlarmOptions options_;
};

TEST_F(PeriodicAlarms, OneAlarmEveryPeriod) {
  ASSERT_TRUE(device_.StartPeriodicAlarms(options_));
  WaitUntilSenderWaits();
  clock_.Advance(kPeriodMs - 1);
  WaitUntilSenderWaits();
  EXPECT_FALSE(ConnectionPending()) << "an alarm went before its period";
  for (uint32_t n = 0; n < 3; ++n) {
    clock_.Advance(n == 0 ? 1 : kPeriodMs);
    const std::vector<uint8_t> m = TakeAlarm();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(Word(m, 0), 0x2112u + n) << "the types of the listener's table in turn";
    EXPECT_EQ(Word(m, 4), 1u << n) << "the next channel";
    EXPECT_EQ(Word(m, 20), htonl(INADDR_LOOPBACK));
    WaitUntilSenderWaits();
    EXPECT_FALSE(ConnectionPending()) << "more than one alarm in a period";
  }
  EXPECT_EQ(device_.PeriodicAlarmsSent(), 3u);
  device_.StopPeriodicAlarms();
  clock_.Advance(10 * kPeriodMs);
  EXPECT_FALSE(ConnectionPending()) << "an alarm after the stop";
}

TEST_F(PeriodicAlarms, RefusesBadOptions) {
  PeriodicAlarmOptions o = options_;
  o.periodMs = 0;
  EXPECT_FALSE(device_.StartPeriodicAlarms(o));
  o = options_;
  o.host = "127.0.0";
  EXPECT_FALSE(device_.StartPeriodicAlarms(o));
}

}  // namespace
}  // namespace qel::sim

namespace qel::sim {
namespace {

// The simulator's log names the port it could not listen on and why.
class TakenPort : public ::testing::TestWithParam<int> {};

TEST_P(TakenPort, IsNamedInTheLog) {
  Socket taken = TcpListen(htonl(INADDR_LOOPBACK), 0);
  ASSERT_TRUE(taken.valid());
  const uint16_t port = LocalPort(taken);
  DeviceSim device;
  std::vector<std::string> lines;
  device.SetLog([&lines](const std::string& line) { lines.push_back(line); });
  TalkOptions talk;
  uint16_t command = 0, data = 0;
  switch (GetParam()) {
    case 0: command = port; break;
    case 1: data = port; break;
    default: talk.port = port; break;
  }
  device.SetTalkOptions(talk);
  EXPECT_FALSE(device.Start(command, "127.0.0.1", data));
  // The same words as qel-devicesim's message ("data port 3720: ...").
  const char* const names[] = {"command", "data", "talk"};
  const std::string want =
      std::string(names[GetParam()]) + " port " + std::to_string(port) + ": the port is taken by another program";
  bool named = false;
  for (const std::string& l : lines) named = named || l.find(want) != std::string::npos;
  EXPECT_TRUE(named) << "no log line has \"" << want << "\"";
}

INSTANTIATE_TEST_SUITE_P(Sim, TakenPort, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace qel::sim
