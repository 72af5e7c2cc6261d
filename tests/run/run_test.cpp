#include "run/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "run/level_boundary.h"
#include "base/screen.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

TEST(PrefixRuleTest, NamesGiveTheirPrefix) {
  struct Case {
    const char* name;
    const char* prefix;
  } cases[] = {
      {"C:\\QUAKE\\GAME7.LOG", "GAME7"},
      {"TOURNEY.LOG", "TOURN"},
      {"C:\\Q\\QCONSOLE.LOG", "level"},
      {"VERYLONGNAME1.LOG", ""},
      {".LOG", ""},
      {"GAME7.LOG", "GAME7"},
      {"LOGS/DUEL.LOG", "DUEL"},
      {"A.B.C", "A"},
      {"ABCDEFGHIJKL", "ABCDE"},   // 12 bytes: still a prefix
      {"ABCDEFGHIJKLM", ""},       // 13 bytes
      {"B", "B"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrefixForLogName(c.name), c.prefix) << c.name;
}

TEST(LevelSeparatorTest, FirstRunOfTenBarBytesMustStartAfterPositionOne) {
  const std::string ten(10, '\x1e');
  struct Case {
    std::string line;
    bool separator;
  } cases[] = {
      {"\x1d" + std::string(12, '\x1e') + "\x1f", true},
      {"\x1d" + std::string(35, '\x1e') + "\x1f", true},
      {ten + "\x1f", false},
      {std::string(12, '\x1e'), false},
      {std::string(5, '\x1e') + "x" + ten, true},
      {"x" + std::string(9, '\x1e'), false},
      {"", false},
      {"xy" + ten, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLevelSeparator(c.line), c.separator) << c.line.size();
}

// A run in a fresh directory, with a fixed clock and the piped screen.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("fragsum-run-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  int Run(const std::string& tail) {
    FixedClock clock("12-21-1997", 100);
    StringScreenSink sink;
    RunEnvironment env;
    env.work_dir = dir_.string();
    env.clock = &clock;
    env.screen_sink = &sink;
    env.err = nullptr;
    int status = RunFragsum(tail, env);
    screen_ = sink.text;
    return status;
  }

  fs::path dir_;
  std::string screen_;
};

const char kHelp[] =
    "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
    "------------------------------------------------------------\n"
    "Command syntax: FRAGSUM <file>\n"
    "where <file> is the name of the quake console file.\n"
    "fragsum.ini must also be in the same directory as fragsum\n";

TEST_F(RunTest, HelpSwitchesPrintTheHelpTextAndNothingElse) {
  for (const char* tail : {"log /?", "log -h", "log /H", "x.log -H more", "/?", "-h", "/h",
                           "--help", "--HELP"}) {
    EXPECT_EQ(Run(tail), 0) << tail;
    EXPECT_EQ(screen_, kHelp) << tail;
  }
  EXPECT_FALSE(fs::exists(dir_ / "html"));
}

TEST_F(RunTest, MissingConfigurationIsReported) {
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(screen_, "Cannot find FRAGSUM.INI\n");
  fs::create_directories(dir_ / "fragsum.ini");  // a directory is no configuration
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(screen_, "Cannot find FRAGSUM.INI\n");
}

const char kMinimalIni[] =
    "flags=0\r\n"
    "****weapons\r\n-----Axe\r\n*****\r\n"
    "****sucs\r\n suicides\r\n*****\r\n"
    "****deaths\r\n\" was ax-murdered by \"\r\n\"\"\r\n*****\r\n";

TEST_F(RunTest, MissingLogIsReportedInUpperCase) {
  WriteFile("fragsum.ini", kMinimalIni);
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(screen_,
            "\n\n\n"
            "Flag has been set to  0\n"
            "Found  1  Weapon(s).\n"
            "Found  1  suicide filter(s).\n"
            "Found  1  death filter(s).\n"
            "Found  0  special filter(s).\n"
            "Found  0  showline filter(s).\n"
            "File QCONSOLE.LOG not found.\n");
  EXPECT_FALSE(fs::exists(dir_ / "html"));
  EXPECT_EQ(Run("game7.log"), 1);
  EXPECT_NE(screen_.find("File GAME7.LOG not found.\n"), std::string::npos);
}

TEST_F(RunTest, LogNameIsFoundInAnyLetterCase) {
  WriteFile("fragsum.ini", kMinimalIni);
  WriteFile("Game7.Log", "");
  EXPECT_EQ(Run("game7.log"), 0);
  EXPECT_NE(screen_.find("Processing file >GAME7.LOG<"), std::string::npos);
  EXPECT_NE(screen_.find("No level found in GAME7.LOG."), std::string::npos);
}

TEST_F(RunTest, DirectoryOfTheLogNameIsNotALog) {
  WriteFile("fragsum.ini", kMinimalIni);
  fs::create_directories(dir_ / "qconsole.log");
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(screen_.find("File QCONSOLE.LOG not found.\n"), std::string::npos);
}

TEST_F(RunTest, FaultInTheConfigurationEndsTheRunWithItsMessage) {
  WriteFile("fragsum.ini", "flags=1\r\n****sucs\r\n*****\r\n");
  EXPECT_EQ(Run(""), 1);
  EXPECT_EQ(screen_, "ERROR IN SUMFRAG.INI : No weapons have been defined.\n");
}

TEST_F(RunTest, HostFailureEndsTheRunWithItsNumber) {
  // html exists as a plain file, so the first page cannot be created.
  WriteFile("fragsum.ini", kMinimalIni);
  WriteFile("html", "");
  WriteFile("qconsole.log", "\x1d" + std::string(35, '\x1e') + "\x1f\r\n\x02Level\r\n");
  EXPECT_EQ(Run(""), 1);
  const std::string tail = "Processing file >qconsole.log<\nUnrecoverable error-- 75\n";
  ASSERT_GE(screen_.size(), tail.size());
  EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail);
}

TEST_F(RunTest, LogWithoutLevelsSaysSoAfterTheUsualFinish) {
  WriteFile("fragsum.ini", kMinimalIni);
  WriteFile("qconsole.log", "Console initialized.\r\nBob was ax-murdered by Ann\r\n");
  EXPECT_EQ(Run(""), 0);
  const std::string tail =
      "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
      "------------------------------------------------------------\n"
      "\n"
      "DONE! (With timer value of : 0 )\n"
      "No level found in qconsole.log.\n";
  ASSERT_GE(screen_.size(), tail.size());
  EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail);
  EXPECT_TRUE(fs::is_directory(dir_ / "html"));
  EXPECT_TRUE(fs::is_empty(dir_ / "html"));
}

const std::string kSeparator = "\x1d" + std::string(35, '\x1e') + "\x1f";

const char kStartUpScreen[] =
    "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
    "------------------------------------------------------------\n"
    "Processing file >qconsole.log<\n"
    "Flag has been set to  2\n"
    "Found  1  Weapon(s).\n"
    "Found  1  suicide filter(s).\n"
    "Found  1  death filter(s).\n"
    "Found  0  special filter(s).\n";

const char kFinalScreen[] =
    "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
    "------------------------------------------------------------\n"
    "\n"
    "DONE! (With timer value of : 0 )\n";

std::string WithFlags(const char* flags) {
  std::string ini = kMinimalIni;
  return ini.replace(0, ini.find('\r'), flags);
}

TEST_F(RunTest, LinesReachTheChainAndTheSideFileByTheLevelRules) {
  WriteFile("fragsum.ini", WithFlags("flags=2"));
  WriteFile("qconsole.log",
            "early line\r\n"
            "Bob entered the game\r\n"  // before the first level: dropped
                + kSeparator +
                "\r\n"
                "consumed\r\n"
                "\r\n"
                "\x02"
                "E1M1\r\n"                  // line 1
                "\r\n"                      // empty: not counted
                "Bob entered the game\r\n"  // line 2, claimed
                "junk one\r\n"              // line 3, unclaimed
                "Client ping times:\r\n"    // line 4; the block hands back "after ping"
                "  87 Bob\r\n"
                "after ping\r\n"
                "Ann was ax-murdered by Bob\r\n"  // line 5, claimed
                + kSeparator +
                "\r\n"
                "\x02\r\n"      // a level with an empty name
                "Carl: hi\r\n"  // line 2, claimed by the chat recogniser
                + kSeparator +
                "\r\n"
                "tail line\r\n");  // no title follows: an ordinary line 3
  EXPECT_EQ(Run(""), 0);
  EXPECT_EQ(screen_, std::string(kStartUpScreen) +
                         "Counting Players on level : 1 /  3\n"
                         "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
                         "------------------------------------------------------------\n"
                         "Processing file >qconsole.log<\n"
                         "E1M1 - line: 5\n"
                         " - line: 2\n" +
                         kFinalScreen);
  EXPECT_EQ(ReadFile("html/levelOUT.txt"), "junk one\r\nafter ping\r\ntail line\r\n");
  EXPECT_TRUE(fs::exists(dir_ / "html/level1.htm"));
  EXPECT_TRUE(fs::exists(dir_ / "html/level2.htm"));
  EXPECT_FALSE(fs::exists(dir_ / "html/level3.htm"));
}

TEST_F(RunTest, SeventeenthLevelWritesOverTheRowOfTheFirst) {
  WriteFile("fragsum.ini", WithFlags("flags=2"));
  std::string log;
  for (int k = 0; k < 17; ++k) log += kSeparator + "\r\n\x02L" + std::to_string(k) + "\r\n";
  WriteFile("qconsole.log", log);
  EXPECT_EQ(Run(""), 0);
  std::string writing =
      "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
      "------------------------------------------------------------\n"
      "Processing file >qconsole.log<\n"
      "L16 - line: 1\n";
  for (int k = 1; k < 16; ++k) writing += "L" + std::to_string(k) + " - line: 1\n";
  EXPECT_EQ(screen_, std::string(kStartUpScreen) + "Counting Players on level : 16 /  17\n" +
                         writing + kFinalScreen);
  EXPECT_EQ(ReadFile("html/levelOUT.txt"), "");
}

TEST_F(RunTest, SeparatorAsTheLastLineIsAnOrdinaryLine) {
  WriteFile("fragsum.ini", WithFlags("flags=2"));
  WriteFile("qconsole.log", kSeparator +
                                "\r\n\x02"
                                "E1M1\r\nnoise\r\n" +
                                kSeparator);
  EXPECT_EQ(Run(""), 0);
  EXPECT_NE(screen_.find("\nE1M1 - line: 1\n"), std::string::npos);
  EXPECT_EQ(ReadFile("html/levelOUT.txt"), "noise\r\n" + kSeparator + "\r\n");
}

TEST_F(RunTest, ConfigurationIsFoundInAnyLetterCase) {
  WriteFile("FragSum.INI", kMinimalIni);
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(screen_.find("File QCONSOLE.LOG not found.\n"), std::string::npos);
}

// Every file in `dir` and below, by its path relative to `dir`.
std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[fs::relative(entry.path(), dir).string()] = ss.str();
  }
  return files;
}

// The work files and pages of an earlier run, longer than this run's, are
// written over or replaced: after a finished run and after a failed one the
// folder holds exactly what the same run leaves in a fresh folder.
TEST_F(RunTest, FilesOfAnEarlierRunKeepNothingOfItsBytes) {
  const std::string examples = std::string(FRAGSUM_SOURCE_DIR) + "/examples/";
  const std::string old_bytes(3 << 20, 'o');
  for (bool fails : {false, true}) {
    std::map<std::string, std::string> results[2];
    for (bool earlier_files : {false, true}) {
      const fs::path dir = dir_ / ((fails ? "fails-" : "ends-") + std::to_string(earlier_files));
      fs::create_directories(dir / "html");
      fs::copy_file(examples + "fragsum.ini", dir / "fragsum.ini");
      fs::copy_file(examples + "qconsole.log", dir / "qconsole.log");
      // The page of level 5 cannot be made: the run fails at that level.
      if (fails) fs::create_directories(dir / "html/level5.htm");
      if (earlier_files) {
        for (const char* name : {"killdata.tmp", "tempdata.tmp", "showline.tmp", "html/level3.htm",
                                 "html/level4.htm", "html/levelOUT.txt"}) {
          std::ofstream(dir / name, std::ios::binary) << old_bytes;
        }
      }
      FixedClock clock("12-21-1997", 100);
      StringScreenSink sink;
      RunEnvironment env;
      env.work_dir = dir.string();
      env.clock = &clock;
      env.screen_sink = &sink;
      env.err = nullptr;
      EXPECT_EQ(RunFragsum("", env), fails ? 1 : 0);
      results[earlier_files] = FilesBelow(dir);
    }
    EXPECT_EQ(results[0].size(), results[1].size());
    for (const auto& [name, bytes] : results[0]) {
      EXPECT_TRUE(results[1][name] == bytes) << (fails ? "failed run: " : "finished run: ") << name;
    }
    if (fails) {
      // The failed run leaves its work files behind.
      EXPECT_EQ(results[1].count("killdata.tmp"), 1u);
      EXPECT_EQ(results[1].count("tempdata.tmp"), 1u);
      EXPECT_EQ(results[1].count("showline.tmp"), 1u);
    }
  }
}

}  // namespace
}  // namespace fragsum
