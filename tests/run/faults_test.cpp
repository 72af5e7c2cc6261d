// Whole runs under faults: a file-size limit, two runs in one folder, a
// failure while players.dat is written, planted symbolic links, a log that is
// one of the run's own files, a stop signal, and terminal bytes in a name.
// Runs go in-process through RunFragsum where that can show the fault, and
// through the built program where the fault needs a process of its own.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run/level_boundary.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Every file and folder under `dir`, by its path relative to `dir`, with the
// file's bytes ("/" for a folder).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = fs::relative(entry.path(), dir).string();
    files[name] = entry.is_directory() ? "/" : ReadBytes(entry.path());
  }
  return files;
}

const fs::path kExamples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
const fs::path kExampleExpected =
    fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases/example/expected";
const char* const kWorkFiles[] = {"killdata.tmp", "tempdata.tmp", "showline.tmp"};

// The outcome of a run of the built program.
struct ProgramRun {
  int status = -1;  // as waitpid gives it
  std::string out;
  std::string err;
};

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-faults-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A fresh working folder holding the example configuration and log.
  fs::path ExampleFolder(const std::string& name) {
    fs::path dir = base_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kExamples / "fragsum.ini", dir / "fragsum.ini");
    fs::copy_file(kExamples / "qconsole.log", dir / "qconsole.log");
    return dir;
  }

  // A run in `dir` with a fixed clock; the piped screen goes to screen_.
  int Run(const fs::path& dir, const std::string& tail, RunEnvironment env = {},
          std::FILE* err = nullptr) {
    const FolderRun run = RunInFolder(dir, tail, env, err);
    screen_ = run.screen;
    return run.status;
  }

  // The last line the screen showed.
  std::string LastScreenLine() const {
    std::string text = screen_;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  // Starts the built program in `dir` on `args`, its stdout and stderr going
  // to files named after `tag`; `file_size_limit` bytes is its RLIMIT_FSIZE.
  pid_t StartProgram(const fs::path& dir, const std::string& tag,
                     std::vector<std::string> args = {},
                     rlim_t file_size_limit = RLIM_INFINITY, int stdin_fd = -1) {
    const std::string out = (base_ / (tag + ".out")).string();
    const std::string err = (base_ / (tag + ".err")).string();
    const std::string work = dir.string();
    args.insert(args.begin(), FRAGSUM_BINARY);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
      int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0 || err_fd < 0 || ::chdir(work.c_str()) != 0) ::_exit(120);
      ::dup2(out_fd, 1);
      ::dup2(err_fd, 2);
      if (stdin_fd >= 0) ::dup2(stdin_fd, 0);
      if (file_size_limit != RLIM_INFINITY) {
        rlimit limit = {file_size_limit, file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
      }
      ::execv(argv[0], argv.data());
      ::_exit(122);
    }
    return pid;
  }

  // Waits for the program to end; one that has not ended after `seconds`
  // is killed (and fails the test), so a fault cannot hang the tests.
  ProgramRun WaitForProgram(pid_t pid, const std::string& tag, int seconds = 60) {
    ProgramRun run;
    for (int i = 0; ::waitpid(pid, &run.status, WNOHANG) == 0; ++i) {
      if (i == seconds * 100) {
        ADD_FAILURE() << tag << " did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.out = ReadBytes(base_ / (tag + ".out"));
    run.err = ReadBytes(base_ / (tag + ".err"));
    return run;
  }

  ProgramRun RunProgram(const fs::path& dir, const std::string& tag,
                        rlim_t file_size_limit = RLIM_INFINITY) {
    return WaitForProgram(StartProgram(dir, tag, {}, file_size_limit), tag);
  }

  // Waits (at most sixty seconds) until the program `pid` catches `signal`,
  // so a signal sent then reaches the run and not a process still starting
  // (slow under the sanitizers on a busy machine).
  static bool WaitUntilCatching(pid_t pid, int signal) {
    const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
    for (int i = 0; i < 6000; ++i) {
      std::ifstream status(status_path);
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        if ((caught >> (signal - 1)) & 1) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Waits (at most ten seconds) until the stderr of the program `tag` holds
  // `text`.
  bool WaitForStderr(const std::string& tag, const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (ReadBytes(base_ / (tag + ".err")).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path base_;
  std::string screen_;
};

// Holds the lock a run takes on its working folder.
class HeldFolderLock {
 public:
  explicit HeldFolderLock(const fs::path& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldFolderLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

const char kWaitLine[] = "fragsum: another run is working in this folder; waiting for it to end\n";

// Writes `bytes` into the FIFO `path` once a reader has opened it (giving up
// after a minute), then closes it.
std::thread FeedFifo(const fs::path& path, std::string bytes) {
  return std::thread([path, bytes = std::move(bytes)] {
    int fd = -1;
    for (int i = 0; i < 6000 && fd < 0; ++i) {
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
}

// The names of the files that differ between two folders, or that only one
// of them holds (a short message where a byte comparison would print pages).
std::vector<std::string> DifferentFiles(const fs::path& one, const fs::path& other) {
  std::map<std::string, std::string> a = FilesBelow(one), b = FilesBelow(other);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : a) {
    if (b.count(name) == 0 || b[name] != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : b) {
    if (a.count(name) == 0) names.push_back(name);
  }
  return names;
}

TEST_F(FaultTest, LogsAndConfigurationsThatAreNotFilesGiveThePagesOfTheFiles) {
  // The pages of the file, and of the file named as /dev/stdin gives it.
  fs::path reference = ExampleFolder("reference");
  ASSERT_EQ(RunProgram(reference, "reference").status, 0);
  fs::path reference_stdin = ExampleFolder("reference-stdin");
  fs::rename(reference_stdin / "qconsole.log", reference_stdin / "stdin");
  ASSERT_EQ(WaitForProgram(StartProgram(reference_stdin, "reference-stdin", {"stdin"}),
                           "reference-stdin").status, 0);
  const std::string log = ReadBytes(kExamples / "qconsole.log");
  const std::string ini = ReadBytes(kExamples / "fragsum.ini");
  enum class Source { kStandardInput, kDevStdin, kFifoLog, kFifoIni };
  for (Source source : {Source::kStandardInput, Source::kDevStdin, Source::kFifoLog,
                        Source::kFifoIni}) {
    const std::string tag = "source" + std::to_string(static_cast<int>(source));
    fs::path dir = ExampleFolder(tag);
    std::vector<std::string> args;
    int pipe_fds[2] = {-1, -1};
    std::thread feeder;
    if (source == Source::kStandardInput || source == Source::kDevStdin) {
      ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
      args = {source == Source::kStandardInput ? "-" : "/dev/stdin"};
    } else {
      const fs::path fifo = dir / (source == Source::kFifoLog ? "qconsole.log" : "fragsum.ini");
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
      feeder = FeedFifo(fifo, source == Source::kFifoLog ? log : ini);
    }
    pid_t pid = StartProgram(dir, tag, args, RLIM_INFINITY, pipe_fds[0]);
    if (pipe_fds[0] >= 0) {
      ::close(pipe_fds[0]);
      // The log comes in pieces, as from a program that writes it.
      for (size_t at = 0; at < log.size(); at += 4096) {
        const std::string piece = log.substr(at, 4096);
        ASSERT_EQ(::write(pipe_fds[1], piece.data(), piece.size()),
                  static_cast<ssize_t>(piece.size()));
      }
      ::close(pipe_fds[1]);
    }
    ProgramRun run = WaitForProgram(pid, tag);
    if (feeder.joinable()) feeder.join();
    ASSERT_TRUE(WIFEXITED(run.status)) << tag;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << tag << " " << run.err;
    const fs::path& expected = source == Source::kDevStdin ? reference_stdin : reference;
    // The overview page names the log as it was named: "-".
    const std::vector<std::string> named =
        source == Source::kStandardInput ? std::vector<std::string>{"levelindex.htm"}
                                         : std::vector<std::string>{};
    EXPECT_EQ(DifferentFiles(dir / "html", expected / "html"), named) << tag;
    EXPECT_EQ(DifferentFiles(dir / "plrdata", expected / "plrdata"), std::vector<std::string>{})
        << tag;
    EXPECT_FALSE(fs::exists(dir / "logcopy.tmp")) << tag;
  }
}

TEST_F(FaultTest, StopSignalEndsAWaitForInputAndTheCountOfAHugeLog) {
  // A FIFO log or fragsum.ini whose writer never comes, a piped log whose
  // writer stops half-way, and a log of 16 GB of nothing (a sparse file,
  // whose count takes minutes): each run ends at once on the signal and
  // leaves no file of its own.
  enum class Wait { kFifoLog, kFifoIni, kPipeHalfWay, kHugeLog };
  for (Wait wait : {Wait::kFifoLog, Wait::kFifoIni, Wait::kPipeHalfWay, Wait::kHugeLog}) {
    const std::string tag = "wait" + std::to_string(static_cast<int>(wait));
    fs::path dir = ExampleFolder(tag);
    std::vector<std::string> args;
    int pipe_fds[2] = {-1, -1};
    if (wait == Wait::kFifoLog || wait == Wait::kFifoIni) {
      const fs::path fifo = dir / (wait == Wait::kFifoLog ? "qconsole.log" : "fragsum.ini");
      fs::remove(fifo);
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    } else if (wait == Wait::kPipeHalfWay) {
      ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
      const std::string half = ReadBytes(dir / "qconsole.log").substr(0, 30000);
      ASSERT_EQ(::write(pipe_fds[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
      args = {"-"};
    } else {
      fs::resize_file(dir / "qconsole.log", uintmax_t{16} << 30);
    }
    pid_t pid = StartProgram(dir, tag, args, RLIM_INFINITY, pipe_fds[0]);
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    EXPECT_TRUE(WaitUntilCatching(pid, SIGINT)) << tag;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGINT);
    ProgramRun run = WaitForProgram(pid, tag, 5);
    if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
    ASSERT_TRUE(WIFEXITED(run.status)) << tag;
    EXPECT_EQ(WEXITSTATUS(run.status), 130) << tag << " " << run.err;
    EXPECT_EQ(run.err,
              "fragsum: stopped by SIGINT; work files removed, players.dat as before the run\n");
    EXPECT_FALSE(fs::exists(dir / "logcopy.tmp")) << tag;
    EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat")) << tag;
    fs::remove(dir / "qconsole.log");
  }
}

TEST_F(FaultTest, FileSizeLimitEndsTheRunWithFailure61) {
  // The third page (83728 bytes) outgrows the limit; the first two pages and
  // OUT.txt stay below it.
  fs::path dir = ExampleFolder("work");
  ProgramRun run = RunProgram(dir, "limited", 80000);
  ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
  EXPECT_EQ(WEXITSTATUS(run.status), 1);
  EXPECT_NE(run.out.find("Unrecoverable error-- 61\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("level3.htm: File too large"), std::string::npos) << run.err;
  // Every file closed before the failure is complete.
  for (const char* page : {"html/level1.htm", "html/level2.htm"}) {
    EXPECT_EQ(ReadBytes(dir / page), ReadBytes(kExampleExpected / page)) << page;
  }
  EXPECT_EQ(fs::file_size(dir / "html/level3.htm"), 80000u);
  std::string out = ReadBytes(dir / "html/levelOUT.txt");
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(out, ReadBytes(kExampleExpected / "html/levelOUT.txt").substr(0, out.size()));
  uintmax_t players = fs::file_size(dir / "plrdata/players.dat");
  EXPECT_GT(players, 0u);
  EXPECT_EQ(players % 36, 0u);
}

TEST_F(FaultTest, TwoRunsInOneFolderTakeTurns) {
  fs::path one_after_other = ExampleFolder("sequential");
  for (const char* tag : {"s1", "s2"}) {
    ProgramRun run = RunProgram(one_after_other, tag);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
  }

  // Both runs start while the folder is held, so both must wait; then they
  // run one after the other.
  fs::path together = ExampleFolder("together");
  HeldFolderLock held(together);
  pid_t first = StartProgram(together, "t1");
  pid_t second = StartProgram(together, "t2");
  EXPECT_TRUE(WaitForStderr("t1", kWaitLine));
  EXPECT_TRUE(WaitForStderr("t2", kWaitLine));
  held.Release();
  for (auto [pid, tag] : {std::pair{first, "t1"}, std::pair{second, "t2"}}) {
    ProgramRun run = WaitForProgram(pid, tag);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
    EXPECT_EQ(run.err, kWaitLine);
  }
  EXPECT_EQ(Snapshot(together), Snapshot(one_after_other));

  // Two runs started at once without any wait set up.
  fs::path at_once = ExampleFolder("at-once");
  pid_t a = StartProgram(at_once, "a1");
  pid_t b = StartProgram(at_once, "a2");
  EXPECT_EQ(WaitForProgram(a, "a1").status, 0);
  EXPECT_EQ(WaitForProgram(b, "a2").status, 0);
  EXPECT_EQ(Snapshot(at_once), Snapshot(one_after_other));
}

TEST_F(FaultTest, StopWhileWaitingForTheFolderLeavesTheOtherRunsFiles) {
  fs::path dir = ExampleFolder("work");
  WriteBytes(dir / "killdata.tmp", "another run's\r\n");
  HeldFolderLock held(dir);
  pid_t pid = StartProgram(dir, "waiting");
  ASSERT_TRUE(WaitForStderr("waiting", kWaitLine));
  ::kill(pid, SIGTERM);
  ProgramRun run = WaitForProgram(pid, "waiting");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 143);
  EXPECT_EQ(run.err, std::string(kWaitLine) +
                         "fragsum: stopped by SIGTERM; work files removed, players.dat as "
                         "before the run\n");
  EXPECT_EQ(ReadBytes(dir / "killdata.tmp"), "another run's\r\n");
  // The folders it locks with the working folder are made, nothing in them.
  EXPECT_TRUE(fs::is_empty(dir / "html"));
  EXPECT_TRUE(fs::is_empty(dir / "plrdata"));
}

TEST_F(FaultTest, FoldersSharedThroughLinksAreWrittenByOneRunAtATime) {
  // The files of one run, and of two runs in turn, in one folder.
  fs::path once = ExampleFolder("once");
  ASSERT_EQ(RunProgram(once, "once").status, 0);
  fs::path twice = ExampleFolder("twice");
  for (const char* tag : {"twice1", "twice2"}) ASSERT_EQ(RunProgram(twice, tag).status, 0);
  for (const std::string shared : {"plrdata", "html"}) {
    // Both working folders link `shared` to one folder, which is held when
    // they start: both wait for it, then they run one after the other.
    const fs::path common = base_ / ("common-" + shared);
    fs::create_directories(common);
    const std::string tags[] = {"one-" + shared, "two-" + shared};
    std::vector<pid_t> pids;
    HeldFolderLock held(common);
    for (const std::string& tag : tags) {
      fs::path dir = ExampleFolder(tag);
      fs::create_directory_symlink(common, dir / shared);
      pids.push_back(StartProgram(dir, tag));
    }
    for (const std::string& tag : tags) EXPECT_TRUE(WaitForStderr(tag, kWaitLine)) << tag;
    held.Release();
    for (int i = 0; i < 2; ++i) {
      ProgramRun run = WaitForProgram(pids[i], tags[i]);
      ASSERT_TRUE(WIFEXITED(run.status)) << tags[i];
      EXPECT_EQ(WEXITSTATUS(run.status), 0) << tags[i] << " " << run.err;
      EXPECT_EQ(run.err, kWaitLine) << tags[i];
    }
    // Shared plrdata holds the bookings of two runs; shared html the pages
    // of one (each run books into a players.dat of its own).
    EXPECT_EQ(FilesBelow(common), FilesBelow((shared == "plrdata" ? twice : once) / shared))
        << shared;
  }

  // A folder reached twice, as the working folder and through `html`, and
  // `plrdata` linked to `html`: each is locked once and the run goes on.
  fs::path dir = ExampleFolder("reached-twice");
  fs::create_directory_symlink(".", dir / "html");
  fs::create_directory_symlink(dir, dir / "plrdata");
  EXPECT_EQ(Run(dir, ""), 0);
  EXPECT_EQ(ReadBytes(dir / "level3.htm"), ReadBytes(kExampleExpected / "html/level3.htm"));
  EXPECT_EQ(ReadBytes(dir / "players.dat"), ReadBytes(kExampleExpected / "plrdata/players.dat"));
}

// `log` up to the boundary of level `level_number` (1-based): up to the
// first separator after the title of the level before.
std::string LogBeforeLevel(const std::string& log, int level_number) {
  size_t start = 0;
  size_t boundary = std::string::npos;  // the separator that opens the next level
  int levels = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    std::string line = log.substr(start, end - start);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (boundary == std::string::npos && IsLevelSeparator(line)) {
      boundary = start;
    } else if (boundary != std::string::npos && !line.empty() && line[0] == '\x02') {
      if (++levels == level_number) return log.substr(0, boundary);
      boundary = std::string::npos;
    }
    start = end;
  }
  return log;
}

TEST_F(FaultTest, PlayersFileHoldsTheBookingsBeforeALateFailure) {
  // A directory in the place of the fifth page ends the run as that level
  // starts; the bookings of the four levels before are all in the file.
  fs::path dir = ExampleFolder("work");
  fs::create_directories(dir / "html/level5.htm");
  EXPECT_EQ(Run(dir, ""), 1);
  EXPECT_EQ(LastScreenLine(), "Unrecoverable error-- 75");
  for (const char* page : {"html/level1.htm", "html/level4.htm"}) {
    EXPECT_EQ(ReadBytes(dir / page), ReadBytes(kExampleExpected / page)) << page;
  }

  fs::path cut = ExampleFolder("cut");
  WriteBytes(cut / "qconsole.log", LogBeforeLevel(ReadBytes(cut / "qconsole.log"), 5));
  ASSERT_EQ(Run(cut, ""), 0);
  std::string expected = ReadBytes(cut / "plrdata/players.dat");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), expected);
  EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat.new"));
}

TEST_F(FaultTest, PlayersFileWrittenHalfWayLeavesTheOldFile) {
  fs::path dir = ExampleFolder("work");
  // Every run books the log again here, so that each one writes the file.
  const std::string ini = ReadBytes(dir / "fragsum.ini");
  WriteBytes(dir / "fragsum.ini", ini.substr(0, ini.find("****bookonce")));
  ASSERT_EQ(Run(dir, ""), 0);
  const fs::path players = dir / "plrdata/players.dat";
  fs::permissions(players, fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::others_read);
  const std::string before = ReadBytes(players);

  RunEnvironment stops;
  stops.players_write_stop = static_cast<int64_t>(before.size() / 2);
  EXPECT_EQ(Run(dir, "", stops), 1);
  EXPECT_EQ(LastScreenLine(), "Unrecoverable error-- 61");
  EXPECT_EQ(ReadBytes(players), before);
  EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat.new"));

  // A whole write replaces the file and keeps its mode.
  EXPECT_EQ(Run(dir, ""), 0);
  EXPECT_EQ(ReadBytes(players).size(), before.size());
  EXPECT_NE(ReadBytes(players), before);
  EXPECT_EQ(fs::status(players).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
}

// `count` records of players with no kill, as an earlier run on other logs
// could have left them.
std::string FillerRecords(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    std::string name = "Filler" + std::to_string(i);
    name.resize(20, ' ');
    bytes += name;
    const unsigned char numbers[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0};
    bytes.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
  }
  return bytes;
}

TEST_F(FaultTest, FullDiskInTheFinishLeavesTheOldPlayersFileAndRatingsPage) {
  // With 5000 players kept, players.dat.new (about 180 KB) outgrows the
  // first limit, the ratings page (about 400 KB) the second and
  // players.json (about 700 KB) the third, while every level page, its JSON
  // file, the overview and OUT.txt (below 84 KB) stay below all three.
  struct Case {
    rlim_t limit;
    const char* failing;
  } cases[] = {{120000, "plrdata/players.dat.new"},
               {300000, "html/ratings.new"},
               {600000, "html/players.new"}};
  for (const Case& c : cases) {
    fs::path dir = ExampleFolder("work");
    // Every record on the ratings page; every run books the log again, so
    // that each one writes players.dat.
    std::string ini = ReadBytes(dir / "fragsum.ini");
    ini.erase(ini.find("least=5\r\n"), 9);
    ini.erase(ini.find("****bookonce"));
    WriteBytes(dir / "fragsum.ini", ini);
    WriteBytes(dir / "plrdata/players.dat", FillerRecords(5000));
    ASSERT_EQ(Run(dir, ""), 0);
    const std::string players = ReadBytes(dir / "plrdata/players.dat");
    const std::string ratings = ReadBytes(dir / "html/ratings.htm");
    const std::string players_json = ReadBytes(dir / "html/players.json");
    const std::string overview = ReadBytes(dir / "html/levelindex.htm");
    ASSERT_GT(players.size(), 120000u);
    ASSERT_GT(ratings.size(), 300000u);
    ASSERT_LT(ratings.size(), 600000u);
    ASSERT_GT(players_json.size(), 600000u);

    ProgramRun run = RunProgram(dir, "limited", c.limit);
    ASSERT_TRUE(WIFEXITED(run.status)) << c.failing;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.failing;
    EXPECT_NE(run.out.find("Unrecoverable error-- 61\n"), std::string::npos) << c.failing;
    EXPECT_EQ(run.err, "fragsum: " + std::string(c.failing) + ": File too large\n");
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players) << c.failing;
    EXPECT_EQ(ReadBytes(dir / "html/ratings.htm"), ratings) << c.failing;
    EXPECT_EQ(ReadBytes(dir / "html/players.json"), players_json) << c.failing;
    EXPECT_EQ(ReadBytes(dir / "html/levelindex.htm"), overview) << c.failing;
    for (const char* spare :
         {"plrdata/players.dat.new", "html/ratings.new", "html/players.new", "html/levelindex.new"}) {
      EXPECT_FALSE(fs::exists(dir / spare)) << c.failing << ": " << spare;
    }
    // As after any failure, the work files stay where the run left them.
    for (const char* work : {"killdata.tmp", "tempdata.tmp", "showline.tmp"}) {
      EXPECT_TRUE(fs::exists(dir / work)) << c.failing << ": " << work;
    }
  }
}

TEST_F(FaultTest, SignalAfterTheRunHasFinishedLeavesStatusZero) {
  // A process whose run has written players.dat keeps its status whatever
  // SIGINT and SIGTERM come later, a second Ctrl-C included.
  fs::path dir = ExampleFolder("work");
  pid_t child = ::fork();
  if (child == 0) {
    const FolderRun run = RunInFolder(dir, "");
    ::raise(SIGINT);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ::_exit(run.status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"),
            ReadBytes(kExampleExpected / "plrdata/players.dat"));
}

TEST_F(FaultTest, SymbolicLinkInThePlaceOfAnOwnFileIsRefused) {
  const char* const names[] = {"killdata.tmp",      "tempdata.tmp",       "showline.tmp",
                               "html/levelOUT.txt", "html/level1.htm",    "html/level3.htm",
                               "html/ratings.htm",  "plrdata/players.dat", "html/level3.json",
                               "html/levelindex.htm", "html/players.json"};
  for (const char* name : names) {
    for (bool target_exists : {true, false}) {
      fs::path dir = ExampleFolder("work");
      fs::create_directories(dir / "html");
      fs::create_directories(dir / "plrdata");
      const fs::path target = base_ / "target.txt";
      fs::remove(target);
      if (target_exists) WriteBytes(target, "precious\n");
      fs::create_symlink(target, dir / name);
      CapturedStream err;
      EXPECT_EQ(Run(dir, "", {}, err.get()), 1) << name;
      EXPECT_EQ(LastScreenLine(), "Unrecoverable error-- 75") << name;
      EXPECT_NE(err.Text().find(std::string(name) + ": a symbolic link stands in the place"),
                std::string::npos)
          << err.Text();
      EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
      if (target_exists) {
        EXPECT_EQ(ReadBytes(target), "precious\n") << name;
      } else {
        EXPECT_FALSE(fs::exists(target)) << name;
      }
    }
  }
}

TEST_F(FaultTest, HardLinkInThePlaceOfAnOwnFileIsNotWrittenThrough) {
  // A hard link to another file in the place of a work file, a page or
  // OUT.txt: the run makes its own file anew and the other file keeps its
  // bytes, whether it holds any or not.
  const char* const names[] = {"killdata.tmp", "tempdata.tmp", "showline.tmp", "html/level3.htm",
                               "html/levelOUT.txt"};
  for (const char* name : names) {
    for (const std::string& bytes : {std::string("precious\n"), std::string()}) {
      fs::path dir = ExampleFolder("work");
      fs::create_directories(dir / "html");
      const fs::path victim = base_ / "victim.txt";
      fs::remove(victim);
      WriteBytes(victim, bytes);
      fs::create_hard_link(victim, dir / name);
      EXPECT_EQ(Run(dir, ""), 0) << name;
      EXPECT_EQ(ReadBytes(victim), bytes) << name;
      EXPECT_EQ(FilesBelow(dir / "html"), FilesBelow(kExampleExpected / "html")) << name;
    }
  }
}

TEST_F(FaultTest, FifoInThePlaceOfAnOwnFileDoesNotHoldTheRun) {
  for (const char* name : {"killdata.tmp", "html/level3.htm", "html/levelOUT.txt"}) {
    fs::path dir = ExampleFolder("work");
    fs::create_directories(dir / "html");
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
    ProgramRun run = RunProgram(dir, "fifo");
    ASSERT_TRUE(WIFEXITED(run.status)) << name;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << name << " " << run.err;
    EXPECT_EQ(ReadBytes(dir / "html/level3.htm"), ReadBytes(kExampleExpected / "html/level3.htm"));
  }
}

TEST_F(FaultTest, OutFileIsItsOwnersOnly) {
  // OUT.txt holds what the console's owner typed: mode 0600 as far as the
  // umask allows, also where an earlier OUT.txt allowed more; the pages
  // keep the modes they always had.
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    fs::path dir = ExampleFolder("work");
    WriteBytes(dir / "html/levelOUT.txt", "");
    ::chmod((dir / "html/levelOUT.txt").c_str(), 0644);
    const mode_t before = ::umask(mask);
    const int status = Run(dir, "");
    ::umask(before);
    ASSERT_EQ(status, 0);
    struct stat out, page;
    ASSERT_EQ(::stat((dir / "html/levelOUT.txt").c_str(), &out), 0);
    ASSERT_EQ(::stat((dir / "html/level3.htm").c_str(), &page), 0);
    EXPECT_EQ(out.st_mode & 07777, 0600 & ~mask) << mask;
    EXPECT_EQ(page.st_mode & 07777, 0666 & ~mask) << mask;
  }
}

TEST_F(FaultTest, CopyOfAPipedLogIsItsOwnersOnly) {
  // logcopy.tmp holds the whole log while the run reads it, so no one but
  // its owner may read it, whatever the umask allows.
  fs::path dir = ExampleFolder("work");
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const mode_t before = ::umask(0);
  pid_t pid = StartProgram(dir, "piped", {"-"}, RLIM_INFINITY, pipe_fds[0]);
  ::umask(before);
  ::close(pipe_fds[0]);
  // More than a buffer of the copy, so that some of it reaches the file.
  const std::string log = ReadBytes(dir / "qconsole.log");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(::write(pipe_fds[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
  }
  struct stat copy = {};
  for (int i = 0; i < 1000 && (::stat((dir / "logcopy.tmp").c_str(), &copy) != 0 ||
                               copy.st_size == 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(pipe_fds[1]);
  EXPECT_GT(copy.st_size, 0);
  EXPECT_EQ(copy.st_mode & 07777, 0600u);
  ProgramRun run = WaitForProgram(pid, "piped");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
}

TEST_F(FaultTest, OwnersOnlyFileOfAnotherUserIsNotWritten) {
  // In a folder everyone may write to, with the sticky bit, the run cannot
  // remove a file another user put in the place of OUT.txt or of the copy of
  // a piped log: writing into it would hand that user the lines. The run
  // refuses it and leaves its bytes. It needs two users, so only root can
  // set it up.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two other users";
  const uid_t runner = 65533, planter = 65534;
  for (const std::string name : {"html/levelOUT.txt", "logcopy.tmp"}) {
    SCOPED_TRACE(name);
    const bool piped = name == "logcopy.tmp";
    fs::path dir = ExampleFolder("work");
    fs::create_directories(dir / "html");
    ASSERT_EQ(::chown(dir.c_str(), runner, runner), 0);
    const fs::path shared = piped ? dir : dir / "html";
    ASSERT_EQ(::chown(shared.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path planted = dir / name;
    WriteBytes(planted, "planted\n");
    ASSERT_EQ(::chown(planted.c_str(), planter, planter), 0);
    ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
    const std::string err_path = (base_ / "err.txt").string();
    const std::string log_path = (dir / "qconsole.log").string();
    pid_t child = ::fork();
    if (child == 0) {
      std::FILE* err = std::fopen(err_path.c_str(), "w");
      const int log = ::open(log_path.c_str(), O_RDONLY);
      if (err == nullptr || log < 0 || ::dup2(log, STDIN_FILENO) < 0 ||
          ::setgroups(0, nullptr) != 0 || ::setgid(runner) != 0 || ::setuid(runner) != 0) {
        ::_exit(120);
      }
      const FolderRun run = RunInFolder(dir, piped ? "-" : "", {}, err);
      std::fclose(err);
      ::_exit(run.status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = ReadBytes(err_path);
    EXPECT_NE(err.find(name + ": another user's file stands in the place of the run's own file; "
                              "it is not written\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(ReadBytes(planted), "planted\n");
  }
}

TEST_F(FaultTest, StaleSparesAreRemovedWithoutFollowingThem) {
  // A spare left by an earlier run, a file or a link, is removed and made
  // anew: the run gives the example's files and a link's target is not
  // touched.
  const fs::path target = base_ / "target.txt";
  for (const char* spare : {"html/ratings.new", "plrdata/players.dat.new"}) {
    for (const char* kind : {"file", "link", "dangling link"}) {
      fs::path dir = ExampleFolder("work");
      fs::create_directories(dir / "html");
      fs::create_directories(dir / "plrdata");
      fs::remove(target);
      if (std::string(kind) == "file") {
        WriteBytes(dir / spare, "stale\n");
      } else {
        if (std::string(kind) == "link") WriteBytes(target, "precious\n");
        fs::create_symlink(target, dir / spare);
      }
      EXPECT_EQ(Run(dir, ""), 0) << spare << " " << kind;
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / spare))) << spare << " " << kind;
      EXPECT_EQ(FilesBelow(dir / "html"), FilesBelow(kExampleExpected / "html")) << spare;
      EXPECT_EQ(FilesBelow(dir / "plrdata"), FilesBelow(kExampleExpected / "plrdata")) << spare;
      if (std::string(kind) == "link") {
        EXPECT_EQ(ReadBytes(target), "precious\n");
      } else if (std::string(kind) == "dangling link") {
        EXPECT_FALSE(fs::exists(target));
      }
    }
  }

  // A directory in a spare's place fails the run, which names the spare and
  // leaves players.dat and the ratings page of the run before.
  for (const char* spare : {"html/ratings.new", "plrdata/players.dat.new"}) {
    fs::path dir = ExampleFolder("work");
    ASSERT_EQ(Run(dir, ""), 0);
    const std::string players = ReadBytes(dir / "plrdata/players.dat");
    const std::string ratings = ReadBytes(dir / "html/ratings.htm");
    fs::create_directories(dir / spare / "in-the-way");
    CapturedStream err;
    EXPECT_EQ(Run(dir, "", {}, err.get()), 1) << spare;
    EXPECT_EQ(LastScreenLine(), "Unrecoverable error-- 75") << spare;
    EXPECT_EQ(err.Text(), "fragsum: " + (dir / spare).string() + ": Is a directory\n");
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players) << spare;
    EXPECT_EQ(ReadBytes(dir / "html/ratings.htm"), ratings) << spare;
    EXPECT_TRUE(fs::is_directory(dir / spare / "in-the-way")) << spare;
  }

  // A run that books nothing removes a stale players.dat.new as well.
  fs::path dir = ExampleFolder("work");
  ASSERT_EQ(Run(dir, ""), 0);
  const std::string players = ReadBytes(dir / "plrdata/players.dat");
  WriteBytes(dir / "qconsole.log", "no level here\r\n");
  WriteBytes(dir / "plrdata/players.dat.new", "stale\n");
  EXPECT_EQ(Run(dir, ""), 0);
  EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat.new"));
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players);
}

TEST_F(FaultTest, OldPlayerFileKeptByAKilledFinishIsRemoved) {
  // A run killed after its renames, before it removed the old files it kept,
  // leaves players.dat.old linked to the file before it. The next run goes
  // without it, also one over the same log with bookings once, which books
  // nothing and so puts no players.dat in place, and one over a log without
  // a level.
  for (const char* log : {"same log", "no level"}) {
    fs::path dir = ExampleFolder("work");
    ASSERT_EQ(Run(dir, ""), 0);
    const std::string players = ReadBytes(dir / "plrdata/players.dat");
    fs::create_hard_link(dir / "plrdata/players.dat", dir / "plrdata/players.dat.old");
    if (std::string(log) == "no level") WriteBytes(dir / "qconsole.log", "no level here\r\n");
    EXPECT_EQ(Run(dir, ""), 0) << log;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "plrdata/players.dat.old"))) << log;
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players) << log;
  }
}

TEST_F(FaultTest, FoldersMayBeSymbolicLinks) {
  fs::path dir = ExampleFolder("work");
  fs::create_directories(base_ / "web");
  fs::create_directories(base_ / "ratings");
  fs::create_directory_symlink(base_ / "web", dir / "html");
  fs::create_directory_symlink(base_ / "ratings", dir / "plrdata");
  EXPECT_EQ(Run(dir, ""), 0);
  EXPECT_EQ(ReadBytes(base_ / "web/level6.htm"), ReadBytes(kExampleExpected / "html/level6.htm"));
  EXPECT_EQ(ReadBytes(base_ / "ratings/players.dat"),
            ReadBytes(kExampleExpected / "plrdata/players.dat"));
}

TEST_F(FaultTest, LogThatIsAnOwnFileOfTheRunIsRefused) {
  struct Case {
    const char* file;     // where the log is put
    const char* tail;     // the command
    const char* link;     // a link to the log, "" for none
    bool hard_link;
    const char* screen;   // the last screen line
  } cases[] = {
      {"showline.tmp", "showline.tmp", "", false,
       "File SHOWLINE.TMP is written by this run, so it cannot be the log."},
      {"html/LEVELOUT.txt", "html/LEVELOUT.txt", "", false,
       "File HTML/LEVELOUT.TXT is written by this run, so it cannot be the log."},
      {"html/GAME71.htm", "html/game71.htm", "", false,
       "File HTML/GAME71.HTM is written by this run, so it cannot be the log."},
      {"html/ratings.htm", "html/ratings.htm", "", false,
       "File HTML/RATINGS.HTM is written by this run, so it cannot be the log."},
      {"html/GAME71.json", "html/game71.json", "", false,
       "File HTML/GAME71.JSON is written by this run, so it cannot be the log."},
      {"html/levelindex.htm", "html/levelindex.htm", "", false,
       "File HTML/LEVELINDEX.HTM is written by this run, so it cannot be the log."},
      {"plrdata/players.dat", "plrdata/players.dat", "", false,
       "File PLRDATA/PLAYERS.DAT is written by this run, so it cannot be the log."},
      {"killdata.tmp", "", "qconsole.log", false,
       "File QCONSOLE.LOG is written by this run, so it cannot be the log."},
      {"html/GAMEOUT.txt", "game.log", "game.log", true,
       "File GAME.LOG is written by this run, so it cannot be the log."},
  };
  const std::string log = ReadBytes(kExamples / "qconsole.log");
  for (const Case& c : cases) {
    fs::path dir = base_ / "work";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kExamples / "fragsum.ini", dir / "fragsum.ini");
    WriteBytes(dir / c.file, log);
    if (*c.link != '\0') {
      if (c.hard_link) {
        fs::create_hard_link(dir / c.file, dir / c.link);
      } else {
        fs::create_symlink(c.file, dir / c.link);
      }
    }
    const auto before = Snapshot(dir);
    CapturedStream err;
    EXPECT_EQ(Run(dir, c.tail, {}, err.get()), 1) << c.file;
    EXPECT_EQ(LastScreenLine(), c.screen);
    EXPECT_NE(err.Text().find(", which this run writes; nothing was written\n"), std::string::npos)
        << err.Text();
    EXPECT_EQ(Snapshot(dir), before) << c.file;
  }
}

TEST_F(FaultTest, StopSignalDropsTheRunAndTheNextRunIsAsIfNoneHadStopped) {
  fs::path never_stopped = ExampleFolder("never-stopped");
  ASSERT_EQ(Run(never_stopped, ""), 0);
  ASSERT_EQ(Run(never_stopped, ""), 0);
  const auto expected = Snapshot(never_stopped);

  for (int signal_number : {SIGINT, SIGTERM}) {
    for (int level : {0, 3}) {
      fs::path dir = ExampleFolder("work");
      ASSERT_EQ(Run(dir, ""), 0);
      const std::string players = ReadBytes(dir / "plrdata/players.dat");

      RunEnvironment stops;
      stops.at_level_start = [&](int level_index) {
        if (level_index == level) ::raise(signal_number);
      };
      CapturedStream err;
      EXPECT_EQ(Run(dir, "", stops, err.get()), 128 + signal_number);
      EXPECT_EQ(err.Text(), std::string("fragsum: stopped by ") +
                                (signal_number == SIGINT ? "SIGINT" : "SIGTERM") +
                                "; work files removed, players.dat as before the run\n");
      for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(dir / name)) << name;
      EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players);
      EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat.new"));

      EXPECT_EQ(Run(dir, ""), 0);
      EXPECT_EQ(Snapshot(dir), expected) << signal_number << " at level " << level;
    }
  }

  // A players.dat the stopped run created is gone again.
  fs::path fresh = ExampleFolder("fresh");
  RunEnvironment stops;
  stops.at_level_start = [](int level_index) {
    if (level_index == 2) ::raise(SIGINT);
  };
  EXPECT_EQ(Run(fresh, "", stops), 130);
  EXPECT_FALSE(fs::exists(fresh / "plrdata/players.dat"));
}

TEST_F(FaultTest, CtrlCInTheWritingPassStopsTheProgram) {
  // A log large enough that the writing pass is still running when the
  // signal comes; the run is stopped long before its end.
  fs::path dir = ExampleFolder("work");
  const std::string genlog = std::string(FRAGSUM_GENLOG) + " --seed 3 --size 40000000 -o " +
                             (dir / "qconsole.log").string();
  ASSERT_EQ(std::system(genlog.c_str()), 0);
  pid_t pid = StartProgram(dir, "big");
  // The first page appears as the writing pass begins.
  for (int i = 0; i < 3000 && !fs::exists(dir / "html/level1.htm"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::kill(pid, SIGINT);
  ProgramRun run = WaitForProgram(pid, "big");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 130) << run.err;
  EXPECT_EQ(run.err,
            "fragsum: stopped by SIGINT; work files removed, players.dat as before the run\n");
  for (const char* name : kWorkFiles) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_FALSE(fs::exists(dir / "plrdata/players.dat"));
}

TEST_F(FaultTest, DiagnosticShowsTerminalBytesEscaped) {
  fs::path dir = ExampleFolder("work");
  CapturedStream err;
  EXPECT_EQ(Run(dir, "\x1b]0;owned\x07\x7f\xc3\xa9.log", {}, err.get()), 1);
  EXPECT_EQ(LastScreenLine().substr(0, 5), "File ");
  EXPECT_EQ(err.Text(), "fragsum: " + dir.string() +
                            "/\\x1B]0;owned\\x07\\x7F\\xC3\\xA9.log: no such file\n");

  // The same name on a log without levels: the run ends normally, and its
  // stderr line shows the name the same way.
  WriteBytes(dir / "\x1b[2J.log", "no level here\r\n");
  CapturedStream no_level;
  EXPECT_EQ(Run(dir, "\x1b[2J.log", {}, no_level.get()), 0);
  EXPECT_EQ(no_level.Text(),
            "fragsum: no level found in " + dir.string() + "/\\x1B[2J.log: no pages written\n");
}

}  // namespace
}  // namespace fragsum
