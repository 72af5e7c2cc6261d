// The folders of the threads that read levels ahead: a run killed at any
// moment leaves none behind once the next run in its folder has begun, and
// no run removes a folder of another live run.
#include "run/thread_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

class ThreadFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-thread-folders-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    tmp_ = base_ / "tmp";
    fs::create_directories(tmp_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A working folder with the example configuration and a generated log.
  fs::path Folder(const std::string& name, const std::string& genlog_options) {
    const fs::path dir = base_ / name;
    fs::create_directories(dir);
    fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", dir / "fragsum.ini");
    const std::string command = std::string(FRAGSUM_GENLOG) + " " + genlog_options + " -o " +
                                (dir / "qconsole.log").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
  }

  // Starts the built program in `dir` with 8 threads and TMPDIR in the
  // test's own folder; its screen and stderr go nowhere.
  pid_t Start(const fs::path& dir) {
    const std::string work = dir.string();
    const std::string tmp = tmp_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd < 0 || ::chdir(work.c_str()) != 0) ::_exit(120);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::setenv("FRAGSUM_THREADS", "8", 1);
      ::setenv("TMPDIR", tmp.c_str(), 1);
      ::execl(FRAGSUM_BINARY, FRAGSUM_BINARY, static_cast<char*>(nullptr));
      ::_exit(122);
    }
    return pid;
  }

  // The exit status of a run to its end.
  int RunToEnd(const fs::path& dir) {
    int status = -1;
    ::waitpid(Start(dir), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  size_t EntriesIn(const fs::path& dir, const std::string& start = "") {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind(start, 0) == 0) ++count;
    }
    return count;
  }

  fs::path base_;
  fs::path tmp_;
};

TEST_F(ThreadFoldersTest, OnlyTheFreeFoldersOfTheWorkingFolderAreRemoved) {
  const fs::path work = base_ / "work";
  const fs::path other_work = base_ / "other";
  fs::create_directories(work);
  fs::create_directories(other_work);
  const std::string prefix = ThreadFolderPrefix(tmp_.string(), work.string());
  const std::string other_prefix = ThreadFolderPrefix(tmp_.string(), other_work.string());
  ASSERT_NE(prefix, other_prefix);
  ASSERT_EQ(prefix.rfind(tmp_.string() + "/fragsum-", 0), 0u) << prefix;

  // A folder a live thread holds, with its work file.
  auto live = std::make_unique<ThreadFolder>();
  const fs::path live_path = live->Make(prefix);
  WriteBytes(live_path / "killdata.tmp", "live");
  // Folders a killed run left, empty and with files.
  fs::create_directories(prefix + "left01");
  WriteBytes(prefix + "left02/killdata.tmp", "left");
  WriteBytes(prefix + "left02/tempdata.tmp", "left");
  // A left folder of another working folder, a link and a plain file under
  // the name, and a folder outside the link points at.
  fs::create_directories(other_prefix + "left03");
  WriteBytes(base_ / "target/keep.txt", "keep");
  fs::create_directory_symlink(base_ / "target", prefix + "link04");
  WriteBytes(prefix + "file05", "file");

  RemoveLeftThreadFolders(prefix);
  EXPECT_TRUE(fs::exists(live_path / "killdata.tmp"));
  EXPECT_FALSE(fs::exists(prefix + "left01"));
  EXPECT_FALSE(fs::exists(prefix + "left02"));
  EXPECT_TRUE(fs::exists(other_prefix + "left03"));
  EXPECT_TRUE(fs::is_symlink(prefix + "link04"));
  EXPECT_EQ(ReadBytes(base_ / "target/keep.txt"), "keep");
  EXPECT_EQ(ReadBytes(prefix + "file05"), "file");

  // A thread's folder goes with every file in it when the thread ends.
  live.reset();
  EXPECT_FALSE(fs::exists(live_path));
}

TEST_F(ThreadFoldersTest, RunsKilledAtRandomMomentsLeaveNothingOnceTheNextRunBegins) {
  const fs::path dir = Folder("work", "--seed 31 --size 30000000");
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(RunToEnd(dir), 0);
  const auto whole = std::chrono::steady_clock::now() - begun;
  ASSERT_EQ(EntriesIn(tmp_), 0u);

  std::mt19937 random(24);
  std::uniform_int_distribution<int> moment(0, 999);
  size_t most_left = 0;
  for (int kill = 0; kill < 8; ++kill) {
    const pid_t pid = Start(dir);
    std::this_thread::sleep_for(whole * moment(random) / 1000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    most_left = std::max(most_left, EntriesIn(tmp_));
  }
  // Some kill struck while threads held folders, or the test shows nothing.
  EXPECT_GT(most_left, 0u);
  // A run of fewer levels, which writes none of the later levels' files:
  // the spares of those a kill left go too.
  const std::string command = std::string(FRAGSUM_GENLOG) + " --seed 34 --levels 3 -o " +
                              (dir / "qconsole.log").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(RunToEnd(dir), 0);
  EXPECT_EQ(EntriesIn(tmp_), 0u);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0) << entry.path();
  }
}

TEST_F(ThreadFoldersTest, RunInAnotherFolderLeavesTheFoldersOfALiveRun) {
  const fs::path held = Folder("held", "--seed 32 --size 30000000");
  const fs::path other = Folder("other", "--seed 33 --levels 20");
  const std::string held_prefix = ThreadFolderPrefix(tmp_.string(), held.string());
  const std::string held_start = fs::path(held_prefix).filename().string();
  // Left by a run of the other folder that was killed.
  fs::create_directories(ThreadFolderPrefix(tmp_.string(), other.string()) + "killed");

  // The run is held still while its threads have their folders.
  const pid_t pid = Start(held);
  size_t folders = 0;
  for (int i = 0; i < 60000 && folders == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    folders = EntriesIn(tmp_, held_start);
  }
  ::kill(pid, SIGSTOP);
  int stopped = 0;
  ASSERT_EQ(::waitpid(pid, &stopped, WUNTRACED), pid);  // every thread stands still
  ASSERT_TRUE(WIFSTOPPED(stopped)) << "the run ended before it was held";
  folders = EntriesIn(tmp_, held_start);
  ASSERT_GT(folders, 0u) << "the run ended before its threads made their folders";

  EXPECT_EQ(RunToEnd(other), 0);
  EXPECT_EQ(EntriesIn(tmp_, held_start), folders);
  EXPECT_EQ(EntriesIn(tmp_), folders);  // the other folder's left folder went

  ::kill(pid, SIGCONT);
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(EntriesIn(tmp_), 0u);
}

}  // namespace
}  // namespace fragsum
