// The device's alarm sender: alarm messages to a client's listener, over TCP
// (one message per connection, optionally cut into several segments) or as
// UDP datagrams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::sim {

// Connects to host:port, sends the message cut at `cuts` (offsets, ascending;
// a pause before each piece after the first lets it leave as a segment of its
// own), half-closes and waits until the peer closes. True when all went out and
// the peer closed within timeoutMs.
bool SendAlarmOverTcp(const std::vector<uint8_t>& message, const std::string& host, uint16_t port,
                      const std::vector<size_t>& cuts, uint32_t timeoutMs);
// Sends the bytes as one datagram to host:port.
bool SendAlarmOverUdp(const std::vector<uint8_t>& datagram, const std::string& host, uint16_t port);

}  // namespace qel::sim
