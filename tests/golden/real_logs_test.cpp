// Runs over the two real console logs kept beside the project (shared/real-logs).
// They hold no deathmatch, but real level markers and real line ends: LF alone
// with QuakeForge's long separators that no title follows, and CR LF lines
// followed by LF-only lines in one file, which both read line by line.
// Skipped when the folder is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const fs::path kRealLogs = fs::path(FRAGSUM_SOURCE_DIR) / "../shared/real-logs";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class RealLogTest : public ::testing::Test {
 protected:
  // Runs the example configuration over a real log named qconsole.log.
  void RunOn(const std::string& log_name) {
    if (!fs::exists(kRealLogs / log_name)) GTEST_SKIP() << "no " << kRealLogs / log_name;
    work_ = fs::temp_directory_path() / ("fragsum-real-" + std::to_string(::getpid()) + "-" +
                                         log_name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::copy(kRealLogs / log_name, work_ / "qconsole.log");
    fs::copy(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", work_ / "fragsum.ini");
    const FolderRun run = RunInFolder(work_, "");
    status_ = run.status;
    screen_ = run.screen;
  }
  void TearDown() override {
    if (!work_.empty()) fs::remove_all(work_);
  }

  fs::path work_;
  int status_ = -1;
  std::string screen_;
};

TEST_F(RealLogTest, LinuxLogWithLfLineEndsGivesItsTwoLevels) {
  RunOn("sugar-4574-activity_id1_qconsole.log");
  if (IsSkipped()) return;
  EXPECT_EQ(status_, 0);
  std::string first = ReadBytes(work_ / "html/level1.htm");
  std::string second = ReadBytes(work_ / "html/level2.htm");
  EXPECT_NE(first.find("<TITLE>Quake Console Statistics - By Vorlesk - Level  1  - The Center "
                       "of Nowhere</TITLE>\r\n"),
            std::string::npos);
  EXPECT_NE(second.find("<H1 ALIGN=CENTER><FONT SIZE=+3>Landmines Museum</FONT></H1>\r\n"),
            std::string::npos);
  // The single-player join after the second title registers its player.
  EXPECT_NE(second.find("<H2 ALIGN=CENTER> 1 Players</H2>\r\n<PRE>\r\nplayer\r\n"),
            std::string::npos);
  // The five long separators without a title count as levels in the index
  // (seven in all), but they begin no page.
  EXPECT_FALSE(fs::exists(work_ / "html/level3.htm"));
  EXPECT_NE(first.find("<A HREF=level7.htm>7</A> I\r\n"), std::string::npos);
  EXPECT_EQ(first.find("<A HREF=level8.htm>"), std::string::npos);
}

TEST_F(RealLogTest, MixedLineEndLogWithoutSeparatorGivesNoPage) {
  RunOn("hookarena-alt_qconsole.log");
  if (IsSkipped()) return;
  EXPECT_EQ(status_, 0);
  const std::string tail = "No level found in qconsole.log.\n";
  ASSERT_GE(screen_.size(), tail.size());
  EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail);
  EXPECT_EQ(ReadBytes(work_ / "html/levelOUT.txt"), "");
  EXPECT_FALSE(fs::exists(work_ / "html/level1.htm"));
}

TEST(RealLogLines, MixedLineEndLogReadsLineByLine) {
  const fs::path path = kRealLogs / "hookarena-alt_qconsole.log";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  TextReader reader;
  reader.Open(path.string(), EndByteRule::kEndAtLast26);
  std::vector<std::string> lines;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.push_back(line);
  }
  // 114 CR LF lines, then 59 LF lines from another engine.
  ASSERT_EQ(lines.size(), 173u);
  EXPECT_EQ(lines[0], "Log file initialized.");
  EXPECT_EQ(lines[113], "couldn't exec ra.cfg");
  EXPECT_EQ(lines[114], "2020-03-25 23:49:11 Playing registered version.");
  EXPECT_EQ(lines[172], "2020-03-25 23:50:10 Playing registered version.");
  for (const std::string& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;
}

}  // namespace
}  // namespace fragsum
