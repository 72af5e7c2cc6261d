#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "consoletext/console_to_html.h"
#include "run/level_boundary.h"
#include "run/run_in_folder.h"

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

TEST(LevelSeparatorTest, OnlyBarBytesWithTheFirstRunOfTenAfterPositionOne) {
  const std::string ten(10, '\x1e');
  struct Case {
    std::string line;
    bool separator;
  } cases[] = {
      {"\x1d" + std::string(12, '\x1e') + "\x1f", true},
      {"\x1d" + std::string(35, '\x1e') + "\x1f", true},
      {"\x1d" + std::string(94, '\x1e') + "\x1f", true},  // QuakeForge's bar
      {"\x1d" + ten, true},
      {"\x1f" + ten, true},
      {"\x1e\x1d" + ten, true},
      {"\x1d" + ten + "\x1d" + ten + "\x1f\x1e", true},
      {std::string(9, '\x1e') + "\x1f" + ten, true},
      {ten + "\x1f", false},  // the first run of ten is at position 1
      {std::string(12, '\x1e'), false},
      {ten + "\x1d" + ten, false},
      // Any byte other than a bar byte, before the run or after it.
      {"\x1d\x1d\x1f" + ten + "x", false},
      {"\x1d" + ten + "Baron", false},  // a name that begins with bar glyphs
      {"\x1d" + ten + "Baron was ax-murdered by Grunt", false},
      {"\x1d" + ten + "\x1f ", false},
      {"\x1d" + ten + "\x1f\x02", false},
      {"x" + ten, false},
      {"xy" + ten, false},
      {std::string(5, '\x1e') + "x" + ten, false},
      {"\x1d \x1d" + ten, false},
      {"\x01Eve: gg" + ten, false},  // chat ending in bar glyphs
      {"\x1d" + std::string(9, '\x1e') + "\x1f", false},
      {"x" + std::string(9, '\x1e'), false},
      {"\x1d\x1f", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLevelSeparator(c.line), c.separator) << testing::PrintToString(c.line);
  }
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
  int Run(const std::string& tail, std::function<void()> log_closed = {}) {
    std::FILE* err = std::tmpfile();
    RunEnvironment env;
    env.log_closed = std::move(log_closed);
    const FolderRun run = RunInFolder(dir_, tail, env, err);
    screen_ = run.screen;
    err_ = ReadBack(err);
    return run.status;
  }

  // Runs as an ordinary user, so that file permissions hold even when the
  // tests run as root: a child process drops to the user "nobody" and hands
  // back the screen and stderr through files opened before.
  int RunAsOrdinaryUser(const std::string& tail) {
    if (::geteuid() != 0) return Run(tail);
    std::FILE* screen = std::tmpfile();
    std::FILE* err = std::tmpfile();
    pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      const FolderRun run = RunInFolder(dir_, tail, {}, err);
      const int status = run.status;
      std::fwrite(run.screen.data(), 1, run.screen.size(), screen);
      std::fflush(screen);
      std::fflush(err);
      ::_exit(status);
    }
    int wait_status = 0;
    ::waitpid(child, &wait_status, 0);
    screen_ = ReadBack(screen);
    err_ = ReadBack(err);
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }

  static std::string ReadBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

  fs::path dir_;
  std::string screen_;
  std::string err_;  // what the run wrote on stderr
};

const char kHelp[] =
    "Fragsum - By Vorlesk - 21/12/1997 (1.05)\n"
    "------------------------------------------------------------\n"
    "Command syntax: FRAGSUM <file>\n"
    "where <file> is the name of the quake console file.\n"
    "fragsum.ini must also be in the same directory as fragsum\n"
    "FRAGSUM --version (or -V) prints the version.\n";

TEST_F(RunTest, HelpSwitchesPrintTheHelpTextAndNothingElse) {
  for (const char* tail : {"log /?", "log -h", "log /H", "x.log -H more", "/?", "-h", "/h",
                           "--help", "--HELP"}) {
    EXPECT_EQ(Run(tail), 0) << tail;
    EXPECT_EQ(screen_, kHelp) << tail;
  }
  EXPECT_FALSE(fs::exists(dir_ / "html"));
}

// The version comes from the build; the switch is the whole first word, so
// a log of another name is still a log.
TEST_F(RunTest, VersionSwitchPrintsTheVersionAndNothingElse) {
  for (const char* tail : {"--version", "--VERSION", "-V", "-v", "-V game.log"}) {
    EXPECT_EQ(Run(tail), 0) << tail;
    EXPECT_EQ(screen_, std::string("fragsum ") + FRAGSUM_VERSION + "\n") << tail;
  }
  EXPECT_FALSE(fs::exists(dir_ / "html"));
  EXPECT_EQ(Run("game.log --version"), 1);
  EXPECT_NE(screen_.find("Cannot find FRAGSUM.INI"), std::string::npos);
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
  EXPECT_EQ(err_, "fragsum: " + (dir_ / "fragsum.ini").string() +
                      ": section ****weapons: No weapons have been defined.\n");
}

TEST_F(RunTest, FaultInTheConfigurationNamesTheFileReadAndTheSection) {
  struct Case {
    const char* ini;
    const char* err;  // after the file name
  } cases[] = {
      {"nothing\r\n", ": section flags=: Flag varible is not specified.\n"},
      {"flags=0\r\n****weapons\r\n-----Axe\r\n*****\r\n****sucs\r\n died\r\n",
       ": section ****sucs: Missing ***** after Suicides.\n"},
      {"flags=32\r\n****weapons\r\n-----Axe\r\n*****\r\n****sucs\r\n died\r\n*****\r\n"
       "****deaths\r\n\" was ax-murdered by \"\r\n\"\"\r\n*****\r\n",
       ": section ****special: No special filters have been defined.\n"},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "fragsum.ini");
    WriteFile("FRAGSUM.INI", c.ini);  // the name found on disk is the one named
    EXPECT_EQ(Run(""), 1) << c.ini;
    EXPECT_NE(screen_.find("ERROR IN SUMFRAG.INI : "), std::string::npos) << c.ini;
    EXPECT_EQ(err_, "fragsum: " + (dir_ / "FRAGSUM.INI").string() + c.err) << c.ini;
  }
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
  // One line on stderr tells a script; the screen above is the same.
  EXPECT_EQ(err_, "fragsum: no level found in " + (dir_ / "qconsole.log").string() +
                      ": no pages written\n");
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

// Every file under html/ and plrdata/, by name.
std::map<std::string, std::string> OutputFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* sub : {"html", "plrdata"}) {
    if (!fs::exists(dir / sub)) continue;
    for (const auto& entry : fs::directory_iterator(dir / sub)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      files[fs::relative(entry.path(), dir).string()] = ss.str();
    }
  }
  return files;
}

// Every file under html/ by name, with its bytes.
std::map<std::string, std::string> HtmlFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir / "html")) return files;
  for (const auto& entry : fs::directory_iterator(dir / "html")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[entry.path().filename().string()] = ss.str();
  }
  return files;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A player named byte 29, ten bytes 30 and "Baron" begins each of his lines
// with bar glyphs; none of them is a level separator. The example, with every
// "Baron" of its log so named, gives the example's files with the name
// changed and nothing else: the same pages and levels, the same counts in
// every table, the same lines in OUT.txt and the same records in players.dat.
TEST_F(RunTest, NameThatBeginsWithBarGlyphsPlaysAsThePlainName) {
  const fs::path examples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
  const std::string plain = "Baron";
  const std::string barred = "\x1d" + std::string(10, '\x1e') + plain;
  const std::string log = ReadFile((examples / "qconsole.log").string());
  ASSERT_NE(log.find("\n" + plain + " "), std::string::npos);
  std::map<std::string, std::string> expected;
  // The example's level pages, OUT.txt, players.dat and ratings page: its
  // overview and JSON files, which show the names once more, are left off,
  // and so is the record of booked logs, which holds a hash of the log.
  std::string ini = ReadFile((examples / "fragsum.ini").string());
  for (const char* lines : {"least=5\r\n", "****index\r\n*****\r\n", "****json\r\n*****\r\n",
                            "****bookonce\r\n*****\r\n"}) {
    ASSERT_NE(ini.find(lines), std::string::npos) << lines;
    ini = Replaced(ini, lines, "");
  }
  for (const fs::path& dir : {dir_ / "plain", dir_ / "barred"}) {
    fs::create_directories(dir);
    std::ofstream(dir / "fragsum.ini", std::ios::binary) << ini;
    const bool bars = dir.filename() == "barred";
    std::ofstream(dir / "qconsole.log", std::ios::binary) << (bars ? Replaced(log, plain, barred) : log);
    const FolderRun run = RunInFolder(dir, "");
    ASSERT_EQ(run.status, 0) << run.screen;
    if (!bars) {
      expected = OutputFiles(dir);
      expected["screen"] = run.screen;
      continue;
    }
    std::map<std::string, std::string> got = OutputFiles(dir);
    got["screen"] = run.screen;
    ASSERT_EQ(got.size(), expected.size());
    // players.dat keeps a name's first 20 bytes, and the ratings page shows
    // them: a longer name is cut elsewhere once renamed.
    std::string& records = expected["plrdata/players.dat"];
    std::string& ratings = expected["html/ratings.htm"];
    ASSERT_EQ(records.size() % 36, 0u);
    for (size_t at = 0; at < records.size(); at += 36) {
      std::string name = records.substr(at, 20);
      name.erase(name.find_last_not_of(' ') + 1);
      std::string renamed = Replaced(name, plain, barred).substr(0, 20);
      ratings = Replaced(ratings, "<TD>" + ConsoleToHtml(name) + "</TD>",
                         "<TD>" + ConsoleToHtml(renamed) + "</TD>");
      renamed.resize(20, ' ');
      records.replace(at, 20, renamed);
    }
    for (auto& [name, bytes] : expected) {
      if (name.ends_with(".htm") && name != "html/ratings.htm") {
        bytes = Replaced(bytes, ConsoleToHtml(plain), ConsoleToHtml(barred));
      } else if (name.ends_with(".txt")) {
        bytes = Replaced(bytes, plain, barred);
      }
      EXPECT_TRUE(got[name] == bytes) << name;
    }
  }
}

TEST_F(RunTest, LinesAppendedWhileTheRunGoesOnWaitForTheNextRun) {
  // Out file, speech, weapons, level statistics, awards, rankings, players.
  WriteFile("fragsum.ini", WithFlags("flags=478"));
  // The log as it stands at the start ends in a byte 26, which ends it.
  const std::string log = kSeparator +
                          "\r\n\x02"
                          "E1M1\r\n"
                          "Bob entered the game\r\n"
                          "Ann entered the game\r\n"
                          "Ann was ax-murdered by Bob\r\n"
                          "\x01"
                          "Bob: hi\r\n"
                          "Bob was ax-murdered by Ann\x1a";
  WriteFile("qconsole.log", log);
  ASSERT_EQ(Run(""), 0);
  const std::string screen = screen_;
  const std::map<std::string, std::string> pages = OutputFiles(dir_);
  ASSERT_EQ(pages.count("html/level1.htm"), 1u);
  fs::remove_all(dir_ / "html");
  fs::remove_all(dir_ / "plrdata");

  // The server goes on writing: a new level after the pre-count, a new
  // player in it after the counting pass.
  const std::string appended[] = {
      "\r\n" + kSeparator + "\r\n\x02" + "E1M2\r\nCarl entered the game\r\n",
      "Dave entered the game\r\nDave was ax-murdered by Carl\r\nAnn entered the game\r\n"};
  int closed = 0;
  WriteFile("qconsole.log", log);
  EXPECT_EQ(Run("",
                [&] {
                  ASSERT_LT(closed, 2);
                  std::ofstream(dir_ / "qconsole.log", std::ios::binary | std::ios::app)
                      << appended[closed++];
                }),
            0);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(screen_, screen);
  EXPECT_EQ(OutputFiles(dir_), pages);
  EXPECT_EQ(ReadFile("qconsole.log"), log + appended[0] + appended[1]);
}

TEST_F(RunTest, LogThatShrankBetweenThePassesIsReadToItsEnd) {
  WriteFile("fragsum.ini", WithFlags("flags=2"));
  const std::string head = kSeparator + "\r\n\x02" + "E1M1\r\njunk one\r\n";
  WriteFile("qconsole.log", head + "junk two\r\njunk three\r\n");
  EXPECT_EQ(Run("", [&] { WriteFile("qconsole.log", head + "junk\x1a"); }), 0);
  EXPECT_EQ(ReadFile("html/levelOUT.txt"), "junk one\r\njunk\r\n");
}

const std::string kTwoLevelLog =
    kSeparator + "\r\n\x02The Cistern\r\nBob was ax-murdered by Ann\r\n" + kSeparator +
    "\r\n\x02The Dark Zone\r\nAnn was ax-murdered by Bob\r\n";

TEST_F(RunTest, RatingsPageNeedsTheSectionAndThePlayerFile) {
  struct Case {
    const char* flags;
    bool section;
    bool page;
  } cases[] = {
      {"flags=256", true, true},   {"flags=272", true, true},   {"flags=479", true, true},
      {"flags=16", true, false},   {"flags=0", true, false},    {"flags=223", true, false},
      {"flags=256", false, false}, {"flags=272", false, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "html");
    fs::remove_all(dir_ / "plrdata");
    WriteFile("qconsole.log", kTwoLevelLog);
    WriteFile("fragsum.ini", WithFlags(c.flags));
    ASSERT_EQ(Run(""), 0) << c.flags;
    std::map<std::string, std::string> without = HtmlFiles(dir_);
    std::string players = ReadFile("plrdata/players.dat");

    fs::remove_all(dir_ / "html");
    fs::remove_all(dir_ / "plrdata");
    WriteFile("fragsum.ini",
              WithFlags(c.flags) + (c.section ? "# last\r\n****ratings\r\n*****\r\n" : ""));
    ASSERT_EQ(Run(""), 0) << c.flags;
    std::map<std::string, std::string> with = HtmlFiles(dir_);
    EXPECT_EQ(ReadFile("plrdata/players.dat"), players) << c.flags;
    EXPECT_EQ(with.count("ratings.htm"), c.page ? 1u : 0u) << c.flags;
    if (!c.page) {
      EXPECT_EQ(with, without) << c.flags;
      continue;
    }
    // The page on: the level pages gain the one link line and nothing else.
    const std::string link =
        "<CENTER><DT><FONT SIZE=-1>I <A HREF=ratings.htm>Player Ratings</A> I</FONT></DT>"
        "</CENTER>\r\n";
    with.erase("ratings.htm");
    ASSERT_EQ(with.size(), without.size()) << c.flags;
    for (auto& [name, bytes] : with) {
      if (name.ends_with(".htm")) {
        size_t at = bytes.find(link);
        ASSERT_NE(at, std::string::npos) << c.flags << " " << name;
        EXPECT_EQ(bytes.find(link, at + 1), std::string::npos) << c.flags << " " << name;
        bytes.erase(at, link.size());
      }
      EXPECT_EQ(bytes, without[name]) << c.flags << " " << name;
    }
  }
}

TEST_F(RunTest, FailedRunWritesNoRatingsPage) {
  WriteFile("fragsum.ini", WithFlags("flags=256") + "****ratings\r\n*****\r\n");
  WriteFile("qconsole.log", kTwoLevelLog);
  // A folder in the place of the second page fails the run after the first
  // level's kill has been booked.
  fs::create_directories(dir_ / "html/level2.htm");
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(screen_.find("Unrecoverable error--"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "html/ratings.htm"));
  EXPECT_EQ(ReadFile("plrdata/players.dat").size(), 2u * 36);

  fs::remove(dir_ / "html/level2.htm");
  EXPECT_EQ(Run(""), 0);
  EXPECT_TRUE(fs::exists(dir_ / "html/ratings.htm"));
}

TEST_F(RunTest, RatingsPageThatCannotBePutInPlaceFailsTheRunAndLeavesNothingBehind) {
  WriteFile("fragsum.ini", WithFlags("flags=256") + "****ratings\r\n*****\r\n");
  WriteFile("qconsole.log", kTwoLevelLog);
  fs::create_directories(dir_ / "html/ratings.htm/in-the-way");
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(screen_.find("Unrecoverable error--"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir_ / "html/ratings.htm"));
  std::set<std::string> html;
  for (const auto& entry : fs::directory_iterator(dir_ / "html")) {
    html.insert(entry.path().filename().string());
  }
  EXPECT_EQ(html, (std::set<std::string>{"level1.htm", "level2.htm", "ratings.htm"}));
  // The bookings are dropped with the page: players.dat, which this run
  // made, is gone again.
  EXPECT_FALSE(fs::exists(dir_ / "plrdata/players.dat"));
  EXPECT_FALSE(fs::exists(dir_ / "plrdata/players.dat.new"));
}

TEST_F(RunTest, ConfigurationIsFoundInAnyLetterCase) {
  WriteFile("FragSum.INI", kMinimalIni);
  EXPECT_EQ(Run(""), 1);
  EXPECT_NE(screen_.find("File QCONSOLE.LOG not found.\n"), std::string::npos);
}

TEST_F(RunTest, FolderThatCannotBeMadeIsNamedOnStderr) {
  // A folder the user may not write to: html or plrdata cannot be made, and
  // the first file inside one fails with "path not found" as before.
  const std::string log = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n\x02Level\r\n";
  struct Case {
    const char* flags;
    const char* folder;
    const char* last_screen_line;  // before the message
  } cases[] = {{"flags=0", "html", "Processing file >qconsole.log<"},
               {"flags=256", "plrdata", "Counting Players on level : 0 /  1"}};
  for (const Case& c : cases) {
    fs::permissions(dir_, fs::perms::owner_all);
    WriteFile("fragsum.ini", WithFlags(c.flags));
    WriteFile("qconsole.log", log);
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    EXPECT_EQ(RunAsOrdinaryUser(""), 1) << c.flags;
    const std::string tail = std::string(c.last_screen_line) + "\nUnrecoverable error-- 76\n";
    ASSERT_GE(screen_.size(), tail.size()) << c.flags;
    EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail) << c.flags;
    EXPECT_EQ(err_, "fragsum: cannot make the folder " + (dir_ / c.folder).string() +
                        ": Permission denied\n")
        << c.flags;
  }
  fs::permissions(dir_, fs::perms::owner_all);
}

// Every file in `dir` and below, by its path relative to `dir`.
// The work files and pages of an earlier run, longer than this run's, are
// written over or replaced: after a finished run and after a failed one the
// folder holds exactly what the same run leaves in a fresh folder.
TEST_F(RunTest, FilesOfAnEarlierRunKeepNothingOfItsBytes) {
  const std::string examples = std::string(FRAGSUM_SOURCE_DIR) + "/examples/";
  const std::string old_bytes(3 << 20, 'o');
  for (bool fails : {false, true}) {
    for (bool parallel : {false, true}) {
      std::map<std::string, std::string> results[2];
      for (bool earlier_files : {false, true}) {
        const fs::path dir = dir_ / ((fails ? "fails-" : "ends-") + std::to_string(parallel) +
                                     std::to_string(earlier_files));
        fs::create_directories(dir / "html");
        fs::copy_file(examples + "fragsum.ini", dir / "fragsum.ini");
        fs::copy_file(examples + "qconsole.log", dir / "qconsole.log");
        // The page of level 5 cannot be made: the run fails at that level.
        if (fails) fs::create_directories(dir / "html/level5.htm");
        if (earlier_files) {
          for (const char* name : {"killdata.tmp", "tempdata.tmp", "showline.tmp",
                                   "html/level3.htm", "html/level4.htm", "html/levelOUT.txt"}) {
            std::ofstream(dir / name, std::ios::binary) << old_bytes;
          }
        }
        RunEnvironment env;
        env.threads = parallel ? 8 : 1;
        EXPECT_EQ(RunInFolder(dir, "", env).status, fails ? 1 : 0);
        results[earlier_files] = FilesBelow(dir);
      }
      EXPECT_EQ(results[0].size(), results[1].size());
      for (const auto& [name, bytes] : results[0]) {
        EXPECT_TRUE(results[1][name] == bytes)
            << (fails ? "failed run: " : "finished run: ") << name;
      }
      if (fails) {
        // The failed run leaves its work files behind.
        EXPECT_EQ(results[1].count("killdata.tmp"), 1u);
        EXPECT_EQ(results[1].count("tempdata.tmp"), 1u);
        EXPECT_EQ(results[1].count("showline.tmp"), 1u);
      }
    }
  }
}

TEST_F(RunTest, HostErrorNoPartTurnedIntoAFailureStillEndsInTheErrorHandler) {
  // A host error raised as std::system_error where no part of the run
  // catches it (here from the hook after the pre-count) ends the run with the
  // failure of its host error, its message on stderr, and the players file
  // as before, instead of ending the process.
  const fs::path examples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "fragsum.ini", dir_ / "fragsum.ini");
  fs::copy_file(examples / "qconsole.log", dir_ / "qconsole.log");
  struct Case {
    int err;
    const char* screen;
  };
  for (const Case& c : {Case{EIO, "Unrecoverable error-- 75"}, Case{ENOSPC, "Unrecoverable error-- 61"},
                        Case{EACCES, "Unrecoverable error-- 70"}}) {
    EXPECT_EQ(Run("", [&] { throw std::system_error(c.err, std::generic_category(), "planted"); }), 1);
    EXPECT_NE(screen_.find(c.screen), std::string::npos) << screen_;
    EXPECT_NE(err_.find("fragsum: planted: "), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "plrdata/players.dat"));
  }
}

}  // namespace
}  // namespace fragsum
