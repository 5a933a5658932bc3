// CQELFileSystem: one recorder disk opened read-only. Finds and checks the disk
// header, describes the drive (DISK_INFO) and, for a disk that is opened for
// use, loads every partition's file tables and minute tables, which then stay
// unchanged until the object is destroyed.
//
// Everything read from the disk is checked before it is used as an index or a
// size: a damaged disk fails to open (or loses the damaged partition), it is
// never read outside a table.
#pragma once
#include <cstdint>
#include <vector>

#include "disk_format.h"
#include "qel/raw_drive.h"

namespace qel::player::disk {

class CQELFileSystem {
 public:
  // The most table memory one open disk may take. A recorder's tables fill a
  // few tens of megabytes even on large disks (a 2 TB disk recorded whole
  // holds about 280,000 minutes, 36 MB of minute entries); the header alone
  // could ask for 32 tables of up to 64 MB each.
  static constexpr uint64_t kMaxTableBytes = 256ull << 20;

  // The tables of one part of one partition; empty when the part has no files.
  struct PartTables {
    std::vector<FILE_ENTRY> files;      // files[i - 1] is file index i
    std::vector<MINUTE_ENTRY> minutes;  // minutes[k] is minute number k
    uint32_t count = 0;                 // files of the part
  };

  CQELFileSystem() = default;
  ~CQELFileSystem();
  CQELFileSystem(const CQELFileSystem&) = delete;
  CQELFileSystem& operator=(const CQELFileSystem&) = delete;

  // Opens drive n and reads and checks its header. With loadTables, also loads
  // the extra tables and every partition; the disk opens when at least one
  // partition loads. False (and closed) otherwise.
  bool Open(int drive, bool loadTables);
  void Close();

  bool IsOpen() const { return drive_.IsOpen(); }
  int DriveNumber() const { return driveNumber_; }
  const DISK_INFO& Info() const { return info_; }
  uint32_t Partitions() const { return partitions_; }
  bool Backup() const { return backup_; }
  uint64_t SectorCount() const { return drive_.SectorCount(); }

  // Files of a part from the header's first and last index; 0 for an empty
  // part, -1 when the indexes are damaged. Partitions 1..16, parts 0 and 1.
  int64_t HeaderFileCount(uint32_t partition, uint32_t part) const;
  // The loaded tables, or null when the partition or part is out of range or
  // the partition did not load.
  const PartTables* Tables(uint32_t partition, uint32_t part) const;

  // Start and end time of a partition (seconds since 1970, -1 when invalid).
  int64_t PartitionStart(uint32_t partition) const;
  int64_t PartitionEnd(uint32_t partition) const;

  // First sector of data block b (counted from 1); false when b is 0 or the
  // whole block does not lie within the drive.
  bool BlockSector(uint64_t block, uint64_t* sector) const;

  // The extra tables (400 bytes each) when present and read.
  const uint8_t* ExtraTable(int which) const;

  // The disk's layout values as the recorder's own tools name them. Sectors
  // are 512 bytes; parts are 0 and 1, partitions 1..16.
  static constexpr uint32_t HeaderSector() { return static_cast<uint32_t>(kHeaderSector); }
  static constexpr uint32_t HeaderSectors() { return kHeaderSectors; }
  static constexpr uint32_t Constant5120000() { return 5120000; }
  static constexpr uint32_t Constant1024() { return 1024; }
  uint32_t ExtraBaseSector() const { return header_.extraBase; }
  uint32_t Field332Sectors() const { return header_.field332; }
  uint64_t Field332Bytes() const { return uint64_t{header_.field332} * kSectorSize; }
  uint64_t ExtraTableSector(int which) const;
  uint32_t ExtraTableSectors(int which) const;
  uint32_t ExtraTableBytes(int which) const { return ExtraTableSectors(which) * kSectorSize; }
  uint32_t Field336() const { return header_.field336; }
  uint32_t Field340Sectors() const { return header_.field340; }
  uint64_t Field340Bytes() const { return uint64_t{header_.field340} * kSectorSize; }
  uint32_t FileTableSector(uint32_t part, uint32_t partition) const;
  uint32_t PartField176Sectors(uint32_t part) const { return part < kParts ? header_.field176[part] : 0; }
  uint64_t PartField176Bytes(uint32_t part) const { return uint64_t{PartField176Sectors(part)} * kSectorSize; }
  uint32_t MinuteTableSector(uint32_t part, uint32_t partition) const;
  uint32_t PartField312Sectors(uint32_t part) const { return part < kParts ? header_.field312[part] : 0; }
  uint64_t PartField312Bytes(uint32_t part) const { return uint64_t{PartField312Sectors(part)} * kSectorSize; }
  uint32_t FirstDataSector() const { return header_.firstDataSector; }
  uint32_t Flag39() const { return header_.reserved36[3] & 1u; }
  uint32_t Field344() const { return header_.field344; }
  uint32_t Field600(uint32_t partition) const;  // the 32-bit value at 600 + 4 x partition (0..16)
  static constexpr uint64_t SectorsToBlocks(uint64_t sectors) { return sectors / kSectorsPerBlock; }
  static constexpr uint32_t SectorsPerBlock() { return kSectorsPerBlock; }
  static constexpr uint32_t BytesPerSector() { return kSectorSize; }
  static constexpr uint32_t FileEntriesPerSector() { return kFileEntriesPerSector; }
  static constexpr uint32_t MinuteEntriesPerSector() { return kMinuteEntriesPerSector; }
  static constexpr uint32_t PartitionOfFile(uint32_t n) { return (n % kPartFactor) / kPartitionFactor; }
  static constexpr uint32_t PartOfFile(uint32_t n) { return n >= kPartFactor ? 1 : 0; }
  static constexpr uint32_t IndexOfFile(uint32_t n) { return n % kPartitionFactor; }
  // Megabytes of a sector count, 999999 from 2,048,000,000 sectors on.
  static constexpr uint32_t SectorsToMegabytes(uint64_t sectors) {
    return sectors >= 2048000000ull ? 999999u : static_cast<uint32_t>(sectors / 2048);
  }
  // Byte offset of file index i's entry within its sector (64 for index 0).
  static constexpr uint32_t FileEntryOffset(uint32_t index) {
    return index == 0 ? 64 : ((index - 1) * 64) % kSectorSize;
  }
  uint32_t FirstFileIndex(uint32_t part, uint32_t partition) const;
  uint32_t LastFileIndex(uint32_t part, uint32_t partition) const;

 private:
  // The sectors of one loaded table, [first, end).
  struct TableSpan {
    uint64_t first, end;
  };

  bool ReadHeader();
  bool LoadPartition(uint32_t partition);
  // Whether a table of sectors at sector may be loaded: it lies in the table
  // area between the header and the first data sector, overlaps no table
  // loaded before, and keeps the open within kMaxTableBytes.
  bool TablePlaceOk(uint64_t sector, uint32_t sectors) const;
  template <typename Entry>
  bool ReadTable(std::vector<Entry>* table, uint64_t sector, uint32_t sectors, uint32_t perSector);

  RawDrive drive_;
  int driveNumber_ = -1;
  DISK_HEADER header_{};
  DISK_INFO info_{};
  uint32_t partitions_ = kMaxPartitions;
  bool backup_ = false;
  uint8_t extra_[2][kExtraTableBytes] = {};
  bool extraLoaded_[2] = {false, false};
  PartTables tables_[kMaxPartitions][kParts];
  bool loaded_[kMaxPartitions] = {};
  std::vector<TableSpan> spans_;  // the tables loaded so far
  uint64_t tableBytes_ = 0;       // their size in all
};

}  // namespace qel::player::disk
