// The finish renames its spares into place one after the other, players.dat
// last. A rename that fails, whichever it is, puts back those renamed before
// it: the ratings page, the overview, players.json and every other file of
// the finish stay as the last run left them, beside the players.dat and
// booked.dat of that run, and no spare or kept old file is left. The next
// run then gives what a run that never failed gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";

// Every file below `dir` but the history database, whose bytes are SQLite's
// (its pages, its write-ahead log): that it goes with players.dat is the
// history's own tests' to check.
std::map<std::string, std::string> FilesOfTheRun(const fs::path& dir) {
  std::map<std::string, std::string> files = FilesBelow(dir);
  std::erase_if(files, [](const auto& file) { return file.first.starts_with("plrdata/history.db"); });
  return files;
}

// The files under html/ and plrdata/ but the level pages, their JSON files and
// OUT.txt, which the writing pass writes before the finish.
std::map<std::string, std::string> FinishFiles(const fs::path& dir) {
  static const std::regex written_before(R"(html/level([0-9]+\.(htm|json)|OUT\.txt))");
  std::map<std::string, std::string> files = FilesOfTheRun(dir);
  for (auto it = files.begin(); it != files.end();) {
    const bool ours = it->first.starts_with("html/") || it->first.starts_with("plrdata/");
    if (!ours || std::regex_match(it->first, written_before)) {
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  return files;
}

// The names of the files that differ between `got` and `want`, or are in
// one only: short messages for files of many kilobytes.
std::string Differing(const std::map<std::string, std::string>& got,
                      const std::map<std::string, std::string>& want) {
  std::string names;
  for (const auto& [name, bytes] : got) {
    const auto it = want.find(name);
    if (it == want.end()) names += " +" + name;
    else if (it->second != bytes) names += " " + name;
  }
  for (const auto& [name, bytes] : want) {
    if (!got.count(name)) names += " -" + name;
  }
  return names;
}

// Over the files of an earlier run, and in a fresh folder (where putting back
// empties the places again).
TEST(FinishRenamesTest, FailedRenamePutsBackTheFilesRenamedBeforeIt) {
  const fs::path base = fs::temp_directory_path() / ("fragsum-finish-renames-" + std::to_string(::getpid()));
  const std::string log = ReadBytes(kExamples / "qconsole.log");
  const std::string half = log.substr(0, log.find('\n', log.size() / 2) + 1);
  // The example configuration, and the one that keeps the history as well
  // (whose commit is a step just before players.dat is renamed in).
  const fs::path configurations[] = {
      kExamples / "fragsum.ini",
      fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases/history-night/input/fragsum.ini"};
  for (const fs::path& ini : configurations)
  for (const bool earlier_run : {true, false}) {
    auto folder = [&](const std::string& name) {
      const fs::path dir = base / name;
      fs::remove_all(dir);
      fs::create_directories(dir);
      fs::copy_file(ini, dir / "fragsum.ini");
      if (earlier_run) {
        WriteBytes(dir / "qconsole.log", half);
        EXPECT_EQ(RunInFolder(dir, "").status, 0);
      }
      WriteBytes(dir / "qconsole.log", log);
      return dir;
    };
    // What runs that never failed give.
    const fs::path reference = folder("reference");
    ASSERT_EQ(RunInFolder(reference, "").status, 0);
    const auto expected = FilesOfTheRun(reference);

    int renames = 0;
    for (int failing = 0;; ++failing) {
      SCOPED_TRACE(ini.string() + (earlier_run ? ", over an earlier run" : ", fresh") + ", rename " +
                   std::to_string(failing) + " fails");
      const fs::path dir = folder("work");
      const auto before = FinishFiles(dir);
      EXPECT_EQ(before.empty(), !earlier_run);
      RunEnvironment env;
      env.finish_rename_fails = failing;
      CapturedStream err;
      const int status = RunInFolder(dir, "", env, err.get()).status;
      if (status == 0) break;  // every rename has failed once
      ++renames;
      EXPECT_EQ(status, 1);
      EXPECT_NE(err.Text().find("Permission denied"), std::string::npos) << err.Text();
      EXPECT_EQ(Differing(FinishFiles(dir), before), "");
      // Running the log again books it once, as if the failed run had not been.
      // (The history numbers its logs once for all: a night taken back at
      // the next run leaves its number unused, which nights.json shows.)
      ASSERT_EQ(RunInFolder(dir, "").status, 0);
      auto again = FilesOfTheRun(dir);
      auto want = expected;
      again.erase("html/nights.json");
      want.erase("html/nights.json");
      EXPECT_EQ(Differing(again, want), "");
      if (failing > 100) FAIL() << "the finish never ends well";
    }
    // The ratings page, the overview, players.json, booked.dat and players.dat.
    EXPECT_GE(renames, 5);
  }
  fs::remove_all(base);
}

}  // namespace
}  // namespace fragsum
