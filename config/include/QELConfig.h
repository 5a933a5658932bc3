/* QELConfig: the ready-made configuration sheet for one logged-in device.
 *
 * Every export returns 1 on success and 0 on failure. The library keeps no
 * last error of its own: after a failed QEL_CONFIG_DoConfig login,
 * QEL_DVR_GetLastError gives the reason.
 *
 * The exports run on the caller's UI thread (a Qt application object is made
 * when the process has none). With hostWnd NULL the sheet runs modally and
 * the call returns when the user closes it; with hostWnd a window handle of
 * the platform registry that has a parent, the sheet takes that window's
 * place in its parent and the call returns at once. One configuration runs at
 * a time: a call made while a modal sheet is open returns 0. */
#pragma once
#include <stdint.h>

#include "QELClient.h"
#include "qel/wintypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ports: four port numbers (the device's data port first), or NULL for
 * 3720, 3722, 3720, 3721. resMask: resolutions the quality pages may offer
 * (bit 0 CIF, 1 SCIF, 2 1/2D1, 3 2CIF, 4 D1; QCIF always); 0 offers QCIF only.
 * langType: 0 automatic, 1 the built-in Chinese texts, 2 the language file. */
QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfigByUserHandle(DVR_USER_HANDLE userHandle, HWND hostWnd, int startPage,
                                                        int langType, BOOL topMost, const WORD* ports,
                                                        DWORD resMask);
QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfigByRealHandle(DVR_REAL_HANDLE realHandle, HWND hostWnd, int startPage,
                                                        int langType, BOOL topMost, const WORD* ports,
                                                        DWORD resMask);
/* Logs in, runs the sheet modally and logs out again. */
QEL_EXPORT int QEL_CALL QEL_CONFIG_DoConfig(const char* host, int port, const char* user, const char* password,
                                            int startPage, int langType, BOOL topMost, const WORD* ports,
                                            DWORD resMask);

#ifdef __cplusplus
}
#endif
