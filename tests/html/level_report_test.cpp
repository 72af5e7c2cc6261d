// Whole level pages, header to closing line, against pages worked out by hand.
#include "html/level_report.h"

#include <gtest/gtest.h>

#include "base/failure.h"
#include "report_fixture.h"

namespace fragsum {
namespace {

constexpr int kAllBits = 0x3FF;

TEST(LevelReportTest, LevelWithoutPlayersGetsShortBodyAndNoFooter) {
  LevelSetup level(kAllBits, {"Axe", "Rocket Launcher"}, {"Telefrags"},
                   {"e1m1", "Dark & \"Deep\" <e1m2>", "e1m3"}, 1, {});
  EXPECT_EQ(level.WritePage(), ReadExpected("empty_level.htm"));
  // Nothing but the page: no temporary file of the report is written.
  EXPECT_FALSE(std::filesystem::exists(level.Path("killdata.tmp")));
  EXPECT_FALSE(std::filesystem::exists(level.Path("tempdata.tmp")));
}

TEST(LevelReportTest, LevelWhereNobodyDied) {
  LevelSetup level(kAllBits & ~kSpeechOnPage, {"Axe", "Rocket Launcher"}, {"Quad Damage"},
                   {"start"}, 0, {"Ranger", "Grunt"});
  EXPECT_EQ(level.WritePage(), ReadExpected("quiet_level.htm"));
  EXPECT_EQ(ReadWholeFile(level.Path("killdata.tmp")),
            Lines({"Ranger", " 0 ", " 0 ", "Grunt", " 0 ", " 0 "}));
  // The rankings stop before their first ranking.
  EXPECT_FALSE(std::filesystem::exists(level.Path("tempdata.tmp")));
}

// Three players, three weapons (the third unused, and a kill booked under
// weapon 0 that must show nowhere), suicides by weapon and by no weapon,
// pings in both colours, important messages, and two of three special
// categories triggered.
TEST(LevelReportTest, BusyLevelWithEverySection) {
  const std::string grunt = "<FONT COLOR=#FF8000>G</FONT>runt";
  LevelSetup level(kAllBits, {"Axe", "Rocket Launcher", "Grenade Launcher"},
                   {"Telefrags", "Quad Damage", "Drowned"},
                   {"e1m5", "e1m6", "e1m7: The House of Chthon"}, 2, {"Ranger", grunt, "Ogre"});
  LevelTables& t = level.tables;
  t.Kill(1, 1, 2) = 2;
  t.Kill(2, 1, 1) = 1;
  t.Kill(3, 1, 3) = 1;
  t.Kill(1, 2, 3) = 1;
  t.Kill(2, 2, 3) = 2;
  t.Kill(3, 2, 1) = 1;
  t.Kill(2, 2, 2) = 1;
  t.Kill(1, 0, 2) = 5;
  t.Totals(3)[0] = 1;
  t.Totals(1)[1] = 300;
  t.Totals(1)[2] = 2;
  t.Totals(2)[1] = 1500;
  t.Totals(2)[2] = 3;
  t.Tally(1, 0) = 1;
  t.Tally(2, 0) = 2;
  t.Tally(3, 0) = 2;
  t.Tally(3, 2) = 3;

  std::string page = level.WritePage({"Ranger: hello there"},
                                     {"Ogre was telefragged", "Time limit: \x96 minutes"});
  EXPECT_EQ(page, ReadExpected("busy_level.htm"));
  EXPECT_EQ(ReadWholeFile(level.Path("killdata.tmp")),
            Lines({"Ranger", " 3 ", " 2 ", "<FONT COLOR=#FF8000>G</FONT>runt", " 4 ", " 3 ", "Ogre",
                   " 3 ", " 5 "}));
  // After the report tempdata.tmp holds the last ranking, Top Killees.
  EXPECT_EQ(ReadWholeFile(level.Path("tempdata.tmp")),
            Lines({"Ogre", " 5 ", "<FONT COLOR=#FF8000>G</FONT>runt", " 3 ", "Ranger", " 2 "}));
}

// Two players who killed each other once and each died once by his own
// hand (one by a weapon, one by none) share every award.
TEST(LevelReportTest, TiesInEveryAward) {
  LevelSetup level(kWeaponStats | kLevelStats | kSpecialFilters | kAwards,
                   {"Axe", "Rocket Launcher"}, {"Quad Damage"}, {"e1m1", "e2m1"}, 1,
                   {"Ranger", "Grunt"});
  LevelTables& t = level.tables;
  t.Kill(1, 1, 2) = 1;
  t.Kill(2, 1, 1) = 1;
  t.Kill(1, 2, 1) = 1;
  t.Totals(2)[0] = 1;
  t.Totals(1)[1] = 1000;
  t.Totals(1)[2] = 1;
  t.Totals(2)[1] = 2400;
  t.Totals(2)[2] = 2;
  t.Tally(1, 0) = 2;
  t.Tally(2, 0) = 2;
  EXPECT_EQ(level.WritePage(), ReadExpected("tie_level.htm"));
}

// No section switched on: the players with their pings (200 and 499
// uncoloured, 3000 red and capped at 1000 in the capped figures) and the
// footer.
TEST(LevelReportTest, PingsOnlyWithNoSectionSwitchedOn) {
  LevelSetup level(0, {"Axe"}, {}, {"dm3", "dm4", "dm5"}, 0, {"Ranger", "Grunt", "Ogre"});
  LevelTables& t = level.tables;
  t.Totals(1)[1] = 401;  // 200.5, rounded to the even 200
  t.Totals(1)[2] = 2;
  t.Totals(2)[1] = 998;
  t.Totals(2)[2] = 2;
  t.Totals(3)[1] = 3000;
  t.Totals(3)[2] = 1;
  EXPECT_EQ(level.WritePage(), ReadExpected("ping_level.htm"));
}

// Two players who killed each other once and a third who never killed
// and never died: all three share rank 0, the third alone has the fewest
// kills and deaths, and nobody gets the suicide award.
TEST(LevelReportTest, PassivePlayerSharesTheRankAndWinsTheLowestAwards) {
  LevelSetup level(kLevelStats | kAwards, {"Axe"}, {}, {"e1m1"}, 0, {"A", "B", "C"});
  level.tables.Kill(1, 1, 2) = 1;
  level.tables.Kill(2, 1, 1) = 1;
  std::string page = level.WritePage();
  EXPECT_NE(page.find(Lines({
                "<A NAME=ga></A>",
                "<H2>General Awards</H2>",
                "<P>-</P>",
                "<H3>Best overall player</H3>",
                "<P>-</P>",
                "<P>A, B, C with the rank of  0 </P>",
                "<P>-</P>",
                "<H3>Other general Statistics</H3>",
                "<P>-</P>",
                "<H4>Terminator Award</H4>",
                "<P>A, B with a killing efficiency of  50 %.</P>",
                "<P>-</P>",
                "<H4>Slaughterhouse Award</H4>",
                "<P>A, B with a total of  1  kills.</P>",
                "<P>-</P>",
                "<H4>Slaughterhouse Lamb Award</H4>",
                "<P>A, B getting slaughtered a total of  1  time(s).</P>",
                "<P>-</P>",
                "<H4>Mr. McGoo Award</H4>",
                "<P>C killing only  0  moving object(s).</P>",
                "<P>-</P>",
                "<H4>Sly Fox Award</H4>",
                "<P>C getting killed only  0  time(s).</P>",
                "<P>-</P>",
                "<H4>Quake Newbie Award</H4>",
                "<P>A, B, C with a killing rank of  0 .</P>",
                "<HR WIDTH=100%>",
            })),
            std::string::npos)
      << page;
}

// A player whose only events are three suicides charged to no weapon: red
// diagonal 3, 3 kills, frag count -3, rank 0, 3 deaths; ranked at 0 and 50%.
TEST(LevelReportTest, PlayerWhoOnlyKilledHimself) {
  LevelSetup level(kLevelStats | kRankings, {"Axe"}, {}, {"e1m1"}, 0, {"Solo", "Other"});
  level.tables.Totals(1)[0] = 3;
  std::string page = level.WritePage();
  EXPECT_NE(page.find(Lines({
                "<TR>",
                "<TD>1 Solo</TD>",
                "<TD><FONT COLOR=#FF0000>3</FONT></TD>",
                "<TD>0</TD>",
                "<TD><FONT COLOR=#FF8000>3</FONT></TD>",
                "<TD><FONT COLOR=#FF8000>-3 </FONT></TD>",
                "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
                "</TR>",
                "<TR>",
                "<TD>2 Other</TD>",
                "<TD>0</TD>",
                "<TD><FONT COLOR=#FF0000>0</FONT></TD>",
                "<TD><FONT COLOR=#FF8000>0</FONT></TD>",
                "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
                "<TD><FONT COLOR=#FF8000> 0 </FONT></TD>",
                "</TR>",
                "<TR>",
                "<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>",
                "<TD><FONT COLOR=#FF8000>3</FONT></TD>",
                "<TD><FONT COLOR=#FF8000>0</FONT></TD>",
                "<TH><FONT COLOR=#8080FF>3</FONT></TH>",
                "<TH><FONT COLOR=#8080FF>-3 </FONT></TH>",
                "</TR>",
                "</TABLE>",
                "<HR WIDTH=100%>",
                "<A NAME=rankings></A>",
            })),
            std::string::npos)
      << page;
  // Most Worthy: both at 0, in player order.
  EXPECT_NE(
      page.find(Lines({"<TH>Rank</TH>", "</TR>", "<TR>", "<TD>Solo</TD>", "<TH> 0 </TH>", "</TR>",
                       "<TR>", "<TD>Other</TD>", "<TH> 0 </TH>", "</TR>", "</TABLE>"})),
      std::string::npos);
  EXPECT_NE(
      page.find(Lines({"<TH>Efficiency</TH>", "</TR>", "<TR>", "<TD>Solo</TD>", "<TH> 50 %</TH>",
                       "</TR>", "<TR>", "<TD>Other</TD>", "<TH> 0 %</TH>", "</TR>", "</TABLE>"})),
      std::string::npos);
  EXPECT_EQ(ReadWholeFile(level.Path("killdata.tmp")),
            Lines({"Solo", " 3 ", " 3 ", "Other", " 0 ", " 0 "}));
}

TEST(LevelReportTest, OverflowInLevelStatisticsEndsTheRun) {
  LevelSetup level(kLevelStats, {"Axe", "Rocket Launcher"}, {}, {"e1m1"}, 0, {"Ranger", "Grunt"});
  level.tables.Kill(1, 1, 2) = 30000;
  level.tables.Kill(1, 2, 2) = 30000;
  try {
    level.WritePage();
    FAIL() << "no failure raised";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number, kOverflow);
  }
}

}  // namespace
}  // namespace fragsum
