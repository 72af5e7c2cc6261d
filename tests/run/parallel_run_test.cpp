// Levels read side by side give every file, the screen, stderr and the exit
// status of the run in turn: on generated logs of the three shapes, on small
// logs whose level boundaries are out of the ordinary, and with a failure or a
// stop planted in an early, a middle and the last level. Two faults planted in
// the taking over of levels show that the comparison would catch them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/level_boundary.h"
#include "run/level_committer.h"
#include "run/run_in_folder.h"
#include "run/small_disk.h"
#include "run/worker_count.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const std::string kSeparator = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n";
const int kThreadCounts[] = {1, 2, 8};

std::string Level(const std::string& title) { return kSeparator + "\x02" + title + "\r\n"; }

std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\r\n";
  return text;
}

std::string GeneratedLog(const std::string& options) {
  const fs::path path = fs::temp_directory_path() /
                        ("fragsum-parallel-genlog-" + std::to_string(::getpid()) + ".log");
  const std::string command = std::string(FRAGSUM_GENLOG) + " " + options + " -o " + path.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string log = ReadBytes(path);
  fs::remove(path);
  return log;
}

// `log` with `level` put in before its level separator number `at` (0-based;
// past the last one: at the end).
std::string WithLevelAt(const std::string& log, size_t at, const std::string& level) {
  size_t start = 0;
  size_t seen = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (IsLevelSeparator(line) && seen++ == at) {
      return log.substr(0, start) + level + log.substr(start);
    }
    start = end;
  }
  return log + level;
}

size_t SeparatorCount(const std::string& log) {
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsLevelSeparator(line)) ++count;
  }
  return count;
}

using Files = std::map<std::string, std::string>;

// What a run leaves: its status, screen, stderr and every file of its folder.
struct Outcome {
  int status = -1;
  std::string screen;
  std::string err;
  Files files;
};

// Everything that differs between two outcomes, for the failure message.
std::string Differences(const Outcome& a, const Outcome& b) {
  std::string text;
  if (a.status != b.status) text += "status " + std::to_string(a.status) + " / " + std::to_string(b.status) + "\n";
  if (a.screen != b.screen) text += "screen:\n" + a.screen + "---\n" + b.screen;
  if (a.err != b.err) text += "stderr: " + a.err + " / " + b.err;
  for (const auto& [name, bytes] : a.files) {
    auto other = b.files.find(name);
    if (other == b.files.end()) {
      text += name + " only in the first\n";
    } else if (other->second != bytes) {
      text += name + " differs (" + std::to_string(bytes.size()) + " / " +
              std::to_string(other->second.size()) + " bytes)\n";
    }
  }
  for (const auto& [name, bytes] : b.files) {
    if (a.files.count(name) == 0) text += name + " only in the second\n";
  }
  return text;
}

class ParallelRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-parallel-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override {
    fs::remove_all(base_);
  }

  // A folder with the example configuration, `log` and files of an earlier
  // run (by their names in the folder).
  fs::path Folder(const std::string& name, const std::string& log, const Files& earlier = {}) {
    const fs::path dir = base_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", dir / "fragsum.ini");
    WriteBytes(dir / "qconsole.log", log);
    for (const auto& [file, bytes] : earlier) WriteBytes(dir / file, bytes);
    return dir;
  }

  // A run in its own copy of the folder, in this process.
  Outcome RunIn(const std::string& log, const Files& earlier, int threads,
                RunEnvironment env = {}) {
    const fs::path dir = Folder("run", log, earlier);
    env.threads = threads;
    LevelCounts counts;
    env.level_counts = &counts;
    std::FILE* err = std::tmpfile();
    const FolderRun run = RunInFolder(dir, "", env, err);
    Outcome outcome;
    outcome.status = run.status;
    outcome.screen = run.screen;
    std::fflush(err);
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) outcome.err.push_back(static_cast<char>(c));
    std::fclose(err);
    outcome.files = FilesBelow(dir);
    counts_[threads] = counts;
    return outcome;
  }

  // A run of the built program in its own copy of the folder, with
  // FRAGSUM_THREADS and a file size limit; the screen line with the timer,
  // which the clock decides, is left out. The threads' folders go into a
  // TMPDIR of the test's own, which the run must leave empty.
  Outcome RunProgram(const std::string& log, int threads, rlim_t file_size_limit,
                     const Files& earlier = {}) {
    const pid_t pid = StartProgram(Folder("program", log, earlier), threads, file_size_limit);
    Outcome outcome;
    ::waitpid(pid, &outcome.status, 0);
    std::istringstream screen(ReadBytes(base_ / "program.out"));
    for (std::string line; std::getline(screen, line);) {
      if (line.rfind("DONE! (With timer value of :", 0) != 0) outcome.screen += line + "\n";
    }
    outcome.err = ReadBytes(base_ / "program.err");
    outcome.files = FilesBelow(base_ / "program");
    EXPECT_TRUE(fs::is_empty(base_ / "program-tmp")) << "a folder of a thread stays";
    return outcome;
  }

  // Starts the built program in `dir` (see RunProgram).
  pid_t StartProgram(const fs::path& dir, int threads, rlim_t file_size_limit) {
    const std::string out = (base_ / "program.out").string();
    const std::string err = (base_ / "program.err").string();
    const std::string tmp = (base_ / "program-tmp").string();
    fs::create_directories(tmp);
    const std::string threads_text = std::to_string(threads);
    pid_t pid = ::fork();
    if (pid == 0) {
      int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      ::setenv("FRAGSUM_THREADS", threads_text.c_str(), 1);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      rlimit limit = {file_size_limit, file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
      ::execl(FRAGSUM_BINARY, FRAGSUM_BINARY, static_cast<char*>(nullptr));
      ::_exit(122);
    }
    return pid;
  }

  // Runs on `log` with 1, 2 and 8 threads and expects the same outcome of
  // each; gives the outcome of the run in turn.
  Outcome ExpectSameOutcome(const std::string& what, const std::string& log,
                            const Files& earlier = {}, RunEnvironment env = {}) {
    const Outcome in_turn = RunIn(log, earlier, 1, env);
    for (int threads : kThreadCounts) {
      if (threads == 1) continue;
      const Outcome side_by_side = RunIn(log, earlier, threads, env);
      EXPECT_TRUE(Differences(in_turn, side_by_side).empty())
          << what << " with " << threads << " threads:\n"
          << Differences(in_turn, side_by_side);
    }
    return in_turn;
  }

  // The last runs read their levels side by side, with 2 and 8 threads:
  // nearly every level was taken over from a thread (a few may repeat the
  // last line before them and be read again in turn), some spilled when
  // `spills`; with 1 thread none was read ahead.
  void ExpectReadSideBySide(const std::string& what, bool spills) {
    for (int threads : kThreadCounts) {
      const LevelCounts& c = counts_[threads];
      SCOPED_TRACE(what + " with " + std::to_string(threads) + " threads");
      if (threads == 1) {
        EXPECT_EQ(c.counting_taken + c.counting_in_turn + c.writing_taken + c.writing_in_turn, 0);
        continue;
      }
      EXPECT_GT(c.counting_taken, 0);
      EXPECT_EQ(c.counting_in_turn, 0);
      EXPECT_GT(c.writing_taken, 0);
      EXPECT_LE(c.writing_in_turn * 50, c.writing_taken);
      EXPECT_EQ(c.writing_spilled > 0, spills) << c.writing_spilled;
    }
  }

  fs::path base_;
  // How the last run with so many threads read its levels.
  std::map<int, LevelCounts> counts_;
};

// A log of generated levels with a few of its own around them.
std::string SmallLog() {
  return GeneratedLog("--seed 21 --levels 12 --players 10 --lines 300");
}

// A level whose report fails: Phantom's kills of Baron pass 32767 only when
// the statistics add up the two weapons.
std::string OverflowingReportLevel() {
  return Level("overflow") + Repeat("Baron was ax-murdered by Phantom", 20000) +
         Repeat("Baron chewed on Phantom's boomstick", 20000);
}

// A level in which Zed kills: with a players.dat whose Zed has the most kills
// 32 bits hold, that booking fails.
const char kZed[] = "Zed";
std::string BookingLevel() {
  return Level("booking") + "Zed entered the game\r\nBaron entered the game\r\n" +
         Repeat("Baron was ax-murdered by Zed", 3);
}

Files PlayersWithFullZed() {
  std::string record(36, '\0');
  std::string name = kZed;
  name.resize(20, ' ');
  std::memcpy(&record[0], name.data(), 20);
  const int32_t numbers[4] = {2147483647, 0, 1000, 0};
  std::memcpy(&record[20], numbers, sizeof numbers);
  return {{"plrdata/players.dat", record}};
}

TEST(WorkerCountTest, ThreadsFromTheVariableAndTheQuota) {
  struct Case {
    const char* text;
    int threads;
  };
  for (const Case& c : {Case{"1", 1}, Case{"8", 8}, Case{"64", 64}, Case{"1000", kMostThreads},
                        Case{"0", 0}, Case{"", 0}, Case{"-2", 0}, Case{"4x", 0}, Case{" 4", 0},
                        Case{"99999999999", kMostThreads}, Case{"007", 7}}) {
    EXPECT_EQ(ThreadsFromText(c.text), c.threads) << '"' << c.text << '"';
  }
  EXPECT_EQ(CpusOfQuota(200000, 100000), 2);
  EXPECT_EQ(CpusOfQuota(150000, 100000), 2);  // a part of a CPU counts as one
  EXPECT_EQ(CpusOfQuota(50000, 100000), 1);
  EXPECT_EQ(CpusOfQuota(-1, 100000), 0);      // no quota
  EXPECT_EQ(CpusOfQuota(100000, 0), 0);
  EXPECT_GE(ThreadsToUse(ReadHostEnvironment()), 1);
  // One reader beside the run's own thread gains nothing: two CPUs or fewer
  // read in turn.
  const int cpus[][2] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {15, 15}, {1000, kMostThreads}};
  for (const auto& [given, threads] : cpus) EXPECT_EQ(ThreadsForCpus(given), threads) << given;
}

TEST_F(ParallelRunTest, GeneratedShapesGiveTheOutcomeOfTheRunInTurn) {
  struct Shape {
    const char* name;
    const char* options;
    bool spills;
  };
  for (const Shape& shape : {
           Shape{"standard", "--seed 11 --levels 30 --players 20 --lines 400", false},
           // Levels whose effects outgrow what a thread holds in memory.
           Shape{"few levels", "--seed 12 --levels 3 --players 30 --lines 40000", true},
           Shape{"many levels", "--seed 13 --levels 600 --players 4 --lines 30", false},
           Shape{"line feeds, no start-up", "--seed 14 --levels 20 --lf --no-startup --nq", false},
       }) {
    const std::string log = GeneratedLog(shape.options);
    RunEnvironment env;
    // What spills is the effects but the page and JSON file: a smaller
    // bound than the run's makes these levels' spill.
    if (shape.spills) env.level_held_in_memory = 64 << 10;
    const Outcome fresh = ExpectSameOutcome(shape.name, log, {}, env);
    EXPECT_EQ(fresh.status, 0) << shape.name << fresh.err;
    ExpectReadSideBySide(shape.name, shape.spills);
    // Again over the pages and player files of the earlier run: its
    // bookings rate on, and its record of booked logs books nothing twice.
    Files earlier = fresh.files;
    earlier.erase("qconsole.log");
    earlier.erase("fragsum.ini");
    ASSERT_EQ(earlier.count("plrdata/booked.dat"), 1u) << shape.name;
    const Outcome again = ExpectSameOutcome(std::string(shape.name) + ", again", log, earlier, env);
    ExpectReadSideBySide(std::string(shape.name) + ", again", shape.spills);
    EXPECT_NE(again.screen.find("already booked"), std::string::npos) << shape.name;
  }
}

TEST_F(ParallelRunTest, LevelBoundariesOutOfTheOrdinary) {
  const std::string chat = "Baron entered the game\r\nPhantom entered the game\r\n"
                           "\x01" "Baron: hello\r\nPhantom: gg\r\n";
  const std::string kills = Repeat("Baron was ax-murdered by Phantom", 4);
  struct Case {
    const char* name;
    std::string log;
  };
  for (const Case& c : {
           Case{"no level", "a line\r\nanother\r\n"},
           Case{"a separator and no title", "a line\r\n" + kSeparator + "the end\r\n"},
           Case{"lines before the first level", Repeat("Baron was ax-murdered by Phantom", 3) +
                                                    Level("e1m1") + chat + kills},
           // A second separator before the title is consumed with it: the
           // separators and the levels no longer pair up.
           Case{"two separators before a title",
                Level("e1m1") + chat + kSeparator + Level("e1m2") + kills + Level("e1m3") + chat},
           Case{"a separator as the last line", Level("e1m1") + chat + kSeparator},
           Case{"a title as the last line", Level("e1m1") + chat + Level("e1m2")},
           Case{"levels that begin back to back", Level("e1m1") + Level("e1m2") + Level("e1m3") + chat},
           // A ping block reads on over the separator of the next level.
           Case{"a ping block over a separator",
                Level("e1m1") + chat + "Client ping times:\r\n  50 Baron\r\n" + Level("e1m2") +
                    kills + Level("e1m3") + chat},
           // The first speech and chat of a level repeat the last ones of
           // the level before, which the repeat filter drops.
           Case{"a repeat across a boundary", Level("e1m1") + chat + Level("e1m2") + chat + kills +
                                                 Level("e1m3") + chat},
           Case{"line feeds alone", Level("e1m1") + "Baron entered the game\nPhantom: hi\n" +
                                        Level("e1m2") + "\x01" "Phantom: gg\n"},
       }) {
    ExpectSameOutcome(c.name, c.log);
  }
}

TEST_F(ParallelRunTest, FailuresPlantedInEarlyMiddleAndLastLevels) {
  const std::string log = SmallLog();
  const size_t levels = SeparatorCount(log);
  for (size_t at : {size_t{1}, levels / 2, levels}) {
    const std::string where = " before separator " + std::to_string(at);
    const Outcome overflow =
        ExpectSameOutcome("report overflow" + where, WithLevelAt(log, at, OverflowingReportLevel()));
    EXPECT_EQ(overflow.status, 1);
    EXPECT_NE(overflow.screen.find("Unrecoverable error-- 6"), std::string::npos) << where;

    const Outcome booking = ExpectSameOutcome(
        "failed booking" + where, WithLevelAt(log, at, BookingLevel()), PlayersWithFullZed());
    EXPECT_EQ(booking.status, 1);
    EXPECT_NE(booking.screen.find("Unrecoverable error-- 6"), std::string::npos) << where;
  }
  // The new players.dat cannot be written whole.
  RunEnvironment full;
  full.players_write_stop = 1000;
  EXPECT_EQ(ExpectSameOutcome("players.dat on a full disk", log, {}, full).status, 1);
}

TEST_F(ParallelRunTest, FailedReportKeepsTheLastRunsFilesOfTheLevelsAfterIt) {
  // The failing report is one of eight players, written while the next level
  // is read; the last run's page and JSON file of that next level both stay.
  std::string crowd;
  for (const char* name : {"Ash", "Bolt", "Cole", "Dusk", "Echo", "Fang"}) {
    crowd += Repeat(std::string(name) + " was ax-murdered by Phantom", 2);
  }
  const std::string log = SmallLog();
  const size_t at = SeparatorCount(log) / 2;
  const std::string failing = WithLevelAt(log, at, OverflowingReportLevel() + crowd);
  const Outcome last = RunIn(log, {}, 1);
  ASSERT_EQ(last.status, 0) << last.err;
  Files earlier;
  for (const auto& [name, bytes] : last.files) {
    if (name.rfind("html/", 0) == 0 || name.rfind("plrdata/", 0) == 0) earlier[name] = bytes;
  }
  const Outcome failed = ExpectSameOutcome("report overflow over the last run's files", failing, earlier);
  EXPECT_EQ(failed.status, 1);
  size_t kept = 0;
  for (const auto& [name, bytes] : earlier) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".htm") != 0) continue;
    auto page = failed.files.find(name);
    if (page == failed.files.end() || page->second != bytes) continue;
    const std::string data = name.substr(0, name.size() - 4) + ".json";
    if (earlier.count(data) == 0) continue;
    ++kept;
    EXPECT_EQ(failed.files.count(data), 1u) << data << " went while its page stayed";
  }
  EXPECT_GT(kept, 0u);
}

TEST_F(ParallelRunTest, StopsPlantedInEarlyMiddleAndLastLevels) {
  const std::string log = SmallLog();
  for (int level : {0, 6, 13}) {
    RunEnvironment stop;
    stop.at_level_start = [level](int level_index) {
      if (level_index == level) ::raise(SIGINT);
    };
    const Outcome stopped = ExpectSameOutcome("stop at level " + std::to_string(level), log,
                                              PlayersWithFullZed(), stop);
    EXPECT_EQ(stopped.status, 130) << level;
  }
}

TEST_F(ParallelRunTest, FileSizeLimitStrikesAlikeWithEveryThreadCount) {
  // Limits below the largest page, so that the first file to outgrow one
  // fails with failure 61 somewhere along the log.
  const std::string log = SmallLog();
  const Outcome in_turn = RunProgram(log, 1, RLIM_INFINITY);
  ASSERT_TRUE(WIFEXITED(in_turn.status) && WEXITSTATUS(in_turn.status) == 0) << in_turn.err;
  size_t largest = 0;
  for (const auto& [name, bytes] : in_turn.files) {
    if (name.rfind("html/level", 0) == 0) largest = std::max(largest, bytes.size());
  }
  for (rlim_t limit : {rlim_t{largest / 3}, rlim_t{largest * 2 / 3}, rlim_t{largest - 1}}) {
    const Outcome expected = RunProgram(log, 1, limit);
    EXPECT_TRUE(WIFEXITED(expected.status) && WEXITSTATUS(expected.status) == 1) << expected.err;
    EXPECT_NE(expected.screen.find("Unrecoverable error-- 61"), std::string::npos);
    for (int threads : {2, 8}) {
      const Outcome side_by_side = RunProgram(log, threads, limit);
      EXPECT_TRUE(Differences(expected, side_by_side).empty())
          << "limit " << limit << " with " << threads << " threads:\n"
          << Differences(expected, side_by_side);
    }
  }
}

TEST_F(ParallelRunTest, FileSizeLimitsAtRandomByteCountsGiveTheRunInTurns) {
  // Any file may be the first to outgrow the limit: a page a thread writes
  // ahead, its JSON file, OUT.txt or a work file. The level is then read
  // again in turn, with no file of a later level left, and fails where the
  // run in turn fails.
  const std::string log = SmallLog();
  const Outcome whole = RunProgram(log, 1, RLIM_INFINITY);
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.err;
  size_t largest = 0;
  for (const auto& [name, bytes] : whole.files) largest = std::max(largest, bytes.size());
  std::mt19937 random(24);
  std::uniform_int_distribution<size_t> limits(512, largest);
  for (int i = 0; i < 8; ++i) {
    const rlim_t limit = limits(random);
    const Outcome expected = RunProgram(log, 1, limit);
    const Outcome side_by_side = RunProgram(log, 8, limit);
    EXPECT_TRUE(Differences(expected, side_by_side).empty())
        << "limit " << limit << " with 8 threads:\n"
        << Differences(expected, side_by_side);
  }
}

TEST_F(ParallelRunTest, FullDiskAtRandomSizesGivesTheRunInTurns) {
  // The disk fills up wherever its size puts it: on a page a thread writes
  // ahead, a JSON file, OUT.txt, showline.tmp or players.dat. The files, the
  // status and the thread folders left are those of the run in turn.
  const fs::path tmp = base_ / "disk-tmp";
  fs::create_directories(tmp);
  int status = 0;
  std::mt19937 random(25);
  // With `room` 0 or more, files are written ahead while the disk has that
  // much room, so on any disk here: the files of the levels in flight, and
  // the page and JSON file of the level taken over, take room the run's own
  // writes need, and the disk fills on OUT.txt, showline.tmp, a work file or
  // a page written in turn rather than on a file written ahead. The screen
  // and stderr are then compared too.
  const auto sweep = [&](const fs::path& inputs, int64_t room, int disks, size_t from) {
    ASSERT_TRUE(RunOnSmallDisk(inputs, base_ / "whole", tmp, 1, size_t{64} << 20, status));
    ASSERT_EQ(status, 0);
    size_t total = 0;
    for (const auto& [name, bytes] : FilesBelow(base_ / "whole")) total += bytes.size();
    size_t inputs_size = 0;
    for (const auto& [name, bytes] : FilesBelow(inputs)) inputs_size += bytes.size();
    // Disks of up to `from` bytes less than the whole run takes, and room
    // for the inputs.
    const size_t least = from < total ? std::max(inputs_size, total - from) : inputs_size;
    std::uniform_int_distribution<size_t> sizes(least + 4096, total + 4096);
    int failed = 0;
    for (int i = 0; i < disks; ++i) {
      const size_t size = sizes(random);
      Outcome outcomes[2];
      int k = 0;
      for (int threads : {1, 8}) {
        ASSERT_TRUE(
            RunOnSmallDisk(inputs, base_ / "out", tmp, threads, size, outcomes[k].status, room));
        outcomes[k].files = FilesBelow(base_ / "out");
        if (room >= 0) {
          outcomes[k].screen = ReadBytes(base_ / "out.screen");
          outcomes[k].err = ReadBytes(base_ / "out.err");
        }
        ++k;
        EXPECT_TRUE(fs::is_empty(tmp)) << "a thread folder stays";
      }
      failed += outcomes[0].status != 0;
      EXPECT_TRUE(Differences(outcomes[0], outcomes[1]).empty())
          << "a disk of " << size << " bytes, room " << room << ", 8 threads:\n"
          << Differences(outcomes[0], outcomes[1]);
    }
    EXPECT_GT(failed, 0) << "no disk was small enough";
  };
  const fs::path inputs = Folder("inputs", SmallLog());
  if (!RunOnSmallDisk(inputs, base_ / "whole", tmp, 1, size_t{64} << 20, status)) {
    GTEST_SKIP() << "no disk of a test's own (a tmpfs in a mount namespace) can be had here";
  }
  sweep(inputs, -1, 8, SIZE_MAX);
  sweep(inputs, 0, 40, SIZE_MAX);
  // Pages larger than the buffer of a page written in turn.
  sweep(Folder("inputs", GeneratedLog("--seed 42 --levels 10 --players 24 --lines 4000")), 0, 40,
        SIZE_MAX);
}

TEST_F(ParallelRunTest, KilledRunLeavesEveryPageWholeTheOldOrTheNew) {
  // Over the pages of a run of another log, killed at random moments: each
  // page and JSON file is the last run's or this run's, whole (a JSON file
  // may be gone: it goes when its level begins).
  const std::string old_log = GeneratedLog("--seed 41 --levels 10 --players 8 --lines 300");
  const std::string log = GeneratedLog("--seed 42 --levels 10 --players 24 --lines 4000");
  Files old = RunProgram(old_log, 1, RLIM_INFINITY).files;
  old.erase("qconsole.log");
  const auto started = std::chrono::steady_clock::now();
  const Files now = RunProgram(log, 1, RLIM_INFINITY, old).files;
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(9);
  std::uniform_int_distribution<int64_t> moments(0, took.count());
  for (int threads : {1, 8}) {
    for (int i = 0; i < 6; ++i) {
      const int64_t moment = moments(random);
      const fs::path dir = Folder("program", log, old);
      const pid_t pid = StartProgram(dir, threads, RLIM_INFINITY);
      std::this_thread::sleep_for(std::chrono::microseconds(moment));
      ::kill(pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      for (const auto& [name, bytes] : FilesBelow(dir)) {
        const bool page = name.rfind("html/level", 0) == 0 &&
                          (name.size() > 4 && (name.compare(name.size() - 4, 4, ".htm") == 0 ||
                                               name.compare(name.size() - 5, 5, ".json") == 0));
        if (!page || name == "html/levelindex.htm" || name == "html/levelindex.json") continue;
        const bool was = old.count(name) != 0 && old.at(name) == bytes;
        const bool is = now.count(name) != 0 && now.at(name) == bytes;
        EXPECT_TRUE(was || is) << name << " cut, " << threads << " threads, killed after "
                               << moment << " us";
      }
      fs::remove_all(base_ / "program-tmp");  // what a killed run leaves goes with the next
    }
  }
}

TEST_F(ParallelRunTest, FaultsPlantedInTheTakingOverAreCaught) {
  const std::string log = SmallLog();
  RunEnvironment fault;
  // 1: a level's effects carried out before its start.
  fault.commit_fault = 1;
  Outcome in_turn = RunIn(log, {}, 1, fault);
  EXPECT_FALSE(Differences(in_turn, RunIn(log, {}, 8, fault)).empty());
  // 2: the whole page written ahead of a level a booking fails in, not the
  // part the run in turn had written.
  fault.commit_fault = 2;
  const std::string failing = WithLevelAt(log, SeparatorCount(log) / 2, BookingLevel());
  in_turn = RunIn(failing, PlayersWithFullZed(), 1, fault);
  EXPECT_FALSE(Differences(in_turn, RunIn(failing, PlayersWithFullZed(), 8, fault)).empty());
}

TEST_F(ParallelRunTest, ThreadsTheHostCannotStartLeaveTheOutcomeOfTheRunInTurn) {
  // None, one or three of the threads asked for can be started: the levels
  // are read with those there are, the rest in turn.
  const std::string log = SmallLog();
  for (int startable : {0, 1, 3}) {
    RunEnvironment env;
    env.threads_startable = startable;
    ExpectSameOutcome(std::to_string(startable) + " threads startable", log, {}, env);
  }
}

TEST_F(ParallelRunTest, SpilledEffectsThatCannotBeReadBackEndTheRunWithAFailure) {
  // Levels whose held effects outgrow memory go on in a file; reading that
  // file back fails as on a bad disk. The run ends through the error handler
  // with the host's error, as any failure does (the work files written so far
  // stay), and leaves no folder of its threads in TMPDIR.
  const std::string log = GeneratedLog("--seed 12 --levels 3 --players 30 --lines 40000");
  const fs::path tmp = base_ / "tmp";
  fs::create_directories(tmp);
  for (int threads : {2, 8}) {
    RunEnvironment env;
    env.host = ReadHostEnvironment();
    env.host.tmp_dir = tmp.string();
    env.spill_read_fails = true;
    env.level_held_in_memory = 64 << 10;
    const Outcome failed = RunIn(log, {}, threads, env);
    const std::string what = std::to_string(threads) + " threads";
    EXPECT_EQ(failed.status, 1) << what;
    EXPECT_NE(failed.screen.find("Unrecoverable error-- 75"), std::string::npos) << what << failed.screen;
    EXPECT_NE(failed.err.find("that holds a level's effects: Input/output error"), std::string::npos)
        << what << failed.err;
    EXPECT_TRUE(fs::is_empty(tmp)) << what << " left " << fs::directory_iterator(tmp)->path();
  }
}

TEST_F(ParallelRunTest, ProgressLinesOfLongTitlesLeaveTheScreenOfEveryDraw) {
  // A title that wraps leaves on the screen what every progress draw of its
  // level wrote, not only the last one: with a 69-byte title the row ends
  // "- line: 9" and the next begins " 10". The level follows one of eight
  // players, whose report is written while the next level is read.
  std::string crowd = Level("crowd");
  for (const char* name : {"Ash", "Bolt", "Cole", "Dusk", "Echo", "Fang", "Baron", "Phantom"}) {
    crowd += std::string(name) + " entered the game\r\n";
  }
  crowd += Repeat("Baron was ax-murdered by Phantom", 3);
  const int crowd_lines = 1 + 8 + 3;
  // Without the player file, whose every writing waits for the disk.
  std::string ini = ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini");
  ini.replace(ini.find("flags=1023"), 10, "flags=767");
  const Files earlier = {{"fragsum.ini", ini}};
  const int titled_lines = 1 + 104;  // the line numbers pass 9 and 99
  for (size_t length = 55; length <= 160; ++length) {
    std::string title;
    for (size_t i = 0; i < length; ++i) title += static_cast<char>('a' + i % 26);
    const std::string log = crowd + Level(title) + Repeat("Ash entered the game", 100) +
                            Repeat("Baron was ax-murdered by Phantom", 4);
    const Outcome in_turn = ExpectSameOutcome("title of " + std::to_string(length), log, earlier);
    ASSERT_EQ(in_turn.status, 0) << in_turn.err;
    // Both levels were taken over, so their progress lines were held.
    for (int threads : {2, 8}) EXPECT_EQ(counts_[threads].writing_taken, 2) << threads << " threads";

    // What the run in turn draws in the writing pass: below the three rows
    // of the banner, each level's progress line after each of its lines.
    Screen model;
    const std::string titles[2] = {"crowd", title};
    const int lines[2] = {crowd_lines, titled_lines};
    for (int level = 0; level < 2; ++level) {
      for (int n = 1; n <= lines[level]; ++n) {
        model.Locate(level % 16 + 4, 1);
        model.WriteLine({titles[level], " - line:", " " + std::to_string(n) + " ", "          "});
      }
    }
    const std::string expected = model.ShownText().substr(3);  // the banner's three rows left out
    // The writing pass's screen, as shown when the finish clears it: from
    // the second banner to the third.
    const std::string banner = "Fragsum - By";
    const size_t second = in_turn.screen.find(banner, in_turn.screen.find(banner) + 1);
    const size_t third = in_turn.screen.find(banner, second + 1);
    ASSERT_NE(third, std::string::npos) << in_turn.screen;
    std::string shown = in_turn.screen.substr(second, third - second);
    for (int row = 0; row < 3; ++row) shown.erase(0, shown.find('\n') + 1);
    EXPECT_EQ(shown, expected) << "title of " << length;
  }
}

}  // namespace
}  // namespace fragsum
