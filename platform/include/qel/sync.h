// Threads and synchronisation: the recursive lock that stands for a critical
// section, a Win32-style event, and a thread helper that runs its body inside a
// catch-all.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qel {

class DebugPrinter;

using RecursiveLock = std::recursive_mutex;
using LockGuard = std::lock_guard<std::recursive_mutex>;

// Auto-reset: a successful wait consumes the signal and releases one waiter.
// Manual-reset: stays signalled until Reset, releasing every waiter.
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits up to timeoutMs milliseconds (QEL_INFINITE: no limit). True when signalled.
  bool Wait(uint32_t timeoutMs);
  bool IsSet() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// Starts a thread running body() inside a catch-all. An exception that escapes
// the body is reported through the debug channel as exceptionText (for example
// "this=1234, Exception") and ends the thread quietly.
std::thread StartGuardedThread(std::function<void()> body, std::string exceptionText);
// The same, but the report goes through a library's debug printer at the given
// level, so it obeys that library's level and range settings. The printer must
// outlive the thread.
std::thread StartGuardedThread(std::function<void()> body, std::string exceptionText,
                               const DebugPrinter& printer, int level);

}  // namespace qel
