// The debug output channel and the level/range filter of the libraries' debug printers.
//
// Levels: 0 none, 1 severe error, 2 error, 3 warning, 4 information, 5 stream trace.
// Range flag nonzero: print every message whose level is 1..level; zero: only
// messages of exactly that level.
//
// Output: one line per message to stderr, or appended to the file named by the
// environment variable QEL_DEBUG_FILE when it is set.
#pragma once
#include <atomic>
#include <string_view>

namespace qel {

// Writes one line (a newline is added when missing) to the debug channel.
void DebugOutput(std::string_view line);

class DebugPrinter {
 public:
  DebugPrinter(int level, int range) : level_(level), range_(range) {}
  void SetPara(int level, int range) {
    level_.store(level);
    range_.store(range);
  }
  int Level() const { return level_.load(); }
  int Range() const { return range_.load(); }
  // Whether a message of this level passes the filter.
  bool Enabled(int msgLevel) const;
  // Formats one line and writes it to the channel when the level passes.
  void Print(int msgLevel, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));

 private:
  std::atomic<int> level_;
  std::atomic<int> range_;
};

// The platform's own printer, used by the thread helper and other platform code.
DebugPrinter& PlatformDebug();

}  // namespace qel
