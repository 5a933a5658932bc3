// Payload records of the session, device-information and maintenance commands
// as they cross the wire: packed, little-endian, sizes and offsets checked.
//
// Header-only and self-contained: the device simulator and the tests use it too.
// The records the library also hands to applications (DVR_BRIEF_INFO,
// DVR_RUN_INFO, DVR_DIALOG_INFO, ...) are defined once, in QELClientTypes.h,
// which this header includes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "../../include/QELClientTypes.h"
#include "packet.h"

namespace qel::proto {

#pragma pack(push, 1)

// Payload of the login command (28 bytes). Fields are zero-padded; a name of 20
// characters or more (a password of 8 or more) fills its field without terminator.
struct LOGIN_REQUEST {
  char userName[20];
  char password[8];
};
static_assert(sizeof(LOGIN_REQUEST) == 28);
static_assert(offsetof(LOGIN_REQUEST, password) == 20);

// Reply payload of the login command: the session id at offset 4.
struct LOGIN_REPLY {
  uint32_t reserved;
  int32_t sessionId;
};
static_assert(sizeof(LOGIN_REPLY) == 8);

// The client's "not logged in" session id.
inline constexpr int32_t kNoSessionId = -2;

// Reply payload of the device-information command; the client reads the first
// 1024 bytes.
inline constexpr uint32_t kDeviceInfoSize = 1024;
struct DEVICE_INFO_REPLY {
  uint8_t readVersion;       // 0
  uint8_t writeVersion;      // 1
  uint8_t reserved2;         // 2
  uint8_t deviceValue3;      // 3: carried into the record unchanged
  uint32_t deviceType;       // 4: 6003 and 6004 select protocol variants
  uint32_t deviceSubType;    // 8
  uint32_t recorderState;    // 12: low 3 bits = picture quality - 1
  uint8_t slaveProcessors;   // 16
  uint8_t channels;          // 17
  uint8_t videoInputs;       // 18
  uint8_t maxDisks;          // 19
  uint8_t reserved20[2];     // 20
  uint8_t networkCards;      // 22
  uint8_t serialPorts;       // 23
  uint8_t reserved24[4];     // 24
  char firmwareVersion[40];  // 28: NUL-terminated, e.g. "V6.10B08D01"
  uint32_t softwareVersion;  // 68
  uint8_t multiPicture;      // 72
  uint8_t hardwareVersion;   // 73
  uint8_t reserved74[440];   // 74
  uint16_t deviceValue514;   // 514: carried unchanged
  uint8_t deviceValue516;    // 516
  uint8_t deviceValue517;    // 517
  uint8_t deviceValue518;    // 518
  uint8_t deviceValue519;    // 519
  uint8_t deviceValue520;    // 520
  uint8_t reserved521[503];  // 521
};
static_assert(sizeof(DEVICE_INFO_REPLY) == kDeviceInfoSize);
static_assert(offsetof(DEVICE_INFO_REPLY, deviceType) == 4);
static_assert(offsetof(DEVICE_INFO_REPLY, deviceSubType) == 8);
static_assert(offsetof(DEVICE_INFO_REPLY, recorderState) == 12);
static_assert(offsetof(DEVICE_INFO_REPLY, slaveProcessors) == 16);
static_assert(offsetof(DEVICE_INFO_REPLY, networkCards) == 22);
static_assert(offsetof(DEVICE_INFO_REPLY, serialPorts) == 23);
static_assert(offsetof(DEVICE_INFO_REPLY, firmwareVersion) == 28);
static_assert(offsetof(DEVICE_INFO_REPLY, softwareVersion) == 68);
static_assert(offsetof(DEVICE_INFO_REPLY, multiPicture) == 72);
static_assert(offsetof(DEVICE_INFO_REPLY, hardwareVersion) == 73);
static_assert(offsetof(DEVICE_INFO_REPLY, deviceValue514) == 514);
static_assert(offsetof(DEVICE_INFO_REPLY, deviceValue516) == 516);
static_assert(offsetof(DEVICE_INFO_REPLY, deviceValue520) == 520);

// Device types with protocol variants, and the type a session assumes until it
// has read the device information.
inline constexpr uint32_t kDeviceType6003 = 6003;
inline constexpr uint32_t kDeviceType6004 = 6004;
inline constexpr uint32_t kDefaultDeviceType = 6255;

// Reply payload of the keep-alive: the device's configuration change counter first.
struct KEEPALIVE_REPLY {
  uint32_t changeCounter;
};
static_assert(sizeof(KEEPALIVE_REPLY) == 4);

// Channel configuration records cached by each session (their fields belong to
// the configuration commands).
inline constexpr uint32_t kChannelConfigSize = 708;     // DVR_CHANNEL_CONFIG
inline constexpr uint32_t kChannelConfigExSize = 1668;  // DVR_CHANNEL_CONFIG_EX

// Fixed reply sizes of the device-information and maintenance commands.
inline constexpr uint32_t kDeviceStatusSize = 40;
inline constexpr uint32_t kDeviceInfosSize = 304;
inline constexpr uint32_t kLoadInfoSize = 116;
inline constexpr uint32_t kPcidWireSize = 30;  // bytes of DVR_PCID the device fills
inline constexpr uint32_t kRunInfoSize = 448;  // DVR_RUN_INFO

// Run record of device type 6003 (176 bytes): the DVR_RUN_INFO head, then 4
// channel entries and 4 disk entries.
struct RUN_INFO_6003 {
  uint32_t serialNumber;
  char version[16];
  uint32_t deviceTime;
  uint32_t runningTime;
  uint8_t cpuLoad;
  uint8_t openStreams;
  uint8_t channels;
  uint8_t disks;
  DVR_RUN_CHANNEL channel[4];
  DVR_RUN_DISK disk[4];
};
static_assert(sizeof(RUN_INFO_6003) == 176);
static_assert(offsetof(RUN_INFO_6003, channel) == 32);
static_assert(offsetof(RUN_INFO_6003, disk) == 96);

// Reply payload of the actual-channels command: bit i set = channel i carries video.
struct ACTUAL_CHANS_REPLY {
  uint32_t channelMask;
};
static_assert(sizeof(ACTUAL_CHANS_REPLY) == 4);

// One entry of the device's client-session list (32 bytes); the client reads at
// most kDialogEntryCount of them.
struct DIALOG_ENTRY {
  uint32_t value0;   // 0
  uint32_t value4;   // 4
  uint32_t value8;   // 8
  uint32_t ipv4;     // 12: network order, as the bytes a.b.c.d
  uint32_t value16;  // 16
  uint8_t byte20;    // 20
  uint8_t byte21;    // 21
  uint8_t byte22;    // 22
  uint8_t byte23;    // 23: not used
  uint32_t value24;  // 24
  int32_t time;      // 28: seconds since 1970; negative = none
};
static_assert(sizeof(DIALOG_ENTRY) == 32);
static_assert(offsetof(DIALOG_ENTRY, ipv4) == 12);
static_assert(offsetof(DIALOG_ENTRY, byte20) == 20);
static_assert(offsetof(DIALOG_ENTRY, value24) == 24);
static_assert(offsetof(DIALOG_ENTRY, time) == 28);
inline constexpr uint32_t kDialogEntryCount = 5;

#pragma pack(pop)

}  // namespace qel::proto
