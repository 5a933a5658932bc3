// The socket side of the RTP receiver: the UDP socket (unicast on the local
// port, or the device's data port joined to a multicast group) and the two
// packet stores that hold received packets until they are released in
// sequence order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qel/socket.h"

namespace qel {
class DebugPrinter;
}

namespace qel::client {

inline constexpr size_t kRtpHeaderSize = 12;       // the fixed RTP header; nothing behind it is interpreted
inline constexpr size_t kRtpEntryPayload = 1600;   // payload bytes one store entry holds
inline constexpr size_t kRtpStoreEntries = 256;    // entries per store
inline constexpr size_t kRtpDatagramMax = 2048;    // receive buffer; anything longer is oversize anyway
inline constexpr int kRtpReceiveBuffer = 4 << 20;  // socket receive buffer asked for
inline constexpr uint16_t kRtpMaxHoldDepth = 254;
inline constexpr uint16_t kRtpSteadyLimit = 200;   // in-order packets before the hold depth shrinks by one

inline constexpr uint8_t kRtpTypeVideo = 34;   // RFC 2190 fragment of a video frame record
inline constexpr uint8_t kRtpTypeSmallA = 97;  // small record, sequence-checked
inline constexpr uint8_t kRtpTypeSmallB = 98;  // small record, not sequence-checked
inline constexpr size_t kRtpSlotSizeA = 512;    // largest type-97 record
inline constexpr size_t kRtpSlotSizeB = 256;    // largest type-98 record

// RTP sequence numbers and timestamps wrap; they are compared by serial-number
// arithmetic (RFC 1982): a is after b when it lies less than half the number
// space ahead of it. Any wrap is therefore an ordinary step forward.
constexpr bool SeqAfter(uint16_t a, uint16_t b) {
  return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0;
}
constexpr bool TimestampBefore(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a - b) < 0;
}
// Distance between two sequence numbers along the shorter way round.
constexpr uint16_t SeqDistance(uint16_t a, uint16_t b) {
  const int d = static_cast<int16_t>(static_cast<uint16_t>(a - b));
  return static_cast<uint16_t>(d < 0 ? -d : d);
}

// One stored packet. The header words are in host order.
struct RTP_PACKET_ENTRY {
  uint16_t head = 0;  // first 16 bits of the RTP header: V, P, X, CC, M, PT
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint16_t length = 0;  // datagram length including the 12-byte header; 0 marks a free entry
  uint8_t version = 0;
  uint8_t padding = 0;
  uint8_t extension = 0;
  uint8_t csrcCount = 0;
  uint8_t marker = 0;
  uint8_t payloadType = 0;
  uint8_t payload[kRtpEntryPayload] = {};

  bool InUse() const { return length != 0; }
  size_t PayloadSize() const { return length - kRtpHeaderSize; }
};

// Decodes the fixed header of a datagram of at least 12 bytes into an entry
// (all fields but the payload and the length).
void ParseRtpHeader(const uint8_t* datagram, RTP_PACKET_ENTRY* entry);

// A store of 256 packets waiting to be released in sequence order. The hold
// depth adapts to the reordering seen: a packet is released only while at
// least that many are stored, so that a late packet can still sort in before
// the ones behind it; a packet with the marker bit (end of a frame) brings the
// depth back to 1.
class RTP_PACKET_STORE {
 public:
  RTP_PACKET_STORE();

  // Stores one datagram (length 13..12+1600 bytes, checked by the caller).
  // adaptDepth: whether this packet's sequence number steers the hold depth.
  // Returns false when the store was full and had to be emptied first (its
  // packets are lost); the new packet is stored either way.
  bool Put(const uint8_t* datagram, size_t length, bool adaptDepth);

  // The waiting packet that comes first in sequence order, or nullptr when none
  // may be released (none stored, or fewer than the hold depth unless force is
  // set). Packets of different payload types may count from unrelated sequence
  // numbers: each type's first packet is found on its own, and the earliest of
  // those wins. The entry stays in use until the caller frees it or puts it back.
  RTP_PACKET_ENTRY* Release(bool force);
  void Free(RTP_PACKET_ENTRY* entry);
  void PutBack(RTP_PACKET_ENTRY* entry);
  // Frees every entry; the hold depth and last sequence number stay.
  void Clear();

  uint16_t Stored() const { return stored_; }
  uint16_t HoldDepth() const { return holdDepth_; }

 private:
  void AdaptDepth(uint16_t sequence, bool marker);

  std::vector<RTP_PACKET_ENTRY> entries_;
  uint16_t stored_ = 0;
  uint16_t lastSequence_ = 0;
  uint16_t holdDepth_ = 0;
  uint16_t steadyCount_ = 0;
};

// Resolves the device address text: dotted-decimal text as it stands, any
// other text through a host-name look-up (the first IPv4 address). False when
// the text is dotted but not a valid address, or the look-up fails.
bool ResolveDeviceAddress(const char* text, uint32_t* addrNet);
// Whether an address (network order) is a class-D multicast group (224..239).
bool IsMulticastGroup(uint32_t addrNet);

class RTP_SESSION {
 public:
  // Unicast device address: binds any local address at localPort. Multicast
  // group: binds any local address at dataPort with address reuse and joins the
  // group on any interface. nullptr when the socket cannot be created or bound.
  // Datagrams already waiting are discarded.
  static std::unique_ptr<RTP_SESSION> Create(uint32_t deviceAddrNet, uint16_t localPort,
                                             uint16_t dataPort, const DebugPrinter& debug);
  RTP_SESSION(const RTP_SESSION&) = delete;
  RTP_SESSION& operator=(const RTP_SESSION&) = delete;

  int Fd() const { return socket_.fd(); }
  bool Multicast() const { return multicast_ != 0; }
  uint16_t LocalPort() const { return localPort_; }  // the port the socket is bound to
  uint32_t GroupAddress() const { return groupAddress_; }
  uint16_t GroupPort() const { return groupPort_; }

  // Receives up to maxCount datagrams that are waiting, without waiting for
  // more, and stores each in its store. Returns how many were received
  // (including those dropped as malformed or oversize).
  size_t ReceiveWaiting(size_t maxCount);
  // Reads and drops every datagram that is waiting.
  void DiscardWaiting();

  RTP_PACKET_STORE& VideoStore() { return video_; }
  RTP_PACKET_STORE& OtherStore() { return other_; }

 private:
  RTP_SESSION(Socket socket, bool multicast, uint16_t localPort, uint32_t group, uint16_t groupPort,
              const DebugPrinter& debug);
  void StoreDatagram(size_t length);

  Socket socket_;
  int32_t multicast_;
  uint16_t localPort_;
  uint32_t groupAddress_;
  uint16_t groupPort_;
  const DebugPrinter& debug_;
  RTP_PACKET_STORE video_;
  RTP_PACKET_STORE other_;
  uint8_t datagram_[kRtpDatagramMax];
};

}  // namespace qel::client
