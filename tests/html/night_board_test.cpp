#include "html/night_board.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "consoletext/console_to_html.h"
#include "report_fixture.h"

namespace fragsum {
namespace {

// A level's names and totals.
struct TestLevel {
  std::vector<std::string> names;
  LevelNight night;
  operator NightLevel() const { return {&names, &night}; }
};

// A level of players (name, kills, deaths, suicides), frags K - 2 S.
TestLevel Level(std::vector<std::tuple<std::string, int32_t, int32_t, int32_t>> players,
                std::vector<LevelNight::Weapon> weapons = {}) {
  TestLevel level;
  for (const auto& [name, kills, deaths, suicides] : players) {
    level.names.push_back(name);
    level.night.players.push_back({kills, deaths, suicides, kills - 2 * suicides});
  }
  level.night.weapons = std::move(weapons);
  return level;
}

const NightLevel kNothing;  // a level that adds nothing

// place, name, levels, kills, deaths, suicides, frags, efficiency
using Row = std::tuple<int64_t, std::string, int64_t, int64_t, int64_t, int64_t, int64_t, int64_t>;

std::vector<Row> Rows(const NightBoard& board) {
  std::vector<Row> rows;
  for (const NightBoard::Player& p : board.players) {
    rows.emplace_back(p.place, p.name, p.levels, p.kills, p.deaths, p.suicides, p.frags,
                      p.efficiency);
  }
  return rows;
}

TEST(NightBoardTest, LevelsAddUpByNameInFragOrder) {
  const TestLevel first = Level({{"Ann", 5, 3, 1}, {"Bob", 3, 5, 0}, {"Cy", 0, 0, 0}});
  const TestLevel second = Level({{"Bob", 4, 1, 0}, {"Dee", 5, 2, 0}, {"ann", 1, 7, 0}});
  const TestLevel third = Level({{"Eve", 1, 7, 0}});
  struct Case {
    const char* what;
    std::vector<NightLevel> levels;
    int16_t least;
    std::vector<Row> rows;
    int64_t left_out;
  } cases[] = {
      {"nothing", {}, 0, {}, 0},
      {"one level, a player with neither kills nor deaths",
       {first},
       0,
       {{1, "Ann", 1, 5, 3, 1, 3, 62}, {1, "Bob", 1, 3, 5, 0, 3, 38}, {3, "Cy", 1, 0, 0, 0, 0, 0}},
       0},
      // Bob's frags are the sum of two levels; "ann" is not "Ann"; equal frags
      // stand in the order of first coming: Ann of level 1 before Dee of
      // level 2. A level that adds nothing changes nothing.
      {"two levels and one that adds nothing",
       {first, kNothing, second},
       0,
       {{1, "Bob", 2, 7, 6, 0, 7, 54},
        {2, "Dee", 1, 5, 2, 0, 5, 71},
        {3, "Ann", 1, 5, 3, 1, 3, 62},
        {4, "ann", 1, 1, 7, 0, 1, 12},
        {5, "Cy", 1, 0, 0, 0, 0, 0}},
       0},
      // Fewer kills plus deaths than the least count leave a player out;
      // exactly as many keep him. The places count the rows shown.
      {"least count",
       {first, second, third},
       8,
       {{1, "Bob", 2, 7, 6, 0, 7, 54}, {2, "Ann", 1, 5, 3, 1, 3, 62},
        {3, "ann", 1, 1, 7, 0, 1, 12}, {3, "Eve", 1, 1, 7, 0, 1, 12}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NightBoard board = AddUpNight(c.levels, c.least);
    EXPECT_EQ(Rows(board), c.rows);
    EXPECT_EQ(board.left_out, c.left_out);
    EXPECT_EQ(board.least, c.least);
  }
}

TEST(NightBoardTest, PlayerOnALevelTwiceCountsTheLevelOnce) {
  // The same name twice in one level's list (no level page lists a name
  // twice, but nothing here may count it as two levels).
  const TestLevel level = Level({{"Ann", 1, 0, 0}, {"Ann", 2, 1, 0}});
  const NightBoard board = AddUpNight({level, level}, 0);
  EXPECT_EQ(Rows(board), (std::vector<Row>{{1, "Ann", 2, 6, 2, 0, 6, 75}}));
}

TEST(NightBoardTest, WeaponsAddUpInWeaponOrder) {
  const TestLevel first = Level({}, {{2, 4, 1}, {7, 10, 0}});
  const TestLevel second = Level({}, {{1, 0, 2}, {7, 5, 3}});
  const NightBoard board = AddUpNight({first, second}, 0);
  ASSERT_EQ(board.weapons.size(), 3u);
  const int64_t expected[][3] = {{1, 0, 2}, {2, 4, 1}, {7, 15, 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(board.weapons[i].weapon, expected[i][0]);
    EXPECT_EQ(board.weapons[i].kills, expected[i][1]);
    EXPECT_EQ(board.weapons[i].suicides, expected[i][2]);
  }
}

// The lines of `page` that begin with `start`.
std::vector<std::string> LinesStarting(const std::string& page, const std::string& start) {
  std::vector<std::string> lines;
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    if (at > 0 && page[at - 1] != '\n') continue;
    lines.push_back(page.substr(at, page.find("\r\n", at) - at));
  }
  return lines;
}

TEST(NightBoardTest, PageShowsNamesAsTextAndBarsAsShares) {
  const TestLevel level = Level({{"<b>Bob&", 9, 1, 0}, {"\x10" "A\"\x11", 0, 0, 0}},
                                {{1, 3, 0}, {2, 0, 1}, {3, 300, 2}});
  const NightBoard board = AddUpNight({level}, 0);
  const std::vector<std::string> weapons = {"", "Axe", "<Gun>", "Rocket"};
  TempDir dir;
  const std::string page =
      CapturePage(dir, [&](TextWriter& writer) { WriteNightBoard(writer, board, weapons); });
  EXPECT_EQ(LinesStarting(page, "<tr><td>"),
            (std::vector<std::string>{
                "<tr><td>1</td><td>&lt;b&gt;Bob&amp;</td><td>1</td><td>9</td><td>1</td><td>0</td>"
                "<td>9</td><td>90%</td></tr>",
                "<tr><td>2</td><td><FONT COLOR=#FF8000>[</FONT>A&quot;<FONT COLOR=#FF8000>]</FONT>"
                "</td><td>1</td><td>0</td><td>0</td><td>0</td><td>0</td><td>-</td></tr>",
            }));
  // Most kills first; a weapon with a kill shows at least a sliver, one with
  // none an empty bar.
  const std::string bar =
      "<svg viewBox=\"0 0 100 1\" preserveAspectRatio=\"none\" aria-hidden=\"true\"><rect width=\"";
  EXPECT_EQ(LinesStarting(page, "<li>"),
            (std::vector<std::string>{
                "<li><b>Rocket</b> 300 kills, 2 suicides" + bar + "100\" height=\"1\"></rect></svg></li>",
                "<li><b>Axe</b> 3 kills" + bar + "1\" height=\"1\"></rect></svg></li>",
                "<li><b>&lt;Gun&gt;</b> 0 kills, 1 suicide" + bar + "0\" height=\"1\"></rect></svg></li>",
            }));
}

// A name of every byte, in the leaderboard and as a weapon's name, is its
// HTML form, which holds no markup of the name's own.
TEST(NightBoardTest, NameOfEveryByteIsText) {
  std::string name;
  for (int b = 0; b < 256; ++b) name += static_cast<char>(b);
  const TestLevel level = Level({{name, 1, 0, 0}}, {{1, 1, 0}});
  const NightBoard board = AddUpNight({level}, 0);
  TempDir dir;
  const std::string page = CapturePage(
      dir, [&](TextWriter& writer) { WriteNightBoard(writer, board, {"", name}); });
  std::string shown;
  AppendConsoleToHtml5(shown, name);
  EXPECT_NE(page.find("<td>" + shown + "</td>"), std::string::npos);
  EXPECT_NE(page.find("<li><b>" + shown + "</b> 1 kill"), std::string::npos);
}

TEST(NightBoardTest, EveryPlayerLeftOutSaysSo) {
  const TestLevel level = Level({{"Ann", 1, 0, 0}, {"Bob", 0, 1, 0}});
  const NightBoard board = AddUpNight({level}, 5);
  TempDir dir;
  const std::string page =
      CapturePage(dir, [&](TextWriter& writer) { WriteNightBoard(writer, board, {}); });
  EXPECT_NE(page.find("<p class=\"note\">Left out: 2 players with fewer than 5 kills plus "
                      "deaths.</p>\r\n<p class=\"note\">No player to show.</p>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<table>"), std::string::npos);
  EXPECT_EQ(page.find("Kills by weapon"), std::string::npos);
}

}  // namespace
}  // namespace fragsum
