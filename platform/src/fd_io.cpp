#include "qel/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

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

std::string NotRegularFileText(const std::string& path, unsigned mode) {
  const char* kind = "a special file";
  if (S_ISDIR(mode)) kind = "a folder";
  if (S_ISFIFO(mode)) kind = "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) kind = "a device";
  if (S_ISSOCK(mode)) kind = "a socket";
  if (S_ISLNK(mode)) kind = "a symbolic link";
  return path + " is not a regular file (" + kind + ")";
}

int OpenRegularFile(const std::string& path, int flags, std::string* error) {
  const auto fail = [&](std::string why, int code) {
    if (error != nullptr) *error = std::move(why);
    errno = code;
    return -1;
  };
  // Looked at first, so that a device is never opened at all (opening some
  // has effects of its own).
  struct stat st {};
  const int at = (flags & O_NOFOLLOW) != 0 ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
  if (at != 0) {
    const int code = errno;
    return fail("cannot open " + path + ": " + std::strerror(code), code);
  }
  if (!S_ISREG(st.st_mode)) return fail(NotRegularFileText(path, st.st_mode), EINVAL);
  // Without waiting, in case a FIFO took the file's place since; checked again
  // on what was opened.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return fail("cannot open " + path + ": " + std::strerror(code), code);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(NotRegularFileText(path, st.st_mode), EINVAL);
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace qel
