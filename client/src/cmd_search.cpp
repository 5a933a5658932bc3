// Recording search: the searches by time, by card number and by analysis
// event, page by page through a search handle the library owns, and the
// conversion between times and byte offsets inside one recording.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include "QELClient.h"
#include "cmd_payload.h"
#include "proto/commands.h"
#include "proto/search_records.h"

namespace qel::client {
namespace {

enum class FindKind : uint32_t { ByTime = 0, ByCard = 1, Analysis = 2 };

// The device may take long to gather the first page of a search: the opening
// waits this long per wait round. Only the opening transaction waits so long;
// the process-wide wait setting that every other wait uses stays as it is.
constexpr uint32_t kOpeningWaitMs = 30000;

constexpr uint32_t kAllChannels = 0xFFFFFFFFu;
constexpr uint16_t kAllDisks = 0xFFFF;
constexpr int32_t kPerPage = static_cast<int32_t>(proto::kFileRecordsPerPage);
constexpr uint32_t kAnalysisTypes = 9;

// One plain search: its session, its kind and its request with page 0. It
// holds no connection; every page is one transaction on the session.
class CFileFind final : public CListedObject {
 public:
  CFileFind(void* session, FindKind kind, const void* payload, uint32_t length)
      : CListedObject(session), kind_(kind), length_(length) {
    std::memcpy(payload_.data(), payload, length);
  }
  FindKind Kind() const { return kind_; }
  // The request naming one page (low 16 bits of the caller's page).
  std::array<uint8_t, sizeof(proto::ALG_FIND)> PageRequest(uint32_t page) const {
    std::array<uint8_t, sizeof(proto::ALG_FIND)> copy = payload_;
    const uint32_t word = page & 0xFFFF;
    const size_t at = kind_ == FindKind::ByTime  ? offsetof(proto::FIND_BY_TIME, page)
                      : kind_ == FindKind::ByCard ? offsetof(proto::FIND_BY_CARD, page)
                                                  : offsetof(proto::ALG_FIND, page);
    std::memcpy(copy.data() + at, &word, sizeof word);
    return copy;
  }
  uint32_t Length() const { return length_; }
  void Close() override {}

 private:
  const FindKind kind_;
  const uint32_t length_;
  std::array<uint8_t, sizeof(proto::ALG_FIND)> payload_{};
};

uint32_t CommandOf(FindKind kind) {
  switch (kind) {
    case FindKind::ByTime: return proto::CMD_FIND_FILE_BY_TIME;
    case FindKind::ByCard: return proto::CMD_FIND_FILE_BY_CARD;
    default: return proto::CMD_FIND_ANALYSIS_FILE;
  }
}

uint32_t ReplyLength(FindKind kind) {
  return kind == FindKind::Analysis ? sizeof(proto::ALG_FIND_REPLY) : sizeof(proto::FIND_REPLY);
}

// A search time on the wire: the seconds as a 32-bit word (a time that does not
// convert gives all ones).
uint32_t WireTime(const SYSTEMTIME* st) { return static_cast<uint32_t>(SystemTimeToUnix(st)); }

// The caller counts channels and disks from 1; the time and card searches
// send them counted from 0, 0 becoming "all".
uint32_t WireChannel(LONG channel) { return channel == 0 ? kAllChannels : static_cast<uint32_t>(channel - 1); }
uint16_t WireDisk(LONG disk) { return disk == 0 ? kAllDisks : static_cast<uint16_t>(disk - 1); }

// A device's channel or disk word, counted from 0, as the caller's count from 1.
// The word wraps as an unsigned 32-bit word would: any value a device sends converts.
LONG OneBased(LONG word) { return static_cast<LONG>(static_cast<uint32_t>(word) + 1u); }

int32_t ClampCount(int32_t count) { return std::clamp<int32_t>(count, 0, kPerPage); }

// Sends one search request; the reply (4824 or 4416 bytes) goes to out on success.
DWORD RequestFind(CDVRSession& session, FindKind kind, const void* payload, uint32_t length, void* out,
                  const std::chrono::milliseconds* replyWait) {
  CommandReply reply;
  const DWORD result = session.Request(CommandOf(kind), payload, length, &reply, replyWait);
  if (result == 0) reply.CopyPayload(out, ReplyLength(kind));
  return result;
}

// Opens a search: the first request with page 0 under the long wait, then the
// counts, then the handle.
DVR_FIND_HANDLE OpenFind(const std::shared_ptr<CDVRSession>& session, FindKind kind, const void* payload,
                         uint32_t length, LONG* pageCount, LONG* fileCount) {
  const std::chrono::milliseconds wait(static_cast<int64_t>(kOpeningWaitMs) * (ConnectRetries() + 1));
  auto reply = std::make_unique<proto::FIND_REPLY>();  // room for either reply form
  static_assert(sizeof(proto::FIND_REPLY) >= sizeof(proto::ALG_FIND_REPLY));
  if (!StoreResult(RequestFind(*session, kind, payload, length, reply.get(), &wait))) return nullptr;
  // Both reply forms carry the pages in word 0 and the recordings in word 8.
  if (pageCount != nullptr) *pageCount = static_cast<LONG>(reply->pageCount);
  if (fileCount != nullptr) *fileCount = static_cast<LONG>(reply->fileCount);
  auto search = std::make_shared<CFileFind>(session->Handle(), kind, payload, length);
  Registry().Add(ListKind::FileFind, search);
  return search->Handle();
}

// The record handed out for a record of the analysis search.
DVR_FILE_DATA FromAnalysis(const proto::ALG_FILE_DATA& a) {
  DVR_FILE_DATA d{};
  std::memcpy(d.byData, a.head, sizeof d.byData);
  d.lFileType = a.byte80;
  d.dwStartTime = a.word64;
  d.lChannel = a.byte81;
  d.lDisk = a.byte82;
  d.dwValue80 = 0;
  d.dwEndTime = a.word68;
  d.dwFileKey1 = a.word72;
  d.dwFileKey2 = a.word76;
  return d;
}

// Turns a fetched page into the plain reply form: the +1 of the channel and
// disk words, or the analysis records converted.
void NormalisePage(FindKind kind, proto::FIND_REPLY* page) {
  if (kind != FindKind::Analysis) {
    page->count = ClampCount(page->count);
    for (int32_t i = 0; i < page->count; ++i) {
      page->records[i].lChannel = OneBased(page->records[i].lChannel);
      page->records[i].lDisk = OneBased(page->records[i].lDisk);
    }
    return;
  }
  proto::ALG_FIND_REPLY alg;
  std::memcpy(&alg, page, sizeof alg);
  *page = proto::FIND_REPLY{};
  page->pageCount = alg.pageCount;
  page->recordsPerPage = proto::kFileRecordsPerPage;
  page->fileCount = alg.fileCount;
  page->word12 = alg.word4;
  page->count = ClampCount(alg.count);
  for (int32_t i = 0; i < page->count; ++i) page->records[i] = FromAnalysis(alg.records[i]);
}

BOOL Convert(DVR_USER_HANDLE user, DWORD key1, DWORD key2, DVR_FILE_CONVERT* record, uint8_t mode) {
  return UserCommand(user, [=](CDVRSession& s) -> DWORD {
    if (record == nullptr) return DVR_ERR_PARAM;
    proto::FILE_CONVERT_REQUEST request{};
    const bool toOffsets = record->dwDirection != 0;
    request.code = toOffsets ? proto::kConvertTimesToOffsets : proto::kConvertOffsetsToTimes;
    request.mode = mode;
    request.key1 = key1;
    request.key2 = key2;
    request.startTime = record->dwStartTime;
    request.endTime = record->dwEndTime;
    request.startOffset = record->qwStartOffset;
    request.endOffset = record->qwEndOffset;
    CommandReply reply;
    const DWORD result = s.Request(proto::CMD_CONVERT_FILE_RECORD, &request, sizeof request, &reply);
    if (result != 0) return result;
    proto::FILE_CONVERT_REQUEST answer;
    reply.CopyPayload(&answer, sizeof answer);
    if (toOffsets) {
      record->qwStartOffset = answer.startOffset;
      record->qwEndOffset = answer.endOffset;
    } else {
      record->dwStartTime = answer.startTime;
      record->dwEndTime = answer.endTime;
    }
    return 0;
  });
}

// The fields of the time and card searches that they share.
template <class Request>
void FillCommon(Request* r, LONG channel, DWORD fileType, LONG disk, const SYSTEMTIME* start,
                const SYSTEMTIME* end) {
  r->fileType = fileType;
  r->startTime = WireTime(start);
  r->endTime = WireTime(end);
  r->channel = WireChannel(channel);
  r->disk = WireDisk(disk);
}

// Writes a u32 into a condition slot's values.
void PutValue(proto::ALG_CONDITION* c, size_t at, uint32_t value) { std::memcpy(c->values + at, &value, 4); }

}  // namespace
}  // namespace qel::client

using namespace qel::client;
namespace proto = qel::proto;

QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_FindFileByTime(DVR_USER_HANDLE user, LONG channel, DWORD fileType,
                                                          LONG disk, const SYSTEMTIME* start,
                                                          const SYSTEMTIME* end, LONG* pageCount,
                                                          LONG* fileCount) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (start == nullptr || end == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  proto::FIND_BY_TIME request{};
  FillCommon(&request, channel, fileType, disk, start, end);
  return OpenFind(session, FindKind::ByTime, &request, sizeof request, pageCount, fileCount);
}

QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_FindFileByCard(DVR_USER_HANDLE user, LONG channel, DWORD fileType,
                                                          LONG disk, const SYSTEMTIME* start,
                                                          const SYSTEMTIME* end, const char* cardNumber,
                                                          LONG* pageCount, LONG* fileCount) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  proto::FIND_BY_CARD request{};
  if (start == nullptr || end == nullptr || cardNumber == nullptr ||
      !CopyTerminatedText(request.cardNumber, sizeof request.cardNumber, cardNumber)) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  FillCommon(&request, channel, fileType, disk, start, end);
  return OpenFind(session, FindKind::ByCard, &request, sizeof request, pageCount, fileCount);
}

QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_AlgFindFileByTime(DVR_USER_HANDLE user, LONG channel, DWORD algType,
                                                             LONG disk, const SYSTEMTIME* start,
                                                             const SYSTEMTIME* end, LONG* pageCount,
                                                             LONG* fileCount) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (start == nullptr || end == nullptr || algType >= kAnalysisTypes) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  proto::ALG_FIND request{};
  request.conditionCount = proto::kAlgConditionsUsed;
  proto::ALG_CONDITION* c = request.condition;
  c[0].tag = proto::kAlgTagChannel;
  PutValue(&c[0], 0, static_cast<uint32_t>(channel));
  c[1].tag = proto::kAlgTagTime;
  PutValue(&c[1], 0, WireTime(start));
  PutValue(&c[1], 4, WireTime(end));
  c[2].tag = proto::kAlgTagKind;
  PutValue(&c[2], 0, proto::kAlgKindValue);
  c[3].tag = proto::kAlgTagDisk;
  PutValue(&c[3], 0, static_cast<uint32_t>(disk));
  c[4].tag = proto::kAlgTagAnalysis;
  PutValue(&c[4], 0, algType & 0xFF);
  return OpenFind(session, FindKind::Analysis, &request, sizeof request, pageCount, fileCount);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextFile(DVR_FIND_HANDLE find, LONG page, DVR_FILE_DATA* files,
                                              LONG* count) {
  if (page < 1) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  const auto search = CheckHandleAs<CFileFind>(ListKind::FileFind, find);
  if (!search) return FALSE;
  if (files == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  return UserCommand(search->Owner(), [&](CDVRSession& s) -> DWORD {
    const auto request = search->PageRequest(static_cast<uint32_t>(page));
    auto reply = std::make_unique<proto::FIND_REPLY>();
    const DWORD result = RequestFind(s, search->Kind(), request.data(), search->Length(), reply.get(), nullptr);
    if (result != 0) return result;
    NormalisePage(search->Kind(), reply.get());
    if (count != nullptr) *count = reply->count;
    std::memcpy(files, reply->records, sizeof reply->records);
    return 0;
  });
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileClose(DVR_FIND_HANDLE find) {
  if (!CheckFileFindHandle(find)) return FALSE;
  const std::shared_ptr<CListedObject> search = Registry().Remove(ListKind::FileFind, find);
  if (search) search->Close();
  return TRUE;
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileConvert(DVR_USER_HANDLE user, DWORD fileKey1, DWORD fileKey2,
                                                 DVR_FILE_CONVERT* record) {
  return Convert(user, fileKey1, fileKey2, record, 0);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_AlgFindFileConvert(DVR_USER_HANDLE user, DWORD fileKey1, DWORD fileKey2,
                                                    DVR_FILE_CONVERT* record) {
  return Convert(user, fileKey1, fileKey2, record, 1);
}
