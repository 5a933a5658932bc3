// Whole writes on a file descriptor.
#pragma once
#include <cstddef>

namespace qel {

// Writes all size bytes, going on after a partial write or an interrupted
// call; false when a write fails or writes nothing.
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace qel
