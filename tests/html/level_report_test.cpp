// Whole level pages, header to closing line, against pages worked out by hand.
#include "html/level_report.h"

#include <gtest/gtest.h>

#include "driver/failure.h"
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
