// Frame records and their RTP / RFC 2190 packets.
#include "rtp_packetiser.h"

#include <algorithm>

namespace qel::rtptest {

namespace {

// PutLe32 overwrites four existing bytes least significant first, for the frame header; PutBe32
// appends a word in network order, for RTP and RFC 2190 headers.
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBe32(Bytes* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The RFC 2190 payload header of fragment `index` of a frame. Only F, P, SBIT
// and EBIT matter to a receiver that reassembles frame records; the other
// fields get plausible H.263 values.
Bytes Rfc2190Header(Rfc2190Mode mode, unsigned sbit, unsigned ebit, bool intra, size_t index,
                    uint32_t timestamp) {
  const uint32_t src = 3;  // CIF
  const uint32_t tr = (timestamp / 3003) & 0xFF;
  // SBIT, EBIT and SRC sit at the same positions in the first word of every mode, which is what
  // lets the receiver read the bit counts before knowing the mode.
  const uint32_t bits = sbit << 27 | ebit << 24 | src << 21;
  Bytes h;
  if (mode == Rfc2190Mode::A) {
    PutBe32(&h, bits | (intra ? 0u : 1u) << 20 | tr);
    return h;
  }
  const uint32_t quant = 8;
  const uint32_t gobn = index % 18;
  const uint32_t mba = index % 396;
  const uint32_t f = 1u << 31;
  // F marks modes B and C, and P is set only for C; the header size then comes out as 4, 8 or 12
  // bytes.
  const uint32_t p = mode == Rfc2190Mode::C ? 1u << 30 : 0u;
  PutBe32(&h, f | p | bits | quant << 16 | gobn << 11 | mba << 2);
  PutBe32(&h, (intra ? 0u : 1u) << 31 | 5u << 21 | 3u << 14);  // I, HMV1, VMV1
  if (mode == Rfc2190Mode::C) PutBe32(&h, tr);
  return h;
}

}  // namespace

Bytes MakeFrameRecord(const FrameRecordSpec& s) {
  // Bytes 6, 7, 24 and 25 are never written and stay zero.
  Bytes r(kFrameHeaderSize + s.payloadSize);
  PutLe32(&r[0], kFrameMagic);
  r[4] = s.type;
  r[5] = s.channel;
  PutLe32(&r[8], s.payloadSize);
  PutLe32(&r[12], s.sequence);
  PutLe32(&r[16], s.seconds);
  PutLe32(&r[20], s.tick);
  r[26] = 25;
  r[27] = s.keyFrame ? 1 : 0;
  for (uint32_t i = 0; i < s.payloadSize; ++i) {
    // Masking with 0x7F keeps each byte below 0x80. For example, sequence 1 and i 300 give 31 +
    // 2100 + 1 = 2132, which becomes 84.
    r[kFrameHeaderSize + i] = static_cast<uint8_t>((s.sequence * 31 + i * 7 + (i >> 8)) & 0x7F);
  }
  return r;
}

size_t Rfc2190HeaderSize(Rfc2190Mode mode) {
  return mode == Rfc2190Mode::A ? 4 : mode == Rfc2190Mode::B ? 8 : 12;
}

Bytes BuildRtpPacket(const RtpPacketFields& f, const uint8_t* payload, size_t size) {
  Bytes p;
  p.reserve(kRtpHeaderBytes + size);
  p.push_back(0x80);  // version 2
  p.push_back(static_cast<uint8_t>((f.marker ? 0x80 : 0) | (f.payloadType & 0x7F)));
  p.push_back(static_cast<uint8_t>(f.sequence >> 8));
  p.push_back(static_cast<uint8_t>(f.sequence));
  PutBe32(&p, f.timestamp);
  PutBe32(&p, f.ssrc);
  p.insert(p.end(), payload, payload + size);
  return p;
}

Bytes RtpPacketiser::Packet(uint8_t payloadType, bool marker, uint32_t timestamp,
                            const uint8_t* payload, size_t size) {
  // next_ is a uint16_t, so after 65535 the numbering wraps to 0.
  return BuildRtpPacket({payloadType, marker, next_++, timestamp, ssrc_}, payload, size);
}

Bytes RtpPacketiser::PacketiseRecord(uint8_t payloadType, const Bytes& record, uint32_t timestamp,
                                     bool marker) {
  return Packet(payloadType, marker, timestamp, record.data(), record.size());
}

std::vector<Bytes> RtpPacketiser::PacketiseFrame(const Bytes& record, uint32_t timestamp,
                                                 const FragmentPlan& plan) {
  const size_t n = record.size();
  const size_t step = std::max<size_t>(plan.bytesPerPacket, 1);
  // The key-frame flag is read from byte 27; a record shorter than the header counts as not intra.
  const bool intra = n >= kFrameHeaderSize && record[27] == 1;
  std::vector<Bytes> packets;
  unsigned sbit = 0;
  // The index == 0 test makes an empty record still yield one packet holding only the payload
  // header.
  for (size_t start = 0, index = 0; start < n || index == 0; start += step, ++index) {
    const size_t end = std::min(start + step, n);  // next fragment starts here
    const bool last = end >= n;
    // A split fragment also carries the high bits of the byte the next one starts with.
    const unsigned ebit = plan.splitInsideBytes && !last ? 1 + index % 7 : 0;
    const size_t stop = ebit != 0 ? end + 1 : end;
    Bytes payload = Rfc2190Header(plan.mode, sbit, ebit, intra, index, timestamp);
    const size_t dataStart = payload.size();
    payload.insert(payload.end(), record.begin() + static_cast<std::ptrdiff_t>(start),
                   record.begin() + static_cast<std::ptrdiff_t>(stop));
    if (sbit != 0) {
      // Ignored high bits of the shared byte: garbage that a receiver must mask off.
      const uint8_t low = static_cast<uint8_t>((1u << (8 - sbit)) - 1);
      // The low 8 - sbit bits are kept and the high sbit bits are inverted. With sbit 5, 0xCD
      // becomes 0x05 | 0x30 = 0x35.
      payload[dataStart] = static_cast<uint8_t>((payload[dataStart] & low) | (~payload[dataStart] & ~low));
    }
    if (ebit != 0) payload.back() &= static_cast<uint8_t>(0xFFu << ebit);
    packets.push_back(Packet(34, last && plan.markLast, timestamp, payload.data(), payload.size()));
    // The next fragment starts at end, the byte just shared, and takes its low 8 - ebit bits.
    sbit = ebit != 0 ? 8 - ebit : 0;
    if (last) break;
  }
  return packets;
}

}  // namespace qel::rtptest
