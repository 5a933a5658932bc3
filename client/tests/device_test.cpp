// The device-information and maintenance exports: the exact request each one
// sends, what it takes from the reply, and its last-error behaviour.
#include <gtest/gtest.h>

#include <functional>

#include "client_fixture.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// Adds to the logged-in session fixture a helper for the session-list export. Tests here script
// the device's reply per command with sim_ and then check the requests the client sent through
// CommandRequests().
class Device : public SessionTest {
 protected:
  // Scripts the device's session list and reads it into six entries filled
  // with 0xCC first; true when the export succeeded.
  bool ReadDialogInfos(const Bytes& reply, DVR_DIALOG_INFO (&infos)[6]) {
    // Always makes every request for this command get the same reply, not just the first one.
    sim_.Script(proto::CMD_GET_DIALOG_INFOS, Fault::Reply(reply).Always());
    // Every byte starts as 0xCC, so a field the export never wrote shows as 0xCCCC or 0xCCCCCCCC
    // in the assertions.
    std::memset(infos, 0xCC, sizeof infos);
    return QEL_DVR_GetDialogInfos(user_, infos) != FALSE;
  }
};

// Byte i is seed + 13·i modulo 256. For example, seed 0x21 gives 0x21, 0x2E, 0x3B and so on.
// Because 13 is odd, the pattern repeats only every 256 bytes, so a shifted or truncated copy does
// not match.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// A record export: one command without payload, the first `copied` reply bytes
// into a record of `recordSize`.
struct RecordCase {
  const char* name;
  // The command code the export must send, with an empty payload.
  uint32_t command;
  // The size of the caller's record.
  size_t recordSize;
  // How many leading reply bytes land in the record. For PcId this is 30 of its 32, so its last
  // two bytes must stay untouched.
  size_t copied;
  // Wraps the export and casts the void* to its own record type, so one table drives all six
  // exports.
  std::function<BOOL(DVR_USER_HANDLE, void*)> call;
};

// Lets googletest print only the case name, since the std::function member cannot be printed.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

class DeviceRecord : public Device, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(DeviceRecord, CopiesExactlyItsBytes) {
  const RecordCase& c = GetParam();
  const Bytes reply = Pattern(c.copied + 100, 0x21);  // the device sends more than is taken
  sim_.Script(c.command, Fault::Reply(reply).Always());
  // The 8 bytes of 0xCC past the record catch any write beyond it.
  std::vector<uint8_t> out(c.recordSize + 8, 0xCC);
  // A stale error is set first, so reading 0 afterwards proves that success itself clears the last
  // error.
  QEL_DVR_SetLastError(1234);
  ASSERT_TRUE(c.call(user_, out.data()));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + c.copied, out.begin()));
  // Everything from `copied` onward stays 0xCC: PcId's two spare bytes and the 8 guard bytes.
  for (size_t i = c.copied; i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << i;

  // Exactly one request goes out, and it carries no payload.
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].code, c.command);
  EXPECT_TRUE(sent[0].payload.empty());
}

// With a two-byte reply, those two bytes are copied and the rest of the `copied` span reads as 0,
// so a short reply is padded with zeros rather than leaving old contents.
TEST_P(DeviceRecord, ShortReplyReadsAsZeros) {
  const RecordCase& c = GetParam();
  sim_.Script(c.command, Fault::Reply(Bytes{9, 9}).Always());
  std::vector<uint8_t> out(c.recordSize, 0xCC);
  ASSERT_TRUE(c.call(user_, out.data()));
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[1], 9);
  for (size_t i = 2; i < c.copied; ++i) ASSERT_EQ(out[i], 0) << i;
}

// A device status of 95 makes the export return FALSE and report 95 as the last error, and the
// record is not written at all.
TEST_P(DeviceRecord, DeviceStatusLeavesTheRecord) {
  const RecordCase& c = GetParam();
  sim_.Script(c.command, Fault::Status(95).Always());
  std::vector<uint8_t> out(c.recordSize, 0xCC);
  EXPECT_FALSE(c.call(user_, out.data()));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  for (uint8_t b : out) ASSERT_EQ(b, 0xCC);
}

// A null record is refused with DVR_ERR_PARAM before anything is sent.
TEST_P(DeviceRecord, NullRecordSendsNothing) {
  EXPECT_FALSE(GetParam().call(user_, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_TRUE(CommandRequests().empty());
}

// 0x99 is not a handle any login in this test returned, so the export fails with
// DVR_ERR_USER_HANDLE.
TEST_P(DeviceRecord, UnknownHandle) {
  std::vector<uint8_t> out(GetParam().recordSize);
  EXPECT_FALSE(GetParam().call(reinterpret_cast<void*>(0x99), out.data()));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
}

// One row per record export: its command, its record size and how much of the reply it copies.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceRecord,
    ::testing::Values(
        RecordCase{"Status", proto::CMD_GET_DEVICE_STATUS, 40, 40,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDeviceStatus(u, static_cast<DVR_DEVICE_STATUS*>(p)); }},
        RecordCase{"Infos", proto::CMD_GET_DEVICE_INFOS, 304, 304,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDeviceInfos(u, static_cast<DVR_DEVICE_INFOS*>(p)); }},
        RecordCase{"Load", proto::CMD_GET_LOAD_INFO, 116, 116,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDeviceLoadInfos(u, static_cast<DVR_LOAD_INFO*>(p)); }},
        RecordCase{"PcId", proto::CMD_GET_PCID, 32, 30,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDVRPCID(u, static_cast<DVR_PCID*>(p)); }},
        RecordCase{"RunInfo", proto::CMD_GET_RUN_INFO, 448, 448,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDeviceRunInfos(u, static_cast<DVR_RUN_INFO*>(p)); }},
        RecordCase{"SysInfos", proto::CMD_GET_DEVICE_INFO, 1024, 1024,
                   [](DVR_USER_HANDLE u, void* p) { return QEL_DVR_GetDeviceSysInfos(u, p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two calls give two requests in call order, neither with a payload.
TEST_F(Device, RebootAndRestoreSendNoPayload) {
  ASSERT_TRUE(QEL_DVR_Reboot(user_));
  ASSERT_TRUE(QEL_DVR_RestoreConfig(user_));
  const auto sent = CommandRequests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].code, proto::CMD_REBOOT);
  EXPECT_EQ(sent[1].code, proto::CMD_RESTORE_CONFIG);
  EXPECT_TRUE(sent[0].payload.empty());
  EXPECT_TRUE(sent[1].payload.empty());
}

// The mask bytes {5, 0, 0, 0x80} set bits 0, 2 and 31. So channels 0, 2 and 31 read 1 and the
// other 29 of the 32 read 0, and every slot is overwritten.
TEST_F(Device, ActualChannelsFromTheMask) {
  sim_.Script(proto::CMD_GET_ACTUAL_CHANS, Fault::Reply(Bytes{5, 0, 0, 0x80}).Always());
  int chans[32];
  std::fill(std::begin(chans), std::end(chans), 7);
  ASSERT_TRUE(QEL_DVR_GetActualChans(user_, chans));
  EXPECT_EQ(chans[0], 1);
  EXPECT_EQ(chans[1], 0);
  EXPECT_EQ(chans[2], 1);
  for (int i = 3; i < 31; ++i) EXPECT_EQ(chans[i], 0) << i;
  EXPECT_EQ(chans[31], 1);
}

// With both an unknown handle and a null array, the error is DVR_ERR_PARAM, so the pointer is
// checked before the handle.
TEST_F(Device, ActualChannelsChecksThePointerFirst) {
  EXPECT_FALSE(QEL_DVR_GetActualChans(reinterpret_cast<void*>(0x99), nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
}

// Builds one 32-byte session entry. It has 32-bit values at offsets 0, 4 and 8, the IP at 12, a
// value at 16, bytes 20 to 23, a value at 24, and the signed time in seconds at 28. The field
// names such as dwValue16 and dwByte20 follow these offsets.
Bytes DialogEntry(uint32_t base, const uint8_t ip[4], int32_t time) {
  Bytes e;
  PutU32(e, base);
  PutU32(e, base + 1);
  PutU32(e, base + 2);
  e.insert(e.end(), ip, ip + 4);
  PutU32(e, base + 3);
  e.push_back(20);
  e.push_back(21);
  e.push_back(22);
  e.push_back(23);
  PutU32(e, base + 4);
  PutU32(e, static_cast<uint32_t>(time));
  return e;
}

TEST_F(Device, DialogInfosConvertFiveEntries) {
  const uint8_t ip1[4] = {192, 168, 1, 20};
  const uint8_t ip2[4] = {10, 0, 0, 7};
  Bytes reply = DialogEntry(100, ip1, 86400 + 3600 + 61);  // 1970-01-02 01:01:01
  // A time of -1 marks an entry whose time is not converted.
  const Bytes second = DialogEntry(200, ip2, -1);
  reply.insert(reply.end(), second.begin(), second.end());
  DVR_DIALOG_INFO infos[6];
  ASSERT_TRUE(ReadDialogInfos(reply, infos));
  EXPECT_EQ(infos[0].dwValue0, 100u);
  EXPECT_EQ(infos[0].dwValue4, 101u);
  EXPECT_EQ(infos[0].dwValue8, 102u);
  EXPECT_EQ(infos[0].dwByte20, 20u);
  EXPECT_STREQ(infos[0].szIP, "192.168.1.20");
  EXPECT_EQ(infos[0].dwValue16, 103u);
  EXPECT_EQ(infos[0].dwByte21, 21u);
  EXPECT_EQ(infos[0].dwByte22, 22u);
  EXPECT_EQ(infos[0].dwValue24, 104u);
  EXPECT_EQ(infos[0].stTime.wYear, 1970);
  EXPECT_EQ(infos[0].stTime.wDay, 2);
  EXPECT_EQ(infos[0].stTime.wHour, 1);
  EXPECT_EQ(infos[0].stTime.wMinute, 1);
  EXPECT_EQ(infos[0].stTime.wSecond, 1);
  // Time -1: that entry's time stays as it was, the other fields are filled.
  EXPECT_STREQ(infos[1].szIP, "10.0.0.7");
  // 0xCCCC is the fill from ReadDialogInfos, so the time was skipped.
  EXPECT_EQ(infos[1].stTime.wYear, 0xCCCC);
  // Entries the device did not send come from zero bytes.
  for (int i = 2; i < 5; ++i) {
    EXPECT_STREQ(infos[i].szIP, "0.0.0.0");
    EXPECT_EQ(infos[i].dwValue0, 0u);
    EXPECT_EQ(infos[i].stTime.wYear, 1970);
    EXPECT_EQ(infos[i].stTime.wMonth, 1);
    EXPECT_EQ(infos[i].stTime.wDay, 1);
  }
  EXPECT_EQ(infos[5].dwValue0, 0xCCCCCCCCu);  // exactly five entries
}

// Seven entries are sent with bases 0, 10 up to 60. Slot 4 holds the fifth entry (base 40), and
// slot 5 keeps its fill, so the extra entries are dropped.
TEST_F(Device, DialogInfosTakeAtMostFiveEntries) {
  const uint8_t ip[4] = {1, 2, 3, 4};
  Bytes reply;
  for (int i = 0; i < 7; ++i) {
    const Bytes e = DialogEntry(10 * i, ip, 0);
    reply.insert(reply.end(), e.begin(), e.end());
  }
  DVR_DIALOG_INFO infos[6];
  ASSERT_TRUE(ReadDialogInfos(reply, infos));
  EXPECT_EQ(infos[4].dwValue0, 40u);
  EXPECT_EQ(infos[5].dwValue0, 0xCCCCCCCCu);
}

// All 333 reply bytes are copied as they are, and nothing is written past them.
TEST_F(Device, TransInfosCopyTheWholePayload) {
  const Bytes reply = Pattern(333, 3);
  sim_.Script(proto::CMD_GET_TRANS_INFOS, Fault::Reply(reply).Always());
  std::vector<uint8_t> out(400, 0xCC);
  ASSERT_TRUE(QEL_DVR_GetTransInfos(user_, out.data()));
  EXPECT_TRUE(std::equal(reply.begin(), reply.end(), out.begin()));
  EXPECT_EQ(out[333], 0xCC);
}

// Once the brief info has told the session that the device type is 6003, a 176-byte run-info reply
// is split. Bytes 0 to 95 go to offset 0, and bytes 96 to 175 (80 bytes) go to offsets 288 to 367
// of the 448-byte record. The bytes from 96 to 287 and from 368 to 447 are left alone.
TEST_F(Device, RunInfoOfType6003IsWidened) {
  sim_.Script(proto::CMD_GET_DEVICE_INFO, Fault::Reply(DeviceInfoPayload(6003, "V6.03B09")).Always());
  DVR_BRIEF_INFO brief{};
  ASSERT_TRUE(QEL_DVR_GetBriefDevInfo(user_, &brief));  // the session learns its type
  const Bytes shortRecord = Pattern(176, 0x40);
  sim_.Script(proto::CMD_GET_RUN_INFO, Fault::Reply(shortRecord).Always());

  std::vector<uint8_t> out(sizeof(DVR_RUN_INFO), 0xCC);
  ASSERT_TRUE(QEL_DVR_GetDeviceRunInfos(user_, reinterpret_cast<DVR_RUN_INFO*>(out.data())));
  EXPECT_TRUE(std::equal(shortRecord.begin(), shortRecord.begin() + 96, out.begin()));
  for (size_t i = 96; i < 288; ++i) ASSERT_EQ(out[i], 0xCC) << i;
  EXPECT_TRUE(std::equal(shortRecord.begin() + 96, shortRecord.end(), out.begin() + 288));
  for (size_t i = 368; i < 448; ++i) ASSERT_EQ(out[i], 0xCC) << i;
}

// For type 6003, the first 96 bytes are zeroed before the request. So even when the device answers
// with status 12, the head is already 0, while byte 100 keeps its fill.
TEST_F(Device, RunInfoOfType6003FailingStillWritesTheZeroedHead) {
  sim_.Script(proto::CMD_GET_DEVICE_INFO, Fault::Reply(DeviceInfoPayload(6003, "V6.03B09")).Always());
  DVR_BRIEF_INFO brief{};
  ASSERT_TRUE(QEL_DVR_GetBriefDevInfo(user_, &brief));
  sim_.Script(proto::CMD_GET_RUN_INFO, Fault::Status(12).Always());
  std::vector<uint8_t> out(sizeof(DVR_RUN_INFO), 0xCC);
  EXPECT_FALSE(QEL_DVR_GetDeviceRunInfos(user_, reinterpret_cast<DVR_RUN_INFO*>(out.data())));
  EXPECT_EQ(QEL_DVR_GetLastError(), 12u);
  for (size_t i = 0; i < 96; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[100], 0xCC);
}

// The channel count comes from the device-information reply (9 here). A null output is refused
// with DVR_ERR_PARAM.
TEST_F(Device, BriefInfoRefreshesTheSession) {
  sim_.Script(proto::CMD_GET_DEVICE_INFO, Fault::Reply(DeviceInfoPayload(6004, "V6.11", 9)).Always());
  DVR_BRIEF_INFO brief{};
  ASSERT_TRUE(QEL_DVR_GetBriefDevInfo(user_, &brief));
  EXPECT_EQ(brief.dwChannels, 9u);
  EXPECT_EQ(brief.dwCapability[0], 1u);
  EXPECT_FALSE(QEL_DVR_GetBriefDevInfo(user_, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
}

// Without Always only the first request fails. The retry succeeds and resets the last error from
// 95 to 0.
TEST_F(Device, SuccessClearsAnEarlierFailure) {
  sim_.Script(proto::CMD_RESTORE_CONFIG, Fault::Status(95));
  EXPECT_FALSE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_TRUE(QEL_DVR_RestoreConfig(user_));
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
}

// The IP and the session ID come from the session itself: no request goes out, and the preset
// error 31 stays as it was.
TEST_F(Device, SessionTextsAndIdNeedNoTraffic) {
  QEL_DVR_SetLastError(31);
  EXPECT_STREQ(QEL_DVR_GetObjectIP(user_), "127.0.0.1");
  EXPECT_EQ(QEL_DVR_GetSessionID(user_), sim_.Sessions().at(0));
  EXPECT_EQ(QEL_DVR_GetLastError(), 31u);
  EXPECT_TRUE(CommandRequests().empty());
}

}  // namespace
}  // namespace qel::client::testing
