// Win32-style event on a mutex and condition variable, and the guarded thread helper.
#include "qel/sync.h"

#include <chrono>
#include <utility>

#include "qel/debug.h"
#include "qel/wintypes.h"

namespace qel {

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    set_ = true;
  }
  // An auto-reset event releases one waiter; a manual one releases all of them.
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mu_);
  auto signalled = [this] { return set_; };
  if (timeoutMs == QEL_INFINITE) {
    cv_.wait(lk, signalled);
  } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), signalled)) {
    return false;
  }
  if (!manual_) set_ = false;
  return true;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lk(mu_);
  return set_;
}

namespace {

std::thread StartGuarded(std::function<void()> body, std::function<void()> report) {
  return std::thread([body = std::move(body), report = std::move(report)] {
    try {
      body();
    } catch (...) {
      // The thread ends quietly; reporting must not throw out of the thread either.
      try {
        report();
      } catch (...) {
      }
    }
  });
}

}  // namespace

std::thread StartGuardedThread(std::function<void()> body, std::string exceptionText) {
  return StartGuarded(std::move(body), [text = std::move(exceptionText)] { DebugOutput(text); });
}

std::thread StartGuardedThread(std::function<void()> body, std::string exceptionText,
                               const DebugPrinter& printer, int level) {
  return StartGuarded(std::move(body), [text = std::move(exceptionText), &printer, level] {
    printer.Print(level, "%s", text.c_str());
  });
}

}  // namespace qel
