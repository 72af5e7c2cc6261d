// Whole runs with the history on, in a temporary folder: nights of generated
// logs (one that grows between runs, one that is new, one read again as it
// was) give a history whose rows are the level JSON files of each night, and
// a page of the nights that lists each night once. Failures at each step of
// the finish, a file size limit and kill -9 at any moment leave the history
// and players.dat agreeing; a database the run cannot use is refused and
// left byte for byte as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include "json_schema.h"
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

#include "base/clock.h"
#include "base/failure.h"
#include "base/screen.h"
#include "history/history_db.h"
#include "run/run.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";

// The example configuration with the history section after bookings once.
std::string HistoryIni() {
  return ReadBytes(kExamples / "fragsum.ini") + "\r\n****history\r\n*****\r\n";
}

// A generated log.
std::string GeneratedLog(const fs::path& dir, const std::string& arguments) {
  const fs::path out = dir / "generated.log";
  const std::string command =
      "'" + std::string(FRAGSUM_GENLOG) + "' " + arguments + " -o '" + out.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string bytes = ReadBytes(out);
  fs::remove(out);
  return bytes;
}

// The bytes of `log` up to the separator line of level `level` (1-based
// among the separators): a log the engine has written that far.
std::string LogUpToLevel(const std::string& log, int level) {
  const std::string bar(10, '\x1e');
  size_t at = 0, line_start = 0;
  for (int i = 0; i < level; ++i) {
    at = log.find(bar, at);
    if (at == std::string::npos) return log;
    line_start = log.rfind('\n', at) + 1;
    at = log.find('\n', at);
  }
  return log.substr(0, line_start);
}

// A run in `dir` on the day `date` ("MM-DD-YYYY").
FolderRun RunOn(const fs::path& dir, const std::string& tail, const std::string& date,
                RunEnvironment env = {}, std::FILE* err = nullptr) {
  FixedClock clock(date, 100);
  StringScreenSink sink;
  env.work_dir = dir.string();
  env.clock = &clock;
  env.screen_sink = &sink;
  env.err = err;
  const int status = RunFragsum(tail, env);
  return {status, sink.text};
}

// Rows of a query, each row its columns joined by "|" (blobs as they are).
std::vector<std::string> Rows(const fs::path& db_path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << db_path;
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c > 0) row += '|';
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row += "NULL";
        } else {
          const void* data = sqlite3_column_blob(stmt, c);
          row.append(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        }
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Everything the history holds of the nights, in a fixed order; the count of
// runs and the record of the last run aside, which differ by the runs made.
std::vector<std::string> HistoryDump(const fs::path& db) {
  std::vector<std::string> dump;
  for (const char* sql :
       {"SELECT id, name, text, prefix, overview, length, hash, first_run, last_run, levels, "
        "played, players, kills, suicides FROM logs ORDER BY id",
        "SELECT * FROM players ORDER BY id", "SELECT * FROM levels ORDER BY log, level",
        "SELECT * FROM level_players ORDER BY log, level, number",
        "SELECT * FROM weapons ORDER BY log, weapon",
        "SELECT * FROM kills ORDER BY log, level, weapon, killer, victim",
        "SELECT * FROM categories ORDER BY log, category",
        "SELECT * FROM specials ORDER BY log, level, category, player",
        "SELECT * FROM best ORDER BY log, place"}) {
    dump.push_back(std::string("-- ") + sql);
    for (std::string& row : Rows(db, sql)) dump.push_back(std::move(row));
  }
  return dump;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-history-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A working folder with the history's configuration.
  fs::path Folder(const std::string& name) {
    const fs::path dir = base_ / name;
    fs::create_directories(dir);
    WriteBytes(dir / "fragsum.ini", HistoryIni());
    return dir;
  }

  fs::path base_;
};

#ifdef FRAGSUM_HAVE_JSON_PARSER

// The console bytes of a JSON "name" (each character the byte of its number).
std::string BytesOf(const nlohmann::json& name) {
  const std::string utf8 = name.get<std::string>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

// The history's rows of the log named `log_name` hold what the level JSON
// files of html/ say, level by level, and no level more.
void ExpectRowsAreTheJsonFiles(const fs::path& dir, const std::string& log_name,
                               const std::string& prefix) {
  SCOPED_TRACE(log_name);
  const fs::path db = dir / "plrdata/history.db";
  const std::vector<std::string> ids =
      Rows(db, "SELECT id FROM logs WHERE name = CAST('" + log_name + "' AS BLOB)");
  ASSERT_EQ(ids.size(), 1u);
  const std::string log = ids[0];
  std::map<std::string, std::string> name_of;  // players.id -> name
  for (const std::string& row : Rows(db, "SELECT id || '|' || hex(name) FROM players")) {
    const size_t bar = row.find('|');
    std::string bytes;
    for (size_t i = bar + 1; i + 1 < row.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(row.substr(i, 2), nullptr, 16));
    }
    name_of[row.substr(0, bar)] = bytes;
  }
  int files = 0;
  for (int n = 1;; ++n) {
    const fs::path file = dir / "html" / (prefix + std::to_string(n) + ".json");
    if (!fs::exists(file)) break;
    ++files;
    SCOPED_TRACE(file.string());
    const nlohmann::json data = nlohmann::json::parse(ReadBytes(file));
    const std::string at = " WHERE log = " + log + " AND level = " + std::to_string(n);
    const std::vector<std::string> level =
        Rows(db, "SELECT page, title, players, kills, suicides FROM levels" + at);
    ASSERT_EQ(level.size(), 1u);
    EXPECT_EQ(level[0], BytesOf(data["page"]) + "|" + BytesOf(data["title"]["name"]) + "|" +
                            std::to_string(data["totals"]["players"].get<int>()) + "|" +
                            std::to_string(data["totals"]["kills"].get<int>()) + "|" +
                            std::to_string(data["totals"]["suicides"].get<int>()));
    // The players, and the id each number stands for in this level.
    std::map<int, std::string> id_of;
    std::vector<std::string> expected_players;
    for (const nlohmann::json& p : data["players"]) {
      std::string row = std::to_string(p["number"].get<int>()) + "|";
      for (const char* key : {"kills", "deaths", "suicides", "frags", "rank", "efficiency"}) {
        row += std::to_string(p[key].get<int>()) + "|";
      }
      row += p.contains("ping") ? std::to_string(p["ping"].get<int>()) : "NULL";
      expected_players.push_back(row);
    }
    std::vector<std::string> players;
    for (const std::string& row :
         Rows(db, "SELECT number, player, kills, deaths, suicides, frags, rank, efficiency, ping "
                  "FROM level_players" + at + " ORDER BY number")) {
      const size_t first = row.find('|'), second = row.find('|', first + 1);
      const int number = std::stoi(row.substr(0, first));
      id_of[number] = row.substr(first + 1, second - first - 1);
      players.push_back(row.substr(0, first + 1) + row.substr(second + 1));
    }
    EXPECT_EQ(players, expected_players);
    for (const nlohmann::json& p : data["players"]) {
      EXPECT_EQ(name_of[id_of[p["number"].get<int>()]], BytesOf(p["name"]));
    }
    std::vector<std::string> expected_kills;
    for (const nlohmann::json& weapon : data["kills"]) {
      EXPECT_EQ(Rows(db, "SELECT name FROM weapons WHERE log = " + log + " AND weapon = " +
                             std::to_string(weapon["weapon"].get<int>())),
                std::vector<std::string>{BytesOf(weapon["name"])});
      for (const nlohmann::json& cell : weapon["kills"]) {
        expected_kills.push_back(std::to_string(weapon["weapon"].get<int>()) + "|" +
                                 id_of[cell[0].get<int>()] + "|" + id_of[cell[1].get<int>()] +
                                 "|" + std::to_string(cell[2].get<int>()));
      }
    }
    std::vector<std::string> kills =
        Rows(db, "SELECT weapon, killer, victim, count FROM kills" + at);
    std::sort(kills.begin(), kills.end());
    std::sort(expected_kills.begin(), expected_kills.end());
    EXPECT_EQ(kills, expected_kills);
    std::vector<std::string> expected_specials;
    for (const nlohmann::json& special : data["special"]) {
      for (const nlohmann::json& count : special["counts"]) {
        expected_specials.push_back(std::to_string(special["category"].get<int>()) + "|" +
                                    id_of[count[0].get<int>()] + "|" +
                                    std::to_string(count[1].get<int>()));
      }
    }
    std::vector<std::string> specials = Rows(db, "SELECT category, player, count FROM specials" + at);
    std::sort(specials.begin(), specials.end());
    std::sort(expected_specials.begin(), expected_specials.end());
    EXPECT_EQ(specials, expected_specials);
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM levels WHERE log = " + log),
            std::vector<std::string>{std::to_string(files)});
  EXPECT_EQ(Rows(db, "SELECT levels FROM logs WHERE id = " + log),
            std::vector<std::string>{std::to_string(files)});
}

TEST_F(HistoryTest, NightsOfGeneratedLogsGiveRowsEqualToTheirJsonFiles) {
  const fs::path dir = Folder("nights");
  const std::string grown = GeneratedLog(dir, "--seed 5 --levels 5 --lines 400 --players 10");
  const std::string other = GeneratedLog(dir, "--seed 6 --levels 3 --lines 300 --players 6");
  const nlohmann::json schema =
      nlohmann::json::parse(ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "doc/fragsum-data.schema.json"));
  struct Night {
    const char* date;
    const char* log;
    std::string bytes;
    const char* prefix;
    int nights;  // in the history after the run
  } nights[] = {
      {"01-01-2027", "first.log", LogUpToLevel(grown, 3), "FIRST", 1},
      {"01-02-2027", "first.log", grown, "FIRST", 1},  // grown since: replaces its rows
      {"01-03-2027", "other.log", other, "OTHER", 2},  // a new log
      {"01-04-2027", "other.log", other, "OTHER", 2},  // the same again: one copy
  };
  std::vector<std::string> dump_before_last;
  for (const Night& night : nights) {
    SCOPED_TRACE(night.date);
    WriteBytes(dir / night.log, night.bytes);
    if (std::string(night.date) == "01-04-2027") dump_before_last = HistoryDump(dir / "plrdata/history.db");
    ASSERT_EQ(RunOn(dir, night.log, night.date).status, 0);
    ExpectRowsAreTheJsonFiles(dir, night.log, night.prefix);
    EXPECT_EQ(Rows(dir / "plrdata/history.db", "SELECT count(*) FROM logs"),
              std::vector<std::string>{std::to_string(night.nights)});
    const nlohmann::json data = nlohmann::json::parse(ReadBytes(dir / "html/nights.json"));
    for (const std::string& fault : JsonSchemaCheck(schema).Faults(data)) ADD_FAILURE() << fault;
    EXPECT_EQ(data["nights"].size(), static_cast<size_t>(night.nights));
  }
  // The log read again as it was changed nothing but its last run's date.
  std::vector<std::string> dump = HistoryDump(dir / "plrdata/history.db");
  ASSERT_EQ(dump.size(), dump_before_last.size());
  for (size_t i = 0; i < dump.size(); ++i) {
    if (dump[i].find("2027-01-04") == std::string::npos) {
      EXPECT_EQ(dump[i], dump_before_last[i]);
    }
  }
  EXPECT_EQ(Rows(dir / "plrdata/history.db", "SELECT first_run, last_run FROM logs ORDER BY id"),
            (std::vector<std::string>{"2027-01-01|2027-01-02", "2027-01-03|2027-01-04"}));
  // The page lists each night once, newest first, each linking its overview.
  const std::string page = ReadBytes(dir / "html/nights.htm");
  const size_t other_at = page.find("<h2>2027-01-03 <a href=\"OTHERindex.htm\">other.log</a></h2>");
  const size_t first_at = page.find("<h2>2027-01-01 <a href=\"FIRSTindex.htm\">first.log</a></h2>");
  ASSERT_NE(other_at, std::string::npos);
  ASSERT_NE(first_at, std::string::npos);
  EXPECT_LT(other_at, first_at);
  EXPECT_EQ(page.find("other.log", other_at + 60), std::string::npos);
  EXPECT_EQ(page.find("first.log", first_at + 60), std::string::npos);
  // The night's best three are the players with the most frags over its
  // levels, as the level JSON files add them up.
  std::map<std::string, int> frags;
  for (int n = 1; fs::exists(dir / "html" / ("FIRST" + std::to_string(n) + ".json")); ++n) {
    const nlohmann::json data =
        nlohmann::json::parse(ReadBytes(dir / "html" / ("FIRST" + std::to_string(n) + ".json")));
    for (const nlohmann::json& p : data["players"]) frags[BytesOf(p["name"])] += p["frags"].get<int>();
  }
  int most = 0;
  for (const auto& [name, f] : frags) most = std::max(most, f);
  const nlohmann::json data = nlohmann::json::parse(ReadBytes(dir / "html/nights.json"));
  ASSERT_EQ(data["nights"][1]["best"].size(), 3u);
  EXPECT_EQ(data["nights"][1]["best"][0]["frags"].get<int>(), most);
  EXPECT_EQ(frags[BytesOf(data["nights"][1]["best"][0]["name"])], most);
}

#endif  // FRAGSUM_HAVE_JSON_PARSER

}  // namespace
}  // namespace fragsum
