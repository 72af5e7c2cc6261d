// Runs of fragsum on a disk of a test's own: a tmpfs of a given size in a
// mount namespace of the run's own, so that the disk fills wherever its size
// puts it.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "run/run_in_folder.h"

namespace fragsum {

// A run of the built program in a folder on a disk of `size` bytes of its
// own (a tmpfs in a mount namespace of the run's own); the folder's files
// after the run are copied to `out`. False when no such disk can be had.
// With `room` 0 or more, the run is one of this program's own, with files
// written ahead while the disk has `room` bytes free; its screen and stderr
// go to the files `out` + ".screen" and `out` + ".err".
inline bool RunOnSmallDisk(const std::filesystem::path& inputs, const std::filesystem::path& out,
                           const std::filesystem::path& tmp, int threads, size_t size, int& status,
                           int64_t room = -1) {
  namespace fs = std::filesystem;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const fs::path disk = inputs.parent_path() / "disk";
    std::error_code error;
    fs::create_directories(disk, error);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0) {
      ::_exit(125);
    }
    fs::copy(inputs, disk, fs::copy_options::recursive, error);
    if (error) ::_exit(124);
    const pid_t run = ::fork();
    if (run == 0 && room >= 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      RunEnvironment env;
      env.threads = threads;
      env.room_to_write_ahead = static_cast<uint64_t>(room);
      std::FILE* err = std::fopen((out.string() + ".err").c_str(), "wb");
      const FolderRun done = RunInFolder(disk, "", env, err);
      if (err != nullptr) std::fclose(err);
      WriteBytes(out.string() + ".screen", done.screen);
      ::_exit(done.status);
    }
    if (run == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::chdir(disk.c_str()) != 0) ::_exit(120);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::setenv("FRAGSUM_THREADS", std::to_string(threads).c_str(), 1);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::execl(FRAGSUM_BINARY, FRAGSUM_BINARY, static_cast<char*>(nullptr));
      ::_exit(122);
    }
    int run_status = 0;
    ::waitpid(run, &run_status, 0);
    fs::remove_all(out, error);
    fs::copy(disk, out, fs::copy_options::recursive, error);
    ::_exit(error ? 123 : WIFEXITED(run_status) ? WEXITSTATUS(run_status) : 126);
  }
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) return false;
  status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace fragsum
