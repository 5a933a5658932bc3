// Users and log search: the requests each export sends, what it takes from the
// reply, its argument checks, and the life of a log-search handle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command_cases.h"

namespace qel::client::testing {
namespace {

using qel::sim::Fault;

// Builds one user record as the device expects it: a 16-byte name field, an 8-byte password field,
// then id, level and two zero bytes.
Bytes UserBytes(const std::string& name, const std::string& password, uint8_t id, uint8_t level) {
  Bytes b = Concat(TextField(name, 16), TextField(password, 8));
  b.push_back(id);
  b.push_back(level);
  b.push_back(0);
  b.push_back(0);
  return b;
}

// Each case gives an export call, the command code it must send and the exact payload.
INSTANTIATE_TEST_SUITE_P(
    Users, CommandSends,
    ::testing::Values(
        CommandCase{"AddUser", [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 5, "guard", "654321", 1); },
                    proto::CMD_ADD_USER, UserBytes("guard", "654321", 5, 1)},
        CommandCase{"AddUserName15LowBytes",
                    [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 0x109, "abcdefghijklmno", "qwerty", 0x203); },
                    proto::CMD_ADD_USER, UserBytes("abcdefghijklmno", "qwerty", 9, 3)},
        CommandCase{"ModifyUser", [](DVR_USER_HANDLE u) { return QEL_DVR_ModifyUser(u, 0, "admin", "000000", 3); },
                    proto::CMD_MODIFY_USER, UserBytes("admin", "000000", 0, 3)},
        CommandCase{"DeleteUser", [](DVR_USER_HANDLE u) { return QEL_DVR_DeleteUser(u, 0x1234); },
                    proto::CMD_DELETE_USER, Bytes{0x34, 0, 0, 0}},
        CommandCase{"KickNetUser", [](DVR_USER_HANDLE u) { return QEL_DVR_KickNetUser(u, 0x01020304); },
                    proto::CMD_KICK_USER, Bytes{4, 3, 2, 1}},
        CommandCase{"SetPassApplyStat", [](DVR_USER_HANDLE u) { return QEL_DVR_SetPassApplyStat(u, 0x101); },
                    proto::CMD_SET_PASS_APPLY_STAT, Bytes{1, 0, 0, 0}},
        CommandCase{"ClearAllLogs", [](DVR_USER_HANDLE u) { return QEL_DVR_ClearAllLogs(u, 0xFF); },
                    proto::CMD_CLEAR_LOGS, Bytes{0xFF, 0, 0, 0}},
        CommandCase{"GetPassApplyStat",
                    [](DVR_USER_HANDLE u) {
                      // Left unset; the case checks only the request, which has no payload.
                      DWORD state;
                      return QEL_DVR_GetPassApplyStat(u, &state);
                    },
                    proto::CMD_GET_PASS_APPLY_STAT, Bytes{}},
        CommandCase{"GetAllUsers",
                    [](DVR_USER_HANDLE u) {
                      // Ten entries, the most GetAllUsers writes, as NeverWritesMoreThanTenUsers
                      // shows.
                      DVR_USER_INFO users[10];
                      return QEL_DVR_GetAllUsers(u, users);
                    },
                    proto::CMD_GET_ALL_USERS, Bytes{}},
        CommandCase{"GetLoginUsers",
                    [](DVR_USER_HANDLE u) {
                      DVR_LOGIN_USER users[5];
                      // Five entries, the most GetLoginUsers writes.
                      return QEL_DVR_GetLoginUsers(u, users);
                    },
                    proto::CMD_GET_LOGIN_USERS, Bytes{}}),
    CaseName<CommandCase>);

// Each case is refused with DVR_ERR_PARAM: passwords of 5 or 7 characters (every accepted case
// uses 6), a 16-character name, and null name, password or output pointers.
INSTANTIATE_TEST_SUITE_P(
    Users, CommandRejects,
    ::testing::Values(
        RejectCase{"Password5", [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 1, "a", "12345", 0); }, DVR_ERR_PARAM},
        RejectCase{"Password7", [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 1, "a", "1234567", 0); }, DVR_ERR_PARAM},
        RejectCase{"Name16", [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 1, "abcdefghijklmnop", "123456", 0); },
                   DVR_ERR_PARAM},
        RejectCase{"NullName", [](DVR_USER_HANDLE u) { return QEL_DVR_AddUser(u, 1, nullptr, "123456", 0); },
                   DVR_ERR_PARAM},
        RejectCase{"ModifyNullPassword", [](DVR_USER_HANDLE u) { return QEL_DVR_ModifyUser(u, 1, "a", nullptr, 0); },
                   DVR_ERR_PARAM},
        RejectCase{"ModifyPassword7", [](DVR_USER_HANDLE u) { return QEL_DVR_ModifyUser(u, 1, "a", "1234567", 0); },
                   DVR_ERR_PARAM},
        RejectCase{"AllUsersNull", [](DVR_USER_HANDLE u) { return QEL_DVR_GetAllUsers(u, nullptr); }, DVR_ERR_PARAM},
        RejectCase{"LoginUsersNull", [](DVR_USER_HANDLE u) { return QEL_DVR_GetLoginUsers(u, nullptr); },
                   DVR_ERR_PARAM},
        RejectCase{"PassApplyNull", [](DVR_USER_HANDLE u) { return QEL_DVR_GetPassApplyStat(u, nullptr); },
                   DVR_ERR_PARAM}),
    CaseName<RejectCase>);

class UserList : public SessionTest {};

TEST_F(UserList, ReadsTheDeviceTableAndZerosTheRest) {
  // A user added through the library comes back in the device's list.
  ASSERT_TRUE(QEL_DVR_AddUser(user_, 4, "guard", "654321", DVR_USER_OPERATOR));
  DVR_USER_INFO users[10];
  // The 0xCC fill shows which bytes the call wrote: entries 2 to 9 must come back with an empty
  // name, not the fill.
  std::memset(users, 0xCC, sizeof users);
  ASSERT_TRUE(QEL_DVR_GetAllUsers(user_, users));
  EXPECT_STREQ(users[0].szUserName, "admin");
  EXPECT_STREQ(users[1].szUserName, "guard");
  EXPECT_EQ(std::string(users[1].szPassword, 6), "654321");
  EXPECT_EQ(users[1].byUserID, 4);
  EXPECT_EQ(users[1].byLevel, DVR_USER_OPERATOR);
  for (int i = 2; i < 10; ++i) EXPECT_EQ(users[i].szUserName[0], 0) << i;
  // The device refuses a second user of that id; its status is the last error.
  EXPECT_FALSE(QEL_DVR_AddUser(user_, 4, "other", "111111", 0));
  // The device's refusal status for a duplicate id is passed on unchanged as the last error.
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(qel::sim::kStatusUserExists));
}

TEST_F(UserList, NeverWritesMoreThanTenUsers) {
  Bytes reply;
  // Twelve records, two more than the ten-entry limit; names u0 to u11 fit the 8-byte buffer.
  for (uint8_t i = 0; i < 12; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "u%u", static_cast<unsigned>(i));
    reply = Concat(reply, UserBytes(name, "123456", i, 0));
  }
  // Always makes the scripted reply answer every request of this code, not just the next.
  sim_.Script(proto::CMD_GET_ALL_USERS, Fault::Reply(reply).Always());
  DVR_USER_INFO users[11];
  std::memset(users, 0xCC, sizeof users);
  ASSERT_TRUE(QEL_DVR_GetAllUsers(user_, users));
  EXPECT_STREQ(users[9].szUserName, "u9");
  // users[10] keeps the fill byte: the extra two records never reach the eleventh slot.
  EXPECT_EQ(users[10].byUserID, 0xCC);
}

TEST_F(UserList, LoginUsersAtMostFive) {
  Bytes reply;
  // Each 8-byte record is id, level, two 0xEE filler bytes and a 32-bit session id of 100 + i;
  // seven records give 56 bytes, two past the limit.
  for (uint8_t i = 1; i <= 7; ++i) {
    reply.push_back(i);
    reply.push_back(2);
    reply.push_back(0xEE);
    reply.push_back(0xEE);
    PutU32(reply, 100u + i);
  }
  sim_.Script(proto::CMD_GET_LOGIN_USERS, Fault::Reply(reply).Always());
  DVR_LOGIN_USER users[6];
  std::memset(users, 0xCC, sizeof users);
  ASSERT_TRUE(QEL_DVR_GetLoginUsers(user_, users));
  EXPECT_EQ(users[0].byUserID, 1);
  EXPECT_EQ(users[0].byLevel, 2);
  // Slot 0 holds record 1 (session 101), slot 4 holds record 5 (105); slot 5 keeps the fill.
  EXPECT_EQ(users[0].lSessionID, 101);
  EXPECT_EQ(users[4].lSessionID, 105);
  EXPECT_EQ(users[5].byUserID, 0xCC);
}

TEST_F(UserList, LoginUsersShowThisSession) {
  DVR_LOGIN_USER users[5];
  ASSERT_TRUE(QEL_DVR_GetLoginUsers(user_, users));
  // Slot 0 of the device's list is this session's id; the unused slots read 0.
  EXPECT_EQ(users[0].lSessionID, QEL_DVR_GetSessionID(user_));
  EXPECT_EQ(users[1].lSessionID, 0);  // empty slot
}

TEST_F(UserList, PassApplyStateIsByteZeroWidened) {
  // Preset to 77 so the read is seen to overwrite it.
  DWORD state = 77;
  ASSERT_TRUE(QEL_DVR_GetPassApplyStat(user_, &state));
  EXPECT_EQ(state, 0u);  // the device's state before any write
  ASSERT_TRUE(QEL_DVR_SetPassApplyStat(user_, 0x1FE));  // travels as its low byte
  ASSERT_TRUE(QEL_DVR_GetPassApplyStat(user_, &state));
  EXPECT_EQ(state, 0xFEu);
  sim_.Script(proto::CMD_GET_PASS_APPLY_STAT, Fault::Reply(Bytes{0xFE, 7, 7, 7}));
  ASSERT_TRUE(QEL_DVR_GetPassApplyStat(user_, &state));
  EXPECT_EQ(state, 0xFEu);  // the bytes after byte 0 are not read
  // A failing status leaves the previously read state untouched.
  sim_.Script(proto::CMD_GET_PASS_APPLY_STAT, Fault::Status(95));
  EXPECT_FALSE(QEL_DVR_GetPassApplyStat(user_, &state));
  EXPECT_EQ(state, 0xFEu);
}

// ---- log search --------------------------------------------------------------------

Bytes LogPage(uint32_t total1, uint32_t total2, uint32_t count, uint8_t seed) {
  // A 24-byte header of total1, total2 and count, each followed by a distinct filler word so a
  // misread offset shows, then kLogEntryBytes of entry data where byte i is (seed + 7i) & 0xFF.
  Bytes b;
  PutU32(b, total1);
  PutU32(b, 0x11111111);
  PutU32(b, total2);
  PutU32(b, 0x22222222);
  PutU32(b, count);
  PutU32(b, 0x33333333);
  for (uint32_t i = 0; i < proto::kLogEntryBytes; ++i) b.push_back(static_cast<uint8_t>(seed + i * 7));
  return b;
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // Day of week and milliseconds stay zero.
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  return st;
}

class LogSearch : public SessionTest {
 protected:
  // Opens a search with fixed times; kind 0x102 and 3 go out as the bytes 0x02 and 0x03.
  DVR_LOG_HANDLE Open(const char* filter = "alarm", DWORD* total1 = nullptr, DWORD* total2 = nullptr) {
    const SYSTEMTIME start = Time(2020, 1, 2, 3, 4, 5);
    const SYSTEMTIME end = Time(2020, 1, 3, 0, 0, 0);
    return QEL_DVR_FindDVRLogs(user_, filter, 0x102, 3, &start, &end, total1, total2);
  }
};

TEST_F(LogSearch, OpenSendsTheQueryAndReportsTotals) {
  sim_.Script(proto::CMD_FIND_LOGS, Fault::Reply(LogPage(0xFFFFFFFF, 42, 9, 1)));
  DWORD total1 = 7, total2 = 7;
  // Preset to 99 so a successful open is seen to reset the last error to 0.
  QEL_DVR_SetLastError(99);
  DVR_LOG_HANDLE log = Open("alarm", &total1, &total2);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 0u);
  EXPECT_EQ(total1, 0u);  // 0xFFFFFFFF reads as 0
  EXPECT_EQ(total2, 42u);

  // Query layout: 16-byte filter, start and end as 32-bit seconds (UTC: 1577836800 for 2020-01-01
  // plus one day and 03:04:05 gives 1577934245), the two low bytes, then a 16-bit page number at
  // offset 26, 0 for the open.
  Bytes expected = TextField("alarm", 16);
  PutU32(expected, 1577934245);  // 2020-01-02 03:04:05
  PutU32(expected, 1578009600);  // 2020-01-03 00:00:00
  expected.push_back(0x02);
  expected.push_back(0x03);
  PutU16(expected, 0);
  const auto sent = sim_.RequestsFor(proto::CMD_FIND_LOGS);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, expected);
  EXPECT_TRUE(QEL_DVR_FindLogClose(log));
}

TEST_F(LogSearch, NoFilterAndInvalidDates) {
  const SYSTEMTIME bad = Time(2020, 13, 1, 0, 0, 0);
  // Month 13 is invalid: both times go out as 0xFFFFFFFF, and a null filter as 16 zero bytes.
  ASSERT_NE(QEL_DVR_FindDVRLogs(user_, nullptr, 0, 0, &bad, &bad, nullptr, nullptr), nullptr);
  const auto sent = sim_.RequestsFor(proto::CMD_FIND_LOGS);
  ASSERT_EQ(sent.size(), 1u);
  Bytes expected = Zeros(16);
  PutU32(expected, 0xFFFFFFFF);
  PutU32(expected, 0xFFFFFFFF);
  expected.insert(expected.end(), 4, 0);
  EXPECT_EQ(sent[0].payload, expected);
}

TEST_F(LogSearch, PagesCarryTheLow16BitsOfThePageNumber) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  // A count of 0xFFFFFFFF in the page header must read as 0.
  const Bytes page = LogPage(5, 5, 0xFFFFFFFF, 9);
  sim_.Script(proto::CMD_FIND_LOGS, Fault::Reply(page));
  std::vector<uint8_t> entries(proto::kLogEntryBytes + 16, 0xCC);
  DWORD count = 77;
  ASSERT_TRUE(QEL_DVR_FindNextLog(log, 65537, entries.data(), &count));
  EXPECT_EQ(count, 0u);  // 0xFFFFFFFF reads as 0
  // Entries are copied from offset 24 onward, kLogEntryBytes of them and nothing past.
  EXPECT_TRUE(std::equal(page.begin() + 24, page.end(), entries.begin()));
  for (size_t i = proto::kLogEntryBytes; i < entries.size(); ++i) ASSERT_EQ(entries[i], 0xCC) << i;

  sim_.Script(proto::CMD_FIND_LOGS, Fault::Reply(LogPage(5, 5, 3, 9)));
  // A null count pointer is accepted.
  ASSERT_TRUE(QEL_DVR_FindNextLog(log, 2, entries.data(), nullptr));
  ASSERT_TRUE(QEL_DVR_FindNextLog(log, 0, entries.data(), &count));

  const auto sent = sim_.RequestsFor(proto::CMD_FIND_LOGS);
  // The open plus three pages: 65537 wraps to 1, then 2, then 0.
  ASSERT_EQ(sent.size(), 4u);
  const uint16_t pages[] = {0, 1, 2, 0};
  for (size_t i = 0; i < 4; ++i) {
    // Only the page number, little-endian at offset 26, differs from the open's query; bytes 0 to
    // 25 stay the same.
    EXPECT_EQ(sent[i].payload[26] | (sent[i].payload[27] << 8), pages[i]) << i;
    EXPECT_TRUE(std::equal(sent[i].payload.begin(), sent[i].payload.begin() + 26, sent[0].payload.begin())) << i;
  }
}

TEST_F(LogSearch, OversizedPageFillsOnlyTheBuffer) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  Bytes page = LogPage(5, 5, 100000, 1);
  // 8000 bytes, well over one page: only kLogEntryBytes are copied, and the count of 100000 is
  // passed on unchanged, unlike 0xFFFFFFFF.
  page.resize(8000, 0xAB);  // the device sends far more than one page
  sim_.Script(proto::CMD_FIND_LOGS, Fault::Reply(page));
  std::vector<uint8_t> entries(proto::kLogEntryBytes + 64, 0xCC);
  DWORD count = 0;
  ASSERT_TRUE(QEL_DVR_FindNextLog(log, 1, entries.data(), &count));
  EXPECT_EQ(count, 100000u);  // passed on as the device said
  EXPECT_TRUE(std::equal(page.begin() + 24, page.begin() + 24 + proto::kLogEntryBytes, entries.begin()));
  for (size_t i = proto::kLogEntryBytes; i < entries.size(); ++i) ASSERT_EQ(entries[i], 0xCC) << i;
}

// Paging through the device's own log: 60 entries of which every second is
// of kind 2; the query for kind 2 finds 30 of them on one page.
TEST_F(LogSearch, PagesOfTheDevicesLog) {
  qel::sim::DeviceProfile profile = sim_.Profile();
  profile.log.clear();
  for (uint32_t i = 0; i < 60; ++i) {
    // Entry i sits at start + i seconds, all inside the range; its kind is 1 + i % 2, so the odd
    // entries are kind 2.
    profile.log.push_back({1577934245 + i, static_cast<uint8_t>(1 + i % 2), 1, "entry " + std::to_string(i)});
  }
  sim_.SetProfile(profile);

  const SYSTEMTIME start = Time(2020, 1, 2, 3, 4, 5);
  const SYSTEMTIME end = Time(2020, 1, 3, 0, 0, 0);
  DWORD total1 = 0, total2 = 0;
  DVR_LOG_HANDLE all = QEL_DVR_FindDVRLogs(user_, nullptr, 0, 0, &start, &end, &total1, &total2);
  ASSERT_NE(all, nullptr);
  // Pages hold 50 entries: page 0 has entries 0 to 49, page 1 entries 50 to 59, so page 1 reports
  // 10 and page 2 reports 0.
  EXPECT_EQ(total1, 60u);  // matching entries
  EXPECT_EQ(total2, 2u);   // pages
  std::vector<uint8_t> entries(proto::kLogEntryBytes, 0xCC);
  DWORD count = 0;
  ASSERT_TRUE(QEL_DVR_FindNextLog(all, 1, entries.data(), &count));
  ASSERT_EQ(count, 10u);
  uint32_t firstTime = 0;
  // An entry starts with its 32-bit time; its text begins at byte 8.
  std::memcpy(&firstTime, entries.data(), 4);
  EXPECT_EQ(firstTime, 1577934245u + 50);
  EXPECT_STREQ(reinterpret_cast<const char*>(entries.data() + 8), "entry 50");
  ASSERT_TRUE(QEL_DVR_FindNextLog(all, 2, entries.data(), &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(QEL_DVR_FindLogClose(all));

  DVR_LOG_HANDLE kind2 = QEL_DVR_FindDVRLogs(user_, "entry", 2, 0, &start, &end, &total1, &total2);
  ASSERT_NE(kind2, nullptr);
  EXPECT_EQ(total1, 30u);
  EXPECT_EQ(total2, 1u);
  // The kind 2 query's single page starts with entry 1, the first odd entry.
  ASSERT_TRUE(QEL_DVR_FindNextLog(kind2, 0, entries.data(), &count));
  EXPECT_EQ(count, 30u);
  EXPECT_STREQ(reinterpret_cast<const char*>(entries.data() + 8), "entry 1");
  EXPECT_TRUE(QEL_DVR_FindLogClose(kind2));
}

// A device without a log refuses the search with status 120.
TEST_F(LogSearch, DeviceStatusLeavesOutValues) {
  qel::sim::DeviceProfile profile = sim_.Profile();
  const auto log0 = profile.log;
  profile.log.clear();
  sim_.SetProfile(profile);
  DWORD total1 = 7;
  // With no log the device answers status 120; the open returns null and leaves total1 at 7.
  EXPECT_EQ(Open("alarm", &total1), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), 120u);
  EXPECT_EQ(total1, 7u);

  profile.log = log0;
  sim_.SetProfile(profile);
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  profile.log.clear();
  sim_.SetProfile(profile);  // the log is gone before the next page
  std::vector<uint8_t> entries(proto::kLogEntryBytes, 0xCC);
  DWORD count = 7;
  // A page refused with 120 leaves count and buffer untouched.
  EXPECT_FALSE(QEL_DVR_FindNextLog(log, 1, entries.data(), &count));
  EXPECT_EQ(QEL_DVR_GetLastError(), 120u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(entries[0], 0xCC);
}

// Null times, a 16-character filter and an unknown session are all refused before anything is
// sent.
TEST_F(LogSearch, ArgumentChecksSendNothing) {
  const SYSTEMTIME t = Time(2020, 1, 1, 0, 0, 0);
  EXPECT_EQ(QEL_DVR_FindDVRLogs(user_, "x", 0, 0, nullptr, &t, nullptr, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(QEL_DVR_FindDVRLogs(user_, "x", 0, 0, &t, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(Open("0123456789abcdef"), nullptr);  // 16 characters do not fit with a terminator
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(QEL_DVR_FindDVRLogs(UnknownHandle(), "x", 0, 0, &t, &t, nullptr, nullptr), nullptr);
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_USER_HANDLE));
  EXPECT_TRUE(CommandRequests().empty());

  ASSERT_NE(Open("0123456789abcde"), nullptr);  // 15 characters fit
  // An unknown log handle is reported with the log-handle error even though the buffer is null
  // too, and no request goes out.
  EXPECT_FALSE(QEL_DVR_FindNextLog(UnknownHandle(), 0, nullptr, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LOG_HANDLE));
  EXPECT_EQ(CommandRequests().size(), 1u);
}

TEST_F(LogSearch, NullBufferIsRefused) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  // A null buffer is refused before a page is requested; the only request stays the open's.
  EXPECT_FALSE(QEL_DVR_FindNextLog(log, 0, nullptr, nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_PARAM));
  EXPECT_EQ(CommandRequests().size(), 1u);
}

TEST_F(LogSearch, CloseTwice) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  QEL_DVR_SetLastError(55);
  EXPECT_TRUE(QEL_DVR_FindLogClose(log));
  EXPECT_EQ(QEL_DVR_GetLastError(), 55u);  // a successful close leaves the last error
  // A closed handle is unknown: closing again or reading a page fails with the log-handle error.
  EXPECT_FALSE(QEL_DVR_FindLogClose(log));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LOG_HANDLE));
  std::vector<uint8_t> entries(proto::kLogEntryBytes);
  EXPECT_FALSE(QEL_DVR_FindNextLog(log, 0, entries.data(), nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LOG_HANDLE));
}

TEST_F(LogSearch, LogoutEndsTheSearch) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  // Logout ends the session's searches; the handle can no longer read or close.
  ASSERT_TRUE(QEL_DVR_Logout(user_));
  std::vector<uint8_t> entries(proto::kLogEntryBytes);
  EXPECT_FALSE(QEL_DVR_FindNextLog(log, 0, entries.data(), nullptr));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LOG_HANDLE));
  EXPECT_FALSE(QEL_DVR_FindLogClose(log));
}

TEST_F(LogSearch, ShutdownEndsTheSearch) {
  DVR_LOG_HANDLE log = Open();
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(QEL_DVR_DeInitSDK());
  // After a full shutdown and restart, handles from before the shutdown are unknown.
  ASSERT_TRUE(QEL_DVR_InitSDK());
  EXPECT_FALSE(QEL_DVR_FindLogClose(log));
  EXPECT_EQ(QEL_DVR_GetLastError(), static_cast<DWORD>(DVR_ERR_LOG_HANDLE));
}

}  // namespace
}  // namespace qel::client::testing
