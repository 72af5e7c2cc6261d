// Whole runs of fragsum in a folder of a test: the clock fixed at 21 December
// 1997, the screen kept as the piped form shows it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/screen.h"
#include "run/run.h"

namespace fragsum {

struct FolderRun {
  int status;
  std::string screen;
};

// Runs fragsum in `dir` on the command tail `tail`, with the settings of
// `env` besides the folder, the clock and the screen; the stderr line goes to
// `err` (none when null).
inline FolderRun RunInFolder(const std::filesystem::path& dir, const std::string& tail,
                             RunEnvironment env = {}, std::FILE* err = nullptr) {
  FixedClock clock("12-21-1997", 100);
  StringScreenSink sink;
  env.work_dir = dir.string();
  env.clock = &clock;
  env.screen_sink = &sink;
  env.err = err;
  const int status = RunFragsum(tail, env);
  return {status, sink.text};
}

// The bytes of a file (empty when it cannot be read).
inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes a file, making its folder when missing.
inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below `dir`, by its path relative to `dir`, with its bytes.
inline std::map<std::string, std::string> FilesBelow(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[std::filesystem::relative(entry.path(), dir).string()] = bytes.str();
  }
  return files;
}

// What a stream such as stderr received during an in-process run.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {}
  ~CapturedStream() { std::fclose(file_); }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;
  std::FILE* get() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

}  // namespace fragsum
