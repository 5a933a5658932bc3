// DVR_CONNECTION: the TCP connection record that sessions, streams, playbacks,
// upgrades and the alarm listener use, with its connect, wait, send and
// exact-receive routines. Every wait lasts ConnectTimeout milliseconds and is
// repeated for ConnectRetries extra rounds.
#pragma once
#include <chrono>
#include <cstdint>

namespace qel::client {

// Results of the wait, send and receive routines (besides a byte count).
inline constexpr int kIoReady = 0;
inline constexpr int kIoClosed = -1;    // the peer closed the connection / nothing sent
inline constexpr int kIoError = -2;     // wait, send or receive error
inline constexpr int kIoTimeout = -3;   // every wait round timed out
inline constexpr int kIoBadSocket = -4; // no socket open

// An instant after which a wait gives up, whatever the wait settings say.
using WaitDeadline = std::chrono::steady_clock::time_point;

// The total time that a full wait (all its rounds) may take.
std::chrono::milliseconds FullWaitTime();

struct DVR_CONNECTION {
  int socket = -1;
  uint16_t port = 0;  // host order
  char ip[16] = {};   // dotted IPv4 text

  DVR_CONNECTION() = default;
  ~DVR_CONNECTION() { Close(); }
  DVR_CONNECTION(const DVR_CONNECTION&) = delete;
  DVR_CONNECTION& operator=(const DVR_CONNECTION&) = delete;

  // Connects to ip:port within the full wait; closes an open socket first.
  // Sets no-delay, keep-alive, no linger and 512 KiB socket buffers.
  // *error (when given) gets the errno of a failed connect.
  bool Connect(const char* ipText, uint16_t port, int* error = nullptr);
  void Close();
  // Wakes a thread blocked on the socket without closing the descriptor.
  void Shutdown();

  // 0 ready; kIoError, kIoTimeout or kIoBadSocket. With a deadline, the wait
  // ends at that instant instead of after the full wait.
  int Wait(bool readable, const WaitDeadline* deadline = nullptr) const;
  // Sends the whole block: the length; or kIoClosed, kIoError, a wait's code.
  int Send(const void* data, int length) const;
  // Receives exactly length bytes: the length (0 for length <= 0); or
  // kIoClosed, kIoError, a wait's code. Each wait for more data gets a full
  // wait of its own; with firstByteDeadline, the waits before the first byte
  // end at that instant.
  int RecvExact(void* buffer, int length, const WaitDeadline* firstByteDeadline = nullptr) const;
  // Receives what has arrived, at least one byte and at most length: the count;
  // or kIoClosed, kIoError, a wait's code. Without a deadline it waits inside
  // the receive call itself (one system call when data is on its way), with the
  // same rounds as Wait.
  int RecvSome(void* buffer, int length, const WaitDeadline* deadline = nullptr);

 private:
  // The receive time-out set on the socket (ms), so that it is set only when the
  // setting changes; 0: none set yet.
  uint32_t recvTimeoutMs_ = 0;
};

}  // namespace qel::client
