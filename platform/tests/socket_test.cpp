// Socket helpers against real loopback sockets.
#include "qel/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "qel/wintypes.h"

namespace qel {
namespace {

constexpr uint32_t kLongMs = 10000;  // a generous limit for things that must happen
// Kept in network byte order, as the helpers take addresses; the parser test applies ntohl to
// compare host values.
const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// True when FD_CLOEXEC is set, so the descriptor would not leak into an exec'd child.
bool IsCloseOnExec(const Socket& s) { return (::fcntl(s.fd(), F_GETFD) & FD_CLOEXEC) != 0; }

// True when TCP_NODELAY is on, which turns off Nagle's batching of small writes.
bool HasNoDelay(const Socket& s) {
  int v = 0;
  socklen_t len = sizeof v;
  return ::getsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0 && v != 0;
}

// A port on loopback where nothing listens: bound once, then released.
uint16_t ClosedPort() {
  // The listener is destroyed on return, which frees the port. Another socket could take it before
  // the test connects.
  Socket l = TcpListen(kLoopback, 0);
  return LocalPort(l);
}

// A connected pair over loopback.
class TcpPair : public ::testing::Test {
 protected:
  // Listens on port 0 so the kernel picks a free port, then connects and accepts with the long
  // limit. Any failure stops the test before its body runs.
  void SetUp() override {
    listener_ = TcpListen(kLoopback, 0);
    ASSERT_TRUE(listener_.valid());
    client_ = TcpConnect(kLoopback, LocalPort(listener_), kLongMs);
    ASSERT_TRUE(client_.valid());
    server_ = TcpAccept(listener_, kLongMs);
    ASSERT_TRUE(server_.valid());
  }

  Socket listener_, client_, server_;
};

struct AddrCase {
  const char* text;
  bool ok;
  uint32_t hostOrder;
};

class Ipv4Text : public ::testing::TestWithParam<AddrCase> {};

TEST_P(Ipv4Text, ParsesDottedQuadsOnly) {
  const AddrCase& c = GetParam();
  uint32_t a = 0;
  ASSERT_EQ(ParseIPv4(c.text, &a), c.ok);
  if (c.ok) {
    EXPECT_EQ(ntohl(a), c.hostOrder);
    // Formatting must give back the exact text, so only canonical dotted quads appear as accepted
    // cases.
    EXPECT_EQ(FormatIPv4(a), c.text);
  }
}

// The rejected cases have three parts, an octet of 256, empty text, a leading space and trailing
// characters.
INSTANTIATE_TEST_SUITE_P(Socket, Ipv4Text,
                         ::testing::Values(AddrCase{"192.168.1.10", true, 0xC0A8010A},
                                           AddrCase{"0.0.0.0", true, 0},
                                           AddrCase{"255.255.255.255", true, 0xFFFFFFFF},
                                           AddrCase{"1.2.3", false, 0}, AddrCase{"256.1.1.1", false, 0},
                                           AddrCase{"", false, 0}, AddrCase{" 1.2.3.4", false, 0},
                                           AddrCase{"1.2.3.4x", false, 0}));

TEST_F(TcpPair, ConnectedSocketsAreCloseOnExecWithoutDelay) {
  EXPECT_TRUE(IsCloseOnExec(listener_));
  EXPECT_TRUE(IsCloseOnExec(client_));
  EXPECT_TRUE(IsCloseOnExec(server_));
  EXPECT_TRUE(HasNoDelay(client_));
  EXPECT_TRUE(HasNoDelay(server_));
  // The connected socket is handed over in blocking mode.
  EXPECT_EQ(::fcntl(client_.fd(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(TcpPair, CarriesDataBothWays) {
  const char msg[] = "hello, device";
  // sizeof msg includes the terminating NUL, so EXPECT_STREQ can compare the received buffer.
  ASSERT_EQ(SendAll(client_.fd(), msg, sizeof msg), IoResult::Ok);
  char buf[sizeof msg] = {};
  size_t got = 0;
  ASSERT_EQ(RecvExact(server_.fd(), buf, sizeof buf, kLongMs, &got), IoResult::Ok);
  EXPECT_EQ(got, sizeof msg);
  EXPECT_STREQ(buf, msg);

  ASSERT_EQ(SendAll(server_.fd(), "ab", 2), IoResult::Ok);
  char some[16];
  // RecvSome returns whatever has arrived, at least one byte, so the two bytes may come in more
  // than one piece.
  ASSERT_EQ(RecvSome(client_.fd(), some, sizeof some, kLongMs, &got), IoResult::Ok);
  EXPECT_GE(got, 1u);
}

TEST_F(TcpPair, AcceptReportsThePeer) {
  Socket other = TcpConnect("127.0.0.1", LocalPort(listener_), kLongMs);
  ASSERT_TRUE(other.valid());
  uint32_t peer = 0;
  uint16_t port = 0;
  Socket accepted = TcpAccept(listener_, kLongMs, &peer, &port);
  ASSERT_TRUE(accepted.valid());
  EXPECT_EQ(peer, kLoopback);
  // The accepted peer port is the other client's own local port.
  EXPECT_EQ(port, LocalPort(other));
}

TEST_F(TcpPair, RecvExactTimesOutWithWhatArrived) {
  ASSERT_EQ(SendAll(client_.fd(), "abc", 3), IoResult::Ok);
  char buf[10];
  size_t got = 99;
  // The 50 ms limit expires with 3 of 10 bytes in, and got still reports those 3. RecvSome with
  // limit 0 only polls and reports 0.
  EXPECT_EQ(RecvExact(server_.fd(), buf, sizeof buf, 50, &got), IoResult::Timeout);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
  EXPECT_EQ(RecvSome(server_.fd(), buf, sizeof buf, 0, &got), IoResult::Timeout);
  EXPECT_EQ(got, 0u);
}

TEST_F(TcpPair, PeerCloseMidReceiveIsClosed) {
  ASSERT_EQ(SendAll(client_.fd(), "abc", 3), IoResult::Ok);
  client_.Close();
  char buf[10];
  size_t got = 0;
  // The 3 bytes are delivered, then end-of-stream gives Closed. Later receives keep returning
  // Closed.
  EXPECT_EQ(RecvExact(server_.fd(), buf, sizeof buf, kLongMs, &got), IoResult::Closed);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(RecvSome(server_.fd(), buf, sizeof buf, kLongMs, &got), IoResult::Closed);
}

TEST_F(TcpPair, SendAllToAClosedPeerIsAnErrorNotASignal) {
  server_.Close();
  // The first sends may still be accepted locally; once the peer's reset is in,
  // sending fails with EPIPE, which must come back as Error, not kill the process.
  std::vector<char> block(64 * 1024, 'x');
  IoResult r = IoResult::Ok;
  // At most 1000 × 64 KiB blocks, 64 MiB, are sent before giving up, so the loop cannot run
  // forever.
  for (int i = 0; i < 1000 && r == IoResult::Ok; ++i) r = SendAll(client_.fd(), block.data(), block.size(), kLongMs);
  EXPECT_EQ(r, IoResult::Error);
}

TEST_F(TcpPair, SendAllTimesOutWhenThePeerDoesNotRead) {
  // 64 MiB to a peer that never reads, with a 50 ms limit.
  std::vector<char> big(64 * 1024 * 1024, 'x');  // far more than the socket buffers hold
  EXPECT_EQ(SendAll(client_.fd(), big.data(), big.size(), 50), IoResult::Timeout);
}

TEST_F(TcpPair, ShutdownWakesABlockedReceiver) {
  IoResult r = IoResult::Ok;
  std::thread reader([&] {
    char buf[4];
    r = RecvExact(client_.fd(), buf, sizeof buf, QEL_INFINITE);
  });
  // Whether Shutdown lands before or during the read, the reader sees Closed. The descriptor stays
  // open, unlike Close.
  client_.Shutdown();
  reader.join();
  EXPECT_EQ(r, IoResult::Closed);
  EXPECT_TRUE(client_.valid());
}

TEST(Tcp, ConnectToAClosedPortIsRefused) {
  int err = 0;
  Socket s = TcpConnect(kLoopback, ClosedPort(), kLongMs, &err);
  EXPECT_FALSE(s.valid());
  EXPECT_EQ(err, ECONNREFUSED);  // refused at once, not after the time-out
  Socket byName = TcpConnect("127.0.0.1", ClosedPort(), kLongMs, &err);
  EXPECT_FALSE(byName.valid());
  EXPECT_EQ(err, ECONNREFUSED);
}

TEST(Tcp, ConnectHonoursTheTimeOut) {
  // A listener that never accepts, with its queue full: further connection
  // requests are dropped by the kernel and the connect stays pending.
  Socket listener = TcpListen(kLoopback, 0, 0);
  ASSERT_TRUE(listener.valid());
  const uint16_t port = LocalPort(listener);
  std::vector<Socket> queued;
  // Connections that complete are kept open in queued to keep the queue full. The first that fails
  // must report ETIMEDOUT after at least the 100 ms asked for.
  for (int i = 0; i < 16; ++i) {
    int err = 0;
    const auto start = std::chrono::steady_clock::now();
    Socket s = TcpConnect(kLoopback, port, 100, &err);
    if (s.valid()) {
      queued.push_back(std::move(s));
      continue;
    }
    EXPECT_EQ(err, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    return;
  }
  GTEST_SKIP() << "the kernel kept accepting into a full queue; no pending connect to time out";
}

TEST(Tcp, AcceptTimesOut) {
  Socket listener = TcpListen(kLoopback, 0);
  EXPECT_FALSE(TcpAccept(listener, 20).valid());
}

TEST(Tcp, BadInputFailsCleanly) {
  int err = 0;
  // A name under .invalid never resolves, so the connect fails at lookup with a nonzero error.
  EXPECT_FALSE(TcpConnect("no-such-host.invalid", 80, 100, &err).valid());
  EXPECT_NE(err, 0);
  EXPECT_EQ(WaitReadable(-1, 0), IoResult::Error);
  EXPECT_EQ(LocalPort(Socket()), 0);
  EXPECT_FALSE(TcpAccept(Socket(), 0).valid());
}

// A move leaves the source invalid and the target holding the same descriptor. Release hands the
// descriptor back unclosed. owner takes it again so it is closed when the test ends.
TEST(Tcp, MovedSocketsCloseOnce) {
  Socket a = TcpListen(kLoopback, 0);
  const int fd = a.fd();
  Socket b(std::move(a));
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(b.fd(), fd);
  Socket c;
  c = std::move(b);
  EXPECT_EQ(c.fd(), fd);
  const int raw = c.Release();
  EXPECT_FALSE(c.valid());
  EXPECT_EQ(::fcntl(raw, F_GETFD) >= 0, true);  // still open after Release
  Socket owner(raw);
}

TEST(Udp, SendsAndReceivesDatagramsOnLoopback) {
  Socket a = UdpBind(kLoopback, 0);
  Socket b = UdpBind(kLoopback, 0, true);
  ASSERT_TRUE(a.valid());
  ASSERT_TRUE(b.valid());
  EXPECT_TRUE(IsCloseOnExec(a));
  ASSERT_TRUE(UdpSendTo(a, "0123456789", 10, kLoopback, LocalPort(b)));

  char buf[4];
  size_t got = 0;
  uint32_t from = 0;
  uint16_t fromPort = 0;
  ASSERT_EQ(UdpRecvFrom(b, buf, sizeof buf, kLongMs, &got, &from, &fromPort), IoResult::Ok);
  // The 10-byte datagram is cut to the 4-byte buffer.
  EXPECT_EQ(got, 4u);  // cut to the buffer
  EXPECT_EQ(std::memcmp(buf, "0123", 4), 0);
  EXPECT_EQ(from, kLoopback);
  EXPECT_EQ(fromPort, LocalPort(a));

  // The cut-off bytes do not come back as a second datagram, so the next receive times out.
  EXPECT_EQ(UdpRecvFrom(b, buf, sizeof buf, 20, &got), IoResult::Timeout);
}

TEST(Udp, JoinsAndReceivesMulticastOnLoopback) {
  uint32_t group = 0;
  ASSERT_TRUE(ParseIPv4("239.255.42.99", &group));
  // Bound to INADDR_ANY rather than loopback so traffic sent to the group address can reach it.
  Socket rx = UdpBind(htonl(INADDR_ANY), 0, true);
  ASSERT_TRUE(rx.valid());
  ASSERT_TRUE(UdpJoinMulticast(rx, group, kLoopback));
  EXPECT_FALSE(UdpJoinMulticast(rx, kLoopback, kLoopback));  // not a group address

  Socket tx = UdpBind(kLoopback, 0);
  in_addr iface{};
  iface.s_addr = kLoopback;
  // Sends multicast out of the loopback interface instead of the default route.
  ASSERT_EQ(::setsockopt(tx.fd(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface), 0);
  if (!UdpSendTo(tx, "mc", 2, group, LocalPort(rx))) {
    GTEST_SKIP() << "no multicast route over loopback here";
  }
  char buf[8];
  size_t got = 0;
  ASSERT_EQ(UdpRecvFrom(rx, buf, sizeof buf, kLongMs, &got), IoResult::Ok);
  EXPECT_EQ(got, 2u);
}

}  // namespace
}  // namespace qel
