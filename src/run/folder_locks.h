// The locks a run holds on the folders it writes: its working folder and the
// folders `html` and `plrdata` resolve to (either may be a link, and two
// working folders may share one through links). Each folder is locked by a
// descriptor of its own (an exclusive flock on the folder itself, so no file
// is added to it), all of them in one order, by device and inode, so that
// two runs never wait on each other in a circle; a folder reached twice is
// locked once. Runs that share any folder run one after the other.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace fragsum {

class FolderLocks {
 public:
  FolderLocks() = default;
  // Lets every lock go.
  ~FolderLocks();
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;

  // Takes the lock of the working folder `work_folder` and of each folder
  // of `inner_folders` that stands as a folder (one that is missing or is
  // not a folder is not written into: the run fails on its first file
  // there). Waits for a run that holds any of them, telling so in one line
  // on `err` (may be null); a stop signal ends the wait. A folder that
  // cannot be opened or locked raises the failure of its host error.
  void Take(const std::string& work_folder, const std::vector<std::string>& inner_folders,
            std::FILE* err);

 private:
  struct Held {
    int fd;
    std::string path;
    unsigned long long device;
    unsigned long long inode;
  };
  // Opens `path` and adds it unless a folder of the same device and inode
  // is there already; with `may_be_missing`, a missing folder or one that
  // is not a folder is passed over.
  void Open(const std::string& path, bool may_be_missing);
  std::vector<Held> held_;
};

}  // namespace fragsum
