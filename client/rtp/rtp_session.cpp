// The RTP socket and the packet stores.
#include "rtp_session.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "qel/debug.h"

namespace qel::client {

namespace {

// Upper bound on the datagrams dropped when the socket is opened, so that a
// sender flooding the port cannot hold the open up for ever.
constexpr size_t kMaxDiscard = 100000;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The largest payload a packet of this type may carry; 0 for a type the
// receiver does not handle.
size_t PayloadLimit(uint8_t payloadType) {
  switch (payloadType) {
    case kRtpTypeVideo:
      return kRtpEntryPayload;
    case kRtpTypeSmallA:
      return kRtpSlotSizeA;
    case kRtpTypeSmallB:
      return kRtpSlotSizeB;
    default:
      return 0;
  }
}

}  // namespace

void ParseRtpHeader(const uint8_t* d, RTP_PACKET_ENTRY* e) {
  e->head = Be16(d);
  e->sequence = Be16(d + 2);
  e->timestamp = Be32(d + 4);
  e->ssrc = Be32(d + 8);
  e->version = static_cast<uint8_t>(e->head >> 14);
  e->padding = (e->head >> 13) & 1;
  e->extension = (e->head >> 12) & 1;
  e->csrcCount = (e->head >> 8) & 0x0F;
  e->marker = (e->head >> 7) & 1;
  e->payloadType = e->head & 0x7F;
}

RTP_PACKET_STORE::RTP_PACKET_STORE() : entries_(kRtpStoreEntries) {}

bool RTP_PACKET_STORE::Put(const uint8_t* datagram, size_t length, bool adaptDepth) {
  RTP_PACKET_ENTRY* slot = nullptr;
  for (RTP_PACKET_ENTRY& e : entries_) {
    if (!e.InUse()) {
      slot = &e;
      break;
    }
  }
  const bool fitted = slot != nullptr;
  if (!fitted) {
    Clear();
    slot = &entries_[0];
  }
  ParseRtpHeader(datagram, slot);
  std::memcpy(slot->payload, datagram + kRtpHeaderSize, length - kRtpHeaderSize);
  slot->length = static_cast<uint16_t>(length);
  ++stored_;
  if (adaptDepth) AdaptDepth(slot->sequence, slot->marker != 0);
  return fitted;
}

void RTP_PACKET_STORE::AdaptDepth(uint16_t sequence, bool marker) {
  // A jump wider than the depth means packets are arriving out of order (or
  // were lost): hold more. A long run without one lets the depth shrink again.
  if (holdDepth_ < SeqDistance(sequence, lastSequence_)) {
    holdDepth_ = static_cast<uint16_t>(std::min<int>(holdDepth_ + 2, kRtpMaxHoldDepth));
    steadyCount_ = 0;
  } else if (++steadyCount_ > kRtpSteadyLimit) {
    holdDepth_ = static_cast<uint16_t>(std::max<int>(holdDepth_ - 1, 1));
    steadyCount_ = 0;
  }
  // The end of a frame: whatever is stored may go, so the frame completes now.
  if (marker) {
    holdDepth_ = 1;
    steadyCount_ = 0;
  }
  lastSequence_ = sequence;
}

RTP_PACKET_ENTRY* RTP_PACKET_STORE::Release(bool force) {
  if (stored_ == 0 || (!force && stored_ < holdDepth_)) return nullptr;
  // The first packet of each payload type present; a store holds at most the
  // handled types, so a few candidates suffice (any others share the last).
  constexpr int kMaxTypes = 4;
  RTP_PACKET_ENTRY* first[kMaxTypes] = {};
  int types = 0;
  for (RTP_PACKET_ENTRY& e : entries_) {
    if (!e.InUse()) continue;
    int t = 0;
    while (t < types && first[t]->payloadType != e.payloadType) ++t;
    if (t == types) {
      if (types < kMaxTypes) {
        first[types++] = &e;
        continue;
      }
      t = kMaxTypes - 1;
    }
    if (SeqAfter(first[t]->sequence, e.sequence)) first[t] = &e;
  }
  if (types == 0) return nullptr;
  RTP_PACKET_ENTRY* best = first[0];
  for (int t = 1; t < types; ++t) {
    if (SeqAfter(best->sequence, first[t]->sequence)) best = first[t];
  }
  --stored_;
  return best;
}

void RTP_PACKET_STORE::Free(RTP_PACKET_ENTRY* entry) { entry->length = 0; }

void RTP_PACKET_STORE::PutBack(RTP_PACKET_ENTRY*) { ++stored_; }

void RTP_PACKET_STORE::Clear() {
  for (RTP_PACKET_ENTRY& e : entries_) e.length = 0;
  stored_ = 0;
}

bool IsMulticastGroup(uint32_t addrNet) {
  const uint32_t first = ntohl(addrNet) >> 24;
  return first >= 224 && first <= 239;
}

bool ResolveDeviceAddress(const char* text, uint32_t* addrNet) {
  if (text == nullptr || *text == '\0') return false;
  if (std::strspn(text, "0123456789.") == std::strlen(text)) return ParseIPv4(text, addrNet);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(text, nullptr, &hints, &list) != 0 || list == nullptr) return false;
  *addrNet = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return true;
}

RTP_SESSION::RTP_SESSION(Socket socket, bool multicast, uint16_t localPort, uint32_t group,
                         uint16_t groupPort, const DebugPrinter& debug)
    : socket_(std::move(socket)),
      multicast_(multicast ? 1 : 0),
      localPort_(localPort),
      groupAddress_(group),
      groupPort_(groupPort),
      debug_(debug) {}

std::unique_ptr<RTP_SESSION> RTP_SESSION::Create(uint32_t deviceAddrNet, uint16_t localPort,
                                                 uint16_t dataPort, const DebugPrinter& debug) {
  const bool multicast = IsMulticastGroup(deviceAddrNet);
  const uint16_t port = multicast ? dataPort : localPort;
  Socket s = UdpBind(htonl(INADDR_ANY), port, multicast);
  if (!s.valid()) {
    debug.Print(2, "RTP: cannot bind UDP port %u (errno %d)", port, errno);
    return nullptr;
  }
  // A video stream arrives in bursts (a key frame is some 60 packets sent at
  // once): a large receive buffer keeps such a burst from overrunning the
  // socket while the thread sorts packets in. Best effort: the system caps it.
  const int bufferBytes = kRtpReceiveBuffer;
  if (::setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes) != 0) {
    debug.Print(4, "RTP: receive buffer of %d bytes refused (errno %d)", bufferBytes, errno);
  }
  // A group that cannot be joined would never bring a packet: that is a
  // failure to set the stream up, not a silent stream.
  if (multicast && !UdpJoinMulticast(s, deviceAddrNet, 0)) {
    debug.Print(2, "RTP: cannot join group %s on port %u (errno %d)",
                FormatIPv4(deviceAddrNet).c_str(), port, errno);
    return nullptr;
  }
  std::unique_ptr<RTP_SESSION> session(new RTP_SESSION(
      std::move(s), multicast, port, multicast ? deviceAddrNet : 0, multicast ? dataPort : 0, debug));
  session->DiscardWaiting();
  session->video_.Clear();
  session->other_.Clear();
  return session;
}

void RTP_SESSION::DiscardWaiting() {
  size_t got = 0;
  for (size_t n = 0; n < kMaxDiscard; ++n) {
    if (UdpRecvFrom(socket_, datagram_, sizeof datagram_, 0, &got) != IoResult::Ok) break;
  }
}

size_t RTP_SESSION::ReceiveWaiting(size_t maxCount) {
  size_t n = 0;
  size_t got = 0;
  while (n < maxCount && UdpRecvFrom(socket_, datagram_, sizeof datagram_, 0, &got) == IoResult::Ok) {
    ++n;
    StoreDatagram(got);
  }
  return n;
}

void RTP_SESSION::StoreDatagram(size_t length) {
  if (length <= kRtpHeaderSize) {
    debug_.Print(5, "RTP: datagram of %zu bytes too short: dropped", length);
    return;
  }
  const uint8_t payloadType = datagram_[1] & 0x7F;
  const size_t limit = PayloadLimit(payloadType);
  if (limit == 0) {
    // Never stored: a packet nobody takes out would hold up the packets
    // queued behind it.
    debug_.Print(5, "RTP: payload type %u not handled: packet dropped", payloadType);
    return;
  }
  const size_t payload = length - kRtpHeaderSize;
  if (payload > limit) {
    debug_.Print(3, "RTP: payload type %u packet with %zu payload bytes (at most %zu): dropped",
                 payloadType, payload, limit);
    return;
  }
  const bool video = payloadType == kRtpTypeVideo;
  RTP_PACKET_STORE& store = video ? video_ : other_;
  // Type-98 records are not sequence-checked, so their numbers do not steer the hold depth.
  if (!store.Put(datagram_, length, payloadType != kRtpTypeSmallB)) {
    debug_.Print(3, "RTP: %s store full: %zu waiting packets dropped", video ? "video" : "record",
                 kRtpStoreEntries);
  }
}

}  // namespace qel::client
