// The night's kills as the writer sums them, in turn or on its own thread:
// levels in any order, a level handed over twice (its second figures count,
// once), and a level the history keeps from the last run of the same log.
#include "history/history_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "html/level_figures.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

class HistoryWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fragsum_history_writer_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write(dir_ / "night.log", "one whole line\r\n");
    Write(dir_ / "players.dat", "");
    config_.WeaponList = {"", "Axe", "Rocket"};
    config_.SpecialCategory = {""};
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // One run of the writer over `handed` (in that order); `night` is the
  // run's figures of every level. `aside`: the night's kills are sorted and
  // written on the writer's thread, as the run has them where it can.
  void RunWriter(const std::vector<LevelFigures>& handed, const std::vector<LevelFigures>& night,
                 bool aside = false) {
    HistoryWriter writer(config_);
    writer.Open((dir_ / "history.db").string(), (dir_ / "players.dat").string());
    HistoryLog log;
    log.path = (dir_ / "night.log").string();
    log.length = static_cast<int64_t>(fs::file_size(log.path));
    log.name = "night.log";
    log.prefix = "NIGHT";
    log.run_date = "2027-01-02";
    log.config = "same";
    writer.Start(log);
    for (const LevelFigures& level : handed) writer.Add(std::make_unique<LevelFigures>(level));
    writer.Complete((dir_ / "players.dat").string(), night, aside);
    writer.WriteKillsAside(aside);
    writer.Commit();
  }

  // The kill rows as "weapon killer victim count" with the players' names.
  std::vector<std::string> Kills() {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    EXPECT_EQ(sqlite3_open((dir_ / "history.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT k.weapon, a.name, b.name, k.count FROM kills k JOIN "
                                 "players a ON a.id = k.killer JOIN players b ON b.id = k.victim "
                                 "ORDER BY k.weapon, a.name, b.name",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row = std::to_string(sqlite3_column_int64(stmt, 0));
      for (int c : {1, 2}) {
        row += " ";
        row.append(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                   static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
      }
      row += " " + std::to_string(sqlite3_column_int64(stmt, 3));
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
  }

  fs::path dir_;
  Configuration config_;
};

LevelFigures Level(int page, std::vector<std::string> names, std::vector<WeaponKills> weapons) {
  LevelFigures level;
  level.page = page;
  level.title = "level " + std::to_string(page);
  for (size_t n = 0; n < names.size(); ++n) {
    PlayerFigures player;
    player.number = static_cast<int>(n + 1);
    player.name = names[n];
    level.players.push_back(player);
  }
  level.weapons = std::move(weapons);
  return level;
}

TEST_F(HistoryWriterTest, NightKillsAreTheSumsOfTheLevelsTheHistoryHolds) {
  // Player numbers differ by level; the sums go by name.
  const LevelFigures first = Level(1, {"Al", "Bo"}, {{1, {{1, 2, 3}, {2, 1, 1}}}});
  const LevelFigures first_again = Level(1, {"Al", "Bo"}, {{1, {{1, 2, 5}}}});
  const LevelFigures second = Level(2, {"Bo", "Cy", "Al"}, {{1, {{1, 2, 2}}}, {2, {{2, 3, 4}}}});
  const LevelFigures third = Level(3, {"Cy", "Al"}, {{2, {{1, 2, 1}}}});
  for (const bool aside : {false, true}) {
    SCOPED_TRACE(aside ? "written aside" : "written in turn");
    for (const char* name : {"history.db", "history.db-wal", "history.db-shm"}) {
      fs::remove(dir_ / name);
    }
    Write(dir_ / "night.log", "one whole line\r\n");
    // The second level first, then the first twice: the first's second
    // figures are the run's.
    RunWriter({second, first, first_again}, {LevelFigures(), first_again, second}, aside);
    EXPECT_EQ(Kills(), (std::vector<std::string>{"1 Al Bo 5", "1 Bo Cy 2", "2 Cy Al 4"}));

    // The log grown by a level: the first is kept from the last run, the
    // second written again, the third new; the kills are all three's.
    Write(dir_ / "night.log", "one whole line\r\nand one more\r\n");
    RunWriter({first_again, second, third}, {LevelFigures(), first_again, second, third}, aside);
    EXPECT_EQ(Kills(), (std::vector<std::string>{"1 Al Bo 5", "1 Bo Cy 2", "2 Cy Al 5"}));
  }
}

TEST_F(HistoryWriterTest, NightOfManyPlayersGivesTheSameSums) {
  // 900 players over ten levels, the last with the first one's: keys of
  // many players' places, sorted by more than one digit; the rows are the
  // same sums.
  std::vector<LevelFigures> night{LevelFigures()};
  std::map<std::string, int64_t> expected;
  for (int page = 1; page <= 10; ++page) {
    std::vector<std::string> names;
    for (int n = 0; n < 100; ++n) names.push_back("P" + std::to_string((page % 9) * 100 + n));
    WeaponKills axe{1, {}};
    for (int n = 1; n < 100; n += 7) {
      axe.cells.push_back({n, n + 1, page});
      expected["1 " + names[n - 1] + " " + names[n]] += page;
    }
    night.push_back(Level(page, names, {axe}));
  }
  RunWriter({night.begin() + 1, night.end()}, night);
  std::vector<std::string> rows;
  for (const auto& [cell, count] : expected) rows.push_back(cell + " " + std::to_string(count));
  std::vector<std::string> kills = Kills();
  std::sort(kills.begin(), kills.end());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(kills, rows);
}

}  // namespace
}  // namespace fragsum
