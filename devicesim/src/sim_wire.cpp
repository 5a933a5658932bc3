/*
 * Reads request packets from a client and builds reply packets: a packet header, then a body
 * enciphered through QELAssist whose first part is a command header. ReadRequest checks the packet
 * header, deciphers the body and checks the command length before splitting off the payload.
 * EncodeReply does the reverse, and a Fault makes it build a faulty reply: wrong kind, wrong
 * sequence, wrong magic, another key or an overlong announced length.
 */
#include "sim_wire.h"

#include <algorithm>
#include <cstring>

#include "QELAssist.h"
#include "qel/socket.h"
#include "qel/wintypes.h"

namespace qel::sim {

using proto::COMMAND_HEADER;
using proto::PACKET_HEADER;

ReadResult ReadRequest(int fd, WireRequest* out, std::string* why) {
  PACKET_HEADER ph;
  // Closed means the connection ended or a read failed; Malformed also leaves a reason in why.
  if (RecvExact(fd, &ph, sizeof ph, QEL_INFINITE) != IoResult::Ok) return ReadResult::Closed;
  if (!proto::HasPacketMagic(ph)) {
    *why = "packet magic is not \"QE\"";
    return ReadResult::Malformed;
  }
  if (ph.length < proto::kCommandHeaderSize || ph.length > proto::kMaxBodyLength) {
    *why = "body length " + std::to_string(ph.length) + " outside 16..20480";
    return ReadResult::Malformed;
  }
  // Room for the cipher's whole blocks.
  std::vector<uint8_t> body(proto::PaddedBodyLength(ph.length));
  // Only ph.length bytes are read; the rest of the padded buffer stays zero.
  if (RecvExact(fd, body.data(), ph.length, QEL_INFINITE) != IoResult::Ok) return ReadResult::Closed;
  int type = proto::CipherTypeForMode(ph.cipherMode);
  if (QEL_ASSIST_Decrypt(type, body.data(), static_cast<int>(ph.length)) < 0) {
    *why = "body cannot be deciphered (is QEL_ASSIST_KEY set?)";
    return ReadResult::Malformed;
  }
  COMMAND_HEADER ch;
  std::memcpy(&ch, body.data(), sizeof ch);
  // ch.length counts the command header and the payload, so the payload runs from
  // kCommandHeaderSize up to ch.length within the deciphered body.
  if (ch.length < proto::kCommandHeaderSize || ch.length > ph.length) {
    // A body enciphered under another key deciphers to bytes without meaning.
    *why = "command length " + std::to_string(ch.length) + " outside 16.." + std::to_string(ph.length) +
           ": the body does not decipher to a command; the client's cipher key may differ from this"
           " device's (QEL_ASSIST_KEY)";
    return ReadResult::Malformed;
  }
  out->packet = ph;
  out->command = ch;
  out->payload.assign(body.begin() + proto::kCommandHeaderSize, body.begin() + ch.length);
  return ReadResult::Ok;
}

bool EncodeReply(const WireRequest& request, const SimReply& reply, const Fault& fault,
                 std::vector<uint8_t>* packet) {
  // A payload longer than kMaxPayloadLength is cut to that length.
  const size_t n = std::min<size_t>(reply.payload.size(), proto::kMaxPayloadLength);
  const uint32_t plain = proto::kCommandHeaderSize + static_cast<uint32_t>(n);
  packet->assign(proto::kPacketHeaderSize + proto::PaddedBodyLength(plain), 0);
  uint8_t* body = packet->data() + proto::kPacketHeaderSize;

  COMMAND_HEADER ch{};
  // WrongKind marks the reply as a request.
  ch.kind = fault.kind == FaultKind::WrongKind ? proto::kCommandKindRequest
                                               : proto::kCommandKindReply;
  ch.status = reply.status;
  ch.length = plain;
  // WrongSequence answers with the request's sequence plus one.
  ch.sequence = request.command.sequence + (fault.kind == FaultKind::WrongSequence ? 1 : 0);
  ch.command = request.command.command;
  std::memcpy(body, &ch, sizeof ch);
  if (n != 0) std::memcpy(body + sizeof ch, reply.payload.data(), n);

  const int cipherType = proto::CipherTypeForMode(fault.cipherMode);
  int enciphered = QEL_ASSIST_Encrypt(cipherType, body, static_cast<int>(plain));
  // OtherKey enciphers the already enciphered body a second time, so a client that deciphers once
  // gets bytes without meaning.
  if (enciphered >= 0 && fault.kind == FaultKind::OtherKey) {
    // The padded length stays: the cipher works on whole blocks.
    enciphered = QEL_ASSIST_Encrypt(cipherType, body, enciphered);
  }
  if (enciphered < 0) return false;
  // The packet is cut to the header plus the enciphered length that was returned.
  packet->resize(proto::kPacketHeaderSize + static_cast<size_t>(enciphered));

  PACKET_HEADER ph{};
  ph.magic[0] = proto::kPacketMagic0;
  ph.magic[1] = fault.kind == FaultKind::WrongMagic ? 'X' : proto::kPacketMagic1;
  ph.version = proto::kPacketVersion;
  ph.cipherMode = fault.cipherMode;
  ph.length = static_cast<uint32_t>(enciphered);
  if (fault.kind == FaultKind::OverlongBody) {
    // Announce one byte more than a body may have; the body itself never follows.
    ph.length = proto::kMaxBodyLength + 1;
    packet->resize(proto::kPacketHeaderSize);
  }
  std::memcpy(packet->data(), &ph, sizeof ph);
  return true;
}

}  // namespace qel::sim
