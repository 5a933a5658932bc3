// Disk and mail commands: exact requests, argument checks and the disk query.
#include <gtest/gtest.h>

#include <cstring>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// A 64-character mail is accepted and sent whole, while a 65-character one is rejected.
const std::string kMail64(64, 'm');
const std::string kMail65(65, 'm');

// The raw characters with no terminator, as the mail payload is expected to carry them.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each row gives a call, the command it must send and its exact payload. Only the disk's low byte
// is sent, so 0x102 sends 2 and 0x1FF sends 0xFF. The disk-type kind selects one of three
// commands, and only kind 1 also sends the type's low byte (0x109 sends 9). WriteDisk sends three
// 32-bit values, low byte first. An empty mail sends an empty payload.
INSTANTIATE_TEST_SUITE_P(
    Disk, CommandSends,
    ::testing::Values(
        CommandCase{"Sleep", [](DVR_USER_HANDLE u) { return QEL_DVR_SleepHardDisk(u, 1); }, proto::CMD_DISK_SLEEP,
                    Bytes{1, 0, 0, 0}},
        CommandCase{"Wake", [](DVR_USER_HANDLE u) { return QEL_DVR_WakenHardDisk(u, 0x102); }, proto::CMD_DISK_WAKE,
                    Bytes{2, 0, 0, 0}},
        CommandCase{"Format", [](DVR_USER_HANDLE u) { return QEL_DVR_FormatHardDisk(u, 255); }, proto::CMD_DISK_FORMAT,
                    Bytes{255, 0, 0, 0}},
        CommandCase{"Change", [](DVR_USER_HANDLE u) { return QEL_DVR_ChangeDisk(u, 3); }, proto::CMD_CHANGE_DISK,
                    Bytes{3, 0, 0, 0}},
        CommandCase{"TypeKind0", [](DVR_USER_HANDLE u) { return QEL_DVR_SetDiskType(u, 4, 0, 9); },
                    proto::CMD_SET_DISK_TYPE_0, Bytes{4, 0, 0, 0}},
        CommandCase{"TypeKind1", [](DVR_USER_HANDLE u) { return QEL_DVR_SetDiskType(u, 4, 1, 0x109); },
                    proto::CMD_SET_DISK_TYPE_1, Bytes{4, 9, 0, 0}},
        CommandCase{"TypeKind2", [](DVR_USER_HANDLE u) { return QEL_DVR_SetDiskType(u, 5, 2, 9); },
                    proto::CMD_SET_DISK_TYPE_2, Bytes{5, 0, 0, 0}},
        CommandCase{"WriteDisk", [](DVR_USER_HANDLE u) { return QEL_DVR_WriteDisk(u, 1, 0x0A0B0C0D, 0xFFFFFFFF); },
                    proto::CMD_WRITE_DISK, Bytes{1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF}},
        CommandCase{"DiskInfo",
                    [](DVR_USER_HANDLE u) {
                      // Only an output here, never read, since this row checks only the request.
                      DVR_DISK_INFO info;
                      return QEL_DVR_GetDiskInfo(u, 0x1FF, &info);
                    },
                    proto::CMD_GET_DISK_INFO, Bytes{0xFF, 0, 0, 0}},
        CommandCase{"MailEmpty", [](DVR_USER_HANDLE u) { return QEL_DVR_SendEmail(u, ""); }, proto::CMD_SEND_EMAIL,
                    Bytes{}},
        CommandCase{"Mail", [](DVR_USER_HANDLE u) { return QEL_DVR_SendEmail(u, "disk full"); },
                    proto::CMD_SEND_EMAIL, Text("disk full")},
        CommandCase{"Mail64", [](DVR_USER_HANDLE u) { return QEL_DVR_SendEmail(u, kMail64.c_str()); },
                    proto::CMD_SEND_EMAIL, Text(kMail64)}),
    CaseName<CommandCase>);

// Each call fails with DVR_ERR_PARAM: a kind outside 0 to 2, a null record, a null mail or a mail
// longer than 64 characters.
INSTANTIATE_TEST_SUITE_P(
    Disk, CommandRejects,
    ::testing::Values(
        RejectCase{"TypeKind3", [](DVR_USER_HANDLE u) { return QEL_DVR_SetDiskType(u, 1, 3, 0); }, DVR_ERR_PARAM},
        RejectCase{"TypeKindNegative", [](DVR_USER_HANDLE u) { return QEL_DVR_SetDiskType(u, 1, -1, 0); },
                   DVR_ERR_PARAM},
        RejectCase{"DiskInfoNull", [](DVR_USER_HANDLE u) { return QEL_DVR_GetDiskInfo(u, 0, nullptr); }, DVR_ERR_PARAM},
        RejectCase{"MailNull", [](DVR_USER_HANDLE u) { return QEL_DVR_SendEmail(u, nullptr); }, DVR_ERR_PARAM},
        RejectCase{"Mail65", [](DVR_USER_HANDLE u) { return QEL_DVR_SendEmail(u, kMail65.c_str()); }, DVR_ERR_PARAM}),
    CaseName<RejectCase>);

// A disk-query reply of `entries` device entries; entry i has byte 0 = i,
// byte 2 = present, byte 22 = 1 for entry 1, and a pattern elsewhere.
Bytes DiskReply(size_t entries, const std::vector<bool>& present) {
  // Entries are 32 bytes long. For example, entry 1's byte 5 is 0x40 + 32 + 5 = 0x65 before the
  // overrides below.
  Bytes b;
  for (size_t i = 0; i < entries; ++i) {
    Bytes e(32);
    for (size_t k = 0; k < 32; ++k) e[k] = static_cast<uint8_t>(0x40 + i * 32 + k);
    e[0] = static_cast<uint8_t>(i);
    e[2] = i < present.size() && present[i] ? 1 : 0;
    e[22] = i == 1 ? 1 : 0;
    b = Concat(b, e);
  }
  return b;
}

// The disk argument and the dwCount it must produce.
struct DiskCountCase {
  const char* name;
  int disk;
  DWORD count;
};
void PrintTo(const DiskCountCase& c, std::ostream* os) { *os << c.name; }

class DiskInfo : public SessionTest, public ::testing::WithParamInterface<DiskCountCase> {};

// Of the ten 32-byte entries, only the first eight are taken, and only their first 28 bytes each.
// The count for all disks is the number of present entries among those eight: entries 0, 2 and 7,
// giving 3. Entries 8 and 9 are present but are not counted.
TEST_P(DiskInfo, EightEntriesOfTwentyEightBytes) {
  const Bytes reply = DiskReply(10, {true, false, true, false, false, false, false, true, true, true});
  sim_.Script(proto::CMD_GET_DISK_INFO, Fault::Reply(reply).Always());
  // The 32 guard bytes after the record must stay 0xCC.
  std::vector<uint8_t> out(sizeof(DVR_DISK_INFO) + 32, 0xCC);
  auto* info = reinterpret_cast<DVR_DISK_INFO*>(out.data());
  ASSERT_TRUE(QEL_DVR_GetDiskInfo(user_, GetParam().disk, info));
  EXPECT_EQ(info->dwCount, GetParam().count);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(std::equal(reply.begin() + 32 * i, reply.begin() + 32 * i + 28,
                           reinterpret_cast<const uint8_t*>(&info->struDisk[i])))
        << i;
  }
  // Byte 22 of entry 1 becomes its start-disk flag, and byte 2 of entry 2 becomes its present
  // flag.
  EXPECT_EQ(info->struDisk[1].byStartDisk, 1);
  EXPECT_EQ(info->struDisk[2].byPresent, 1);
  // The device's ninth and tenth entries go nowhere.
  for (size_t i = sizeof(DVR_DISK_INFO); i < out.size(); ++i) ASSERT_EQ(out[i], 0xCC) << i;
}

// 255 and 0x1FF both count as "all disks" because only the low byte is used. Disk 1 gets a count
// of 0.
INSTANTIATE_TEST_SUITE_P(Counts, DiskInfo,
                         ::testing::Values(DiskCountCase{"AllDisks", 255, 3}, DiskCountCase{"OneDisk", 1, 0},
                                           DiskCountCase{"LowByteAll", 0x1FF, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

class DiskQuery : public SessionTest {};

// With only two entries, the other six read as absent (0) rather than keeping their fill, so the
// short reply is zero-padded.
TEST_F(DiskQuery, ShortReplyReadsAsAbsentDisks) {
  sim_.Script(proto::CMD_GET_DISK_INFO, Fault::Reply(DiskReply(2, {true, true})));
  DVR_DISK_INFO info;
  std::memset(&info, 0xCC, sizeof info);
  ASSERT_TRUE(QEL_DVR_GetDiskInfo(user_, 255, &info));
  EXPECT_EQ(info.dwCount, 2u);
  EXPECT_EQ(info.struDisk[1].byIndex, 1);
  for (int i = 2; i < 8; ++i) EXPECT_EQ(info.struDisk[i].byPresent, 0) << i;
}

// The device's own entries: disks 0 to maxDisks - 1 present, the start disk flagged.
TEST_F(DiskQuery, EntriesOfTheDevicesDisks) {
  // With no script, the simulator builds the reply from this profile.
  qel::sim::DeviceProfile profile = sim_.Profile();
  profile.maxDisks = 3;
  profile.startDisk = 2;
  sim_.SetProfile(profile);
  DVR_DISK_INFO info;
  std::memset(&info, 0xCC, sizeof info);
  ASSERT_TRUE(QEL_DVR_GetDiskInfo(user_, 255, &info));
  EXPECT_EQ(info.dwCount, 3u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(info.struDisk[i].byIndex, i);
    EXPECT_EQ(info.struDisk[i].byPresent, i < 3 ? 1 : 0) << i;
    EXPECT_EQ(info.struDisk[i].byStartDisk, i == 2 ? 1 : 0) << i;
  }
  // A single-disk query still fills every entry, but reports a count of 0.
  ASSERT_TRUE(QEL_DVR_GetDiskInfo(user_, 1, &info));
  EXPECT_EQ(info.dwCount, 0u);  // counted for the query of all disks only
  EXPECT_EQ(info.struDisk[1].byPresent, 1);
}

// A status of 95 fails the call and leaves the whole record, including dwCount, unwritten.
TEST_F(DiskQuery, DeviceStatusLeavesTheRecord) {
  sim_.Script(proto::CMD_GET_DISK_INFO, Fault::Status(95));
  DVR_DISK_INFO info;
  std::memset(&info, 0xCC, sizeof info);
  EXPECT_FALSE(QEL_DVR_GetDiskInfo(user_, 255, &info));
  EXPECT_EQ(QEL_DVR_GetLastError(), 95u);
  EXPECT_EQ(info.dwCount, 0xCCCCCCCCu);
}

}  // namespace
}  // namespace qel::client::testing
