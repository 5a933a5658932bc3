// The client side of the live streams for the simulator's own tests: the
// stream commands' payloads, a data connection that reads frame records byte
// by byte, and an RTP receiver that checks and reassembles the pushed packets.
// Written from the packet formats, independently of the simulator's senders.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel/socket.h"
#include "raw_client.h"
#include "sim_records.h"

namespace qel::sim::test {

inline constexpr uint32_t kStreamWaitMs = 10000;

std::vector<uint8_t> OpenRequest(int32_t channel, int32_t transport, int32_t sessionId,
                                 const std::string& clientAddress = "", uint16_t clientPort = 0,
                                 bool subStream = false);
std::vector<uint8_t> StreamIdPayload(int32_t id);

// Opens a stream; the reply's status, and the open reply when it is 0.
uint16_t OpenStream(RawClient& client, const std::vector<uint8_t>& request,
                    SIM_STREAM_OPEN_REPLY* reply = nullptr);
uint16_t StreamCommand(RawClient& client, uint32_t code, int32_t streamId);

struct FrameRecord {
  SIM_FRAME_HEADER header{};
  std::vector<uint8_t> payload;
  // The whole record as it went over the wire.
  std::vector<uint8_t> Bytes() const;
};

// A fetch connection to the data port.
class DataConnection {
 public:
  bool Connect(uint16_t port);
  bool SendOpening(uint32_t kind, int32_t sessionId, int32_t streamId);
  bool SendBytes(const std::vector<uint8_t>& bytes);
  // Shuts the sending side: the simulator sees the end of what it reads.
  void FinishSending();
  // Reads one record: its header, then payloadBytes bytes (the header's size
  // field when payloadBytes is not given).
  IoResult Read(FrameRecord* record, uint32_t timeoutMs = kStreamWaitMs,
                std::optional<uint32_t> payloadBytes = std::nullopt);
  // Closed when the simulator closes the connection (what still comes before is skipped).
  IoResult WaitClosed(uint32_t timeoutMs = kStreamWaitMs);
  void Close() { sock_.Close(); }

 private:
  Socket sock_;
};

struct RtpPacket {
  uint8_t version = 0;
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::vector<uint8_t> payload;
};

// Parses the fixed 12-byte RTP header; false for a datagram too short to hold one.
bool ParseRtp(const std::vector<uint8_t>& datagram, RtpPacket* out);

// A UDP socket on 127.0.0.1 that receives the pushed packets.
class RtpReceiver {
 public:
  bool Open();
  uint16_t Port() const { return port_; }
  // The next datagram within timeoutMs.
  std::optional<RtpPacket> Next(uint32_t timeoutMs = kStreamWaitMs);

 private:
  Socket sock_;
  uint16_t port_ = 0;
};

// RFC 2190 payload header fields.
struct Rfc2190Header {
  int mode = 0;  // 'A', 'B' or 'C'
  size_t size = 0;
  unsigned sbit = 0;
  unsigned ebit = 0;
};
bool ParseRfc2190(const std::vector<uint8_t>& payload, Rfc2190Header* out);

// Joins the type-34 fragments of one frame record: fragments are added in
// order; bytes shared by two fragments (EBIT / SBIT) are merged.
class FrameAssembler {
 public:
  // False when the payload cannot be an RFC 2190 fragment.
  bool Add(const RtpPacket& packet);
  const std::vector<uint8_t>& Frame() const { return frame_; }
  void Clear() {
    frame_.clear();
    pendingBits_ = 0;
  }

 private:
  std::vector<uint8_t> frame_;
  unsigned pendingBits_ = 0;  // valid high bits of frame_.back() when a fragment ended inside it
};

}  // namespace qel::sim::test
