// The on-disk layout of a recorder's hard disk: the disk header at sector
// 10000, the file tables (64-byte entries) and the minute tables (128-byte
// entries). All integers are little-endian; a sector is 512 bytes and a data
// block 256 sectors (128 KB), counted from 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "QELPlayer.h"

namespace qel::player::disk {

constexpr uint32_t kSectorSize = 512;
constexpr uint32_t kSectorsPerBlock = 256;
constexpr uint32_t kBlockSize = kSectorSize * kSectorsPerBlock;  // 131072
constexpr uint64_t kHeaderSector = 10000;
constexpr uint32_t kHeaderSectors = 2;
constexpr uint32_t kMaxPartitions = 16;
constexpr uint32_t kParts = 2;
constexpr uint32_t kFileEntriesPerSector = 8;
constexpr uint32_t kMinuteEntriesPerSector = 4;
constexpr uint32_t kExtraTableBytes = 400;
// File numbers: part x 100000000 + partition x 1000000 + index.
constexpr uint32_t kPartFactor = 100000000;
constexpr uint32_t kPartitionFactor = 1000000;
constexpr uint32_t kMaxFileIndex = kPartitionFactor - 1;

constexpr uint32_t kSignatureOld = 0x98764000u;  // "VANTOREL RECORD" / "VANTOREL BACKUP"
constexpr uint32_t kSignatureNew = 0x98768000u;  // "VANTOREL RECDVR" / "VANTOREL DVRBKP"

#pragma pack(push, 1)
// 16-bit year; month bits 0-3, day 4-8, hour 9-13; minute bits 0-5, second 6-11.
struct DISK_PACKED_TIME {
  uint16_t year;
  uint16_t monthDayHour;
  uint16_t minuteSecond;
};

// The first 1004 bytes of sector 10000. Per-partition arrays are indexed by
// partition - 1.
struct DISK_HEADER {
  char kind[16];                       // "VANTOREL RECORD" ... NUL-terminated
  uint32_t signature;                  // kind's value (+ partition count on recording disks)
  uint8_t reserved20[12];
  uint32_t dataBlocks;
  uint8_t reserved36[12];
  uint32_t fileTableSector[kParts][kMaxPartitions];
  uint32_t field176[kParts];
  uint32_t minuteTableSector[kParts][kMaxPartitions];
  uint32_t field312[kParts];
  uint8_t reserved320[8];
  uint32_t extraBase;                  // base sector of the two extra tables
  uint32_t field332;
  uint32_t field336;
  uint32_t field340;
  uint32_t field344;
  struct {
    uint32_t first[kMaxPartitions];    // first file index of the part
    uint32_t last[kMaxPartitions];     // last file index (0: the part is empty)
  } index[kParts];
  uint8_t reserved604[200];
  uint32_t firstDataSector;            // block b starts at this + 256 (b - 1)
  DISK_PACKED_TIME partitionStart[kMaxPartitions];
  DISK_PACKED_TIME partitionEnd[kMaxPartitions];
  uint32_t extraTables;                // offset bits 0-13 / 16-29, length bits 14-15 / 30-31
};

// One recording in a file table.
struct FILE_ENTRY {
  DISK_PACKED_TIME start;
  DISK_PACKED_TIME end;
  uint32_t fileNumber;
  uint32_t flags;        // type bits 0-2, state 3-5, channel - 1 in 11-15, bit 17 not in use
  uint32_t firstBlock;
  uint32_t lastBlock;
  uint32_t startPos;     // minute bits 0-17, second bits 18-23
  uint32_t endPos;
  uint32_t reserved36;
  uint16_t skip;         // nonzero: not listed by a search
  char card[10];         // card number, no NUL
  uint8_t reserved52[12];
};

// One minute of the recordings in a minute table.
struct MINUTE_ENTRY {
  uint32_t blocksBefore;  // disk blocks before this minute
  uint16_t time;          // time of the first used second, from the recording's start
  uint8_t usedEnd;        // end of the used seconds (exclusive index)
  uint8_t usedFirst;      // first used second (index)
  uint16_t seconds[60];   // bits 0-5 seconds covered, bits 6-15 blocks written
};
#pragma pack(pop)

static_assert(sizeof(DISK_PACKED_TIME) == 6);
static_assert(sizeof(DISK_HEADER) == 1004);
static_assert(offsetof(DISK_HEADER, signature) == 16);
static_assert(offsetof(DISK_HEADER, dataBlocks) == 32);
static_assert(offsetof(DISK_HEADER, fileTableSector) == 48);
static_assert(offsetof(DISK_HEADER, fileTableSector) + 64 == 112);
static_assert(offsetof(DISK_HEADER, field176) == 176);
static_assert(offsetof(DISK_HEADER, minuteTableSector) == 184);
static_assert(offsetof(DISK_HEADER, minuteTableSector) + 64 == 248);
static_assert(offsetof(DISK_HEADER, field312) == 312);
static_assert(offsetof(DISK_HEADER, extraBase) == 328);
static_assert(offsetof(DISK_HEADER, field332) == 332);
static_assert(offsetof(DISK_HEADER, field344) == 344);
static_assert(offsetof(DISK_HEADER, index) == 348);
static_assert(offsetof(DISK_HEADER, index) + 64 == 412);
static_assert(offsetof(DISK_HEADER, index) + 128 == 476);
static_assert(offsetof(DISK_HEADER, index) + 192 == 540);
static_assert(offsetof(DISK_HEADER, firstDataSector) == 804);
static_assert(offsetof(DISK_HEADER, partitionStart) == 808);
static_assert(offsetof(DISK_HEADER, partitionEnd) == 904);
static_assert(offsetof(DISK_HEADER, extraTables) == 1000);

static_assert(sizeof(FILE_ENTRY) == 64);
static_assert(offsetof(FILE_ENTRY, end) == 6);
static_assert(offsetof(FILE_ENTRY, fileNumber) == 12);
static_assert(offsetof(FILE_ENTRY, flags) == 16);
static_assert(offsetof(FILE_ENTRY, firstBlock) == 20);
static_assert(offsetof(FILE_ENTRY, lastBlock) == 24);
static_assert(offsetof(FILE_ENTRY, startPos) == 28);
static_assert(offsetof(FILE_ENTRY, endPos) == 32);
static_assert(offsetof(FILE_ENTRY, skip) == 40);
static_assert(offsetof(FILE_ENTRY, card) == 42);

static_assert(sizeof(MINUTE_ENTRY) == 128);
static_assert(offsetof(MINUTE_ENTRY, time) == 4);
static_assert(offsetof(MINUTE_ENTRY, usedEnd) == 6);
static_assert(offsetof(MINUTE_ENTRY, usedFirst) == 7);
static_assert(offsetof(MINUTE_ENTRY, seconds) == 8);

// The public records keep their byte layout as well.
static_assert(sizeof(DISK_INFO) == 48);
static_assert(sizeof(DISK_TIME) == 12);
static_assert(sizeof(DISK_FILE_ITEM) == 56);
static_assert(offsetof(DISK_FILE_ITEM, start) == 16);
static_assert(offsetof(DISK_FILE_ITEM, end) == 28);
static_assert(offsetof(DISK_FILE_ITEM, duration) == 40);
static_assert(offsetof(DISK_FILE_ITEM, length) == 48);

// Field access of the packed words.
struct TimeFields {
  uint16_t year, month, day, hour, minute, second;
};
inline TimeFields Unpack(const DISK_PACKED_TIME& t) {
  return {t.year,
          static_cast<uint16_t>(t.monthDayHour & 0x0F),
          static_cast<uint16_t>((t.monthDayHour >> 4) & 0x1F),
          static_cast<uint16_t>((t.monthDayHour >> 9) & 0x1F),
          static_cast<uint16_t>(t.minuteSecond & 0x3F),
          static_cast<uint16_t>((t.minuteSecond >> 6) & 0x3F)};
}
inline uint32_t EntryType(const FILE_ENTRY& e) { return e.flags & 7u; }
inline uint32_t EntryState(const FILE_ENTRY& e) { return (e.flags >> 3) & 7u; }
inline uint32_t EntryChannel(const FILE_ENTRY& e) { return ((e.flags >> 11) & 0x1Fu) + 1; }
inline bool EntryUnused(const FILE_ENTRY& e) { return (e.flags >> 17) & 1u; }
inline uint32_t PosMinute(uint32_t pos) { return pos & 0x3FFFFu; }
inline uint32_t PosSecond(uint32_t pos) { return (pos >> 18) & 0x3Fu; }
inline uint32_t SecondCovered(uint16_t s) { return s & 0x3Fu; }
inline uint32_t SecondBlocks(uint16_t s) { return s >> 6; }

// Seconds since 1970 of the fields taken as UTC; -1 when they are not a valid time.
int64_t SecondsOf(const TimeFields& t);

}  // namespace qel::player::disk
