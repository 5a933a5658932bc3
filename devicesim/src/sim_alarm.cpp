#include "sim_alarm.h"

#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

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

}  // namespace qel::sim
