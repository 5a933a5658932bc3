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

// ---- users and log search ---------------------------------------------------------

// List sizes the client takes from the user-list replies.
inline constexpr uint32_t kUserListEntries = 10;      // DVR_USER_INFO
inline constexpr uint32_t kLoginUserListEntries = 5;  // DVR_LOGIN_USER

// Payload of the log search (28 bytes).
struct LOG_QUERY {
  char filter[16];     // 0: zero-terminated, at most 15 characters; zeros when none
  uint32_t startTime;  // 16: seconds since 1970, no time-zone shift; 0xFFFFFFFF: not a date
  uint32_t endTime;    // 20
  uint8_t selector1;   // 24
  uint8_t selector2;   // 25
  uint16_t page;       // 26: 0 in the opening request
};
static_assert(sizeof(LOG_QUERY) == 28);
static_assert(offsetof(LOG_QUERY, startTime) == 16);
static_assert(offsetof(LOG_QUERY, selector1) == 24);
static_assert(offsetof(LOG_QUERY, page) == 26);

// The first 2224 bytes of a log-search reply. 0xFFFFFFFF in a number means 0.
inline constexpr uint32_t kLogEntryBytes = 2200;
struct LOG_PAGE {
  uint32_t total1;     // 0
  uint32_t unused4;    // 4
  uint32_t total2;     // 8
  uint32_t unused12;   // 12
  uint32_t count;      // 16: entries in this page
  uint32_t unused20;   // 20
  uint8_t entries[kLogEntryBytes];  // 24: passed through unchanged
};
static_assert(sizeof(LOG_PAGE) == 2224);
static_assert(offsetof(LOG_PAGE, total2) == 8);
static_assert(offsetof(LOG_PAGE, count) == 16);
static_assert(offsetof(LOG_PAGE, entries) == 24);

// ---- channel, video and recording ---------------------------------------------------

// One channel entry of the 708-byte channel configuration (16 of them, then 4 bytes).
inline constexpr uint32_t kChannelConfigEntries = 16;
struct CHANNEL_CONFIG_ENTRY {
  uint16_t titleX;      // 0
  uint16_t titleY;      // 2
  char name[16];        // 4: not always terminated
  uint8_t coverArea[20];  // 20
  uint8_t coverMode;    // 40
  uint8_t value41;      // 41
  uint8_t titleShown;   // 42: title display flag
  uint8_t value43;      // 43
};
static_assert(sizeof(CHANNEL_CONFIG_ENTRY) == 44);
static_assert(offsetof(CHANNEL_CONFIG_ENTRY, name) == 4);
static_assert(offsetof(CHANNEL_CONFIG_ENTRY, titleShown) == 42);
static_assert(kChannelConfigEntries * sizeof(CHANNEL_CONFIG_ENTRY) + 4 == kChannelConfigSize);

// Payload of the scene display text (260 bytes).
struct SCENE_DISPLAY_TEXT {
  uint32_t value;   // 0
  char text[256];   // 4: zero-terminated, zero-padded
};
static_assert(sizeof(SCENE_DISPLAY_TEXT) == 260);

// Picture effect: the read's first 4 reply bytes and the write's payload.
struct VIDEO_EFFECT {
  uint8_t channel;  // 0: the write's channel; not used in the reply
  uint8_t value1;   // 1
  uint8_t value2;   // 2
  uint8_t value3;   // 3: read only; zero in the write
};
static_assert(sizeof(VIDEO_EFFECT) == 4);

// ---- alarm control and video-server commands ------------------------------------------

// Payload of the raw RS485 command (20 bytes).
inline constexpr uint32_t kRs485DataBytes = 16;
struct RS485_COMMAND {
  uint32_t length;                // 0
  uint8_t data[kRs485DataBytes];  // 4: the caller's bytes, then zeros
};
static_assert(sizeof(RS485_COMMAND) == 20);

// Payload of the alarm-host control (22 bytes).
inline constexpr uint32_t kAlarmHostDataBytes = 16;
struct ALARM_HOST_CONTROL {
  uint8_t data[kAlarmHostDataBytes];  // 0: the caller's bytes, then zeros
  uint32_t reserved;                  // 16: zero
  uint8_t length;                     // 20: 0 to 16
  uint8_t code;                       // 21
};
static_assert(sizeof(ALARM_HOST_CONTROL) == 22);
static_assert(offsetof(ALARM_HOST_CONTROL, length) == 20);

// The first 22 bytes of the alarm-host control's reply: read, not handed on.
struct ALARM_HOST_REPLY {
  uint32_t value[5];
  uint16_t value20;
};
static_assert(sizeof(ALARM_HOST_REPLY) == 22);

// ---- disks and mail -------------------------------------------------------------------

// One disk entry of the disk query's reply (32 bytes, 8 of them); the client
// hands out the first 28 bytes of each as a DVR_DISK_ENTRY.
inline constexpr uint32_t kDiskEntries = 8;
inline constexpr uint8_t kAllDisks = 255;
struct DISK_ENTRY {
  DVR_DISK_ENTRY head;  // 0
  uint8_t tail[4];      // 28: dropped
};
static_assert(sizeof(DISK_ENTRY) == 32);
static_assert(offsetof(DISK_ENTRY, head) + offsetof(DVR_DISK_ENTRY, byPresent) == 2);

inline constexpr uint32_t kMailTextMax = 64;

// ---- configuration records by type number ----------------------------------------------

// The stream address on the wire (8 bytes): the IPv4 address in network byte
// order, then the two 16-bit values of DVR_STREAM_ADDR in the same order.
struct STREAM_ADDR_WIRE {
  uint8_t ipv4[4];
  uint16_t value1;
  uint16_t value2;
};
static_assert(sizeof(STREAM_ADDR_WIRE) == 8);
static_assert(offsetof(STREAM_ADDR_WIRE, value1) == 4);
static_assert(offsetof(STREAM_ADDR_WIRE, value2) == 6);

// DVR_NET_CONFIG travels at the start of a zero-padded 1024-byte payload.
inline constexpr uint32_t kNetConfigSize = 368;
inline constexpr uint32_t kNetConfigWireSize = 1024;

// Request of the per-channel analysis reads: the channel, then zeros.
struct CHANNEL_READ_REQUEST {
  uint8_t channel;
  uint8_t reserved[3];
};
static_assert(sizeof(CHANNEL_READ_REQUEST) == 4);

// Request of the serial-port record read: 8 zero bytes.
struct SERIAL_READ_REQUEST {
  uint8_t reserved[8];
};
static_assert(sizeof(SERIAL_READ_REQUEST) == 8);

// ---- PTZ, serial ports, virtual keys, slave processors ------------------------------------

// PTZ control and the device's own control codes: a 32-bit target (0xAA00 +
// channel - 1 for the PTZ of channels 1 to 16) and a 32-bit code.
struct PTZ_CONTROL_REQUEST {
  uint32_t target;
  uint32_t code;
};
static_assert(sizeof(PTZ_CONTROL_REQUEST) == 8);
inline constexpr uint32_t kPtzTargetBase = 0xAA00;

// Preset request: channel, preset command, 16-bit preset (0 to 255).
struct PTZ_PRESET_REQUEST {
  uint8_t channel;
  uint8_t command;
  uint16_t preset;
};
static_assert(sizeof(PTZ_PRESET_REQUEST) == 4);
static_assert(offsetof(PTZ_PRESET_REQUEST, preset) == 2);

// One cruise point (8 bytes).
struct PTZ_CRUISE_POINT {
  uint8_t channel;
  uint8_t path;
  uint8_t point;
  uint8_t reserved;
  uint8_t preset;
  uint8_t speed;
  uint16_t dwell;
};
static_assert(sizeof(PTZ_CRUISE_POINT) == 8);
static_assert(offsetof(PTZ_CRUISE_POINT, preset) == 4);
static_assert(offsetof(PTZ_CRUISE_POINT, dwell) == 6);

// The four-byte requests of cruise-point deletion, cruise and track control,
// the light and wiper and the voice state: up to three bytes, then zeros.
struct PTZ_BYTES_REQUEST {
  uint8_t byte0;
  uint8_t byte1;
  uint8_t byte2;
  uint8_t reserved;
};
static_assert(sizeof(PTZ_BYTES_REQUEST) == 4);

// The device's table of cruise paths, passed through unchanged.
inline constexpr uint32_t kCruisePathTableSize = 6400;

// Card number: the text, zero-padded, at most 24 characters.
struct CARD_NUMBER_REQUEST {
  char number[28];
};
static_assert(sizeof(CARD_NUMBER_REQUEST) == 28);
inline constexpr uint32_t kMaxCardNumberLength = 24;

// UART agent query: two bytes from the caller.
struct UART_AGENT_QUERY {
  uint8_t first;
  uint8_t second;
};
static_assert(sizeof(UART_AGENT_QUERY) == 2);
inline constexpr uint32_t kUartAgentParaSize = 4;

// Raw serial data (260 bytes).
inline constexpr uint32_t kUartDataCapacity = 256;
struct UART_DATA_REQUEST {
  uint8_t first;
  uint8_t second;
  uint16_t length;
  uint8_t data[kUartDataCapacity];
};
static_assert(sizeof(UART_DATA_REQUEST) == 260);
static_assert(offsetof(UART_DATA_REQUEST, length) == 2);
static_assert(offsetof(UART_DATA_REQUEST, data) == 4);

// Slave-processor requests carry the 32-bit processor number; the caller gets
// the first bytes of the state and status replies.
struct SCPU_REQUEST {
  uint32_t processor;
};
static_assert(sizeof(SCPU_REQUEST) == 4);
inline constexpr uint32_t kScpuStatesSize = 344;
inline constexpr uint32_t kScpuStatusSize = 36;

#pragma pack(pop)

}  // namespace qel::proto
