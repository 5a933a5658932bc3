// Multicast reception, tested inside a private network namespace whose only
// interface is loopback, so that the group traffic never leaves this test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "qel/debug.h"
#include "private_network.h"
#include "rtp_receiver.h"
#include "rtp_test_util.h"

namespace qel::client {
namespace {

using namespace test;

// Runs body on a thread of its own inside a fresh private network namespace.
// Sockets that body creates belong to that namespace (and keep it alive), and
// work from any thread afterwards. Returns why the namespace could not be made.
std::string InPrivateNetwork(const std::function<void()>& body) {
  std::string why;
  std::thread t([&] {
    why = EnterPrivateNetwork();
    if (why.empty()) body();
  });
  t.join();
  return why;
}

constexpr const char* kGroup = "239.1.1.1";
constexpr uint16_t kLocalPort = 9000;
constexpr uint16_t kDataPort = 5004;

TEST(RtpMulticast, JoinsTheGroupOnTheDataPortAndReceivesFrames) {
  DebugPrinter debug(0, 1);
  std::unique_ptr<RTP_RECEIVER> withoutRoute, rx;
  std::string routeError;
  bool localPortFree = false;
  Socket tx;
  const std::string why = InPrivateNetwork([&] {
    // No route to the group yet: the join fails, and so does the open.
    withoutRoute = RTP_RECEIVER::Open(kGroup, kLocalPort, kDataPort, debug);
    routeError = RouteMulticastOverLoopback();
    if (!routeError.empty()) return;
    rx = RTP_RECEIVER::Open(kGroup, kLocalPort, kDataPort, debug);
    localPortFree = UdpBind(htonl(INADDR_ANY), kLocalPort).valid();
    tx = UdpBind(Loopback(), 0);
  });
  if (!why.empty()) GTEST_SKIP() << "cannot make a private network namespace here (" << why << "): multicast not tested";
  if (!routeError.empty()) GTEST_SKIP() << "cannot route multicast over loopback here (" << routeError << ")";

  EXPECT_EQ(withoutRoute, nullptr);
  ASSERT_NE(rx, nullptr);
  EXPECT_TRUE(rx->Multicast());
  EXPECT_EQ(rx->BoundPort(), kDataPort);
  EXPECT_TRUE(localPortFree) << "a multicast receiver leaves the local port alone";

  ASSERT_TRUE(tx.valid());
  in_addr iface{};
  iface.s_addr = Loopback();
  ASSERT_EQ(::setsockopt(tx.fd(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface), 0);
  uint32_t group = 0;
  ASSERT_TRUE(ParseIPv4(kGroup, &group));

  rtptest::RtpPacketiser video(0x3C3C3C3C, 1);
  std::vector<Bytes> frames;
  uint32_t ts = 0;
  for (uint32_t f = 0; f < 3; ++f) {
    frames.push_back(Frame(3000 + f, f));
    SendPackets(tx, video.PacketiseFrame(frames.back(), ts += kTimestampStep, {}), group, kDataPort);
  }
  const Bytes record = Frame(200, 9);
  rtptest::RtpPacketiser small(0x3C3C3C97, 1);
  SendPackets(tx, {small.PacketiseRecord(97, record, 0)}, group, kDataPort);

  std::vector<Bytes> gotFrames, gotRecords;
  for (size_t i = 0; i < frames.size() + 1; ++i) {
    std::optional<Record> r = ReadRecord(*rx);
    ASSERT_TRUE(r.has_value()) << "record " << i + 1 << " did not arrive";
    (r->kind == RTP_RECORD_FRAME ? gotFrames : gotRecords).push_back(r->bytes);
  }
  EXPECT_EQ(gotFrames, frames);
  EXPECT_EQ(gotRecords, std::vector<Bytes>{record});
}

}  // namespace
}  // namespace qel::client
