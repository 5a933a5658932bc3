// The packet store: release in sequence order, the hold depth, overflow.
#include <gtest/gtest.h>

#include <vector>

#include "rtp_packetiser.h"
#include "rtp_session.h"

namespace qel::client {
namespace {

// Builds a packet with a 4-byte payload, timestamp 0 and SSRC 7. The flag passed to the store is
// false only for kRtpTypeSmallB.
void Put(RTP_PACKET_STORE& store, uint8_t payloadType, uint16_t seq, bool marker = false) {
  const uint8_t payload[4] = {1, 2, 3, 4};
  const rtptest::Bytes p = rtptest::BuildRtpPacket({payloadType, marker, seq, 0, 7}, payload, 4);
  store.Put(p.data(), p.size(), payloadType != kRtpTypeSmallB);
}

// Releases what the store lets go (force: everything), freeing each entry.
std::vector<uint16_t> ReleaseAll(RTP_PACKET_STORE& store, bool force) {
  std::vector<uint16_t> out;
  // The loop stops at the first null from Release. With force false, entries the store is still
  // holding back stay in it.
  while (RTP_PACKET_ENTRY* e = store.Release(force)) {
    out.push_back(e->sequence);
    store.Free(e);
  }
  return out;
}

// 7 arrives ahead of 6. Whatever the non-forced releases let out between puts, plus the forced
// drain at the end, must still come out as 5, 6, 7.
TEST(RtpStore, LatePacketSortsInWhileTheDepthHoldsBack) {
  RTP_PACKET_STORE store;
  std::vector<uint16_t> order;
  for (uint16_t seq : {5, 7, 6}) {
    Put(store, kRtpTypeVideo, seq);
    for (uint16_t s : ReleaseAll(store, false)) order.push_back(s);
  }
  for (uint16_t s : ReleaseAll(store, true)) order.push_back(s);
  EXPECT_EQ(order, (std::vector<uint16_t>{5, 6, 7}));
}

TEST(RtpStore, MarkerReleasesEverythingHeld) {
  RTP_PACKET_STORE store;
  Put(store, kRtpTypeVideo, 100);
  // The gap is one packet here, and from it the packets arrive in reverse order.
  Put(store, kRtpTypeVideo, 103);  // a gap: the depth grows
  Put(store, kRtpTypeVideo, 102);
  Put(store, kRtpTypeVideo, 101);
  EXPECT_GT(store.HoldDepth(), 1);
  // The marker resets the hold depth to 1. After that, a non-forced release hands out all five in
  // order.
  Put(store, kRtpTypeVideo, 104, true);
  EXPECT_EQ(store.HoldDepth(), 1);
  EXPECT_EQ(ReleaseAll(store, false), (std::vector<uint16_t>{100, 101, 102, 103, 104}));
}

TEST(RtpStore, SequenceWrapKeepsSerialOrder) {
  RTP_PACKET_STORE store;
  // Serial order puts 65534 and 65535 before 0, even though they are numerically larger.
  for (uint16_t seq : {65534, 1, 65535, 0, 2}) Put(store, kRtpTypeVideo, seq);
  EXPECT_EQ(ReleaseAll(store, true), (std::vector<uint16_t>{65534, 65535, 0, 1, 2}));
}

// Types 97 and 98 count from numbers of their own: each keeps its order,
// whatever the distance between the two.
TEST(RtpStore, EachPayloadTypeKeepsItsOwnOrder) {
  // 40000 is far from type 97's numbers, 200 is close, and 32868 is exactly 32768 (half the
  // sequence space) past 100.
  for (uint16_t base98 : {40000, 32868, 200}) {
    RTP_PACKET_STORE store;
    for (uint16_t seq : {101, 100, 102}) Put(store, kRtpTypeSmallA, seq);
    // The offsets 1, 0, 2 make type 98 arrive out of order, like type 97 above.
    for (int d : {1, 0, 2}) Put(store, kRtpTypeSmallB, static_cast<uint16_t>(base98 + d));
    std::vector<uint16_t> a, b;
    while (RTP_PACKET_ENTRY* e = store.Release(true)) {
      (e->payloadType == kRtpTypeSmallA ? a : b).push_back(e->sequence);
      store.Free(e);
    }
    EXPECT_EQ(a, (std::vector<uint16_t>{100, 101, 102})) << base98;
    EXPECT_EQ(b, (std::vector<uint16_t>{base98, static_cast<uint16_t>(base98 + 1),
                                         static_cast<uint16_t>(base98 + 2)}));
  }
}

TEST(RtpStore, OverflowEmptiesTheStoreAndKeepsTheNewPacket) {
  RTP_PACKET_STORE store;
  // Fills the store to capacity with sequences 0 to kRtpStoreEntries-1.
  for (int i = 0; i < static_cast<int>(kRtpStoreEntries); ++i) Put(store, kRtpTypeVideo, static_cast<uint16_t>(i));
  EXPECT_EQ(store.Stored(), kRtpStoreEntries);
  const uint8_t payload[1] = {9};
  const rtptest::Bytes p = rtptest::BuildRtpPacket({kRtpTypeVideo, false, 999, 0, 7}, payload, 1);
  // Put reports the overflow by returning false. The drain below then shows the store was emptied
  // and only 999 kept.
  EXPECT_FALSE(store.Put(p.data(), p.size(), true));
  EXPECT_EQ(ReleaseAll(store, true), (std::vector<uint16_t>{999}));
}

TEST(RtpStore, PutBackKeepsTheEntryForTheNextRelease) {
  RTP_PACKET_STORE store;
  Put(store, kRtpTypeVideo, 10, true);
  // The marker lets a non-forced release hand out the entry at once. PutBack returns it, so it
  // counts as stored again.
  RTP_PACKET_ENTRY* e = store.Release(false);
  ASSERT_NE(e, nullptr);
  store.PutBack(e);
  EXPECT_EQ(store.Stored(), 1);
  EXPECT_EQ(ReleaseAll(store, false), (std::vector<uint16_t>{10}));
}

TEST(RtpHeader, FieldsDecodeFromNetworkOrder) {
  const uint8_t payload[1] = {0};
  // Every field has distinct bytes, so decoding in the wrong byte order would fail.
  const rtptest::Bytes p = rtptest::BuildRtpPacket({97, true, 0xBEEF, 0x01020304, 0xA0B0C0D0}, payload, 1);
  RTP_PACKET_ENTRY e;
  ParseRtpHeader(p.data(), &e);
  EXPECT_EQ(e.version, 2);
  EXPECT_EQ(e.marker, 1);
  EXPECT_EQ(e.payloadType, 97);
  EXPECT_EQ(e.sequence, 0xBEEF);
  EXPECT_EQ(e.timestamp, 0x01020304u);
  EXPECT_EQ(e.ssrc, 0xA0B0C0D0u);
}

TEST(RtpSerial, ComparisonsHoldAcrossTheWrap) {
  EXPECT_TRUE(SeqAfter(0, 65535));
  EXPECT_TRUE(SeqAfter(1, 65534));
  EXPECT_FALSE(SeqAfter(65535, 0));
  EXPECT_FALSE(SeqAfter(7, 7));
  // Modulo 2^32, 0xFFFFFF00 lies 0x200 steps before 0x100.
  EXPECT_TRUE(TimestampBefore(0xFFFFFF00u, 0x100u));
  EXPECT_FALSE(TimestampBefore(0x100u, 0xFFFFFF00u));
  // The distance is the same either way round: 1 across the wrap, and 7 from 3 to 10.
  EXPECT_EQ(SeqDistance(0, 65535), 1);
  EXPECT_EQ(SeqDistance(3, 10), 7);
}

}  // namespace
}  // namespace qel::client
