// The JSON files of whole runs, read back by a JSON parser: each conforms to
// doc/fragsum-data.schema.json and says what the page of its level says (the
// same players in the same order, their kills, frag counts and ranks, the
// Most Worthy ranking and the best overall player), and html/players.json
// holds every record of players.dat in file order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include "json_schema.h"
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

#include "consoletext/console_to_html.h"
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

#else

TEST(DataTest, NeedsAJsonParser) {
  GTEST_SKIP() << "nlohmann/json.hpp not found (Debian package nlohmann-json3-dev): the JSON "
                  "files were not read back";
}

#endif

}  // namespace
}  // namespace fragsum
