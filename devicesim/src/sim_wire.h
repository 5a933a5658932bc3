// The device's end of the command protocol's framing: reading one request
// packet off a connection and building reply packets, with the cipher of
// QELAssist on the body. Faults that break the framing are applied here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "packet.h"
#include "qel/devicesim/devicesim.h"

namespace qel::sim {

struct WireRequest {
  proto::PACKET_HEADER packet{};
  proto::COMMAND_HEADER command{};
  std::vector<uint8_t> payload;
};

enum class ReadResult { Ok, Closed, Malformed };

// Reads one request packet from fd (blocking; a shutdown of the socket ends
// the wait). Malformed: the packet cannot be a request (why says how); the
// device then drops the connection, since it can no longer find packet borders.
ReadResult ReadRequest(int fd, WireRequest* out, std::string* why);

// The reply packet to request: packet header and enciphered body, with the
// framing faults of fault applied (WrongMagic, OverlongBody, WrongSequence,
// WrongKind, cipher mode). A payload above the protocol's limit is cut to it.
// False when the body cannot be enciphered (no cipher key).
bool EncodeReply(const WireRequest& request, const SimReply& reply, const Fault& fault,
                 std::vector<uint8_t>* packet);

}  // namespace qel::sim
