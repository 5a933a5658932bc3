// Reading a recorder disk's header and tables. The header sits at sector
// 10000; its kind text and signature tell recording disks (one partition per
// channel) from backup disks (16 partitions). The file and minute tables of a
// partition are read whole when the disk opens.
#include "disk_file_system.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qel/timeconv.h"

namespace qel::player::disk {

int64_t SecondsOf(const TimeFields& t) {
  SYSTEMTIME st{};
  st.wYear = t.year;
  st.wMonth = t.month;
  st.wDay = t.day;
  st.wHour = t.hour;
  st.wMinute = t.minute;
  st.wSecond = t.second;
  int64_t seconds = 0;
  return SystemTimeToUnix(st, &seconds) ? seconds : -1;
}

namespace {

struct KindRow {
  const char* text;
  uint32_t signature;
  bool recording;
};
constexpr KindRow kKinds[] = {
    {"VANTOREL RECDVR", kSignatureNew, true},
    {"VANTOREL DVRBKP", kSignatureNew, false},
    {"VANTOREL RECORD", kSignatureOld, true},
    {"VANTOREL BACKUP", kSignatureOld, false},
};

// Extra table i (0 or 1) of the header word: offset in sectors from the base
// sector and length in sectors.
void ExtraPlace(uint32_t word, int i, uint32_t* offset, uint32_t* sectors) {
  const uint32_t half = i == 0 ? word & 0xFFFFu : word >> 16;
  *offset = half & 0x3FFFu;
  *sectors = half >> 14;
}

}  // namespace

CQELFileSystem::~CQELFileSystem() { Close(); }

void CQELFileSystem::Close() {
  drive_.Close();
  driveNumber_ = -1;
  for (auto& partition : tables_)
    for (auto& part : partition) part = PartTables{};
  std::memset(loaded_, 0, sizeof loaded_);
  spans_.clear();
  tableBytes_ = 0;
  partitions_ = kMaxPartitions;
  backup_ = false;
  std::memset(&header_, 0, sizeof header_);
  std::memset(&info_, 0, sizeof info_);
  std::memset(extra_, 0, sizeof extra_);
  extraLoaded_[0] = extraLoaded_[1] = false;
}

int64_t CQELFileSystem::HeaderFileCount(uint32_t partition, uint32_t part) const {
  if (partition < 1 || partition > kMaxPartitions || part >= kParts) return -1;
  const uint32_t first = FirstFileIndex(part, partition);
  const uint32_t last = LastFileIndex(part, partition);
  if (last == 0) return 0;
  if (last < first) return -1;
  const uint64_t count = static_cast<uint64_t>(last) - first + 1;
  // Files are numbered with six digits; a larger table is damage.
  return count > kMaxFileIndex ? -1 : static_cast<int64_t>(count);
}

bool CQELFileSystem::ReadHeader() {
  auto sectors = std::make_unique<uint8_t[]>(kHeaderSectors * kSectorSize);
  if (drive_.Read(sectors.get(), kHeaderSector, kHeaderSectors) != kHeaderSectors) return false;
  std::memcpy(&header_, sectors.get(), sizeof header_);

  const KindRow* kind = nullptr;
  for (const KindRow& row : kKinds) {
    if (std::memcmp(header_.kind, row.text, std::strlen(row.text) + 1) == 0) kind = &row;
  }
  if (kind == nullptr) return false;
  if (kind->recording) {
    // The signature carries the partition count, 1..16.
    if (header_.signature <= kind->signature ||
        header_.signature - kind->signature > kMaxPartitions)
      return false;
    partitions_ = header_.signature - kind->signature;
  } else {
    if (header_.signature != kind->signature) return false;
    partitions_ = kMaxPartitions;
  }
  backup_ = !kind->recording;

  // A count of 1..15 in the first file-table sector of partition 1 replaces it.
  uint8_t first[kSectorSize];
  if (drive_.Read(first, header_.fileTableSector[0][0], 1) == 1) {
    uint32_t word = 0;
    std::memcpy(&word, first + 16, sizeof word);
    const uint32_t count = (word >> 6) & 0x1Fu;
    if (count >= 1 && count <= 15) partitions_ = count;
  }

  info_ = DISK_INFO{};
  info_.found = 1;
  info_.removable = drive_.Removable() ? 1 : 0;
  info_.newKind = kind->signature == kSignatureNew ? 1 : 0;
  info_.extraTable2 = (header_.extraTables >> 30) != 0 ? 1 : 0;
  info_.extraTable1 = ((header_.extraTables >> 14) & 3u) != 0 ? 1 : 0;
  info_.backup = backup_ ? 1 : 0;
  info_.partitions = partitions_;
  uint64_t files = 0;
  for (uint32_t p = 1; p <= partitions_; ++p)
    for (uint32_t part = 0; part < kParts; ++part) {
      const int64_t n = HeaderFileCount(p, part);
      if (n > 0) files += static_cast<uint64_t>(n);
    }
  info_.files = static_cast<unsigned int>(files);
  const uint64_t size = drive_.SizeBytes();
  info_.sizeLow = static_cast<unsigned int>(size & 0xFFFFFFFFu);
  info_.sizeHigh = static_cast<unsigned int>(size >> 32);
  // The record has 32 bits for the data size.
  info_.dataSize = static_cast<unsigned int>(static_cast<uint64_t>(header_.dataBlocks) * kBlockSize);
  return true;
}

bool CQELFileSystem::Open(int drive, bool loadTables) {
  if (drive_.Number() != drive) Close();
  if (!drive_.Open(drive)) return false;
  driveNumber_ = drive;
  if (!ReadHeader()) {
    Close();
    return false;
  }
  if (!loadTables) return true;

  for (int i = 0; i < 2; ++i) {
    const uint32_t sectors = ExtraTableSectors(i);
    if (sectors == 0) continue;
    uint8_t buffer[3 * kSectorSize];
    if (drive_.Read(buffer, ExtraTableSector(i), sectors) == sectors) {
      std::memcpy(extra_[i], buffer, kExtraTableBytes);
      extraLoaded_[i] = true;
    }
  }
  bool any = false;
  for (uint32_t p = 1; p <= partitions_; ++p) any = LoadPartition(p) || any;
  if (!any) {
    Close();
    return false;
  }
  return true;
}

bool CQELFileSystem::TablePlaceOk(uint64_t sector, uint32_t sectors) const {
  // The tables lie after the header and before the data blocks; a header that
  // places one elsewhere, lets two share sectors or asks for more than the
  // area (or the memory bound) holds is damaged, and nothing is allocated for it.
  const uint64_t areaFirst = kHeaderSector + kHeaderSectors;
  const uint64_t areaEnd = std::min<uint64_t>(header_.firstDataSector, drive_.SectorCount());
  const uint64_t end = sector + sectors;
  if (sector < areaFirst || end > areaEnd) return false;
  if (tableBytes_ + uint64_t{sectors} * kSectorSize > kMaxTableBytes) return false;
  for (const TableSpan& t : spans_)
    if (sector < t.end && t.first < end) return false;
  return true;
}

// Reads a table of sectors x perSector entries at sector, when its place is
// sound (TablePlaceOk); it then counts as loaded.
template <typename Entry>
bool CQELFileSystem::ReadTable(std::vector<Entry>* table, uint64_t sector, uint32_t sectors,
                               uint32_t perSector) {
  if (!TablePlaceOk(sector, sectors)) return false;
  table->resize(static_cast<size_t>(sectors) * perSector);
  if (drive_.Read(table->data(), sector, sectors) != sectors) return false;
  spans_.push_back({sector, sector + sectors});
  tableBytes_ += uint64_t{sectors} * kSectorSize;
  return true;
}

bool CQELFileSystem::LoadPartition(uint32_t partition) {
  PartTables* slots = tables_[partition - 1];
  const size_t spansBefore = spans_.size();
  const uint64_t bytesBefore = tableBytes_;
  for (uint32_t part = 0; part < kParts; ++part) {
    PartTables& t = slots[part];
    const int64_t count = HeaderFileCount(partition, part);
    bool ok = count >= 0;
    if (ok && count > 0) {
      // The file table: 8 entries per sector, entry i - 1 for file index i;
      // the minute table reaches the last file's end minute.
      const auto fileSectors = static_cast<uint32_t>((count + kFileEntriesPerSector - 1) /
                                                     kFileEntriesPerSector);
      ok = ReadTable(&t.files, FileTableSector(part, partition), fileSectors,
                     kFileEntriesPerSector);
      if (ok) {
        const uint32_t lastMinute = PosMinute(t.files[count - 1].endPos);
        ok = ReadTable(&t.minutes, MinuteTableSector(part, partition),
                       (lastMinute + 4) / kMinuteEntriesPerSector, kMinuteEntriesPerSector);
      }
      t.count = static_cast<uint32_t>(count);
    }
    if (!ok) {
      for (uint32_t q = 0; q < kParts; ++q) slots[q] = PartTables{};
      // The tables this partition had loaded no longer count.
      spans_.resize(spansBefore);
      tableBytes_ = bytesBefore;
      return false;
    }
  }
  loaded_[partition - 1] = true;
  return true;
}

const CQELFileSystem::PartTables* CQELFileSystem::Tables(uint32_t partition,
                                                         uint32_t part) const {
  if (partition < 1 || partition > partitions_ || part >= kParts || !loaded_[partition - 1])
    return nullptr;
  return &tables_[partition - 1][part];
}

int64_t CQELFileSystem::PartitionStart(uint32_t partition) const {
  if (partition < 1 || partition > kMaxPartitions) return -1;
  return SecondsOf(Unpack(header_.partitionStart[partition - 1]));
}

int64_t CQELFileSystem::PartitionEnd(uint32_t partition) const {
  if (partition < 1 || partition > kMaxPartitions) return -1;
  return SecondsOf(Unpack(header_.partitionEnd[partition - 1]));
}

bool CQELFileSystem::BlockSector(uint64_t block, uint64_t* sector) const {
  if (block == 0) return false;
  // At most 2^32 blocks of 2^8 sectors past a 32-bit start: no overflow in 64 bits.
  const uint64_t first = (block - 1) * kSectorsPerBlock + header_.firstDataSector;
  if (first + kSectorsPerBlock > drive_.SectorCount()) return false;
  *sector = first;
  return true;
}

uint64_t CQELFileSystem::ExtraTableSector(int which) const {
  uint32_t offset = 0, sectors = 0;
  ExtraPlace(header_.extraTables, which == 0 ? 0 : 1, &offset, &sectors);
  return uint64_t{header_.extraBase} + offset;
}

uint32_t CQELFileSystem::ExtraTableSectors(int which) const {
  uint32_t offset = 0, sectors = 0;
  ExtraPlace(header_.extraTables, which == 0 ? 0 : 1, &offset, &sectors);
  return sectors;
}

uint32_t CQELFileSystem::FileTableSector(uint32_t part, uint32_t partition) const {
  if (part >= kParts || partition < 1 || partition > kMaxPartitions) return 0;
  return header_.fileTableSector[part][partition - 1];
}

uint32_t CQELFileSystem::MinuteTableSector(uint32_t part, uint32_t partition) const {
  if (part >= kParts || partition < 1 || partition > kMaxPartitions) return 0;
  return header_.minuteTableSector[part][partition - 1];
}

uint32_t CQELFileSystem::Field600(uint32_t partition) const {
  if (partition > kMaxPartitions) return 0;
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(&header_) + 600 + 4 * partition,
              sizeof value);
  return value;
}

uint32_t CQELFileSystem::FirstFileIndex(uint32_t part, uint32_t partition) const {
  if (part >= kParts || partition < 1 || partition > kMaxPartitions) return 0;
  return header_.index[part].first[partition - 1];
}

uint32_t CQELFileSystem::LastFileIndex(uint32_t part, uint32_t partition) const {
  if (part >= kParts || partition < 1 || partition > kMaxPartitions) return 0;
  return header_.index[part].last[partition - 1];
}

const uint8_t* CQELFileSystem::ExtraTable(int which) const {
  if (which < 0 || which > 1 || !extraLoaded_[which]) return nullptr;
  return extra_[which];
}

}  // namespace qel::player::disk
