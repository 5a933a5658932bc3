// PTZ, serial ports, virtual keys and slave processors: the exact request each
// export sends, its argument checks, and the reply bytes the reads hand out.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <functional>
#include <string>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// Returns the library's last error code so that failed assertions print it next to the call that
// failed.
DWORD Err() { return QEL_DVR_GetLastError(); }

// Builds an n-byte reply whose byte i is seed + 11*i, truncated to 8 bits. With seed 0x31 this
// gives 0x31, 0x3C, 0x47 and so on. Because 11 is odd, no value repeats within 256 consecutive
// bytes, so a copy shifted by one byte shows up as a mismatch.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 11);
  return b;
}

// ---- the request each call sends ------------------------------------------------------

const char kCard24[] = "123456789012345678901234";
// Only the first three bytes are set and the other 253 are zero. The full-length UART case
// therefore sends all 256 bytes, and the three-byte case expects zero padding after 0xA1 0xB2
// 0xC3.
const uint8_t kUartBytes[256] = {0xA1, 0xB2, 0xC3};
// Four distinct bytes, so the set-parameter case can show that they are copied in order into the
// four-byte payload.
const BYTE kAgentPara[4] = {1, 2, 3, 4};
// Shared output buffer for the send and reject cases, where only the outgoing request or the
// refusal is checked, not what is read back into the buffer.
BYTE gScratch[DVR_CRUISE_PATH_TABLE_SIZE];

// Each case pairs one call with the command code and the exact payload it must send. The cases
// show these rules. Control channels go out zero-based (16 becomes 0x0F, 1 becomes 0), followed by
// 0xAA and the command as a little-endian word. Preset sends only the low bytes of channel and
// command (0x105 becomes 5, 0x303 becomes 3). Cruise control switches codes on zero versus
// nonzero. Assist light is sent as 1 or 2 and wiper as 3 or 4, with any nonzero value counting as
// on. UART data carries a 16-bit little-endian length (256 becomes 0, 1) and is always padded to
// 256 data bytes.
INSTANTIATE_TEST_SUITE_P(
    Ptz, CommandSends,
    ::testing::Values(
        CommandCase{"ControlChannel16Stop", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, 16, 11); },
                    0x08000005, {0x0F, 0xAA, 0, 0, 0x0B, 0, 0, 0}},
        CommandCase{"ControlChannel1Up", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, 1, 0); },
                    0x08000005, {0x00, 0xAA, 0, 0, 0, 0, 0, 0}},
        CommandCase{"ControlCommandPassedThrough",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, 3, 0x12345678); }, 0x08000005,
                    {0x02, 0xAA, 0, 0, 0x78, 0x56, 0x34, 0x12}},
        CommandCase{"LocalControl",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_DVRLocalControl(u, 0x1234, 0xFFFFFFFFu); },
                    0x08000005, {0x34, 0x12, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        CommandCase{"PresetSet", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZPresetOther(u, 2, 1, 0); },
                    0x08000006, {2, 1, 0, 0}},
        CommandCase{"PresetLowBytesOfChannelAndCommand",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZPresetOther(u, 0x105, 0x303, 255); },
                    0x08000006, {5, 3, 255, 0}},
        CommandCase{"AddCruisePoint",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAddCruisePosOther(u, 1, 2, 3, 4, 5, 0x1234); },
                    0x08000007, {1, 2, 3, 0, 4, 5, 0x34, 0x12}},
        CommandCase{"AddCruisePointLowBytes",
                    [](DVR_USER_HANDLE u) {
                      // Traced: 0x101 becomes 1, 0x1FF becomes 0xFF, 0x1AB becomes 0xAB, and
                      // 0x12345 keeps its low 16 bits as 0x45, 0x23. The preset (255) is the one
                      // field checked against a byte's range.
                      return QEL_DVR_PTZAddCruisePosOther(u, 0x101, 0x1FF, 7, 255, 0x1AB, 0x12345);
                    },
                    0x08000007, {1, 0xFF, 7, 0, 0xFF, 0xAB, 0x45, 0x23}},
        CommandCase{"DelCruisePoint", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZDelCruisePosOther(u, 4, 5, 6); },
                    0x08000008, {4, 5, 6, 0}},
        CommandCase{"CruiseStart", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZCruiseCtrlOther(u, 1, 2, 7); },
                    0x0800000B, {1, 2, 0, 0}},
        CommandCase{"CruiseStop", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZCruiseCtrlOther(u, 1, 2, FALSE); },
                    0x0800000C, {1, 2, 0, 0}},
        CommandCase{"ConfirmCruisePath", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZConfirmCruisePath(u); },
                    0x08000009, {}},
        CommandCase{"GetAllCruisePath", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZGetAllCruisePath(u, gScratch); },
                    0x0800000A, {}},
        CommandCase{"Track", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZTrackCtrlOther(u, 3, DVR_TRACK_END); },
                    0x0800000D, {3, 2, 0, 0}},
        CommandCase{"LightOn",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAssistCtrlOther(u, 1, DVR_PTZ_ASSIST_LIGHT, TRUE); },
                    0x0800000E, {1, 1, 0, 0}},
        CommandCase{"LightOff",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAssistCtrlOther(u, 1, DVR_PTZ_ASSIST_LIGHT, FALSE); },
                    0x0800000E, {1, 2, 0, 0}},
        CommandCase{"WiperOn",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAssistCtrlOther(u, 9, DVR_PTZ_ASSIST_WIPER, 5); },
                    0x0800000E, {9, 3, 0, 0}},
        CommandCase{"WiperOff",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAssistCtrlOther(u, 2, DVR_PTZ_ASSIST_WIPER, FALSE); },
                    0x0800000E, {2, 4, 0, 0}},
        CommandCase{"VirtualKeyLowByte", [](DVR_USER_HANDLE u) { return QEL_DVR_SendVirtualKey(u, 0x1A5); },
                    0x08000001, {0xA5}},
        CommandCase{"CardNumber", [](DVR_USER_HANDLE u) { return QEL_DVR_SetCardNumber(u, "12345"); }, 0x08000010,
                    TextField("12345", 28)},
        CommandCase{"CardNumber24", [](DVR_USER_HANDLE u) { return QEL_DVR_SetCardNumber(u, kCard24); },
                    0x08000010, TextField(kCard24, 28)},
        CommandCase{"VoiceStatusChannel16", [](DVR_USER_HANDLE u) { return QEL_DVR_SetVoiceStatus(u, 1, 16); },
                    0x08000012, {1, 16, 0, 0}},
        CommandCase{"VoiceStatusChannel0", [](DVR_USER_HANDLE u) { return QEL_DVR_SetVoiceStatus(u, 0, 0); },
                    0x08000012, {0, 0, 0, 0}},
        CommandCase{"UartAgentQuery",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_GetUartAgentPara(u, 0x101, 2, nullptr); }, 0x08000027,
                    {1, 2}},
        CommandCase{"UartAgentSet", [](DVR_USER_HANDLE u) { return QEL_DVR_SetUartAgentPara(u, kAgentPara); },
                    0x08000028, {1, 2, 3, 4}},
        CommandCase{"UartAgentSetNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SetUartAgentPara(u, nullptr); },
                    0x08000028, {0, 0, 0, 0}},
        CommandCase{"UartDataThreeBytes",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_SendUartData(u, 7, 8, kUartBytes, 3); }, 0x08000800,
                    Concat({7, 8, 3, 0, 0xA1, 0xB2, 0xC3}, Bytes(253, 0))},
        CommandCase{"UartDataFull",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_SendUartData(u, 1, 2, kUartBytes, 256); }, 0x08000800,
                    Concat({1, 2, 0, 1}, Bytes(kUartBytes, kUartBytes + 256))},
        CommandCase{"UartDataEmpty",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_SendUartData(u, 1, 2, kUartBytes, 0); }, 0x08000800,
                    Concat({1, 2, 0, 0}, Bytes(256, 0))},
        CommandCase{"ScpuRecordStart", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPURecordCtrl(u, 2, TRUE); },
                    0x09000000, {2, 0, 0, 0}},
        CommandCase{"ScpuRecordStop", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPURecordCtrl(u, 2, FALSE); },
                    0x09000001, {2, 0, 0, 0}},
        CommandCase{"ScpuStates", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPUGetStates(u, 0x01020304, gScratch); },
                    0x09000002, {4, 3, 2, 1}},
        CommandCase{"ScpuStatus", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPUGetStatus(u, 5, gScratch); },
                    0x09000003, {5, 0, 0, 0}},
        CommandCase{"ScpuReboot", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPUReboot(u, 6); }, 0x09000004,
                    {6, 0, 0, 0}}),
    CaseName<CommandCase>);

// ---- arguments refused before anything is sent ---------------------------------------------

const char kCard25[] = "1234567890123456789012345";

// Each case must fail with the given error code and send nothing. Limits shown by the cases:
// control channels 1 to 16, presets 0 to 255, voice channels 0 to 16, card numbers up to 24
// characters, UART data up to 256 bytes, and non-null output and text pointers.
INSTANTIATE_TEST_SUITE_P(
    Ptz, CommandRejects,
    ::testing::Values(
        RejectCase{"ControlChannel0", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, 0, 11); }, 12},
        RejectCase{"ControlChannel17", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, 17, 11); }, 12},
        RejectCase{"ControlChannelNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZControlOther(u, -1, 0); },
                    12},
        // A preset its byte cannot carry would act on another preset.
        RejectCase{"Preset256", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZPresetOther(u, 1, 1, 256); }, 11},
        RejectCase{"Preset300", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZPresetOther(u, 1, 3, 300); }, 11},
        RejectCase{"PresetNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZPresetOther(u, 1, 2, -1); }, 11},
        RejectCase{"CruisePointPreset256",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_PTZAddCruisePosOther(u, 1, 0, 1, 256, 1, 1); }, 11},
        RejectCase{"CruiseTableNull", [](DVR_USER_HANDLE u) { return QEL_DVR_PTZGetAllCruisePath(u, nullptr); },
                    12},
        RejectCase{"CardNumberNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SetCardNumber(u, nullptr); }, 12},
        RejectCase{"CardNumber25", [](DVR_USER_HANDLE u) { return QEL_DVR_SetCardNumber(u, kCard25); }, 12},
        RejectCase{"VoiceChannel17", [](DVR_USER_HANDLE u) { return QEL_DVR_SetVoiceStatus(u, 1, 17); }, 11},
        RejectCase{"VoiceChannelNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_SetVoiceStatus(u, 1, -1); }, 11},
        RejectCase{"UartDataNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SendUartData(u, 1, 2, nullptr, 3); },
                    12},
        RejectCase{"UartData257",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_SendUartData(u, 1, 2, gScratch, 257); }, 12},
        RejectCase{"ScpuStatesNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPUGetStates(u, 1, nullptr); }, 12},
        RejectCase{"ScpuStatusNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SCPUGetStatus(u, 1, nullptr); }, 12}),
    CaseName<RejectCase>);

// ---- reads: exactly the record's bytes, on success only ---------------------------------------

struct ReadCase {
  // Case label, used both for printing and as the generated test name.
  const char* name;
  // Command whose reply the simulator is scripted to return.
  uint32_t code;
  // Size of the scripted reply. It is larger than copied, so an over-long copy would be visible.
  size_t replySize;
  // Number of bytes the call must write into the caller's record.
  size_t copied;
  std::function<BOOL(DVR_USER_HANDLE, void*)> call;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Uses the simulator sim_ and the logged-in handle user_ from SessionTest.
class PtzRead : public SessionTest, public ::testing::WithParamInterface<ReadCase> {};

// The reply is longer than the record, and the output has 8 extra 0xCC guard bytes. For
// CruisePaths, bytes 0 to 6399 must match the 6500-byte reply and bytes 6400 to 6407 must still be
// 0xCC.
TEST_P(PtzRead, CopiesExactlyTheRecord) {
  const ReadCase& c = GetParam();
  const Bytes reply = Pattern(c.replySize, 0x31);
  sim_.Script(c.code, Fault::Reply(reply));
  Bytes out(c.copied + 8, 0xCC);
  ASSERT_TRUE(c.call(user_, out.data())) << Err();
  EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + c.copied, out.begin()));
  for (size_t i = c.copied; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << i;
}

// A two-byte reply still succeeds. Byte 1 carries the reply's 7 and every byte from index 2 on
// must be zero, so a short reply is zero-filled up to the full record size.
TEST_P(PtzRead, ShortReplyReadsAsZeros) {
  const ReadCase& c = GetParam();
  sim_.Script(c.code, Fault::Reply(Bytes{7, 7}));
  Bytes out(c.copied, 0xCC);
  ASSERT_TRUE(c.call(user_, out.data()));
  EXPECT_EQ(out[1], 7);
  for (size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// A refused request must return FALSE, report the device's status 95 as the last error, and leave
// every byte of the caller's 0xCC buffer unchanged.
TEST_P(PtzRead, RefusalLeavesTheRecord) {
  const ReadCase& c = GetParam();
  sim_.Script(c.code, Fault::Status(95));
  Bytes out(c.copied, 0xCC);
  EXPECT_FALSE(c.call(user_, out.data()));
  EXPECT_EQ(Err(), 95u);
  for (uint8_t b : out) ASSERT_EQ(b, 0xCC);
}

// Record sizes under test: 6400 bytes for the cruise table, 344 for processor states, and 36 for
// one processor's status.
INSTANTIATE_TEST_SUITE_P(
    Table, PtzRead,
    ::testing::Values(
        ReadCase{"CruisePaths", 0x0800000A, 6500, 6400,
                 [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_PTZGetAllCruisePath(u, p); }},
        ReadCase{"ScpuStates", 0x09000002, 512, 344,
                 [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_SCPUGetStates(u, 1, p); }},
        ReadCase{"ScpuStatus", 0x09000003, 40, 36,
                 [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_SCPUGetStatus(u, 1, p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the device's own PTZ and slave-processor state -------------------------------------

class PtzState : public SessionTest {};

// On channel 2, command 1 stores presets 5 and 8, then command 2 removes 5 again. Channel 4 gets
// preset 1. Each channel's list must hold only its own survivors.
TEST_F(PtzState, PresetsAreKeptPerChannel) {
  ASSERT_TRUE(QEL_DVR_PTZPresetOther(user_, 2, 1, 5)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZPresetOther(user_, 2, 1, 8)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZPresetOther(user_, 2, 2, 5)) << Err();  // deleted again
  ASSERT_TRUE(QEL_DVR_PTZPresetOther(user_, 4, 1, 1)) << Err();
  EXPECT_EQ(sim_.PtzPresets(2), (Bytes{8}));
  EXPECT_EQ(sim_.PtzPresets(4), (Bytes{1}));
}

// Additions and deletions are held back until they are confirmed, so the first read returns all
// zeros. After confirming, only point 3 survives, because point 4 was deleted. Its 8-byte entry is
// the same bytes as the add request and sits one channel's block into the table, the block for
// channel 2.
TEST_F(PtzState, ConfirmedCruisePointsAppearInTheTable) {
  ASSERT_TRUE(QEL_DVR_PTZAddCruisePosOther(user_, 2, 1, 3, 4, 5, 0x1234)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZAddCruisePosOther(user_, 2, 1, 4, 6, 7, 8)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZDelCruisePosOther(user_, 2, 1, 4)) << Err();
  Bytes table(6400, 0xCC);
  ASSERT_TRUE(QEL_DVR_PTZGetAllCruisePath(user_, table.data()));
  EXPECT_EQ(table, Bytes(6400, 0));  // nothing confirmed yet
  ASSERT_TRUE(QEL_DVR_PTZConfirmCruisePath(user_)) << Err();
  ASSERT_TRUE(QEL_DVR_PTZGetAllCruisePath(user_, table.data()));
  Bytes expected(6400, 0);
  const Bytes point{2, 1, 3, 0, 4, 5, 0x34, 0x12};
  std::copy(point.begin(), point.end(), expected.begin() + qel::sim::kSimCruisePointsPerChannel * 8);
  EXPECT_EQ(table, expected);
}

// Channel 5 passes the client's own 1 to 16 check but exceeds the profile's 4 channels. The device
// refuses it with status 324, and presets follow the same limit.
TEST_F(PtzState, ChannelsBeyondTheDeviceAreRefused) {
  ASSERT_TRUE(QEL_DVR_PTZControlOther(user_, 4, 11)) << Err();  // the profile has 4 channels
  EXPECT_FALSE(QEL_DVR_PTZControlOther(user_, 5, 11));
  EXPECT_EQ(Err(), 324u);
  EXPECT_FALSE(QEL_DVR_PTZPresetOther(user_, 5, 1, 1));
  EXPECT_EQ(Err(), 324u);
}

// The profile is widened to two slave processors before the calls. After recording starts on
// processor 1, status byte 0 reads 1 and byte 4 reads 1 (recording). Asking for processor 2 fails
// with kStatusNoProcessor and does not touch the status buffer.
TEST_F(PtzState, SlaveProcessorsOfTheProfile) {
  qel::sim::DeviceProfile profile = sim_.Profile();
  profile.slaveProcessors = 2;
  sim_.SetProfile(profile);
  ASSERT_TRUE(QEL_DVR_SCPURecordCtrl(user_, 1, TRUE)) << Err();
  Bytes status(36, 0xCC);
  ASSERT_TRUE(QEL_DVR_SCPUGetStatus(user_, 1, status.data())) << Err();
  EXPECT_EQ(status[0], 1);
  EXPECT_EQ(status[4], 1);  // recording
  EXPECT_FALSE(QEL_DVR_SCPUGetStatus(user_, 2, status.data()));
  EXPECT_EQ(Err(), qel::sim::kStatusNoProcessor);
  EXPECT_EQ(status[0], 1);  // left as it was
}

// Uses the simulator sim_ and the logged-in handle user_ from SessionTest.
class UartAgent : public SessionTest {};

// The value is the first four reply bytes as a little-endian word, and the trailing 0xFF is
// ignored. When the request is refused, the caller's value keeps its earlier 7.
TEST_F(UartAgent, ValueIsTheReplysFirstWord) {
  sim_.Script(0x08000027, Fault::Reply(Bytes{0x78, 0x56, 0x34, 0x12, 0xFF}));
  DWORD value = 0;
  ASSERT_TRUE(QEL_DVR_GetUartAgentPara(user_, 1, 2, &value));
  EXPECT_EQ(value, 0x12345678u);

  sim_.Script(0x08000027, Fault::Status(95));
  value = 7;
  EXPECT_FALSE(QEL_DVR_GetUartAgentPara(user_, 1, 2, &value));
  EXPECT_EQ(value, 7u);
}

}  // namespace
}  // namespace qel::client::testing
