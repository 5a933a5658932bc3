// The sending side of an RTP live stream, as a device produces it: frame
// records (28-byte frame header plus payload) cut into RTP packets of payload
// type 34 with an RFC 2190 payload header (mode A, B or C) in front of each
// fragment, and small records sent whole as payload type 97 or 98. Used by the
// receiver's tests and by the device simulator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel::rtptest {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kFrameMagic = 0xBF9D1FDB;
inline constexpr size_t kFrameHeaderSize = 28;
inline constexpr size_t kRtpHeaderBytes = 12;

struct FrameRecordSpec {
  uint8_t type = 2;  // frame type
  uint8_t channel = 1;
  uint32_t payloadSize = 0;
  uint32_t sequence = 0;
  uint32_t seconds = 0;  // time stamp, seconds since 1970
  uint32_t tick = 0;
  bool keyFrame = false;  // I-frame flag
};

// A frame record: the little-endian frame header, then payloadSize bytes that
// depend on the sequence number and the position and stay below 0x80, so that
// no stretch of a payload reads as a frame header (whose magic has high bytes).
Bytes MakeFrameRecord(const FrameRecordSpec& spec);

struct RtpPacketFields {
  uint8_t payloadType = 34;
  bool marker = false;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// A 12-byte RTP header (version 2, no padding, extension or CSRC) and the payload.
Bytes BuildRtpPacket(const RtpPacketFields& fields, const uint8_t* payload, size_t size);

enum class Rfc2190Mode { A, B, C };
size_t Rfc2190HeaderSize(Rfc2190Mode mode);

struct FragmentPlan {
  Rfc2190Mode mode = Rfc2190Mode::A;
  // Frame bytes per packet (a byte split between two packets counts in both).
  size_t bytesPerPacket = 1400;
  // Fragments meet inside a byte: the first packet sends the byte's high bits
  // (EBIT 1..7, varying), the next one the low bits (SBIT = 8 - EBIT) with its
  // ignored high bits set to garbage.
  bool splitInsideBytes = false;
  bool markLast = true;  // marker bit on the frame's last packet
};

class RtpPacketiser {
 public:
  RtpPacketiser(uint32_t ssrc, uint16_t firstSequence) : ssrc_(ssrc), next_(firstSequence) {}

  // Cuts a frame record into type-34 packets with consecutive sequence numbers.
  std::vector<Bytes> PacketiseFrame(const Bytes& record, uint32_t timestamp, const FragmentPlan& plan);
  // One small record sent whole (payload type 97 or 98).
  Bytes PacketiseRecord(uint8_t payloadType, const Bytes& record, uint32_t timestamp,
                        bool marker = true);
  // Any payload under the next sequence number.
  Bytes Packet(uint8_t payloadType, bool marker, uint32_t timestamp, const uint8_t* payload,
               size_t size);

  uint16_t NextSequence() const { return next_; }
  void SetNextSequence(uint16_t sequence) { next_ = sequence; }
  uint32_t Ssrc() const { return ssrc_; }
  void SetSsrc(uint32_t ssrc) { ssrc_ = ssrc; }

 private:
  uint32_t ssrc_;
  uint16_t next_;
};

}  // namespace qel::rtptest
