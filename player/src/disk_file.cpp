// Reading, positioning and downloading one recording of a recorder disk.
//
// Position p of a recording lies in its minute p / 60 (counted from the start
// minute) and second p % 60; the minute entry gives the blocks written before
// that minute and, per second, the blocks written in it, so the block of p is
// the minute's count plus the seconds' counts up to p % 60.
#include "disk_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "frame_record.h"
#include "qel/fd_io.h"

namespace qel::player::disk {

std::unique_ptr<CDiskFile> CDiskFile::Open(std::shared_ptr<const CQELFileSystem> disk,
                                           uint32_t n) {
  if (!disk || !disk->IsOpen()) return nullptr;
  // part x 100000000 + partition x 1000000 + index, part 0 or 1.
  if (n >= 2 * kPartFactor) return nullptr;
  const uint32_t part = CQELFileSystem::PartOfFile(n);
  const uint32_t partition = CQELFileSystem::PartitionOfFile(n);
  const uint32_t index = CQELFileSystem::IndexOfFile(n);
  if (partition < 1 || partition > disk->Partitions()) return nullptr;
  const CQELFileSystem::PartTables* tables = disk->Tables(partition, part);
  if (tables == nullptr || index < 1 || index > tables->count) return nullptr;
  const FILE_ENTRY& e = tables->files[index - 1];

  auto file = std::unique_ptr<CDiskFile>(new CDiskFile);
  // A valid entry: a channel field of at most 16, its blocks in order and on
  // the drive, and a known state.
  if (((e.flags >> 11) & 0x1Fu) > 16 || EntryState(e) >= 6) return nullptr;
  if (e.firstBlock > e.lastBlock || !disk->BlockSector(e.firstBlock, &file->firstBlockSector_) ||
      !disk->BlockSector(e.lastBlock, &file->lastBlockSector_))
    return nullptr;

  // Its minutes must lie in the part's minute table, in order, with seconds
  // of a minute and used-second indexes inside the 60 slots.
  const uint32_t startMinute = PosMinute(e.startPos), endMinute = PosMinute(e.endPos);
  const uint32_t startSecond = PosSecond(e.startPos), endSecond = PosSecond(e.endPos);
  if (startMinute > endMinute || endMinute >= tables->minutes.size() || startSecond >= 60 ||
      endSecond >= 60)
    return nullptr;
  const int64_t positions = (static_cast<int64_t>(endMinute) - startMinute) * 60 + endSecond -
                            static_cast<int64_t>(startSecond) + 1;
  if (positions <= 0) return nullptr;
  file->minutes_.assign(tables->minutes.begin() + startMinute,
                        tables->minutes.begin() + endMinute + 1);
  for (const MINUTE_ENTRY& m : file->minutes_)
    if (m.usedFirst > m.usedEnd || m.usedEnd > 60) return nullptr;
  uint64_t sector = 0;
  if (!disk->BlockSector(static_cast<uint64_t>(file->minutes_[0].blocksBefore) + 1, &sector))
    return nullptr;

  file->entry_ = e;
  file->positions_ = static_cast<uint32_t>(positions);
  const int64_t start = SecondsOf(Unpack(e.start)), end = SecondsOf(Unpack(e.end));
  file->duration_ = start >= 0 && end > start ? end - start : 0;
  file->firstDataSector_ = disk->FirstDataSector();
  if (!file->drive_.Open(disk->DriveNumber())) return nullptr;
  file->disk_ = std::move(disk);
  return file;
}

CDiskFile::~CDiskFile() { StopDownload(); }

bool CDiskFile::NextBlockLocked(uint64_t* sector) {
  if (readPos_ >= positions_) return false;
  const uint32_t p = readPos_++;
  const MINUTE_ENTRY& m = minutes_[p / 60];
  uint64_t block = m.blocksBefore;
  for (uint32_t s = 0; s <= p % 60; ++s) block += SecondBlocks(m.seconds[s]);
  // Minute entries name blocks of the whole disk: one that names a block
  // outside the recording would hand out another recording's data.
  if (block < entry_.firstBlock || block > entry_.lastBlock) return false;
  *sector = (block - 1) * kSectorsPerBlock + firstDataSector_;
  return *sector + kSectorsPerBlock <= drive_.SectorCount();
}

bool CDiskFile::ReadBlockLocked(uint8_t* out) {
  uint64_t sector = 0;
  return NextBlockLocked(&sector) &&
         drive_.Read(out, sector, kSectorsPerBlock) == kSectorsPerBlock;
}

int64_t CDiskFile::Read(void* buffer, int64_t length) {
  if (buffer == nullptr || length < static_cast<int64_t>(kBlockSize)) return 0;
  std::lock_guard<std::mutex> lk(lock_);
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t blocks = length / kBlockSize;
  int64_t done = 0;
  while (done < blocks && ReadBlockLocked(out + done * kBlockSize)) ++done;
  return done * kBlockSize;
}

bool CDiskFile::SeekByByte(int64_t offset, int origin) {
  std::lock_guard<std::mutex> lk(lock_);
  const int64_t size = static_cast<int64_t>(positions_) * kBlockSize;
  const int64_t blocks = offset / static_cast<int64_t>(kBlockSize);
  int64_t position;
  int64_t sector;
  switch (origin) {
    case 0:
      if (offset < 0 || offset >= size) return false;
      position = blocks;
      sector = static_cast<int64_t>(firstBlockSector_) + offset / kSectorSize;
      break;
    case 2:
      if (offset < 0 || offset >= size) return false;
      position = static_cast<int64_t>(positions_) - blocks;
      sector = static_cast<int64_t>(lastBlockSector_) - offset / kSectorSize;
      break;
    case 1:
      // From the current read position, forwards or back.
      position = static_cast<int64_t>(readPos_) + blocks;
      if (position < 0 || position > static_cast<int64_t>(positions_)) return false;
      sector = static_cast<int64_t>(drive_.Position()) + offset / kSectorSize;
      if (sector > static_cast<int64_t>(lastBlockSector_)) return false;
      break;
    default:
      return false;
  }
  if (!drive_.Seek(sector, 0)) return false;
  readPos_ = static_cast<uint32_t>(position);
  return true;
}

bool CDiskFile::SeekByTime(int64_t seconds, int origin) {
  std::lock_guard<std::mutex> lk(lock_);
  if (seconds < 0 || seconds > duration_) return false;
  int64_t target;
  if (origin == 0)
    target = seconds;
  else if (origin == 2)
    target = duration_ - seconds;
  else
    return false;

  // The minute holding the target: its time is at most the target and the
  // next minute's is above it (the last minute when none follows).
  const size_t count = minutes_.size();
  size_t k = count;
  for (size_t i = 0; i < count; ++i) {
    if (minutes_[i].time <= target && (i + 1 == count || minutes_[i + 1].time > target)) {
      k = i;
      break;
    }
  }
  // Then the used second of that minute whose span reaches the target. A
  // target outside the recording gives its first block.
  uint32_t position = 0;
  if (k < count) {
    const MINUTE_ENTRY& m = minutes_[k];
    int64_t time = m.time;
    for (uint32_t s = m.usedFirst; s < m.usedEnd; ++s) {
      time += SecondCovered(m.seconds[s]);
      if (time > target) {
        const uint64_t p = k * 60 + s;
        if (p < positions_) position = static_cast<uint32_t>(p);
        break;
      }
    }
  }
  readPos_ = position;
  return true;
}

bool CDiskFile::StartDownload(const char* path) {
  if (path == nullptr || out_ >= 0) return false;
  int fd;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  uint8_t header[kRecordHeaderSize];
  MakeDefaultRecordHeader(header);
  if (!WriteAll(fd, header, sizeof header)) {
    ::close(fd);
    return false;
  }
  out_ = fd;
  progress_ = 0;
  stop_ = false;
  try {
    thread_ = std::thread([this] { DownloadThread(); });
  } catch (...) {
    ::close(out_);
    out_ = -1;
    return false;
  }
  return true;
}

CDiskFile::Copy CDiskFile::CopyBlockLocked(bool* inKernel, uint8_t* buffer) {
  uint64_t sector = 0;
  if (!NextBlockLocked(&sector)) return Copy::kUnreadable;
  if (*inKernel) {
    const off_t at = ::lseek(out_, 0, SEEK_CUR);
    const std::optional<uint32_t> copied = drive_.CopyTo(out_, sector, kSectorsPerBlock);
    if (copied && *copied == kSectorsPerBlock) return Copy::kCopied;
    if (!copied) {
      *inKernel = false;  // these two files cannot: through the buffer from now on
    } else if (at < 0 || ::ftruncate(out_, at) != 0 || ::lseek(out_, at, SEEK_SET) != at) {
      return Copy::kWriteFailed;
    }
    // A short copy was taken back; the buffered copy below tells whether the
    // drive or the output failed.
  }
  if (drive_.Read(buffer, sector, kSectorsPerBlock) != kSectorsPerBlock) return Copy::kUnreadable;
  return WriteAll(out_, buffer, kBlockSize) ? Copy::kCopied : Copy::kWriteFailed;
}

void CDiskFile::DownloadThread() {
  try {
    auto buffer = std::make_unique<uint8_t[]>(kBlockSize);
    bool inKernel = true;
    bool skipped = false;
    uint32_t written = 0;
    while (!stop_.load() && written < positions_) {
      Copy result;
      {
        std::lock_guard<std::mutex> lk(lock_);
        if (readPos_ >= positions_) break;
        result = CopyBlockLocked(&inKernel, buffer.get());
      }
      // A failed write ends the copy at once. An unreadable block (a damaged
      // disk) is left out and the copy goes on with the next position, so
      // that every readable block is saved; the end then reports the failure,
      // since the record file misses a piece.
      if (result == Copy::kWriteFailed) {
        progress_ = QEL_PLAYER_DISK_DOWN_FAILED;
        return;
      }
      if (result == Copy::kUnreadable) {
        skipped = true;
        continue;
      }
      ++written;
      progress_ = static_cast<int>(static_cast<uint64_t>(written) * 1000 / positions_);
    }
    // Started part-way (after a seek), the copy ends at the recording's end.
    if (!stop_.load()) progress_ = skipped ? QEL_PLAYER_DISK_DOWN_FAILED : 1000;
  } catch (...) {
    progress_ = QEL_PLAYER_DISK_DOWN_FAILED;
  }
}

void CDiskFile::StopDownload() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

}  // namespace qel::player::disk
