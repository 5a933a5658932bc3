// Helpers shared by the receiver tests.
#include "rtp_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>

namespace qel::client::test {

// Returns the loopback address in network byte order, the form the addrNet parameters take.
uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

std::optional<Record> ReadRecord(RTP_RECEIVER& rx, uint32_t waitMs) {
  Record r;
  r.bytes.resize(kRtpMaxFrameRecord);
  // The buffer is sized for the largest frame record and trimmed to the count read. A count of
  // zero or below (no record in time, or a failure) gives nullopt.
  const int n = rx.Read(r.bytes.data(), r.bytes.size(), &r.kind, &r.backlog, waitMs);
  if (n <= 0) return std::nullopt;
  r.bytes.resize(static_cast<size_t>(n));
  return r;
}

void SendPackets(const Socket& tx, const std::vector<Bytes>& packets, uint32_t addrNet, uint16_t port) {
  for (const Bytes& p : packets) {
    // A failed send ends SendPackets at that packet, so the later packets are not sent.
    ASSERT_TRUE(UdpSendTo(tx, p.data(), p.size(), addrNet, port)) << "sendto failed";
  }
}

Bytes Frame(uint32_t payloadSize, uint32_t sequence) {
  // The other fields follow from sequence: for sequence 3 they are 1700000003 and 120.
  return rtptest::MakeFrameRecord({2, 1, payloadSize, sequence, 1700000000 + sequence, sequence * 40, true});
}

::testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // std::mismatch stops at the shorter range. If one vector is a prefix of the other, the offset
  // reported is the shorter length.
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at offset " << (diff.first - got.begin());
}

FrameStream::FrameStream(rtptest::RtpPacketiser& packetiser, uint32_t firstTimestamp,
                         const rtptest::FragmentPlan& plan)
    : packetiser_(packetiser), timestamp_(firstTimestamp), plan_(plan) {}

void FrameStream::Add(const Bytes& record) {
  for (Bytes& p : packetiser_.PacketiseFrame(record, timestamp_, plan_)) {
    packets_.push_back(std::move(p));
    // Records which frame each packet came from, so Expected can regroup the packets.
    frameOf_.push_back(frames_);
  }
  ++frames_;
  timestamp_ += kTimestampStep;
}

std::vector<Bytes> FrameStream::Select(const std::vector<int>& indices) const {
  std::vector<Bytes> out;
  for (int i : indices) out.push_back(packets_.at(static_cast<size_t>(i)));
  return out;
}

std::vector<Bytes> FrameStream::Expected(const std::vector<int>& sent) const {
  const std::set<int> present(sent.begin(), sent.end());
  // Each packet's data starts after the RTP header and the RFC 2190 header, whose size depends on
  // the plan's mode.
  const size_t skip = rtptest::kRtpHeaderBytes + rtptest::Rfc2190HeaderSize(plan_.mode);
  std::vector<Bytes> out(frames_);
  std::vector<bool> seen(frames_, false);
  // The set drops repeated indices and visits the rest in ascending order. For example, with frame
  // 0 in packets 0 and 1 and frame 1 in packet 2, sending {2, 1, 1} yields frame 0 as packet 1's
  // data, then frame 1.
  for (int i : present) {
    const Bytes& p = packets_.at(static_cast<size_t>(i));
    const size_t f = frameOf_[static_cast<size_t>(i)];
    out[f].insert(out[f].end(), p.begin() + static_cast<std::ptrdiff_t>(skip), p.end());
    seen[f] = true;
  }
  std::vector<Bytes> kept;
  // Frames that had no sent packet are left out rather than given an empty record.
  for (size_t f = 0; f < frames_; ++f) {
    if (seen[f]) kept.push_back(std::move(out[f]));
  }
  return kept;
}

std::vector<int> FrameStream::AllIndices() const {
  std::vector<int> all(packets_.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  return all;
}

}  // namespace qel::client::test
