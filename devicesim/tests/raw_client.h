// A bare client of the command protocol for the simulator's own tests: it
// frames and enciphers requests by hand and reads replies byte by byte, so
// that every fault of the simulator can be seen as it goes over the wire.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "packet.h"
#include "qel/socket.h"

namespace qel::sim::test {

enum class ReadOutcome {
  Ok,          // a whole reply was read and deciphered
  Timeout,     // nothing (more) came in time
  Closed,      // the connection closed before the reply was whole
  BadHeader,   // the packet header was read but cannot start a reply (magic, length)
};

struct RawReply {
  proto::PACKET_HEADER packet{};
  proto::COMMAND_HEADER command{};
  std::vector<uint8_t> payload;
};

class RawClient {
 public:
  bool Connect(uint16_t port, uint32_t timeoutMs = 5000);
  void Close() { sock_.Close(); }
  int fd() const { return sock_.fd(); }

  // Sends one request with this sequence number, enciphered with cipher mode 1.
  bool Send(uint32_t code, const std::vector<uint8_t>& payload, uint32_t sequence);
  bool SendBytes(const std::vector<uint8_t>& bytes);
  // Reads one reply within timeoutMs.
  ReadOutcome Read(RawReply* reply, uint32_t timeoutMs = 5000);
  // Sends and reads; the sequence numbers count up from 0 per client.
  ReadOutcome Call(uint32_t code, const std::vector<uint8_t>& payload, RawReply* reply);
  // Logs in; returns the reply status (or 0xFFFF when no reply came).
  uint16_t Login(const std::string& user, const std::string& password, int32_t* sessionId = nullptr);

 private:
  Socket sock_;
  uint32_t nextSequence_ = 0;
};

std::vector<uint8_t> LoginPayload(const std::string& user, const std::string& password);

}  // namespace qel::sim::test
