// The JSON files of whole runs, read back by a JSON parser: each conforms to
// doc/fragsum-data.schema.json and says what the page of its level says (the
// same players in the same order, their kills, frag counts and ranks, the
// Most Worthy ranking and the best overall player), and html/players.json
// holds every record of players.dat in file order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include "json_schema.h"
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

#include "consoletext/console_to_html.h"
#include "every_byte_log.h"
#include "page_markup.h"
#include "playerdb/player_database.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

#ifdef FRAGSUM_HAVE_JSON_PARSER

// The console bytes of a "name": each character is the byte of its number,
// so none lies above U+00FF.
std::string BytesOf(const nlohmann::json& name) {
  const std::string utf8 = name.get<std::string>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      EXPECT_TRUE(c == 0xC2 || c == 0xC3) << "a character above U+00FF";
      bytes +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

// A row of the Level Statistics: the HTML name and the last three cells.
struct StatsRow {
  std::string name;
  int kills, frags, rank;
};

// The number inside a cell line such as "<TD><FONT COLOR=#FF8000> -3 </FONT></TD>".
int CellNumber(const std::string& line) {
  const size_t open = line.find('>', line.find("<FONT")) + 1;
  return std::stoi(line.substr(open, line.find("</FONT>") - open));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<StatsRow> LevelStatistics(const std::string& page, int players) {
  const std::vector<std::string> lines = Lines(page);
  std::vector<StatsRow> rows;
  size_t i = 0;
  while (i < lines.size() && lines[i] != "<A NAME=total></A>") ++i;
  for (int p = 1; p <= players; ++p) {
    const std::string head = "<TD>" + std::to_string(p) + " ";
    while (i < lines.size() && !lines[i].starts_with(head)) ++i;
    if (i + players + 3 >= lines.size()) break;
    StatsRow row;
    row.name = lines[i].substr(head.size(), lines[i].size() - head.size() - 5);
    row.kills = CellNumber(lines[i + players + 1]);
    row.frags = CellNumber(lines[i + players + 2]);
    row.rank = CellNumber(lines[i + players + 3]);
    rows.push_back(row);
    i += players + 4;
  }
  return rows;
}

// The names of the Most Worthy table, in its order.
std::vector<std::string> MostWorthyNames(const std::string& page) {
  const std::vector<std::string> lines = Lines(page);
  std::vector<std::string> names;
  size_t i = 0;
  while (i < lines.size() && lines[i].find(">Most Worthy<") == std::string::npos) ++i;
  for (; i < lines.size() && lines[i] != "</TABLE>"; ++i) {
    if (lines[i].starts_with("<TD>")) names.push_back(lines[i].substr(4, lines[i].size() - 9));
  }
  return names;
}

class DataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fragsum-data-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"fragsum.ini", "qconsole.log"}) {
      fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples" / name, dir_ / name);
    }
    schema_ = nlohmann::json::parse(
        ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "doc/fragsum-data.schema.json"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file parsed, checked against the schema.
  nlohmann::json Parsed(const fs::path& path) {
    SCOPED_TRACE(path.string());
    nlohmann::json value = nlohmann::json::parse(ReadBytes(path));
    for (const std::string& fault : JsonSchemaCheck(schema_).Faults(value)) ADD_FAILURE() << fault;
    return value;
  }

  fs::path dir_;
  nlohmann::json schema_;
};

TEST_F(DataTest, LevelFilesSayWhatTheirPagesSay) {
  ASSERT_EQ(RunInFolder(dir_, "").status, 0);
  int levels_with_players = 0;
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("level " + std::to_string(n));
    const std::string page = ReadBytes(dir_ / ("html/level" + std::to_string(n) + ".htm"));
    const nlohmann::json data = Parsed(dir_ / ("html/level" + std::to_string(n) + ".json"));
    EXPECT_EQ(data["level"], n);
    EXPECT_EQ(data["page"], "level" + std::to_string(n) + ".htm");
    const nlohmann::json& players = data["players"];
    const int count = static_cast<int>(players.size());
    EXPECT_EQ(data["totals"]["players"], count);
    if (count == 0) {
      EXPECT_NE(page.find("nothing interesting happened"), std::string::npos);
      continue;
    }
    ++levels_with_players;
    EXPECT_NE(page.find("<H2 ALIGN=CENTER> " + std::to_string(count) + " Players</H2>"),
              std::string::npos);
    const std::vector<StatsRow> rows = LevelStatistics(page, count);
    ASSERT_EQ(static_cast<int>(rows.size()), count);
    int total_kills = 0;
    for (int p = 0; p < count; ++p) {
      SCOPED_TRACE(rows[p].name);
      EXPECT_EQ(players[p]["number"], p + 1);
      EXPECT_EQ(ConsoleToHtml(BytesOf(players[p]["name"])), rows[p].name);
      EXPECT_EQ(players[p]["kills"], rows[p].kills);
      EXPECT_EQ(players[p]["frags"], rows[p].frags);
      EXPECT_EQ(players[p]["rank"], rows[p].rank);
      total_kills += rows[p].kills;
    }
    EXPECT_EQ(data["totals"]["kills"], total_kills);
    // The kills by weapon add up to each player's kills.
    std::vector<int> by_weapon(count + 1), suicides(count + 1);
    for (const nlohmann::json& weapon : data["kills"]) {
      for (const nlohmann::json& cell : weapon["kills"]) {
        by_weapon[cell[0].get<int>()] += cell[2].get<int>();
      }
    }
    for (int p = 0; p < count; ++p) {
      EXPECT_LE(by_weapon[p + 1], players[p]["kills"].get<int>());
    }
    // The Most Worthy ranking and the best overall player, as the page
    // lists them.
    ASSERT_EQ(data["rankings"].size(), 4u);
    EXPECT_EQ(data["rankings"][0]["title"], "Most Worthy");
    std::vector<std::string> worthy;
    for (const nlohmann::json& place : data["rankings"][0]["places"]) {
      worthy.push_back(rows[place[0].get<int>() - 1].name);
      EXPECT_EQ(place[1], rows[place[0].get<int>() - 1].rank);
    }
    EXPECT_EQ(worthy, MostWorthyNames(page));
    // Every award names its holders as the page does: the general awards
    // in a line that goes on with its words, the weapon and special awards in
    // a cell line of their own.
    ASSERT_FALSE(data["awards"].empty());
    EXPECT_EQ(data["awards"][0]["title"], "Best overall player");
    EXPECT_NE(page.find("<P>" + rows[data["awards"][0]["players"][0].get<int>() - 1].name),
              std::string::npos);
    for (const nlohmann::json& award : data["awards"]) {
      std::string holders;
      for (const nlohmann::json& p : award["players"]) {
        holders += (holders.empty() ? "" : ", ") + rows[p.get<int>() - 1].name;
      }
      const bool general = award["group"] == "general";
      EXPECT_TRUE(general ? page.find("<P>" + holders + " ") != std::string::npos ||
                                page.find("<P>" + holders + ".") != std::string::npos
                          : page.find("<P>" + holders + "</P>") != std::string::npos)
          << award.dump();
    }
  }
  EXPECT_EQ(levels_with_players, 4);

  const std::vector<PlayerFileRecord> records =
      ReadPlayerFile((dir_ / "plrdata/players.dat").string());
  const nlohmann::json file = Parsed(dir_ / "html/players.json");
  ASSERT_EQ(file["players"].size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const nlohmann::json& record = file["players"][i];
    std::string name(records[i].name.data(), records[i].name.size());
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(record["record"], i + 1);
    EXPECT_EQ(BytesOf(record["name"]), name);
    EXPECT_EQ(record["kills"], records[i].kills);
    EXPECT_EQ(record["deaths"], records[i].deaths);
    EXPECT_EQ(record["rating"], records[i].rating);
    EXPECT_EQ(record["day"], records[i].day);
  }
}

TEST_F(DataTest, SectionsSwitchedOffLeaveTheirListsEmpty) {
  // Level statistics and the player file only: no rankings, no awards, no
  // special counts; the players and their kills are there all the same.
  std::string ini = ReadBytes(dir_ / "fragsum.ini");
  ini.replace(ini.find("flags=1023"), 10, "flags=272");
  std::ofstream(dir_ / "fragsum.ini", std::ios::binary) << ini;
  ASSERT_EQ(RunInFolder(dir_, "").status, 0);
  const nlohmann::json data = Parsed(dir_ / "html/level3.json");
  EXPECT_EQ(data["players"].size(), 13u);
  EXPECT_FALSE(data["kills"].empty());
  EXPECT_TRUE(data["rankings"].empty());
  EXPECT_TRUE(data["awards"].empty());
  EXPECT_TRUE(data["special"].empty());
}

// A run with the history kept: every level file names the log and the run's
// date, and html/levelindex.json lists every level with its files and holds
// the night's leaderboard, which is the sum of the level files: by name,
// the levels a player was on, the kills, deaths, suicides and frags, the
// efficiency of those sums rounded as a level page rounds it, the players
// below the least count left out, the rest by frags with equal frags in the
// order of their first level, and the kills of each weapon.
TEST_F(DataTest, NightIsTheSumOfItsLevelFiles) {
  struct Case {
    const char* what;
    bool least_line;  // the example's "least=5" kept
    int least;
    bool overview;  // the example's overview section kept
  } cases[] = {{"least=5", true, 5, true},
               {"no least line", false, 0, true},
               {"no overview", true, 5, false}};
  const std::string example_ini = ReadBytes(dir_ / "fragsum.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string ini = example_ini;
    if (!c.least_line) ini.erase(ini.find("least=5\r\n"), 9);
    if (!c.overview) ini.erase(ini.find("****index\r\n*****\r\n"), 18);
    ini += "****history\r\n*****\r\n";
    std::ofstream(dir_ / "fragsum.ini", std::ios::binary) << ini;
    for (const char* folder : {"html", "plrdata"}) fs::remove_all(dir_ / folder);
    ASSERT_EQ(RunInFolder(dir_, "").status, 0);

    struct Sum {
      size_t first = 0;  // order of first coming: level, then player number
      int levels = 0;
      int64_t kills = 0, deaths = 0, suicides = 0, frags = 0;
    };
    std::map<std::string, Sum> sums;
    std::map<int, std::pair<int64_t, int64_t>> weapons;  // kills, suicides
    const nlohmann::json night = Parsed(dir_ / "html/levelindex.json");
    EXPECT_EQ(night["format"], "fragsum index");
    EXPECT_EQ(night["version"], 2);
    EXPECT_EQ(night["log"], "qconsole.log");
    EXPECT_EQ(night["date"], "1997-12-21");
    EXPECT_EQ(night.contains("overview"), c.overview);
    if (c.overview) {
      EXPECT_EQ(night["overview"], "levelindex.htm");
    }
    EXPECT_EQ(fs::exists(dir_ / "html/levelindex.htm"), c.overview);
    ASSERT_EQ(night["levels"].size(), 6u);
    for (const nlohmann::json& entry : night["levels"]) {
      const std::string data_name = entry["data"];
      SCOPED_TRACE(data_name);
      for (const char* file : {"page", "summary"}) {
        EXPECT_TRUE(fs::exists(dir_ / "html" / entry[file].get<std::string>())) << file;
      }
      const nlohmann::json level = Parsed(dir_ / "html" / data_name);
      EXPECT_EQ(level["version"], 2);
      EXPECT_EQ(level["log"], "qconsole.log");
      EXPECT_EQ(level["date"], "1997-12-21");
      EXPECT_EQ(level["level"], entry["level"]);
      EXPECT_EQ(level["page"], entry["page"]);
      EXPECT_EQ(level["title"], entry["title"]);
      EXPECT_EQ(level["totals"], entry["totals"]);
      for (const nlohmann::json& player : level["players"]) {
        const std::string name = BytesOf(player["name"]);
        auto [at, added] = sums.try_emplace(name);
        if (added) at->second.first = sums.size();
        Sum& sum = at->second;
        ++sum.levels;
        sum.kills += player["kills"].get<int64_t>();
        sum.deaths += player["deaths"].get<int64_t>();
        sum.suicides += player["suicides"].get<int64_t>();
        sum.frags += player["frags"].get<int64_t>();
      }
      for (const nlohmann::json& weapon : level["kills"]) {
        for (const nlohmann::json& cell : weapon["kills"]) {
          auto& [kills, suicides] = weapons[weapon["weapon"].get<int>()];
          (cell[0] == cell[1] ? suicides : kills) += cell[2].get<int64_t>();
        }
      }
    }
    EXPECT_EQ(Parsed(dir_ / "html/players.json")["version"], 2);

    int64_t left_out = 0;
    for (const auto& [name, sum] : sums) left_out += sum.kills + sum.deaths < c.least;
    EXPECT_EQ(night["least"], c.least);
    EXPECT_EQ(night["left_out"], left_out);
    const nlohmann::json& board = night["leaderboard"];
    ASSERT_EQ(static_cast<int64_t>(board.size() + left_out), static_cast<int64_t>(sums.size()));
    for (size_t i = 0; i < board.size(); ++i) {
      const nlohmann::json& row = board[i];
      const std::string name = BytesOf(row["name"]);
      SCOPED_TRACE(row.dump());
      ASSERT_TRUE(sums.count(name));
      const Sum& sum = sums[name];
      EXPECT_GE(sum.kills + sum.deaths, c.least);
      EXPECT_EQ(row["levels"], sum.levels);
      EXPECT_EQ(row["kills"], sum.kills);
      EXPECT_EQ(row["deaths"], sum.deaths);
      EXPECT_EQ(row["suicides"], sum.suicides);
      EXPECT_EQ(row["frags"], sum.frags);
      const float both = static_cast<float>(sum.kills + sum.deaths);
      const float share = both == 0 ? 0 : static_cast<float>(sum.kills) / both;
      EXPECT_EQ(row["efficiency"], static_cast<int64_t>(std::nearbyint(share * 100.0f)));
      if (i == 0) {
        EXPECT_EQ(row["place"], 1);
        continue;
      }
      const nlohmann::json& above = board[i - 1];
      const Sum& sum_above = sums[BytesOf(above["name"])];
      ASSERT_LE(sum.frags, sum_above.frags);
      if (sum.frags == sum_above.frags) {
        EXPECT_GT(sum.first, sum_above.first) << "equal frags in the order of first coming";
        EXPECT_EQ(row["place"], above["place"]);
      } else {
        EXPECT_EQ(row["place"], static_cast<int64_t>(i) + 1);
      }
    }
    std::vector<std::tuple<int, int64_t, int64_t>> expected_weapons, weapons_given;
    for (const auto& [weapon, counts] : weapons) {
      expected_weapons.emplace_back(weapon, counts.first, counts.second);
    }
    for (const nlohmann::json& weapon : night["weapons"]) {
      weapons_given.emplace_back(weapon["weapon"], weapon["kills"], weapon["suicides"]);
    }
    EXPECT_EQ(weapons_given, expected_weapons);
  }
}

// Names that hold every byte: the night's leaderboard gives each back
// exactly, in the order the players came (all have equal frags), and the
// overview that shows them holds no markup of theirs.
TEST_F(DataTest, NamesOfEveryByteComeBackFromTheNight) {
  std::ofstream(dir_ / "fragsum.ini", std::ios::binary | std::ios::app)
      << "****history\r\n*****\r\n";
  std::ofstream(dir_ / "qconsole.log", std::ios::binary | std::ios::trunc) << EveryByteLog();
  ASSERT_EQ(RunInFolder(dir_, "").status, 0);
  const nlohmann::json night = Parsed(dir_ / "html/levelindex.json");
  std::vector<std::string> names;
  for (const nlohmann::json& row : night["leaderboard"]) names.push_back(BytesOf(row["name"]));
  EXPECT_EQ(names, EveryByteNames());
  EXPECT_EQ(BytesOf(night["levels"][0]["title"]["name"]), "<b>Every & byte</b>");
  for (const std::string& fault :
       PageMarkupFaults(ReadBytes(dir_ / "html/levelindex.htm"), dir_ / "html", false)) {
    ADD_FAILURE() << fault;
  }
}

#else

TEST(DataTest, NeedsAJsonParser) {
  GTEST_SKIP() << "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev): the JSON "
                  "files were not read back";
}

#endif

}  // namespace
}  // namespace fragsum
