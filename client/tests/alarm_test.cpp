// Alarm control and video-server commands: exact requests, argument checks and
// the back-end recorder status.
#include <gtest/gtest.h>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// The 16-byte data field: the given bytes, then zeros.
Bytes DataField(const Bytes& data) {
  // Data longer than 16 bytes is cut to 16 bytes, and shorter data is padded with zeros.
  Bytes field(16, 0);
  for (size_t i = 0; i < data.size() && i < field.size(); ++i) field[i] = data[i];
  return field;
}

// A 4-byte length followed by the 16-byte field, 20 bytes in all. For example, Rs485(3, {1,2,3})
// is the length 3, then bytes 1 2 3, then 13 zeros.
Bytes Rs485(uint32_t length, const Bytes& data) {
  Bytes b;
  PutU32(b, length);
  return Concat(b, DataField(data));
}

// The 16-byte data field, 4 zero bytes, the count of data bytes and the code, 22 bytes in all.
Bytes HostControl(const Bytes& data, uint8_t code) {
  Bytes b = DataField(data);
  b.insert(b.end(), 4, 0);
  b.push_back(static_cast<uint8_t>(data.size()));
  b.push_back(code);
  return b;
}

const Bytes kData16 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// 17 bytes is one more than the data field holds, so it is used only in the rejected cases.
const Bytes kData17 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};

// Each case calls the export on a logged-in user and expects exactly this command and payload.
// PreRecordCtrl with -1 sends the ON command. AlarmHost with code 0x1FF sends only its low byte,
// 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Alarm, CommandSends,
    ::testing::Values(
        CommandCase{"DefenceOn", [](DVR_USER_HANDLE u) { return QEL_DVR_DefenceCtrl(u, 1); }, proto::CMD_DEFENCE_ON,
                    Bytes{}},
        CommandCase{"DefenceOff", [](DVR_USER_HANDLE u) { return QEL_DVR_DefenceCtrl(u, 0); }, proto::CMD_DEFENCE_OFF,
                    Bytes{}},
        CommandCase{"PreRecordOn", [](DVR_USER_HANDLE u) { return QEL_DVR_PreRecordCtrl(u, -1); },
                    proto::CMD_PRE_RECORD_ON, Bytes{}},
        CommandCase{"PreRecordOff", [](DVR_USER_HANDLE u) { return QEL_DVR_PreRecordCtrl(u, 0); },
                    proto::CMD_PRE_RECORD_OFF, Bytes{}},
        CommandCase{"BackDvrStatus",
                    [](DVR_USER_HANDLE u) {
                      DVR_BACKEND_STATUS st;
                      return QEL_DVS_GetBackDVRStatus(u, &st);
                    },
                    proto::CMD_BACKEND_DVR, Bytes{}},
        CommandCase{"Rs485Sixteen", [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, kData16.data(), 16); },
                    proto::CMD_RS485_COMMAND, Rs485(16, kData16)},
        CommandCase{"Rs485Three", [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, kData16.data(), 3); },
                    proto::CMD_RS485_COMMAND, Rs485(3, Bytes{1, 2, 3})},
        CommandCase{"Rs485Empty", [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, kData16.data(), 0); },
                    proto::CMD_RS485_COMMAND, Rs485(0, Bytes{})},
        CommandCase{"AlarmHostTwoBytes",
                    [](DVR_USER_HANDLE u) {
                      const uint8_t data[] = {0x11, 0x22};
                      return QEL_DVS_Control3512AlarmHost(u, 2, data, 2);
                    },
                    proto::CMD_PTZ_GROUP_WRITE, HostControl(Bytes{0x11, 0x22}, 2)},
        CommandCase{"AlarmHostSixteenLowCode",
                    [](DVR_USER_HANDLE u) { return QEL_DVS_Control3512AlarmHost(u, 0x1FF, kData16.data(), 16); },
                    proto::CMD_PTZ_GROUP_WRITE, HostControl(kData16, 0xFF)}),
    CaseName<CommandCase>);

// Each call is expected to fail with DVR_ERR_PARAM. The cases are null data, 17 bytes, and a
// length of 0xFFFFFFFF that must not be taken as a size.
INSTANTIATE_TEST_SUITE_P(
    Alarm, CommandRejects,
    ::testing::Values(
        RejectCase{"BackDvrNull", [](DVR_USER_HANDLE u) { return QEL_DVS_GetBackDVRStatus(u, nullptr); }, DVR_ERR_PARAM},
        RejectCase{"Rs485Null", [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, nullptr, 0); },
                   DVR_ERR_PARAM},
        RejectCase{"Rs485Seventeen", [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, kData17.data(), 17); },
                   DVR_ERR_PARAM},
        RejectCase{"Rs485HugeLength",
                   [](DVR_USER_HANDLE u) { return QEL_DVS_SendRS485Command(u, kData17.data(), 0xFFFFFFFF); },
                   DVR_ERR_PARAM},
        RejectCase{"AlarmHostNull", [](DVR_USER_HANDLE u) { return QEL_DVS_Control3512AlarmHost(u, 1, nullptr, 0); },
                   DVR_ERR_PARAM},
        RejectCase{"AlarmHostSeventeen",
                   [](DVR_USER_HANDLE u) { return QEL_DVS_Control3512AlarmHost(u, 1, kData17.data(), 17); },
                   DVR_ERR_PARAM}),
    CaseName<RejectCase>);

class BackendStatus : public SessionTest {};

TEST_F(BackendStatus, CopiesSixteenBytes) {
  Bytes reply;
  // The reply holds six values, 24 bytes, but only the first 16 bytes are copied into st[0].
  for (uint32_t i = 0; i < 6; ++i) PutU32(reply, 0x1000 + i);
  sim_.Script(proto::CMD_BACKEND_DVR, Fault::Reply(reply));
  DVR_BACKEND_STATUS st[2];
  std::memset(st, 0xCC, sizeof st);
  ASSERT_TRUE(QEL_DVS_GetBackDVRStatus(user_, st));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(st[0].dwValue[i], 0x1000 + i);
  // st[1] still holds the 0xCC fill, so nothing was written past one DVR_BACKEND_STATUS.
  EXPECT_EQ(st[1].dwValue[0], 0xCCCCCCCCu);

  // A failing status makes the call return false and leaves st[0] as the earlier reply set it.
  sim_.Script(proto::CMD_BACKEND_DVR, Fault::Status(95));
  EXPECT_FALSE(QEL_DVS_GetBackDVRStatus(user_, st));
  EXPECT_EQ(st[0].dwValue[0], 0x1000u);
}

}  // namespace
}  // namespace qel::client::testing
