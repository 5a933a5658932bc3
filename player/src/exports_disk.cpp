// The recorder-disk exports: listing drives, opening disks, searching,
// reading, positioning and downloading recordings.
//
// Disks, searches and disk files are named by sequence numbers that are never
// reused while the process lives, so a stale or repeated close is refused
// instead of reaching freed memory or another object. A disk file keeps its
// disk alive: QEL_PLAYER_DiskDeinit with files still open only takes the disk
// out of the open-disk table.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "QELPlayer.h"
#include "disk_file.h"
#include "disk_file_system.h"
#include "disk_search.h"
#include "export_guard.h"
#include "qel/handle_registry.h"

using qel::player::disk::CDiskFile;
using qel::player::disk::CDiskSearch;
using qel::player::disk::CQELFileSystem;
using qel::player::Guarded;

namespace {

// The open-disk table: at most 32 disks open at once.
class COpenDiskTable {
 public:
  // Takes the first slot with no disk. The id comes from a counter that only grows, so when a slot
  // is freed and reused, the new handle never equals the old one.
  QEL_DISK_HANDLE Add(std::shared_ptr<CQELFileSystem> disk) {
    std::lock_guard<std::mutex> lk(lock_);
    for (Slot& slot : slots_) {
      if (slot.disk) continue;
      slot.id = ++lastId_;
      slot.disk = std::move(disk);
      return reinterpret_cast<QEL_DISK_HANDLE>(static_cast<uintptr_t>(slot.id));
    }
    // With every slot taken the disk is not stored, and this function's reference to it goes when
    // the function returns.
    return nullptr;
  }
  std::shared_ptr<CQELFileSystem> Find(QEL_DISK_HANDLE h) {
    std::lock_guard<std::mutex> lk(lock_);
    Slot* slot = SlotOf(h);
    return slot != nullptr ? slot->disk : nullptr;
  }
  std::shared_ptr<CQELFileSystem> Remove(QEL_DISK_HANDLE h) {
    std::lock_guard<std::mutex> lk(lock_);
    Slot* slot = SlotOf(h);
    if (slot == nullptr) return nullptr;
    // Clearing the id and moving the disk out frees the slot for Add and makes any later lookup of
    // this handle fail. Disk files that hold their own reference keep the disk object alive.
    slot->id = 0;
    return std::move(slot->disk);
  }

 private:
  struct Slot {
    // Id 0 marks a free slot. Ids start at 1, so a null handle never matches a slot.
    uint64_t id = 0;
    std::shared_ptr<CQELFileSystem> disk;
  };
  Slot* SlotOf(QEL_DISK_HANDLE h) {
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
    if (id == 0) return nullptr;
    for (Slot& slot : slots_)
      if (slot.id == id) return &slot;
    return nullptr;
  }

  std::mutex lock_;
  uint64_t lastId_ = 0;
  std::array<Slot, QEL_PLAYER_DISK_MAX> slots_;
};

COpenDiskTable& OpenDisks() {
  // Allocated once and never destroyed, so exports called during process exit still find a live
  // table. The two registries below follow the same pattern.
  static auto* table = new COpenDiskTable;
  return *table;
}
qel::HandleRegistry<QEL_DISK_FIND_HANDLE, CDiskSearch>& Searches() {
  static auto* searches = new qel::HandleRegistry<QEL_DISK_FIND_HANDLE, CDiskSearch>;
  return *searches;
}
qel::HandleRegistry<QEL_DISK_FILE_HANDLE, CDiskFile>& DiskFiles() {
  static auto* files = new qel::HandleRegistry<QEL_DISK_FILE_HANDLE, CDiskFile>;
  return *files;
}

// The disk of a handle when it is in the open-disk table with its drive open.
std::shared_ptr<CQELFileSystem> OpenDisk(QEL_DISK_HANDLE h) {
  std::shared_ptr<CQELFileSystem> disk = OpenDisks().Find(h);
  // A disk that is still in the table but whose drive is no longer open counts as absent to every
  // search and file open.
  return disk && disk->IsOpen() ? disk : nullptr;
}

// A DISK_TIME as seconds since 1970; false when it is not a valid time.
bool TimeOf(const DISK_TIME* t, std::optional<int64_t>* out) {
  // A missing time leaves the bound unset, so that side of the search is open.
  if (t == nullptr) return true;
  const int64_t s = qel::player::disk::SecondsOf(
      {t->year, t->month, t->day, t->hour, t->minute, t->second});
  // A negative result from SecondsOf marks a date it cannot convert, and the whole search is
  // refused.
  if (s < 0) return false;
  *out = s;
  return true;
}

}  // namespace

extern "C" {

QEL_PLAYER_API unsigned int QEL_CALL QEL_PLAYER_DiskEnum(DISK_INFO* infos) {
  return Guarded(0u, [&] {
    unsigned int mask = 0;
    for (int drive = 0; drive < QEL_PLAYER_DISK_MAX; ++drive) {
      // Each drive is probed with a temporary file system object opened with false as its second
      // argument, unlike DiskInit's true. The object is destroyed at the end of each iteration, so
      // enumeration keeps nothing.
      CQELFileSystem disk;
      if (!disk.Open(drive, false)) continue;
      mask |= 1u << drive;
      // infos is indexed by drive number, not by the count of disks found, so it needs room for
      // QEL_PLAYER_DISK_MAX entries; entries of absent drives are left as they were. If only drive
      // 3 is found, the mask is 0x8 and infos[3] is filled.
      if (infos != nullptr) infos[drive] = disk.Info();
    }
    return mask;
  });
}

QEL_PLAYER_API QEL_DISK_HANDLE QEL_CALL QEL_PLAYER_DiskInit(int drive) {
  return Guarded(QEL_DISK_HANDLE{}, [&]() -> QEL_DISK_HANDLE {
    if (drive < 0 || drive >= QEL_PLAYER_DISK_MAX) return nullptr;
    auto disk = std::make_shared<CQELFileSystem>();
    if (!disk->Open(drive, true)) return nullptr;
    // A full table refuses the disk (and closes it) rather than hand out a
    // handle that no other export would take.
    return OpenDisks().Add(std::move(disk));
  });
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskDeinit(QEL_DISK_HANDLE disk) {
  return OpenDisks().Remove(disk) ? TRUE : FALSE;
}

QEL_PLAYER_API QEL_DISK_FIND_HANDLE QEL_CALL QEL_PLAYER_FindFile(
    QEL_DISK_HANDLE diskHandle, int channel, int type, int pageSize, const DISK_TIME* start,
    const DISK_TIME* end, const char* cardNumber, int* pages, int* total) {
  return Guarded(QEL_DISK_FIND_HANDLE{}, [&]() -> QEL_DISK_FIND_HANDLE {
    qel::player::disk::SearchQuery query;
    query.channel = channel;
    query.type = type;
    // The card number is passed on for every type, so a non-null card also narrows a search of
    // type 0 to 4.
    query.card = cardNumber;
    // All argument checks come before the disk is looked up, so a bad channel, type or page size
    // fails without touching the disk.
    if (channel < 0 || channel > 16 || type < 0 || type > 5 || pageSize < 0) return nullptr;
    if (type == 5 && cardNumber == nullptr) return nullptr;
    if (!TimeOf(start, &query.start) || !TimeOf(end, &query.end)) return nullptr;
    // A start at or after the end is refused: with both at 100, the search's overlap rule could
    // match nothing.
    if (query.start && query.end && *query.start >= *query.end) return nullptr;
    std::shared_ptr<CQELFileSystem> disk = OpenDisk(diskHandle);
    if (!disk) return nullptr;
    std::unique_ptr<CDiskSearch> search = CDiskSearch::Run(*disk, query, pageSize);
    if (!search) return nullptr;
    // pages and total are written only when a handle is returned.
    if (pages != nullptr) *pages = search->Pages();
    if (total != nullptr) *total = search->Total();
    return Searches().Add(std::move(search));
  });
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_FindNextPage(QEL_DISK_FIND_HANDLE find, int page,
                                                    DISK_FILE_ITEM* items, int* count) {
  std::shared_ptr<CDiskSearch> search = Searches().Find(find);
  return search && search->Page(page, items, count) ? TRUE : FALSE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_FindFileClose(QEL_DISK_FIND_HANDLE find) {
  return Searches().Remove(find) ? TRUE : FALSE;
}

QEL_PLAYER_API QEL_DISK_FILE_HANDLE QEL_CALL QEL_PLAYER_DiskFileOpen(QEL_DISK_HANDLE disk,
                                                                    unsigned int fileNumber) {
  return Guarded(QEL_DISK_FILE_HANDLE{}, [&]() -> QEL_DISK_FILE_HANDLE {
    // A handle that is unknown or closed, or whose drive is closed, reaches CDiskFile::Open as a
    // null disk.
    std::shared_ptr<CDiskFile> file = CDiskFile::Open(OpenDisk(disk), fileNumber);
    return file ? DiskFiles().Add(std::move(file)) : nullptr;
  });
}

QEL_PLAYER_API int64_t QEL_CALL QEL_PLAYER_DiskFileRead(QEL_DISK_FILE_HANDLE handle,
                                                       void* buffer, int64_t length) {
  std::shared_ptr<CDiskFile> file = DiskFiles().Find(handle);
  return file ? file->Read(buffer, length) : 0;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileSeekByByte(QEL_DISK_FILE_HANDLE handle,
                                                          int64_t offset, int origin) {
  std::shared_ptr<CDiskFile> file = DiskFiles().Find(handle);
  return file && file->SeekByByte(offset, origin) ? TRUE : FALSE;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileSeekByTime(QEL_DISK_FILE_HANDLE handle,
                                                          int64_t seconds, int origin) {
  std::shared_ptr<CDiskFile> file = DiskFiles().Find(handle);
  return file && file->SeekByTime(seconds, origin) ? TRUE : FALSE;
}

QEL_PLAYER_API QEL_DISK_FILE_HANDLE QEL_CALL QEL_PLAYER_DiskFileDown(QEL_DISK_HANDLE disk,
                                                                    unsigned int fileNumber,
                                                                    const char* path) {
  return Guarded(QEL_DISK_FILE_HANDLE{}, [&]() -> QEL_DISK_FILE_HANDLE {
    if (path == nullptr) return nullptr;
    std::shared_ptr<CDiskFile> file = CDiskFile::Open(OpenDisk(disk), fileNumber);
    // A file whose download cannot start is not registered, and dropping it here releases its
    // reference to the disk.
    if (!file || !file->StartDownload(path)) return nullptr;
    return DiskFiles().Add(std::move(file));
  });
}

QEL_PLAYER_API int QEL_CALL QEL_PLAYER_DiskFileGetDownPos(QEL_DISK_FILE_HANDLE handle) {
  std::shared_ptr<CDiskFile> file = DiskFiles().Find(handle);
  return file ? file->DownloadProgress() : -1;
}

QEL_PLAYER_API BOOL QEL_CALL QEL_PLAYER_DiskFileClose(QEL_DISK_FILE_HANDLE handle) {
  // Removing the handle first makes every later call with it fail while the download is stopped.
  // The file object itself lives on while another call still holds it.
  std::shared_ptr<CDiskFile> file = DiskFiles().Remove(handle);
  if (!file) return FALSE;
  file->StopDownload();
  return TRUE;
}

// Reserved: disk recordings play by downloading them and opening the copy.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_OpenDiskPlay(QEL_DISK_HANDLE, unsigned int) { return 0; }
// Closing always reports success, whatever the argument.
QEL_PLAYER_API int QEL_CALL QEL_PLAYER_CloseDiskPlay(int) { return 1; }

}  // extern "C"
