// Every kill of a generated log lands under the right weapon.
//
// For each option set the log generator writes a clean log and its truth
// file (one record per kill or death the example configuration counts: level,
// weapon, killer and victim as raw name hex). fragsum then runs on the log
// with the example configuration, and every level page is read back:
//   - each weapon table cell (killer row, victim column) is the number of
//     records of that level, weapon, killer and victim; a weapon has a table
//     exactly when it has records;
//   - each Level Statistics cell kills(i, j), i != j, is the sum over the
//     weapons, and the red diagonal cell of a player is his self-kills with a
//     weapon plus his deaths counted apart (weapon 0);
//   - every player of the records has a row on the page.
// Players are compared by HTML name; two raw names with one HTML form are
// added up on both sides alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "consoletext/console_to_html.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

struct OptionSet {
  const char* label;
  const char* arguments;
};

const OptionSet kOptionSets[] = {
    {"Seed1", "--seed 1 --players 12 --lines 1500 --levels 3"},
    {"Seed2", "--seed 2 --players 12 --lines 1500 --levels 3"},
    {"Seed3", "--seed 3 --players 12 --lines 1500 --levels 3"},
    {"LineFeeds", "--seed 4 --players 12 --lines 1500 --levels 3 --lf"},
    {"NetQuake", "--seed 5 --players 12 --lines 1500 --levels 3 --nq"},
    {"HundredPlayers", "--seed 6 --players 100 --lines 3000 --levels 1"},
    {"NoStartup", "--seed 7 --players 8 --lines 1000 --levels 2 --no-startup"},
};

// Test names show the generator's arguments.
void PrintTo(const OptionSet& set, std::ostream* os) { *os << set.arguments; }

constexpr int kWorldWeapon = 0;  // deaths counted apart from the weapons

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lines without their LF and CR.
std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadBytes(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

// The weapon names of the configuration's weapons section, numbered from 1
// (index 0 stays empty).
std::vector<std::string> WeaponNames(const fs::path& ini) {
  std::vector<std::string> names(1);
  bool inside = false;
  for (const std::string& line : ReadLines(ini)) {
    if (line == "****weapons") {
      inside = true;
    } else if (inside && line.starts_with("*****")) {
      break;
    } else if (inside && line.starts_with("-----")) {
      names.push_back(line.substr(5));
    }
  }
  return names;
}

// Counts keyed by (killer, victim) HTML names.
using PairCounts = std::map<std::pair<std::string, std::string>, int>;

struct LevelTruth {
  std::map<int, PairCounts> by_weapon;         // weapon 0..W
  PairCounts kills;                            // weapons 1..W, killer != victim
  std::map<std::string, int> diagonal;         // self-kills by weapon plus weapon 0
  std::map<std::string, std::string> raw_hex;  // HTML name -> a raw name's hex
};

std::map<int, LevelTruth> ReadTruth(const fs::path& path, int weapon_count) {
  std::map<int, LevelTruth> truth;
  int line_number = 0;
  for (const std::string& line : ReadLines(path)) {
    ++line_number;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
    if (fields.size() != 4) {
      ADD_FAILURE() << "truth line " << line_number << " has not four fields: " << line;
      continue;
    }
    const int level = std::stoi(fields[0]);
    const int weapon = std::stoi(fields[1]);
    if (weapon < 0 || weapon > weapon_count) {
      ADD_FAILURE() << "truth line " << line_number << ": weapon " << weapon;
      continue;
    }
    const std::string killer = ConsoleToHtml(FromHex(fields[2]));
    const std::string victim = ConsoleToHtml(FromHex(fields[3]));
    const bool own_hand = fields[2] == fields[3];
    if (weapon == kWorldWeapon && !own_hand) {
      ADD_FAILURE() << "truth line " << line_number << ": weapon 0 with two names";
    }
    LevelTruth& level_truth = truth[level];
    level_truth.raw_hex.emplace(killer, fields[2]);
    level_truth.raw_hex.emplace(victim, fields[3]);
    ++level_truth.by_weapon[weapon][{killer, victim}];
    if (own_hand) {
      ++level_truth.diagonal[killer];
    } else if (weapon != kWorldWeapon) {
      ++level_truth.kills[{killer, victim}];
    }
  }
  return truth;
}

// One kill table of a page: the HTML name of each player number (from 1)
// and the cells of each row.
struct KillTable {
  std::vector<std::string> names;
  std::vector<std::vector<int>> cells;
};

struct Page {
  bool has_level_table = false;
  KillTable level;
  std::map<int, KillTable> weapons;
};

// A count cell "head" + number + "tail"; the print form puts one blank in
// front of the digits and one after them. -1 when the line is not such a cell.
int CellValue(std::string_view line, std::string_view head, std::string_view tail,
              bool print_form) {
  if (!line.starts_with(head) || !line.ends_with(tail)) return -1;
  std::string_view digits = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (print_form) {
    if (digits.size() < 3 || digits.front() != ' ' || digits.back() != ' ') return -1;
    digits = digits.substr(1, digits.size() - 2);
  }
  int value = -1;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return -1;
  return value;
}

// Reads the table whose header row starts at lines[at] (the line after the
// corner cell). Returns false after reporting the first line out of form.
bool ParseKillTable(const std::vector<std::string>& lines, size_t at, bool print_form,
                    const std::string& what, KillTable& table) {
  auto fail = [&](size_t index, const char* expected) {
    ADD_FAILURE() << what << ": line " << index + 1 << " is not " << expected << ": "
                  << (index < lines.size() ? lines[index] : "<end of page>");
    return false;
  };
  auto line = [&](size_t index) -> const std::string& {
    static const std::string none;
    return index < lines.size() ? lines[index] : none;
  };
  size_t players = 0;
  while (line(at) == "<TH>" + std::to_string(players + 1) + " </TH>") {
    ++players;
    ++at;
  }
  if (line(at) != "<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>") {
    return fail(at, "the next column heading");
  }
  while (at < lines.size() && lines[at] != "</TR>") ++at;
  ++at;
  const std::string red_head = "<TD><FONT COLOR=#FF0000>";
  for (size_t row = 1; row <= players; ++row) {
    if (line(at) != "<TR>") return fail(at, "a row start");
    const std::string head = "<TD>" + std::to_string(row) + " ";
    const std::string& heading = line(at + 1);
    if (!heading.starts_with(head) || !heading.ends_with("</TD>")) {
      return fail(at + 1, "the row heading of the next player");
    }
    table.names.push_back(heading.substr(head.size(), heading.size() - head.size() - 5));
    at += 2;
    std::vector<int>& cells = table.cells.emplace_back();
    for (size_t column = 1; column <= players; ++column, ++at) {
      const int value = column == row ? CellValue(line(at), red_head, "</FONT></TD>", print_form)
                                      : CellValue(line(at), "<TD>", "</TD>", print_form);
      if (value < 0) return fail(at, column == row ? "a red count cell" : "a count cell");
      cells.push_back(value);
    }
    while (at < lines.size() && lines[at] != "</TR>") ++at;
    ++at;
  }
  if (line(at) != "<TR>" || line(at + 1) != "<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>") {
    return fail(at, "the Total Deaths row");
  }
  return true;
}

Page ReadPage(const fs::path& path, const std::vector<std::string>& weapons) {
  Page page;
  const std::vector<std::string> lines = ReadLines(path);
  const std::string name = path.filename().string();
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] != "<TABLE BORDER=1 >" || lines[i + 1] != "<TR>") continue;
    const std::string& corner = lines[i + 2];
    if (corner == "<TH><FONT COLOR=#8080FF>Name</FONT></TH>" && i > 0 &&
        lines[i - 1] == "<H2>Level Statistics</H2>") {
      EXPECT_FALSE(page.has_level_table) << name << ": two Level Statistics tables";
      page.has_level_table = true;
      ParseKillTable(lines, i + 3, false, name + " Level Statistics", page.level);
      continue;
    }
    for (size_t w = 1; w < weapons.size(); ++w) {
      if (corner != "<TH><FONT COLOR=#8080FF> " + weapons[w] + "</FONT></TH>") continue;
      EXPECT_EQ(page.weapons.count(w), 0u) << name << ": two tables for " << weapons[w];
      ParseKillTable(lines, i + 3, true, name + " " + weapons[w], page.weapons[w]);
    }
  }
  return page;
}

// Adds a table's cells up by (row name, column name); when `diagonal` is
// given, the diagonal cells go there by name instead.
void AddCells(const KillTable& table, PairCounts& counts, std::map<std::string, int>* diagonal) {
  for (size_t i = 0; i < table.cells.size(); ++i) {
    for (size_t j = 0; j < table.cells[i].size(); ++j) {
      if (diagonal != nullptr && i == j) {
        (*diagonal)[table.names[i]] += table.cells[i][j];
      } else {
        counts[{table.names[i], table.names[j]}] += table.cells[i][j];
      }
    }
  }
}

template <typename Key>
void ExpectSameCounts(const std::map<Key, int>& page, const std::map<Key, int>& truth,
                      const std::string& where, const LevelTruth& names) {
  auto describe = [&](const std::string& html) {
    auto it = names.raw_hex.find(html);
    return "\"" + html + "\"" + (it == names.raw_hex.end() ? "" : " (raw " + it->second + ")");
  };
  auto describe_key = [&](const Key& key) {
    if constexpr (std::is_same_v<Key, std::string>) {
      return "player " + describe(key);
    } else {
      return "killer " + describe(key.first) + ", victim " + describe(key.second);
    }
  };
  std::set<Key> keys;
  for (const auto& [key, count] : page) keys.insert(key);
  for (const auto& [key, count] : truth) keys.insert(key);
  int reported = 0;
  for (const Key& key : keys) {
    auto in_page = page.find(key);
    auto in_truth = truth.find(key);
    const int shown = in_page == page.end() ? 0 : in_page->second;
    const int recorded = in_truth == truth.end() ? 0 : in_truth->second;
    if (shown != recorded && ++reported <= 10) {
      ADD_FAILURE() << where << ", " << describe_key(key) << ": page shows " << shown
                    << ", truth has " << recorded;
    }
  }
  if (reported > 10) ADD_FAILURE() << where << ": " << reported << " cells differ in all";
}

void CheckLevel(int level, const Page& page, const LevelTruth& truth,
                const std::vector<std::string>& weapons) {
  const std::string where = "level " + std::to_string(level);
  // A level without players has a short page with no tables at all.
  if (!page.has_level_table) {
    EXPECT_TRUE(truth.raw_hex.empty()) << where << ": records but no Level Statistics table";
    EXPECT_TRUE(page.weapons.empty()) << where << ": weapon tables without Level Statistics";
    return;
  }
  const std::set<std::string> on_page(page.level.names.begin(), page.level.names.end());
  for (const auto& [html, hex] : truth.raw_hex) {
    EXPECT_TRUE(on_page.count(html))
        << where << ": player \"" << html << "\" (raw " << hex << ") has no row";
  }

  for (size_t w = 1; w < weapons.size(); ++w) {
    const std::string weapon_where = where + ", " + weapons[w];
    auto records = truth.by_weapon.find(w);
    auto table = page.weapons.find(w);
    if (records == truth.by_weapon.end()) {
      EXPECT_EQ(table, page.weapons.end()) << weapon_where << ": a table but no records";
      continue;
    }
    if (table == page.weapons.end()) {
      ADD_FAILURE() << weapon_where << ": " << records->second.size()
                    << " killer-victim pairs in the truth but no table";
      continue;
    }
    EXPECT_EQ(table->second.names, page.level.names) << weapon_where << ": other players";
    PairCounts shown;
    AddCells(table->second, shown, nullptr);
    ExpectSameCounts(shown, records->second, weapon_where, truth);
  }

  PairCounts kills;
  std::map<std::string, int> diagonal;
  AddCells(page.level, kills, &diagonal);
  ExpectSameCounts(kills, truth.kills, where + ", Level Statistics kills", truth);
  ExpectSameCounts(diagonal, truth.diagonal, where + ", Level Statistics red diagonal", truth);
}

// A working directory of its own, removed at the end.
class WorkDir {
 public:
  explicit WorkDir(const std::string& label)
      : path_(fs::temp_directory_path() /
              ("fragsum-truth-" + std::to_string(::getpid()) + "-" + label)) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WorkDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class TruthTest : public ::testing::TestWithParam<OptionSet> {};

TEST_P(TruthTest, EveryKillCountedUnderItsWeapon) {
  const WorkDir work(GetParam().label);
  const fs::path source = FRAGSUM_SOURCE_DIR;
  const std::string command = "cd '" + work.path().string() + "' && '" FRAGSUM_GENLOG "' " +
                              GetParam().arguments + " --clean --truth truth.tsv -o qconsole.log";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  fs::copy_file(source / "examples/fragsum.ini", work.path() / "fragsum.ini");
  const std::vector<std::string> weapons = WeaponNames(source / "examples/fragsum.ini");
  ASSERT_EQ(weapons.size(), 11u) << "the example configuration's weapons";

  const FolderRun run = RunInFolder(work.path(), "");
  ASSERT_EQ(run.status, 0) << run.screen;

  const std::map<int, LevelTruth> truth = ReadTruth(work.path() / "truth.tsv", weapons.size() - 1);
  ASSERT_FALSE(truth.empty()) << "the generator wrote no records";
  const LevelTruth no_records;
  int level = 1;
  for (;; ++level) {
    const fs::path page = work.path() / "html" / ("level" + std::to_string(level) + ".htm");
    if (!fs::exists(page)) break;
    auto records = truth.find(level);
    CheckLevel(level, ReadPage(page, weapons),
               records == truth.end() ? no_records : records->second, weapons);
  }
  EXPECT_GT(level, truth.rbegin()->first) << "no page for level " << truth.rbegin()->first;
}

INSTANTIATE_TEST_SUITE_P(GeneratedLogs, TruthTest, ::testing::ValuesIn(kOptionSets),
                         [](const ::testing::TestParamInfo<OptionSet>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace fragsum
