#include "base/spare_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace fragsum {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

void SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void RemoveStaleSpare(const std::string& spare_path) {
  struct stat st;
  if (::lstat(spare_path.c_str(), &st) != 0) {
    // No folder to hold it is nothing there either: the first file the run
    // makes in that folder reports it.
    if (errno == ENOENT || errno == ENOTDIR) return;
    FailForErrno(errno, true, spare_path);
  }
  if (S_ISDIR(st.st_mode)) FailForErrno(EISDIR, true, spare_path);
  if (::unlink(spare_path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, true, spare_path);
}

SpareFiles::~SpareFiles() {
  for (size_t i = renamed_; i < spares_.size(); ++i) {
    if (!spares_[i].step) ::unlink(spares_[i].spare_path.c_str());
  }
}

void SpareFiles::AddStep(std::function<void()> step) { spares_.push_back({{}, {}, std::move(step)}); }

void SpareFiles::MoveToEnd(const std::string& final_path) {
  for (size_t i = renamed_; i < spares_.size(); ++i) {
    if (!spares_[i].step && spares_[i].final_path == final_path) {
      Spare moved = std::move(spares_[i]);
      spares_.erase(spares_.begin() + static_cast<std::ptrdiff_t>(i));
      spares_.push_back(std::move(moved));
      return;
    }
  }
}

void SpareFiles::Add(const std::string& spare_path, const std::string& final_path) {
  struct stat st;
  if (::lstat(final_path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) FailForOwnFileErrno(ELOOP, true, final_path);
    if (S_ISDIR(st.st_mode)) FailForErrno(EISDIR, true, final_path);
    if (!S_ISREG(st.st_mode)) FailForErrno(EINVAL, true, final_path);
  } else if (errno != ENOENT) {
    FailForErrno(errno, true, final_path);
  }
  RemoveStaleSpare(spare_path);
  spares_.push_back({spare_path, final_path, {}});
}

void SpareFiles::RenameAll() {
  for (; renamed_ < spares_.size(); ++renamed_) {
    const Spare& spare = spares_[renamed_];
    if (spare.step) {
      spare.step();
      continue;
    }
    if (::rename(spare.spare_path.c_str(), spare.final_path.c_str()) != 0) {
      FailForErrno(errno, true, spare.final_path);
    }
  }
  std::string synced;
  for (const Spare& spare : spares_) {
    if (spare.step) continue;
    const std::string folder = FolderOf(spare.final_path);
    if (folder == synced) continue;
    synced = folder;
    SyncFolderOf(spare.final_path);
  }
}

}  // namespace fragsum
