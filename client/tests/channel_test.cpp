// Channel, video and recording commands: exact requests, the picture-effect
// reply, and the read-change-write of a channel title.
#include <gtest/gtest.h>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// Builds the scene-text payload: the number as PutU32 writes it, then the text in a 256-byte field
// from TextField, cut at 256 bytes and zero-padded; "abc" gives the four number bytes, 'a' 'b' 'c'
// and 253 zeros, 260 bytes in all.
Bytes SceneText(uint32_t value, const std::string& text) {
  Bytes b;
  PutU32(b, value);
  return Concat(b, TextField(text, 256));
}

// The longest text the export takes: 255 characters still leave the field's last byte zero, while
// the 256-character kText256 below is refused with DVR_ERR_PARAM.
const std::string kText255(255, 'x');

// Each row runs every CommandSends test. Traced mappings: any nonzero record flag, even -5, starts
// with payload 1, and 0 stops with 2; quality sends its second argument first; play key k goes to
// 0x03000020 + k with value k + 3, so key 9 gives 0x03000029 and 12; the effect keeps each value's
// low byte, 0x180 becoming 0x80, followed by a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Channel, CommandSends,
    ::testing::Values(
        CommandCase{"RecordStart", [](DVR_USER_HANDLE u) { return QEL_DVR_RecordCtrl(u, 1); },
                    proto::CMD_RECORD_START, Bytes{1, 0, 0, 0}},
        CommandCase{"RecordStartNegativeFlag", [](DVR_USER_HANDLE u) { return QEL_DVR_RecordCtrl(u, -5); },
                    proto::CMD_RECORD_START, Bytes{1, 0, 0, 0}},
        CommandCase{"RecordStop", [](DVR_USER_HANDLE u) { return QEL_DVR_RecordCtrl(u, 0); },
                    proto::CMD_RECORD_STOP, Bytes{2, 0, 0, 0}},
        CommandCase{"ModifyQuality", [](DVR_USER_HANDLE u) { return QEL_DVR_ModifyQuality(u, 1, 2); },
                    proto::CMD_MODIFY_QUALITY, Bytes{2, 0, 0, 0, 1, 0, 0, 0}},
        CommandCase{"ModifyQualityWide", [](DVR_USER_HANDLE u) { return QEL_DVR_ModifyQuality(u, 0xA1B2C3D4, 0x01020304); },
                    proto::CMD_MODIFY_QUALITY, Bytes{4, 3, 2, 1, 0xD4, 0xC3, 0xB2, 0xA1}},
        CommandCase{"LocalPlayKey0", [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalPlayCtrl(u, 0); },
                    0x03000020, Bytes{3, 0, 0, 0}},
        CommandCase{"LocalPlayKey4", [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalPlayCtrl(u, 4); },
                    0x03000024, Bytes{7, 0, 0, 0}},
        CommandCase{"LocalPlayKey9", [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalPlayCtrl(u, 9); },
                    0x03000029, Bytes{12, 0, 0, 0}},
        CommandCase{"PatrolStart", [](DVR_USER_HANDLE u) { return QEL_DVR_ScenePatrolCtrl(u, 2); },
                    proto::CMD_SCENE_PATROL_START, Bytes{}},
        CommandCase{"PatrolStop", [](DVR_USER_HANDLE u) { return QEL_DVR_ScenePatrolCtrl(u, 0); },
                    proto::CMD_SCENE_PATROL_STOP, Bytes{}},
        CommandCase{"SceneDisplayInfos", [](DVR_USER_HANDLE u) { return QEL_DVR_SceneDisplayInfos(u); },
                    proto::CMD_SCENE_DISPLAY_INFOS, Bytes{13, 0, 0, 0}},
        CommandCase{"SceneDisplayString", [](DVR_USER_HANDLE u) { return QEL_DVR_SceneDisplayString(u, "abc", 0x01020304); },
                    proto::CMD_SCENE_DISPLAY_STRING, SceneText(0x01020304, "abc")},
        CommandCase{"SceneDisplayNullText", [](DVR_USER_HANDLE u) { return QEL_DVR_SceneDisplayString(u, nullptr, 7); },
                    proto::CMD_SCENE_DISPLAY_STRING, SceneText(7, "")},
        CommandCase{"SceneDisplay255", [](DVR_USER_HANDLE u) { return QEL_DVR_SceneDisplayString(u, kText255.c_str(), 0); },
                    proto::CMD_SCENE_DISPLAY_STRING, SceneText(0, kText255)},
        CommandCase{"SetVideoEffect", [](DVR_USER_HANDLE u) { return QEL_DVR_SetVideoEffectByUser(u, 2, 0x180, 0x7F); },
                    proto::CMD_SET_VIDEO_EFFECT, Bytes{2, 0x80, 0x7F, 0}},
        CommandCase{"GetVideoEffect",
                    [](DVR_USER_HANDLE u) {
                      DWORD a, b, c;
                      return QEL_DVR_GetVideoEffectByUser(u, 3, &a, &b, &c);
                    },
                    proto::CMD_GET_VIDEO_EFFECT, Bytes{}}),
    CaseName<CommandCase>);

const std::string kText256(256, 'y');

// Each row runs CommandRejects.NothingSent, and the rows mark the accepted ranges: play keys 0 to
// 9, title channels 1 to 16 (17 and -1 give DVR_ERR_PARAM_RANGE, while channel 0 reports 5), and
// titles of at most 16 characters.
INSTANTIATE_TEST_SUITE_P(
    Channel, CommandRejects,
    ::testing::Values(
        RejectCase{"LocalPlayKey10", [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalPlayCtrl(u, 10); }, DVR_ERR_PARAM},
        RejectCase{"LocalPlayKeyNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalPlayCtrl(u, -1); },
                   DVR_ERR_PARAM},
        RejectCase{"SceneDisplay256", [](DVR_USER_HANDLE u) { return QEL_DVR_SceneDisplayString(u, kText256.c_str(), 0); },
                   DVR_ERR_PARAM},
        RejectCase{"TitleChannel0", [](DVR_USER_HANDLE u) { return QEL_DVR_SetChannelTitleOther(u, 0, "a", 1); }, 5},
        RejectCase{"TitleChannel17", [](DVR_USER_HANDLE u) { return QEL_DVR_SetChannelTitleOther(u, 17, "a", 1); },
                   DVR_ERR_PARAM_RANGE},
        RejectCase{"TitleChannelNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_SetChannelTitleOther(u, -1, "a", 1); },
                   DVR_ERR_PARAM_RANGE},
        RejectCase{"Title17", [](DVR_USER_HANDLE u) { return QEL_DVR_SetChannelTitleOther(u, 1, "0123456789abcdefg", 1); },
                   DVR_ERR_PARAM}),
    CaseName<RejectCase>);

class VideoEffect : public SessionTest {};

// The device keeps the written {channel, first, second, 0} and returns it on
// the next read: the values are reply bytes 1 to 3, byte 0 (the channel) unused.
TEST_F(VideoEffect, ReplyBytesOneToThree) {
  ASSERT_TRUE(QEL_DVR_SetVideoEffectByUser(user_, 3, 10, 0xF0));
  // Outputs start at 77, so a value the read leaves alone cannot pass for one it wrote.
  DWORD a = 77, b = 77, c = 77;
  ASSERT_TRUE(QEL_DVR_GetVideoEffectByUser(user_, 3, &a, &b, &c));
  EXPECT_EQ(a, 10u);
  EXPECT_EQ(b, 0xF0u);  // widened without sign
  EXPECT_EQ(c, 0u);
}

TEST_F(VideoEffect, OnlyTheGivenPointers) {
  ASSERT_TRUE(QEL_DVR_SetVideoEffectByUser(user_, 1, 10, 20));
  DWORD b = 0;
  // Null pointers are skipped: only b is written, with the second stored value, 20.
  ASSERT_TRUE(QEL_DVR_GetVideoEffectByUser(user_, 1, nullptr, &b, nullptr));
  EXPECT_EQ(b, 20u);
  sim_.ClearFaults();
  // The next read fails with status 95, and b, reset to 77 below, must come through unchanged, so
  // a failed read writes no output.
  sim_.Script(proto::CMD_GET_VIDEO_EFFECT, Fault::Status(95));
  b = 77;
  EXPECT_FALSE(QEL_DVR_GetVideoEffectByUser(user_, 1, nullptr, &b, nullptr));
  EXPECT_EQ(b, 77u);
}

// ---- channel title ------------------------------------------------------------------

class ChannelTitle : public SessionTest {
 protected:
  // Every channel-configuration read answers with record_, whose bytes run 0x80, 0x83, 0x86 and
  // onward modulo 256, so any byte the title call changes outside its name and flag stands out
  // against the original.
  void SetUp() override {
    SessionTest::SetUp();
    record_.resize(proto::kChannelConfigSize);
    for (size_t i = 0; i < record_.size(); ++i) record_[i] = static_cast<uint8_t>(0x80 + i * 3);
    sim_.Script(proto::CMD_GET_CHANNEL_CONFIG, Fault::Reply(record_).Always());
  }
  // The record the title call wrote.
  Bytes Written() const {
    // Gives the payload only when exactly one write went out; zero or several writes yield an
    // empty record, which the size assertions in the tests then reject.
    const auto writes = sim_.RequestsFor(proto::CMD_SET_CHANNEL_CONFIG);
    return writes.size() == 1 ? writes[0].payload : Bytes{};
  }
  Bytes record_;
};

// Channel 3's 44-byte slot starts at (3 - 1) * 44 = 88, so its 16-byte name sits at 88 + 4 = 92
// and its flag at 88 + 42 = 130; the flag 0x101 is stored as its low byte, 0x01.
TEST_F(ChannelTitle, ChangesOnlyNameAndFlagOfItsChannel) {
  ASSERT_TRUE(QEL_DVR_SetChannelTitleOther(user_, 3, "Gate", 0x101));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  const Bytes written = Written();
  ASSERT_EQ(written.size(), proto::kChannelConfigSize);
  Bytes expected = record_;
  const Bytes name = TextField("Gate", 16);
  std::copy(name.begin(), name.end(), expected.begin() + 92);
  expected[130] = 0x01;
  EXPECT_EQ(written, expected);
}

// Channel 16 is the last slot, at 15 * 44 = 660, with its name at 664 and its flag at 702; a
// 16-character title fills the field with no terminator and leaves byte 680 as it was read.
TEST_F(ChannelTitle, SixteenCharactersFillTheName) {
  ASSERT_TRUE(QEL_DVR_SetChannelTitleOther(user_, 16, "0123456789abcdef", 1));
  const Bytes written = Written();
  ASSERT_EQ(written.size(), proto::kChannelConfigSize);
  const size_t at = 15 * 44 + 4;
  EXPECT_EQ(std::string(written.begin() + at, written.begin() + at + 16), "0123456789abcdef");
  EXPECT_EQ(written[at + 16], record_[at + 16]);  // no terminator past the field
  EXPECT_EQ(written[15 * 44 + 42], 1);
}

// A null title writes 16 zero bytes at channel 1's name, offsets 4 to 19, and flag 0 sets byte 42
// to zero.
TEST_F(ChannelTitle, NullTitleEmptiesTheName) {
  ASSERT_TRUE(QEL_DVR_SetChannelTitleOther(user_, 1, nullptr, 0));
  const Bytes written = Written();
  ASSERT_EQ(written.size(), proto::kChannelConfigSize);
  for (size_t i = 4; i < 20; ++i) EXPECT_EQ(written[i], 0) << i;
  EXPECT_EQ(written[42], 0);
}

TEST_F(ChannelTitle, FailedReadWritesNothing) {
  // Replaces the fixture's reply so that every channel-configuration read fails with 95; the call
  // then stops before writing, and that status becomes the last error.
  sim_.ClearFaults();
  sim_.Script(proto::CMD_GET_CHANNEL_CONFIG, Fault::Status(95).Always());
  EXPECT_FALSE(QEL_DVR_SetChannelTitleOther(user_, 2, "x", 1));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_TRUE(sim_.RequestsFor(proto::CMD_SET_CHANNEL_CONFIG).empty());
}

TEST_F(ChannelTitle, WriteStatusIsTheResult) {
  // The fixture's read still succeeds, so the write's status 96 alone decides the result and the
  // last error.
  sim_.Script(proto::CMD_SET_CHANNEL_CONFIG, Fault::Status(96));
  EXPECT_FALSE(QEL_DVR_SetChannelTitleOther(user_, 2, "x", 1));
  EXPECT_EQ(QEL_DVR_GetLastError(), 96u);
}

TEST_F(ChannelTitle, UnknownHandle) {
  EXPECT_FALSE(QEL_DVR_SetChannelTitleOther(UnknownHandle(), 1, "x", 1));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_TRUE(sim_.RequestsFor(proto::CMD_SET_CHANNEL_CONFIG).empty());
}

}  // namespace
}  // namespace qel::client::testing
