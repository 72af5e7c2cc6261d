/*
 * Multiplies the blocks statvfs leaves to unprivileged users by the fragment size, in 64 bits.
 */
#include "run/disk_room.h"

#include <sys/statvfs.h>

namespace fragsum {

bool DiskHasRoom(const std::string& folder, uint64_t bytes) {
  struct statvfs disk;
  return ::statvfs(folder.c_str(), &disk) == 0 && uint64_t{disk.f_bavail} * disk.f_frsize >= bytes;
}

}  // namespace fragsum
