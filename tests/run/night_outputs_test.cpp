// The history section adds the night's files and changes no level page:
// over the flag combinations of the golden cases, a run with it gives every
// level page, OUT.txt and players.dat of the run without it byte for byte,
// the level JSON files and players.json with only their version and the
// log's name and date more, and html/levelindex.json. A run that fails in its
// finish leaves the night's files of the last good run. The ratings page
// links the nights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSections = "****index\r\n*****\r\n****json\r\n*****\r\n";
constexpr const char* kHistory = "****history\r\n*****\r\n";

class NightOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("fragsum-night-" + std::to_string(::getpid()));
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

// A JSON file of a run with the history as the run without it writes it:
// version 1, and no log name or date.
std::string AsVersionOne(std::string json) {
  const std::string two = "  \"version\": 2,\r\n";
  const size_t at = json.find(two);
  if (at == std::string::npos) return "no version 2 in:\n" + json;
  json.replace(at, two.size(), "  \"version\": 1,\r\n");
  static const std::regex stamp("  \"log\": \"[^\"]*\",\r\n  \"date\": \"[0-9-]{10}\",\r\n");
  return std::regex_replace(json, stamp, "", std::regex_constants::format_first_only);
}

TEST_F(NightOutputsTest, HistoryKeepsEveryLevelPageAndAddsTheNightsFiles) {
  const std::regex level_data(R"(html/level[0-9]+\.json)");
  // The files the history itself keeps and the pages made with it: the
  // nights, the level summaries and the players.
  const std::set<std::string> history_files = {"plrdata/history.db", "plrdata/history.db-wal",
                                               "plrdata/history.db-shm", "html/nights.htm",
                                               "html/nights.json"};
  const std::regex history_page(R"(html/level[0-9]+s\.htm|html/players/.*)");
  int cases = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases")) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("flags-without-") && name != "example") continue;
    SCOPED_TRACE(name);
    ++cases;
    const std::string sections = name == "example" ? "" : kSections;
    const fs::path without = CaseFolder(name, name + "-without", sections);
    const fs::path with = CaseFolder(name, name + "-with", sections + kHistory);
    ASSERT_EQ(RunInFolder(without, "").status, 0);
    ASSERT_EQ(RunInFolder(with, "").status, 0);

    const auto before = FilesBelow(without);
    auto after = FilesBelow(with);
    for (const auto& [path, bytes] : before) {
      if (path == "fragsum.ini") continue;
      ASSERT_TRUE(after.count(path)) << path;
      const std::string& got = after[path];
      if (std::regex_match(path, level_data) || path == "html/players.json") {
        EXPECT_TRUE(AsVersionOne(got) == bytes) << path << " differs in more than its stamp";
      } else if (path != "html/levelindex.htm" && path != "html/ratings.htm") {
        // The overview shows the night and the ratings page links the nights.
        EXPECT_TRUE(got == bytes) << path << " differs";
      }
      after.erase(path);
    }
    after.erase("fragsum.ini");
    EXPECT_TRUE(after.count("html/levelindex.json"));
    after.erase("html/levelindex.json");
    for (const auto& [path, bytes] : after) {
      EXPECT_TRUE(history_files.count(path) || std::regex_match(path, history_page))
          << "a file more: " << path;
    }
  }
  EXPECT_EQ(cases, 11);
}

TEST_F(NightOutputsTest, FailedFinishKeepsTheLastNightsFiles) {
  // A folder in the place of a spare fails the finish: that of the night's
  // data itself, and that of players.dat, which is renamed in after it.
  for (const char* spare : {"html/levelindex.json.new", "plrdata/players.dat.new"}) {
    SCOPED_TRACE(spare);
    const fs::path dir = CaseFolder("example", "work", kHistory);
    ASSERT_EQ(RunInFolder(dir, "").status, 0);
    const auto good = FilesBelow(dir);
    // Every kill booked again, so that the second run has a players.dat to write.
    std::string ini = ReadBytes(dir / "fragsum.ini");
    const std::string book_once = "****bookonce\r\n*****\r\n";
    ini.erase(ini.find(book_once), book_once.size());
    WriteBytes(dir / "fragsum.ini", ini);
    // The second run's log has one level less.
    std::string log = ReadBytes(dir / "qconsole.log");
    WriteBytes(dir / "qconsole.log", log.substr(0, log.rfind("\x1d\x1e\x1e")));
    fs::create_directories(dir / spare / "in-the-way");
    ASSERT_EQ(RunInFolder(dir, "").status, 1);
    const auto failed = FilesBelow(dir);
    for (const char* kept :
         {"html/levelindex.json", "html/levelindex.htm", "plrdata/players.dat"}) {
      ASSERT_TRUE(failed.count(kept)) << kept;
      EXPECT_TRUE(failed.at(kept) == good.at(kept)) << kept;
    }
    for (const auto& [path, bytes] : failed) EXPECT_FALSE(path.ends_with(".new")) << path;
    fs::remove_all(base_ / "work");
  }
}

TEST_F(NightOutputsTest, RatingsPageLinksTheNights) {
  // Without an overview or a least count the ratings page keeps the level
  // pages' frame; with the history it takes its own, which links the nights.
  for (bool history : {false, true}) {
    SCOPED_TRACE(history ? "history" : "no history");
    const fs::path dir = CaseFolder("ratings-page", history ? "with" : "without",
                                    history ? kHistory : "");
    ASSERT_EQ(RunInFolder(dir, "").status, 0);
    const std::string page = ReadBytes(dir / "html/ratings.htm");
    EXPECT_EQ(page.starts_with("<!DOCTYPE html>"), history);
    EXPECT_EQ(page.find("<nav><a href=\"nights.htm\">All nights</a></nav>\r\n") != std::string::npos,
              history);
    EXPECT_EQ(fs::exists(dir / "html/nights.htm"), history);
  }
}

}  // namespace
}  // namespace fragsum
