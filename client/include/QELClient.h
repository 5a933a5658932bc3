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

#ifdef __cplusplus
}
#endif
