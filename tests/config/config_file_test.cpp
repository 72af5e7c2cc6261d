/*
 * Runs the two phases that read the configuration file, counting and then loading, against small
 * ini files written to a scratch directory, and checks what they leave behind. CountConfiguration
 * checks the structure, reports its counts on the screen and stores them in the Configuration;
 * LoadConfiguration then fills the lists of that same object, so it has to come second. The phases
 * split the text differently, one by lines where the other goes by comma-separated items, and many
 * expectations pin down where their results differ for that reason. Broken files are expected to
 * end in a Failure, which is told apart by its number and, for structure errors, by its message
 * text.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "base/failure.h"
#include "base/screen.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Expected whenever no usable body tag is configured: the section is absent, is empty, or holds an
// entry that is not taken, such as one starting with lower-case "<body".
constexpr char kDefaultTag[] =
    "<BODY TEXT=#C0C0C0 BGCOLOR=#000000 LINK=#8080FF VLINK=#0000FF ALINK=#FF0000>";

// Joins lines with CR LF after each.
std::string Crlf(const std::vector<std::string>& lines) {
  // An empty list gives an empty string and so an empty file, which the structure tests use as
  // their first case.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// GoogleTest builds a new fixture for each test, so the configuration and the screen start fresh
// there. Tests that loop over a table of cases share one fixture and must reset whatever they
// compare, or results of the previous case leak into the next.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> serial{0};
    // The process id keeps test programs running at the same time apart, and the serial number
    // keeps tests within one process apart, so none of them sees or removes another's files.
    dir_ = fs::temp_directory_path() /
           ("fragsum_config_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    // Only the directory is made here. The ini file does not exist until WriteIni runs, and
    // MissingFileIsFileNotFound depends on that.
    fs::create_directories(dir_);
    path_ = (dir_ / "fragsum.ini").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteIni(const std::string& bytes) {
    // Binary mode keeps the line ends exactly as the test spells them, which matters because CR
    // LF, lone LF and lone CR are all tested. Truncating drops the file of the previous case, and
    // the stream closes on return, so the phases read the finished file.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Both phases, as the run does them.
  void CountAndLoad(const std::string& bytes) {
    // The order is binding: the loading phase works with the flags and counts that the counting
    // phase left in config_. For example, the weapon list gets its length from the count.
    WriteIni(bytes);
    CountConfiguration(path_, config_, screen_);
    LoadConfiguration(path_, config_);
  }

  // The message of the counting phase's failure, or "" when it passes.
  std::string CountMessage(const std::string& bytes) {
    // Only a Failure is turned into a message. One with an unexpected number is recorded as a test
    // failure, but its detail is still returned so that the caller's comparison shows the text as
    // well. The loading phase is not run.
    WriteIni(bytes);
    try {
      CountConfiguration(path_, config_, screen_);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, kConfigurationMessage);
      return failure.detail;
    }
    return "";
  }

  fs::path dir_;
  std::string path_;
  Configuration config_;
  Screen screen_;
};

// The three sections every file needs, after a flags line.
std::vector<std::string> Required(const std::string& flags_line) {
  // Gives one weapon, one suicide filter and one death filter, the two quotes being the empty
  // after text of the last. The flags line is a parameter because it decides which further
  // sections are required: 32 asks for the special section and 512 for the showline section.
  return {flags_line, "****weapons", "-----Axe",     "*****", "****sucs", " suicides",
          "*****",    "****deaths",  " was axed by", "\"\"",  "*****"};
}

// The left list is taken by value, so it can be extended and returned without touching the
// caller's. It lets a case be written as the required part plus the sections under test, and
// chains from left to right in file order.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ConfigFileTest, FullFileIsCountedAndLoaded) {
  // Group numbers start at 1 and go up by one at each separator line in the suicide and death
  // sections. The suicide lines thus get 1, then 2, then 4 after two separators in a row, although
  // only two weapons are defined: the number is not held to the weapon count. The separator inside
  // the comment line does not count, nor does the bare "Axe" among the weapons.
  CountAndLoad(Crlf({
      "; FRAGSUM configuration",
      "flags=&H3FF",
      "****weapons",
      "-----Axe",
      "-----Shotgun",
      "Axe",
      "*****",
      "****sucs",
      " becomes bored with life",
      "# a comment ----- that starts no group",
      "-----",
      " tries to put the pin back in",
      "-----",
      "-----",
      " visits the Volcano God",
      "*****",
      "****deaths",
      "\" was ax-murdered by\"",
      "\"\"",
      "-----",
      "\" chewed on\"",
      "\"'s boomstick\"",
      "REVERSE was telefragged by",
      "\"\"",
      "*****",
      "****special",
      "-----Flag captures",
      " captured the",
      "-----Bonus",
      " got the bonus",
      "*****",
      "****showline",
      " has entered the game",
      "*****",
      "****bodytag",
      "<BODY BGCOLOR=#101010>",
      "*****",
  }));

  // The raw row is compared with its padding: 27 characters of text and 53 blanks make 80. The
  // value &H3FF is hexadecimal, 3*256 + 15*16 + 15 = 1023. The second blank before the number is
  // the place of the sign, which a negative value fills with its minus.
  EXPECT_EQ(screen_.RawRow(4), "Flag has been set to  1023 " + std::string(53, ' '));
  EXPECT_EQ(screen_.ShownRow(5), "Found  2  Weapon(s).");
  EXPECT_EQ(screen_.ShownRow(6), "Found  3  suicide filter(s).");
  EXPECT_EQ(screen_.ShownRow(7), "Found  3  death filter(s).");
  EXPECT_EQ(screen_.ShownRow(8), "Found  2  special filter(s).");
  EXPECT_EQ(screen_.ShownRow(9), "Found  1  showline filter(s).");
  EXPECT_EQ(screen_.LastUsedRow(), 9);
  // Six rows, 4 to 9, have been written, and the cursor stands on the row after the last.
  EXPECT_EQ(screen_.row(), 10);

  EXPECT_EQ(config_.FeatureFlags, 1023);
  EXPECT_EQ(config_.W, 2);
  EXPECT_EQ(config_.NS, 3);
  EXPECT_EQ(config_.ND, 3);
  EXPECT_EQ(config_.NX, 2);
  EXPECT_EQ(config_.S, 2);
  EXPECT_EQ(config_.NL, 1);
  // The first three entries are the suicide, death and special filter counts. The fourth stays 0
  // although one showline filter was found, so it must not be read as the showline count.
  EXPECT_EQ(std::vector<int16_t>(config_.FilterCounts, config_.FilterCounts + 4),
            (std::vector<int16_t>{3, 3, 2, 0}));

  // Entry 0 is an empty placeholder, so the weapon numbers of the filters, which start at 1, index
  // this list directly: 1 is "Axe" and 2 is "Shotgun".
  EXPECT_EQ(config_.WeaponList, (std::vector<std::string>{"", "Axe", "Shotgun"}));

  ASSERT_EQ(config_.SuicideFilter.size(), 3u);
  EXPECT_EQ(config_.SuicideFilter[0].text, " becomes bored with life");
  EXPECT_EQ(config_.SuicideFilter[0].weapon, 1);
  EXPECT_EQ(config_.SuicideFilter[1].text, " tries to put the pin back in");
  EXPECT_EQ(config_.SuicideFilter[1].weapon, 2);
  EXPECT_EQ(config_.SuicideFilter[2].text, " visits the Volcano God");
  EXPECT_EQ(config_.SuicideFilter[2].weapon, 4);

  // Quotes are removed and the blanks inside them stay. A leading REVERSE is cut off and turned
  // into the reverse mark, while the blank after it remains part of the before text.
  ASSERT_EQ(config_.DeathFilter.size(), 3u);
  EXPECT_EQ(config_.DeathFilter[0].before, " was ax-murdered by");
  EXPECT_EQ(config_.DeathFilter[0].after, "");
  EXPECT_EQ(config_.DeathFilter[0].weapon, 1);
  EXPECT_EQ(config_.DeathFilter[0].reverse, 0);
  EXPECT_EQ(config_.DeathFilter[1].before, " chewed on");
  EXPECT_EQ(config_.DeathFilter[1].after, "'s boomstick");
  EXPECT_EQ(config_.DeathFilter[1].weapon, 2);
  EXPECT_EQ(config_.DeathFilter[1].reverse, 0);
  EXPECT_EQ(config_.DeathFilter[2].before, " was telefragged by");
  EXPECT_EQ(config_.DeathFilter[2].after, "");
  EXPECT_EQ(config_.DeathFilter[2].weapon, 2);
  EXPECT_EQ(config_.DeathFilter[2].reverse, 1);

  // Categories are numbered from 0, unlike weapons, and the list has one empty entry after the
  // last name. The filter texts lose their leading blank here because they are unquoted items; the
  // suicide texts, stored as whole lines, keep theirs.
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{"Flag captures", "Bonus", ""}));
  ASSERT_EQ(config_.SpecialFilter.size(), 2u);
  EXPECT_EQ(config_.SpecialFilter[0].text, "captured the");
  EXPECT_EQ(config_.SpecialFilter[0].category, 0);
  EXPECT_EQ(config_.SpecialFilter[1].text, "got the bonus");
  EXPECT_EQ(config_.SpecialFilter[1].category, 1);

  EXPECT_EQ(config_.ShowlineFilter, (std::vector<std::string>{"has entered the game"}));
  EXPECT_EQ(config_.BodyTag, "<BODY BGCOLOR=#101010>");
}

TEST_F(ConfigFileTest, LfOnlyFileReadsLineByLine) {
  std::string bytes;
  // The same content as in the other tests but with lone LF line ends. A reader that waited for CR
  // LF would see the whole file as one line and find none of the sections.
  for (const std::string& line :
       Required("flags=16") + std::vector<std::string>{"****bodytag", "<BODY>", "*****"}) {
    bytes += line + "\n";
  }
  CountAndLoad(bytes);
  EXPECT_EQ(config_.FeatureFlags, 16);
  EXPECT_EQ(config_.W, 1);
  EXPECT_EQ(config_.NS, 1);
  EXPECT_EQ(config_.ND, 1);
  EXPECT_EQ(config_.WeaponList, (std::vector<std::string>{"", "Axe"}));
  ASSERT_EQ(config_.SuicideFilter.size(), 1u);
  EXPECT_EQ(config_.SuicideFilter[0].text, " suicides");
  ASSERT_EQ(config_.DeathFilter.size(), 1u);
  // Unquoted, so the leading blank of " was axed by" is gone, while " suicides" above, taken as a
  // line, still has it.
  EXPECT_EQ(config_.DeathFilter[0].before, "was axed by");
  EXPECT_EQ(config_.DeathFilter[0].after, "");
  EXPECT_EQ(config_.BodyTag, "<BODY>");
}

TEST_F(ConfigFileTest, LinesAddedWithLfToACrLfFileAreEntriesOfTheirOwn) {
  // A CR LF file to which a special section was added by `echo >>`.
  std::string bytes = Crlf(Required("flags=32"));
  for (const char* line : {"****special", "-----Captures", "\" captured the flag\"",
                           "-----Teamkills", "\" mows down a teammate\"", "*****"}) {
    // These lines end in LF alone, after a part that ends in CR LF. Both kinds must end a line
    // within one file, or the six added lines would run together and the two categories could not
    // be told apart.
    bytes += std::string(line) + "\n";
  }
  CountAndLoad(bytes);
  EXPECT_EQ(config_.FeatureFlags, 32);
  EXPECT_EQ(config_.S, 2);
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{"Captures", "Teamkills", ""}));
  ASSERT_EQ(config_.SpecialFilter.size(), 2u);
  EXPECT_EQ(config_.SpecialFilter[0].text, " captured the flag");
  EXPECT_EQ(config_.SpecialFilter[0].category, 0);
  EXPECT_EQ(config_.SpecialFilter[1].text, " mows down a teammate");
  EXPECT_EQ(config_.SpecialFilter[1].category, 1);
}

TEST_F(ConfigFileTest, FlagsZeroSkipsSpecialAndShowlineSections) {
  // Both sections are present, the showline one even lacks its end marker.
  CountAndLoad(Crlf(Required("flags=0") +
                    std::vector<std::string>{"****special", "-----Flags", " took the flag", "*****",
                                             "****showline", " is important"}));
  // The rows for special and showline filters are shown with 0 even when the flags leave their
  // sections out, so the summary keeps its fixed rows.
  EXPECT_EQ(screen_.ShownRow(4), "Flag has been set to  0");
  EXPECT_EQ(screen_.ShownRow(8), "Found  0  special filter(s).");
  EXPECT_EQ(screen_.ShownRow(9), "Found  0  showline filter(s).");
  EXPECT_EQ(config_.FeatureFlags, 0);
  EXPECT_EQ(config_.S, 0);
  EXPECT_EQ(config_.NX, 0);
  EXPECT_EQ(config_.NL, 0);
  EXPECT_TRUE(config_.SpecialFilter.empty());
  // Even with no categories the list holds its one empty closing entry, so its length is the
  // category count plus one.
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{""}));
  EXPECT_TRUE(config_.ShowlineFilter.empty());
  EXPECT_EQ(config_.BodyTag, kDefaultTag);
}

TEST_F(ConfigFileTest, SpecialSectionWithCategoriesOnlyClearsItsBit) {
  // 544 is 512 + 32, asking for both the showline and the special section. The special section has
  // two categories but no filter, so bit 32 is taken out and 512 remains. The screen still shows
  // 544, the value as read.
  CountAndLoad(Crlf(Required("flags=544") +
                    std::vector<std::string>{"****special", "-----Flags", "-----Runes", "*****",
                                             "****showline", " was kicked", "*****"}));
  EXPECT_EQ(screen_.ShownRow(4), "Flag has been set to  544");
  EXPECT_EQ(screen_.ShownRow(8), "Found  0  special filter(s).");
  EXPECT_EQ(screen_.ShownRow(9), "Found  1  showline filter(s).");
  EXPECT_EQ(config_.S, 2);
  EXPECT_EQ(config_.FilterCounts[2], 0);
  EXPECT_EQ(config_.FeatureFlags, 512);
  // The special section is not loaded; its category lines are passed over.
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(config_.SpecialFilter.empty());
  EXPECT_EQ(config_.ShowlineFilter, (std::vector<std::string>{"was kicked"}));
}

// Checks the flags twice, since each phase can clear bits. 128 without 16 is cleared while
// counting, whereas 64 without a companion bit survives the count and goes only when loading; 72
// (64 + 8) and 80 (64 + 16) keep it. Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4,
// blanks between digits are skipped, and the number ends at a second equals sign.
TEST_F(ConfigFileTest, FlagsValueAndAdjustments) {
  struct Case {
    std::string line;
    std::string shown;  // row 4
    int16_t after_count;
    int16_t after_load;
  };
  const Case cases[] = {
      {"flags=&h1f", "Flag has been set to  31", 31, 31},
      // Rankings need level statistics; awards need weapon, level or special statistics.
      {"flags=128", "Flag has been set to  128", 0, 0},
      {"flags=144", "Flag has been set to  144", 144, 144},
      {"flags=64", "Flag has been set to  64", 64, 0},
      {"flags=72", "Flag has been set to  72", 72, 72},
      {"flags=80", "Flag has been set to  80", 80, 80},
      {"flags=2.5", "Flag has been set to  2", 2, 2},
      {"flags=3.5", "Flag has been set to  4", 4, 4},
      {"flags= 1 0", "Flag has been set to  10", 10, 10},
      {"flags=junk", "Flag has been set to  0", 0, 0},
      {"  the flags=7=9 ", "Flag has been set to  7", 7, 7},
      // Negative values: the bits are cleared on the 16-bit pattern.
      {"flags=-32640", "Flag has been set to -32640", -32768, -32768},  // 0x8080
      {"flags=-32704", "Flag has been set to -32704", -32704, -32768},  // 0x8040
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    config_ = Configuration();
    screen_.Clear();
    // The phases are called one by one instead of through CountAndLoad, so that the flags can be
    // compared between them.
    WriteIni(Crlf(Required(c.line)));
    CountConfiguration(path_, config_, screen_);
    EXPECT_EQ(screen_.ShownRow(4), c.shown);
    EXPECT_EQ(config_.FeatureFlags, c.after_count);
    LoadConfiguration(path_, config_);
    EXPECT_EQ(config_.FeatureFlags, c.after_load);
  }
}

TEST_F(ConfigFileTest, FlagsOutsideSixteenBitsIsOverflow) {
  // 40000 is above 32767, the largest signed 16-bit value. It must be refused with an overflow and
  // not wrapped to a negative flags word.
  WriteIni(Crlf(Required("flags=40000")));
  try {
    CountConfiguration(path_, config_, screen_);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kOverflow);
  }
}

TEST_F(ConfigFileTest, DeathFilterCountIsHalfTheLinesRoundedToEven) {
  struct Case {
    int lines;
    int16_t nd;
    size_t stored;  // an odd line takes the end marker as its after text
  };
  // Two lines make one filter, and a half is rounded to the even neighbour: 3 lines give 1.5 and
  // count as 2, 5 give 2.5 and count as 2, 7 give 3.5 and count as 4. Storing goes pair by pair
  // and is not held to the count, so 5 lines store three filters although only 2 were counted.
  const Case cases[] = {{2, 1, 1}, {3, 2, 2}, {5, 2, 3}, {6, 3, 3}, {7, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    config_ = Configuration();
    // The comment and the empty line stand in the section on purpose: they must change neither the
    // count nor the pairing, so "death1" is still the first before text.
    std::vector<std::string> lines = {"flags=0",    "****weapons",   "-----Axe",
                                      "*****",      "****sucs",      "*****",
                                      "****deaths", "# not counted", ""};
    for (int i = 1; i <= c.lines; ++i) lines.push_back("death" + std::to_string(i));
    lines.push_back("*****");
    CountAndLoad(Crlf(lines));
    EXPECT_EQ(config_.ND, c.nd);
    EXPECT_EQ(config_.FilterCounts[1], c.nd);
    EXPECT_EQ(screen_.ShownRow(7), "Found  " + std::to_string(c.nd) + "  death filter(s).");
    ASSERT_EQ(config_.DeathFilter.size(), c.stored);
    EXPECT_EQ(config_.DeathFilter[0].before, "death1");
    EXPECT_EQ(config_.DeathFilter[0].after, "death2");
    // With an odd number of lines the last one has no partner and the item after it, the end
    // marker, becomes its after text. With 3 lines the pairs are death1 with death2, and death3
    // with "*****".
    EXPECT_EQ(config_.DeathFilter.back().after,
              c.lines % 2 ? "*****" : "death" + std::to_string(c.lines));
  }
}

TEST_F(ConfigFileTest, ReverseDeathItems) {
  // The word is looked for after the quotes are removed and needs no blank behind it, so
  // "REVERSE's " in quotes leaves "'s " with its trailing blank. The items are read strictly in
  // pairs, so adding or dropping one here shifts every pair after it.
  CountAndLoad(Crlf({"flags=0", "****weapons", "-----Telefrag", "*****", "****sucs", "*****",
                     "****deaths", "REVERSE was telefragged by", "\"\"", "REVERSE", " by",
                     "\"REVERSE's \"", "x", "reverse was", "y", "*****"}));
  ASSERT_EQ(config_.DeathFilter.size(), 4u);
  EXPECT_EQ(config_.DeathFilter[0].before, " was telefragged by");
  EXPECT_EQ(config_.DeathFilter[0].reverse, 1);
  // "REVERSE" alone leaves an empty before text, which is kept.
  EXPECT_EQ(config_.DeathFilter[1].before, "");
  EXPECT_EQ(config_.DeathFilter[1].after, "by");
  EXPECT_EQ(config_.DeathFilter[1].reverse, 1);
  EXPECT_EQ(config_.DeathFilter[2].before, "'s ");
  EXPECT_EQ(config_.DeathFilter[2].reverse, 1);
  // The word is case-sensitive.
  EXPECT_EQ(config_.DeathFilter[3].before, "reverse was");
  EXPECT_EQ(config_.DeathFilter[3].reverse, 0);
}

TEST_F(ConfigFileTest, BodyTag) {
  struct Case {
    std::vector<std::string> section;
    std::string tag;
  };
  // Each case is appended to a complete file with flags 0, which shows that the body tag is read
  // without any flag being set. The tag is compared with regard to case: "<body" falls back to the
  // default, "<BODY" is taken.
  const Case cases[] = {
      {{}, kDefaultTag},
      {{"****bodytag", "<body bgcolor=#000000>", "*****"}, kDefaultTag},
      {{"****bodytag", "*****"}, kDefaultTag},
      {{"****bodytag", "<BODY BGCOLOR=#000000>", "*****"}, "<BODY BGCOLOR=#000000>"},
      // The last entry wins; comments and empty lines are passed over.
      {{"****bodytag", "<BODY A>", "<BODY B>", "# <BODY C>", "", "*****"}, "<BODY B>"},
      // A comma splits the line into items, the last of which is the tag.
      {{"****bodytag", "<BODY A>,<BODY B>", "*****"}, "<BODY B>"},
      {{"****bodytag", "\"<BODY A,B>\"", "*****"}, "<BODY A,B>"},
      // Byte 26 ends the file.
      {{"\x1A", "****bodytag", "<BODY A>", "*****"}, kDefaultTag},
  };
  for (const Case& c : cases) {
    // The case number is the distance of the element from the start of the array. This works only
    // because the loop variable is a reference; with a copy the subtraction would be meaningless.
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    config_ = Configuration();
    CountAndLoad(Crlf(Required("flags=0") + c.section));
    EXPECT_EQ(config_.BodyTag, c.tag);
  }
}

TEST_F(ConfigFileTest, WeaponLines) {
  // Three lines count: "-----Axe", the bare "-----" and "-----Super Nailgun ". The line without a
  // separator and the commented one are passed over.
  CountAndLoad(Crlf({"flags=0", "****weapons", "-----Axe", "Axe", "# -----Sword", "-----",
                     "-----Super Nailgun ", "*****", "****sucs", "*****", "****deaths", "*****"}));
  EXPECT_EQ(config_.W, 3);
  EXPECT_EQ(screen_.ShownRow(5), "Found  3  Weapon(s).");
  // An empty name counts; the line keeps its trailing blank.
  EXPECT_EQ(config_.WeaponList, (std::vector<std::string>{"", "Axe", "", "Super Nailgun "}));
}

TEST_F(ConfigFileTest, WeaponNamesBeyondTheCountAreDroppedAndMissingOnesStayEmpty) {
  // Counted by items, loaded by lines: the first line gives two items that
  // both count and one stored name.
  CountAndLoad(Crlf({"flags=0", "****weapons", "-----Rocket,-----Grenade", "*****", "****sucs",
                     "*****", "****deaths", "*****"}));
  EXPECT_EQ(config_.W, 2);
  // The list is sized from the count, 2 plus the placeholder, and filled line by line. The single
  // line gives one name, comma and second separator included, so the last entry stays empty.
  EXPECT_EQ(config_.WeaponList, (std::vector<std::string>{"", "Rocket,-----Grenade", ""}));

  // A quoted item over two lines counts once; both lines are weapon lines.
  config_ = Configuration();
  // The second item starts at the quote and holds the line end and "-----B", so it does not begin
  // with the separator and only "-----A" is counted. Loading sees two weapon lines but has room
  // for one name, so the second is dropped.
  CountAndLoad(Crlf({"flags=0", "****weapons", "-----A,\"", "-----B\"", "*****", "****sucs",
                     "*****", "****deaths", "*****"}));
  EXPECT_EQ(config_.W, 1);
  EXPECT_EQ(config_.WeaponList, (std::vector<std::string>{"", "A,\""}));
}

TEST_F(ConfigFileTest, CommaAndQuoteDifferencesBetweenThePhases) {
  CountAndLoad(Crlf({
      "flags=512",
      "****weapons",
      "-----Axe",
      "*****",
      "****sucs",
      " dies, horribly",  // two items counted, one line stored
      " # kept",          // an item beginning "#", a line that does not
      "\"quoted\"",
      "*****",
      "****deaths",
      " fragged, by",  // one counted line, two items: a before and an after text
      "\"'s\"",
      "*****",
      "****showline",
      " one, two",   // one line, two items
      "\" a, b \"",  // one line, one item with its blanks
      "#",
      "*****",
  }));
  // The count of 3 comes from the items "dies", "horribly" and "quoted"; "# kept" is passed over
  // as a comment once its blank is gone. The three stored texts are the three lines, so the equal
  // numbers are a coincidence of this input and not a rule.
  EXPECT_EQ(config_.NS, 3);
  EXPECT_EQ(config_.FilterCounts[0], 3);
  ASSERT_EQ(config_.SuicideFilter.size(), 3u);
  EXPECT_EQ(config_.SuicideFilter[0].text, " dies, horribly");
  EXPECT_EQ(config_.SuicideFilter[1].text, " # kept");
  EXPECT_EQ(config_.SuicideFilter[2].text, "\"quoted\"");

  EXPECT_EQ(config_.ND, 1);
  // Two lines are counted as one filter, but they hold three items, so two filters are stored and
  // the second takes the end marker as its after text. That marker still ends the section: the
  // showline items that follow do not turn into death filters.
  ASSERT_EQ(config_.DeathFilter.size(), 2u);
  EXPECT_EQ(config_.DeathFilter[0].before, "fragged");
  EXPECT_EQ(config_.DeathFilter[0].after, "by");
  EXPECT_EQ(config_.DeathFilter[1].before, "'s");
  EXPECT_EQ(config_.DeathFilter[1].after, "*****");

  EXPECT_EQ(config_.NL, 2);
  // Counted as two lines and stored as three items. Only the quoted item keeps its comma and its
  // outer blanks.
  EXPECT_EQ(config_.ShowlineFilter, (std::vector<std::string>{"one", "two", " a, b "}));
}

TEST_F(ConfigFileTest, SuicideLineWithACommaCountsTwiceAndStoresOnce) {
  CountAndLoad(Crlf({"flags=0", "****weapons", "-----Axe", "*****", "****sucs", " dies, horribly",
                     "*****", "****deaths", "*****"}));
  EXPECT_EQ(config_.NS, 2);
  EXPECT_EQ(screen_.ShownRow(6), "Found  2  suicide filter(s).");
  // Unlike the weapon list, this list is not padded to the count. Code that walks the filters has
  // to go by the size of the list, which here is 1 against a count of 2.
  ASSERT_EQ(config_.SuicideFilter.size(), 1u);
  EXPECT_EQ(config_.SuicideFilter[0].text, " dies, horribly");
  EXPECT_EQ(config_.SuicideFilter[0].weapon, 1);
}

TEST_F(ConfigFileTest, SpecialFiltersAndCategories) {
  CountAndLoad(Crlf(Required("flags=32") + std::vector<std::string>{
                                               "****special",
                                               " stray",  // before any category: dropped
                                               "-----Captures",
                                               " captured",
                                               "# -----not a category",
                                               "",
                                               " -----Extra",  // a filter line when counted
                                               " got extra",
                                               "*****",
                                           }));
  // The four counted filter lines are " stray", " captured", " -----Extra" and " got extra". When
  // loading, " -----Extra" loses its blank and becomes a second category, and the stray item is
  // dropped, so two filters are stored.
  EXPECT_EQ(config_.S, 1);
  EXPECT_EQ(config_.NX, 4);
  EXPECT_EQ(config_.FilterCounts[2], 4);
  EXPECT_EQ(config_.FeatureFlags, 32);
  // The loaded category beyond the count has no name entry; its filters are
  // still stored.
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{"Captures", ""}));
  ASSERT_EQ(config_.SpecialFilter.size(), 2u);
  EXPECT_EQ(config_.SpecialFilter[0].text, "captured");
  EXPECT_EQ(config_.SpecialFilter[0].category, 0);
  EXPECT_EQ(config_.SpecialFilter[1].text, "got extra");
  EXPECT_EQ(config_.SpecialFilter[1].category, 1);
}

TEST_F(ConfigFileTest, CategoryNameIsTheTextAfterTheFirstSeparator) {
  CountAndLoad(
      Crlf(Required("flags=32") +
           std::vector<std::string>{"****special", "-----Flag-----Runs", " ran", "*****"}));
  // Only the leading separator is cut off; a later one on the same line belongs to the name.
  EXPECT_EQ(config_.SpecialCategory, (std::vector<std::string>{"Flag-----Runs", ""}));
}

TEST_F(ConfigFileTest, FlagsWithABlankBeforeTheEqualsSignIsNotFound) {
  // The search wants "flags=" in one piece. It may stand anywhere in the line, as "  the flags=7=9
  // " shows elsewhere, but a blank before the equals sign hides it unless the line is the last
  // one.
  EXPECT_EQ(CountMessage(Crlf(Required("flags = 5"))),
            "ERROR IN SUMFRAG.INI : Flag varible is not specified.");
  EXPECT_EQ(screen_.LastUsedRow(), 0);
}

TEST_F(ConfigFileTest, FlagsOnTheLastLineIsTakenWithoutItsEqualsSign) {
  // The search ends on the last line, which holds "flags"; the weapons come
  // too early to be found.
  std::vector<std::string> lines = Required("x");
  // "x" takes the place of the flags line at the top, which pushes the only line with "flags" to
  // the very end of the file.
  lines.push_back("flags = 5");
  EXPECT_EQ(CountMessage(Crlf(lines)), "ERROR IN SUMFRAG.INI : No weapons have been defined.");
}

TEST_F(ConfigFileTest, StructureErrors) {
  struct Case {
    std::vector<std::string> lines;
    std::string message;
  };
  const std::string e = "ERROR IN SUMFRAG.INI : ";
  const std::vector<std::string> special = {"****special", "-----C", " c", "*****"};
  // Sections are searched for forward from where the previous one ended, so the first one missing
  // or unclosed decides the message. With 544 the special section is checked before the showline
  // one. The least count is checked while counting, and -1 and 32768 lie just outside its range on
  // either side.
  const Case cases[] = {
      {{}, e + "Flag varible is not specified."},
      // The search ends on a line holding "flags"; the weapons are missing next.
      {{"flags"}, e + "No weapons have been defined."},
      {{"flags=0"}, e + "No weapons have been defined."},
      {{"flags=0", "****weapons", "-----Axe"}, e + "Missing ***** after weapons."},
      {{"flags=0", "****weapons", "*****"}, e + "No suicide filters have been defined."},
      // The order is binding: suicides before the weapons are not found.
      {{"flags=0", "****sucs", "*****", "****weapons", "*****", "****deaths", "*****"},
       e + "No suicide filters have been defined."},
      {{"flags=0", "****weapons", "*****", "****sucs", " x"}, e + "Missing ***** after Suicides."},
      {{"flags=0", "****weapons", "*****", "****sucs", "*****"},
       e + "No death filters have been defined."},
      {{"flags=0", "****weapons", "*****", "****sucs", "*****", "****deaths", " x", "\"\""},
       e + "Missing ***** after Deaths."},
      {Required("flags=32"), e + "No special filters have been defined."},
      {Required("flags=32") + std::vector<std::string>{"****special", "-----C", " c"},
       e + "Missing ***** after special filters."},
      {Required("flags=512"), e + "No showline filters have been defined."},
      {Required("flags=512") + std::vector<std::string>{"****showline", " x"},
       e + "Missing ***** after showline filters."},
      {Required("flags=544") + special, e + "No showline filters have been defined."},
      {Required("flags=544") + special + std::vector<std::string>{"****showline"},
       e + "Missing ***** after showline filters."},
      // The ratings section is looked for whatever the flags.
      {Required("flags=0") + std::vector<std::string>{"****ratings"},
       e + "Missing ***** after ratings."},
      {Required("flags=256") + std::vector<std::string>{"****bodytag", "<BODY A>", "*****",
                                                        "****ratings", "# an option"},
       e + "Missing ***** after ratings."},
      // The overview and data sections, and the least count of the ratings.
      {Required("flags=0") + std::vector<std::string>{"****index"}, e + "Missing ***** after index."},
      {Required("flags=0") + std::vector<std::string>{"****ratings", "*****", "****json", "x"},
       e + "Missing ***** after json."},
      {Required("flags=256") + std::vector<std::string>{"****ratings", "least=-1", "*****"},
       e + "least= must be a number from 0 to 32767."},
      {Required("flags=256") + std::vector<std::string>{"****ratings", "least=32768", "*****"},
       e + "least= must be a number from 0 to 32767."},
      {Required("flags=256") + std::vector<std::string>{"****ratings", "*****", "****bookonce"},
       e + "Missing ***** after bookonce."},
      {Required("flags=256") + std::vector<std::string>{"****bookonce", "*****", "****history"},
       e + "Missing ***** after history."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    config_ = Configuration();
    screen_.Clear();
    EXPECT_EQ(CountMessage(Crlf(c.lines)), c.message);
    // Nothing may have been shown, even when the error comes from one of the last sections: the
    // summary appears only after the whole structure has passed.
    EXPECT_EQ(screen_.LastUsedRow(), 0);
  }
}

TEST_F(ConfigFileTest, RatingsSectionIsFoundWhereTheLastOtherSectionEnded) {
  const std::vector<std::string> special = {"****special", "-----C", " c", "*****"};
  const std::vector<std::string> showline = {"****showline", " left the game", "*****"};
  const std::vector<std::string> ratings = {"****ratings", "*****"};
  const std::vector<std::string> bodytag = {"****bodytag", "<BODY A>", "*****"};
  struct Case {
    std::vector<std::string> lines;
    bool section;
    std::string tag;
  };
  // The flags are sums: 800 is 512 + 256 + 32, so both the special and the showline section must
  // be present. The long case adds 40000 comment lines of 44 bytes, about 1.76 million bytes, to
  // push the ratings head beyond the first megabyte.
  const Case cases[] = {
      {Required("flags=256"), false, kDefaultTag},
      {Required("flags=256") + bodytag, false, "<BODY A>"},
      {Required("flags=256") + ratings, true, kDefaultTag},
      {Required("flags=256") + bodytag + ratings, true, "<BODY A>"},
      {Required("flags=0") + bodytag + ratings, true, "<BODY A>"},
      {Required("flags=800") + special + showline + bodytag + ratings, true, "<BODY A>"},
      // Without a body tag section the ratings section is looked for where
      // the body tag section would stand.
      {Required("flags=800") + special + showline + ratings, true, kDefaultTag},
      // Nothing inside the section is read yet.
      {Required("flags=256") + bodytag +
           std::vector<std::string>{"****ratings", "top=10", "-----x", " y", "*****"},
       true, "<BODY A>"},
      // Placed before the body tag section it is not the ratings section,
      // and the body tag is read as configured.
      {Required("flags=256") + ratings + bodytag, false, "<BODY A>"},
      {Required("flags=256") + ratings + bodytag + ratings, true, "<BODY A>"},
      // Before a section that is read, the search for that section passes it.
      {Required("flags=512") + ratings + showline, false, kDefaultTag},
      {Required("flags=800") + special + ratings + showline + bodytag, false, "<BODY A>"},
      // A missing body tag head consumes nothing, also where the search for
      // it reads past the first megabyte of the file.
      {Required("flags=800") + special + showline +
           std::vector<std::string>(40000, "# " + std::string(40, 'c')) + ratings,
       true, kDefaultTag},
      {Required("flags=256") + std::vector<std::string>{"****bodytag"} + ratings, false,
       kDefaultTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    // The summary and the lists are those of the same file without the
    // ratings section.
    std::vector<std::string> without;
    // Copies the lines without the ratings sections. The inner loop stops on the end marker and
    // the outer increment steps over it, so each ratings head in the table needs an end marker
    // after it.
    for (size_t i = 0; i < c.lines.size(); ++i) {
      bool in_ratings = c.lines[i] == "****ratings";
      if (in_ratings) {
        while (c.lines[i] != "*****") ++i;
        continue;
      }
      without.push_back(c.lines[i]);
    }
    config_ = Configuration();
    screen_.Clear();
    CountAndLoad(Crlf(without));
    const std::string summary = screen_.ShownText();
    // Copied before config_ is reset for the second run, so that the lists and flags of both runs
    // can be compared afterwards.
    const Configuration plain = config_;
    EXPECT_FALSE(plain.ratings_section);

    config_ = Configuration();
    screen_.Clear();
    CountAndLoad(Crlf(c.lines));
    EXPECT_EQ(config_.ratings_section, c.section);
    // The section alone does not turn the page on; the player file flag must be set too. The case
    // with flags 0 has the section and still gets no page.
    EXPECT_EQ(config_.RatingsPageOn(), c.section && config_.Has(kPlayerFile));
    EXPECT_EQ(config_.BodyTag, c.tag);
    // The ratings section leaves no trace on the screen: the summary must match that of the file
    // without it, character for character.
    EXPECT_EQ(screen_.ShownText(), summary);
    EXPECT_EQ(config_.FeatureFlags, plain.FeatureFlags);
    EXPECT_EQ(config_.ShowlineFilter, plain.ShowlineFilter);
    EXPECT_EQ(config_.SpecialFilter.size(), plain.SpecialFilter.size());
    EXPECT_EQ(config_.DeathFilter.size(), plain.DeathFilter.size());
  }
}

TEST_F(ConfigFileTest, ClosingSectionsComeInTheirOrderEachOptional) {
  const std::vector<std::string> bodytag = {"****bodytag", "<BODY A>", "*****"};
  const std::vector<std::string> ratings = {"****ratings", "*****"};
  const std::vector<std::string> index = {"****index", "*****"};
  const std::vector<std::string> json = {"****json", "*****"};
  // Puts one line into the section after a comment that mentions no setting, so the reader has to
  // get past the comment to reach it.
  auto ratings_with = [](const std::string& line) {
    return std::vector<std::string>{"****ratings", "# the fewest kills plus deaths", line, "*****"};
  };
  struct Case {
    std::vector<std::string> lines;
    bool ratings, index, json;
    int16_t least;
    bool least_given;
  };
  // The search order is body tag, ratings, index, json, and a search that finds nothing leaves the
  // position unchanged. With json before index, the search for index passes json and finds index,
  // after which no json is left. "least=0" differs from no line at all: the value is 0 both times,
  // but only the first is marked as given.
  const Case cases[] = {
      {Required("flags=256"), false, false, false, 0, false},
      {Required("flags=256") + bodytag + ratings + index + json, true, true, true, 0, false},
      {Required("flags=256") + index, false, true, false, 0, false},
      {Required("flags=256") + json, false, false, true, 0, false},
      {Required("flags=256") + bodytag + index + json, false, true, true, 0, false},
      {Required("flags=256") + ratings + json, true, false, true, 0, false},
      // Out of their order, the search for the earlier one passes the later.
      {Required("flags=256") + json + index, false, true, false, 0, false},
      {Required("flags=256") + index + ratings, true, false, false, 0, false},
      {Required("flags=256") + ratings_with("least=5") + index, true, true, false, 5, true},
      {Required("flags=256") + ratings_with("least=0"), true, false, false, 0, true},
      {Required("flags=256") + ratings_with("least=32767"), true, false, false, 32767, true},
      {Required("flags=256") + ratings_with("least=2.5"), true, false, false, 2, true},
      // A comment never sets it, and a line outside the section is not read.
      {Required("flags=256") + ratings_with("#least=5"), true, false, false, 0, false},
      {Required("flags=256") + ratings + std::vector<std::string>{"least=5"} + index, true, true,
       false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    config_ = Configuration();
    screen_.Clear();
    CountAndLoad(Crlf(c.lines));
    EXPECT_EQ(config_.ratings_section, c.ratings);
    EXPECT_EQ(config_.OverviewOn(), c.index);
    EXPECT_EQ(config_.JsonOn(), c.json);
    EXPECT_EQ(config_.ratings_least, c.least);
    EXPECT_EQ(config_.ratings_least_given, c.least_given);
    // Either the index section or a given least count is enough, even without the other. "least=0"
    // makes it true, while a plain ratings section or json alone does not.
    EXPECT_EQ(config_.RatingsPageStandsAlone(), c.index || c.least_given);
  }
}

// The bookings-once section comes last; it is found with any optional
// section before it missing, and a section after it is found instead.
TEST_F(ConfigFileTest, BookOnceSectionIsFoundLast) {
  const std::vector<std::string> ratings = {"****ratings", "*****"};
  const std::vector<std::string> bodytag = {"****bodytag", "<BODY A>", "*****"};
  const std::vector<std::string> json = {"****json", "*****"};
  const std::vector<std::string> bookonce = {"****bookonce", "*****"};
  const std::vector<std::string> history = {"****history", "*****"};
  struct Case {
    std::vector<std::string> lines;
    bool ratings, json, book_once;
    std::string tag;
    // Has a default, so the rows that do not deal with the history can leave it out.
    bool history = false;
  };
  // A section placed too early is lost when a later search passes it: with bookonce before
  // ratings, ratings is found and bookonce is not. The same happens to history when bookonce
  // follows it.
  const Case cases[] = {
      {Required("flags=256"), false, false, false, kDefaultTag},
      {Required("flags=256") + bookonce, false, false, true, kDefaultTag},
      {Required("flags=256") + bodytag + bookonce, false, false, true, "<BODY A>"},
      {Required("flags=256") + ratings + bookonce, true, false, true, kDefaultTag},
      {Required("flags=0") + bodytag + ratings + json + bookonce, true, true, true, "<BODY A>"},
      {Required("flags=256") + bookonce + ratings, true, false, false, kDefaultTag},
      {Required("flags=256") + bookonce + json, false, true, false, kDefaultTag},
      // The history comes after bookings once, with or without it; before
      // it, bookings once is found past it and the history is not.
      {Required("flags=256") + bookonce + history, false, false, true, kDefaultTag, true},
      {Required("flags=256") + json + history, false, true, false, kDefaultTag, true},
      {Required("flags=256") + history + bookonce, false, false, true, kDefaultTag, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("case " + std::to_string(&c - cases));
    config_ = Configuration();
    screen_.Clear();
    CountAndLoad(Crlf(c.lines));
    EXPECT_EQ(config_.ratings_section, c.ratings);
    // Expected to be true in the case with flags 0 as well, so it does not hang on the player file
    // flag, whereas BookOnceOn below does.
    EXPECT_EQ(config_.JsonOn(), c.json);
    EXPECT_EQ(config_.book_once, c.book_once);
    EXPECT_EQ(config_.BookOnceOn(), c.book_once && config_.Has(kPlayerFile));
    EXPECT_EQ(config_.HistoryOn(), c.history);
    EXPECT_EQ(config_.BodyTag, c.tag);
  }
}

TEST_F(ConfigFileTest, MissingFileIsFileNotFound) {
  // The second round calls the loading phase without a count before it. The missing file must be
  // reported there as well, and not only by the phase that normally runs first.
  for (int phase = 0; phase < 2; ++phase) {
    try {
      if (phase == 0) {
        CountConfiguration(path_, config_, screen_);
      } else {
        LoadConfiguration(path_, config_);
      }
      FAIL() << "no failure in phase " << phase;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number, kFileNotFound);
    }
  }
}

TEST_F(ConfigFileTest, LoadingPastTheEndIsReadPastEnd) {
  // Counted by lines, the quote is an ordinary byte and the marker ends the
  // section; loaded by items, the quoted item runs to the end of the file
  // and its after item cannot be read.
  WriteIni(Crlf(
      {"flags=0", "****weapons", "*****", "****sucs", "*****", "****deaths", "\"open", "*****"}));
  CountConfiguration(path_, config_, screen_);
  // One counted line is half a filter, and 0.5 rounds to the even neighbour 0. The count passes
  // without complaint, so only loading can notice the missing after text.
  EXPECT_EQ(config_.ND, 0);
  try {
    LoadConfiguration(path_, config_);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kReadPastEnd);
  }
}

TEST_F(ConfigFileTest, ClosingSectionMetOnlyByTheLoadingPhaseWithoutItsEndIsAMessage) {
  // Counted by items, the quoted item runs over the line end and holds the
  // bookings-once head and an end marker; loaded by lines, the head stands
  // on a line of its own with no end marker after it.
  WriteIni("flags=****weapons\n\"*****sucs****deaths\r****bookonce");
  CountConfiguration(path_, config_, screen_);
  // Shows that the counting phase accepted the section, so the failure below can only come from
  // loading. It carries the same number and message form as a structure error found while
  // counting.
  EXPECT_TRUE(config_.book_once);
  try {
    LoadConfiguration(path_, config_);
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kConfigurationMessage);
    EXPECT_EQ(failure.detail, "ERROR IN SUMFRAG.INI : Missing ***** after bookonce.");
  }
}

TEST_F(ConfigFileTest, LoadingAgainReplacesTheLists) {
  const std::string bytes = Crlf(Required("flags=0"));
  CountAndLoad(bytes);
  // Loads a second time without a new count, so the stored counts must survive the first load.
  // Lists that were added to instead of replaced would hold two suicide and two death filters
  // here.
  LoadConfiguration(path_, config_);
  EXPECT_EQ(config_.WeaponList.size(), 2u);
  EXPECT_EQ(config_.SuicideFilter.size(), 1u);
  EXPECT_EQ(config_.DeathFilter.size(), 1u);
}

}  // namespace
}  // namespace fragsum
