// The folders under TMPDIR in which the threads that read levels ahead write
// the work files of their reports.
//
// A folder is named after the working folder of the run that made it
// (TMPDIR/fragsum-<device>-<inode>-XXXXXX, by the working folder's device
// and inode) and is locked (an exclusive flock on the folder itself) for as
// long as its thread reads. A thread removes its folder when it ends; a run
// that is killed cannot, and the next run in the same working folder, once
// it holds that folder's lock, removes every folder of that name whose lock
// it can take. So a folder of a live run is never removed: a run in another
// working folder has other names, and a run in this one waits for the lock
// of the working folder before it looks.
#pragma once

#include <string>

namespace fragsum {

// The start of the names of the thread folders of the working folder
// `work_folder` ("" is the current one), in `tmp_dir` ("" gives /tmp).
// Raises the failure of the host error when the working folder cannot be
// looked at.
std::string ThreadFolderPrefix(const std::string& tmp_dir, const std::string& work_folder);

// Removes the folders whose names begin with `prefix` (a path) and that no
// live run holds, with the files in them. Folders of another user, links and
// anything that cannot be removed are left as they are.
void RemoveLeftThreadFolders(const std::string& prefix);

// A thread folder: made, locked, and removed with every file in it when the
// object goes.
class ThreadFolder {
 public:
  ThreadFolder() = default;
  ~ThreadFolder();
  ThreadFolder(const ThreadFolder&) = delete;
  ThreadFolder& operator=(const ThreadFolder&) = delete;

  // Makes a new folder whose name begins with `prefix` and locks it; gives
  // its path. Raises the failure of the host error when it cannot be made.
  const std::string& Make(const std::string& prefix);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace fragsum
