// The index of every command code the client sends, with its request payload
// size and what it takes from the reply payload.
//
// Header-only and self-contained: the device simulator and the tests use it too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "packet.h"

namespace qel::proto {

// DVR_CMD_GROUP: the top byte of a command code.
enum DVR_CMD_GROUP : uint32_t {
  // The group of any code is its top byte, code >> 24: CMD_PLAYBACK_OPEN, 0x07000005, gives 0x07,
  // which is DVR_CMD_GROUP_STREAM. Every CMD_ constant below has a top byte from 0x00 to 0x0A, so
  // each falls in one of these eleven groups. The low 24 bits number the command within its group.
  DVR_CMD_GROUP_DEVICE = 0x00,
  DVR_CMD_GROUP_USER = 0x01,
  DVR_CMD_GROUP_LOG = 0x02,
  DVR_CMD_GROUP_CHANNEL = 0x03,
  DVR_CMD_GROUP_ALARM = 0x04,
  DVR_CMD_GROUP_DISK = 0x05,
  DVR_CMD_GROUP_NETWORK = 0x06,
  // This group holds CMD_PLAYBACK_OPEN, the open request that CPlayBack sends on the session's
  // command connection. Its index row has a 32-byte request and a kSizeList reply.
  DVR_CMD_GROUP_STREAM = 0x07,
  DVR_CMD_GROUP_PTZ = 0x08,
  DVR_CMD_GROUP_SCPU = 0x09,
  // This is the last group. Its four codes, 0x0A000000 to 0x0A000003, are keep-alive, dialog
  // infos, transfer infos and logout, and none of them sends a request payload.
  DVR_CMD_GROUP_SESSION = 0x0A,
};

// ---- group 0x00: device ---------------------------------------------------------
inline constexpr uint32_t CMD_GET_DEVICE_INFO = 0x00000000;
// Codes within a group are not dense. 0x00000004 lies between CMD_GET_TIME and CMD_SET_TIME but
// has no constant and no index row, so FindCommand(0x00000004) returns nullptr. The same holds for
// 0x0000000E, 0x0000000F and 0x00000013 further down this group.
inline constexpr uint32_t CMD_GET_DEVICE_STATUS = 0x00000001;
inline constexpr uint32_t CMD_GET_DEVICE_INFOS = 0x00000002;
inline constexpr uint32_t CMD_GET_TIME = 0x00000003;
inline constexpr uint32_t CMD_SET_TIME = 0x00000005;
// CommandAwaitsReply compares against this constant alone and does not read the index. The two
// agree because this is the only row whose reply is kSizeNoReply. Any other code given
// kSizeNoReply here would still be reported as awaiting a reply.
inline constexpr uint32_t CMD_REBOOT = 0x00000006;  // no reply is awaited
inline constexpr uint32_t CMD_RESTORE_CONFIG = 0x00000007;
inline constexpr uint32_t CMD_MAKE_UPGRADE_DISK = 0x00000008;
inline constexpr uint32_t CMD_REMOTE_UPGRADE = 0x00000009;
inline constexpr uint32_t CMD_GET_SYSTEM_PARAM = 0x0000000A;
// The device group's get and set codes come in pairs whose sizes mirror each other: the set
// request carries the byte count that the get reply returns. That is 8 here, 68 for the ident and
// 56 for the group record.
inline constexpr uint32_t CMD_SET_SYSTEM_PARAM = 0x0000000B;
inline constexpr uint32_t CMD_GET_DEVICE_IDENT = 0x0000000C;
inline constexpr uint32_t CMD_SET_DEVICE_IDENT = 0x0000000D;
inline constexpr uint32_t CMD_GET_DEVICE_GROUP_RECORD = 0x00000010;
inline constexpr uint32_t CMD_SET_DEVICE_GROUP_RECORD = 0x00000011;
inline constexpr uint32_t CMD_GET_PCID = 0x00000012;
inline constexpr uint32_t CMD_GET_LOAD_INFO = 0x00000014;
// The index row for this code lists three operations, all with empty requests. Their reply sizes
// are 448, 176 and 4, in that order. An operation's column is fixed by its position in the request
// and reply arrays, so the order must not change.
inline constexpr uint32_t CMD_GET_RUN_INFO = 0x00000015;  // also the front-board upgrade token
inline constexpr uint32_t CMD_GET_ACTUAL_CHANS = 0x00000016;

// ---- group 0x01: users ----------------------------------------------------------
inline constexpr uint32_t CMD_LOGIN = 0x01000000;
// 0x01000001 has no constant between CMD_LOGIN and this code. The login-users reply is kSizeList,
// so its length comes from the packet header and not from the index.
inline constexpr uint32_t CMD_GET_LOGIN_USERS = 0x01000002;
inline constexpr uint32_t CMD_KICK_USER = 0x01000003;
inline constexpr uint32_t CMD_GET_ALL_USERS = 0x01000004;
// Add and modify both send a 28-byte request, the same size as the login request. Delete and kick
// send 4 bytes, and all four take only the reply status.
inline constexpr uint32_t CMD_ADD_USER = 0x01000005;
inline constexpr uint32_t CMD_MODIFY_USER = 0x01000006;
inline constexpr uint32_t CMD_DELETE_USER = 0x01000007;
inline constexpr uint32_t CMD_GET_PASS_APPLY_STAT = 0x01000008;
inline constexpr uint32_t CMD_SET_PASS_APPLY_STAT = 0x01000009;

// ---- group 0x02: logs -------------------------------------------------------------
inline constexpr uint32_t CMD_SET_LOG_GROUP_RECORD = 0x02000000;
// In this group the set code comes first (0x02000000) and the get code second, the reverse of the
// device group. The network group (0x06000000 and 0x06000001) and the extended channel config
// (0x0300001A and 0x0300001B) follow the same reverse order, so parity says nothing about
// direction.
inline constexpr uint32_t CMD_GET_LOG_GROUP_RECORD = 0x02000001;
inline constexpr uint32_t CMD_CLEAR_LOGS = 0x02000002;
// Finding logs takes a 28-byte request and a fixed 2224-byte reply. By contrast, the file searches
// of the stream group all have kSizeList replies.
inline constexpr uint32_t CMD_FIND_LOGS = 0x02000003;

// ---- group 0x03: channel and video -------------------------------------------------
inline constexpr uint32_t CMD_RECORD_START = 0x03000000;
// Record start and stop each send a 4-byte request and use only the reply status.
inline constexpr uint32_t CMD_RECORD_STOP = 0x03000001;
// ModifyQuality sends 8 bytes and takes a 4-byte reply, so the index reads more than the status
// for this code.
inline constexpr uint32_t CMD_MODIFY_QUALITY = 0x03000002;
inline constexpr uint32_t CMD_GET_CHANNEL_GROUP_RECORD = 0x03000003;
inline constexpr uint32_t CMD_SET_CHANNEL_GROUP_RECORD = 0x03000004;
inline constexpr uint32_t CMD_GET_RECORD_QUALITY = 0x03000005;
inline constexpr uint32_t CMD_SET_RECORD_QUALITY = 0x03000006;
// The schedule record is 12544 bytes in both directions, the largest fixed size anywhere in the
// index.
inline constexpr uint32_t CMD_GET_CHANNEL_SCHEDULE_RECORD = 0x03000007;
inline constexpr uint32_t CMD_SET_CHANNEL_SCHEDULE_RECORD = 0x03000008;
inline constexpr uint32_t CMD_GET_MOTION_CONFIG = 0x03000009;
inline constexpr uint32_t CMD_SET_MOTION_CONFIG = 0x0300000A;
inline constexpr uint32_t CMD_SCENE_DISPLAY_INFOS = 0x03000010;
inline constexpr uint32_t CMD_GET_CHANNEL_CONFIG = 0x03000011;
inline constexpr uint32_t CMD_SET_CHANNEL_CONFIG = 0x03000012;
inline constexpr uint32_t CMD_GET_PATROL_CONFIG = 0x03000013;
inline constexpr uint32_t CMD_SET_PATROL_CONFIG = 0x03000014;
inline constexpr uint32_t CMD_SCENE_PATROL_START = 0x03000015;
inline constexpr uint32_t CMD_SCENE_PATROL_STOP = 0x03000016;
inline constexpr uint32_t CMD_GET_VIDEO_EFFECT = 0x03000017;
inline constexpr uint32_t CMD_SET_VIDEO_EFFECT = 0x03000018;
inline constexpr uint32_t CMD_SCENE_DISPLAY_STRING = 0x03000019;
inline constexpr uint32_t CMD_SET_CHANNEL_CONFIG_EX = 0x0300001A;
// This get code shares the 1668-byte size with its set partner, which sits one below it at
// 0x0300001A.
inline constexpr uint32_t CMD_GET_CHANNEL_CONFIG_EX = 0x0300001B;
// Local playback keys 0 to 9: CMD_LOCAL_PLAY_KEY_FIRST + key.
inline constexpr uint32_t CMD_LOCAL_PLAY_KEY_FIRST = 0x03000020;
// LAST equals FIRST + 9, so a code is a key only when code - FIRST is 0 to 9 inclusive. Codes
// 0x0300002A to 0x0300002F have no rows, and the group resumes at 0x03000030.
inline constexpr uint32_t CMD_LOCAL_PLAY_KEY_LAST = 0x03000029;
// The get code sends a 4-byte request, and both its reply and the set code's request are
// kSizeCaller. Their length therefore comes from the caller, at most kMaxPayloadLength. The extra
// pair next to it uses a fixed 12 bytes instead.
inline constexpr uint32_t CMD_GET_ANALYSIS_CONFIG = 0x03000030;
inline constexpr uint32_t CMD_SET_ANALYSIS_CONFIG = 0x03000031;
inline constexpr uint32_t CMD_GET_ANALYSIS_EXTRA = 0x03000032;
inline constexpr uint32_t CMD_SET_ANALYSIS_EXTRA = 0x03000033;

// ---- group 0x04: alarm and record ---------------------------------------------------
inline constexpr uint32_t CMD_GET_ALARM_RECORD_684 = 0x04000000;
// The numeric suffix of each alarm-record name is its byte count in the index. This pair moves 684
// bytes; the 1040, 1088 and 72 pairs work the same way.
inline constexpr uint32_t CMD_SET_ALARM_RECORD_684 = 0x04000001;
inline constexpr uint32_t CMD_DEFENCE_ON = 0x04000002;
inline constexpr uint32_t CMD_DEFENCE_OFF = 0x04000003;
inline constexpr uint32_t CMD_GET_ALARM_RECORD_1040 = 0x04000004;
inline constexpr uint32_t CMD_SET_ALARM_RECORD_1040 = 0x04000005;
inline constexpr uint32_t CMD_GET_ALARM_RECORD_1088 = 0x04000006;
inline constexpr uint32_t CMD_SET_ALARM_RECORD_1088 = 0x04000007;
// The row holds two operations, a 128-byte and a 160-byte reply, and the matching set row sends
// 128 or 160 bytes in the same column order.
inline constexpr uint32_t CMD_GET_ALARM_RECORD_128 = 0x04000008;  // 128 or 160 bytes
inline constexpr uint32_t CMD_SET_ALARM_RECORD_128 = 0x04000009;
inline constexpr uint32_t CMD_GET_ALARM_RECORD_72 = 0x0400000A;
inline constexpr uint32_t CMD_SET_ALARM_RECORD_72 = 0x0400000B;
// Pre-record on and off, like defence on and off, send no payload and use only the status.
inline constexpr uint32_t CMD_PRE_RECORD_ON = 0x0400000C;
inline constexpr uint32_t CMD_PRE_RECORD_OFF = 0x0400000D;
// Alarm-in and alarm-out config each have three operations: two fixed sizes (1252 and 1348 here,
// 824 and 952 for alarm out) and a caller-sized third. Their set rows mirror the same three
// columns with status-only replies.
inline constexpr uint32_t CMD_GET_ALARM_IN_CONFIG = 0x0400000E;
inline constexpr uint32_t CMD_SET_ALARM_IN_CONFIG = 0x0400000F;
inline constexpr uint32_t CMD_GET_ALARM_RECORD_6564 = 0x04000010;  // 6564 or 7652 bytes
inline constexpr uint32_t CMD_SET_ALARM_RECORD_6564 = 0x04000011;
inline constexpr uint32_t CMD_GET_ALARM_OUT_CONFIG = 0x04000012;
inline constexpr uint32_t CMD_SET_ALARM_OUT_CONFIG = 0x04000013;
inline constexpr uint32_t CMD_GET_HOST_ZONE_CONFIG = 0x04000014;
inline constexpr uint32_t CMD_SET_HOST_ZONE_CONFIG = 0x04000015;
inline constexpr uint32_t CMD_GET_HOST_LINKAGE_CONFIG = 0x04000016;
inline constexpr uint32_t CMD_SET_HOST_LINKAGE_CONFIG = 0x04000017;
inline constexpr uint32_t CMD_GET_HOST_SCENE_SWITCH = 0x04000018;
inline constexpr uint32_t CMD_SET_HOST_SCENE_SWITCH = 0x04000019;
inline constexpr uint32_t CMD_GET_HOST_SERIAL_CONFIG = 0x0400001A;
inline constexpr uint32_t CMD_SET_HOST_SERIAL_CONFIG = 0x0400001B;
inline constexpr uint32_t CMD_GET_BACKEND_CONTROL = 0x0400001C;
inline constexpr uint32_t CMD_SET_BACKEND_CONTROL = 0x0400001D;  // 4 or 204 bytes

// ---- group 0x05: disks --------------------------------------------------------------
inline constexpr uint32_t CMD_DISK_SLEEP = 0x05000000;
// Sleep, wake and format each send a 4-byte request and use only the reply status.
inline constexpr uint32_t CMD_DISK_WAKE = 0x05000001;
inline constexpr uint32_t CMD_DISK_FORMAT = 0x05000002;
inline constexpr uint32_t CMD_GET_DISK_INFO = 0x05000003;
// The three disk-type codes, 0x05000004 to 0x05000006, are separate commands with identical
// shapes: a 4-byte request and a status-only reply.
inline constexpr uint32_t CMD_SET_DISK_TYPE_0 = 0x05000004;
inline constexpr uint32_t CMD_SET_DISK_TYPE_1 = 0x05000005;
inline constexpr uint32_t CMD_SET_DISK_TYPE_2 = 0x05000006;
// 0x05000007 has no row, so disk codes jump from type 2 straight to this 12-byte write.
inline constexpr uint32_t CMD_WRITE_DISK = 0x05000008;
inline constexpr uint32_t CMD_GET_DISK_GROUP_RECORD = 0x05000009;
inline constexpr uint32_t CMD_SET_DISK_GROUP_RECORD = 0x0500000A;
inline constexpr uint32_t CMD_CHANGE_DISK = 0x0500000D;
// Despite the GET in its name, the index gives this code an empty request and a kSizeStatus reply,
// so only the status is taken.
inline constexpr uint32_t CMD_GET_FLASH = 0x0500000E;

// ---- group 0x06: network --------------------------------------------------------------
inline constexpr uint32_t CMD_SET_NET_CONFIG = 0x06000000;
// Here the set code is 0x06000000 and the get code follows it, the reverse of the device group's
// order.
inline constexpr uint32_t CMD_GET_NET_CONFIG = 0x06000001;
inline constexpr uint32_t CMD_SET_NETWORK_GROUP_RECORD = 0x06000002;
inline constexpr uint32_t CMD_GET_NETWORK_GROUP_RECORD = 0x06000003;
inline constexpr uint32_t CMD_SEND_EMAIL = 0x06000004;
inline constexpr uint32_t CMD_GET_BACKEND_NET_CONFIG = 0x06000006;
// The row holds two operations. The first sends 8 bytes and takes only the status; the second
// sends nothing and takes a 16-byte reply.
inline constexpr uint32_t CMD_BACKEND_DVR = 0x06000007;  // type 171 write; back-end status read
inline constexpr uint32_t CMD_GET_BACKEND_DVR = 0x06000008;

// ---- group 0x07: streams and talk ----------------------------------------------------
inline constexpr uint32_t CMD_SET_STREAM_ADDR = 0x07000000;
// Stream address set and get both move 8 bytes, and RTP start and stop carry no payload either
// way.
inline constexpr uint32_t CMD_GET_STREAM_ADDR = 0x07000001;
inline constexpr uint32_t CMD_RTP_START = 0x07000002;
inline constexpr uint32_t CMD_RTP_STOP = 0x07000003;
// The request is 32 bytes and the reply is kSizeList, so its length is read from the packet
// header. CPlayBack::RequestOpen uses this code and takes the playback id from the reply.
inline constexpr uint32_t CMD_PLAYBACK_OPEN = 0x07000005;
inline constexpr uint32_t CMD_FIND_FILE_BY_TIME = 0x07000006;
inline constexpr uint32_t CMD_CHANGE_TRANS_RATE = 0x07000008;
inline constexpr uint32_t CMD_CONVERT_FILE_RECORD = 0x07000009;
// Opening a video stream sends 20 bytes and takes a 24-byte reply. Start and close each send 4
// bytes with a status-only reply, and 0x0700000C has no row between them.
inline constexpr uint32_t CMD_OPEN_VIDEO_STREAM = 0x0700000A;
inline constexpr uint32_t CMD_START_VIDEO_STREAM = 0x0700000B;
inline constexpr uint32_t CMD_CLOSE_VIDEO_STREAM = 0x0700000D;
inline constexpr uint32_t CMD_GET_VIDEO_STREAM_PARA = 0x0700000E;
inline constexpr uint32_t CMD_SET_VIDEO_STREAM_PARA = 0x0700000F;
inline constexpr uint32_t CMD_GET_VIDEO_STREAM_LIST = 0x07000010;
inline constexpr uint32_t CMD_GET_VIDEO_STREAM_INFO = 0x07000012;
// The talk-stream open sends the same 20-byte request as the video open, but its reply is
// kSizeList rather than a fixed 24 bytes.
inline constexpr uint32_t CMD_OPEN_TALK_STREAM = 0x07000013;
inline constexpr uint32_t CMD_START_TALK_STREAM = 0x07000014;
inline constexpr uint32_t CMD_CLOSE_TALK_STREAM = 0x07000016;
inline constexpr uint32_t CMD_GET_TALK_STREAM_PARA = 0x07000017;
inline constexpr uint32_t CMD_SET_TALK_STREAM_PARA = 0x07000018;
inline constexpr uint32_t CMD_GET_TALK_STREAM_LIST = 0x07000019;
inline constexpr uint32_t CMD_PURGE_VIDEO_STREAM = 0x0700001A;
inline constexpr uint32_t CMD_PURGE_TALK_STREAM = 0x0700001C;
// The two search codes differ in request size, 48 bytes by card and 264 for analysis files, and
// both replies are lists sized by the header.
inline constexpr uint32_t CMD_FIND_FILE_BY_CARD = 0x0700001E;
inline constexpr uint32_t CMD_FIND_ANALYSIS_FILE = 0x0700001F;
inline constexpr uint32_t CMD_GET_SUB_STREAM_CONFIG = 0x07000020;
inline constexpr uint32_t CMD_SET_SUB_STREAM_CONFIG = 0x07000021;

// ---- group 0x08: PTZ, serial ports, virtual keys, alarm host -------------------------
inline constexpr uint32_t CMD_VIRTUAL_KEY = 0x08000001;
// The PTZ config is 140 bytes in both directions. The cruise-path listing further down takes a
// fixed 6400-byte reply.
inline constexpr uint32_t CMD_GET_PTZ_CONFIG = 0x08000002;
inline constexpr uint32_t CMD_SET_PTZ_CONFIG = 0x08000003;
inline constexpr uint32_t CMD_PTZ_CONTROL = 0x08000005;
inline constexpr uint32_t CMD_PTZ_PRESET = 0x08000006;
inline constexpr uint32_t CMD_PTZ_ADD_CRUISE_POS = 0x08000007;
inline constexpr uint32_t CMD_PTZ_DEL_CRUISE_POS = 0x08000008;
inline constexpr uint32_t CMD_PTZ_CONFIRM_CRUISE_PATH = 0x08000009;
inline constexpr uint32_t CMD_PTZ_GET_ALL_CRUISE_PATH = 0x0800000A;
inline constexpr uint32_t CMD_PTZ_CRUISE_START = 0x0800000B;
inline constexpr uint32_t CMD_PTZ_CRUISE_STOP = 0x0800000C;
inline constexpr uint32_t CMD_PTZ_TRACK = 0x0800000D;
inline constexpr uint32_t CMD_PTZ_ASSIST = 0x0800000E;
inline constexpr uint32_t CMD_RS485_COMMAND = 0x0800000F;
inline constexpr uint32_t CMD_SET_CARD_NUMBER = 0x08000010;
inline constexpr uint32_t CMD_SET_VOICE_STATUS = 0x08000012;
// The row holds a 32-byte write with a status-only reply, and a 22-byte request that takes a
// 22-byte reply.
inline constexpr uint32_t CMD_PTZ_GROUP_WRITE = 0x08000014;  // type 150 write; alarm-host control
// The first operation sends nothing and reads 32 bytes; the second sends 8 bytes and reads 8.
inline constexpr uint32_t CMD_GET_SERIAL_CONFIG = 0x08000015;  // also type 149 read
inline constexpr uint32_t CMD_SET_SERIAL_CONFIG = 0x08000016;
inline constexpr uint32_t CMD_GET_PTZ_RECORD_8 = 0x08000021;
inline constexpr uint32_t CMD_SET_PTZ_RECORD_8 = 0x08000022;
inline constexpr uint32_t CMD_GET_PTZ_RECORD_12 = 0x08000023;
inline constexpr uint32_t CMD_SET_PTZ_RECORD_12 = 0x08000024;
inline constexpr uint32_t CMD_GET_PTZ_RECORD_4 = 0x08000025;
inline constexpr uint32_t CMD_SET_PTZ_RECORD_4 = 0x08000026;
inline constexpr uint32_t CMD_GET_UART_AGENT_PARA = 0x08000027;
inline constexpr uint32_t CMD_SET_UART_AGENT_PARA = 0x08000028;
// This code sits at 0x0800, far above the other group-0x08 codes, which end at 0x28. It sends a
// 260-byte request.
inline constexpr uint32_t CMD_SEND_UART_DATA = 0x08000800;

// ---- group 0x09: slave processors -----------------------------------------------------
inline constexpr uint32_t CMD_SCPU_RECORD_START = 0x09000000;
// Every slave-processor code sends a 4-byte request. Only the two state reads take fixed replies,
// 512 bytes for states and 36 for status.
inline constexpr uint32_t CMD_SCPU_RECORD_STOP = 0x09000001;
inline constexpr uint32_t CMD_SCPU_GET_STATES = 0x09000002;
inline constexpr uint32_t CMD_SCPU_GET_STATUS = 0x09000003;
inline constexpr uint32_t CMD_SCPU_REBOOT = 0x09000004;

// ---- group 0x0A: session -----------------------------------------------------------------
inline constexpr uint32_t CMD_KEEPALIVE = 0x0A000000;
// The dialog infos come back as a fixed 160 bytes, while the transfer infos below are a kSizeList
// reply.
inline constexpr uint32_t CMD_GET_DIALOG_INFOS = 0x0A000001;
inline constexpr uint32_t CMD_GET_TRANS_INFOS = 0x0A000002;
inline constexpr uint32_t CMD_LOGOUT = 0x0A000003;

// ---- the index ------------------------------------------------------------------------------

// Payload sizes in the index. A positive value is a byte count.
inline constexpr int32_t kSizeUnused = -1;  // no further size in the list
// The same value means different things by side: in a request column it means no payload is sent,
// and in a reply column it means only the status is read.
inline constexpr int32_t kSizeStatus = 0;   // reply: only the status is used; request: no payload
// The byte count comes from the calling operation, capped at kMaxPayloadLength. The index itself
// fixes no size.
inline constexpr int32_t kSizeCaller = -2;  // the caller's size (at most kMaxPayloadLength)
// Only reply columns use this value. The length is taken from the packet header instead of the
// index.
inline constexpr int32_t kSizeList = -3;    // reply: a list or the whole payload, length from the header
// This value appears in exactly one row, the reply of CMD_REBOOT.
inline constexpr int32_t kSizeNoReply = -4; // reply: none is awaited (reboot)

// CommandInfo holds one row per code. request[i] and reply[i] belong to the same operation i, and
// kSizeUnused fills the columns after the last operation. GetRunInfo fills all three columns with
// zero requests, so the operation count is the position of the first kSizeUnused request, or 3 if
// there is none.
struct CommandInfo {
  // FindCommand returns the first row whose code matches, so a repeated code would leave any later
  // row unreachable.
  uint32_t code;
  // The name points to a string literal with static storage duration, so it stays valid after
  // FindCommand returns the row.
  const char* name;
  // Request payload sizes the client sends for this code (one per operation that uses it).
  int32_t request[3];
  // Reply payload bytes the client takes, in the same order as the operations.
  int32_t reply[3];
};

// The macros pad unused columns with kSizeUnused: QEL_R1(4) becomes {4, -1, -1} and QEL_R2(128,
// 160) becomes {128, 160, -1}. They are undefined right after the table so they do not leak out of
// this header.
#define QEL_R1(a) {a, kSizeUnused, kSizeUnused}
#define QEL_R2(a, b) {a, b, kSizeUnused}
#define QEL_R3(a, b, c) {a, b, c}
// Every command code the client sends. Codes that several operations share list
// each operation's size in turn.
inline constexpr CommandInfo kCommandIndex[] = {
    {CMD_GET_DEVICE_INFO, "GetDeviceInfo", QEL_R1(0), QEL_R1(1024)},
    {CMD_GET_DEVICE_STATUS, "GetDeviceStatus", QEL_R1(0), QEL_R1(40)},
    {CMD_GET_DEVICE_INFOS, "GetDeviceInfos", QEL_R1(0), QEL_R1(304)},
    {CMD_GET_TIME, "GetTime", QEL_R1(0), QEL_R1(16)},
    {CMD_SET_TIME, "SetTime", QEL_R1(16), QEL_R1(kSizeStatus)},
    {CMD_REBOOT, "Reboot", QEL_R1(0), QEL_R1(kSizeNoReply)},
    {CMD_RESTORE_CONFIG, "RestoreConfig", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_MAKE_UPGRADE_DISK, "MakeUpgradeDisk", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_REMOTE_UPGRADE, "RemoteUpgrade", QEL_R1(0), QEL_R1(4)},
    {CMD_GET_SYSTEM_PARAM, "GetSystemParam", QEL_R1(0), QEL_R1(8)},
    {CMD_SET_SYSTEM_PARAM, "SetSystemParam", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_GET_DEVICE_IDENT, "GetDeviceIdent", QEL_R1(0), QEL_R1(68)},
    {CMD_SET_DEVICE_IDENT, "SetDeviceIdent", QEL_R1(68), QEL_R1(kSizeStatus)},
    {CMD_GET_DEVICE_GROUP_RECORD, "GetDeviceGroupRecord", QEL_R1(0), QEL_R1(56)},
    {CMD_SET_DEVICE_GROUP_RECORD, "SetDeviceGroupRecord", QEL_R1(56), QEL_R1(kSizeStatus)},
    {CMD_GET_PCID, "GetPCID", QEL_R1(0), QEL_R1(30)},
    {CMD_GET_LOAD_INFO, "GetLoadInfo", QEL_R1(0), QEL_R1(116)},
    // 448 bytes; 176 on device type 6003; a 4-byte token for the front-board upgrade.
    {CMD_GET_RUN_INFO, "GetRunInfo", QEL_R3(0, 0, 0), QEL_R3(448, 176, 4)},
    {CMD_GET_ACTUAL_CHANS, "GetActualChans", QEL_R1(0), QEL_R1(4)},

    {CMD_LOGIN, "Login", QEL_R1(28), QEL_R1(8)},  // session id at reply payload offset 4
    {CMD_GET_LOGIN_USERS, "GetLoginUsers", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_KICK_USER, "KickUser", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_ALL_USERS, "GetAllUsers", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_ADD_USER, "AddUser", QEL_R1(28), QEL_R1(kSizeStatus)},
    {CMD_MODIFY_USER, "ModifyUser", QEL_R1(28), QEL_R1(kSizeStatus)},
    {CMD_DELETE_USER, "DeleteUser", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_PASS_APPLY_STAT, "GetPassApplyStat", QEL_R1(0), QEL_R1(1)},
    {CMD_SET_PASS_APPLY_STAT, "SetPassApplyStat", QEL_R1(4), QEL_R1(kSizeStatus)},

    {CMD_SET_LOG_GROUP_RECORD, "SetLogGroupRecord", QEL_R1(16), QEL_R1(kSizeStatus)},
    {CMD_GET_LOG_GROUP_RECORD, "GetLogGroupRecord", QEL_R1(0), QEL_R1(16)},
    {CMD_CLEAR_LOGS, "ClearLogs", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_FIND_LOGS, "FindLogs", QEL_R1(28), QEL_R1(2224)},

    {CMD_RECORD_START, "RecordStart", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_RECORD_STOP, "RecordStop", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_MODIFY_QUALITY, "ModifyQuality", QEL_R1(8), QEL_R1(4)},
    {CMD_GET_CHANNEL_GROUP_RECORD, "GetChannelGroupRecord", QEL_R1(0), QEL_R1(68)},
    {CMD_SET_CHANNEL_GROUP_RECORD, "SetChannelGroupRecord", QEL_R1(68), QEL_R1(kSizeStatus)},
    {CMD_GET_RECORD_QUALITY, "GetRecordQuality", QEL_R1(0), QEL_R1(84)},
    {CMD_SET_RECORD_QUALITY, "SetRecordQuality", QEL_R1(84), QEL_R1(kSizeStatus)},
    {CMD_GET_CHANNEL_SCHEDULE_RECORD, "GetChannelScheduleRecord", QEL_R1(0), QEL_R1(12544)},
    {CMD_SET_CHANNEL_SCHEDULE_RECORD, "SetChannelScheduleRecord", QEL_R1(12544), QEL_R1(kSizeStatus)},
    {CMD_GET_MOTION_CONFIG, "GetMotionConfig", QEL_R1(0), QEL_R1(3584)},
    {CMD_SET_MOTION_CONFIG, "SetMotionConfig", QEL_R1(3584), QEL_R1(kSizeStatus)},
    {CMD_SCENE_DISPLAY_INFOS, "SceneDisplayInfos", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_CHANNEL_CONFIG, "GetChannelConfig", QEL_R1(0), QEL_R1(708)},
    {CMD_SET_CHANNEL_CONFIG, "SetChannelConfig", QEL_R1(708), QEL_R1(kSizeStatus)},
    {CMD_GET_PATROL_CONFIG, "GetPatrolConfig", QEL_R1(0), QEL_R1(28)},
    {CMD_SET_PATROL_CONFIG, "SetPatrolConfig", QEL_R1(28), QEL_R1(kSizeStatus)},
    {CMD_SCENE_PATROL_START, "ScenePatrolStart", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_SCENE_PATROL_STOP, "ScenePatrolStop", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_GET_VIDEO_EFFECT, "GetVideoEffect", QEL_R1(0), QEL_R1(4)},  // bytes 1 to 3 used
    {CMD_SET_VIDEO_EFFECT, "SetVideoEffect", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SCENE_DISPLAY_STRING, "SceneDisplayString", QEL_R1(260), QEL_R1(kSizeStatus)},
    {CMD_SET_CHANNEL_CONFIG_EX, "SetChannelConfigEx", QEL_R1(1668), QEL_R1(kSizeStatus)},
    {CMD_GET_CHANNEL_CONFIG_EX, "GetChannelConfigEx", QEL_R1(0), QEL_R1(1668)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 0, "LocalPlayKey0", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 1, "LocalPlayKey1", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 2, "LocalPlayKey2", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 3, "LocalPlayKey3", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 4, "LocalPlayKey4", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 5, "LocalPlayKey5", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 6, "LocalPlayKey6", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 7, "LocalPlayKey7", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 8, "LocalPlayKey8", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_LOCAL_PLAY_KEY_FIRST + 9, "LocalPlayKey9", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_ANALYSIS_CONFIG, "GetAnalysisConfig", QEL_R1(4), QEL_R1(kSizeCaller)},
    {CMD_SET_ANALYSIS_CONFIG, "SetAnalysisConfig", QEL_R1(kSizeCaller), QEL_R1(kSizeStatus)},
    {CMD_GET_ANALYSIS_EXTRA, "GetAnalysisExtra", QEL_R1(4), QEL_R1(12)},
    {CMD_SET_ANALYSIS_EXTRA, "SetAnalysisExtra", QEL_R1(12), QEL_R1(kSizeStatus)},

    {CMD_GET_ALARM_RECORD_684, "GetAlarmRecord684", QEL_R1(0), QEL_R1(684)},
    {CMD_SET_ALARM_RECORD_684, "SetAlarmRecord684", QEL_R1(684), QEL_R1(kSizeStatus)},
    {CMD_DEFENCE_ON, "DefenceOn", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_DEFENCE_OFF, "DefenceOff", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_GET_ALARM_RECORD_1040, "GetAlarmRecord1040", QEL_R1(0), QEL_R1(1040)},
    {CMD_SET_ALARM_RECORD_1040, "SetAlarmRecord1040", QEL_R1(1040), QEL_R1(kSizeStatus)},
    {CMD_GET_ALARM_RECORD_1088, "GetAlarmRecord1088", QEL_R1(0), QEL_R1(1088)},
    {CMD_SET_ALARM_RECORD_1088, "SetAlarmRecord1088", QEL_R1(1088), QEL_R1(kSizeStatus)},
    {CMD_GET_ALARM_RECORD_128, "GetAlarmRecord128", QEL_R2(0, 0), QEL_R2(128, 160)},
    {CMD_SET_ALARM_RECORD_128, "SetAlarmRecord128", QEL_R2(128, 160), QEL_R2(kSizeStatus, kSizeStatus)},
    {CMD_GET_ALARM_RECORD_72, "GetAlarmRecord72", QEL_R1(0), QEL_R1(72)},
    {CMD_SET_ALARM_RECORD_72, "SetAlarmRecord72", QEL_R1(72), QEL_R1(kSizeStatus)},
    {CMD_PRE_RECORD_ON, "PreRecordOn", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_PRE_RECORD_OFF, "PreRecordOff", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_GET_ALARM_IN_CONFIG, "GetAlarmInConfig", QEL_R3(0, 0, 0), QEL_R3(1252, 1348, kSizeCaller)},
    {CMD_SET_ALARM_IN_CONFIG, "SetAlarmInConfig", QEL_R3(1252, 1348, kSizeCaller),
     QEL_R3(kSizeStatus, kSizeStatus, kSizeStatus)},
    {CMD_GET_ALARM_RECORD_6564, "GetAlarmRecord6564", QEL_R2(0, 0), QEL_R2(6564, 7652)},
    {CMD_SET_ALARM_RECORD_6564, "SetAlarmRecord6564", QEL_R2(6564, 7652), QEL_R2(kSizeStatus, kSizeStatus)},
    {CMD_GET_ALARM_OUT_CONFIG, "GetAlarmOutConfig", QEL_R3(0, 0, 0), QEL_R3(824, 952, kSizeCaller)},
    {CMD_SET_ALARM_OUT_CONFIG, "SetAlarmOutConfig", QEL_R3(824, 952, kSizeCaller),
     QEL_R3(kSizeStatus, kSizeStatus, kSizeStatus)},
    {CMD_GET_HOST_ZONE_CONFIG, "GetHostZoneConfig", QEL_R1(0), QEL_R1(72)},
    {CMD_SET_HOST_ZONE_CONFIG, "SetHostZoneConfig", QEL_R1(72), QEL_R1(kSizeStatus)},
    {CMD_GET_HOST_LINKAGE_CONFIG, "GetHostLinkageConfig", QEL_R1(0), QEL_R1(480)},
    {CMD_SET_HOST_LINKAGE_CONFIG, "SetHostLinkageConfig", QEL_R1(480), QEL_R1(kSizeStatus)},
    {CMD_GET_HOST_SCENE_SWITCH, "GetHostSceneSwitch", QEL_R1(0), QEL_R1(64)},
    {CMD_SET_HOST_SCENE_SWITCH, "SetHostSceneSwitch", QEL_R1(64), QEL_R1(kSizeStatus)},
    {CMD_GET_HOST_SERIAL_CONFIG, "GetHostSerialConfig", QEL_R1(0), QEL_R1(20)},
    {CMD_SET_HOST_SERIAL_CONFIG, "SetHostSerialConfig", QEL_R1(20), QEL_R1(kSizeStatus)},
    {CMD_GET_BACKEND_CONTROL, "GetBackendControl", QEL_R1(0), QEL_R1(4)},
    {CMD_SET_BACKEND_CONTROL, "SetBackendControl", QEL_R2(4, 204), QEL_R2(kSizeStatus, kSizeStatus)},

    {CMD_DISK_SLEEP, "DiskSleep", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_DISK_WAKE, "DiskWake", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_DISK_FORMAT, "DiskFormat", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_DISK_INFO, "GetDiskInfo", QEL_R1(4), QEL_R1(256)},
    {CMD_SET_DISK_TYPE_0, "SetDiskType0", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SET_DISK_TYPE_1, "SetDiskType1", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SET_DISK_TYPE_2, "SetDiskType2", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_WRITE_DISK, "WriteDisk", QEL_R1(12), QEL_R1(kSizeStatus)},
    {CMD_GET_DISK_GROUP_RECORD, "GetDiskGroupRecord", QEL_R1(0), QEL_R1(832)},
    {CMD_SET_DISK_GROUP_RECORD, "SetDiskGroupRecord", QEL_R1(832), QEL_R1(kSizeStatus)},
    {CMD_CHANGE_DISK, "ChangeDisk", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_FLASH, "GetFlash", QEL_R1(0), QEL_R1(kSizeStatus)},

    {CMD_SET_NET_CONFIG, "SetNetConfig", QEL_R1(1024), QEL_R1(kSizeStatus)},
    {CMD_GET_NET_CONFIG, "GetNetConfig", QEL_R1(0), QEL_R1(368)},  // 1024 sent, 368 kept
    {CMD_SET_NETWORK_GROUP_RECORD, "SetNetworkGroupRecord", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_NETWORK_GROUP_RECORD, "GetNetworkGroupRecord", QEL_R1(0), QEL_R1(4)},
    {CMD_SEND_EMAIL, "SendEmail", QEL_R1(kSizeCaller), QEL_R1(kSizeStatus)},  // 0 to 64 bytes
    {CMD_GET_BACKEND_NET_CONFIG, "GetBackendNetConfig", QEL_R1(0), QEL_R1(204)},
    {CMD_BACKEND_DVR, "BackendDvr", QEL_R2(8, 0), QEL_R2(kSizeStatus, 16)},
    {CMD_GET_BACKEND_DVR, "GetBackendDvr", QEL_R1(0), QEL_R1(8)},

    {CMD_SET_STREAM_ADDR, "SetStreamAddr", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_GET_STREAM_ADDR, "GetStreamAddr", QEL_R1(0), QEL_R1(8)},
    {CMD_RTP_START, "RtpStart", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_RTP_STOP, "RtpStop", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_PLAYBACK_OPEN, "PlaybackOpen", QEL_R1(32), QEL_R1(kSizeList)},
    {CMD_FIND_FILE_BY_TIME, "FindFileByTime", QEL_R1(36), QEL_R1(kSizeList)},
    {CMD_CHANGE_TRANS_RATE, "ChangeTransRate", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_CONVERT_FILE_RECORD, "ConvertFileRecord", QEL_R1(40), QEL_R1(kSizeList)},
    {CMD_OPEN_VIDEO_STREAM, "OpenVideoStream", QEL_R1(20), QEL_R1(24)},
    {CMD_START_VIDEO_STREAM, "StartVideoStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_CLOSE_VIDEO_STREAM, "CloseVideoStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_VIDEO_STREAM_PARA, "GetVideoStreamPara", QEL_R1(8), QEL_R1(12)},
    {CMD_SET_VIDEO_STREAM_PARA, "SetVideoStreamPara", QEL_R1(12), QEL_R1(kSizeStatus)},
    {CMD_GET_VIDEO_STREAM_LIST, "GetVideoStreamList", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_GET_VIDEO_STREAM_INFO, "GetVideoStreamInfo", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_OPEN_TALK_STREAM, "OpenTalkStream", QEL_R1(20), QEL_R1(kSizeList)},
    {CMD_START_TALK_STREAM, "StartTalkStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_CLOSE_TALK_STREAM, "CloseTalkStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_TALK_STREAM_PARA, "GetTalkStreamPara", QEL_R1(8), QEL_R1(12)},
    {CMD_SET_TALK_STREAM_PARA, "SetTalkStreamPara", QEL_R1(12), QEL_R1(kSizeStatus)},
    {CMD_GET_TALK_STREAM_LIST, "GetTalkStreamList", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_PURGE_VIDEO_STREAM, "PurgeVideoStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PURGE_TALK_STREAM, "PurgeTalkStream", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_FIND_FILE_BY_CARD, "FindFileByCard", QEL_R1(48), QEL_R1(kSizeList)},
    {CMD_FIND_ANALYSIS_FILE, "FindAnalysisFile", QEL_R1(264), QEL_R1(kSizeList)},
    {CMD_GET_SUB_STREAM_CONFIG, "GetSubStreamConfig", QEL_R1(0), QEL_R1(208)},
    {CMD_SET_SUB_STREAM_CONFIG, "SetSubStreamConfig", QEL_R1(208), QEL_R1(kSizeStatus)},

    {CMD_VIRTUAL_KEY, "VirtualKey", QEL_R1(1), QEL_R1(kSizeStatus)},
    {CMD_GET_PTZ_CONFIG, "GetPtzConfig", QEL_R1(0), QEL_R1(140)},
    {CMD_SET_PTZ_CONFIG, "SetPtzConfig", QEL_R1(140), QEL_R1(kSizeStatus)},
    {CMD_PTZ_CONTROL, "PtzControl", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_PTZ_PRESET, "PtzPreset", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_ADD_CRUISE_POS, "PtzAddCruisePos", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_PTZ_DEL_CRUISE_POS, "PtzDelCruisePos", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_CONFIRM_CRUISE_PATH, "PtzConfirmCruisePath", QEL_R1(0), QEL_R1(kSizeStatus)},
    {CMD_PTZ_GET_ALL_CRUISE_PATH, "PtzGetAllCruisePath", QEL_R1(0), QEL_R1(6400)},
    {CMD_PTZ_CRUISE_START, "PtzCruiseStart", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_CRUISE_STOP, "PtzCruiseStop", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_TRACK, "PtzTrack", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_ASSIST, "PtzAssist", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_RS485_COMMAND, "Rs485Command", QEL_R1(20), QEL_R1(kSizeStatus)},
    {CMD_SET_CARD_NUMBER, "SetCardNumber", QEL_R1(28), QEL_R1(kSizeStatus)},
    {CMD_SET_VOICE_STATUS, "SetVoiceStatus", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_PTZ_GROUP_WRITE, "PtzGroupWrite", QEL_R2(32, 22), QEL_R2(kSizeStatus, 22)},
    {CMD_GET_SERIAL_CONFIG, "GetSerialConfig", QEL_R2(0, 8), QEL_R2(32, 8)},
    {CMD_SET_SERIAL_CONFIG, "SetSerialConfig", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_GET_PTZ_RECORD_8, "GetPtzRecord8", QEL_R1(0), QEL_R1(8)},
    {CMD_SET_PTZ_RECORD_8, "SetPtzRecord8", QEL_R1(8), QEL_R1(kSizeStatus)},
    {CMD_GET_PTZ_RECORD_12, "GetPtzRecord12", QEL_R1(0), QEL_R1(12)},
    {CMD_SET_PTZ_RECORD_12, "SetPtzRecord12", QEL_R1(12), QEL_R1(kSizeStatus)},
    {CMD_GET_PTZ_RECORD_4, "GetPtzRecord4", QEL_R1(0), QEL_R1(4)},
    {CMD_SET_PTZ_RECORD_4, "SetPtzRecord4", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_GET_UART_AGENT_PARA, "GetUartAgentPara", QEL_R1(2), QEL_R1(4)},
    {CMD_SET_UART_AGENT_PARA, "SetUartAgentPara", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SEND_UART_DATA, "SendUartData", QEL_R1(260), QEL_R1(kSizeStatus)},

    {CMD_SCPU_RECORD_START, "ScpuRecordStart", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SCPU_RECORD_STOP, "ScpuRecordStop", QEL_R1(4), QEL_R1(kSizeStatus)},
    {CMD_SCPU_GET_STATES, "ScpuGetStates", QEL_R1(4), QEL_R1(512)},
    {CMD_SCPU_GET_STATUS, "ScpuGetStatus", QEL_R1(4), QEL_R1(36)},
    {CMD_SCPU_REBOOT, "ScpuReboot", QEL_R1(4), QEL_R1(kSizeStatus)},

    {CMD_KEEPALIVE, "KeepAlive", QEL_R1(0), QEL_R1(4)},
    {CMD_GET_DIALOG_INFOS, "GetDialogInfos", QEL_R1(0), QEL_R1(160)},
    {CMD_GET_TRANS_INFOS, "GetTransInfos", QEL_R1(0), QEL_R1(kSizeList)},
    {CMD_LOGOUT, "Logout", QEL_R1(0), QEL_R1(kSizeStatus)},
};
#undef QEL_R1
#undef QEL_R2
#undef QEL_R3

// The element count is derived from the array, so it follows any edit to the table.
inline constexpr size_t kCommandCount = sizeof(kCommandIndex) / sizeof(kCommandIndex[0]);
// Adding or removing a row fails the build until this number is updated to match.
static_assert(kCommandCount == 183, "the client sends 183 command codes");

// The index entry of a code, or nullptr for a code the client never sends.
constexpr const CommandInfo* FindCommand(uint32_t code) {
  // The lookup is a linear scan over the table. Because FindCommand is constexpr, a constant code
  // can be resolved at compile time; for example, FindCommand(CMD_PLAYBACK_OPEN)->request[0] is
  // 32.
  for (const CommandInfo& c : kCommandIndex) {
    if (c.code == code) return &c;
  }
  // A code that falls in a group's gaps also returns null here, such as CMD_LOCAL_PLAY_KEY_FIRST +
  // 10 (0x0300002A) or 0x00000004.
  return nullptr;
}

// Whether the client awaits a reply to this code.
constexpr bool CommandAwaitsReply(uint32_t code) { return code != CMD_REBOOT; }

}  // namespace qel::proto
