// Files closed off the critical path. Closing the last descriptor of a file
// that has been removed frees its blocks, which on a large file takes long
// (on ext4 with discard, longer still): a file handed to CloseLater is closed
// by a thread of its own while the run goes on.
#pragma once

#include <cstdint>

namespace fragsum {

// Closes `fd`, a file of `bytes` bytes that has been removed, soon, on
// another thread. While more than a bound of such bytes waits, or when no
// thread can be had, it is closed right here, so that a nearly full disk
// gets its room back as before.
void CloseLater(int fd, int64_t bytes);

}  // namespace fragsum
