// The program started with standard input, output or error closed: each is
// opened on /dev/null before any file, so no file of the run takes its
// number. A closed input reads as an empty log; a closed output or error
// drops what would go there, and the run's files are those of a run with
// all three open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out;
  std::string err;
};

// Runs the built program in `dir` on `args`, with the descriptors of
// `closed` closed; the others go to files (standard input from /dev/null).
ProgramRun RunWithClosed(const fs::path& dir, const std::vector<int>& closed,
                         std::vector<std::string> args) {
  const std::string out = (dir / "../out.txt").string();
  const std::string err = (dir / "../err.txt").string();
  args.insert(args.begin(), FRAGSUM_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in_fd = ::open("/dev/null", O_RDONLY);
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    for (int fd : {in_fd, out_fd, err_fd}) ::close(fd);
    for (int fd : closed) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadBytes(out);
  run.err = ReadBytes(err);
  return run;
}

class ClosedStandardStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("fragsum-closed-streams-" + std::to_string(::getpid()));
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path ExampleFolder(const std::string& name) {
    const fs::path dir = base_ / name;
    fs::create_directories(dir);
    const fs::path examples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
    fs::copy_file(examples / "fragsum.ini", dir / "fragsum.ini");
    fs::copy_file(examples / "qconsole.log", dir / "qconsole.log");
    return dir;
  }

  fs::path base_;
};

TEST_F(ClosedStandardStreamsTest, ClosedInputReadsAsAnEmptyLog) {
  const fs::path dir = ExampleFolder("closed-input");
  const ProgramRun run = RunWithClosed(dir, {0}, {"-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("No level found in -."), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "fragsum: no level found in -: no pages written\n");
}

// Closed output, error or both, over the example log and over a log from the
// standard input: the same files as with all three open, and the status.
TEST_F(ClosedStandardStreamsTest, ClosedOutputOrErrorDropsWhatGoesThere) {
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  const Case cases[] = {
      {"output", {1}},
      {"error", {2}},
      {"output and error", {1, 2}},
      {"all three", {0, 1, 2}},
  };
  const fs::path reference = ExampleFolder("reference");
  const ProgramRun open = RunWithClosed(reference, {}, {});
  ASSERT_EQ(open.status, 0) << open.err;
  const auto expected = FilesBelow(reference);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = ExampleFolder(c.name);
    const ProgramRun run = RunWithClosed(dir, c.closed, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FilesBelow(dir), expected);
    for (int fd : c.closed) {
      if (fd == 1) {
        EXPECT_EQ(run.out, "");
      }
      if (fd == 2) {
        EXPECT_EQ(run.err, "");
      }
    }
  }
}

}  // namespace
}  // namespace fragsum
