// Positioned reads and writes of whole byte ranges, for the files of
// plrdata/, which are read and written whole.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace fragsum {

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
// Returns the count read, or -1 with errno set.
ssize_t ReadAt(int fd, char* data, size_t size, off_t offset);

// Writes all `size` bytes at `offset`. Returns 0, or the host error.
int WriteAt(int fd, const char* data, size_t size, off_t offset);

}  // namespace fragsum
