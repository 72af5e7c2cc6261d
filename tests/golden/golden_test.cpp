// Whole runs compared byte for byte with checked-in expected files.
//
// Each folder under tests/golden/cases/ is one case:
//   input/     copied into a fresh working directory (fragsum.ini, the log,
//              perhaps plrdata/players.dat from an earlier run)
//   input-from a folder of the source tree (one line) whose files are copied
//              first, e.g. "examples"; the files of input/, when there is
//              one, then take the place of those of the same name
//   args       the command tail (optional; empty when missing)
//   runs       how many times the program runs in that directory (optional; 1)
//   expected/  every file the working directory must hold afterwards, byte
//              for byte; expected/screen.txt is what the piped screen showed
//              over all runs, with the timer value masked as "#".
// The html folder must hold no file that expected/html lacks. A case whose
// levels all have titles holds a file "links" and then every link of every
// page must lead to a page that exists.
//
// FRAGSUM_GOLDEN_WRITE=1 in the environment writes the actual files into
// expected/ instead of comparing: for making a new case, whose files must
// then be read line by line against the rules before they are checked in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_markup.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

std::string MaskTimer(const std::string& screen) {
  static const std::regex timer(R"(DONE! \(With timer value of :[^)\n]*\))");
  return std::regex_replace(screen, timer, "DONE! (With timer value of :#)");
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

void CheckPageMarkup(const fs::path& page, const fs::path& html_dir, bool check_links) {
  for (const std::string& fault : PageMarkupFaults(ReadBytes(page), html_dir, check_links)) {
    ADD_FAILURE() << page << " " << fault;
  }
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, RunGivesExpectedFiles) {
  const fs::path case_dir = fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases" / GetParam();
  const fs::path work = fs::temp_directory_path() /
                        ("fragsum-golden-" + std::to_string(::getpid()) + "-" + GetParam());
  fs::remove_all(work);
  fs::create_directories(work);
  if (fs::exists(case_dir / "input-from")) {
    fs::path from = fs::path(FRAGSUM_SOURCE_DIR) / Trimmed(ReadBytes(case_dir / "input-from"));
    for (const auto& entry : fs::directory_iterator(from)) {
      if (entry.is_regular_file()) fs::copy(entry.path(), work / entry.path().filename());
    }
    if (fs::exists(case_dir / "input")) {
      fs::copy(case_dir / "input", work,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
  } else {
    fs::copy(case_dir / "input", work, fs::copy_options::recursive);
  }

  std::string args = fs::exists(case_dir / "args") ? Trimmed(ReadBytes(case_dir / "args")) : "";
  int runs = fs::exists(case_dir / "runs") ? std::atoi(ReadBytes(case_dir / "runs").c_str()) : 1;
  std::string screen;
  for (int i = 0; i < runs; ++i) {
    screen += RunInFolder(work, args).screen;
  }
  screen = MaskTimer(screen);

  const fs::path expected = case_dir / "expected";
  if (std::getenv("FRAGSUM_GOLDEN_WRITE") != nullptr) {
    fs::remove_all(expected);
    WriteBytes(expected / "screen.txt", screen);
    for (const char* sub : {"html", "plrdata"}) {
      if (fs::exists(work / sub)) fs::copy(work / sub, expected / sub, fs::copy_options::recursive);
    }
    for (const char* tmp : {"killdata.tmp", "tempdata.tmp", "showline.tmp"}) {
      if (fs::exists(work / tmp)) fs::copy(work / tmp, expected / tmp);
    }
  } else {
    EXPECT_EQ(screen, ReadBytes(expected / "screen.txt"));
    for (const auto& entry : fs::recursive_directory_iterator(expected)) {
      if (!entry.is_regular_file()) continue;
      fs::path rel = fs::relative(entry.path(), expected);
      if (rel == "screen.txt") continue;
      ASSERT_TRUE(fs::exists(work / rel)) << "missing " << rel;
      EXPECT_EQ(ReadBytes(work / rel), ReadBytes(entry.path())) << "differs: " << rel;
    }
    if (fs::exists(work / "html")) {
      for (const auto& entry : fs::directory_iterator(work / "html")) {
        fs::path rel = fs::relative(entry.path(), work);
        EXPECT_TRUE(fs::exists(expected / rel)) << "unexpected " << rel;
      }
    }
  }
  if (fs::exists(work / "html")) {
    bool links = fs::exists(case_dir / "links");
    for (const auto& entry : fs::directory_iterator(work / "html")) {
      if (entry.path().extension() == ".htm") CheckPageMarkup(entry.path(), work / "html", links);
    }
  }
  fs::remove_all(work);
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  const fs::path root = fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases";
  if (fs::exists(root)) {
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTest, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTest);

}  // namespace
}  // namespace fragsum
