// Extended recording search: one search condition over one disk or over all
// disks of a device, handed out in batches of up to 50 records, forward or
// backward, page by page and disk by disk. Built on the plain search exports
// and on the disk query; the last page read from each disk stays in memory so
// that turning back continues where the other direction left off.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "QELClient.h"
#include "handles.h"
#include "proto/records.h"
#include "proto/search_records.h"
#include "sdk_state.h"
#include "session.h"

namespace qel::client {
namespace {

constexpr int32_t kBatch = static_cast<int32_t>(proto::kFileRecordsPerPage);
constexpr uint32_t kListMax = proto::kDiskEntries;
constexpr LONG kMaxChannel = 16;
constexpr DWORD kKinds = 3;
constexpr DWORD kFileTypes = 5;
constexpr DWORD kAnalysisTypes = 9;
constexpr DWORD kMaxDisk = 8;
constexpr DWORD kKindCard = 1;
constexpr DWORD kKindAnalysis = 2;
constexpr LONG kDirectionPrevious = -1;
constexpr LONG kDirectionNext = 0;

// The last page read from one disk of the list.
struct PageSlot {
  bool opened = false;
  uint32_t pageCount = 0;
  int32_t pageHeld = 0;
  int32_t held = 0;   // records of the page held (0..50)
  int32_t first = 0;  // records first..last of it went out in the latest call
  int32_t last = 0;
  DVR_FILE_DATA records[kBatch]{};
};

// A record of a held page: list position, page, record index.
struct Cursor {
  int32_t pos;
  int32_t page;
  int32_t index;
};

bool ValidCondition(const DVR_FIND_EX_COND* c) {
  if (c == nullptr) return false;
  if (c->lChannel < 0 || c->lChannel > kMaxChannel) return false;
  if (SystemTimeToUnix(&c->stEnd) <= SystemTimeToUnix(&c->stStart)) return false;
  if (c->dwKind >= kKinds || c->dwFileType >= kFileTypes) return false;
  if (c->dwKind == kKindAnalysis && c->dwAlgType >= kAnalysisTypes) return false;
  if (c->dwKind == kKindCard && c->szCardNumber[0] == '\0') return false;
  return c->dwDisk <= kMaxDisk;
}

void SetCount(LONG* count, int32_t value) {
  if (count != nullptr) *count = value;
}

void CopyRecords(DVR_FILE_DATA* to, const DVR_FILE_DATA* from, int32_t n) {
  if (n > 0) std::memcpy(to, from, sizeof *from * static_cast<size_t>(n));
}

class CFileFindEx final : public CListedObject {
 public:
  CFileFindEx(void* session, const DVR_FIND_EX_COND& condition) : CListedObject(session), cond_(condition) {}
  void Close() override { ClosePlain(); }

  // One disk: opens its plain search and writes the counts back. False with the
  // opening's status as the last error.
  bool OpenOneDisk(DVR_FIND_EX_COND* condition) {
    oneDisk_ = true;
    disk_ = static_cast<int32_t>(condition->dwDisk);
    if (OpenPlain() != 0) return false;
    condition->lPageCount = lastPages_;
    condition->lFileCount = lastFiles_;
    page_ = 1;
    return true;
  }

  // All disks: the disk list from the device's disk query, starting at the
  // disk it records on first and going down. False when the query fails or no
  // disk is present (last error 0).
  bool OpenAllDisks() {
    DVR_DISK_INFO info{};
    if (!QEL_DVR_GetDiskInfo(Owner(), proto::kAllDisks, &info)) return false;
    uint32_t start = 0;
    while (start < kListMax && info.struDisk[start].byStartDisk == 0) ++start;
    if (start == kListMax) start = 0;
    for (uint32_t k = 0; k < kListMax; ++k) {
      const DVR_DISK_ENTRY& e = info.struDisk[(start + kListMax - k) % kListMax];
      if (e.byPresent != 0) list_[listLength_++] = e.byIndex + 1;
    }
    if (listLength_ == 0) {
      SetLastErr(0);
      return false;
    }
    disk_ = list_[0];
    page_ = 1;
    return true;
  }

  BOOL Next(LONG direction, DVR_FILE_DATA* buffer, LONG* count) {
    if (oneDisk_) return NextPage(direction, buffer, count);
    return direction == kDirectionPrevious ? Backward(buffer, count) : Forward(buffer, count);
  }

 private:
  enum class Opened { Failed, Empty, Ready };

  void ClosePlain() {
    if (plain_ == nullptr) return;
    // Quietly: the search may already have left its list (logout, shutdown).
    const std::shared_ptr<CListedObject> search = Registry().Remove(ListKind::FileFind, plain_);
    if (search) search->Close();
    plain_ = nullptr;
  }

  // Opens the plain search of the condition on the current disk: its status.
  DWORD OpenPlain() {
    ClosePlain();
    const DVR_FIND_EX_COND& c = cond_;
    lastPages_ = 0;
    lastFiles_ = 0;
    if (c.dwKind == kKindCard) {
      char card[sizeof c.szCardNumber + 1] = {};
      std::memcpy(card, c.szCardNumber, sizeof c.szCardNumber);
      plain_ = QEL_DVR_FindFileByCard(Owner(), c.lChannel, c.dwFileType, disk_, &c.stStart, &c.stEnd, card,
                                      &lastPages_, &lastFiles_);
    } else if (c.dwKind == kKindAnalysis) {
      plain_ = QEL_DVR_AlgFindFileByTime(Owner(), c.lChannel, c.dwAlgType, disk_, &c.stStart, &c.stEnd,
                                         &lastPages_, &lastFiles_);
    } else {
      plain_ = QEL_DVR_FindFileByTime(Owner(), c.lChannel, c.dwFileType, disk_, &c.stStart, &c.stEnd,
                                      &lastPages_, &lastFiles_);
    }
    return plain_ != nullptr ? 0 : LastError();
  }

  // One disk: the page before, after, or the one named.
  BOOL NextPage(LONG direction, DVR_FILE_DATA* buffer, LONG* count) {
    const int32_t page = direction == kDirectionPrevious ? page_ - 1
                         : direction == kDirectionNext   ? page_ + 1
                                                         : direction;
    if (page < 1) return FALSE;
    if (!QEL_DVR_FindNextFile(plain_, page, buffer, count)) return FALSE;
    page_ = page;
    return TRUE;
  }

  PageSlot& Slot() { return slots_[static_cast<size_t>(pos_)]; }
  int32_t LastPosition() const { return static_cast<int32_t>(listLength_) - 1; }

  // Past the last record of the last disk. A disk without recordings has no
  // page, so its page 1 lies past its last one.
  bool AtEnd() {
    const PageSlot& s = Slot();
    return pos_ == LastPosition() && s.opened && page_ >= static_cast<int32_t>(s.pageCount) &&
           (s.held == 0 || s.last == s.held - 1);
  }
  // Before the first record of the first disk.
  bool AtStart() {
    const PageSlot& s = Slot();
    return pos_ == 0 && s.opened && page_ <= 1 && s.first == 0;
  }

  // Opens the current disk's search for its slot. A disk without recordings
  // (status 327 or a count of 0) leaves the cursor on it and an empty slot.
  Opened OpenSlot(Cursor* cursor) {
    const DWORD status = OpenPlain();
    PageSlot& s = Slot();
    if (status != 0 && status != proto::kStatusNoRecording) return Opened::Failed;
    s.opened = true;
    s.pageCount = status == 0 ? static_cast<uint32_t>(lastPages_) : 0;
    if (status == 0 && lastFiles_ != 0) return Opened::Ready;
    // Nothing on this disk now: what the slot held from an earlier visit is gone.
    s.held = 0;
    s.pageHeld = 0;
    s.first = 0;
    s.last = 0;
    cursor->pos = pos_;
    cursor->page = page_;
    return Opened::Empty;
  }

  bool FetchSlot() {
    PageSlot& s = Slot();
    LONG held = 0;
    if (!QEL_DVR_FindNextFile(plain_, page_, s.records, &held)) return false;
    s.held = held;  // 0..50: the plain fetch clamps it
    s.pageHeld = page_;
    return true;
  }

  void MoveTo(int32_t pos, int32_t page) {
    pos_ = pos;
    disk_ = list_[static_cast<size_t>(pos)];
    page_ = page;
  }

  BOOL Forward(DVR_FILE_DATA* buffer, LONG* count) {
    if (AtEnd()) return FALSE;
    back_ = Cursor{fwd_.pos, fwd_.page, fwd_.index + 1};
    int32_t d = 0;
    bool counted = false;  // the count word was written by this call
    {
      PageSlot& s = Slot();
      if (s.opened && fwd_.pos == pos_ && fwd_.page == page_) {
        if (s.last < s.held - 1) {
          const int32_t from = s.last + 1;
          d = s.held - from;
          CopyRecords(buffer, s.records + from, d);
          s.first = from;
          s.last = s.held - 1;
          SetCount(count, d);
          counted = true;
        }
        fwd_.index = -1;
      }
    }
    while (d < kBatch && !AtEnd()) {
      bool open = false;
      if (!Slot().opened) {
        open = true;
      } else if (fwd_.pos != pos_) {
        MoveTo(fwd_.pos, fwd_.page);
        open = true;
      } else if (fwd_.page != page_) {
        page_ = fwd_.page;
      } else if (page_ < static_cast<int32_t>(Slot().pageCount)) {
        ++page_;
        fwd_.index = -1;
      } else if (pos_ == LastPosition()) {
        break;
      } else {
        MoveTo(pos_ + 1, 1);
        fwd_.index = -1;
        open = true;
      }
      if (open) {
        const Opened o = OpenSlot(&fwd_);
        if (o == Opened::Failed) return FALSE;
        if (o == Opened::Empty) continue;
      }
      if (!FetchSlot()) return FALSE;
      PageSlot& s = Slot();
      const int32_t p = (fwd_.index + 1) % kBatch;
      // A page that shrank since the cursor was placed on it has nothing left
      // after the cursor; it never gives a negative number of records.
      const int32_t available = std::max(0, s.held - p);
      if (available + d >= kBatch) {
        const int32_t take = kBatch - d;
        CopyRecords(buffer + d, s.records + p, take);
        SetCount(count, kBatch);
        s.first = p;
        s.last = p + take - 1;
        fwd_ = Cursor{pos_, page_, p + take - 1};
        return TRUE;
      }
      CopyRecords(buffer + d, s.records + p, available);
      d += available;
      SetCount(count, d);
      counted = true;
      s.first = p;
      s.last = s.held - 1;
      fwd_ = Cursor{pos_, page_, s.held - 1};
    }
    // Reaching the end over disks without recordings hands out nothing: that
    // is the end, not a batch.
    return counted ? TRUE : FALSE;
  }

  BOOL Backward(DVR_FILE_DATA* buffer, LONG* count) {
    if (AtStart()) return FALSE;
    fwd_ = Cursor{back_.pos, back_.page, back_.index - 1};
    int32_t c = 0;
    bool counted = false;
    {
      PageSlot& s = Slot();
      if (s.opened && back_.pos == pos_ && back_.page == page_) {
        const int32_t f = std::min(s.first, s.held);
        if (f > 0) {
          CopyRecords(buffer + kBatch - f, s.records, f);
          c = f;
          SetCount(count, c);
          counted = true;
          s.first = 0;
          s.last = f - 1;
        }
        back_.index = 0;
      }
    }
    while (c < kBatch && !AtStart()) {
      bool open = false;
      bool lastPage = false;
      if (back_.pos != pos_) {
        MoveTo(back_.pos, back_.page);
        open = true;
      } else if (back_.page != page_) {
        page_ = back_.page;
      } else if (Slot().pageHeld > 1 && page_ > 1) {
        --page_;
      } else if (pos_ == 0) {
        break;
      } else {
        MoveTo(pos_ - 1, static_cast<int32_t>(slots_[static_cast<size_t>(pos_ - 1)].pageCount));
        open = lastPage = true;
      }
      if (open) {
        const Opened o = OpenSlot(&back_);
        if (o == Opened::Failed) return FALSE;
        if (o == Opened::Empty) continue;
        // The disk's last page as its search counts it now.
        if (lastPage) page_ = std::max<int32_t>(1, static_cast<int32_t>(Slot().pageCount));
      }
      if (!FetchSlot()) return FALSE;
      PageSlot& s = Slot();
      // The records before the cursor, never more than the page holds now.
      const int32_t k = std::min(back_.index > 0 ? back_.index : s.held, s.held);
      if (k + c >= kBatch) {
        const int32_t take = kBatch - c;
        CopyRecords(buffer, s.records + k - take, take);
        SetCount(count, kBatch);
        s.first = k - take;
        s.last = k - 1;
        back_ = Cursor{pos_, page_, k - take};
        return TRUE;
      }
      CopyRecords(buffer + kBatch - c - k, s.records, k);
      c += k;
      SetCount(count, c);
      counted = true;
      s.first = 0;
      s.last = k - 1;
      back_ = Cursor{pos_, page_, 0};
    }
    return counted ? TRUE : FALSE;
  }

  DVR_FIND_EX_COND cond_;
  bool oneDisk_ = false;
  uint32_t listLength_ = 0;
  std::array<int32_t, kListMax> list_{};
  int32_t pos_ = 0;
  int32_t disk_ = 0;
  int32_t page_ = 0;
  DVR_FIND_HANDLE plain_ = nullptr;
  Cursor back_{0, 0, 0};
  Cursor fwd_{0, 0, -1};
  std::array<PageSlot, kListMax> slots_{};
  LONG lastPages_ = 0;
  LONG lastFiles_ = 0;
};

}  // namespace
}  // namespace qel::client

using namespace qel::client;

QEL_EXPORT DVR_FIND_EX_HANDLE QEL_CALL QEL_DVR_FindFileEx(DVR_USER_HANDLE user, DVR_FIND_EX_COND* condition) {
  const std::shared_ptr<CDVRSession> session = CheckUserHandle(user);
  if (!session) return nullptr;
  if (!ValidCondition(condition)) {
    SetLastErr(DVR_ERR_PARAM);
    return nullptr;
  }
  auto search = std::make_shared<CFileFindEx>(session->Handle(), *condition);
  const bool opened = condition->dwDisk != 0 ? search->OpenOneDisk(condition) : search->OpenAllDisks();
  if (!opened) return nullptr;
  Registry().Add(ListKind::FileFindEx, search);
  return search->Handle();
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextFileEx(DVR_FIND_EX_HANDLE find, LONG direction, DVR_FILE_DATA* files,
                                                LONG* count) {
  const auto search = CheckHandleAs<CFileFindEx>(ListKind::FileFindEx, find);
  if (!search) return FALSE;
  if (direction < -1 || files == nullptr) {
    SetLastErr(DVR_ERR_PARAM);
    return FALSE;
  }
  return search->Next(direction, files, count);
}

QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileCloseEx(DVR_FIND_EX_HANDLE find) {
  if (!CheckFileFindExHandle(find)) return FALSE;
  const std::shared_ptr<CListedObject> search = Registry().Remove(ListKind::FileFindEx, find);
  if (search) search->Close();
  return TRUE;
}
