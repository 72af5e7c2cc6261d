#include "run/folder_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "base/failure.h"
#include "base/stop_signal.h"

namespace fragsum {

FolderLocks::~FolderLocks() {
  for (const Held& held : held_) ::close(held.fd);
}

void FolderLocks::Open(const std::string& path, bool may_be_missing) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (may_be_missing && (errno == ENOENT || errno == ENOTDIR)) return;
    FailForErrno(errno, false, path);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, false, path);
  }
  for (const Held& held : held_) {
    if (held.device == st.st_dev && held.inode == st.st_ino) {
      // One lock serves the folder however it is reached: a second
      // descriptor of it would wait for the first.
      ::close(fd);
      return;
    }
  }
  held_.push_back({fd, path, static_cast<unsigned long long>(st.st_dev),
                   static_cast<unsigned long long>(st.st_ino)});
}

void FolderLocks::Take(const std::string& work_folder,
                       const std::vector<std::string>& inner_folders, std::FILE* err) {
  Open(work_folder.empty() ? "." : work_folder, false);
  for (const std::string& folder : inner_folders) Open(folder, true);
  std::sort(held_.begin(), held_.end(), [](const Held& a, const Held& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  });
  bool told = false;
  for (const Held& held : held_) {
    while (::flock(held.fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) FailForErrno(errno, false, held.path);
      if (!told && err != nullptr) {
        std::fprintf(err, "fragsum: another run is working in this folder; waiting for it to end\n");
        std::fflush(err);
      }
      told = true;
      CheckForStop();
      // Waiting in short sleeps rather than in flock keeps a stop signal
      // answered at once, since the handler lets system calls go on.
      const timespec pause = {0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
      CheckForStop();
    }
  }
}

}  // namespace fragsum
