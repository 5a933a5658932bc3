#include "qel/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qel {

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    errno = 0;  // a write that stores nothing without an error leaves errno 0
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace qel
