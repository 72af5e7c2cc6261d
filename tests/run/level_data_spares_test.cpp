// A level's JSON file is written beside its place and renamed in whole: a run
// killed at any moment leaves, for each level, the JSON file of the last
// finished run or of this one, or none (the level being read), never one cut
// short. The run is killed at random moments and right after random changes
// in html/, in turn and with the levels read side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/run_in_folder.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

namespace fragsum {
namespace {

namespace fs = std::filesystem;

#ifdef FRAGSUM_HAVE_JSON_PARSER

// Starts the built program in `dir` with FRAGSUM_THREADS=`threads`, its
// output thrown away.
pid_t StartProgram(const fs::path& dir, int threads) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("FRAGSUM_THREADS", std::to_string(threads).c_str(), 1);
    ::execl(FRAGSUM_BINARY, FRAGSUM_BINARY, static_cast<char*>(nullptr));
    ::_exit(122);
  }
  return pid;
}

// Kills `pid` with SIGKILL after the `after`-th change in the folder `html`
// that `watch` (an inotify descriptor watching it) reports, or when it ends
// first; returns once it has ended.
void KillAfterChanges(pid_t pid, int watch, int after) {
  alignas(inotify_event) char events[4096];
  int seen = 0;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    const ssize_t n = ::read(watch, events, sizeof events);
    if (n <= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      continue;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (++seen == after) ::kill(pid, SIGKILL);
    }
  }
}

TEST(LevelDataSparesTest, KilledRunLeavesNoJsonFileCutShort) {
  const fs::path dir = fs::temp_directory_path() /
                       ("fragsum-level-data-spares-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The example configuration, with the JSON files on.
  fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", dir / "fragsum.ini");
  // Levels of 100 players with long names: each JSON file is larger than
  // a writer's buffer, so it is written in several pieces.
  std::string log;
  for (int level = 0; level < 6; ++level) {
    log += "\x1d" + std::string(35, '\x1e') + "\x1f\r\n\x02Level " + std::to_string(level) +
           "\r\n";
    for (int i = 0; i < 100; ++i) {
      log += "P" + std::to_string(i) + std::string(4000, 'x') + " was ax-murdered by P" +
             std::to_string((i + 1 + level) % 100) + std::string(4000, 'x') + "\r\n";
    }
  }
  WriteBytes(dir / "qconsole.log", log);
  // A finished run first: its JSON files are the old ones of every later run.
  {
    int status = 0;
    ASSERT_EQ(::waitpid(StartProgram(dir, 1), &status, 0) > 0 && WIFEXITED(status) &&
                  WEXITSTATUS(status) == 0,
              true);
  }
  size_t finished = 0;
  for (const auto& entry : fs::directory_iterator(dir / "html")) {
    if (entry.path().extension() == ".json") ++finished;
  }
  ASSERT_EQ(finished, 7u);  // the levels and players.json

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, (dir / "html").c_str(),
                                IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE),
            0);
  std::mt19937 random(27);
  for (int trial = 0; trial < 60; ++trial) {
    const int threads = trial % 2 == 0 ? 1 : 8;
    SCOPED_TRACE("trial " + std::to_string(trial) + ", threads " + std::to_string(threads));
    const pid_t pid = StartProgram(dir, threads);
    if (trial % 3 == 2) {
      // A moment of the run's time (which is about 50 ms).
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    } else {
      KillAfterChanges(pid, watch, static_cast<int>(random() % 80) + 1);
    }
    for (char buffer[4096]; ::read(watch, buffer, sizeof buffer) > 0;) {
    }
    for (const auto& entry : fs::directory_iterator(dir / "html")) {
      if (entry.path().extension() != ".json") continue;
      const std::string bytes = ReadBytes(entry.path());
      EXPECT_TRUE(nlohmann::json::accept(bytes))
          << entry.path().filename() << " (" << bytes.size() << " bytes) does not parse";
    }
    if (HasFailure()) break;
  }
  ::close(watch);
  fs::remove_all(dir);
}

#else

TEST(LevelDataSparesTest, KilledRunLeavesNoJsonFileCutShort) {
  GTEST_SKIP() << "no JSON parser (nlohmann/json.hpp) to read the files back";
}

#endif

}  // namespace
}  // namespace fragsum
