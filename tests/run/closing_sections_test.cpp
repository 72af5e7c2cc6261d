// The overview and JSON sections of fragsum.ini add files and one line on
// each level page, and change nothing else: over the flag combinations of
// the golden cases, a run with the sections gives the files of the run
// without them, every level page with its one overview line more, and a
// JSON file beside every page. A run that fails leaves no JSON file of a
// level it did not finish.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "base/failure.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

class ClosingSectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("fragsum-closing-" + std::to_string(::getpid()));
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A folder holding the input of golden case `name`, with `more` added at
  // the end of its fragsum.ini.
  fs::path CaseFolder(const std::string& name, const std::string& folder, const std::string& more) {
    const fs::path case_dir = fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases" / name;
    const fs::path dir = base_ / folder;
    fs::create_directories(dir);
    if (fs::exists(case_dir / "input-from")) {
      std::string from = ReadBytes(case_dir / "input-from");
      from.erase(from.find_last_not_of("\r\n ") + 1);
      for (const auto& entry : fs::directory_iterator(fs::path(FRAGSUM_SOURCE_DIR) / from)) {
        if (entry.is_regular_file()) fs::copy(entry.path(), dir / entry.path().filename());
      }
    }
    if (fs::exists(case_dir / "input")) {
      fs::copy(case_dir / "input", dir,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::ofstream(dir / "fragsum.ini", std::ios::binary | std::ios::app) << more;
    return dir;
  }

  fs::path base_;
};

TEST_F(ClosingSectionsTest, AddFilesAndTheOverviewLineAndChangeNothingElse) {
  const std::regex page_name(R"(html/level[0-9]+\.htm)");
  const std::string overview_line =
      "<CENTER><DT><FONT SIZE=-1>I <A HREF=levelindex.htm>Overview</A> I</FONT></DT></CENTER>\r\n";
  int cases = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("flags-without-") && name != "example-before-overview") continue;
    SCOPED_TRACE(name);
    ++cases;
    const fs::path without = CaseFolder(name, name + "-without", "");
    const fs::path with =
        CaseFolder(name, name + "-with", "****index\r\n*****\r\n****json\r\n*****\r\n");
    const FolderRun plain = RunInFolder(without, "");
    const FolderRun more = RunInFolder(with, "");
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(more.status, 0);
    EXPECT_EQ(more.screen, plain.screen) << "the screen shows nothing more";

    const auto before = FilesBelow(without);
    auto after = FilesBelow(with);
    int pages = 0;
    for (const auto& [path, bytes] : before) {
      if (path == "fragsum.ini") continue;
      ASSERT_TRUE(after.count(path)) << path;
      std::string got = after[path];
      if (std::regex_match(path, page_name)) {
        ++pages;
        const size_t line = got.find(overview_line);
        ASSERT_NE(line, std::string::npos) << path << " has no overview line";
        got.erase(line, overview_line.size());
        // The line stands right under the level index.
        EXPECT_EQ(got.substr(line - 23, 23), "</FONT></DT></CENTER>\r\n") << path;
        const std::string data = path.substr(0, path.size() - 4) + ".json";
        EXPECT_TRUE(after.count(data)) << data;
        after.erase(data);
      }
      // The ratings page takes its own frame with the overview (its own test).
      if (path != "html/ratings.htm") {
        EXPECT_TRUE(got == bytes) << path << " differs";
      }
      after.erase(path);
    }
    EXPECT_GT(pages, 0);
    after.erase("fragsum.ini");
    EXPECT_TRUE(after.count("html/levelindex.htm"));
    after.erase("html/levelindex.htm");
    // players.json with the player file; nothing else.
    if (before.count("plrdata/players.dat")) {
      EXPECT_TRUE(after.count("html/players.json"));
      after.erase("html/players.json");
    }
    for (const auto& [path, bytes] : after) ADD_FAILURE() << "a file more: " << path;
  }
  EXPECT_EQ(cases, 11);
}

TEST_F(ClosingSectionsTest, FailedRunLeavesNoDataOfTheLevelItDidNotFinish) {
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "levels read side by side" : "reports in turn");
    const fs::path dir = CaseFolder("example", parallel ? "parallel" : "turn", "");
    ASSERT_EQ(RunInFolder(dir, "").status, 0);
    const auto good = FilesBelow(dir);
    // The second run fails once the page of level 4 has been started.
    RunEnvironment env;
    env.threads = parallel ? 8 : 1;
    env.at_level_start = [](int level_index) {
      if (level_index == 3) Fail(kDiskFull, "html/level4.htm: No space left on device");
    };
    ASSERT_EQ(RunInFolder(dir, "", env).status, 1);
    const auto failed = FilesBelow(dir);
    for (const char* finished : {"html/level1.json", "html/level2.json", "html/level3.json"}) {
      ASSERT_TRUE(failed.count(finished)) << finished;
      EXPECT_TRUE(failed.at(finished) == good.at(finished)) << finished;
    }
    EXPECT_FALSE(failed.count("html/level4.json")) << "the level being read when it failed";
    // The pages of the whole run are the last good run's, and no spare is left.
    for (const char* kept : {"html/levelindex.htm", "html/ratings.htm", "html/players.json"}) {
      EXPECT_TRUE(failed.at(kept) == good.at(kept)) << kept;
    }
    for (const auto& [path, bytes] : failed) EXPECT_FALSE(path.ends_with(".new")) << path;
  }
}

}  // namespace
}  // namespace fragsum
