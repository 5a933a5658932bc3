// The debug output channel: one line per message, to stderr or appended to the
// file named by QEL_DEBUG_FILE. One mutex serialises the writers and each line
// goes out in a single write, so lines from several threads (and, through
// O_APPEND, several processes) never interleave.
#include "qel/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qel {

namespace {

// The longest message a printer formats; longer output is cut, as the
// libraries' printers format into a 256-byte buffer.
constexpr size_t kMaxMessage = 255;

std::mutex g_outMu;
int g_openFd = -1;  // guarded by g_outMu

// The name g_openFd was opened by, guarded by g_outMu. Never destroyed: the
// kit's threads may still print while a process that ends with them running
// runs its static destructors.
std::string& OpenPathLocked() {
  static std::string* const path = new std::string;
  return *path;
}

// Whether the open descriptor still is the file that the name refers to (the
// file may have been removed or rotated away since it was opened).
bool StillSameFileLocked(const char* path) {
  struct stat byName {}, byFd {};
  return ::stat(path, &byName) == 0 && ::fstat(g_openFd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

// The descriptor for the current destination. QEL_DEBUG_FILE is read on every
// message so that a change (by a test, say) takes effect at once; the file stays
// open while the name still refers to it. Falls back to stderr when it cannot be opened.
int DestinationLocked() {
  const char* path = std::getenv("QEL_DEBUG_FILE");
  if (path == nullptr || *path == '\0') return STDERR_FILENO;
  std::string& openPath = OpenPathLocked();
  if (g_openFd < 0 || openPath != path || !StillSameFileLocked(path)) {
    if (g_openFd >= 0) ::close(g_openFd);
    g_openFd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    openPath = g_openFd >= 0 ? path : "";
  }
  return g_openFd >= 0 ? g_openFd : STDERR_FILENO;
}

void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing debug channel
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

void DebugOutput(std::string_view line) {
  std::string out(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::lock_guard<std::mutex> lk(g_outMu);
  WriteAll(DestinationLocked(), out.data(), out.size());
}

bool DebugPrinter::Enabled(int msgLevel) const {
  const int level = level_.load();
  if (msgLevel < 1) return false;
  return range_.load() != 0 ? msgLevel <= level : msgLevel == level;
}

void DebugPrinter::Print(int msgLevel, const char* fmt, ...) const {
  if (!Enabled(msgLevel)) return;
  char buf[kMaxMessage + 1] = {};
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n <= 0) return;
  DebugOutput(std::string_view(buf, std::min<size_t>(static_cast<size_t>(n), kMaxMessage)));
}

DebugPrinter& PlatformDebug() {
  // Severe errors and errors of the platform itself print unless turned down.
  static DebugPrinter printer(2, 1);
  return printer;
}

}  // namespace qel
