// Helpers shared by the receiver tests: reading records, sending packets over
// UDP, and the records a stream should deliver when some packets are lost.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "qel/socket.h"
#include "rtp_packetiser.h"
#include "rtp_receiver.h"

namespace qel::client::test {

using rtptest::Bytes;

// Generous limit for anything that should happen promptly.
inline constexpr uint32_t kWaitMs = 5000;
// Long enough for a receiver to hand over what it holds when the stream pauses.
inline constexpr uint32_t kQuietMs = kRtpIdleFlushMs + 300;
// 90 kHz RTP clock at 25 frames per second.
inline constexpr uint32_t kTimestampStep = 3600;

uint32_t Loopback();

struct Record {
  int kind = -1;
  int backlog = -1;
  Bytes bytes;
};
// The next record within waitMs, or nullopt.
std::optional<Record> ReadRecord(RTP_RECEIVER& rx, uint32_t waitMs = kWaitMs);

void SendPackets(const Socket& tx, const std::vector<Bytes>& packets, uint32_t addrNet, uint16_t port);

// A frame record of a video I-frame whose payload has payloadSize bytes.
Bytes Frame(uint32_t payloadSize, uint32_t sequence);

// Byte-for-byte comparison that reports the sizes and the first difference.
::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want);

// Frames cut into packets (fragment boundaries on whole bytes), with what each
// packet carries, so that a test can say which records arrive when only some
// of the packets are sent.
class FrameStream {
 public:
  FrameStream(rtptest::RtpPacketiser& packetiser, uint32_t firstTimestamp, const rtptest::FragmentPlan& plan);
  void Add(const Bytes& record);
  const std::vector<Bytes>& Packets() const { return packets_; }
  std::vector<Bytes> Select(const std::vector<int>& indices) const;
  // The records of the frames that kept at least one packet among those sent:
  // each the data of its packets that were sent, in packet order, once each.
  std::vector<Bytes> Expected(const std::vector<int>& sent) const;
  std::vector<int> AllIndices() const;

 private:
  rtptest::RtpPacketiser& packetiser_;
  uint32_t timestamp_;
  rtptest::FragmentPlan plan_;
  std::vector<Bytes> packets_;
  std::vector<size_t> frameOf_;
  size_t frames_ = 0;
};

}  // namespace qel::client::test
