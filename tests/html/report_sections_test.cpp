// Focused cases of single report sections on hand-built tables.
#include <gtest/gtest.h>

#include "base/failure.h"
#include "html/awards.h"
#include "html/players_section.h"
#include "html/rankings.h"
#include "html/report_common.h"
#include "html/special_stats.h"
#include "html/weapon_stats.h"
#include "report_fixture.h"

namespace fragsum {
namespace {

// The product must be rounded to float before it is rounded to a whole number. The float nearest
// 0.575 lies slightly below it, so a product kept in double would stay under 57.5 and give 57. A
// whole of 0 gives 0 rather than a division by zero.
TEST(ReportCommonTest, EfficiencyInFourByteFloat) {
  struct Case {
    float part, whole;
    int16_t percent;
  };
  const Case cases[] = {
      {23, 40, 58},  // 0.575 as a float times 100 rounds to 57.5 in float, then to even 58
      {1, 8, 12},    // 12.5, half to even
      {3, 8, 38},    // 37.5, half to even
      {2, 3, 67},   {4, 7, 57}, {1, 2, 50}, {0, 5, 0}, {0, 0, 0}, {5, 5, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EfficiencyPercent(c.part, c.whole), c.percent) << c.part << " / " << c.whole;
  }
}

// A better value replaces the holders, an equal one adds the player, and a worse one changes
// nothing. Here the first 2 drops players 1 and 2, the 1 is passed over, and the second 2 adds
// player 5 behind player 3.
TEST(ReportCommonTest, OfferingKeepsEveryHolderOfTheBestValue) {
  using Holders = std::vector<int16_t>;
  AwardSlot highest;
  OfferHighest(highest, 0, 1);  // equals the starting value
  OfferHighest(highest, 0, 2);
  EXPECT_EQ(highest.holders, (Holders{1, 2}));
  OfferHighest(highest, 2, 3);
  OfferHighest(highest, 1, 4);
  OfferHighest(highest, 2, 5);
  EXPECT_EQ(highest.value, 2);
  EXPECT_EQ(highest.holders, (Holders{3, 5}));
  // A search for the lowest must start above the real values, or nothing would get in. From 1000,
  // the 3 is taken, the 5 is passed over and -1 replaces the 3; negative values count like others.
  AwardSlot lowest{1000, {}};
  OfferLowest(lowest, 3, 1);
  OfferLowest(lowest, 5, 2);
  OfferLowest(lowest, -1, 3);
  EXPECT_EQ(lowest.value, -1);
  EXPECT_EQ(lowest.holders, (Holders{3}));
}

// Names run from p1, so the number in a name is the player's number in the tables.
std::vector<std::string> Names(int count) {
  std::vector<std::string> names;
  for (int p = 1; p <= count; ++p) names.push_back("p" + std::to_string(p));
  return names;
}

// Runs the players section for one player per pair. A pair holds the sum of a player's pings and
// how many there were: {2574, 2} is shown as 1287.
std::string PlayersSection(const std::vector<std::array<int32_t, 2>>& pings) {
  LevelSetup level(0, {}, {}, {"e1m1"}, 0, Names(static_cast<int>(pings.size())));
  for (size_t i = 0; i < pings.size(); ++i) {
    // Pairs count from 0 and players from 1, hence i + 1.
    level.tables.Totals(i + 1)[1] = pings[i][0];
    level.tables.Totals(i + 1)[2] = pings[i][1];
  }
  const auto P = static_cast<int16_t>(pings.size());
  return CapturePage(level.dir,
                     [&](TextWriter& page) { WritePlayersSection(page, level.tables, P); });
}

// The spread in 4-byte float comes to exactly 558.5, which rounds to even.
TEST(PlayersSectionTest, DeviationRoundsHalfToEvenInFourByteFloat) {
  // The shown pings add up to 5308, and a seventh of that rounds to 758. The squared distances
  // from this rounded average add up to 2183456; the root of a seventh of it lies slightly above
  // 558.5, so double arithmetic would give 559. In float the surplus is lost and the tie goes to
  // the even 558.
  EXPECT_EQ(
      PlayersSection(
          {{{1391, 1}}, {{1442, 1}}, {{48, 1}}, {{2574, 2}}, {{430, 1}}, {{577, 1}}, {{133, 1}}}),
      Lines({
          "<HR WIDTH=100%>",
          "<A NAME=players></A>",
          "<H2 ALIGN=CENTER> 7 Players</H2>",
          "<PRE>",
          "p1 (<FONT COLOR=#FF0000>1391</FONT>)",
          "p2 (<FONT COLOR=#FF0000>1442</FONT>)",
          "p3 (<FONT COLOR=#8080FF>48</FONT>)",
          "p4 (<FONT COLOR=#FF0000>1287</FONT>)",
          "p5 (430)",
          "p6 (<FONT COLOR=#FF0000>577</FONT>)",
          "p7 (<FONT COLOR=#8080FF>133</FONT>)",
          "-",
          "Average ping : 758  (598)",
          "Std Deviation 558  (384)",
          " ",
          "</PRE>",
      }));
}

TEST(PlayersSectionTest, PingLinesAndSummary) {
  struct Case {
    std::vector<std::array<int32_t, 2>> pings;
    std::string lines;  // between "<PRE>" and " "
  };
  // In the second case distances count from the rounded average 2, not from 2.5: they are 0 and 1,
  // and the root of 1 / 2, about 0.71, is shown as 1. From 2.5 the spread would be 0.5 and round
  // to 0. In the last case 1 / 3 rounds to 0 but the player does have pings, so his 0 is printed.
  const Case cases[] = {
      // The colour thresholds: below 200 blue, above 499 red.
      {{{{199, 1}}, {{200, 1}}, {{499, 1}}, {{500, 1}}},
       Lines({"p1 (<FONT COLOR=#8080FF>199</FONT>)", "p2 (200)", "p3 (499)",
              "p4 (<FONT COLOR=#FF0000>500</FONT>)", "-", "Average ping : 350  (350)",
              "Std Deviation 150  (150)"})},
      // An average of 2.5 rounds to the even 2.
      {{{{2, 1}}, {{3, 1}}},
       Lines({"p1 (<FONT COLOR=#8080FF>2</FONT>)", "p2 (<FONT COLOR=#8080FF>3</FONT>)", "-",
              "Average ping : 2  (2)", "Std Deviation 1  (1)"})},
      // One pinged player: no spread. A player without pings is listed alone.
      {{{{0, 0}}, {{90, 2}}},
       Lines({"p1", "p2 (<FONT COLOR=#8080FF>45</FONT>)", "-", "Average ping : 45  (45)",
              "Std Deviation 0  (0)"})},
      // Nobody pinged: names alone, no summary.
      {{{{0, 0}}, {{0, 0}}}, Lines({"p1", "p2"})},
      // A ping that rounds to 0 is shown, but a zero sum writes no summary.
      {{{{1, 3}}}, Lines({"p1 (<FONT COLOR=#8080FF>0</FONT>)"})},
  };
  for (const Case& c : cases) {
    std::string section = PlayersSection(c.pings);
    std::string head = "<PRE>\r\n";
    // Steps over the opening line with its CR LF, to the first character of the first name.
    size_t start = section.find(head) + head.size();
    // The line holding a single space closes the list with or without a summary. It is searched
    // from the end together with the closing tag, so a space before a line end higher up cannot
    // match.
    size_t end = section.rfind(" \r\n</PRE>\r\n");
    // Stops the test here when the closing lines are absent; otherwise the comparison below would
    // run on to the end of the section.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(section.substr(start, end - start), c.lines);
  }
}

TEST(PlayersSectionTest, ImportantMessagesInTheirHtmlForm) {
  LevelSetup level(kShowline, {}, {}, {"e1m1"}, 0, {"p1"});
  ShowlineLines lines;
  // 0xC1 is the letter A, 0x41, with the high bit set, and comes out as a coloured A. The line
  // goes in raw and must be converted exactly once between Add and the page: a second pass would
  // escape the markup of the first.
  lines.Add("Ogre \xc1 <b>");
  EXPECT_EQ(CapturePage(level.dir, [&](TextWriter& page) { WriteImportantMessages(page, lines); }),
            Lines({"<HR WIDTH=100%>", "<A NAME=showline></A>", "<H2>Important Messages</H2>",
                   "<PRE>", "Ogre <FONT COLOR=#FF8000>A</FONT> &lt;b&gt;", "</PRE>"}));
}

// Three category tables: two to a row, the third closed by "</TR>".
// Counts 3, 1, 3, 0 in the first category list players 1, 3 and 2.
TEST(SpecialStatisticsTest, ThreeCategoryTables) {
  LevelSetup level(kSpecialFilters, {}, {"Telefrags", "Quad Damage", "Drowned"}, {"e1m1"}, 0,
                   {"A", "B", "C", "D"});
  LevelTables& t = level.tables;
  // Tally takes the player from 1 and the category from 0. D has no count in the first category
  // and must be missing from its table, yet heads the second.
  t.Tally(1, 0) = 3;
  t.Tally(2, 0) = 1;
  t.Tally(3, 0) = 3;
  t.Tally(4, 1) = 1;
  t.Tally(1, 2) = 1;
  std::string section = CapturePage(
      level.dir, [&](TextWriter& page) { WriteSpecialStatistics(level.config, t, page, 4); });
  // Rows are ordered by count, highest first, with equal counts in player order, and the total is
  // 3 + 1 + 3 = 7. A player's row is not closed before the next one opens; a single closing tag
  // comes before the total.
  EXPECT_EQ(section, Lines({
                         "<A NAME=special></A>",
                         "<HR WIDTH=100%>",
                         "<H2>Special Filter Statistics</H2>",
                         " ",
                         "<TABLE BORDER=0 WIDTH=100%><TR>",
                         "<TD ALIGN=CENTER WIDTH=50%>",
                         "<TABLE BORDER=1 >",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF> Telefrags</FONT></TH>",
                         "<TH>Amount</TH>",
                         "</TR>",
                         "<TR>",
                         "<TD>A</TD>",
                         "<TH>3</TH>",
                         "<TR>",
                         "<TD>C</TD>",
                         "<TH>3</TH>",
                         "<TR>",
                         "<TD>B</TD>",
                         "<TH>1</TH>",
                         "</TR>",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF>Total</FONT></TH>",
                         "<TH><FONT COLOR=#FF8000>7</TH>",
                         "</TR>",
                         "</TABLE>",
                         "<PRE>",
                         "-",
                         "</PRE>",
                         "</TD>",
                         "<TD ALIGN=CENTER WIDTH=50%>",
                         "<TABLE BORDER=1 >",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF> Quad Damage</FONT></TH>",
                         "<TH>Amount</TH>",
                         "</TR>",
                         "<TR>",
                         "<TD>D</TD>",
                         "<TH>1</TH>",
                         "</TR>",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF>Total</FONT></TH>",
                         "<TH><FONT COLOR=#FF8000>1</TH>",
                         "</TR>",
                         "</TABLE>",
                         "<PRE>",
                         "-",
                         "</PRE>",
                         "</TD>",
                         "</TR><TR>",
                         "<TD ALIGN=CENTER WIDTH=50%>",
                         "<TABLE BORDER=1 >",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF> Drowned</FONT></TH>",
                         "<TH>Amount</TH>",
                         "</TR>",
                         "<TR>",
                         "<TD>A</TD>",
                         "<TH>1</TH>",
                         "</TR>",
                         "<TR>",
                         "<TH><FONT COLOR=#8080FF>Total</FONT></TH>",
                         "<TH><FONT COLOR=#FF8000>1</TH>",
                         "</TR>",
                         "</TABLE>",
                         "<PRE>",
                         "-",
                         "</PRE>",
                         "</TD>",
                         "</TR>",
                         "</TABLE>",
                     }));
  // Writing the section also fills SpecialAward, one slot per category, for WriteAwards to use
  // afterwards. Holders are player numbers, not names.
  EXPECT_EQ(t.SpecialAward[0].value, 3);
  EXPECT_EQ(t.SpecialAward[0].holders, (std::vector<int16_t>{1, 3}));  // A, C
  EXPECT_EQ(t.SpecialAward[1].holders, (std::vector<int16_t>{4}));     // D
  EXPECT_EQ(t.SpecialAward[2].holders, (std::vector<int16_t>{1}));     // A
}

// A player at the best count joins the holders unless his HTML name spells
// the holders' names as they stand: HTML names can be equal, and one can
// hold ", ".
TEST(SpecialStatisticsTest, HoldersOfTheBestCountAsTheAwardNamesThem) {
  struct Case {
    std::vector<std::string> names;  // all at the best count
    std::vector<int16_t> holders;
    const char* award_line;
  };
  // In the second case the other A spells the holder already there and is skipped. In the third,
  // the first two holders read "A, B" when joined, which is just the name of player 3, so he is
  // skipped and C still joins.
  const Case cases[] = {
      {{"A", "B", "C"}, {1, 2, 3}, "<P>A, B, C</P>"},
      {{"A", "A", "B"}, {1, 3}, "<P>A, B</P>"},
      {{"A", "B", "A, B", "C"}, {1, 2, 4}, "<P>A, B, C</P>"},
  };
  for (const Case& c : cases) {
    // Both flags are set because the test runs both sections on the same tables.
    LevelSetup level(kSpecialFilters | kAwards, {}, {"Telefrags"}, {"e1m1"}, 0, c.names);
    const auto P = static_cast<int16_t>(c.names.size());
    for (int p = 1; p <= P; ++p) level.tables.Tally(p, 0) = 2;
    // The order matters: WriteSpecialStatistics finds the holders and WriteAwards prints them, so
    // the other way round the award would have nobody to name.
    std::string page = CapturePage(level.dir, [&](TextWriter& out) {
      WriteSpecialStatistics(level.config, level.tables, out, P);
      WriteAwards(level.config, level.tables, AwardSlot{}, out);
    });
    EXPECT_EQ(level.tables.SpecialAward[0].holders, c.holders) << c.award_line;
    // The leading CR LF ties the match to the start of a line, so extra names in front would make
    // it fail.
    EXPECT_NE(page.find(std::string("\r\n") + c.award_line + "\r\n<P>With a score of  2 .</P>"),
              std::string::npos)
        << page;
  }
}

TEST(SpecialStatisticsTest, NothingTriggeredWritesTheAnchorAlone) {
  LevelSetup level(kSpecialFilters, {}, {"Telefrags"}, {"e1m1"}, 0, {"A"});
  std::string section = CapturePage(level.dir, [&](TextWriter& page) {
    WriteSpecialStatistics(level.config, level.tables, page, 1);
  });
  EXPECT_EQ(section, Lines({"<A NAME=special></A>"}));
  // A count of 0 must not be offered at all. OfferHighest takes a 0 as equal to the starting value
  // and would make A a holder.
  EXPECT_EQ(level.tables.SpecialAward[0].value, 0);
  EXPECT_TRUE(level.tables.SpecialAward[0].holders.empty());
}

// Kills under weapon 0 belong to no listed weapon.
TEST(WeaponStatisticsTest, NoKillWithAListedWeaponWritesTheAnchorAlone) {
  LevelSetup level(kWeaponStats, {"Axe"}, {}, {"e1m1"}, 0, {"A", "B"});
  // The weapon is the middle index, between the two players.
  level.tables.Kill(1, 0, 2) = 4;
  std::string section = CapturePage(level.dir, [&](TextWriter& page) {
    WriteWeaponStatistics(level.config, level.tables, page, 2);
  });
  // The anchor stays even without a table, so the Weapon Stats link of the page index still has
  // its target.
  EXPECT_EQ(section, Lines({"<A NAME=weapon></A>"}));
}

TEST(WeaponStatisticsTest, SuicidesOnlyGiveHalfEfficiency) {
  LevelSetup level(kWeaponStats, {"Axe", "Grenade Launcher"}, {}, {"e1m1"}, 0, {"A", "B"});
  // Player 2 stands on both sides of the entry, so the three suicides count as kills and as
  // deaths: 3 / (3 + 3) gives the 50 in column 3.
  level.tables.Kill(2, 2, 2) = 3;
  // The page text is dropped; what counts is that the call fills WeaponAward.
  CapturePage(level.dir, [&](TextWriter& page) {
    WriteWeaponStatistics(level.config, level.tables, page, 2);
  });
  // LevelSetup puts an empty name at weapon 0, so Axe is weapon 1 and Grenade Launcher weapon 2.
  // Axe was never used, and its columns stay at 0.
  const auto& axe = level.tables.WeaponAward[1];
  const auto& grenade = level.tables.WeaponAward[2];
  for (const AwardSlot& slot : axe) EXPECT_EQ(slot.value, 0);
  EXPECT_EQ(grenade[0].value, 3);
  EXPECT_EQ(grenade[1].value, 3);
  EXPECT_EQ(grenade[2].value, 3);
  EXPECT_EQ(grenade[3].value, 50);
  // Player A never used the weapon and is not offered to its awards.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(grenade[c].holders, (std::vector<int16_t>{2}));
}

// Rankings of a level whose killdata.tmp is written by hand.
std::string Rankings(LevelSetup& level, std::initializer_list<const char*> killdata) {
  // WriteRankings reads killdata.tmp from the directory it is given, so the file must be complete
  // and closed before the call. It holds three lines per player: the name, the kills and the
  // deaths, each number between two spaces.
  TextWriter file;
  file.Create(level.Path("killdata.tmp"));
  for (const char* line : killdata) file.WriteLine(line);
  file.Close();
  level.tables.LeaderTable[6].value = 1;
  level.page.Create(level.Path("page.htm"));
  WriteRankings(level.tables, level.page, level.dir.str());
  level.page.Close();
  return ReadWholeFile(level.Path("page.htm"));
}

// More than 327 kills would overflow 100 x K in 16 bits; the product is
// formed wide and the player is ranked.
TEST(RankingsTest, EfficiencyOfAPlayerWithManyKills) {
  LevelSetup level(kLevelStats | kRankings, {}, {}, {"e1m1"}, 0, {"A", "B"});
  // For A, 100 x 400 is 40000, above the 32767 of a signed 16-bit number, and 400 of 500 is 80%. B
  // has 1 of 8, and 12.5 goes to the even 12.
  std::string page = Rankings(level, {"A", " 400 ", " 100 ", "B", " 1 ", " 7 "});
  EXPECT_NE(page.find("<TD>A</TD>\r\n<TH> 80 %</TH>\r\n</TR>\r\n<TR>\r\n<TD>B</TD>\r\n"
                      "<TH> 12 %</TH>\r\n"),
            std::string::npos)
      << page;
}

// Negative and equal values: descending, equal values in player order.
TEST(RankingsTest, MostWorthyOrder) {
  LevelSetup level(kLevelStats | kRankings, {}, {}, {"e1m1"}, 0, {"A", "B", "C", "D"});
  // The value is kills minus deaths: A has -2, B 2, C 0 and D -2. A and D are equal, so A, the
  // earlier player, comes first.
  std::string page =
      Rankings(level, {"A", " 0 ", " 2 ", "B", " 3 ", " 1 ", "C", " 0 ", " 0 ", "D", " 1 ", " 3 "});
  // A value of 0 or more has a space where a negative one has its minus sign. The match runs to
  // the end of the table, so a fifth row would make it fail.
  EXPECT_NE(page.find("<TH>Rank</TH>\r\n</TR>\r\n"
                      "<TR>\r\n<TD>B</TD>\r\n<TH> 2 </TH>\r\n</TR>\r\n"
                      "<TR>\r\n<TD>C</TD>\r\n<TH> 0 </TH>\r\n</TR>\r\n"
                      "<TR>\r\n<TD>A</TD>\r\n<TH>-2 </TH>\r\n</TR>\r\n"
                      "<TR>\r\n<TD>D</TD>\r\n<TH>-2 </TH>\r\n</TR>\r\n</TABLE>\r\n"),
            std::string::npos)
      << page;
  // A player with neither kills nor deaths stands at 0 efficiency.
  EXPECT_NE(page.find("<TD>C</TD>\r\n<TH> 0 %</TH>\r\n"), std::string::npos);
}

TEST(AwardsTest, WeaponAwardTablesThreeCellsToARow) {
  // With kSpecialFilters off, the index at the top offers the weapon awards alone.
  LevelSetup level(kAwards | kWeaponStats, {"Axe", "Shotgun", "Nailgun", "Rocket Launcher"}, {},
                   {"e1m1"}, 0, {"A", "B"});
  // Fills column 1, the deaths, for each weapon: A holds the odd ones and B the even ones. The
  // other columns keep no holders, so the first two tables have no cells.
  for (int w = 1; w <= 4; ++w) level.tables.WeaponAward[w][1] = {1, {static_cast<int16_t>(w % 2 ? 1 : 2)}};  // A or B
  std::string awards = CapturePage(level.dir, [&](TextWriter& page) {
    WriteAwards(level.config, level.tables, AwardSlot{}, page);
  });
  // A row break follows whenever the number of cells so far divides by three, and 0 does too. The
  // empty tables therefore hold four breaks, one per weapon, while the third table breaks after
  // Nailgun and ends with Rocket Launcher alone in its row.
  EXPECT_EQ(awards, Lines({
                        "<HR WIDTH=100%>",
                        "<A NAME=awards></A>",
                        "<H2>Awards</H2>",
                        "<DT><FONT SIZE=-1>",
                        "I <A HREF=#wa>Weapon Awards</A> ",
                        "I</FONT><HR WIDTH=100%></DT>",
                        "<A NAME=wa></A>",
                        "<H2>Individual Weapon Awards</H2>",
                        "<P>-</P>",
                        "<H3>Best Reaper of Lives</H3>",
                        "<TABLE BORDER=0 WIDTH=100%>",
                        "<TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TABLE>",
                        "<H3>Most Efficient Reaper of Lives</H3>",
                        "<TABLE BORDER=0 WIDTH=100%>",
                        "<TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TR><TR>",
                        "</TABLE>",
                        "<H3>Who the Reaper Picks On</H3>",
                        "<TABLE BORDER=0 WIDTH=100%>",
                        "<TR>",
                        "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> Axe</FONT>",
                        "<P>A</P>",
                        "<P>With  1  Death(s).</P>",
                        "<P>-</P></TD>",
                        "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> Shotgun</FONT>",
                        "<P>B</P>",
                        "<P>With  1  Death(s).</P>",
                        "<P>-</P></TD>",
                        "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> Nailgun</FONT>",
                        "<P>A</P>",
                        "<P>With  1  Death(s).</P>",
                        "<P>-</P></TD>",
                        "</TR><TR>",
                        "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> Rocket Launcher</FONT>",
                        "<P>B</P>",
                        "<P>With  1  Death(s).</P>",
                        "<P>-</P></TD>",
                        "</TR>",
                        "</TABLE>",
                        "<HR WIDTH=100%>",
                    }));
}

// Weapons 1 and 2 unused, weapon 3 used: a new row after each of the first
// two (the count stands at 0), then the cell, then "</TR>".
TEST(AwardsTest, EntriesWithoutACellAtTheStartOpenRows) {
  LevelSetup level(kAwards | kWeaponStats, {"Axe", "Shotgun", "Nailgun"}, {}, {"e1m1"}, 0, {"A"});
  // Leaves weapons 1 and 2 without a holder in column 1. After the one cell the count is 1, so no
  // further break comes and the row is closed in the usual way.
  level.tables.WeaponAward[3][1] = {2, {1}};
  std::string awards = CapturePage(level.dir, [&](TextWriter& page) {
    WriteAwards(level.config, level.tables, AwardSlot{}, page);
  });
  // The search starts at the heading because the two tables before it also consist of row breaks,
  // and a shorter text could match there.
  EXPECT_NE(awards.find(Lines({
                "<H3>Who the Reaper Picks On</H3>",
                "<TABLE BORDER=0 WIDTH=100%>",
                "<TR>",
                "</TR><TR>",
                "</TR><TR>",
                "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> Nailgun</FONT>",
                "<P>A</P>",
                "<P>With  2  Death(s).</P>",
                "<P>-</P></TD>",
                "</TR>",
                "</TABLE>",
                "<HR WIDTH=100%>",
            })),
            std::string::npos)
      << awards;
}

TEST(AwardsTest, NoDeathsByAnyWeaponWritesTheAnchorAlone) {
  LevelSetup level(kAwards | kWeaponStats | kSpecialFilters, {"Axe"}, {"Telefrags"}, {"e1m1"}, 0,
                   {"A"});
  // Gives Axe a holder for kills but leaves its deaths at 0. A check on any other column would
  // write the award tables here.
  level.tables.WeaponAward[1][0] = {3, {1}};  // only column 1 decides
  std::string awards = CapturePage(level.dir, [&](TextWriter& page) {
    WriteAwards(level.config, level.tables, AwardSlot{}, page);
  });
  // Both links and both anchors stay, so neither link loses its target. The special part has no
  // table either, since nothing was tallied for Telefrags.
  EXPECT_EQ(awards, Lines({
                        "<HR WIDTH=100%>",
                        "<A NAME=awards></A>",
                        "<H2>Awards</H2>",
                        "<DT><FONT SIZE=-1>",
                        "I <A HREF=#wa>Weapon Awards</A> ",
                        "I <A HREF=#sa>Special filter Awards</A> ",
                        "I</FONT><HR WIDTH=100%></DT>",
                        "<A NAME=wa></A>",
                        "<A NAME=sa></A>",
                    }));
}

}  // namespace
}  // namespace fragsum
