// Whether a disk has the room that files written ahead of their turn need:
// on a nearly full disk, which of two writers runs out first would depend on
// the threads, so there the run writes in turn.
#pragma once

#include <cstdint>
#include <string>

namespace fragsum {

// True when the disk of `folder` has at least `bytes` free for the run;
// false too when that cannot be told.
bool DiskHasRoom(const std::string& folder, uint64_t bytes);

}  // namespace fragsum
