// CDVRSession: one logged-in device. It owns the command connection, runs one
// transaction at a time under its request lock (SendCommand), watches the
// device with its keep-alive thread and caches the device's channel
// configuration for the live-view families.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "QELClientTypes.h"
#include "connection.h"
#include "handles.h"
#include "proto/packet.h"
#include "proto/records.h"

namespace qel::client {

inline constexpr int kCapabilityCount = 10;
// Capability flag 6 (index 5): the device uses the extended channel configuration.
inline constexpr int kCapMultiMask = 5;

// The reply of one request: the deciphered body (command header and payload).
// Reading it never goes past what the device sent: bytes beyond read as zero.
class CommandReply {
 public:
  CommandReply();
  // Stores a deciphered body of n bytes (at most kMaxBodyLength).
  void SetBody(const uint8_t* body, uint32_t n);
  // Payload bytes the device sent (never more than arrived).
  uint32_t PayloadLength() const;
  // Copies the first n payload bytes (n at most kMaxPayloadLength), zeros past
  // the end of what arrived.
  void CopyPayload(void* dst, uint32_t n) const;
  uint32_t U32At(uint32_t payloadOffset) const;

 private:
  std::unique_ptr<uint8_t[]> body_;
  uint32_t bodyLength_ = 0;
};

class CDVRSession final : public CListedObject {
 public:
  CDVRSession();
  ~CDVRSession() override;

  // ---- transport (one transaction at a time) ----
  // Sends one request and checks its reply. The caller holds RequestLock().
  // Returns the reply status, or 1018, 1020, 1051, 1054, 1056; 11 for a payload
  // above kMaxPayloadLength. replyWait: how long this transaction waits for the
  // start of its reply instead of the process-wide full wait (the setting
  // itself stays as it is for every other wait).
  DWORD SendCommand(uint32_t code, const void* payload, uint32_t length, CommandReply* reply,
                    const std::chrono::milliseconds* replyWait = nullptr);
  // The request pattern: 1004 on a broken session, 7 when not logged in, both
  // without sending; otherwise one SendCommand under the request lock.
  DWORD Request(uint32_t code, const void* payload = nullptr, uint32_t length = 0,
                CommandReply* reply = nullptr, const std::chrono::milliseconds* replyWait = nullptr);
  std::mutex& RequestLock() { return requestLock_; }

  // ---- login, device information, keep-alive, logout ----
  bool Connect(const char* ipText, uint16_t port, int* error = nullptr) {
    return connection_.Connect(ipText, port, error);
  }
  DWORD RequestLogin(const char* user, const char* password);
  // Reads the device information; on success updates the session's device
  // type, channel count and capability flags and copies the 1024-byte reply.
  DWORD RequestDeviceInfo(proto::DEVICE_INFO_REPLY* out);
  // Lets the keep-alive start once the login has read what it needs.
  void LoginComplete();
  // Stops the keep-alive and logs out: 0, the logout's result, 7 or 1004.
  DWORD CloseSession();
  // CloseSession, then closes the connection.
  void Close() override;

  // Fills an application's record from a device-information reply and the
  // session's capability flags.
  void FillBriefInfo(const proto::DEVICE_INFO_REPLY& reply, DVR_BRIEF_INFO* info) const;

  // ---- state ----
  int32_t SessionId() const { return sessionId_.load(); }
  bool Broken() const { return broken_.load(); }
  uint32_t DeviceType() const { return deviceType_.load(); }
  uint32_t ChannelCount() const { return channelCount_.load(); }
  uint32_t Capability(int index) const { return capabilities_[index].load(); }
  const char* Ip() const { return ip_; }
  const char* UserName() const { return userName_; }
  const char* Password() const { return password_; }

  // Copies the cached channel configuration of the form the session's
  // capability flags select; false when none of that form has been read.
  bool CachedChannelConfig(void* out, uint32_t size) const;
  // Counts the writes of the channel configuration cache: a reader that saw
  // the same count before copying has nothing new to copy.
  uint32_t ChannelConfigGeneration() const { return cacheGeneration_.load(); }

 private:
  void ComputeCapabilityFlags(const proto::DEVICE_INFO_REPLY& reply);
  DWORD RequestKeepAlive(uint32_t* changeCounter);
  void RefreshChannelCache(bool extended);
  void KeepAliveProc();
  // Waits up to ms for the stop signal; true when stopping.
  bool WaitStop(uint32_t ms);
  void StopKeepAlive();
  // Receives exactly n reply bytes through the read-ahead buffer: n, or a
  // connection code. firstByteDeadline: see DVR_CONNECTION::RecvExact.
  int ReadReply(uint8_t* dst, uint32_t n, const WaitDeadline* firstByteDeadline);

  DVR_CONNECTION connection_;
  char ip_[16] = {};
  char userName_[16] = {};
  char password_[16] = {};
  std::atomic<uint32_t> channelCount_{0};
  std::atomic<uint32_t> deviceType_{proto::kDefaultDeviceType};
  std::array<std::atomic<uint32_t>, kCapabilityCount> capabilities_{};
  std::atomic<int32_t> sessionId_{proto::kNoSessionId};

  // Transport state, touched only under requestLock_.
  std::mutex requestLock_;
  std::unique_ptr<uint8_t[]> sendBuffer_;
  uint32_t sequence_ = 0;
  // Bytes received ahead of the reply being read (a reply's packet header and
  // body usually arrive in one segment; a late reply may be followed by the next).
  std::unique_ptr<uint8_t[]> readAhead_;
  uint32_t readBegin_ = 0;
  uint32_t readEnd_ = 0;

  // Keep-alive.
  std::thread keepAlive_;
  std::mutex stopMu_;
  std::condition_variable stopCv_;
  bool stop_ = false;
  bool loginComplete_ = false;
  std::atomic<bool> broken_{false};
  uint32_t changeCounter_ = 0;  // keep-alive thread only
  int refreshedForm_ = -1;      // form of the last refresh attempt; keep-alive thread only

  // Channel configuration cache: the form read last (-1 none, 0 the 708-byte
  // form, 1 the extended 1668-byte form).
  mutable std::mutex cacheMu_;
  int cacheForm_ = -1;
  std::atomic<uint32_t> cacheGeneration_{0};  // raised under cacheMu_ after each write
  std::array<uint8_t, proto::kChannelConfigSize> channelConfig_{};
  std::array<uint8_t, proto::kChannelConfigExSize> channelConfigEx_{};
};

// Looks a session handle up (1005 on a miss).
std::shared_ptr<CDVRSession> CheckUserHandle(const void* handle);

// Keep-alive intervals in ms: after a success and after a failure.
struct KeepAliveIntervals {
  uint32_t afterSuccessMs;
  uint32_t afterFailureMs;
};
KeepAliveIntervals CurrentKeepAliveIntervals();
inline constexpr int kKeepAliveFailureLimit = 5;

}  // namespace qel::client
