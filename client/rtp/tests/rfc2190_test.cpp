// RFC 2190 fragment unpacking, checked against the test packetiser.
#include "rfc2190.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtp_packetiser.h"
#include "rtp_session.h"

namespace qel::client {
namespace {

using rtptest::Bytes;
using rtptest::FragmentPlan;
using rtptest::Rfc2190Mode;

struct HeaderCase {
  uint8_t firstByte;
  size_t size;
  bool parses;
  char mode;
  uint8_t headerSize, sbit, ebit;
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << "first byte " << static_cast<int>(c.firstByte) << ", " << c.size << " bytes";
}

class Rfc2190Header : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(Rfc2190Header, ModeAndBitCountsComeFromTheFirstByte) {
  const HeaderCase& c = GetParam();
  Bytes payload(c.size, 0xA5);
  payload[0] = c.firstByte;
  RFC2190_HEADER h;
  ASSERT_EQ(ParseRfc2190Header(payload.data(), payload.size(), &h), c.parses);
  EXPECT_EQ(h.mode, c.mode);
  EXPECT_EQ(h.headerSize, c.headerSize);
  EXPECT_EQ(h.sbit, c.sbit);
  EXPECT_EQ(h.ebit, c.ebit);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Rfc2190Header,
    ::testing::Values(HeaderCase{0x00, 4, true, 'A', 4, 0, 0},      // F=0: mode A
                      HeaderCase{0x3F, 5, true, 'A', 4, 7, 7},      // SBIT and EBIT 7
                      HeaderCase{0x40, 4, true, 'A', 4, 0, 0},      // P alone does not make mode C
                      HeaderCase{0x9A, 8, true, 'B', 8, 3, 2},      // F=1, P=0
                      HeaderCase{0xC0 | 0x2D, 12, true, 'C', 12, 5, 5},  // F=1, P=1
                      HeaderCase{0x00, 3, false, 'A', 4, 0, 0},     // shorter than mode A
                      HeaderCase{0x80, 7, false, 'B', 8, 0, 0},     // shorter than mode B
                      HeaderCase{0xC0, 11, false, 'C', 12, 0, 0}));  // shorter than mode C

// Appends one fragment given as mode-A header bits and data.
long Append(uint8_t sbit, uint8_t ebit, const Bytes& data, Bytes* frame, size_t* len,
            RFC2190_PARTIAL* partial, size_t capacity = 64) {
  Bytes payload = {static_cast<uint8_t>(sbit << 3 | ebit), 0, 0, 0};
  payload.insert(payload.end(), data.begin(), data.end());
  RFC2190_HEADER h;
  EXPECT_TRUE(ParseRfc2190Header(payload.data(), payload.size(), &h));
  frame->resize(64);
  const long n = AppendRfc2190Data(payload.data(), payload.size(), h, frame->data(), len, capacity, partial);
  return n;
}

struct MergeCase {
  const char* name;
  uint8_t ebit1;
  Bytes data1;
  uint8_t sbit2;
  Bytes data2;
  Bytes want;
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class Rfc2190Merge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(Rfc2190Merge, SharedByteJoinsAsTheBitCountsSay) {
  const MergeCase& c = GetParam();
  Bytes frame;
  size_t len = 0;
  RFC2190_PARTIAL partial;
  Append(0, c.ebit1, c.data1, &frame, &len, &partial);
  Append(c.sbit2, 0, c.data2, &frame, &len, &partial);
  frame.resize(len);
  EXPECT_EQ(frame, c.want);
  EXPECT_FALSE(partial.pending);
}

INSTANTIATE_TEST_SUITE_P(
    Bits, Rfc2190Merge,
    ::testing::Values(
        // The first keeps the high 5 bits of CD, the second gives the low 3 bits of its first byte.
        MergeCase{"Ebit3Sbit5", 3, {0xAB, 0xCD}, 5, {0xFF, 0x12}, {0xAB, 0xCF, 0x12}},
        MergeCase{"Ebit7Sbit1", 7, {0x80}, 1, {0x7E}, {0xFE}},
        // SBIT above the pending byte's valid bits: fewer bits merged, the gap stays 0.
        MergeCase{"SbitWiderThanGap", 3, {0xC0}, 6, {0xFF}, {0xC3}},
        // SBIT below the valid bits cannot fit: the byte is taken whole.
        MergeCase{"SbitNarrowerThanGap", 3, {0xC0}, 2, {0x3F, 0x01}, {0xC0, 0x3F, 0x01}},
        // Without EBIT nothing is pending, so an SBIT byte is taken whole.
        MergeCase{"NothingPending", 0, {0xC0}, 4, {0x3F}, {0xC0, 0x3F}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rfc2190Append, DataBeyondCapacityIsRefusedAndLeavesTheFrame) {
  Bytes frame;
  size_t len = 0;
  RFC2190_PARTIAL partial;
  EXPECT_EQ(Append(0, 0, Bytes(10, 1), &frame, &len, &partial, 16), 10);
  EXPECT_EQ(Append(0, 4, Bytes(7, 2), &frame, &len, &partial, 16), -1);
  EXPECT_EQ(len, 10u);
  EXPECT_FALSE(partial.pending);
  EXPECT_EQ(Append(0, 0, Bytes(6, 3), &frame, &len, &partial, 16), 6);  // exactly fills it
  EXPECT_EQ(len, 16u);
}

struct RoundTripCase {
  Rfc2190Mode mode;
  size_t bytesPerPacket;
  bool split;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << ", " << c.bytesPerPacket << " bytes per packet" << (c.split ? ", split bytes" : "");
}

class Rfc2190RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Unpacking the packetiser's fragments one after another rebuilds the record.
TEST_P(Rfc2190RoundTrip, FragmentsRebuildTheRecord) {
  const RoundTripCase& c = GetParam();
  rtptest::RtpPacketiser packetiser(1, 100);
  for (uint32_t payload : {0u, 1u, 99u, 4000u}) {
    const Bytes record = rtptest::MakeFrameRecord({2, 3, payload, payload, 0, 0, true});
    const auto packets = packetiser.PacketiseFrame(record, 9000, {c.mode, c.bytesPerPacket, c.split, true});
    Bytes frame(record.size() + 16);
    size_t len = 0;
    RFC2190_PARTIAL partial;
    for (const Bytes& p : packets) {
      const uint8_t* body = p.data() + kRtpHeaderSize;
      const size_t size = p.size() - kRtpHeaderSize;
      RFC2190_HEADER h;
      ASSERT_TRUE(ParseRfc2190Header(body, size, &h));
      EXPECT_EQ(h.headerSize, rtptest::Rfc2190HeaderSize(c.mode));
      ASSERT_GE(AppendRfc2190Data(body, size, h, frame.data(), &len, frame.size(), &partial), 0);
    }
    frame.resize(len);
    EXPECT_EQ(frame, record) << "payload " << payload;
    EXPECT_EQ(packets.back()[1] & 0x80, 0x80) << "marker on the last packet";
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, Rfc2190RoundTrip,
                         ::testing::Values(RoundTripCase{Rfc2190Mode::A, 1400, false},
                                           RoundTripCase{Rfc2190Mode::B, 300, true},
                                           RoundTripCase{Rfc2190Mode::C, 1, true},
                                           RoundTripCase{Rfc2190Mode::C, 13, false}));

}  // namespace
}  // namespace qel::client
