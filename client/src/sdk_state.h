// Process-wide state of the client library: the per-thread last error, the
// started flag, the wait settings, the debug printer, the notification target,
// the PC's IPv4 address, and the time conversions several families share.
#pragma once
#include <cstdint>

#include "qel/debug.h"
#include "qel/wintypes.h"

namespace qel::client {

// ---- last error (per thread) ---------------------------------------------------
DWORD LastError();
void SetLastErr(DWORD code);
// Stores the outcome of an operation and returns TRUE when it is 0.
inline BOOL StoreResult(DWORD code) {
  SetLastErr(code);
  return code == 0 ? TRUE : FALSE;
}

// ---- kit state -------------------------------------------------------------------
bool KitStarted();
void SetKitStarted(bool started);

// ---- wait settings ------------------------------------------------------------------
inline constexpr uint32_t kDefaultConnectTimeoutMs = 5000;
inline constexpr uint32_t kMinConnectTimeoutMs = 300;
inline constexpr uint32_t kMaxConnectTimeoutMs = 60000;
inline constexpr uint32_t kMaxConnectRetries = 5;

uint32_t ConnectTimeout();  // ms, limit of every socket wait
uint32_t ConnectRetries();  // extra wait rounds after a time-out
// Accepts any time-out up to 60000 ms and retries up to 5; false (nothing
// changed) otherwise. Used to restore saved values after a long request.
bool SetWaitParams(uint32_t timeoutMs, uint32_t retries);

// ---- debug printer ----------------------------------------------------------------------
// Level 1, range 0 by default: severe errors print.
DebugPrinter& ClientDebug();
#define QEL_CLIENT_DEBUG(level, ...) ::qel::client::ClientDebug().Print(level, __VA_ARGS__)
// The message of a worker thread that caught an exception.
void PrintWorkerException(const void* handle);

// ---- notifications ----------------------------------------------------------------------
void SetNotifyTarget(HWND window, UINT message);
// Posts the registered message (wParam = code, lParam = handle) without waiting.
// False when no window is registered or it is gone.
bool NotifyApp(uint32_t code, const void* handle);

// ---- local address ---------------------------------------------------------------------
// The PC's IPv4 address as dotted text: "127.0.0.1" until the kit starts.
const char* LocalIPv4Text();
void RefreshLocalIPv4();

// ---- calendar time without time zones ----------------------------------------------------
// Seconds since 1970-01-01 00:00:00, or -1 for NULL or a time that does not convert.
int64_t SystemTimeToUnix(const SYSTEMTIME* st);
// FALSE for NULL or negative seconds.
BOOL UnixToSystemTime(int64_t seconds, SYSTEMTIME* st);

}  // namespace qel::client
