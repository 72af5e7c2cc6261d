// A log without a level writes no page: no level page, overview, ratings
// page or JSON file, no OUT.txt, and players.dat, booked.dat and the history
// keep what they held (made by no such run), in a fresh folder and over an
// earlier run's files, in turn and with the levels read side by side. The
// screen and stderr say that no level was found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Every file and folder the run may write under `dir` (html/, plrdata/ and
// the work files), with the file's bytes ("/" for a folder).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The history database is SQLite's: a run may move its write-ahead log
    // into it without changing what it holds.
    const std::string name = entry.path().filename().string();
    if (name == "fragsum.ini" || name == "qconsole.log" || name.starts_with("history.db")) continue;
    files[fs::relative(entry.path(), dir).string()] =
        entry.is_directory() ? "/" : ReadBytes(entry.path());
  }
  return files;
}

TEST(NoLevelRunTest, WritesNoPageAndKeepsTheLastRunsFiles) {
  const fs::path base = fs::temp_directory_path() / ("fragsum-no-level-" + std::to_string(::getpid()));
  const fs::path examples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n";
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"an empty log", ""},
      {"start-up lines and a kill", "Console initialized.\r\nBob was ax-murdered by Ann\r\n"},
      {"a separator without its title", "Console initialized.\r\n" + separator + "Bob was ax-murdered by Ann\r\n"},
  };
  // The example configuration (the player file, ratings page, overview,
  // JSON files and bookings once), and the one that keeps the history too.
  const fs::path configurations[] = {
      examples / "fragsum.ini",
      fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases/history-night/input/fragsum.ini"};
  for (const fs::path& ini : configurations)
  for (const bool earlier_run : {false, true}) {
    for (const int threads : {1, 8}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(ini.string() + ", " + c.name + (earlier_run ? ", over an earlier run" : ", fresh") +
                     ", threads " + std::to_string(threads));
        fs::remove_all(base);
        fs::create_directories(base);
        fs::copy_file(ini, base / "fragsum.ini");
        RunEnvironment env;
        env.threads = threads;
        if (earlier_run) {
          fs::copy_file(examples / "qconsole.log", base / "qconsole.log");
          ASSERT_EQ(RunInFolder(base, "", env).status, 0);
        } else {
          fs::create_directories(base / "html");
          fs::create_directories(base / "plrdata");
        }
        WriteBytes(base / "qconsole.log", c.log);
        const auto before = Snapshot(base);
        CapturedStream err;
        const FolderRun run = RunInFolder(base, "", env, err.get());
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.screen.find("\nNo level found in qconsole.log.\n"), std::string::npos)
            << run.screen;
        EXPECT_EQ(err.Text(), "fragsum: no level found in " + (base / "qconsole.log").string() +
                                  ": no pages written\n");
        EXPECT_EQ(Snapshot(base), before);
      }
    }
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace fragsum
