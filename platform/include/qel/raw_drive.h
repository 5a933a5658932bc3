// Raw, read-only access to a whole drive, addressed in 512-byte sectors.
//
// Drive numbers 0..31 are mapped to paths (a block device such as /dev/sdb, or
// an image file) by the environment variable QEL_RAW_DRIVES, read at each open:
//     QEL_RAW_DRIVES="0=/dev/sdb;2=/var/images/recorder.img"
// A drive number that is not listed does not exist. Nothing is ever written.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qel {

class RawDrive {
 public:
  static constexpr uint32_t kSectorSize = 512;
  static constexpr int kMaxDrives = 32;
  static constexpr const char* kEnvName = "QEL_RAW_DRIVES";

  // The path QEL_RAW_DRIVES gives drive number n, if any.
  static std::optional<std::string> PathOf(int drive);

  RawDrive() = default;
  ~RawDrive();
  RawDrive(const RawDrive&) = delete;
  RawDrive& operator=(const RawDrive&) = delete;

  // Opens drive n read-only and reads its size. A drive already open with the
  // same number is kept; another one is closed first. False when the drive is
  // not mapped, cannot be opened or its size cannot be read.
  bool Open(int drive);
  void Close();
  bool IsOpen() const;
  int Number() const;

  uint64_t SectorCount() const;   // whole sectors of the drive
  uint64_t SizeBytes() const;     // SectorCount() x 512
  bool Removable() const;         // removable media (block devices that say so)
  uint64_t Position() const;      // current sector

  // Reads count sectors starting at first into buffer; returns the whole
  // sectors read (fewer at the end of the drive, 0 on failure). Refused when
  // buffer or count is 0 or first is not below the sector count. The
  // position moves past the sectors read.
  uint32_t Read(void* buffer, uint64_t first, uint32_t count);

  // Copies count sectors starting at first straight into the file fd (at its
  // current offset) inside the kernel, without a pass through user memory.
  // Returns the whole sectors copied, or nullopt when the kernel cannot copy
  // between these two files (nothing was written; read and write instead).
  // Refused (0) as Read is; the position moves past the sectors copied.
  std::optional<uint32_t> CopyTo(int fd, uint64_t first, uint32_t count);

  // Moves the position: origin 0 to sector, origin 1 by sector (a signed
  // distance) from the current position. The target must lie within the drive
  // (it may equal the sector count). *position receives the new position.
  bool Seek(int64_t sector, int origin, uint64_t* position = nullptr);

 private:
  void CloseLocked();

  mutable std::mutex lock_;
  int fd_ = -1;
  int number_ = -1;
  uint64_t sectors_ = 0;
  bool removable_ = false;
  uint64_t position_ = 0;
};

}  // namespace qel
