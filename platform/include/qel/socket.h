// BSD sockets behind a small RAII wrapper: TCP connect with a time-out, poll-based
// waits, send-all without SIGPIPE, exact receive, listening, UDP unicast and multicast.
// Addresses are IPv4; a uint32_t address is in network byte order, as in in_addr.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

enum class IoResult { Ok, Timeout, Closed, Error };

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close();
  // Shuts down both directions, waking any thread blocked on the socket, without closing the descriptor.
  void Shutdown();
  int Release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_ = -1;
};

// Parses dotted IPv4 text ("192.168.1.10") into network order. False when it does not parse.
bool ParseIPv4(const std::string& text, uint32_t* addrNet);
std::string FormatIPv4(uint32_t addrNet);

// Connects within timeoutMs milliseconds. A refused or failed connect (SO_ERROR
// set once the socket turns writable) is a failure. errOut, when given, gets the errno.
Socket TcpConnect(uint32_t addrNet, uint16_t port, uint32_t timeoutMs, int* errOut = nullptr);
Socket TcpConnect(const std::string& host, uint16_t port, uint32_t timeoutMs, int* errOut = nullptr);

// Listening TCP socket on addrNet:port (0 for any address / an ephemeral port), with
// SO_REUSEADDR. It is non-blocking so that an accept never hangs: accept through TcpAccept.
Socket TcpListen(uint32_t addrNet, uint16_t port, int backlog = 16);
// Accepts one connection within timeoutMs (QEL_INFINITE: no limit); invalid on time-out or error.
Socket TcpAccept(const Socket& listener, uint32_t timeoutMs, uint32_t* peerAddrNet = nullptr,
                 uint16_t* peerPort = nullptr);
// Local port the socket is bound to (host order), 0 on error.
uint16_t LocalPort(const Socket& s);

// Waits until the descriptor is readable / writable (or in error). Ok, Timeout or Error.
IoResult WaitReadable(int fd, uint32_t timeoutMs);
IoResult WaitWritable(int fd, uint32_t timeoutMs);

// Sends all bytes (MSG_NOSIGNAL), waiting at most timeoutMs for room each time the socket is full.
IoResult SendAll(int fd, const void* data, size_t len, uint32_t timeoutMs = 0xFFFFFFFFu);
// Receives exactly len bytes, waiting at most timeoutMs in all. Closed when the peer
// closed before len bytes arrived; *got (optional) tells how many arrived.
IoResult RecvExact(int fd, void* data, size_t len, uint32_t timeoutMs, size_t* got = nullptr);
// Receives whatever is available (at most len bytes) within timeoutMs.
IoResult RecvSome(int fd, void* data, size_t len, uint32_t timeoutMs, size_t* got);

// UDP socket bound to addrNet:port (SO_REUSEADDR when reuse is set).
Socket UdpBind(uint32_t addrNet, uint16_t port, bool reuse = false);
// Joins a multicast group on the interface with address ifaceNet (0: any).
bool UdpJoinMulticast(const Socket& s, uint32_t groupNet, uint32_t ifaceNet = 0);
bool UdpSendTo(const Socket& s, const void* data, size_t len, uint32_t addrNet, uint16_t port);
// Receives one datagram within timeoutMs; *got is its length (cut to len).
IoResult UdpRecvFrom(const Socket& s, void* data, size_t len, uint32_t timeoutMs, size_t* got,
                     uint32_t* fromAddrNet = nullptr, uint16_t* fromPort = nullptr);

// The first non-loopback IPv4 address of this host in network order, 127.0.0.1 when none.
uint32_t LocalIPv4();
// Every IPv4 address of the interfaces that are up, in network order and the
// system's order, loopback addresses included (127.0.0.1 always among them:
// a device on this machine is reached there, whatever the host name resolves to).
std::vector<uint32_t> LocalIPv4Addresses();

}  // namespace qel
