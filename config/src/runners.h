// The two sheet runners behind the exports.
#pragma once
#include "QELClient.h"
#include "qel/wintypes.h"

namespace qel::config {

class COptPropSheet;

int RunConfigSheetModal(int startPage, bool topMost);
int RunConfigSheetEmbedded(int startPage, HWND hostWnd, bool topMost);
int DoConfigByUserHandle(DVR_USER_HANDLE user, HWND hostWnd, int startPage, int langType, BOOL topMost,
                         const WORD* ports, DWORD resMask);
// The sheet an embedded run keeps between calls, or null.
COptPropSheet* EmbeddedSheet();
// True while a modal sheet runs.
bool ModalRunOpen();

}  // namespace qel::config
