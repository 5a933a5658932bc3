/*
 * Checks the two header tests of record files. CheckRecordFileHeader must match the eight-byte
 * magic exactly, read the sub-magic only up to its first NUL, and name the stream format.
 * CheckFrameHeader must accept only some record types, demand a frame rate for video, turn the
 * resolution code into a picture size and copy the header's fields into a descriptor. A last test
 * copies a raw byte image into FRAME_HEADER to pin its layout.
 */
#include "frame_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qel::player {
namespace {

// memcpy takes exactly eight bytes of each literal, so every case spells out its own NUL padding.
RECORD_FILE_HEADER Header(const char* magic8, const char* sub8) {
  RECORD_FILE_HEADER h{};
  std::memcpy(h.magic, magic8, 8);
  std::memcpy(h.subMagic, sub8, 8);
  return h;
}

struct HeaderCase {
  const char* name;
  RECORD_FILE_HEADER header;
  bool valid;
  StreamFormat format;
};

class RecordHeaderCheck : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(RecordHeaderCheck, AcceptsOnlyTheMagicAndAKnownSubMagic) {
  const HeaderCase& c = GetParam();
  // Starts as ProgramStream so that the FrameRecords cases show the format was actually written.
  StreamFormat format = StreamFormat::ProgramStream;
  EXPECT_EQ(CheckRecordFileHeader(&c.header, &format), c.valid);
  if (c.valid) {
    EXPECT_EQ(format, c.format);
  }
}

// A letter after the magic's NUL is refused, but garbage after the sub-magic's NUL is accepted.
// The magic is compared in all eight bytes, the sub-magic only up to its terminator, and a fourth
// letter ("ZMTS") makes the sub-magic unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordHeaderCheck,
    ::testing::Values(
        HeaderCase{"FrameRecords", Header("QORVINE\0", "ZMT\0\0\0\0\0"), true,
                   StreamFormat::FrameRecords},
        HeaderCase{"ProgramStream", Header("QORVINE\0", "ZMP\0\0\0\0\0"), true,
                   StreamFormat::ProgramStream},
        HeaderCase{"GarbageAfterSubMagicNul", Header("QORVINE\0", "ZMT\0xyz!"), true,
                   StreamFormat::FrameRecords},
        HeaderCase{"LetterAfterMagic", Header("QORVINEX", "ZMT\0\0\0\0\0"), false, {}},
        HeaderCase{"ShortMagic", Header("QORVIN\0\0", "ZMT\0\0\0\0\0"), false, {}},
        HeaderCase{"LowerCaseMagic", Header("qorvine\0", "ZMT\0\0\0\0\0"), false, {}},
        HeaderCase{"UnknownSubMagic", Header("QORVINE\0", "ZMX\0\0\0\0\0"), false, {}},
        HeaderCase{"LongerSubMagic", Header("QORVINE\0", "ZMTS\0\0\0\0"), false, {}},
        HeaderCase{"EmptySubMagic", Header("QORVINE\0", "\0\0\0\0\0\0\0\0"), false, {}},
        HeaderCase{"AllZeros", Header("\0\0\0\0\0\0\0\0", "\0\0\0\0\0\0\0\0"), false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every field but type, rate, resolution and iFrame gets a fixed value, so the descriptor copy can
// be checked the same way in every case.
FRAME_HEADER Frame(uint8_t type, uint8_t rate, uint8_t resolution = 2, uint8_t iFrame = 0) {
  FRAME_HEADER h{};
  h.magic = kFrameMagic;
  h.type = type;
  h.channel = 3;
  h.size = 100;
  h.sequence = 42;
  h.timestamp = 1700000000;
  h.tick = 7;
  h.subKind = 1;
  h.resolution = resolution;
  h.frameRate = rate;
  h.iFrame = iFrame;
  return h;
}

struct FrameCase {
  const char* name;
  FRAME_HEADER header;
  bool valid;
  bool voice;
  uint32_t width;
  uint32_t height;
  uint32_t iFrame;
};

class FrameHeaderCheck : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameHeaderCheck, RefusesBadRecordsAndDescribesGoodOnes) {
  const FrameCase& c = GetParam();
  FRAME_DESC desc{};
  // Starts true so that cases expecting false show the flag was cleared.
  bool voice = true;
  ASSERT_EQ(CheckFrameHeader(c.header, &desc, &voice), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(voice, c.voice);
  EXPECT_EQ(desc.width, c.width);
  EXPECT_EQ(desc.height, c.height);
  EXPECT_EQ(desc.iFrame, c.iFrame);
  EXPECT_EQ(desc.type, c.header.type);
  EXPECT_EQ(desc.size, 100u);
  EXPECT_EQ(desc.channel, 3u);
  EXPECT_EQ(desc.sequence, 42u);
  EXPECT_EQ(desc.timestamp, 1700000000u);
  EXPECT_EQ(desc.tick, 7u);
  EXPECT_EQ(desc.frameRate, c.header.frameRate);
}

FRAME_HEADER BadMagic() {
  FRAME_HEADER h = Frame(2, 25);
  h.magic = 0xDB1F9DBF;
  return h;
}

// The resolution codes give the sizes shown, and an unknown code 7 is still accepted with a 0 by 0
// size. Only video needs a nonzero rate. For audio, the iFrame of 1 and resolution 2 leave the
// descriptor at 0, so those fields are filled for video only. Types 3 and 6 are voice, and 0, 5, 8
// and 11 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameHeaderCheck,
    ::testing::Values(
        FrameCase{"VideoCif", Frame(2, 25, 2, 1), true, false, 352, 288, 1},
        FrameCase{"VideoPredicted", Frame(2, 25, 4, 2), true, false, 704, 576, 2},
        FrameCase{"Video60HzD1", Frame(2, 30, 0x84, 1), true, false, 704, 480, 1},
        FrameCase{"Video60Hz512", Frame(2, 30, 0x85, 1), true, false, 512, 480, 1},
        FrameCase{"VideoUnknownResolution", Frame(2, 25, 7, 1), true, false, 0, 0, 1},
        FrameCase{"VideoRateZero", Frame(2, 0, 2, 1), false, false, 0, 0, 0},
        FrameCase{"AudioRateZero", Frame(1, 0, 2, 1), true, false, 0, 0, 0},
        FrameCase{"Voice3", Frame(3, 0), true, true, 0, 0, 0},
        FrameCase{"Alg", Frame(4, 0), true, false, 0, 0, 0},
        FrameCase{"Voice6", Frame(6, 0), true, true, 0, 0, 0},
        FrameCase{"Notice", Frame(9, 0), true, false, 0, 0, 0},
        FrameCase{"CommandRequest", Frame(10, 0), true, false, 0, 0, 0},
        FrameCase{"Type0", Frame(0, 25), false, false, 0, 0, 0},
        FrameCase{"Type5", Frame(5, 25), false, false, 0, 0, 0},
        FrameCase{"Type8", Frame(8, 25), false, false, 0, 0, 0},
        FrameCase{"Type11", Frame(11, 25), false, false, 0, 0, 0},
        FrameCase{"BadMagic", BadMagic(), false, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameRecordLayout, HeaderBytesReadLittleEndian) {
  const uint8_t bytes[28] = {0xDB, 0x1F, 0x9D, 0xBF, 2, 5, 0, 0, 0x10, 0x27, 0, 0,
                             1,    0,    0,    0,    0, 0, 0, 0, 0,    0,    0, 0,
                             1,    0x84, 30,   1};
  FRAME_HEADER h;
  // The 28 bytes go straight into the struct, so sizeof h may not exceed them. The expected size,
  // channel and 704 by 480 follow from reading each field low byte first.
  std::memcpy(&h, bytes, sizeof h);
  FRAME_DESC d{};
  bool voice = false;
  ASSERT_TRUE(CheckFrameHeader(h, &d, &voice));
  EXPECT_EQ(d.size, 10000u);
  EXPECT_EQ(d.channel, 5u);
  EXPECT_EQ(d.width, 704u);
  EXPECT_EQ(d.height, 480u);
}

}  // namespace
}  // namespace qel::player
