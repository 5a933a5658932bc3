// CDiskFile: one recording of a recorder disk, opened by its file number. It
// keeps a copy of the recording's file entry and minute entries and its own
// raw drive, so it reads independently of other files and of the disk's
// tables. A read position counts the recording's seconds; each position is
// one 128 KB block on the disk.
//
// A download copies every block into a record file (the default record-file
// header, then the program stream) on a thread of its own and reports its
// progress in per mille, or QEL_PLAYER_DISK_DOWN_FAILED when a block cannot be
// read or written.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "disk_file_system.h"

namespace qel::player::disk {

class CDiskFile {
 public:
  // Opens recording fileNumber of an open disk; null when the number does not
  // name a loaded, valid recording or the drive cannot be opened again.
  static std::unique_ptr<CDiskFile> Open(std::shared_ptr<const CQELFileSystem> disk,
                                         uint32_t fileNumber);
  ~CDiskFile();
  CDiskFile(const CDiskFile&) = delete;
  CDiskFile& operator=(const CDiskFile&) = delete;

  // Whole blocks of length bytes (at most) into buffer; stops at the first
  // block that cannot be read. Returns the bytes read.
  int64_t Read(void* buffer, int64_t length);
  // origin 0 from the start, 1 from the current read position, 2 back from the end.
  bool SeekByByte(int64_t offset, int origin);
  // origin 0 second t from the start, 2 second t back from the end.
  bool SeekByTime(int64_t seconds, int origin);

  // Creates path, writes the default header and starts copying. False (and
  // nothing left open) when the file cannot be created or written.
  bool StartDownload(const char* path);
  int DownloadProgress() const { return progress_.load(); }
  // Ends a download (waiting for its thread) and closes the output file.
  void StopDownload();

 private:
  CDiskFile() = default;
  // The first sector of the block at the read position, which moves on;
  // false at the end, or when the block is not one of the recording's own
  // (first to last block) or not on the drive. Caller holds lock_.
  bool NextBlockLocked(uint64_t* sector);
  // Reads the block of the read position into out (128 KB) and advances the
  // position; false when nothing was read. Caller holds lock_.
  bool ReadBlockLocked(uint8_t* out);
  // Copies the block of the read position to the output file, inside the
  // kernel while *inKernel holds (cleared when these files cannot), else
  // through buffer. An unreadable block leaves the output as it was.
  enum class Copy { kCopied, kUnreadable, kWriteFailed };
  Copy CopyBlockLocked(bool* inKernel, uint8_t* buffer);
  void DownloadThread();

  std::shared_ptr<const CQELFileSystem> disk_;
  RawDrive drive_;
  mutable std::mutex lock_;
  FILE_ENTRY entry_{};
  std::vector<MINUTE_ENTRY> minutes_;
  uint32_t positions_ = 0;
  int64_t duration_ = 0;
  uint32_t readPos_ = 0;
  uint64_t firstDataSector_ = 0;
  uint64_t firstBlockSector_ = 0;
  uint64_t lastBlockSector_ = 0;

  int out_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> progress_{0};
};

}  // namespace qel::player::disk
