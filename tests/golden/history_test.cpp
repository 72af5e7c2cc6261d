// Whole runs with the history on, in a temporary folder: nights of generated
// logs (one that grows between runs, one that is new, one read again as it
// was) give a history whose rows are the level JSON files of each night, and
// a page of the nights that lists each night once. Failures at each step of
// the finish, a file size limit and kill -9 at any moment leave the history
// and players.dat agreeing; a database the run cannot use is refused and
// left byte for byte as it was.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
#include "run/small_disk.h"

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
        "SELECT * FROM kills ORDER BY log, weapon, killer, victim",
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
// files of html/ say, level by level, and no level more; its kills are the
// sum of the files' kills. Only the files up to `last` count.
void ExpectRowsAreTheJsonFiles(const fs::path& dir, const std::string& log_name,
                               const std::string& prefix, int last = INT_MAX) {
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
  std::map<std::string, int64_t> expected_kills;  // "weapon|killer|victim" -> count
  for (int n = 1; n <= last; ++n) {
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
    for (const nlohmann::json& weapon : data["kills"]) {
      EXPECT_EQ(Rows(db, "SELECT name FROM weapons WHERE log = " + log + " AND weapon = " +
                             std::to_string(weapon["weapon"].get<int>())),
                std::vector<std::string>{BytesOf(weapon["name"])});
      for (const nlohmann::json& cell : weapon["kills"]) {
        expected_kills[std::to_string(weapon["weapon"].get<int>()) + "|" +
                       id_of[cell[0].get<int>()] + "|" + id_of[cell[1].get<int>()]] +=
            cell[2].get<int>();
      }
    }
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
  std::vector<std::string> expected;
  for (const auto& [cell, count] : expected_kills) {
    expected.push_back(cell + "|" + std::to_string(count));
  }
  std::vector<std::string> kills =
      Rows(db, "SELECT weapon, killer, victim, count FROM kills WHERE log = " + log);
  std::sort(kills.begin(), kills.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(kills, expected);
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

TEST_F(HistoryTest, LogReadAgainWithAnotherConfigurationIsWrittenAnew) {
  // The same log, then grown, read with the weapons renamed in between:
  // every row is the new JSON files', none is left from the first run.
  const fs::path dir = Folder("configuration");
  const std::string whole = GeneratedLog(dir, "--seed 8 --levels 5 --lines 300 --players 8");
  struct Step {
    const char* date;
    std::string log;
    bool renamed;
  } steps[] = {{"01-01-2027", LogUpToLevel(whole, 3), false},
               {"01-02-2027", LogUpToLevel(whole, 3), true},
               {"01-03-2027", whole, false},
               {"01-04-2027", whole, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.date);
    std::string ini = HistoryIni();
    if (step.renamed) ini.replace(ini.find("-----Axe"), 8, "-----Chainsaw");
    WriteBytes(dir / "fragsum.ini", ini);
    WriteBytes(dir / "night.log", step.log);
    ASSERT_EQ(RunOn(dir, "night.log", step.date).status, 0);
    ExpectRowsAreTheJsonFiles(dir, "night.log", "NIGHT");
    EXPECT_EQ(Rows(dir / "plrdata/history.db", "SELECT name FROM weapons WHERE weapon = 1"),
              std::vector<std::string>{step.renamed ? "Chainsaw" : "Axe"});
  }
}

TEST_F(HistoryTest, LineStillBeingWrittenLeavesItsLevelToTheRunThatReadsItWhole) {
  // The log cut in the middle of a line of its last level, as the engine
  // leaves it while it writes; then the whole log. The players are those of
  // one run over the whole log, with the same numbers.
  const fs::path dir = Folder("cut");
  const std::string whole = GeneratedLog(dir, "--seed 9 --levels 4 --lines 300 --players 8");
  const size_t line_end = whole.rfind('\n', whole.size() - 200);
  const std::string cut = whole.substr(0, line_end + 12);
  WriteBytes(dir / "night.log", cut);
  ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
  int pages = 0;
  while (fs::exists(dir / "html" / ("NIGHT" + std::to_string(pages + 1) + ".json"))) ++pages;
  ASSERT_GT(pages, 1);
  EXPECT_EQ(Rows(dir / "plrdata/history.db", "SELECT max(level), count(*) FROM levels"),
            std::vector<std::string>{std::to_string(pages - 1) + "|" + std::to_string(pages - 1)});
  ExpectRowsAreTheJsonFiles(dir, "night.log", "NIGHT", pages - 1);
  WriteBytes(dir / "night.log", whole);
  ASSERT_EQ(RunOn(dir, "night.log", "01-02-2027").status, 0);
  ExpectRowsAreTheJsonFiles(dir, "night.log", "NIGHT");
  const fs::path once = Folder("once");
  WriteBytes(once / "night.log", whole);
  ASSERT_EQ(RunOn(once, "night.log", "01-02-2027").status, 0);
  EXPECT_EQ(Rows(dir / "plrdata/history.db", "SELECT * FROM players ORDER BY id"),
            Rows(once / "plrdata/history.db", "SELECT * FROM players ORDER BY id"));
}

TEST_F(HistoryTest, NightWhoseOverviewALaterNightTookIsNotLinked) {
  // Two logs of one name (the engine's qconsole.log on two nights): two
  // nights, one overview file, which shows the later night.
  const fs::path dir = Folder("same name");
  for (const char* date : {"01-01-2027", "01-02-2027"}) {
    WriteBytes(dir / "qconsole.log",
               GeneratedLog(dir, std::string("--seed ") + (date[4] == '1' ? "31" : "32") +
                                     " --levels 2 --lines 200 --players 4"));
    ASSERT_EQ(RunOn(dir, "", date).status, 0);
  }
  const std::string page = ReadBytes(dir / "html/nights.htm");
  EXPECT_NE(page.find("<h2>2027-01-02 <a href=\"levelindex.htm\">qconsole.log</a></h2>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2>2027-01-01 qconsole.log</h2>"), std::string::npos);
}

#endif  // FRAGSUM_HAVE_JSON_PARSER

// Runs SQL on the database at `path` with a connection of the test's own.
void Sql(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// The history's files (the database and what SQLite keeps beside it).
std::map<std::string, std::string> HistoryFiles(const fs::path& dir);

// The names of the history's files that are not as `before` holds them (a
// short message where a byte comparison would print a database).
std::vector<std::string> ChangedHistoryFiles(const fs::path& dir,
                                             const std::map<std::string, std::string>& before) {
  std::vector<std::string> changed;
  const std::map<std::string, std::string> now = HistoryFiles(dir);
  for (const auto& [name, bytes] : before) {
    if (now.count(name) == 0 || now.at(name) != bytes) changed.push_back(name);
  }
  for (const auto& [name, bytes] : now) {
    if (before.count(name) == 0) changed.push_back(name + " (new)");
  }
  return changed;
}

std::map<std::string, std::string> HistoryFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {"history.db", "history.db-wal", "history.db-shm"}) {
    const fs::path path = dir / "plrdata" / name;
    if (fs::exists(path)) files[name] = ReadBytes(path);
  }
  return files;
}

// The log of the nights below: seven levels, of which the first run reads
// three and the later runs all.
struct GrowingLog {
  std::string whole, part;
};

GrowingLog MakeGrowingLog(const fs::path& dir) {
  GrowingLog log;
  log.whole = GeneratedLog(dir, "--seed 11 --levels 7 --lines 300 --players 8");
  log.part = LogUpToLevel(log.whole, 4);
  return log;
}

TEST_F(HistoryTest, DatabaseTheRunCannotUseIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    int failure;
    const char* reason;  // in the stderr line
    std::function<void(const fs::path& db)> plant;
  } cases[] = {
      {"not a database", 54, "not a history: the file is not an SQLite database",
       [](const fs::path& db) { WriteBytes(db, std::string(20000, 'x') + "\r\nno database\r\n"); }},
      {"another program's", 54, "not a history: an SQLite database of another program",
       [](const fs::path& db) {
         fs::remove(db);
         Sql(db, "CREATE TABLE scores(name TEXT, frags INTEGER); INSERT INTO scores VALUES('a', 1)");
       }},
      {"newer", 73, "the history is of version 2, newer than this program reads (1)",
       [](const fs::path& db) { Sql(db, "PRAGMA user_version=2"); }},
      {"damaged", 72, "the history is damaged",
       [](const fs::path& db) {
         Sql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
         std::string bytes = ReadBytes(db);
         ASSERT_GT(bytes.size(), 8 * 4096u);
         // Pages of the tables' b-trees, the first (the schema) kept.
         for (size_t i = 3 * 4096; i < 6 * 4096; ++i) bytes[i] = static_cast<char>(0x5A);
         WriteBytes(db, bytes);
       }},
  };
  const GrowingLog log = MakeGrowingLog(base_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder(c.name);
    WriteBytes(dir / "night.log", log.part);
    ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
    c.plant(dir / "plrdata/history.db");
    WriteBytes(dir / "night.log", log.whole);
    const std::map<std::string, std::string> history = HistoryFiles(dir);
    const std::string players = ReadBytes(dir / "plrdata/players.dat");
    const std::string nights = ReadBytes(dir / "html/nights.htm");
    CapturedStream err;
    const FolderRun run = RunOn(dir, "night.log", "01-02-2027", {}, err.get());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.screen.find("Unrecoverable error-- " + std::to_string(c.failure) + "\n"),
              std::string::npos)
        << run.screen;
    const std::string line = err.Text();
    EXPECT_TRUE(line.starts_with("fragsum: " + (dir / "plrdata/history.db").string() + ": ")) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find("it is left as it is"), std::string::npos) << line;
    EXPECT_EQ(ChangedHistoryFiles(dir, history), std::vector<std::string>{});
    EXPECT_TRUE(ReadBytes(dir / "plrdata/players.dat") == players);
    EXPECT_TRUE(ReadBytes(dir / "html/nights.htm") == nights);
  }
}

TEST_F(HistoryTest, DatabaseTheRunMayNotWriteIsRefusedBeforeTheLogIsRead) {
  // SQLite opens such a file read-only without a word; the run says so
  // before it reads the log, not at the commit. Root may write any file, so
  // the run is made by another user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const uid_t runner = 65533;
  const GrowingLog log = MakeGrowingLog(base_);
  const fs::path dir = Folder("read-only");
  WriteBytes(dir / "night.log", log.part);
  ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
  WriteBytes(dir / "night.log", log.whole);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), runner, runner), 0);
  }
  ASSERT_EQ(::chown(dir.c_str(), runner, runner), 0);
  ASSERT_EQ(::chmod((dir / "plrdata/history.db").c_str(), 0444), 0);
  const std::map<std::string, std::string> history = HistoryFiles(dir);
  const std::string players = ReadBytes(dir / "plrdata/players.dat");
  const std::string page = ReadBytes(dir / "html/NIGHT1.htm");
  const fs::path err_path = base_ / "read-only-err.txt";
  const pid_t child = ::fork();
  if (child == 0) {
    std::FILE* err = std::fopen(err_path.c_str(), "w");
    if (err == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(runner) != 0 ||
        ::setuid(runner) != 0) {
      ::_exit(120);
    }
    const FolderRun run = RunOn(dir, "night.log", "01-02-2027", {}, err);
    std::fclose(err);
    ::_exit(run.status == 1 && run.screen.find("Unrecoverable error-- 70\n") != std::string::npos
                ? 1
                : 100 + run.status);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadBytes(err_path),
            "fragsum: " + (dir / "plrdata/history.db").string() + ": Permission denied\n");
  EXPECT_EQ(ChangedHistoryFiles(dir, history), std::vector<std::string>{});
  EXPECT_TRUE(ReadBytes(dir / "plrdata/players.dat") == players);
  EXPECT_TRUE(ReadBytes(dir / "html/NIGHT1.htm") == page);
}

TEST_F(HistoryTest, DatabaseLockedByAnotherProgramIsRefusedAndLeftAsItWas) {
  const GrowingLog log = MakeGrowingLog(base_);
  const fs::path dir = Folder("locked");
  WriteBytes(dir / "night.log", log.part);
  ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
  WriteBytes(dir / "night.log", log.whole);
  const std::vector<std::string> dump = HistoryDump(dir / "plrdata/history.db");
  const std::string players = ReadBytes(dir / "plrdata/players.dat");
  // Another program in the middle of a write.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "plrdata/history.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::map<std::string, std::string> history = HistoryFiles(dir);
  CapturedStream err;
  const FolderRun run = RunOn(dir, "night.log", "01-02-2027", {}, err.get());
  EXPECT_EQ(ChangedHistoryFiles(dir, history), std::vector<std::string>{});
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.screen.find("Unrecoverable error-- 55\n"), std::string::npos) << run.screen;
  EXPECT_NE(err.Text().find("the history is locked by another program"), std::string::npos)
      << err.Text();
  EXPECT_TRUE(HistoryDump(dir / "plrdata/history.db") == dump);
  EXPECT_TRUE(ReadBytes(dir / "plrdata/players.dat") == players);
  // Once the other program is done, the run goes through.
  EXPECT_EQ(RunOn(dir, "night.log", "01-02-2027").status, 0);
}

// The runs of the three nights below without a fault: what a folder holds
// after them.
struct Outcome {
  std::vector<std::string> history;
  std::string players;
};

Outcome OutcomeOf(const fs::path& dir) {
  return {HistoryDump(dir / "plrdata/history.db"), ReadBytes(dir / "plrdata/players.dat")};
}

TEST_F(HistoryTest, FailureOrKillAtEachStepOfTheFinishLeavesHistoryAndPlayersFileAgreeing) {
  const GrowingLog log = MakeGrowingLog(base_);
  // Night one reads the log's first part; night two the whole (a failure or
  // a kill there); night three the whole again.
  const fs::path clean = Folder("clean");
  WriteBytes(clean / "night.log", log.part);
  ASSERT_EQ(RunOn(clean, "night.log", "01-01-2027").status, 0);
  const Outcome first = OutcomeOf(clean);
  WriteBytes(clean / "night.log", log.whole);
  ASSERT_EQ(RunOn(clean, "night.log", "01-02-2027").status, 0);
  ASSERT_EQ(RunOn(clean, "night.log", "01-03-2027").status, 0);
  const Outcome reference = OutcomeOf(clean);
  ASSERT_NE(reference.players, first.players);

  struct Case {
    const char* step;
    bool kill;  // kill -9 there, else a failure
  } cases[] = {{"history written", false},   {"kills", false},           {"nights written", false},
               {"history committed", false}, {"history written", true},  {"kills", true},
               {"nights written", true},     {"history committed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.kill ? ", killed" : ", failed"));
#ifdef __SANITIZE_THREAD__
    // The thread sanitizer cannot run threads in a child forked from a
    // process that has had threads; the kills are tested without it.
    if (c.kill) continue;
#endif
    const fs::path dir = Folder(std::string(c.kill ? "kill " : "fail ") + c.step);
    WriteBytes(dir / "night.log", log.part);
    ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
    WriteBytes(dir / "night.log", log.whole);
    RunEnvironment env;
    const std::string at = c.step;
    if (c.kill) {
      env.at_history_step = [at](const char* step) {
        if (at == step) ::raise(SIGKILL);
      };
      const pid_t child = ::fork();
      if (child == 0) {
        RunOn(dir, "night.log", "01-02-2027", env);
        ::_exit(0);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    } else {
      env.at_history_step = [at](const char* step) {
        if (at == step) Fail(kDiskFull, "a planted failure");
      };
      EXPECT_EQ(RunOn(dir, "night.log", "01-02-2027", env).status, 1);
    }
    // players.dat is the file of night one: the history holds night one,
    // or (committed before the kill or failure) holds night two until the
    // next run rolls it back.
    EXPECT_TRUE(ReadBytes(dir / "plrdata/players.dat") == first.players);
    if (at != "history committed") {
      EXPECT_TRUE(HistoryDump(dir / "plrdata/history.db") == first.history);
    }
    ASSERT_EQ(RunOn(dir, "night.log", "01-02-2027").status, 0);
    ASSERT_EQ(RunOn(dir, "night.log", "01-03-2027").status, 0);
    const Outcome outcome = OutcomeOf(dir);
    EXPECT_TRUE(outcome.players == reference.players);
    EXPECT_TRUE(outcome.history == reference.history);
  }
}

// What a failed run leaves: every file but the history's, every folder, the
// history's rows, the status and the stderr line.
struct LeftBehind {
  std::map<std::string, std::string> files;
  std::vector<std::string> folders;
  std::vector<std::string> history;
  int status = 0;
  std::string err;
  bool operator==(const LeftBehind&) const = default;
};

LeftBehind LeftIn(const fs::path& dir, int status, const std::string& err) {
  LeftBehind left{FilesBelow(dir), {}, HistoryDump(dir / "plrdata/history.db"), status, err};
  std::erase_if(left.files, [](const auto& file) {
    return file.first.find("history.db") != std::string::npos;
  });
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) left.folders.push_back(fs::relative(entry.path(), dir).string());
  }
  std::sort(left.folders.begin(), left.folders.end());
  return left;
}

TEST_F(HistoryTest, FailureOfTheNightsKillsIsTheRunsWhateverIsWrittenBesideThem) {
  // The night's kills are written on a thread of their own while the pages
  // are written, unless the disks are nearly full (or the run has one
  // thread). Either way a failure of
  // the kills is the run's failure and leaves what it leaves in turn, also
  // when a page fails first (here: the nights' page, while the kills wait).
  const GrowingLog log = MakeGrowingLog(base_);
  for (const bool fresh : {true, false}) {
    for (const bool page_fails_too : {false, true}) {
      SCOPED_TRACE(std::string(fresh ? "first night" : "second night") +
                   (page_fails_too ? ", a page fails too" : ""));
      LeftBehind left[2];
      for (const bool aside : {false, true}) {
        const fs::path dir = Folder(std::string(aside ? "aside" : "in turn") +
                                    (fresh ? " 1" : " 2") + (page_fails_too ? " page" : ""));
        WriteBytes(dir / "night.log", log.part);
        if (!fresh) {
          ASSERT_EQ(RunOn(dir, "night.log", "01-01-2027").status, 0);
          WriteBytes(dir / "night.log", log.whole);
        }
        RunEnvironment env;
        env.threads = 8;
        env.room_to_write_ahead = aside ? 0 : UINT64_MAX;
        const std::thread::id run_thread = std::this_thread::get_id();
        std::atomic<bool> kills_on_their_thread{false};
        env.at_history_step = [&](const char* step) {
          if (std::string(step) == "kills") {
            kills_on_their_thread = std::this_thread::get_id() != run_thread;
            if (aside) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Fail(kDiskFull, "the kills' planted failure");
          }
          if (page_fails_too && std::string(step) == "nights written") {
            Fail(kDiskFull, "the pages' planted failure");
          }
        };
        CapturedStream err;
        const FolderRun run = RunOn(dir, "night.log", "01-02-2027", env, err.get());
        EXPECT_EQ(kills_on_their_thread.load(), aside);
        EXPECT_NE(err.Text().find("the kills' planted failure"), std::string::npos) << err.Text();
        std::string line = err.Text();
        for (size_t at; (at = line.find(dir.string())) != std::string::npos;) {
          line.replace(at, dir.string().size(), "DIR");
        }
        left[aside] = LeftIn(dir, run.status, line);
      }
      EXPECT_EQ(left[1].status, 1);
      EXPECT_TRUE(left[0] == left[1]);
      EXPECT_EQ(left[0].folders, left[1].folders);
    }
  }
}

TEST_F(HistoryTest, FullDiskAtRandomSizesLeavesHistoryAndPlayersFileAgreeing) {
  // Night two on a disk of its own that fills wherever its size puts it,
  // with 8 threads (the history's own thread writes beside the run's): the
  // run fails and leaves night one's history and players.dat, or succeeds
  // and leaves night two's; no spare and no thread folder stays.
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the thread sanitizer cannot run threads in a child forked from a process "
                  "that has had threads";
#endif
  const GrowingLog log = MakeGrowingLog(base_);
  // Night one as the runs on the small disks see the day.
  const fs::path inputs = Folder("inputs");
  WriteBytes(inputs / "qconsole.log", log.part);
  ASSERT_EQ(RunInFolder(inputs, "").status, 0);
  const Outcome first = OutcomeOf(inputs);
  WriteBytes(inputs / "qconsole.log", log.whole);
  const fs::path tmp = base_ / "disk-tmp";
  fs::create_directories(tmp);
  const int64_t room = int64_t{256} << 20;
  int status = 0;
  if (!RunOnSmallDisk(inputs, base_ / "whole", tmp, 8, size_t{64} << 20, status, room)) {
    GTEST_SKIP() << "no disk of a test's own (a tmpfs in a mount namespace) can be had here";
  }
  ASSERT_EQ(status, 0);
  const Outcome second = OutcomeOf(base_ / "whole");
  ASSERT_TRUE(second.history != first.history);
  size_t total = 0, inputs_size = 0;
  for (const auto& [name, bytes] : FilesBelow(base_ / "whole")) total += bytes.size();
  for (const auto& [name, bytes] : FilesBelow(inputs)) inputs_size += bytes.size();
  std::mt19937 random(26);
  std::uniform_int_distribution<size_t> sizes(inputs_size + 4096, total + 4096);
  int failed = 0;
  for (int i = 0; i < 16; ++i) {
    const size_t size = sizes(random);
    SCOPED_TRACE("a disk of " + std::to_string(size) + " bytes");
    ASSERT_TRUE(RunOnSmallDisk(inputs, base_ / "out", tmp, 8, size, status, room));
    ASSERT_TRUE(status == 0 || status == 1) << status;
    failed += status != 0;
    for (const auto& [name, bytes] : FilesBelow(base_ / "out")) {
      EXPECT_FALSE(name.ends_with(".new") || name.ends_with(".old")) << name;
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "a thread folder stays";
    if (status == 0) {
      const Outcome outcome = OutcomeOf(base_ / "out");
      EXPECT_TRUE(outcome.players == second.players);
      EXPECT_TRUE(outcome.history == second.history);
      continue;
    }
    // Failed: the history is night one's (players.dat holds the bookings of
    // the levels finished, as a failed run leaves them), and the next run
    // over the log, with room, gives night two's.
    EXPECT_TRUE(OutcomeOf(base_ / "out").history == first.history);
    fs::remove_all(base_ / "retry");
    fs::copy(base_ / "out", base_ / "retry", fs::copy_options::recursive);
    ASSERT_TRUE(
        RunOnSmallDisk(base_ / "retry", base_ / "again", tmp, 8, size_t{64} << 20, status, room));
    ASSERT_EQ(status, 0);
    const Outcome again = OutcomeOf(base_ / "again");
    EXPECT_TRUE(again.players == second.players);
    EXPECT_TRUE(again.history == second.history);
  }
  EXPECT_GT(failed, 0) << "no disk was small enough";
}

// The built program in `dir` on `log`, its output thrown away; `limit` is its
// file size limit in bytes.
pid_t StartProgram(const fs::path& dir, const std::string& log, rlim_t limit = RLIM_INFINITY) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (limit != RLIM_INFINITY) {
      const rlimit fsize = {limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(121);
    }
    ::execl(FRAGSUM_BINARY, FRAGSUM_BINARY, log.c_str(), static_cast<char*>(nullptr));
    ::_exit(122);
  }
  return pid;
}

int WaitForProgram(pid_t pid) {
  int status = 0;
  for (int i = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    if (i == 6000) {
      ADD_FAILURE() << "the program did not end";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

TEST_F(HistoryTest, KillAtRandomMomentsLeavesHistoryAndPlayersFileAgreeing) {
  // A log of some size, so that a run lasts long enough to be hit anywhere.
  const std::string whole = GeneratedLog(base_, "--seed 12 --levels 40 --lines 1500 --players 16");
  const std::string part = LogUpToLevel(whole, 20);
  // The built program runs every night here, on the day the machine has.
  const fs::path clean = Folder("clean");
  WriteBytes(clean / "night.log", part);
  ASSERT_EQ(WaitForProgram(StartProgram(clean, "night.log")), 0);
  fs::copy(clean, base_ / "after night one", fs::copy_options::recursive);
  WriteBytes(clean / "night.log", whole);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitForProgram(StartProgram(clean, "night.log")), 0);
  const auto run_time = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(WaitForProgram(StartProgram(clean, "night.log")), 0);
  const Outcome reference = OutcomeOf(clean);

  std::mt19937 random(25);
  const int64_t span = std::chrono::duration_cast<std::chrono::microseconds>(run_time).count();
  for (int i = 0; i < 12; ++i) {
    const int64_t delay = std::uniform_int_distribution<int64_t>(0, span + span / 4)(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const fs::path dir = base_ / ("killed " + std::to_string(i));
    fs::copy(base_ / "after night one", dir, fs::copy_options::recursive);
    WriteBytes(dir / "night.log", whole);
    const pid_t pid = StartProgram(dir, "night.log");
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ::kill(pid, SIGKILL);
    WaitForProgram(pid);
    // Whatever the kill left, the next nights give what they give without it.
    ASSERT_EQ(WaitForProgram(StartProgram(dir, "night.log")), 0);
    ASSERT_EQ(WaitForProgram(StartProgram(dir, "night.log")), 0);
    const Outcome outcome = OutcomeOf(dir);
    EXPECT_TRUE(outcome.players == reference.players);
    EXPECT_TRUE(outcome.history == reference.history);
    fs::remove_all(dir);
  }
}

TEST_F(HistoryTest, FileSizeLimitWhileTheHistoryIsWrittenLeavesItAsItWas) {
  const GrowingLog log = MakeGrowingLog(base_);
  const fs::path dir = Folder("limited");
  WriteBytes(dir / "night.log", log.part);
  ASSERT_EQ(WaitForProgram(StartProgram(dir, "night.log")), 0);
  const Outcome before = OutcomeOf(dir);
  WriteBytes(dir / "night.log", log.whole);
  // Above every page, OUT.txt and players.dat of the run, below what the
  // history's files reach.
  uintmax_t largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().string().find("history.db") == std::string::npos &&
        entry.path().filename() != "night.log") {
      largest = std::max(largest, entry.file_size());
    }
  }
  uintmax_t history = 0;
  for (const auto& [name, bytes] : HistoryFiles(dir)) history = std::max<uintmax_t>(history, bytes.size());
  ASSERT_LT(largest * 2, history);
  const int status = WaitForProgram(StartProgram(dir, "night.log", largest * 2));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const Outcome after = OutcomeOf(dir);
  EXPECT_TRUE(after.players == before.players);
  EXPECT_TRUE(after.history == before.history);
  // With room again, the night is written once.
  ASSERT_EQ(WaitForProgram(StartProgram(dir, "night.log")), 0);
  EXPECT_NE(OutcomeOf(dir).history, before.history);
}

}  // namespace
}  // namespace fragsum
