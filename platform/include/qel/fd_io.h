// Whole writes on a file descriptor, and opening files that must be regular.
#pragma once
#include <cstddef>
#include <string>

namespace qel {

// Writes all size bytes, going on after a partial write or an interrupted
// call; false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, size_t size);

// Opens path (open flags, e.g. O_RDONLY | O_NOFOLLOW) when it is a regular
// file, without ever waiting: a FIFO, a device, a folder or a socket is
// refused before it is opened, and the open itself cannot block on one put
// there in the meantime. -1 with the reason otherwise; errno is ENOENT when
// the file does not exist.
int OpenRegularFile(const std::string& path, int flags, std::string* error = nullptr);

// "PATH is not a regular file (a FIFO)" for a file of this st_mode.
std::string NotRegularFileText(const std::string& path, unsigned mode);

}  // namespace qel
