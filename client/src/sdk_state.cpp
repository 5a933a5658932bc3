/*
 * Keeps the library's process-wide state behind small accessors: a last error per thread, atomic
 * flags and wait settings, the notification window and message, and the PC's IPv4 text guarded by
 * a mutex. RefreshLocalIPv4 rewrites the fixed buffer in place, so a pointer from LocalIPv4Text
 * always points at the same storage. The time conversions wrap qel's own and turn NULL or a failed
 * conversion into -1 or FALSE.
 */
#include "sdk_state.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "qel/socket.h"
#include "qel/timeconv.h"
#include "qel/window.h"

namespace qel::client {

namespace {

// Each thread sees only its own code, so an error set on one thread never shows on another.
thread_local DWORD t_lastError = 0;

std::atomic<bool> g_started{false};
std::atomic<uint32_t> g_connectTimeoutMs{kDefaultConnectTimeoutMs};
std::atomic<uint32_t> g_connectRetries{0};

std::atomic<HWND> g_notifyWindow{nullptr};
std::atomic<UINT> g_notifyMessage{0};

// Written by the start of the kit, read by the stream families; the text lives
// in a fixed buffer so that pointers handed out stay valid.
std::mutex g_ipMu;
char g_localIPv4[16] = "127.0.0.1";

}  // namespace

DWORD LastError() { return t_lastError; }
void SetLastErr(DWORD code) { t_lastError = code; }

bool KitStarted() { return g_started.load(); }
void SetKitStarted(bool started) { g_started.store(started); }

uint32_t ConnectTimeout() { return g_connectTimeoutMs.load(std::memory_order_relaxed); }
uint32_t ConnectRetries() { return g_connectRetries.load(std::memory_order_relaxed); }

bool SetWaitParams(uint32_t timeoutMs, uint32_t retries) {
  // Only the upper bounds are checked here; the 300 ms minimum is applied by the exported setter
  // alone.
  if (timeoutMs > kMaxConnectTimeoutMs || retries > kMaxConnectRetries) return false;
  g_connectTimeoutMs.store(timeoutMs);
  g_connectRetries.store(retries);
  return true;
}

DebugPrinter& ClientDebug() {
  // Never destroyed: worker threads may still print while the process exits.
  static DebugPrinter* printer = new DebugPrinter(1, 0);
  return *printer;
}

void PrintWorkerException(const void* handle) {
  QEL_CLIENT_DEBUG(1, "this=%d, Exception", static_cast<int>(reinterpret_cast<intptr_t>(handle)));
}

void SetNotifyTarget(HWND window, UINT message) {
  // The message is stored before the window, so a NotifyApp that loads the new window also loads
  // the new message.
  g_notifyMessage.store(message);
  g_notifyWindow.store(window);
}

bool NotifyApp(uint32_t code, const void* handle) {
  const HWND window = g_notifyWindow.load();
  if (window == nullptr || !IsWindow(window)) return false;
  return PostWindowMessage(window, g_notifyMessage.load(), code,
                           reinterpret_cast<LPARAM>(handle));
}

const char* LocalIPv4Text() {
  std::lock_guard<std::mutex> lk(g_ipMu);
  return g_localIPv4;
}

void RefreshLocalIPv4() {
  const std::string text = FormatIPv4(LocalIPv4());
  if (text.empty() || text.size() >= sizeof g_localIPv4) return;
  std::lock_guard<std::mutex> lk(g_ipMu);
  std::memcpy(g_localIPv4, text.c_str(), text.size() + 1);
}

int64_t SystemTimeToUnix(const SYSTEMTIME* st) {
  int64_t seconds = 0;
  if (st == nullptr || !qel::SystemTimeToUnix(*st, &seconds)) return -1;
  return seconds;
}

BOOL UnixToSystemTime(int64_t seconds, SYSTEMTIME* st) {
  // Negative seconds are refused before qel's conversion is called.
  if (st == nullptr || seconds < 0) return FALSE;
  return qel::UnixToSystemTime(seconds, st) ? TRUE : FALSE;
}

}  // namespace qel::client
