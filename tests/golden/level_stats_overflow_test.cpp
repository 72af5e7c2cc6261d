// Whole runs whose level statistics overflow 16 bits. Each value of the
// table is computed right before the first line that shows or needs it, and
// the running totals of all kills and all suicides take each row's figures
// as the row ends, before its "</TR>"; so the page ends at the exact line
// where a value failed, and the run ends with failure 6.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Two weapons; Axe kills name the victim first, Shotgun kills too;
// " suicides" is a death by no weapon.
const char kSections[] =
    "****weapons\r\n-----Axe\r\n-----Shotgun\r\n*****\r\n"
    "****sucs\r\n-----Shotgun\r\n-----World\r\n suicides\r\n*****\r\n"
    "****deaths\r\n\" was ax-murdered by \"\r\n\"\"\r\n"
    "-----Shotgun\r\n\" chewed on \"\r\n\"'s boomstick\"\r\n*****\r\n";

// The last line gets its CR LF too, so results can be joined with each other or with Repeated
// without a separator.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The page of level e1m1 up to the header row of its statistics table.
std::string PageUpToTableHead(const std::vector<std::string>& names) {
  // The log holds one level, so Previous, Next and the index all lead to level1.htm. The text is
  // compared byte for byte, so its uneven spacing and tag order must stay as they are.
  std::string page = Lines({
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">",
      "<HTML>",
      "<TITLE>Quake Console Statistics - By Vorlesk - Level  1  - e1m1</TITLE>",
      "<META NAME=\"Author\" CONTENT=\"Vorlesk\">",
      "<META NAME=\"GENERATOR\" CONTENT=\"Mozilla/3.01Gold (Win95; I) [Netscape]\">",
      "<META NAME=\"Description\"CONTENT =\"Quake console statistics. The generator of this "
      "HTML is done by Vorlesk\">",
      "</HEAD>",
      "<BODY TEXT=#C0C0C0 BGCOLOR=#000000 LINK=#8080FF VLINK=#0000FF ALINK=#FF0000>",
      "<H1 ALIGN=CENTER><FONT SIZE=+3>e1m1</FONT></H1>",
      "<CENTER><DT>I <A HREF=level1.htm>Previous</A> I <A HREF=level1.htm>Next</A>",
      " I</DT></CENTER>",
      "<CENTER><DT><FONT SIZE=-2>I",
      "<A HREF=level1.htm>1</A> I",
      "</FONT></DT></CENTER>",
      "<CENTER><DT><FONT SIZE=-1>",
      "I <A HREF=#players>Players</A> ",
      "I <A HREF=#total>Level Stats</A> ",
      "I</FONT></CENTER></DT>",
      "<HR WIDTH=100%><A NAME=speech></A>",
      "<PRE>",
      "</FONT></PRE><CENTER>",
      "<HR WIDTH=100%>",
      "<A NAME=players></A>",
      "<H2 ALIGN=CENTER> " + std::to_string(names.size()) + " Players</H2>",
      "<PRE>",
  });
  // The order of the names matters twice: they are listed here in that order, and the table
  // numbers its rows and columns by it.
  for (const std::string& name : names) page += Lines({name});
  page +=
      Lines({" ", "</PRE>", "<HR WIDTH=100%>", "<A NAME=total></A>", "<H2>Level Statistics</H2>",
             "<TABLE BORDER=1 >", "<TR>", "<TH><FONT COLOR=#8080FF>Name</FONT></TH>"});
  // One column for each victim, numbered from 1 as the rows are. A cell holds the kills of the
  // row's player on the column's player, so suicides stand on the diagonal.
  for (size_t n = 1; n <= names.size(); ++n) page += Lines({"<TH>" + std::to_string(n) + " </TH>"});
  page += Lines({"<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>",
                 "<TH><FONT COLOR=#8080FF>Frag Count</FONT></TH>",
                 "<TH><FONT COLOR=#8080FF>Rank</FONT></TH>", "</TR>"});
  return page;
}

// Builds the thousands of equal log lines that bring a count to the limit.
std::string Repeated(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line + "\r\n";
  return text;
}

struct OverflowCase {
  // Added to each failure message, since the cases share one loop and would otherwise look alike.
  const char* what;
  std::string kills;               // the level's lines after its title
  std::vector<std::string> names;  // in the order they first appear
  std::string table_rows;          // what the page holds after the header row
};

// Runs the program in a temporary folder of its own for each test. Run must come first: it fills
// the folder, starts the program and sets screen_, and only then does Page have something to read.
class LevelStatsOverflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder. The folder itself is made in Run.
    dir_ = fs::temp_directory_path() /
           ("fragsum-overflow-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A fresh run on a log of one level with the given lines, by default
  // with the level statistics alone.
  int Run(const std::string& level_lines, int flags = 16) {
    // Empties the folder before each run, because one test calls Run several times and Page could
    // otherwise read the page of the case before.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the program starts. Binary mode keeps the CR LF ends as written. The same
    // holds for the log below.
    std::ofstream(dir_ / "fragsum.ini", std::ios::binary)
        << "flags=" + std::to_string(flags) + "\r\n" + kSections;
    // A separator line, then the title line that begins with byte 2. The literal is split after
    // \x02 because a hex escape takes in every hex digit that follows: joined, the "e1" of e1m1
    // would become part of the escape.
    std::ofstream(dir_ / "qconsole.log", std::ios::binary) << "\x1d" + std::string(35, '\x1e') +
                                                                  "\x1f\r\n\x02"
                                                                  "e1m1\r\n" +
                                                                  level_lines;
    const FolderRun run = RunInFolder(dir_, "");
    screen_ = run.screen;
    return run.status;
  }

  // A page that was never written gives an empty string, so the comparison in the test fails with
  // a readable difference.
  std::string Page() {
    std::ifstream in(dir_ / "html" / "level1.htm", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  // What the latest Run showed; the next one overwrites it.
  std::string screen_;
};

// Compares the whole page, not just its end, so a line too many after the failing value is caught
// as well as one too few. The expected pages therefore stop in the middle of the table, without
// closing tags.
TEST_F(LevelStatsOverflowTest, PageEndsAtTheLineWhoseValueOverflowed) {
  const std::string tail = "Unrecoverable error-- 6\n";
  // The largest 16-bit signed value is 32767, and most cases pass it by one. K + D of Ranger is
  // (8192 + 8192) + (8192 + 8192) = 32768; 16384 suicides doubled give 32768; 20000 + 12768 kills
  // give 32768. Three times 10923 is 32769, while two rows make only 21846, so the third row is
  // the one that fails. 20000 + 13000 is 33000, reached in the second row.
  const OverflowCase cases[] = {
      {"K + D of Ranger: 8192 suicides count as kills and as deaths, 8192 kills each way; "
       "his row stands up to his player cells",
       Repeated("Ranger suicides", 8192) + Repeated("Grunt was ax-murdered by Ranger", 8192) +
           Repeated("Ranger was ax-murdered by Grunt", 8192),
       {"Ranger", "Grunt"},
       Lines({"<TR>", "<TD>1 Ranger</TD>", "<TD><FONT COLOR=#FF0000>8192</FONT></TD>",
              "<TD>8192</TD>"})},
      {"the frag count of the totals row: 16384 suicides in all, doubled; the sum of the "
       "kills stands before it",
       Repeated("Ranger suicides", 8192) + Repeated("Grunt suicides", 8192),
       {"Ranger", "Grunt"},
       Lines({"<TR>",
              "<TD>1 Ranger</TD>",
              "<TD><FONT COLOR=#FF0000>8192</FONT></TD>",
              "<TD>0</TD>",
              "<TD><FONT COLOR=#FF8000>8192</FONT></TD>",
              "<TD><FONT COLOR=#FF8000>-8192 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
              "</TR>",
              "<TR>",
              "<TD>2 Grunt</TD>",
              "<TD>0</TD>",
              "<TD><FONT COLOR=#FF0000>8192</FONT></TD>",
              "<TD><FONT COLOR=#FF8000>8192</FONT></TD>",
              "<TD><FONT COLOR=#FF8000>-8192 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
              "</TR>",
              "<TR>",
              "<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>",
              "<TD><FONT COLOR=#FF8000>8192</FONT></TD>",
              "<TD><FONT COLOR=#FF8000>8192</FONT></TD>",
              "<TH><FONT COLOR=#8080FF>16384</FONT></TH>"})},
      {"one kill cell: Ranger killed Grunt 20000 times with the axe and 12768 times with "
       "the shotgun; the cell before it stands",
       Repeated("Ranger suicides", 1) + Repeated("Grunt was ax-murdered by Ranger", 20000) +
           Repeated("Grunt chewed on Ranger's boomstick", 12768),
       {"Ranger", "Grunt"},
       Lines({"<TR>", "<TD>1 Ranger</TD>", "<TD><FONT COLOR=#FF0000>1</FONT></TD>"})},
      {"a kill cell of a later row is part of D of an earlier one: Ranger's row ends "
       "after his player cells",
       Repeated("Ranger was ax-murdered by Grunt", 20000) +
           Repeated("Ranger chewed on Grunt's boomstick", 12768),
       {"Ranger", "Grunt"},
       Lines({"<TR>", "<TD>1 Ranger</TD>", "<TD><FONT COLOR=#FF0000>0</FONT></TD>", "<TD>0</TD>"})},
      {"the sum of all kills: three players with 10923 kills each; the running total "
       "passes 32767 as the third row ends, before its </TR>",
       Repeated("Grunt was ax-murdered by Ranger", 10923) +
           Repeated("Ogre was ax-murdered by Grunt", 10923) +
           Repeated("Ranger was ax-murdered by Ogre", 10923),
       {"Grunt", "Ranger", "Ogre"},
       Lines({"<TR>",
              "<TD>1 Grunt</TD>",
              "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
              "<TD>0</TD>",
              "<TD>10923</TD>",
              "<TD><FONT COLOR=#FF8000>10923</FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 10923 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
              "</TR>",
              "<TR>",
              "<TD>2 Ranger</TD>",
              "<TD>10923</TD>",
              "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
              "<TD>0</TD>",
              "<TD><FONT COLOR=#FF8000>10923</FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 10923 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
              "</TR>",
              "<TR>",
              "<TD>3 Ogre</TD>",
              "<TD>0</TD>",
              "<TD>10923</TD>",
              "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
              "<TD><FONT COLOR=#FF8000>10923</FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 10923 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>"})},
      {"the running total of kills strikes in the row where it passes 32767, not where the "
       "last row ends: Ranger 20000 and Grunt 13000 kills of Ogre, whose deaths would fail "
       "in his own row",
       "Ranger entered the game\r\nGrunt entered the game\r\n" +
           Repeated("Ogre was ax-murdered by Ranger", 20000) +
           Repeated("Ogre was ax-murdered by Grunt", 13000),
       {"Ranger", "Grunt", "Ogre"},
       Lines({"<TR>",
              "<TD>1 Ranger</TD>",
              "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
              "<TD>0</TD>",
              "<TD>20000</TD>",
              "<TD><FONT COLOR=#FF8000>20000</FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 20000 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 20000 </FONT></TD>",
              "</TR>",
              "<TR>",
              "<TD>2 Grunt</TD>",
              "<TD>0</TD>",
              "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
              "<TD>13000</TD>",
              "<TD><FONT COLOR=#FF8000>13000</FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 13000 </FONT></TD>",
              "<TD><FONT COLOR=#FF8000> 13000 </FONT></TD>"})},
  };
  // Order of first appearance decides which value fails first, and a kill line names its victim
  // first. That is why one case opens with a single Ranger suicide and another with two "entered
  // the game" lines: without them the victim would take row 1, and his deaths would overflow
  // before the value under test is reached.
  for (const OverflowCase& c : cases) {
    // Must precede the checks below, which read the screen text and the page that this run leaves
    // behind.
    EXPECT_EQ(Run(c.kills), 1) << c.what;
    // Guards the subtraction in the next check: sizes are unsigned, so a shorter screen would wrap
    // to a huge offset and substr would throw. Being an ASSERT, it also ends the test and skips
    // the remaining cases.
    ASSERT_GE(screen_.size(), tail.size()) << c.what;
    EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail) << c.what;
    EXPECT_EQ(Page(), PageUpToTableHead(c.names) + c.table_rows) << c.what;
  }
}

// The kills with one weapon are summed before its table: a total above
// 32767 ends the page right after the section's anchor.
TEST_F(LevelStatsOverflowTest, WeaponTotalOverflowEndsThePageAtTheWeaponAnchor) {
  // Chosen in place of the default 16 so that the weapon total is what fails: in the level table
  // these same kills would give each player a K + D of 32768.
  const int kWeaponStatsOnly = 8;
  // Neither direction overflows alone, but both use the axe, so its total is 20000 + 12768 =
  // 32768, one above the limit.
  EXPECT_EQ(Run(Repeated("Grunt was ax-murdered by Ranger", 20000) +
                    Repeated("Ranger was ax-murdered by Grunt", 12768),
                kWeaponStatsOnly),
            1);
  const std::string tail = "Unrecoverable error-- 6\n";
  ASSERT_GE(screen_.size(), tail.size());
  EXPECT_EQ(screen_.substr(screen_.size() - tail.size()), tail);
  const std::string page = Page();
  // Grunt stands before Ranger because the first kill line names him first, as the victim. The
  // anchor is the last line: no heading or table row of the weapon section may follow it.
  const std::string page_end = Lines({"Grunt", "Ranger", " ", "</PRE>", "<A NAME=weapon></A>"});
  ASSERT_GE(page.size(), page_end.size());
  // Only the end is compared, so this test does not depend on the head of the page, which the
  // other test checks in full.
  EXPECT_EQ(page.substr(page.size() - page_end.size()), page_end);
}

}  // namespace
}  // namespace fragsum
