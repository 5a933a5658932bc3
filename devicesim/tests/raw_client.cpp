/*
 * Drives the simulator's command port by hand over one TCP socket. Send builds a packet header,
 * then a command header and payload, enciphers the body in place and writes it. Read takes a reply
 * apart in the opposite order and deciphers it with the cipher the reply's own header names. Call
 * pairs the two under a sequence number the client counts itself, and Login builds on Call.
 */
#include "raw_client.h"

#include <algorithm>
#include <cstring>

#include "QELAssist.h"

namespace qel::sim::test {

bool RawClient::Connect(uint16_t port, uint32_t timeoutMs) {
  uint32_t loopback = 0;
  ParseIPv4("127.0.0.1", &loopback);
  sock_ = TcpConnect(loopback, port, timeoutMs);
  return sock_.valid();
}

bool RawClient::Send(uint32_t code, const std::vector<uint8_t>& payload, uint32_t sequence) {
  const uint32_t plain = proto::kCommandHeaderSize + static_cast<uint32_t>(payload.size());
  // The zero-filled buffer holds the packet header plus the body padded by PaddedBodyLength, so
  // the in-place encipherment has room beyond plain.
  std::vector<uint8_t> packet(proto::kPacketHeaderSize + proto::PaddedBodyLength(plain), 0);
  proto::COMMAND_HEADER ch{proto::kCommandKindRequest, 0, plain, sequence, code};
  uint8_t* body = packet.data() + proto::kPacketHeaderSize;
  std::memcpy(body, &ch, sizeof ch);
  if (!payload.empty()) std::memcpy(body + sizeof ch, payload.data(), payload.size());
  // A non-negative m is the enciphered length; the packet header carries it and the packet is
  // trimmed to it below.
  int m = QEL_ASSIST_Encrypt(CIPHER_RC5, body, static_cast<int>(plain));
  if (m < 0) return false;
  proto::PACKET_HEADER ph{{'Q', 'E'}, proto::kPacketVersion, proto::kRequestCipherMode,
                          static_cast<uint32_t>(m)};
  std::memcpy(packet.data(), &ph, sizeof ph);
  packet.resize(proto::kPacketHeaderSize + static_cast<size_t>(m));
  return SendBytes(packet);
}

bool RawClient::SendBytes(const std::vector<uint8_t>& bytes) {
  return SendAll(sock_.fd(), bytes.data(), bytes.size(), 5000) == IoResult::Ok;
}

namespace {
ReadOutcome Outcome(IoResult r) {
  switch (r) {
    case IoResult::Ok: return ReadOutcome::Ok;
    case IoResult::Timeout: return ReadOutcome::Timeout;
    default: return ReadOutcome::Closed;
  }
}
}  // namespace

ReadOutcome RawClient::Read(RawReply* reply, uint32_t timeoutMs) {
  IoResult r = RecvExact(sock_.fd(), &reply->packet, sizeof reply->packet, timeoutMs);
  if (r != IoResult::Ok) return Outcome(r);
  // A header is refused before any body is read when its magic is wrong, or its length cannot hold
  // a command header, or its length exceeds kMaxBodyLength, which also bounds the allocation
  // below.
  if (!proto::HasPacketMagic(reply->packet) || reply->packet.length > proto::kMaxBodyLength ||
      reply->packet.length < proto::kCommandHeaderSize) {
    return ReadOutcome::BadHeader;
  }
  std::vector<uint8_t> body(proto::PaddedBodyLength(reply->packet.length));
  r = RecvExact(sock_.fd(), body.data(), reply->packet.length, timeoutMs);
  if (r != IoResult::Ok) return Outcome(r);
  int type = proto::CipherTypeForMode(reply->packet.cipherMode);
  if (QEL_ASSIST_Decrypt(type, body.data(), static_cast<int>(reply->packet.length)) < 0) {
    return ReadOutcome::BadHeader;
  }
  std::memcpy(&reply->command, body.data(), sizeof reply->command);
  // The payload ends at the command header's length, capped by the bytes received; the max keeps
  // the range from running backwards, so a length below kCommandHeaderSize gives an empty payload.
  size_t end = std::min<size_t>(reply->command.length, reply->packet.length);
  reply->payload.assign(body.begin() + proto::kCommandHeaderSize,
                        body.begin() + std::max<size_t>(end, proto::kCommandHeaderSize));
  return ReadOutcome::Ok;
}

ReadOutcome RawClient::Call(uint32_t code, const std::vector<uint8_t>& payload, RawReply* reply) {
  // The number is taken before sending, so a failed send still uses one up.
  if (!Send(code, payload, nextSequence_++)) return ReadOutcome::Closed;
  return Read(reply);
}

// A fixed 28-byte layout: up to 20 bytes of user name, then up to 8 of password at offset 20;
// longer strings are cut, shorter ones zero-filled.
std::vector<uint8_t> LoginPayload(const std::string& user, const std::string& password) {
  std::vector<uint8_t> p(28, 0);
  std::memcpy(p.data(), user.data(), std::min<size_t>(user.size(), 20));
  std::memcpy(p.data() + 20, password.data(), std::min<size_t>(password.size(), 8));
  return p;
}

uint16_t RawClient::Login(const std::string& user, const std::string& password, int32_t* sessionId) {
  RawReply reply;
  if (Call(0x01000000, LoginPayload(user, password), &reply) != ReadOutcome::Ok) return 0xFFFF;
  // *sessionId is set from payload bytes 4 to 7 only when at least 8 payload bytes came; otherwise
  // it keeps its value.
  if (sessionId && reply.payload.size() >= 8) std::memcpy(sessionId, reply.payload.data() + 4, 4);
  return reply.command.status;
}

}  // namespace qel::sim::test
