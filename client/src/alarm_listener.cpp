// The alarm listener: start and stop, the TCP and UDP threads, the decoding of
// a message into DVR_ALARM_INFO and the call of the message callback.
//
// Both threads block in poll on their socket and on a wake descriptor that the
// stop signals, so a stop never waits on a time-out and nothing spins.
#include "alarm_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connection.h"
#include "qel/socket.h"
#include "sdk_state.h"

namespace qel::client {

struct AlarmListenerState {
  // The listener lock: guards the callback and its user value and is held
  // around every call of the callback (re-entrant for the callback itself).
  RecursiveLock lock;
  DVR_MESSAGE_CALLBACK callback = nullptr;
  void* user = nullptr;

  // Orders starts and stops and guards the members below; the listener
  // threads never take it, so a stop can wait for them while holding it.
  std::mutex control;
  int tcpSocket = -1;
  int udpSocket = -1;
  int wakeFd = -1;  // readable once the threads are to end
  std::thread tcpThread;
  std::thread udpThread;

  // A side runs while its thread has not been joined. The caller holds control.
  bool Running() const { return tcpThread.joinable() || udpThread.joinable(); }
};

AlarmListenerState& AlarmListener() {
  // Kept to the end of the process, like the handle lists.
  static AlarmListenerState* state = new AlarmListenerState();
  return *state;
}

namespace {

[[maybe_unused]] const AlarmListenerState& g_loadTimeListener = AlarmListener();

// A datagram is received into a buffer of this size (a message needs 64 bytes at most).
constexpr size_t kDatagramBufferSize = 512;
// Pause after a failed accept or receive, so that a lasting failure (no
// descriptors left, say) does not turn the loop into a spin.
constexpr int kFailurePauseMs = 1;
constexpr int32_t kAlarmInfoLength = sizeof(DVR_ALARM_INFO);
constexpr uint32_t kChannelMaskBits = 16;

using Clock = std::chrono::steady_clock;

// ---- waiting ----------------------------------------------------------------------------

enum class Ready { Data, Stop, Timeout, Error };

// Waits until fd is readable or the listener stops; timeoutMs -1: no limit.
Ready WaitReadableOrStop(int fd, int wakeFd, int timeoutMs) {
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Ready::Error;
    if (fds[1].revents != 0) return Ready::Stop;
    if (n == 0) return Ready::Timeout;
    return Ready::Data;
  }
}

void PauseAfterFailure(int wakeFd) {
  pollfd wake{wakeFd, POLLIN, 0};
  ::poll(&wake, 1, kFailurePauseMs);
}

// ---- delivery ---------------------------------------------------------------------------

void Deliver(const uint8_t* message, size_t length) {
  DVR_ALARM_INFO info;
  char ipText[16];
  if (!DecodeAlarmMessage(message, length, &info, ipText)) {
    QEL_CLIENT_DEBUG(3, "alarm message of %u bytes, without every field read: dropped",
                     static_cast<unsigned>(length));
    return;
  }
  AlarmListenerState& l = AlarmListener();
  LockGuard lk(l.lock);
  if (l.callback != nullptr) l.callback(DVR_MSG_ALARM, ipText, &info, kAlarmInfoLength, l.user);
}

// ---- the two threads ----------------------------------------------------------------------

// One accepted TCP connection whose message is still coming. The whole message
// must arrive within one full wait of the kit's settings from the accept.
struct AlarmConnection {
  int fd = -1;
  Clock::time_point deadline;
  size_t got = 0;
  uint8_t message[kAlarmMaxMessageSize];

  // The bytes still missing: the head first, then the body its format asks for.
  size_t Missing() const {
    if (got < kAlarmHeadSize) return kAlarmHeadSize - got;
    ALARM_MESSAGE_HEAD head;
    std::memcpy(&head, message, sizeof head);
    return AlarmMessageSize(head) - got;
  }
};

enum class ReadStep { More, Whole, Gone };

// Takes what has arrived on a readable connection, however the device's
// segments cut the message.
ReadStep ReadAvailable(AlarmConnection& c) {
  for (;;) {
    const size_t missing = c.Missing();
    if (missing == 0) return ReadStep::Whole;
    const ssize_t r = ::recv(c.fd, c.message + c.got, missing, MSG_DONTWAIT);
    if (r > 0) {
      c.got += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadStep::More;
    return ReadStep::Gone;  // closed before the message was whole, or failed
  }
}

// Serves every accepted connection side by side in one poll, so that an idle
// or slow peer never holds back another device's alarm. At most
// kAlarmMaxConnections are open; a new connection beyond them ends the oldest.
void ListenTcp(int listenFd, int wakeFd) {
  std::deque<std::unique_ptr<AlarmConnection>> open;
  std::vector<pollfd> fds;
  auto drop = [&open](size_t i) {
    ::close(open[i]->fd);
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
  };
  auto dropAll = [&open] {
    for (auto& c : open) ::close(c->fd);
    open.clear();
  };
  for (;;) {
    // Connections past their deadline are given up; the nearest deadline left bounds the wait.
    const Clock::time_point now = Clock::now();
    int timeoutMs = -1;
    for (size_t i = open.size(); i-- > 0;) {
      if (open[i]->deadline <= now) {
        drop(i);
        continue;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(open[i]->deadline - now).count();
      const int ms = static_cast<int>(std::min<int64_t>(left, 0x7FFFFFFF));
      timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
    }
    fds.assign({{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}});
    for (const auto& c : open) fds.push_back({c->fd, POLLIN, 0});
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PauseAfterFailure(wakeFd);
      continue;
    }
    if (fds[0].revents != 0) {
      dropAll();
      return;
    }
    // Connections first (their poll entries follow the order of open), from the back
    // so that dropping one leaves the indices before it in place.
    for (size_t i = open.size(); i-- > 0;) {
      if (fds[i + 2].revents == 0) continue;
      const ReadStep step = ReadAvailable(*open[i]);
      if (step == ReadStep::More) continue;
      // The device's connection stays open until its message has been handed on.
      if (step == ReadStep::Whole) Deliver(open[i]->message, open[i]->got);
      drop(i);
    }
    if (fds[1].revents == 0) continue;
    for (;;) {
      const int conn = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) PauseAfterFailure(wakeFd);
        break;
      }
      if (open.size() >= kAlarmMaxConnections) drop(0);
      auto c = std::make_unique<AlarmConnection>();
      c->fd = conn;
      c->deadline = Clock::now() + FullWaitTime();
      open.push_back(std::move(c));
    }
  }
}

void ListenUdp(int udpFd, int wakeFd) {
  uint8_t datagram[kDatagramBufferSize];
  for (;;) {
    const Ready ready = WaitReadableOrStop(udpFd, wakeFd, -1);
    if (ready == Ready::Stop) return;
    if (ready != Ready::Data) {
      PauseAfterFailure(wakeFd);
      continue;
    }
    const ssize_t n = ::recv(udpFd, datagram, sizeof datagram, MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) PauseAfterFailure(wakeFd);
      continue;
    }
    // Only the bytes of this datagram count: one without every field read is dropped in Deliver.
    Deliver(datagram, static_cast<size_t>(n));
  }
}

std::thread StartListenerThread(void (*body)(int, int), int fd, int wakeFd) {
  return std::thread([body, fd, wakeFd] {
    try {
      body(fd, wakeFd);
    } catch (...) {
      PrintWorkerException(&AlarmListener());
    }
  });
}

// ---- sockets ---------------------------------------------------------------------------------

// Opens one side: the socket, or -1 with the error code in *code.
int OpenSide(int type, const sockaddr_in& addr, DWORD* code) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *code = DVR_ERR_SOCKET_CREATE;
    return -1;
  }
  if (type == SOCK_STREAM) {
    // A port whose earlier connections linger in TIME_WAIT can be listened on
    // again at once; a port that another socket listens on is still refused.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    *code = DVR_ERR_SOCKET_SET;
    return -1;
  }
  if (type == SOCK_STREAM && ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    *code = DVR_ERR_SOCKET_LISTEN;
    return -1;
  }
  *code = 0;
  return fd;
}

void CloseFd(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// Stops both threads and clears the callback. The caller holds l.control.
bool StopLocked(AlarmListenerState& l) {
  const bool wasRunning = l.Running();
  {
    LockGuard lk(l.lock);
    l.callback = nullptr;
    l.user = nullptr;
  }
  if (l.wakeFd >= 0) {
    const uint64_t one = 1;
    (void)!::write(l.wakeFd, &one, sizeof one);
  }
  if (l.tcpThread.joinable()) l.tcpThread.join();
  if (l.udpThread.joinable()) l.udpThread.join();
  CloseFd(&l.tcpSocket);
  CloseFd(&l.udpSocket);
  CloseFd(&l.wakeFd);
  return wasRunning;
}

// Opens both sides and starts their threads: 0, or the error code.
DWORD StartLocked(AlarmListenerState& l, const char* localIp, uint16_t port) {
  StopLocked(l);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  // Text that does not parse names no local address: neither side can be bound.
  if (localIp != nullptr && !ParseIPv4(localIp, &addr.sin_addr.s_addr)) return DVR_ERR_SOCKET_SET;

  DWORD tcpCode = 0;
  DWORD udpCode = 0;
  l.tcpSocket = OpenSide(SOCK_STREAM, addr, &tcpCode);
  l.udpSocket = OpenSide(SOCK_DGRAM, addr, &udpCode);
  if (l.tcpSocket < 0 && l.udpSocket < 0) return tcpCode;
  l.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (l.wakeFd < 0) {
    StopLocked(l);
    return DVR_ERR_SOCKET_CREATE;
  }
  try {
    if (l.tcpSocket >= 0) l.tcpThread = StartListenerThread(ListenTcp, l.tcpSocket, l.wakeFd);
    if (l.udpSocket >= 0) l.udpThread = StartListenerThread(ListenUdp, l.udpSocket, l.wakeFd);
  } catch (const std::system_error&) {
    StopLocked(l);
    return DVR_ERR_THREAD;
  }
  return 0;
}

}  // namespace

size_t AlarmMessageSize(const ALARM_MESSAGE_HEAD& head) {
  return kAlarmHeadSize + (head.format == 0 ? sizeof(ALARM_SHORT_BODY) : sizeof(ALARM_LONG_BODY));
}

size_t AlarmFieldsSize(const ALARM_MESSAGE_HEAD& head) {
  if (head.format == 0) return kAlarmHeadSize + offsetof(ALARM_SHORT_BODY, unread52);
  if (head.type == DVR_ALARM_CARD_NUMBER) return kAlarmHeadSize + sizeof(ALARM_LONG_BODY);
  return kAlarmHeadSize + offsetof(ALARM_LONG_BODY, unread36);
}

bool DecodeAlarmMessage(const uint8_t* message, size_t length, DVR_ALARM_INFO* info, char ipText[16]) {
  if (length < kAlarmHeadSize) return false;
  ALARM_MESSAGE_HEAD head;
  std::memcpy(&head, message, sizeof head);
  if (length < AlarmFieldsSize(head)) return false;
  // The body as far as it came; the bytes after the fields read count as zero.
  uint8_t bodyBytes[sizeof(ALARM_LONG_BODY)] = {};
  std::memcpy(bodyBytes, message + kAlarmHeadSize,
              std::min(length, AlarmMessageSize(head)) - kAlarmHeadSize);

  std::memset(info, 0, sizeof *info);
  info->dwAlarmType = head.type;
  for (uint32_t bit = 0; bit < kChannelMaskBits; ++bit) {
    if ((head.channelMask >> bit) & 1u) {
      info->dwChannel = bit + 1;
      break;
    }
  }
  std::memcpy(info->byDeviceIP, head.deviceIp, sizeof info->byDeviceIP);
  info->dwDeviceNumber = head.deviceNumber;
  std::snprintf(ipText, 16, "%u.%u.%u.%u", head.deviceIp[0], head.deviceIp[1], head.deviceIp[2],
                head.deviceIp[3]);

  if (head.format == 0) {
    ALARM_SHORT_BODY body;
    std::memcpy(&body, bodyBytes, sizeof body);
    info->dwYear = body.year;
    info->dwMonth = body.month;
    info->dwDay = body.day;
    info->dwHour = body.hour;
    info->dwMinute = body.minute;
    info->dwSecond = body.second;
    return true;
  }
  ALARM_LONG_BODY body;
  std::memcpy(&body, bodyBytes, sizeof body);
  SYSTEMTIME st{};
  if (body.time >= 0 && UnixToSystemTime(body.time, &st)) {
    info->dwYear = st.wYear;
    info->dwMonth = st.wMonth;
    info->dwDay = st.wDay;
    info->dwHour = st.wHour;
    info->dwMinute = st.wMinute;
    info->dwSecond = st.wSecond;
  }
  if (head.type == DVR_ALARM_CARD_NUMBER) std::memcpy(info->byCardData, body.cardData, sizeof info->byCardData);
  return true;
}

bool StopAlarmListener() {
  AlarmListenerState& l = AlarmListener();
  std::lock_guard<std::mutex> control(l.control);
  return StopLocked(l);
}

}  // namespace qel::client

using namespace qel::client;

extern "C" {

QEL_EXPORT BOOL QEL_CALL QEL_DVR_StartListen(const char* localIp, WORD port) {
  if (!KitStarted()) return StoreResult(DVR_ERR_NOT_INIT);
  AlarmListenerState& l = AlarmListener();
  std::lock_guard<std::mutex> control(l.control);
  if (l.Running()) return StoreResult(DVR_ERR_LISTEN_ON);
  return StoreResult(StartLocked(l, localIp, port));
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopListen(void) {
  AlarmListenerState& l = AlarmListener();
  std::lock_guard<std::mutex> control(l.control);
  if (!l.Running()) return StoreResult(DVR_ERR_LISTEN_OFF);
  StopLocked(l);
  return StoreResult(0);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDVRMsgCallBack(DVR_MESSAGE_CALLBACK callback, void* user) {
  AlarmListenerState& l = AlarmListener();
  qel::LockGuard lk(l.lock);
  l.callback = callback;
  l.user = user;
  return TRUE;
}

}  // extern "C"
