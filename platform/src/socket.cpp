// BSD sockets for the kit: every wait is a poll with a time-out, every call is
// retried on EINTR, descriptors are close-on-exec and sends never raise SIGPIPE.
// Data calls use MSG_DONTWAIT so the time-outs hold whether or not a caller has
// put the descriptor in blocking mode.
#include "qel/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "qel/wintypes.h"

namespace qel {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A deadline in real time; QEL_INFINITE never expires. Socket waits are real
// waits on the kernel, so they use the steady clock, never the test clock.
class Deadline {
 public:
  // end_ is computed even for QEL_INFINITE, but PollMs checks infinite_ first and never reads it
  // then.
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == QEL_INFINITE),
        end_(SteadyClock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // Milliseconds left for poll: -1 when infinite, 0 when expired.
  int PollMs() const {
    if (infinite_) return -1;
    // Rounding up makes 0.3 ms left poll for 1 ms instead of reporting expiry early; the clamp
    // keeps a passed deadline at 0 and a distant one within poll's int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT_MAX));
  }
  // Milliseconds left in the API's unit (QEL_INFINITE when infinite).
  uint32_t LeftMs() const {
    const int ms = PollMs();
    // Handing LeftMs to a new wait rebuilds a deadline at the same instant, which is how the
    // callers below carry one time-out across several waits.
    return ms < 0 ? QEL_INFINITE : static_cast<uint32_t>(ms);
  }

 private:
  bool infinite_;
  SteadyClock::time_point end_;
};

// The deadline is fixed before the loop, so a poll restarted after EINTR waits only for the time
// still left, not the full timeoutMs again.
IoResult WaitFor(int fd, short events, uint32_t timeoutMs) {
  if (fd < 0) return IoResult::Error;
  const Deadline deadline(timeoutMs);
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, deadline.PollMs());
    // Any ready event, including POLLERR and POLLHUP, counts as Ok so that the next call reports
    // the real condition; only POLLNVAL, a descriptor that is not open, is an error.
    if (r > 0) return (p.revents & POLLNVAL) ? IoResult::Error : IoResult::Ok;
    if (r == 0) return IoResult::Timeout;
    if (errno != EINTR) return IoResult::Error;
  }
}

// addrNet is already in network order and is stored as it is; only the port is converted.
sockaddr_in MakeAddr(uint32_t addrNet, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addrNet;
  sa.sin_port = htons(port);
  return sa;
}

void SetNoDelay(int fd) {
  // TCP_NODELAY turns off Nagle's algorithm so small writes go out at once; a failure to set it is
  // ignored.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool SetNonBlocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// errOut may be null; the error is then dropped and only the empty Socket tells of the failure.
Socket Fail(int err, int* errOut) {
  if (errOut) *errOut = err;
  return Socket();
}

}  // namespace

// A move onto itself does nothing; otherwise the old descriptor is closed before the new one is
// taken, and o is left at -1 so its Close does nothing.
Socket& Socket::operator=(Socket&& o) noexcept {
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // not retried on EINTR: on Linux the descriptor is gone either way
    fd_ = -1;
  }
}

// Shutdown ends both directions but keeps the descriptor; Close must still be called to release
// it.
void Socket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool ParseIPv4(const std::string& text, uint32_t* addrNet) {
  in_addr a{};
  // inet_pton accepts only the dotted form, so a host name fails here and TcpConnect sends it to
  // the resolver.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return false;
  if (addrNet) *addrNet = a.s_addr;
  return true;
}

std::string FormatIPv4(uint32_t addrNet) {
  in_addr a{};
  a.s_addr = addrNet;
  // INET_ADDRSTRLEN holds the longest dotted address and its NUL, so the buffer always fits the
  // result.
  char buf[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

Socket TcpConnect(uint32_t addrNet, uint16_t port, uint32_t timeoutMs, int* errOut) {
  if (errOut) *errOut = 0;
  // The socket starts non-blocking so that connect returns at once and the wait below can honour
  // timeoutMs.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return Fail(errno, errOut);
  const sockaddr_in sa = MakeAddr(addrNet, port);
  int r = ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // EINPROGRESS and EINTR both mean the attempt goes on in the background; any other error fails
  // at once with errno.
  if (r < 0 && errno != EINPROGRESS && errno != EINTR) return Fail(errno, errOut);
  if (r < 0) {
    // In progress (an interrupted connect carries on in the background as well).
    const IoResult w = WaitFor(s.fd(), POLLOUT, timeoutMs);
    if (w == IoResult::Timeout) return Fail(ETIMEDOUT, errOut);
    // A POLLNVAL result sets no errno, in which case EIO is reported.
    if (w != IoResult::Ok) return Fail(errno ? errno : EIO, errOut);
    // Writable also means "failed": the outcome is in SO_ERROR.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &soErr, &len) < 0) return Fail(errno, errOut);
    if (soErr != 0) return Fail(soErr, errOut);
  }
  // Once connected, the socket is put back in blocking mode for the caller; the data calls below
  // pass MSG_DONTWAIT anyway.
  if (!SetNonBlocking(s.fd(), false)) return Fail(errno, errOut);
  SetNoDelay(s.fd());
  return s;
}

Socket TcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs, int* errOut) {
  uint32_t addr = 0;
  // Only the first IPv4 address from the resolver is tried, and a failed lookup is reported as
  // EHOSTUNREACH rather than the resolver's own code.
  if (!ParseIPv4(host, &addr)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
      return Fail(EHOSTUNREACH, errOut);
    }
    addr = reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(res);
  }
  return TcpConnect(addr, port, timeoutMs, errOut);
}

Socket TcpListen(uint32_t addrNet, uint16_t port, int backlog) {
  // Non-blocking so that TcpAccept never blocks when a connection vanishes
  // between the poll and the accept.
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  // SO_REUSEADDR lets a restarted listener bind a port whose old connections are still in
  // TIME_WAIT; a failure to set it is ignored.
  int one = 1;
  ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in sa = MakeAddr(addrNet, port);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0 ||
      ::listen(s.fd(), backlog) < 0) {
    return Socket();
  }
  return s;
}

Socket TcpAccept(const Socket& listener, uint32_t timeoutMs, uint32_t* peerAddrNet,
                 uint16_t* peerPort) {
  // One deadline spans every retry, so connections that keep vanishing cannot stretch the wait
  // past timeoutMs.
  const Deadline deadline(timeoutMs);
  for (;;) {
    if (WaitReadable(listener.fd(), deadline.LeftMs()) != IoResult::Ok) return Socket();
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // Only SOCK_CLOEXEC is passed, so the accepted socket is blocking, unlike the listener.
    const int fd = ::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd >= 0) {
      SetNoDelay(fd);
      if (peerAddrNet) *peerAddrNet = peer.sin_addr.s_addr;
      if (peerPort) *peerPort = ntohs(peer.sin_port);
      return Socket(fd);
    }
    // The pending connection went away (or a signal came): wait for the next one.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      return Socket();
    }
    // An expired deadline ends the loop even after a retryable error.
    if (deadline.PollMs() == 0) return Socket();
  }
}

uint16_t LocalPort(const Socket& s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  // Returns 0 for a socket that is not IPv4 or not open; after binding to port 0 it gives the port
  // the kernel chose.
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &len) < 0 || sa.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(sa.sin_port);
}

IoResult WaitReadable(int fd, uint32_t timeoutMs) { return WaitFor(fd, POLLIN, timeoutMs); }

IoResult WaitWritable(int fd, uint32_t timeoutMs) { return WaitFor(fd, POLLOUT, timeoutMs); }

IoResult SendAll(int fd, const void* data, size_t len, uint32_t timeoutMs) {
  const char* p = static_cast<const char*>(data);
  // A zero-length send returns Ok at once without touching fd.
  while (len > 0) {
    const ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The time-out applies to each wait for room, not to the whole send.
      const IoResult w = WaitWritable(fd, timeoutMs);
      if (w != IoResult::Ok) return w;
      continue;
    }
    // A send that returns 0, or any error other than EINTR and would-block, ends with Error.
    return IoResult::Error;
  }
  return IoResult::Ok;
}

// Unlike SendAll, one deadline covers the whole receive; got always holds the bytes already in
// data, so a caller can tell Closed at 0 bytes from Closed in mid-message.
IoResult RecvExact(int fd, void* data, size_t len, uint32_t timeoutMs, size_t* got) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  const Deadline deadline(timeoutMs);
  IoResult result = IoResult::Ok;
  while (done < len) {
    const ssize_t n = ::recv(fd, p + done, len - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      result = IoResult::Closed;
      break;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result = IoResult::Error;
      break;
    }
    const uint32_t left = deadline.LeftMs();
    // A spent deadline gives Timeout without polling; otherwise only the time still left is
    // waited.
    result = left == 0 ? IoResult::Timeout : WaitReadable(fd, left);
    if (result != IoResult::Ok) break;
  }
  if (got) *got = done;
  return result;
}

// Returns as soon as any bytes arrive, up to len, without waiting to fill the buffer.
IoResult RecvSome(int fd, void* data, size_t len, uint32_t timeoutMs, size_t* got) {
  if (got) *got = 0;
  const Deadline deadline(timeoutMs);
  for (;;) {
    const ssize_t n = ::recv(fd, data, len, MSG_DONTWAIT);
    if (n > 0) {
      if (got) *got = static_cast<size_t>(n);
      return IoResult::Ok;
    }
    // recv returns 0 both at end of stream and for a zero-length buffer, so len tells the two
    // apart.
    if (n == 0) return len == 0 ? IoResult::Ok : IoResult::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Error;
    const uint32_t left = deadline.LeftMs();
    const IoResult w = left == 0 ? IoResult::Timeout : WaitReadable(fd, left);
    if (w != IoResult::Ok) return w;
  }
}

Socket UdpBind(uint32_t addrNet, uint16_t port, bool reuse) {
  // The datagram socket is left blocking; UdpRecvFrom still never blocks in recvfrom, as it passes
  // MSG_DONTWAIT and waits with poll.
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return s;
  if (reuse) {
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  const sockaddr_in sa = MakeAddr(addrNet, port);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) < 0) return Socket();
  return s;
}

// ifaceNet names the local interface to join on; INADDR_ANY lets the kernel choose.
bool UdpJoinMulticast(const Socket& s, uint32_t groupNet, uint32_t ifaceNet) {
  ip_mreq m{};
  m.imr_multiaddr.s_addr = groupNet;
  m.imr_interface.s_addr = ifaceNet;
  return ::setsockopt(s.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0;
}

bool UdpSendTo(const Socket& s, const void* data, size_t len, uint32_t addrNet, uint16_t port) {
  const sockaddr_in sa = MakeAddr(addrNet, port);
  for (;;) {
    const ssize_t n = ::sendto(s.fd(), data, len, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    // A datagram goes out whole or not at all, so any count other than len is a failure; no
    // MSG_DONTWAIT is passed, so on a blocking socket this call may wait for room.
    if (n >= 0) return static_cast<size_t>(n) == len;
    if (errno != EINTR) return false;
  }
}

IoResult UdpRecvFrom(const Socket& s, void* data, size_t len, uint32_t timeoutMs, size_t* got,
                     uint32_t* fromAddrNet, uint16_t* fromPort) {
  if (got) *got = 0;
  const Deadline deadline(timeoutMs);
  for (;;) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(s.fd(), data, len, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A zero-length datagram is a valid receipt with got 0; a datagram longer than len is cut to
    // len and the rest is lost.
    if (n >= 0) {
      if (got) *got = static_cast<size_t>(n);
      if (fromAddrNet) *fromAddrNet = from.sin_addr.s_addr;
      if (fromPort) *fromPort = ntohs(from.sin_port);
      return IoResult::Ok;
    }
    if (errno == EINTR) continue;
    // ECONNREFUSED: an earlier datagram drew a port-unreachable; not this one's fault.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) return IoResult::Error;
    const uint32_t left = deadline.LeftMs();
    const IoResult w = left == 0 ? IoResult::Timeout : WaitReadable(s.fd(), left);
    if (w != IoResult::Ok) return w;
  }
}

// Returns the first IPv4 address in getifaddrs order on an interface that is up and not loopback,
// falling back to loopback in network order when none is found or the list cannot be read.
uint32_t LocalIPv4() {
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return loopback;
  uint32_t found = loopback;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const uint32_t a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    // Also skips any 127.x.x.x address on an interface not flagged as loopback.
    if ((ntohl(a) >> 24) == 127) continue;
    found = a;
    break;
  }
  ::freeifaddrs(list);
  return found;
}

// Unlike LocalIPv4, loopback interfaces are included; duplicates are dropped, order is kept, and
// loopback is appended when absent, so the list is never empty, even when getifaddrs fails.
std::vector<uint32_t> LocalIPv4Addresses() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
      const uint32_t a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
      if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    }
    ::freeifaddrs(list);
  }
  const uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (std::find(out.begin(), out.end(), loopback) == out.end()) out.push_back(loopback);
  return out;
}

}  // namespace qel
