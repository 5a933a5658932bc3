// What every part of the player library shares: its debug printer and the
// per-thread player error.
#pragma once
#include "qel/debug.h"

namespace qel::player {

// Debug trace levels of the player's messages.
enum TraceLevel { kTraceSevere = 1, kTraceError = 2, kTraceWarning = 3, kTraceInfo = 4, kTraceStream = 5 };

// The library's printer: level 0 and range 0 at load, so nothing prints until
// QEL_PLAYER_SetDebugPara is called.
DebugPrinter& PlayerDebug();

// The calling thread's last player error (0 when never set). Failures set it;
// successes leave it alone.
int LastError();
void SetLastError(int code);

}  // namespace qel::player
