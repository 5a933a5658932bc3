/*
 * Builds stream-command payloads and status-only command wrappers that go through a RawClient, a
 * TCP data connection that reads frame records header first, and a UDP receiver that parses RTP
 * packets whose RFC 2190 fragments FrameAssembler joins back into whole records. A fetch opens a
 * stream with OpenStream, connects a DataConnection, sends its opening and then reads. A push
 * opens an RtpReceiver first, so that its port can go into the open request.
 */
#include "stream_client.h"

#include <sys/socket.h>

#include <cstring>

#include "commands.h"
#include "media.h"

namespace qel::sim::test {

namespace {
uint32_t Loopback() {
  uint32_t a = 0;
  ParseIPv4("127.0.0.1", &a);
  return a;
}
// Big-endian, network order: bytes 12 34 56 78 give 0x12345678.
uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

std::vector<uint8_t> OpenRequest(int32_t channel, int32_t transport, int32_t sessionId,
                                 const std::string& clientAddress, uint16_t clientPort,
                                 bool subStream) {
  proto::STREAM_OPEN_REQUEST q{};
  q.channel = channel;
  q.transport = transport;
  q.sessionId = sessionId;
  uint32_t addr = 0;
  // An empty address leaves addr at 0; the four bytes are copied in the order ParseIPv4 stores
  // them.
  if (!clientAddress.empty()) ParseIPv4(clientAddress, &addr);
  std::memcpy(q.clientAddr, &addr, 4);
  q.clientPort = clientPort;
  q.subStream = subStream ? 1 : 0;
  return RecordBytes(q);
}

std::vector<uint8_t> StreamIdPayload(int32_t id) {
  std::vector<uint8_t> p(4);
  std::memcpy(p.data(), &id, 4);
  return p;
}

uint16_t OpenStream(RawClient& client, const std::vector<uint8_t>& request,
                    SIM_STREAM_OPEN_REPLY* reply) {
  RawReply r;
  if (client.Call(proto::CMD_OPEN_VIDEO_STREAM, request, &r) != ReadOutcome::Ok) return 0xFFFF;
  // The open reply is copied only on status 0 and when enough payload came; otherwise *reply keeps
  // what it held.
  if (r.command.status == 0 && reply != nullptr && r.payload.size() >= sizeof *reply) {
    std::memcpy(reply, r.payload.data(), sizeof *reply);
  }
  return r.command.status;
}

uint16_t StreamCommand(RawClient& client, uint32_t code, int32_t streamId) {
  RawReply r;
  if (client.Call(code, StreamIdPayload(streamId), &r) != ReadOutcome::Ok) return 0xFFFF;
  return r.command.status;
}

std::vector<uint8_t> FrameRecord::Bytes() const {
  std::vector<uint8_t> out(sizeof header + payload.size());
  std::memcpy(out.data(), &header, sizeof header);
  std::copy(payload.begin(), payload.end(), out.begin() + sizeof header);
  return out;
}

bool DataConnection::Connect(uint16_t port) {
  sock_ = TcpConnect(Loopback(), port, kStreamWaitMs);
  return sock_.valid();
}

bool DataConnection::SendOpening(uint32_t kind, int32_t sessionId, int32_t streamId) {
  return SendBytes(RecordBytes(SIM_DATA_OPENING{kind, sessionId, streamId}));
}

bool DataConnection::SendBytes(const std::vector<uint8_t>& bytes) {
  return SendAll(sock_.fd(), bytes.data(), bytes.size(), kStreamWaitMs) == IoResult::Ok;
}

void DataConnection::FinishSending() { ::shutdown(sock_.fd(), SHUT_WR); }

IoResult DataConnection::Read(FrameRecord* record, uint32_t timeoutMs,
                              std::optional<uint32_t> payloadBytes) {
  IoResult r = RecvExact(sock_.fd(), &record->header, sizeof record->header, timeoutMs);
  if (r != IoResult::Ok) return r;
  // payloadBytes overrides the header's size, so a test can read a record whose header lies about
  // its length; the cap is checked before the resize, so a huge size returns Error instead of
  // forcing a huge allocation.
  const uint32_t n = payloadBytes.value_or(record->header.size);
  if (n > kMaxFramePayload) return IoResult::Error;
  record->payload.resize(n);
  return n == 0 ? IoResult::Ok : RecvExact(sock_.fd(), record->payload.data(), n, timeoutMs);
}

// Discards whatever arrives until a receive does not return Ok, so the result is Closed, Timeout
// or an error, whichever ends it first.
IoResult DataConnection::WaitClosed(uint32_t timeoutMs) {
  std::vector<uint8_t> sink(65536);
  for (;;) {
    size_t got = 0;
    IoResult r = RecvSome(sock_.fd(), sink.data(), sink.size(), timeoutMs, &got);
    if (r != IoResult::Ok) return r;
  }
}

bool ParseRtp(const std::vector<uint8_t>& d, RtpPacket* out) {
  if (d.size() < 12) return false;
  // Version is the top two bits of byte 0, marker the top bit of byte 1 and payload type its low
  // seven bits; everything after byte 12 is taken as payload.
  out->version = d[0] >> 6;
  out->marker = (d[1] & 0x80) != 0;
  out->payloadType = d[1] & 0x7F;
  out->sequence = static_cast<uint16_t>(d[2] << 8 | d[3]);
  out->timestamp = Be32(&d[4]);
  out->ssrc = Be32(&d[8]);
  out->payload.assign(d.begin() + 12, d.end());
  return true;
}

bool RtpReceiver::Open() {
  // Port 0 lets the system pick a free port, which LocalPort then reads; a port of 0 from it
  // counts as failure.
  sock_ = UdpBind(Loopback(), 0);
  if (!sock_.valid()) return false;
  // Room for a burst of an unpaced stream.
  int size = 4 << 20;
  ::setsockopt(sock_.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  port_ = LocalPort(sock_);
  return port_ != 0;
}

std::optional<RtpPacket> RtpReceiver::Next(uint32_t timeoutMs) {
  // 64 KiB holds any UDP datagram; a datagram too short for RTP gives nullopt just as a timeout
  // does.
  std::vector<uint8_t> buf(65536);
  size_t got = 0;
  if (UdpRecvFrom(sock_, buf.data(), buf.size(), timeoutMs, &got) != IoResult::Ok)
    return std::nullopt;
  buf.resize(got);
  RtpPacket p;
  if (!ParseRtp(buf, &p)) return std::nullopt;
  return p;
}

bool ParseRfc2190(const std::vector<uint8_t>& payload, Rfc2190Header* out) {
  if (payload.size() < 4) return false;
  const bool f = (payload[0] & 0x80) != 0, p = (payload[0] & 0x40) != 0;
  // F clear gives mode A with a 4-byte header, F set and P clear mode B with 8, both set mode C
  // with 12; SBIT is bits 5 to 3 and EBIT bits 2 to 0. The fields are filled even when false is
  // returned for a payload shorter than its mode's header.
  out->mode = !f ? 'A' : !p ? 'B' : 'C';
  out->size = !f ? 4 : !p ? 8 : 12;
  out->sbit = (payload[0] >> 3) & 7;
  out->ebit = payload[0] & 7;
  return payload.size() >= out->size;
}

bool FrameAssembler::Add(const RtpPacket& packet) {
  Rfc2190Header h;
  if (!ParseRfc2190(packet.payload, &h)) return false;
  auto data = packet.payload.begin() + static_cast<std::ptrdiff_t>(h.size);
  auto end = packet.payload.end();
  // Example: a fragment ending with EBIT 3 keeps the high 5 bits of its last byte and sets
  // pendingBits_ to 5; the next fragment must then have SBIT 5, and the low 3 bits of its first
  // byte are ORed into that byte. A mismatch, or an SBIT with no frame before it, fails.
  if (h.sbit != 0 && data != end) {
    // The first byte's low 8 - SBIT bits complete the byte the last fragment ended in.
    if (pendingBits_ != h.sbit || frame_.empty()) return false;
    frame_.back() = static_cast<uint8_t>(frame_.back() | (*data & ((1u << (8 - h.sbit)) - 1)));
    ++data;
  }
  frame_.insert(frame_.end(), data, end);
  // Each fragment clears the pending bits, so an SBIT merge is accepted only straight after a
  // fragment that ended inside a byte.
  pendingBits_ = 0;
  if (h.ebit != 0 && !frame_.empty()) {
    // The low EBIT bits are masked off so that the next fragment's bits can be ORed into them.
    frame_.back() = static_cast<uint8_t>(frame_.back() & (0xFFu << h.ebit));
    pendingBits_ = 8 - h.ebit;
  }
  return true;
}

}  // namespace qel::sim::test
