// The data files for other programs: html/<prefix><n>.json beside each page,
// with the level's figures as its page shows them, html/players.json with
// every record of the player file and, with the history kept,
// html/<prefix>index.json with the levels of the log and the night's
// leaderboard. The format is described in doc/json.md;
// doc/fragsum-data.schema.json is its JSON Schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "config/configuration.h"
#include "html/level_figures.h"
#include "html/level_report.h"
#include "html/level_summary.h"
#include "html/night_board.h"
#include "html/page_frame.h"
#include "playerdb/player_database.h"

namespace fragsum {

// The version of the data format, raised when a field changes its meaning or
// goes away (a new field keeps it).
constexpr int kDataFormatVersion = 1;
// With the history kept every file says 2: the level files name their log
// and the run's date, and html/<prefix>index.json is written.
constexpr int kNightDataFormatVersion = 2;
int DataFormatVersion(const Configuration& config);

// html/<prefix>index.json is written: with the history kept and the JSON
// files on.
inline bool NightDataOn(const Configuration& config) {
  return config.HistoryOn() && config.JsonOn();
}

// Console bytes as a JSON string: each byte the character of the same number
// (U+0000 to U+00FF), so that the bytes come back exactly.
void AppendJsonBytes(std::string& out, std::string_view bytes);

// Console bytes as a readable JSON string: the high half read as the low
// half, the glyphs as the characters they look like, control bytes dropped.
void AppendJsonReadable(std::string& out, std::string_view bytes);

// The data of the finished level `level`, from the same tables its report
// read, written to `out`.
void WriteLevelData(const Configuration& config, const FinishedLevel& level, TextWriter& out);
// With the history kept, the log's name and the run's date come from
// `levels`.
void WriteLevelData(const Configuration& config, const LevelFigures& figures,
                    const std::string& page_name, TextWriter& out,
                    const LevelList* levels = nullptr);

// Every record of the player file (record n at [n - 1]), in file order.
void WritePlayersData(const std::vector<PlayerFileRecord>& records, const DateTextParts& run_date,
                      TextWriter& out, int version = kDataFormatVersion);

// html/<prefix>index.json: the levels of the log with their files, and the
// night's leaderboard and kills by weapon.
struct NightDataInput {
  std::string log_name;  // as the level files give it
  std::string run_date;  // "YYYY-MM-DD"
  std::string prefix;    // the page file prefix
  std::string overview_page;  // the overview's file name; empty when there is none
  const std::vector<LevelSummary>* levels = nullptr;  // by page number, entry 0 unused
  const NightBoard* board = nullptr;
};
void WriteNightData(const Configuration& config, const NightDataInput& input, TextWriter& out);

}  // namespace fragsum
