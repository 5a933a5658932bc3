// Raw drive access on Linux: a drive number names a block device or an image
// file through QEL_RAW_DRIVES. The size of a block device comes from the
// BLKGETSIZE64 query, that of a file from its length; reads are positioned
// (pread), so several drive objects on one path never disturb each other.
#include "qel/raw_drive.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace qel {

namespace {

// Parses one "n=path" entry; false when it is not of that form.
bool ParseEntry(const std::string& entry, int* drive, std::string* path) {
  // Refuses an entry with no '=', an empty number (the '=' first) or an empty path (nothing after
  // the '=').
  const size_t eq = entry.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 >= entry.size()) return false;
  int n = 0;
  for (size_t i = 0; i < eq; ++i) {
    const char c = entry[i];
    // Only digits count, and the entry is refused as soon as the value read so far exceeds
    // kMaxDrives, before another digit is added.
    if (c < '0' || c > '9' || n > RawDrive::kMaxDrives) return false;
    n = n * 10 + (c - '0');
  }
  *drive = n;
  *path = entry.substr(eq + 1);
  return true;
}

// The kernel's removable flag of a block device: the device's own entry, or
// for a partition that of the whole disk above it.
bool BlockDeviceRemovable(dev_t dev) {
  // Example: a device with major 8 and minor 1 gives "/sys/dev/block/8:1".
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  // The first path whose flag can be read decides; a device where neither file can be read counts
  // as not removable.
  for (const char* rel : {"/removable", "/../removable"}) {
    std::ifstream in(base + rel);
    int flag = 0;
    if (in >> flag) return flag != 0;
  }
  return false;
}

}  // namespace

std::optional<std::string> RawDrive::PathOf(int drive) {
  // A number outside 0 to kMaxDrives - 1 is refused without reading the environment.
  if (drive < 0 || drive >= kMaxDrives) return std::nullopt;
  const char* env = std::getenv(kEnvName);
  if (env == nullptr) return std::nullopt;
  const std::string all(env);
  size_t begin = 0;
  // Using <= also visits the empty entry after a trailing ';', which ParseEntry refuses. Example:
  // "0=/dev/sdb;2=disk.img" with drive 2 skips the first entry and returns "disk.img"; when a
  // number appears twice, the first entry wins.
  while (begin <= all.size()) {
    size_t end = all.find(';', begin);
    if (end == std::string::npos) end = all.size();
    int n = -1;
    std::string path;
    if (ParseEntry(all.substr(begin, end - begin), &n, &path) && n == drive) return path;
    begin = end + 1;
  }
  return std::nullopt;
}

RawDrive::~RawDrive() { Close(); }

bool RawDrive::Open(int drive) {
  std::lock_guard<std::mutex> lk(lock_);
  // Opening the drive that is already open does nothing and keeps its position; any other number
  // closes the current drive first, so a failed Open leaves the object closed.
  if (fd_ >= 0 && number_ == drive) return true;
  CloseLocked();
  const std::optional<std::string> path = PathOf(drive);
  if (!path) return false;
  int fd;
  do {
    fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  uint64_t bytes = 0;
  bool removable = false;
  bool sized = false;
  if (::fstat(fd, &st) == 0) {
    // Only block devices and regular files can be sized; a descriptor of any other kind is closed
    // and Open fails.
    if (S_ISBLK(st.st_mode)) {
      sized = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0;
      removable = BlockDeviceRemovable(st.st_rdev);
    } else if (S_ISREG(st.st_mode)) {
      bytes = static_cast<uint64_t>(st.st_size);
      sized = true;
    }
  }
  if (!sized) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  number_ = drive;
  // Integer division drops a trailing part smaller than a sector, which can then never be read.
  sectors_ = bytes / kSectorSize;
  removable_ = removable;
  position_ = 0;
  return true;
}

void RawDrive::Close() {
  std::lock_guard<std::mutex> lk(lock_);
  CloseLocked();
}

// The caller must already hold lock_; Open calls this while holding it, which is why it is
// separate from Close.
void RawDrive::CloseLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  number_ = -1;
  sectors_ = 0;
  removable_ = false;
  position_ = 0;
}

bool RawDrive::IsOpen() const {
  std::lock_guard<std::mutex> lk(lock_);
  return fd_ >= 0;
}

int RawDrive::Number() const {
  std::lock_guard<std::mutex> lk(lock_);
  return number_;
}

uint64_t RawDrive::SectorCount() const {
  std::lock_guard<std::mutex> lk(lock_);
  return sectors_;
}

uint64_t RawDrive::SizeBytes() const { return SectorCount() * kSectorSize; }

bool RawDrive::Removable() const {
  std::lock_guard<std::mutex> lk(lock_);
  return removable_;
}

uint64_t RawDrive::Position() const {
  std::lock_guard<std::mutex> lk(lock_);
  return position_;
}

uint32_t RawDrive::Read(void* buffer, uint64_t first, uint32_t count) {
  if (buffer == nullptr || count == 0) return 0;
  std::lock_guard<std::mutex> lk(lock_);
  // A first sector at or past the end reads nothing and leaves position_ unchanged.
  if (fd_ < 0 || first >= sectors_) return 0;
  // Never past the end of the drive: the last sectors give a short read.
  const uint64_t wanted = std::min<uint64_t>(count, sectors_ - first) * kSectorSize;
  auto* out = static_cast<unsigned char*>(buffer);
  uint64_t done = 0;
  // pread works at an absolute offset and leaves the descriptor's own offset alone; a short read
  // carries on from where it stopped, and end of file or an error ends the loop with what was
  // read.
  while (done < wanted) {
    const ssize_t n = ::pread(fd_, out + done, wanted - done,
                              static_cast<off_t>(first * kSectorSize + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  // Only whole sectors count: a read that stops inside a sector leaves that sector out of the
  // result and out of position_.
  const auto sectors = static_cast<uint32_t>(done / kSectorSize);
  position_ = first + sectors;
  return sectors;
}

// nullopt comes back only when sendfile cannot serve this pair of descriptors before any byte has
// moved, which lets the caller copy another way; 0 means nothing was copied.
std::optional<uint32_t> RawDrive::CopyTo(int fd, uint64_t first, uint32_t count) {
  if (fd < 0 || count == 0) return 0;
  std::lock_guard<std::mutex> lk(lock_);
  if (fd_ < 0 || first >= sectors_) return 0;
  const uint64_t wanted = std::min<uint64_t>(count, sectors_ - first) * kSectorSize;
  off_t at = static_cast<off_t>(first * kSectorSize);
  uint64_t done = 0;
  while (done < wanted) {
    // sendfile advances at, not fd_'s own offset; the offset of fd moves on by what was written.
    const ssize_t n = ::sendfile(fd, fd_, &at, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) return std::nullopt;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  const auto sectors = static_cast<uint32_t>(done / kSectorSize);
  position_ = first + sectors;
  return sectors;
}

// origin 0 is absolute and 1 is relative to position_; any other origin is refused. The target may
// equal sectors_, one past the last sector, but not go beyond it; a refused seek leaves position_
// unchanged.
bool RawDrive::Seek(int64_t sector, int origin, uint64_t* position) {
  std::lock_guard<std::mutex> lk(lock_);
  if (fd_ < 0) return false;
  int64_t target;
  if (origin == 0) {
    target = sector;
  } else if (origin == 1) {
    if (__builtin_add_overflow(static_cast<int64_t>(position_), sector, &target)) return false;
  } else {
    return false;
  }
  if (target < 0 || static_cast<uint64_t>(target) > sectors_) return false;
  position_ = static_cast<uint64_t>(target);
  if (position != nullptr) *position = position_;
  return true;
}

}  // namespace qel
