/*
 * Checks how link targets are escaped and what HTML the overview page holds for a hand-made set of
 * levels. Finished levels are built in memory and put in a vector that the page's input points to;
 * CapturePage then writes the page and returns its text, which is searched for whole lines or
 * fragments. Where whole lines are collected in page order, a missing, extra or misplaced line
 * fails the check too. One input serves several renderings with only its page flags changed in
 * between, so the order of those assignments matters.
 */
#include "html/overview_page.h"
#include "html/page_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixture.h"

namespace fragsum {
namespace {

// Bytes outside the plain set come out as a percent sign and two upper-case hex digits, so &
// (0x26) gives %26. The 0xC4 byte has to be read as unsigned, since a sign-extended value would
// not fit two digits.
TEST(OverviewPageTest, LinkTargetsKeepPlainBytesAndEncodeTheRest) {
  struct Case {
    std::string name;
    const char* target;
  } cases[] = {
      {"level3.htm", "level3.htm"},
      {"GAME7index.htm", "GAME7index.htm"},
      {"A&B1.htm", "A%26B1.htm"},
      {"\"><x1.htm", "%22%3E%3Cx1.htm"},
      {"\xC4 #?1.htm", "%C4%20%23%3F1.htm"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendLinkTarget(out, c.name);
    EXPECT_EQ(out, c.target) << c.name;
  }
}

// Names start at P1 on every level, so levels share players: levels of 3, 2 and 4 players hold
// four different names, not nine. The best players are left for the test to set.
LevelSummary Level(int page, int players, int64_t kills, int64_t suicides) {
  LevelSummary level;
  level.finished = true;
  level.page = page;
  level.title = "Map " + std::to_string(page);
  level.players = players;
  level.kills = kills;
  level.suicides = suicides;
  for (int p = 1; p <= players; ++p) level.names.push_back("P" + std::to_string(p));
  return level;
}

// The lines of `page` that begin with `start`.
std::vector<std::string> LinesStarting(const std::string& page, const std::string& start) {
  std::vector<std::string> lines;
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    // The test for position 0 comes first because page[at - 1] would be out of range there; a
    // match at the very start of the page counts as a line start.
    if (at > 0 && page[at - 1] != '\n') continue;
    // If no CR LF follows, the length becomes huge and substr stops at the end of the page.
    lines.push_back(page.substr(at, page.find("\r\n", at) - at));
  }
  return lines;
}

TEST(OverviewPageTest, LevelsWithPlayersInLogOrderAndTheRestCounted) {
  // Each index equals the page number given to Level; entries 0 and 6 keep their default values.
  // Levels 1 and 3 are finished but have no players, and they are the two the note on the page
  // counts.
  std::vector<LevelSummary> levels(7);
  levels[1] = Level(1, 0, 0, 0);
  // The 40 kills are the most of any level and so the full bar. Level 4 with 1 kill has 2.5
  // percent of that, shown as 2.
  levels[2] = Level(2, 3, 40, 2);
  levels[3] = Level(3, 0, 0, 0);
  levels[4] = Level(4, 2, 1, 0);
  levels[5] = Level(5, 4, 0, 3);
  // Level 6 was counted but never finished: it is no row and no count.
  levels[2].best = {{"<b>Bob", 9, 11, 4}, {"Ann", 9, 10, 3}, {"Cy", -1, 0, 1}};
  levels[2].title = "A & B";
  OverviewInput input;
  // 0xC6 is the letter F with its high bit set, and 0x01 is a control byte. The title shows a
  // plain F and drops the control byte; the page body shows a coloured F and a space.
  input.log_name = "<b>\xC6\x01.log";
  input.run_date = "1997-12-21";
  input.prefix = "level";
  input.ratings_page = true;
  // The input holds only a pointer, so the vector must outlive every rendering below.
  input.levels = &levels;
  TempDir dir;
  const std::string page =
      CapturePage(dir, [&](TextWriter& writer) { WriteOverviewPage(writer, input); });
  EXPECT_EQ(LinesStarting(page, "<h2>"),
            (std::vector<std::string>{
                "<h2><a href=\"level2.htm\">Level 2</a> A &amp; B</h2>",
                "<h2><a href=\"level4.htm\">Level 4</a> Map 4</h2>",
                "<h2><a href=\"level5.htm\">Level 5</a> Map 5</h2>",
            }));
  // The bar is the level's share of the most kills of a level; a level with
  // a kill shows at least a sliver.
  EXPECT_EQ(LinesStarting(page, "<div class=\"bar\">"),
            (std::vector<std::string>{
                "<div class=\"bar\"><span style=\"width:100%\"></span></div>",
                "<div class=\"bar\"><span style=\"width:2%\"></span></div>",
                "<div class=\"bar\"><span style=\"width:0%\"></span></div>",
            }));
  EXPECT_EQ(
      LinesStarting(page, "<li><b>&lt;"),
      (std::vector<std::string>{"<li><b>&lt;b&gt;Bob</b> 9 frags (11 kills, 4 deaths)</li>"}));
  // Only a count of exactly 1 takes the singular: -1 frags and 0 kills are plural, 1 death is not.
  EXPECT_NE(page.find("<li><b>Cy</b> -1 frags (0 kills, 1 death)</li>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"figures\">2 players, 1 kill, 0 suicides</p>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"note\">2 levels without players are not listed.</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<nav><a href=\"ratings.htm\">Player Ratings</a></nav>"), std::string::npos);
  // The log's name: as text in the title, in its HTML form on the page.
  EXPECT_NE(page.find("<title>Overview - &lt;b&gt;F.log</title>"), std::string::npos);
  EXPECT_NE(page.find("Log <b>&lt;b&gt;<FONT COLOR=#FF8000>F</FONT> .log</b>, read on 1997-12-21"),
            std::string::npos);
  // The players are counted once each over the levels.
  EXPECT_NE(page.find("<li><b>3</b> levels with players</li>\r\n<li><b>4</b> players</li>\r\n"
                      "<li><b>41</b> kills</li>\r\n<li><b>5</b> suicides</li>"),
            std::string::npos);

  // Without any page to link to, the whole navigation element must go, not just the link inside
  // it.
  input.ratings_page = false;
  const std::string without =
      CapturePage(dir, [&](TextWriter& writer) { WriteOverviewPage(writer, input); });
  EXPECT_EQ(without.find("ratings.htm"), std::string::npos);
  EXPECT_EQ(without.find("<nav>"), std::string::npos);

  // With the history, the nights beside the ratings or alone.
  input.nights_page = true;
  for (bool ratings : {true, false}) {
    input.ratings_page = ratings;
    const std::string page_with_nights =
        CapturePage(dir, [&](TextWriter& writer) { WriteOverviewPage(writer, input); });
    // The CR LF right after the closing tag shows that nothing else stands on the line, and so
    // that no separator is left over when the nights link is alone.
    EXPECT_NE(page_with_nights.find(
                  ratings ? "<nav><a href=\"ratings.htm\">Player Ratings</a> | "
                            "<a href=\"nights.htm\">All nights</a></nav>\r\n"
                          : "<nav><a href=\"nights.htm\">All nights</a></nav>\r\n"),
              std::string::npos)
        << ratings;
  }
}

}  // namespace
}  // namespace fragsum
