/*
 * Keeps one TCP socket and bounds every wait on it by the kit's connect timeout and retry count.
 * Send and RecvExact make non-blocking calls and, when the socket would block, hand over to Wait.
 * Wait polls for readiness in timeout-long rounds, or once until a caller's deadline. RecvSome
 * instead blocks inside recv under an SO_RCVTIMEO that it caches in recvTimeoutMs_. Connect starts
 * with Close, so a record never holds two descriptors, and Close resets every field.
 */
#include "connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qel/socket.h"
#include "sdk_state.h"

namespace qel::client {

namespace {

constexpr int kSocketBufferBytes = 524288;

void SetOptions(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A zero l_onoff leaves lingering off, so close returns at once instead of waiting for unsent
  // data.
  const linger noLinger{0, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
  const int bytes = kSocketBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

// Ok and Timeout keep their meaning; any other wait outcome becomes kIoError.
int WaitCode(IoResult r) {
  switch (r) {
    case IoResult::Ok: return kIoReady;
    case IoResult::Timeout: return kIoTimeout;
    default: return kIoError;
  }
}

}  // namespace

// The product is taken in 64 bits so a large retry count cannot wrap. For example, 3000 ms with 2
// retries gives 9000 ms.
std::chrono::milliseconds FullWaitTime() {
  return std::chrono::milliseconds(static_cast<int64_t>(ConnectTimeout()) *
                                   (static_cast<int64_t>(ConnectRetries()) + 1));
}

bool DVR_CONNECTION::Connect(const char* ipText, uint16_t toPort, int* error) {
  Close();
  uint32_t addr = 0;
  // Preset so that a missing or unparsable address reports EINVAL.
  if (error != nullptr) *error = EINVAL;
  if (ipText == nullptr || !ParseIPv4(ipText, &addr)) return false;
  const int64_t waitMs = FullWaitTime().count();
  // The full wait is clamped to 0x7FFFFFFF so the cast to uint32_t keeps the value.
  Socket s = TcpConnect(addr, toPort, static_cast<uint32_t>(std::min<int64_t>(waitMs, 0x7FFFFFFF)), error);
  if (!s.valid()) return false;
  SetOptions(s.fd());
  socket = s.Release();
  port = toPort;
  std::memset(ip, 0, sizeof ip);
  // At most 15 characters are copied, so the byte zeroed by the memset stays as the terminator.
  std::memcpy(ip, ipText, strnlen(ipText, sizeof ip - 1));
  return true;
}

void DVR_CONNECTION::Close() {
  if (socket >= 0) {
    ::close(socket);
    socket = -1;
  }
  // Zeroed so that the next socket gets SO_RCVTIMEO set again on its first RecvSome.
  recvTimeoutMs_ = 0;
  port = 0;
  std::memset(ip, 0, sizeof ip);
}

void DVR_CONNECTION::Shutdown() {
  // The descriptor stays open, so its number cannot be handed to a new socket while the woken
  // thread still uses it.
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

int DVR_CONNECTION::Wait(bool readable, const WaitDeadline* deadline) const {
  if (socket < 0) return kIoBadSocket;
  auto waitOnce = [&](uint32_t ms) {
    return WaitCode(readable ? WaitReadable(socket, ms) : WaitWritable(socket, ms));
  };
  if (deadline != nullptr) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of 0. A deadline already past clamps to one
    // zero-length poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                                   std::chrono::steady_clock::now());
    return waitOnce(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)));
  }
  const uint32_t timeoutMs = ConnectTimeout();
  const uint32_t rounds = ConnectRetries() + 1;
  int r = kIoTimeout;
  // Only a timeout starts another round; ready or error ends the loop. With 2 retries, that is at
  // most three waits of timeoutMs.
  for (uint32_t i = 0; i < rounds && r == kIoTimeout; ++i) r = waitOnce(timeoutMs);
  return r;
}

int DVR_CONNECTION::Send(const void* data, int length) const {
  if (socket < 0) return kIoBadSocket;
  const char* p = static_cast<const char*>(data);
  int sent = 0;
  while (sent < length) {
    // MSG_NOSIGNAL keeps a dead peer from raising SIGPIPE. MSG_DONTWAIT turns a full buffer into
    // EAGAIN, so waiting goes through Wait's bounded rounds.
    const ssize_t n = ::send(socket, p + sent, static_cast<size_t>(length - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int w = Wait(false);
      if (w != kIoReady) return w;
      continue;
    }
    // kIoClosed only when nothing was sent. Once part of the block is out, the stream is cut
    // mid-message, which is kIoError.
    if (n == 0 || errno == EPIPE || errno == ECONNRESET) return sent > 0 ? kIoError : kIoClosed;
    return kIoError;
  }
  return sent;
}

int DVR_CONNECTION::RecvExact(void* buffer, int length, const WaitDeadline* firstByteDeadline) const {
  if (length <= 0) return 0;
  if (socket < 0) return kIoBadSocket;
  char* p = static_cast<char*>(buffer);
  int got = 0;
  while (got < length) {
    const ssize_t n = ::recv(socket, p + got, static_cast<size_t>(length - got), MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    // Bytes already received are dropped; the caller only learns that the peer closed.
    if (n == 0) return kIoClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno == ECONNRESET ? kIoClosed : kIoError;
    // The deadline applies only before the first byte; each later stall gets a full wait of its
    // own.
    const int w = Wait(true, got == 0 ? firstByteDeadline : nullptr);
    if (w != kIoReady) return w;
  }
  return got;
}

int DVR_CONNECTION::RecvSome(void* buffer, int length, const WaitDeadline* deadline) {
  if (length <= 0) return 0;
  if (socket < 0) return kIoBadSocket;
  const uint32_t timeoutMs = ConnectTimeout();
  // This path is needed for a timeout of 0, since a zero SO_RCVTIMEO would mean blocking forever.
  // Here Wait makes zero-length polls.
  if (deadline != nullptr || timeoutMs == 0) {
    // A wait that ends at an instant, or a zero-length check: poll, then take.
    for (;;) {
      const int w = Wait(true, deadline);
      if (w != kIoReady) return w;
      // An EAGAIN after readiness loops back to Wait, which with a deadline waits only for the
      // time still left.
      const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return kIoClosed;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return errno == ECONNRESET ? kIoClosed : kIoError;
      }
    }
  }
  // Because timeoutMs 0 never gets here, the 0 that Close stores always forces the first set.
  if (recvTimeoutMs_ != timeoutMs) {
    // For example, 2500 ms becomes {2 s, 500000 us}.
    const timeval tv{static_cast<time_t>(timeoutMs / 1000),
                     static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return kIoError;
    recvTimeoutMs_ = timeoutMs;
  }
  const uint32_t rounds = ConnectRetries() + 1;
  for (uint32_t round = 0;;) {
    const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(length), 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kIoClosed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Each EAGAIN is one expired SO_RCVTIMEO. EINTR does not count a round, so with 2 retries
      // the third expiry gives kIoTimeout.
      if (++round >= rounds) return kIoTimeout;
      continue;
    }
    return errno == ECONNRESET ? kIoClosed : kIoError;
  }
}

}  // namespace qel::client
