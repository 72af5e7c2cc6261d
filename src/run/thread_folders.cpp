/*
 * Names, locks, empties and removes the per-thread temporary folders. ThreadFolderPrefix builds
 * the name start that Make completes and that RemoveLeftThreadFolders searches for, so both must
 * be given the same prefix. The flock held through the folder's descriptor is the only sign that a
 * folder is in use, and each removal path keeps it until the folder is gone.
 */
#include "run/thread_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"

namespace fragsum {

namespace {

// Removes the plain entries of the open folder `fd` (its files; the threads
// make nothing else there) and closes it.
void EmptyAndClose(int fd) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and `fd` stays
  // usable for unlinkat.
  const int listing = ::dup(fd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
  ::close(fd);
}

}  // namespace

std::string ThreadFolderPrefix(const std::string& tmp_dir, const std::string& work_folder) {
  const std::string folder = work_folder.empty() ? "." : work_folder;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) FailForErrno(errno, false, folder);
  const std::string tmp = tmp_dir.empty() ? "/tmp" : tmp_dir;
  return tmp + "/fragsum-" + std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
         std::to_string(static_cast<unsigned long long>(st.st_ino)) + "-";
}

void RemoveLeftThreadFolders(const std::string& prefix) {
  // "/tmp/fragsum-5-12-" splits into the parent "/tmp" and the name start "fragsum-5-12-"; the
  // final dash keeps inode 12 from matching a folder of inode 123.
  const size_t slash = prefix.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : prefix.substr(0, slash);
  const std::string start = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return;
  const int listing = ::dup(parent_fd);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    ::close(parent_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, start.c_str(), start.size()) != 0) continue;
    // O_DIRECTORY and O_NOFOLLOW make the open fail on plain files and links, which are then
    // passed over.
    const int fd = ::openat(parent_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // A folder that a live thread holds, or one of another user, stays.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    // A flock belongs to the open file description, which duplicates share, so this one holds the
    // lock after EmptyAndClose closes `fd`.
    const int lock = ::dup(fd);
    EmptyAndClose(fd);
    ::unlinkat(parent_fd, entry->d_name, AT_REMOVEDIR);
    if (lock >= 0) ::close(lock);
  }
  ::closedir(dir);
  ::close(parent_fd);
}

ThreadFolder::~ThreadFolder() {
  if (fd_ < 0) return;
  // Emptied and removed while still locked, so that no other run takes it
  // for one left behind and removes it at the same time.
  const int fd = fd_;
  fd_ = -1;
  const int lock = ::dup(fd);
  EmptyAndClose(fd);
  ::rmdir(path_.c_str());
  if (lock >= 0) ::close(lock);
}

const std::string& ThreadFolder::Make(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) FailForErrno(errno, true, path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    // Saved first, since close and rmdir may change errno.
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::rmdir(path.c_str());
    FailForErrno(err, true, path);
  }
  // Set only once the lock is held, so after a failure the destructor finds no folder to remove.
  path_ = std::move(path);
  fd_ = fd;
  return path_;
}

}  // namespace fragsum
