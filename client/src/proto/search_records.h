// Payload records of the recording searches and of the offset/time conversion
// as they cross the wire: packed, little-endian, sizes and offsets checked.
//
// Header-only and self-contained: the device simulator and the tests use it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../../include/QELClientTypes.h"

namespace qel::proto {

inline constexpr uint32_t kFileRecordsPerPage = 50;
inline constexpr uint32_t kCardNumberField = 24;  // 23 characters and the terminator
// Device status of a search whose range holds no recording.
inline constexpr uint32_t kStatusNoRecording = 327;

#pragma pack(push, 1)

// Search by time (command 0x07000006, 36 bytes). Channel and disk are counted
// from 0 on the wire (0xFFFFFFFF / 0xFFFF: all).
struct FIND_BY_TIME {
  uint32_t fileType;
  uint32_t startTime;
  uint32_t endTime;
  uint32_t channel;
  uint8_t zero16[10];
  uint16_t disk;
  uint32_t zero28;
  uint32_t page;
};
static_assert(sizeof(FIND_BY_TIME) == 36);
static_assert(offsetof(FIND_BY_TIME, disk) == 26);

// Search by card number (command 0x0700001E, 48 bytes).
struct FIND_BY_CARD {
  uint32_t fileType;
  uint32_t startTime;
  uint32_t endTime;
  uint32_t channel;
  char cardNumber[kCardNumberField];
  uint16_t disk;
  uint16_t zero42;
  uint32_t page;
};
static_assert(sizeof(FIND_BY_CARD) == 48);
static_assert(offsetof(FIND_BY_CARD, disk) == 40);

// One condition slot of the analysis search: a tag byte, a zero byte, values.
struct ALG_CONDITION {
  uint8_t tag;
  uint8_t zero;
  uint8_t values[30];
};
static_assert(sizeof(ALG_CONDITION) == 32);

inline constexpr uint8_t kAlgTagChannel = 1;    // u32 channel
inline constexpr uint8_t kAlgTagTime = 2;       // u32 start, u32 end
inline constexpr uint8_t kAlgTagKind = 3;       // u32 2
inline constexpr uint8_t kAlgTagDisk = 4;       // u32 disk
inline constexpr uint8_t kAlgTagAnalysis = 101; // analysis type in the low byte of a u32, then u32 0
inline constexpr uint32_t kAlgConditionsUsed = 5;
inline constexpr uint32_t kAlgKindValue = 2;

// Search by analysis event (command 0x0700001F, 264 bytes). Channel and disk
// travel as the caller gives them.
struct ALG_FIND {
  uint32_t page;
  uint32_t conditionCount;
  ALG_CONDITION condition[8];
};
static_assert(sizeof(ALG_FIND) == 264);

// Head of the reply of the time and card searches (24 bytes), then 50 records.
struct FIND_REPLY {
  uint32_t pageCount;
  uint32_t recordsPerPage;
  uint32_t fileCount;
  uint32_t word12;
  int32_t count;  // records in this reply
  uint32_t word20;
  DVR_FILE_DATA records[kFileRecordsPerPage];
};
static_assert(sizeof(FIND_REPLY) == 4824);

// A recording as the analysis search sends it (88 bytes).
struct ALG_FILE_DATA {
  uint8_t head[64];
  uint32_t word64;
  uint32_t word68;
  uint32_t word72;
  uint32_t word76;
  int8_t byte80;
  int8_t byte81;
  int8_t byte82;
  uint8_t unread[5];
};
static_assert(sizeof(ALG_FILE_DATA) == 88);

// Reply of the analysis search (4416 bytes).
struct ALG_FIND_REPLY {
  uint32_t pageCount;
  uint32_t word4;
  uint32_t fileCount;
  int32_t count;  // records in this reply
  ALG_FILE_DATA records[kFileRecordsPerPage];
};
static_assert(sizeof(ALG_FIND_REPLY) == 4416);

// Offset/time conversion (command 0x07000009, 40 bytes both ways).
inline constexpr uint32_t kConvertTimesToOffsets = 1;
inline constexpr uint32_t kConvertOffsetsToTimes = 2;
struct FILE_CONVERT_REQUEST {
  uint32_t code;
  uint8_t mode;  // 0 plain recording, 1 analysis recording
  uint8_t zero5[3];
  uint32_t key1;
  uint32_t key2;
  uint32_t startTime;
  uint32_t endTime;
  uint64_t startOffset;
  uint64_t endOffset;
};
static_assert(sizeof(FILE_CONVERT_REQUEST) == 40);
static_assert(offsetof(FILE_CONVERT_REQUEST, startOffset) == 24);

#pragma pack(pop)

}  // namespace qel::proto
