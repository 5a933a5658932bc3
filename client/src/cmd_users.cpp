// Users and log search: the device's user table, the sessions logged in to it,
// its password-apply state, clearing its log, and searching the log page by
// page through a log-search handle the library owns.
#include <cstring>
#include <memory>

#include "QELClient.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/records.h"

namespace qel::client {
namespace {

// One log search: the session it belongs to and its query as first built. It
// holds no connection; every page is one transaction on the session.
class CLogFind final : public CListedObject {
 public:
  CLogFind(void* session, const proto::LOG_QUERY& query) : CListedObject(session), query_(query) {}
  const proto::LOG_QUERY& Query() const { return query_; }
  void Close() override {}

 private:
  const proto::LOG_QUERY query_;
};

// 0xFFFFFFFF in the numbers of a log page means "none".
uint32_t LogNumber(uint32_t value) { return value == 0xFFFFFFFFu ? 0 : value; }

// A query time: seconds since 1970, or 0xFFFFFFFF for what is not a date (or
// does not fit the 32-bit field).
uint32_t QueryTime(const SYSTEMTIME* st) {
  const int64_t seconds = SystemTimeToUnix(st);
  return seconds < 0 || seconds >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(seconds);
}

DWORD RequestLogPage(CDVRSession& session, const proto::LOG_QUERY& query, proto::LOG_PAGE* page) {
  CommandReply reply;
  const DWORD result = session.Request(proto::CMD_FIND_LOGS, &query, sizeof query, &reply);
  if (result == 0) reply.CopyPayload(page, sizeof *page);
  return result;
}

// Builds a user record from the arguments: 12 when a text does not fit.
DWORD BuildUser(DWORD userId, const char* name, const char* password, DWORD level, DVR_USER_INFO* out) {
  if (name == nullptr || password == nullptr) return DVR_ERR_PARAM;
  constexpr size_t kPasswordLength = 6;
  if (::strnlen(password, kPasswordLength + 1) != kPasswordLength) return DVR_ERR_PARAM;
  *out = DVR_USER_INFO{};
  if (!CopyTerminatedText(out->szUserName, sizeof out->szUserName, name)) return DVR_ERR_PARAM;
  std::memcpy(out->szPassword, password, kPasswordLength);
  out->byUserID = static_cast<BYTE>(userId);
  out->byLevel = static_cast<BYTE>(level);
  return 0;
}

BOOL UserRecordCommand(DVR_USER_HANDLE user, uint32_t code, DWORD userId, const char* name,
                       const char* password, DWORD level) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    DVR_USER_INFO info;
    const DWORD check = BuildUser(userId, name, password, level, &info);
    return check != 0 ? check : SendRecord(s, code, info);
  });
}

// A list reply into the caller's array of `entries` records: never more than the
// array holds, whatever the device sends; entries it did not send read as zeros.
template <class Entry>
BOOL ReadList(DVR_USER_HANDLE user, uint32_t code, Entry* out, uint32_t entries) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (out == nullptr) return DVR_ERR_PARAM;
    return ReadRecord(s, code, out, entries * static_cast<uint32_t>(sizeof(Entry)));
  });
}

}  // namespace
}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetAllUsers(DVR_USER_HANDLE user, DVR_USER_INFO* users) {
  return ReadList(user, proto::CMD_GET_ALL_USERS, users, proto::kUserListEntries);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetLoginUsers(DVR_USER_HANDLE user, DVR_LOGIN_USER* users) {
  return ReadList(user, proto::CMD_GET_LOGIN_USERS, users, proto::kLoginUserListEntries);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_AddUser(DVR_USER_HANDLE user, DWORD userId, const char* name,
                                         const char* password, DWORD level) {
  return UserRecordCommand(user, proto::CMD_ADD_USER, userId, name, password, level);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ModifyUser(DVR_USER_HANDLE user, DWORD userId, const char* name,
                                            const char* password, DWORD level) {
  return UserRecordCommand(user, proto::CMD_MODIFY_USER, userId, name, password, level);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_DeleteUser(DVR_USER_HANDLE user, DWORD userId) {
  return ByteCommand(user, proto::CMD_DELETE_USER, userId);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_KickNetUser(DVR_USER_HANDLE user, LONG sessionId) {
  return UserCommand(user, [sessionId](CDVRSession& s) { return SendRecord(s, proto::CMD_KICK_USER, sessionId); });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetPassApplyStat(DVR_USER_HANDLE user, DWORD* state) {
  return UserCommand(user, [state](CDVRSession& s) -> DWORD {
    if (state == nullptr) return DVR_ERR_PARAM;
    uint8_t value = 0;
    const DWORD result = ReadRecord(s, proto::CMD_GET_PASS_APPLY_STAT, &value, sizeof value);
    if (result == 0) *state = value;
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetPassApplyStat(DVR_USER_HANDLE user, DWORD state) {
  return ByteCommand(user, proto::CMD_SET_PASS_APPLY_STAT, state);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClearAllLogs(DVR_USER_HANDLE user, DWORD value) {
  return ByteCommand(user, proto::CMD_CLEAR_LOGS, value);
}

QEL_EXPORT DVR_LOG_HANDLE QEL_CALL QEL_DVR_FindDVRLogs(DVR_USER_HANDLE user, const char* filter,
                                                      int selector1, int selector2,
                                                      const SYSTEMTIME* start, const SYSTEMTIME* end,
                                                      DWORD* total1, DWORD* total2) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  proto::LOG_QUERY query{};
  // A filter that does not fit its 16-byte field with a terminator is refused
  // rather than cut, so that a search never runs on a filter the caller did not give.
  if (start == nullptr || end == nullptr || !CopyTerminatedText(query.filter, sizeof query.filter, filter)) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  query.startTime = QueryTime(start);
  query.endTime = QueryTime(end);
  query.selector1 = static_cast<uint8_t>(selector1);
  query.selector2 = static_cast<uint8_t>(selector2);

  auto page = std::make_unique<proto::LOG_PAGE>();
  if (!StoreResult(RequestLogPage(*session, query, page.get()))) return nullptr;
  if (total1 != nullptr) *total1 = LogNumber(page->total1);
  if (total2 != nullptr) *total2 = LogNumber(page->total2);
  auto search = std::make_shared<CLogFind>(session->Handle(), query);
  Registry().Add(ListKind::LogFind, search);
  return search->Handle();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextLog(DVR_LOG_HANDLE log, DWORD page, void* entries, DWORD* count) {
  const auto search = CheckHandleAs<CLogFind>(ListKind::LogFind, log);
  if (!search) return FALSE;
  return UserCommand(search->Owner(), [&](CDVRSession& s) -> DWORD {
    if (entries == nullptr) return DVR_ERR_PARAM;
    proto::LOG_QUERY query = search->Query();
    query.page = static_cast<uint16_t>(page);
    auto reply = std::make_unique<proto::LOG_PAGE>();
    const DWORD result = RequestLogPage(s, query, reply.get());
    if (result == 0) {
      if (count != nullptr) *count = LogNumber(reply->count);
      std::memcpy(entries, reply->entries, sizeof reply->entries);
    }
    return result;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindLogClose(DVR_LOG_HANDLE log) {
  const std::shared_ptr<CListedObject> search = Registry().Remove(ListKind::LogFind, log);
  if (!search) {
    SetLastErr(DVR_ERR_LOG_HANDLE);
    return FALSE;
  }
  search->Close();
  return TRUE;
}
