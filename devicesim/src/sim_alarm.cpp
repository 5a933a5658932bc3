#include "sim_alarm.h"

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "qel/clock.h"

#include "qel/devicesim/devicesim.h"
#include "qel/socket.h"

namespace qel::sim {

namespace {

// Pause between the pieces of a cut message, long enough for each piece to
// leave as a segment of its own (the connection has no send delay).
constexpr uint32_t kPieceGapMs = 20;
constexpr size_t kHeadSize = 28;
constexpr size_t kShortBodySize = 28;
constexpr size_t kLongBodySize = 36;

void PutU32(std::vector<uint8_t>* out, size_t offset, uint32_t v) { std::memcpy(out->data() + offset, &v, 4); }

uint32_t Deadline(std::chrono::steady_clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<uint32_t>(left.count()) : 0;
}

}  // namespace

std::vector<uint8_t> SimAlarm::Bytes() const {
  std::vector<uint8_t> m(kHeadSize + (longForm ? kLongBodySize : kShortBodySize), 0);
  PutU32(&m, 0, type);
  PutU32(&m, 4, channelMask);
  PutU32(&m, 16, longForm ? 1 : 0);
  std::memcpy(m.data() + 20, deviceIp.data(), 4);
  PutU32(&m, 24, deviceNumber);
  if (longForm) {
    PutU32(&m, 32, static_cast<uint32_t>(time));
    std::memcpy(m.data() + 40, cardData.data(), cardData.size());
  } else {
    const uint32_t words[] = {year, month, day, hour, minute, second};
    for (size_t i = 0; i < std::size(words); ++i) PutU32(&m, kHeadSize + 4 * i, words[i]);
  }
  return m;
}

bool SendAlarmOverTcp(const std::vector<uint8_t>& message, const std::string& host, uint16_t port,
                      const std::vector<size_t>& cuts, uint32_t timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  Socket s = TcpConnect(host, port, timeoutMs);
  if (!s.valid()) return false;
  size_t from = 0;
  std::vector<size_t> bounds = cuts;
  bounds.push_back(message.size());
  for (size_t to : bounds) {
    if (to <= from || to > message.size()) continue;
    if (from > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPieceGapMs));
    if (SendAll(s.fd(), message.data() + from, to - from, Deadline(end)) != IoResult::Ok) return false;
    from = to;
  }
  ::shutdown(s.fd(), SHUT_WR);
  // The listener closes once it has read the message (or given up on it).
  uint8_t sink[64];
  for (;;) {
    size_t got = 0;
    const IoResult r = RecvSome(s.fd(), sink, sizeof sink, Deadline(end), &got);
    if (r == IoResult::Closed) return true;
    if (r != IoResult::Ok) return r == IoResult::Error;  // a reset closes too
  }
}

bool SendAlarmOverUdp(const std::vector<uint8_t>& datagram, const std::string& host, uint16_t port) {
  uint32_t addr = 0;
  if (!ParseIPv4(host, &addr)) return false;
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  return s.valid() && UdpSendTo(s, datagram.data(), datagram.size(), addr, port);
}

namespace {

// The alarm types the client's listener names, in its table order.
constexpr uint32_t kFirstAlarmType = 0x2112;
constexpr uint32_t kAlarmTypeCount = 21;
constexpr uint32_t kCardAlarm = 0x2125;
// How long one alarm may take to deliver before the sender gives up on it.
constexpr uint32_t kAlarmSendTimeoutMs = 3000;

}  // namespace

SimAlarm PeriodicAlarm(uint64_t n, int channels, uint32_t deviceNumber, const std::array<uint8_t, 4>& deviceIp) {
  SimAlarm a;
  a.type = kFirstAlarmType + static_cast<uint32_t>(n % kAlarmTypeCount);
  a.channelMask = 1u << (n % static_cast<uint64_t>(channels < 1 ? 1 : (channels > 32 ? 32 : channels)));
  a.deviceIp = deviceIp;
  a.deviceNumber = deviceNumber;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  a.year = static_cast<uint32_t>(local.tm_year + 1900);
  a.month = static_cast<uint32_t>(local.tm_mon + 1);
  a.day = static_cast<uint32_t>(local.tm_mday);
  a.hour = static_cast<uint32_t>(local.tm_hour);
  a.minute = static_cast<uint32_t>(local.tm_min);
  a.second = static_cast<uint32_t>(local.tm_sec);
  if (a.type == kCardAlarm) {
    a.longForm = true;
    // Local time as seconds since 1970 without a zone, as the device keeps it.
    a.time = static_cast<int32_t>(now + local.tm_gmtoff);
    const char card[] = "CARD0001";
    std::memcpy(a.cardData.data(), card, sizeof card - 1);
  }
  return a;
}

bool PeriodicAlarmSender::Start(const PeriodicAlarmOptions& options, int channels, uint32_t deviceNumber) {
  uint32_t addr = 0;
  if (options.periodMs == 0 || !ParseIPv4(options.host, &addr)) return false;
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = false;
  }
  thread_ = std::thread([this, options, channels, deviceNumber] { Loop(options, channels, deviceNumber); });
  return true;
}

void PeriodicAlarmSender::Stop() {
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

uint64_t PeriodicAlarmSender::Sent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return sent_;
}

void PeriodicAlarmSender::Loop(PeriodicAlarmOptions options, int channels, uint32_t deviceNumber) {
  // The device reports the address the listener is reached from: the
  // listener's own address stands for it on loopback.
  uint32_t hostNet = 0;
  ParseIPv4(options.host, &hostNet);
  std::array<uint8_t, 4> deviceIp{};
  std::memcpy(deviceIp.data(), &hostNet, 4);
  const std::string to = options.host + ":" + std::to_string(options.port);
  log_("periodic alarms to " + to + " every " + std::to_string(options.periodMs) + " ms");
  uint64_t deadline = NowMs() + options.periodMs;
  for (uint64_t n = 0;; ++n) {
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (WaitUntilMs(lock, cv_, deadline, [this] { return stop_; })) break;
    }
    const SimAlarm alarm = PeriodicAlarm(n, channels, deviceNumber, deviceIp);
    const bool ok = SendAlarmOverTcp(alarm.Bytes(), options.host, options.port, {}, kAlarmSendTimeoutMs);
    char type[16];
    std::snprintf(type, sizeof type, "0x%04X", alarm.type);
    log_(std::string("periodic alarm ") + type + " to " + to + (ok ? "" : " failed (no listener there)"));
    if (ok) {
      std::lock_guard<std::mutex> lock(mu_);
      ++sent_;
    }
    // The next deadline keeps the period; a sender that fell behind starts again from now.
    deadline += options.periodMs;
    const uint64_t now = NowMs();
    if (deadline <= now) deadline = now + options.periodMs;
  }
}

}  // namespace qel::sim
