// The device's alarm sender: alarm messages to a client's listener, over TCP
// (one message per connection, optionally cut into several segments) or as
// UDP datagrams.
#pragma once
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qel/devicesim/devicesim.h"

namespace qel::sim {

// Connects to host:port, sends the message cut at `cuts` (offsets, ascending;
// a pause before each piece after the first lets it leave as a segment of its
// own), half-closes and waits until the peer closes. True when all went out and
// the peer closed within timeoutMs.
bool SendAlarmOverTcp(const std::vector<uint8_t>& message, const std::string& host, uint16_t port,
                      const std::vector<size_t>& cuts, uint32_t timeoutMs);
// Sends the bytes as one datagram to host:port.
bool SendAlarmOverUdp(const std::vector<uint8_t>& datagram, const std::string& host, uint16_t port);

// The sender of periodic alarms: one thread that waits on the platform clock
// (absolute deadlines, so the period does not drift, and a manual clock in a
// test decides how many alarms go) and sends each alarm over TCP.
class PeriodicAlarmSender {
 public:
  explicit PeriodicAlarmSender(std::function<void(const std::string&)> log) : log_(std::move(log)) {}
  ~PeriodicAlarmSender() { Stop(); }
  PeriodicAlarmSender(const PeriodicAlarmSender&) = delete;
  PeriodicAlarmSender& operator=(const PeriodicAlarmSender&) = delete;

  bool Start(const PeriodicAlarmOptions& options, int channels, uint32_t deviceNumber);
  void Stop();
  uint64_t Sent() const;

 private:
  void Loop(PeriodicAlarmOptions options, int channels, uint32_t deviceNumber);

  std::function<void(const std::string&)> log_;
  std::mutex control_;  // orders Start and Stop
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  uint64_t sent_ = 0;
  std::thread thread_;
};

// The alarm the periodic sender sends as its n-th message (n from 0).
SimAlarm PeriodicAlarm(uint64_t n, int channels, uint32_t deviceNumber, const std::array<uint8_t, 4>& deviceIp);

}  // namespace qel::sim
