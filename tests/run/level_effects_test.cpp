// Levels read side by side, their reports written by the threads that read
// them, give the same files, screen and status as levels read in turn, also
// when a report fails while the next level is being read, when that level
// fails itself, and when it holds more than a level keeps in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const std::string kSeparator = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n";

std::string Level(const std::string& title) { return kSeparator + "\x02" + title + "\r\n"; }

std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

// Eight more players: a report of some length.
std::string Crowd() {
  std::string joins;
  for (const char* name : {"Eve", "Fay", "Gus", "Hal", "Ivy", "Jon", "Kim", "Lou"}) {
    joins += std::string(name) + " entered the game\r\n";
  }
  return joins;
}

// A level whose report fails: Ann's kills and deaths add up past 32767.
std::string FailingReportLevel() {
  return Level("dm1") + Crowd() + "Ann entered the game\r\nBob entered the game\r\n" +
         Repeat("Ann was nailed by Bob\r\n", 16384) + Repeat("Bob was nailed by Ann\r\n", 16384);
}

// A level that speaks, books kills and leaves lines to OUT.txt.
std::string BusyLevel(const std::string& title) {
  return Level(title) + Crowd() + "Cid entered the game\r\nDan entered the game\r\n" +
         "\x01" "Cid: hello\r\n" + "Cid: gg\r\n" + "an unclaimed line\r\n" +
         Repeat("Cid was nailed by Dan\r\n", 3) + "Dan rides Cid's rocket\r\n";
}

// A level that fails while it is read: one kill cell passes 32767.
std::string FailingLevel() {
  return BusyLevel("dm3") + Repeat("Cid was nailed by Dan\r\n", 32768);
}

// A level with more unclaimed lines than the run holds back.
std::string LongLevel() {
  return BusyLevel("dm4") + Repeat(std::string(200, 'x') + "\r\n", 50000);
}

using Files = std::map<std::string, std::string>;

struct Outcome {
  int status;
  std::string screen;
  Files files;
};

// A run on `log` with the example configuration, in a folder that already
// holds the pages and player file of an earlier run.
// With `blocked_killdata` a directory stands where the report writes
// killdata.tmp, so every report with players fails (failure 75).
Outcome RunOn(const std::string& log, bool parallel, bool blocked_killdata) {
  fs::path dir = fs::temp_directory_path() /
                 ("fragsum-pipeline-" + std::to_string(::getpid()) +
                  (parallel ? "-parallel" : "-turn"));
  fs::remove_all(dir);
  fs::create_directories(dir / "html");
  fs::create_directories(dir / "plrdata");
  fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", dir / "fragsum.ini");
  std::ofstream(dir / "qconsole.log", std::ios::binary) << log;
  for (const char* page : {"html/level1.htm", "html/level2.htm", "html/level3.htm"}) {
    std::ofstream(dir / page, std::ios::binary) << "a page of the run before\r\n";
  }
  std::ofstream(dir / "plrdata/players.dat", std::ios::binary) << std::string(36, 'p');
  if (blocked_killdata) fs::create_directories(dir / "killdata.tmp");

  RunEnvironment env;
  env.threads = parallel ? 8 : 1;
  const FolderRun run = RunInFolder(dir, "", env);
  Outcome outcome;
  outcome.status = run.status;
  outcome.screen = run.screen;
  outcome.files = FilesBelow(dir);
  fs::remove_all(dir);
  return outcome;
}

TEST(LevelEffectsTest, SameOutputAsReportsWrittenInTurn) {
  struct Case {
    const char* what;
    std::string log;
    bool blocked_killdata;
    int status;
  } cases[] = {
      {"three quiet levels", BusyLevel("dm1") + BusyLevel("dm2") + BusyLevel("dm3"), false, 0},
      {"a report fails while the next level is read", FailingReportLevel() + BusyLevel("dm2"),
       false, 1},
      {"the level read meanwhile fails", BusyLevel("dm1") + BusyLevel("dm2") + FailingLevel(),
       false, 1},
      {"both fail: the report comes first", BusyLevel("dm1") + FailingLevel(), true, 1},
      {"a level longer than what is held back", BusyLevel("dm1") + LongLevel() + BusyLevel("dm5"),
       false, 0},
  };
  for (const Case& c : cases) {
    Outcome in_turn = RunOn(c.log, false, c.blocked_killdata);
    Outcome threaded = RunOn(c.log, true, c.blocked_killdata);
    EXPECT_EQ(in_turn.status, c.status) << c.what;
    EXPECT_EQ(threaded.status, in_turn.status) << c.what;
    EXPECT_EQ(threaded.screen, in_turn.screen) << c.what;
    if (c.blocked_killdata) {
      EXPECT_NE(in_turn.screen.find("Unrecoverable error-- 75"), std::string::npos) << c.what;
    }
    ASSERT_EQ(threaded.files.size(), in_turn.files.size()) << c.what;
    for (const auto& [name, bytes] : in_turn.files) {
      EXPECT_TRUE(threaded.files[name] == bytes) << c.what << ": " << name;
    }
  }
}

}  // namespace
}  // namespace fragsum
