// Helpers the fuzz targets share: scratch folders, whole-file reads and
// writes, and a check that stops the fuzzer with a message when an
// invariant fails.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace fragsum::fuzz {

namespace fs = std::filesystem;

// Stops the fuzzer: the input that got here is kept as a crash.
[[noreturn]] inline void Broken(const std::string& what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
  std::abort();
}

inline void Expect(bool ok, const std::string& what) {
  if (!ok) Broken(what);
}

// A memory-backed folder when there is one: the targets write files on every
// input.
inline fs::path ScratchRoot() {
  if (const char* dir = std::getenv("FRAGSUM_FUZZ_TMP")) return dir;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec)) return "/dev/shm";
  return fs::temp_directory_path();
}

// A fresh empty folder of this process; `tag` tells folders of one process
// apart. Remove it with RemoveFolder.
inline fs::path FreshFolder(const std::string& tag) {
  static unsigned long serial = 0;
  fs::path dir = ScratchRoot() / ("fragsum-fuzz-" + std::to_string(::getpid()) + "-" + tag + "-" +
                                  std::to_string(serial++));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline void RemoveFolder(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// One folder for the whole life of the process, removed when it exits.
inline const fs::path& ProcessFolder() {
  // Never destroyed, so the exit handler can still use it.
  static const fs::path* dir = [] {
    const fs::path* made = new fs::path(FreshFolder("process"));
    std::atexit([] { RemoveFolder(ProcessFolder()); });
    return made;
  }();
  return *dir;
}

inline void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Broken("cannot write " + path.string());
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Caps every file this process writes at `bytes`: a write beyond it fails
// (EFBIG, a full disk to the run) rather than killing the process.
inline void CapFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bytes) bytes = limit.rlim_max;
  limit.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace fragsum::fuzz
