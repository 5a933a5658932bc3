/* QELClient: the network client library of the kit. It starts and stops the
 * kit, keeps sessions with devices over their binary command protocol, and
 * carries the device commands.
 *
 * Every export returns 1 (or a handle) on success and 0, NULL or -1 on failure.
 * The reason is kept per thread and read with QEL_DVR_GetLastError: exports that
 * talk to a device, log in or out store their outcome (0 after success); handle
 * lookups store an error only when they fail; local setters and accessors leave
 * it unchanged on success.
 *
 * Handles are opaque and never reused while the process lives: a handle that
 * was closed is refused, never taken for another object. */
#pragma once
#include <stdint.h>

#include "QELClientTypes.h"
#include "qel/wintypes.h"

/* ---- handles ------------------------------------------------------------------ */
typedef void* DVR_USER_HANDLE;
typedef void* DVR_REAL_HANDLE;
typedef void* DVR_TALK_HANDLE;
typedef void* DVR_PLAYBACK_HANDLE;
typedef void* DVR_UPGRADE_HANDLE;
typedef void* DVR_LOG_HANDLE;
typedef void* DVR_FIND_HANDLE;
typedef void* DVR_FIND_EX_HANDLE;

/* ---- DVR_ERROR: the codes the library stores itself ------------------------------
 * A device reply's status, any other value, is passed on unchanged. */
#define DVR_ERR_SUCCESS 0
#define DVR_ERR_NOT_LOGIN 7
#define DVR_ERR_PARAM_RANGE 11
#define DVR_ERR_PARAM 12
#define DVR_ERR_LENGTH 13
#define DVR_ERR_NOT_INIT 1000
#define DVR_ERR_REINIT 1001
#define DVR_ERR_RELOGIN 1003
#define DVR_ERR_SESSION_BROKEN 1004
#define DVR_ERR_USER_HANDLE 1005
#define DVR_ERR_REAL_HANDLE 1006
#define DVR_ERR_DOWN_HANDLE 1007
#define DVR_ERR_UPGRADE_HANDLE 1008
#define DVR_ERR_TALK_HANDLE 1009
#define DVR_ERR_ALARM_HANDLE 1010
#define DVR_ERR_LOG_HANDLE 1011
#define DVR_ERR_FIND_HANDLE 1012
#define DVR_ERR_WND_HANDLE 1013
#define DVR_ERR_ALLOC 1014
#define DVR_ERR_THREAD 1015
#define DVR_ERR_SOCKET_INIT 1016
#define DVR_ERR_SOCKET_CREATE 1017
#define DVR_ERR_SOCKET_SET 1018
#define DVR_ERR_SOCKET_LISTEN 1019
#define DVR_ERR_SOCKET_CLOSED 1020
#define DVR_ERR_LISTEN_ON 1021
#define DVR_ERR_LISTEN_OFF 1022
#define DVR_ERR_PATH 1023
#define DVR_ERR_FILE_CREATE 1024
#define DVR_ERR_FILE_READ 1025
#define DVR_ERR_CONNECT 1050
#define DVR_ERR_SEND 1051
#define DVR_ERR_RECV 1052
#define DVR_ERR_RECV_TIMEOUT 1053
#define DVR_ERR_CMD_TIMEOUT 1054
#define DVR_ERR_BUFFER_SMALL 1055
#define DVR_ERR_BAD_DATA 1056
#define DVR_ERR_PLAYER 1100
#define DVR_ERR_SOUND 1101
#define DVR_ERR_SOUND_MODE 1102
#define DVR_ERR_DISPLAY 1103

/* ---- DVR_NOTIFY: wParam of the registered window message; lParam is the handle -- */
#define DVR_NOTIFY_SESSION_LOST 0x8001
#define DVR_NOTIFY_LIVE_LOST 0x8011
#define DVR_NOTIFY_TALK_LOST 0x8012
#define DVR_NOTIFY_NO_VIDEO 0x8013
#define DVR_NOTIFY_DOWN_ERROR 0x8021
#define DVR_NOTIFY_PLAYBACK_ERROR 0x8022
#define DVR_NOTIFY_DOWN_DONE 0x8031
#define DVR_NOTIFY_PLAYBACK_DONE 0x8032
#define DVR_NOTIFY_UPGRADE_FAILED 0x8041
#define DVR_NOTIFY_UPGRADE_SENT 0x8042

/* ---- DVR_DEBUG_LEVEL --------------------------------------------------------------- */
#define DVR_DEBUG_NONE 0
#define DVR_DEBUG_SEVERE 1
#define DVR_DEBUG_ERROR 2
#define DVR_DEBUG_WARNING 3
#define DVR_DEBUG_INFO 4
#define DVR_DEBUG_TRACE 5

/* Indexes of DVR_BRIEF_INFO.dwCapability. */
#define DVR_CAP_NEW_ALARM 0
#define DVR_CAP_NEW_TALK 1
#define DVR_CAP_SATA 2
#define DVR_CAP_ANALYSIS 3
#define DVR_CAP_DUAL_STREAM 4
#define DVR_CAP_MULTI_MASK 5
#define DVR_CAP_FW_GUARD_POST 6
#define DVR_CAP_FW_BANK_ATM 7
#define DVR_CAP_FW_BEHAVIOUR 8
#define DVR_CAP_SUB_STREAM 9
#define DVR_CAP_COUNT 10

#define QEL_DVR_SDK_VERSION 0x0101007Bu

#ifdef __cplusplus
extern "C" {
#endif

/* ---- kit start and stop, errors, debug, notifications, settings ---------------- */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_InitSDK(void);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DeInitSDK(void);
QEL_EXPORT DWORD QEL_CALL QEL_DVR_GetLastError(void);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetLastError(DWORD error);
/* level: DVR_DEBUG_LEVEL; range nonzero: print every message up to the level,
 * zero: only messages of exactly that level. Returns the level. */
QEL_EXPORT int QEL_CALL QEL_DVR_SetDebugPara(int level, int range);
/* Notifications (DVR_NOTIFY) are posted to this window with this message id;
 * a NULL window switches them off. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistMessage(HWND window, UINT message);
/* timeout 300..60000 ms, retries 0..5 (extra wait rounds after a time-out). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetConnectTime(DWORD timeoutMs, DWORD retries);
QEL_EXPORT DWORD QEL_CALL QEL_DVR_GetSDKVersion(void);
QEL_EXPORT const char* QEL_CALL QEL_DVR_GetSDKPubishName(void);
/* Release notes, GBK text. */
QEL_EXPORT const char* QEL_CALL QEL_DVR_GetSDKUpdateInfos(void);
QEL_EXPORT DWORD QEL_CALL QEL_DVR_IsSupport(void);

/* ---- sessions --------------------------------------------------------------------- */
/* host: dotted IPv4 text or host name; info may be NULL (the device information
 * is then not read). */
QEL_EXPORT DVR_USER_HANDLE QEL_CALL QEL_DVR_Login(const char* host, WORD port, const char* user,
                                                  const char* password, DVR_BRIEF_INFO* info);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_Logout(DVR_USER_HANDLE user);

/* ---- device information and maintenance ----------------------------------------- */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_Reboot(DVR_USER_HANDLE user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RestoreConfig(DVR_USER_HANDLE user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetBriefDevInfo(DVR_USER_HANDLE user, DVR_BRIEF_INFO* info);
/* info: 1024 bytes, the device-information reply as the device sent it. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceSysInfos(DVR_USER_HANDLE user, void* info);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceStatus(DVR_USER_HANDLE user, DVR_DEVICE_STATUS* status);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceInfos(DVR_USER_HANDLE user, DVR_DEVICE_INFOS* infos);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceLoadInfos(DVR_USER_HANDLE user, DVR_LOAD_INFO* load);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDVRPCID(DVR_USER_HANDLE user, DVR_PCID* pcid);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDeviceRunInfos(DVR_USER_HANDLE user, DVR_RUN_INFO* run);
/* chans: 32 integers, element i = 1 when channel i carries video. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetActualChans(DVR_USER_HANDLE user, int* chans);
/* infos: 5 entries. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDialogInfos(DVR_USER_HANDLE user, DVR_DIALOG_INFO* infos);
/* buffer: must hold 20464 bytes (the largest reply payload). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetTransInfos(DVR_USER_HANDLE user, void* buffer);
/* Texts owned by the session, valid until QEL_DVR_Logout; NULL for an unknown handle. */
QEL_EXPORT const char* QEL_CALL QEL_DVR_GetObjectIP(DVR_USER_HANDLE user);
QEL_EXPORT const char* QEL_CALL QEL_DVR_GetCurUserName(DVR_USER_HANDLE user);
QEL_EXPORT const char* QEL_CALL QEL_DVR_GetCurPassword(DVR_USER_HANDLE user);
/* The device's session id; -2 for an unknown handle or a session not logged in. */
QEL_EXPORT int QEL_CALL QEL_DVR_GetSessionID(DVR_USER_HANDLE user);

/* ---- users and log search ----------------------------------------------------------- */
/* DVR_USER_LEVEL */
#define DVR_USER_NORMAL 0
#define DVR_USER_OPERATOR 1
#define DVR_USER_ADMIN 2
#define DVR_USER_SUPER_ADMIN 3
/* Bytes of log entries that QEL_DVR_FindNextLog writes into the caller's buffer. */
#define DVR_LOG_ENTRY_BYTES 2200

/* users: 10 entries; entries the device did not send are zeroed. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetAllUsers(DVR_USER_HANDLE user, DVR_USER_INFO* users);
/* users: 5 entries; entries the device did not send are zeroed. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetLoginUsers(DVR_USER_HANDLE user, DVR_LOGIN_USER* users);
/* name: at most 15 characters; password: exactly 6; level: DVR_USER_LEVEL. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_AddUser(DVR_USER_HANDLE user, DWORD userId, const char* name,
                                         const char* password, DWORD level);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ModifyUser(DVR_USER_HANDLE user, DWORD userId, const char* name,
                                            const char* password, DWORD level);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DeleteUser(DVR_USER_HANDLE user, DWORD userId);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_KickNetUser(DVR_USER_HANDLE user, LONG sessionId);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetPassApplyStat(DVR_USER_HANDLE user, DWORD* state);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetPassApplyStat(DVR_USER_HANDLE user, DWORD state);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ClearAllLogs(DVR_USER_HANDLE user, DWORD value);
/* filter: NULL or at most 15 characters. The totals (may be NULL) receive the
 * device's two totals. Pages are then fetched with QEL_DVR_FindNextLog from page 0. */
QEL_EXPORT DVR_LOG_HANDLE QEL_CALL QEL_DVR_FindDVRLogs(DVR_USER_HANDLE user, const char* filter,
                                                      int selector1, int selector2,
                                                      const SYSTEMTIME* start, const SYSTEMTIME* end,
                                                      DWORD* total1, DWORD* total2);
/* entries: DVR_LOG_ENTRY_BYTES bytes; count may be NULL. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextLog(DVR_LOG_HANDLE log, DWORD page, void* entries, DWORD* count);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindLogClose(DVR_LOG_HANDLE log);

/* ---- recording search -----------------------------------------------------------------
 * The device answers in pages of DVR_FILE_PAGE_RECORDS records. An opening asks
 * for the first page (which it does not hand out) and gives the number of pages
 * and recordings; pages 1, 2, ... are then fetched in any order. The opening
 * waits up to 30 s per wait round for the device (that transaction only).
 * Channel and disk count from 1; 0 means all. Times: seconds since 1970 of the
 * SYSTEMTIME as given (no time-zone shift). */
#define DVR_FILE_PAGE_RECORDS 50
QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_FindFileByTime(DVR_USER_HANDLE user, LONG channel, DWORD fileType,
                                                          LONG disk, const SYSTEMTIME* start,
                                                          const SYSTEMTIME* end, LONG* pageCount,
                                                          LONG* fileCount);
/* cardNumber: at most 23 characters. */
QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_FindFileByCard(DVR_USER_HANDLE user, LONG channel, DWORD fileType,
                                                          LONG disk, const SYSTEMTIME* start,
                                                          const SYSTEMTIME* end, const char* cardNumber,
                                                          LONG* pageCount, LONG* fileCount);
/* algType: 0 to 8. Channel and disk reach the device as given. */
QEL_EXPORT DVR_FIND_HANDLE QEL_CALL QEL_DVR_AlgFindFileByTime(DVR_USER_HANDLE user, LONG channel, DWORD algType,
                                                             LONG disk, const SYSTEMTIME* start,
                                                             const SYSTEMTIME* end, LONG* pageCount,
                                                             LONG* fileCount);
/* page: 1 and up (asked for modulo 65536); files: DVR_FILE_PAGE_RECORDS records,
 * all written; count (may be NULL): the records of this page (0..50). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextFile(DVR_FIND_HANDLE find, LONG page, DVR_FILE_DATA* files,
                                              LONG* count);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileClose(DVR_FIND_HANDLE find);
/* Converts times to offsets inside one recording (dwDirection nonzero) or
 * offsets to times; only the converted pair of the record changes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileConvert(DVR_USER_HANDLE user, DWORD fileKey1, DWORD fileKey2,
                                                 DVR_FILE_CONVERT* record);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_AlgFindFileConvert(DVR_USER_HANDLE user, DWORD fileKey1, DWORD fileKey2,
                                                    DVR_FILE_CONVERT* record);
/* Extended search over one disk (1..8) or all disks (0) of a device. All disks:
 * direction 0 hands out the next batch of up to 50 records (from the buffer's
 * start), -1 the previous one (placed at the buffer's end, in their order);
 * 0 at the end (start). One disk: 0 next page, -1 previous page, n >= 1 page n. */
QEL_EXPORT DVR_FIND_EX_HANDLE QEL_CALL QEL_DVR_FindFileEx(DVR_USER_HANDLE user, DVR_FIND_EX_COND* condition);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindNextFileEx(DVR_FIND_EX_HANDLE find, LONG direction, DVR_FILE_DATA* files,
                                                LONG* count);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FindFileCloseEx(DVR_FIND_EX_HANDLE find);

/* ---- channel, video and recording ------------------------------------------------ */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RecordCtrl(DVR_USER_HANDLE user, int start);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ModifyQuality(DVR_USER_HANDLE user, DWORD value1, DWORD value2);
/* key: 0 to 9. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DVRLocalPlayCtrl(DVR_USER_HANDLE user, int key);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ScenePatrolCtrl(DVR_USER_HANDLE user, int start);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SceneDisplayInfos(DVR_USER_HANDLE user);
/* text: NULL (empty) or at most 255 characters. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SceneDisplayString(DVR_USER_HANDLE user, const char* text, DWORD value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoEffectByUser(DVR_USER_HANDLE user, int channel, int value1,
                                                      int value2);
/* Each pointer may be NULL. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoEffectByUser(DVR_USER_HANDLE user, int channel, DWORD* value1,
                                                      DWORD* value2, DWORD* value3);
/* channel: 1 to 16; title: NULL (empty) or at most 16 characters (GBK bytes). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetChannelTitleOther(DVR_USER_HANDLE user, int channel, const char* title,
                                                      int show);
/* The same on the session and channel of a live stream. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoEffectByReal(DVR_REAL_HANDLE handle, int value1, int value2);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoEffectByReal(DVR_REAL_HANDLE handle, DWORD* value1, DWORD* value2,
                                                      DWORD* value3);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetChannelTitle(DVR_REAL_HANDLE handle, const char* title, int show);

/* ---- alarm control and video-server commands --------------------------------------- */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DefenceCtrl(DVR_USER_HANDLE user, int on);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PreRecordCtrl(DVR_USER_HANDLE user, int on);
QEL_EXPORT BOOL QEL_CALL QEL_DVS_GetBackDVRStatus(DVR_USER_HANDLE user, DVR_BACKEND_STATUS* status);
/* length: 0 to 16 bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVS_SendRS485Command(DVR_USER_HANDLE user, const void* data, DWORD length);
QEL_EXPORT BOOL QEL_CALL QEL_DVS_Control3512AlarmHost(DVR_USER_HANDLE user, DWORD code, const void* data,
                                                      DWORD length);

/* ---- disks and mail ---------------------------------------------------------------- */
/* disk: the disk's index; DVR_ALL_DISKS for every disk (only the query counts them). */
#define DVR_ALL_DISKS 255
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SleepHardDisk(DVR_USER_HANDLE user, int disk);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_WakenHardDisk(DVR_USER_HANDLE user, int disk);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_FormatHardDisk(DVR_USER_HANDLE user, int disk);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ChangeDisk(DVR_USER_HANDLE user, int disk);
/* kind: 0, 1 or 2; value is sent for kind 1 only. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDiskType(DVR_USER_HANDLE user, int disk, int kind, int value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_WriteDisk(DVR_USER_HANDLE user, DWORD value1, DWORD value2, DWORD value3);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDiskInfo(DVR_USER_HANDLE user, int disk, DVR_DISK_INFO* info);
/* text: at most 64 characters, sent without terminator. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendEmail(DVR_USER_HANDLE user, const char* text);

/* ---- configuration by type number ---------------------------------------------------
 * DVR_CONFIG_TYPE: an odd number reads a device record, the next even number
 * writes it (171 writes and 172 reads); the direct types equal device command
 * codes. Records of the caller's size take at most DVR_CONFIG_MAX_SIZE bytes. */
#define DVR_CONFIG_MAX_SIZE 20464
#define DVR_GET_SYSTEM_PARAM 101
#define DVR_SET_SYSTEM_PARAM 102
#define DVR_GET_DEVICE_IDENT 103
#define DVR_SET_DEVICE_IDENT 104
#define DVR_GET_TIME 105
#define DVR_SET_TIME 106
#define DVR_GET_STREAM_ADDR 111 /* DVR_STREAM_ADDR */
#define DVR_SET_STREAM_ADDR 112
#define DVR_GET_NET_CONFIG 113
#define DVR_SET_NET_CONFIG 114
#define DVR_GET_PTZ_CONFIG 115
#define DVR_SET_PTZ_CONFIG 116
#define DVR_GET_RECORD_QUALITY 123
#define DVR_SET_RECORD_QUALITY 124
#define DVR_GET_MOTION_CONFIG 127
#define DVR_SET_MOTION_CONFIG 128
#define DVR_GET_CHANNEL_CONFIG 129
#define DVR_SET_CHANNEL_CONFIG 130
#define DVR_GET_PATROL_CONFIG 131
#define DVR_SET_PATROL_CONFIG 132
#define DVR_GET_ALARM_IN_CONFIG 143
#define DVR_SET_ALARM_IN_CONFIG 144
#define DVR_GET_ALARM_OUT_CONFIG 147
#define DVR_SET_ALARM_OUT_CONFIG 148
#define DVR_GET_SUB_STREAM_CONFIG 151
#define DVR_SET_SUB_STREAM_CONFIG 152
#define DVR_GET_CHANNEL_CONFIG_EX 153
#define DVR_SET_CHANNEL_CONFIG_EX 154
#define DVR_GET_ANALYSIS_CONFIG 157 /* byte 0 of the buffer: the channel */
#define DVR_SET_ANALYSIS_CONFIG 158
#define DVR_GET_ANALYSIS_CONFIG_EX 161
#define DVR_SET_ANALYSIS_CONFIG_EX 162
#define DVR_GET_ALARM_IN_CONFIG_EX 163
#define DVR_SET_ALARM_IN_CONFIG_EX 164
#define DVR_GET_ALARM_OUT_CONFIG_EX 167
#define DVR_SET_ALARM_OUT_CONFIG_EX 168
#define DVR_GET_HOST_ZONE_CONFIG 177
#define DVR_SET_HOST_ZONE_CONFIG 178
#define DVR_GET_HOST_LINKAGE_CONFIG 179
#define DVR_SET_HOST_LINKAGE_CONFIG 180
#define DVR_GET_HOST_SCENE_SWITCH 181
#define DVR_SET_HOST_SCENE_SWITCH 182
#define DVR_GET_HOST_SERIAL_CONFIG 183
#define DVR_SET_HOST_SERIAL_CONFIG 184
#define DVR_GET_BACKEND_CONTROL 185
#define DVR_SET_BACKEND_CONTROL 186
#define DVR_GET_BACKEND_NET_CONFIG 187
#define DVR_SET_BACKEND_NET_CONFIG 188
#define DVR_GET_ALARM_IN_DIRECT 0x0400000E
#define DVR_SET_ALARM_IN_DIRECT 0x0400000F
#define DVR_GET_ALARM_OUT_DIRECT 0x04000012
#define DVR_SET_ALARM_OUT_DIRECT 0x04000013
#define DVR_GET_SERIAL_CONFIG 0x08000015
#define DVR_SET_SERIAL_CONFIG 0x08000016
#define DVR_GET_ANALYSIS_EXTRA 0x08000017 /* byte 0 of the buffer: the channel */
#define DVR_SET_ANALYSIS_EXTRA 0x08000018

/* Reads the record of a type into buffer (size: the caller's buffer, at least
 * the record's size). returned (may be NULL) receives the payload length the
 * device sent (20 for DVR_GET_STREAM_ADDR, 368 for DVR_GET_NET_CONFIG; left
 * as it was for DVR_GET_SERIAL_CONFIG). buffer and returned are written on
 * success only. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetDVRConfig(DVR_USER_HANDLE user, int type, void* buffer, int size,
                                              int* returned);
/* Writes the record of a type; records of a fixed size send that many bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDVRConfig(DVR_USER_HANDLE user, int type, const void* buffer, int size);

/* ---- PTZ, serial ports, virtual keys and slave processors --------------------------- */
/* DVR_PTZ_COMMAND */
#define DVR_PTZ_UP 0
#define DVR_PTZ_DOWN 1
#define DVR_PTZ_LEFT 2
#define DVR_PTZ_RIGHT 3
#define DVR_PTZ_IRIS_CLOSE 4
#define DVR_PTZ_IRIS_OPEN 5
#define DVR_PTZ_FOCUS_NEAR 6
#define DVR_PTZ_FOCUS_FAR 7
#define DVR_PTZ_ZOOM_IN 8
#define DVR_PTZ_ZOOM_OUT 9
#define DVR_PTZ_AUTO 10
#define DVR_PTZ_STOP 11
#define DVR_PTZ_SET_PRESET 12
#define DVR_PTZ_GOTO_PRESET 13
#define DVR_PTZ_DELETE_PRESET 14
#define DVR_PTZ_START_TRACK 15
#define DVR_PTZ_STOP_TRACK 16
#define DVR_PTZ_RUN_TRACK 17
#define DVR_PTZ_SET_ASSIST 18
#define DVR_PTZ_DELETE_ASSIST 19
#define DVR_PTZ_ADD_CRUISE_POINT 20
#define DVR_PTZ_DELETE_CRUISE_POINT 21
#define DVR_PTZ_START_CRUISE 22
#define DVR_PTZ_END_CRUISE 23
/* DVR_PRESET_COMMAND */
#define DVR_PRESET_SET 1
#define DVR_PRESET_DELETE 2
#define DVR_PRESET_GOTO 3
/* DVR_TRACK_COMMAND */
#define DVR_TRACK_START 1
#define DVR_TRACK_END 2
#define DVR_TRACK_RUN 3
#define DVR_TRACK_STOP 4
/* DVR_PTZ_ASSIST */
#define DVR_PTZ_ASSIST_LIGHT 0
#define DVR_PTZ_ASSIST_WIPER 1
/* Sizes of the records the device fills. */
#define DVR_CRUISE_PATH_TABLE_SIZE 6400
#define DVR_SCPU_STATES_SIZE 344
#define DVR_SCPU_STATUS_SIZE 36

/* channel: 1 to 16; command: DVR_PTZ_COMMAND. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZControlOther(DVR_USER_HANDLE user, int channel, int command);
/* The device's own control codes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DVRLocalControl(DVR_USER_HANDLE user, DWORD code, DWORD value);
/* command: DVR_PRESET_COMMAND; preset: 0 to 255. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZPresetOther(DVR_USER_HANDLE user, int channel, int command, int preset);
/* preset: 0 to 255; dwell: 16 bits. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAddCruisePosOther(DVR_USER_HANDLE user, int channel, int path, int point,
                                                      int preset, int speed, int dwell);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZDelCruisePosOther(DVR_USER_HANDLE user, int channel, int path, int point);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZCruiseCtrlOther(DVR_USER_HANDLE user, int channel, int path, BOOL start);
/* Has the device store the cruise paths edited with the add and delete calls. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZConfirmCruisePath(DVR_USER_HANDLE user);
/* table: DVR_CRUISE_PATH_TABLE_SIZE bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZGetAllCruisePath(DVR_USER_HANDLE user, void* table);
/* command: DVR_TRACK_COMMAND. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZTrackCtrlOther(DVR_USER_HANDLE user, int channel, int command);
/* assist: DVR_PTZ_ASSIST. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAssistCtrlOther(DVR_USER_HANDLE user, int channel, int assist, BOOL on);
/* The short forms act on the session and channel of a live stream. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZControl(DVR_REAL_HANDLE handle, int command);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZPreset(DVR_REAL_HANDLE handle, int command, int preset);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAddCruisePos(DVR_REAL_HANDLE handle, int path, int point, int preset,
                                                 int speed, int dwell);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZDelCruisePos(DVR_REAL_HANDLE handle, int path, int point);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZCruiseCtrl(DVR_REAL_HANDLE handle, int path, BOOL start);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZTrackCtrl(DVR_REAL_HANDLE handle, int command);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PTZAssistCtrl(DVR_REAL_HANDLE handle, int assist, BOOL on);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendVirtualKey(DVR_USER_HANDLE user, int key);
/* number: at most 24 characters. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetCardNumber(DVR_USER_HANDLE user, const char* number);
/* channel: 0 to 16. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVoiceStatus(DVR_USER_HANDLE user, int state, int channel);
/* value may be NULL. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetUartAgentPara(DVR_USER_HANDLE user, int first, int second, DWORD* value);
/* para: 4 bytes; NULL sends 4 zero bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetUartAgentPara(DVR_USER_HANDLE user, const BYTE* para);
/* length: 0 to 256 bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SendUartData(DVR_USER_HANDLE user, int first, int second, const void* data,
                                              DWORD length);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPURecordCtrl(DVR_USER_HANDLE user, DWORD processor, BOOL start);
/* states: DVR_SCPU_STATES_SIZE bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUGetStates(DVR_USER_HANDLE user, DWORD processor, void* states);
/* status: DVR_SCPU_STATUS_SIZE bytes. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUGetStatus(DVR_USER_HANDLE user, DWORD processor, void* status);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SCPUReboot(DVR_USER_HANDLE user, DWORD processor);

/* ---- live preview ----------------------------------------------------------------- */
/* DVR_DATA_TYPE of the data callback. */
#define DVR_DATA_STREAM_HEADER 1 /* the 256-byte stream header */
#define DVR_DATA_TALK_FRAME 2
#define DVR_DATA_LIVE_FRAME 3 /* one frame record: 28-byte frame header and payload */
#define DVR_DATA_PLAYBACK 4
/* DVR_TRANSPORT */
#define DVR_TRANSPORT_TCP 1
#define DVR_TRANSPORT_RTP 4

typedef void(QEL_CALL* DVR_REALDATA_CALLBACK)(DVR_REAL_HANDLE handle, int32_t dataType, const void* data,
                                               int32_t length, void* user);

/* The live-view request (pointer-sized fields make it larger than 48 bytes here). */
typedef struct DVR_CLIENT_INFO {
  int32_t channel;    /* 1-based */
  int32_t recvMode;   /* 0: the device sends to localIp:localPort; nonzero: fetched from dataPort */
  int32_t transport;  /* DVR_TRANSPORT; other values are received as TCP */
  HWND playWnd;       /* NULL: no display */
  uint32_t reserved;
  uint32_t dataPort;  /* low 16 bits */
  int32_t streamType; /* 0 main stream, nonzero sub-stream */
  uint32_t bufferCount; /* 2..50, otherwise 5 */
  uint32_t localPort; /* low 16 bits */
  const char* localIp; /* NULL: the PC's own address */
  DVR_REALDATA_CALLBACK dataCallback;
  void* user;
} DVR_CLIENT_INFO;

QEL_EXPORT DVR_REAL_HANDLE QEL_CALL QEL_DVR_StartRealPlay(DVR_USER_HANDLE user, const DVR_CLIENT_INFO* info);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopRealPlay(DVR_REAL_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetRealDataCallBack(DVR_REAL_HANDLE handle, DVR_REALDATA_CALLBACK callback,
                                                     void* user);
QEL_EXPORT DVR_USER_HANDLE QEL_CALL QEL_DVR_GetUserHandle(DVR_REAL_HANDLE handle);
QEL_EXPORT int QEL_CALL QEL_DVR_GetPlayerPort(DVR_REAL_HANDLE handle);
QEL_EXPORT int QEL_CALL QEL_DVR_GetStreamID(DVR_REAL_HANDLE handle);
/* Frames the view's player queues before it starts showing (2..50). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetPlayerBufNumber(DVR_REAL_HANDLE handle, int count);

/* ---- live display: OSD, drawing and window hook, capture, saving, sound ------------ */
/* Called for each picture shown, after the library's OSD is drawn into dc. */
typedef void(QEL_CALL* DVR_DRAW_CALLBACK)(DVR_REAL_HANDLE handle, HDC dc, int32_t width, int32_t height,
                                          void* user);
/* Called for each picture presented; the callee may replace *window. */
typedef void(QEL_CALL* DVR_WNDHOOK_CALLBACK)(DVR_REAL_HANDLE handle, HWND* window, void* user);

/* OSD lines and masks. position and colour may be NULL (kept); colours are
 * COLORREF (0x00BBGGRR); positions are pixels of the picture, masks CIF. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDTimePara(DVR_REAL_HANDLE handle, BOOL show, const POINT* position,
                                                const COLORREF* colour);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDTitlePara(DVR_REAL_HANDLE handle, BOOL show, const POINT* position,
                                                 const COLORREF* colour);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetOSDScenePara(DVR_REAL_HANDLE handle, BOOL show, const COLORREF* colour);
/* record, talk: NULL keeps the icon's state; nonzero shows it. -2 for an unknown handle. */
QEL_EXPORT int QEL_CALL QEL_DVR_SetIconState(DVR_REAL_HANDLE handle, const int* record, const int* talk);
/* The OSD is drawn only while a drawing callback is registered; NULL removes both. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistDrawFunc(DVR_REAL_HANDLE handle, DVR_DRAW_CALLBACK callback, void* user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RegistWndHookFunc(DVR_REAL_HANDLE handle, DVR_WNDHOOK_CALLBACK callback,
                                                   void* user);
/* The picture shown, with its OSD, as a BMP file. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CaptureBMPPicture(DVR_REAL_HANDLE handle, const char* path);
/* Saves the stream to a record file (created afresh): the 256-byte stream
 * header, then the frame records as received. Starting again switches files. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SaveRealData(DVR_REAL_HANDLE handle, const char* path);
/* 1 also when nothing was being saved; 0 when buffered data could not be written. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopSaveRealData(DVR_REAL_HANDLE handle);
/* 1 while a save file is open (a write error ends saving). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetRealSaveStat(DVR_REAL_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_OpenSound(DVR_REAL_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseSound(void);
/* volume: 0 to 100. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVolume(DVR_REAL_HANDLE handle, int volume);
/* Sound sharing is not offered: these return 0. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_OpenSoundShare(LONG value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseSoundShare(LONG value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetAudioShareMode(LONG value);
QEL_EXPORT int QEL_CALL QEL_DVR_DDrawDeviceGetCount(void);
QEL_EXPORT int QEL_CALL QEL_DVR_DDrawDeviceSet(int value1, int value2);

/* ---- remote playback and download ---------------------------------------------------
 * A recording on the device, named by its two key words and a byte range, is
 * pulled over a TCP data connection of its own (dataPort) block by block: into a
 * player port and window (playback) or into a file and/or the data callback
 * (download; data type DVR_DATA_PLAYBACK after the DVR_DATA_STREAM_HEADER).
 * Start and length are rounded down to multiples of DVR_PLAYBACK_BLOCK; a
 * length that rounds to 0 is refused (DVR_ERR_PARAM). Notices: 0x8031 / 0x8032
 * finished, 0x8021 / 0x8022 failed (also 0x8021 when a save file cannot be
 * written); the run's status is read with QEL_DVR_DownFileGetPos. The
 * callbacks receive the DVR_PLAYBACK_HANDLE in the handle place. */
#define DVR_PLAYBACK_BLOCK 0x20000
/* DVR_PLAYBACK_CODE of QEL_DVR_PlayBackControl: 0..12 are the player's PLAY_CONTROL codes. */
#define DVR_PLAYBACK_SOUND_ON 13
#define DVR_PLAYBACK_SOUND_OFF 14
#define DVR_PLAYBACK_SET_VOLUME 15      /* value: 0..100 */
#define DVR_PLAYBACK_SEEK 16            /* value: per mille of the range, 0..1000 */
#define DVR_PLAYBACK_GET_POS 17         /* out: as QEL_DVR_DownFileGetPos */
#define DVR_PLAYBACK_GET_PLAYED_TIME 18 /* out: seconds */
#define DVR_PLAYBACK_GET_TOTAL_TIME 19  /* out: seconds, from the device's offset/time conversion */
#define DVR_PLAYBACK_GET_PLAYED_FRAMES 20
/* Statuses of QEL_DVR_DownFileGetPos beside 0..1000 per mille received. */
#define DVR_PLAYBACK_POS_TIMEOUT 1051     /* the device sent nothing for the whole wait */
#define DVR_PLAYBACK_POS_SOCKET 1052      /* the connection failed */
#define DVR_PLAYBACK_POS_CLOSED 1053      /* the device closed the connection */
#define DVR_PLAYBACK_POS_OTHER 1054       /* anything else, also a download file that cannot be written */

/* window may be NULL (decoded without display); reserved is not read. */
QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_PlayBackByName(DVR_USER_HANDLE user, WORD dataPort, DWORD key1,
                                                              DWORD key2, uint64_t start, uint64_t length,
                                                              HWND window, DWORD reserved);
/* saveFile: NULL delivers to the data callback only. The Alg form downloads an
 * analysis recording (frame records, 16 KiB blocks). */
QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_DownFileByName(DVR_USER_HANDLE user, WORD dataPort, DWORD key1,
                                                              DWORD key2, uint64_t start, uint64_t length,
                                                              const char* saveFile);
QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_AlgDownFileByName(DVR_USER_HANDLE user, WORD dataPort,
                                                                 DWORD key1, DWORD key2, uint64_t start,
                                                                 uint64_t length, const char* saveFile);
/* Not offered by time: always NULL (DVR_ERR_PARAM for a NULL pointer). */
QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_PlayBackByTime(DVR_USER_HANDLE user, DWORD reserved1,
                                                              DWORD reserved2, DWORD reserved3,
                                                              const void* startTime, const void* endTime,
                                                              DWORD reserved4, DWORD reserved5);
QEL_EXPORT DVR_PLAYBACK_HANDLE QEL_CALL QEL_DVR_DownFileByTime(DVR_USER_HANDLE user, DWORD reserved1,
                                                              DWORD reserved2, DWORD reserved3,
                                                              const void* startTime, const void* endTime,
                                                              const char* saveFile);
/* Either stop works on either kind. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackStop(DVR_PLAYBACK_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DownFileStop(DVR_PLAYBACK_HANDLE handle);
/* code: DVR_PLAYBACK_CODE; out may be NULL. 0 for every code on a download. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackControl(DVR_PLAYBACK_HANDLE handle, DWORD code, LONG value, LONG* out);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackRefresh(DVR_PLAYBACK_HANDLE handle);
/* Appends every block received from now on to a new file after the stream header. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSaveData(DVR_PLAYBACK_HANDLE handle, const char* path);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackStopSave(DVR_PLAYBACK_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackGetOsdTime(DVR_PLAYBACK_HANDLE handle, SYSTEMTIME* time);
/* The overlay's time and channel-name lines; position and colour may be NULL (kept). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetOSDTimePara(DVR_PLAYBACK_HANDLE handle, BOOL show,
                                                       const POINT* position, const COLORREF* colour);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetOSDTitlePara(DVR_PLAYBACK_HANDLE handle, BOOL show,
                                                        const POINT* position, const COLORREF* colour);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackCaptureBMPPicture(DVR_PLAYBACK_HANDLE handle, const char* path);
/* Setting a different function makes the next block be preceded by the stream header. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackSetDataCallBack(DVR_PLAYBACK_HANDLE handle,
                                                        DVR_REALDATA_CALLBACK callback, void* user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_DownSetDataCallBack(DVR_PLAYBACK_HANDLE handle, DVR_REALDATA_CALLBACK callback,
                                                    void* user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackWndHookFunc(DVR_PLAYBACK_HANDLE handle, DVR_WNDHOOK_CALLBACK callback,
                                                    void* user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PlayBackDrawFunc(DVR_PLAYBACK_HANDLE handle, DVR_DRAW_CALLBACK callback,
                                                 void* user);
/* 0..1000 per mille received, or a DVR_PLAYBACK_POS status; -1 for an unknown handle. */
QEL_EXPORT int QEL_CALL QEL_DVR_DownFileGetPos(DVR_PLAYBACK_HANDLE handle);

/* ---- remote firmware upgrade ---------------------------------------------------------
 * The image (below 4 GiB) goes to the device's upgrade port with its MD5 digest on
 * a thread of its own; notices 0x8042 (sent) and 0x8041 (failed) follow. */
QEL_EXPORT DVR_UPGRADE_HANDLE QEL_CALL QEL_DVR_RemoteUpgrade(DVR_USER_HANDLE user, WORD upgradePort,
                                                            const char* imageFile);
/* The same for the front board of a video server. */
QEL_EXPORT DVR_UPGRADE_HANDLE QEL_CALL QEL_DVS_FrontBoardUpgrade(DVR_USER_HANDLE user, WORD upgradePort,
                                                                const char* imageFile);
/* Per cent of the image sent (0..100); -1 for an unknown handle. */
QEL_EXPORT int QEL_CALL QEL_DVR_GetUpgradeState(DVR_UPGRADE_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseUpgradeHandle(DVR_UPGRADE_HANDLE handle);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_MakeUpgradeDisk(DVR_USER_HANDLE user);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetFlash(DVR_USER_HANDLE user);

/* ---- alarm listener -------------------------------------------------------------------
 * Devices send alarm messages over TCP (one per connection) or UDP (one per
 * datagram) to one local port; each reaches the message callback as a
 * DVR_ALARM_INFO, on a listener thread. */
#define DVR_MSG_ALARM 0x1000
/* DVR_ALARM_TYPE: the types devices send; passed on unchanged. */
#define DVR_ALARM_ADDRESS_REPORT 0x2112
#define DVR_ALARM_OUTPUT 0x2113
#define DVR_ALARM_DISK_ERROR 0x2114
#define DVR_ALARM_VIDEO_LOST 0x2115
#define DVR_ALARM_NORMAL_REPORT 0x2116
#define DVR_ALARM_VIDEO_RESTORED 0x2117
#define DVR_ALARM_CONTROL_REQUEST 0x2118
#define DVR_ALARM_SERIES_CONTROL_REQUEST 0x2119
#define DVR_ALARM_PTZ_CONTROL_REQUEST 0x211A
#define DVR_ALARM_VIDEO_BLOCKED 0x211B
#define DVR_ALARM_MOTION 0x211C
#define DVR_ALARM_NETWORK_FAILURE 0x211D
#define DVR_ALARM_FAN_FAILURE 0x211E
#define DVR_ALARM_TIME_ERROR 0x211F
#define DVR_ALARM_CHANNEL_ERROR 0x2120
#define DVR_ALARM_DISK_FULL 0x2121
#define DVR_ALARM_INVALID_CONNECTION 0x2122
#define DVR_ALARM_ATM_SWITCH 0x2123
#define DVR_ALARM_TALK_REQUEST 0x2124
#define DVR_ALARM_CARD_NUMBER 0x2125
#define DVR_ALARM_ANALYSIS 0x2126

/* messageType: DVR_MSG_ALARM; deviceIp: dotted text of the message's address;
 * length: 64. Runs under the listener's lock: it may register a callback, but
 * must not start or stop the listener. */
typedef void(QEL_CALL* DVR_MESSAGE_CALLBACK)(int32_t messageType, const char* deviceIp,
                                              const DVR_ALARM_INFO* info, int32_t length, void* user);
/* localIp: dotted text, NULL for every local address. Succeeds when TCP or UDP
 * (or both) could be opened. Starting clears the registered callback. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_StartListen(const char* localIp, WORD port);
/* Stops both sides and clears the registered callback. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_StopListen(void);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetDVRMsgCallBack(DVR_MESSAGE_CALLBACK callback, void* user);

/* ---- stream lists and stream parameters ------------------------------------------- */
/* DVR_TRANSPORT values a stream list may also show. */
#define DVR_TRANSPORT_UDP 2
#define DVR_TRANSPORT_MULTICAST 3
/* DVR_STREAM_STATE */
#define DVR_STREAM_FREE 0
#define DVR_STREAM_OPEN 1
#define DVR_STREAM_TRANSFERRING 2
#define DVR_STREAM_PAUSED 3
#define DVR_STREAM_CLOSED 4
/* DVR_STREAM_PARA: parameter codes, passed to the device with their values as they are. */
#define DVR_PARA_CHANNEL 1        /* 1 to 16; 0 the current live picture; below 0 a multi-picture group */
#define DVR_PARA_IDLE_TIME 2      /* seconds, 0 to 3600, 0 no time-out */
#define DVR_PARA_KEEP 3           /* keep after the session ends: 0 no, 1 yes */
#define DVR_PARA_BANDWIDTH 4      /* bytes per second */
#define DVR_PARA_SUB_STREAM 5     /* 0 main, 1 sub */
#define DVR_PARA_VIDEO 10         /* 0 off, 1 on */
#define DVR_PARA_FRAME_RATE 11    /* 1 to 25 (PAL), 1 to 30 (NTSC) */
#define DVR_PARA_BIT_RATE 12      /* 64 to 4096 kbit/s */
#define DVR_PARA_RESOLUTION 13    /* 0 CIF, 1 DCIF, 2 half D1, 3 2CIF, 4 D1 */
#define DVR_PARA_FILTER 14        /* 0, 1, 2 */
#define DVR_PARA_KEY_INTERVAL 15  /* 25 to 200 */
#define DVR_PARA_QUANTISER 16     /* 2 to 31 */
#define DVR_PARA_MAKE_KEY_FRAME 20 /* no value (0) */
#define DVR_PARA_BRIGHTNESS 21    /* 0 to 255 */
#define DVR_PARA_CONTRAST 22      /* 0 to 255 */
#define DVR_PARA_HUE 23           /* 0 to 255 */
#define DVR_PARA_AUDIO 30         /* 0 on, 1 off */
#define DVR_PARA_AUDIO_SAMPLE_RATE 31
#define DVR_PARA_AUDIO_BIT_RATE 32
#define DVR_PARA_PTZ_CONTROL 51   /* a DVR_PTZ_COMMAND */
#define DVR_PARA_PTZ_PRESET 52    /* 1 to n */
#define DVR_PARA_CRUISE 53        /* path 0 to n, 0 stops */
#define DVR_PARA_TRACK 54         /* 0 or 1 */
#define DVR_PARA_PTZ_ASSIST 55    /* 1 light on, 2 light off, 3 wiper on, 4 wiper off */
/* Entries a stream list holds at most: the caller's array must have room for them. */
#define DVR_MAX_STREAM_LIST 18
/* Bytes the stream information may take: the caller's buffer must hold them. */
#define DVR_STREAM_INFO_MAX_SIZE 20464

/* streams: room for DVR_MAX_STREAM_LIST entries. Returns the number of streams,
 * 0 when the device refuses (last error: its status), -1 for a NULL array or an
 * unknown handle. */
QEL_EXPORT int QEL_CALL QEL_DVR_GetVideoStreamList(DVR_USER_HANDLE user, DVR_STREAM_INFO* streams);
QEL_EXPORT int QEL_CALL QEL_DVR_GetTalkStreamList(DVR_USER_HANDLE user, DVR_STREAM_INFO* streams);
/* info: DVR_STREAM_INFO_MAX_SIZE bytes; receives the device's information as it came. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoStreamInfo(DVR_USER_HANDLE user, void* info);
/* Closes a stream on the device; the library's own live views are left as they are. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_CloseVideoStream(DVR_USER_HANDLE user, LONG streamId);
/* streamId -1: every stream. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PurgeVideoStream(DVR_USER_HANDLE user, LONG streamId);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_PurgeTalkStream(DVR_USER_HANDLE user, LONG streamId);
/* code: DVR_STREAM_PARA; value may be NULL. Fails with DVR_ERR_BAD_DATA when the
 * device answers for another stream or parameter. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetVideoStreamPara(DVR_REAL_HANDLE handle, LONG code, LONG* value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_GetTalkStreamPara(DVR_TALK_HANDLE handle, LONG code, LONG* value);
/* A channel switch (DVR_PARA_CHANNEL) also moves a live view whose channel is
 * above 0 to that channel (the short PTZ forms then address it). */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetVideoStreamPara(DVR_REAL_HANDLE handle, LONG code, LONG value);
QEL_EXPORT BOOL QEL_CALL QEL_DVR_SetTalkStreamPara(DVR_TALK_HANDLE handle, LONG code, LONG value);
/* rate: bytes per second, sent rounded toward zero to a multiple of 512000. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_ChangeCurTransRate(DVR_USER_HANDLE user, LONG rate);
/* on nonzero: the device's RTP state on; zero: off. */
QEL_EXPORT BOOL QEL_CALL QEL_DVR_RtpStateCtrl(DVR_USER_HANDLE user, BOOL on);

#ifdef __cplusplus
}
#endif
