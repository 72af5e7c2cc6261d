/*
 * Adds the finished levels' rows up into one board, then writes a board passed in, with the level
 * summaries, as JSON to a path the caller gives.
 */
#include "run/night_outputs.h"

#include <vector>

#include "base/text_file.h"
#include "html/level_data.h"

namespace fragsum {

NightBoard AddUpFinishedLevels(const Configuration& config, const LevelOutputs& outputs) {
  std::vector<NightLevel> levels;
  levels.reserve(outputs.summaries.size());
  for (const LevelSummary& summary : outputs.summaries) {
    // Only addresses are stored, so the summaries must stay in place until the sum is done.
    if (summary.finished) levels.push_back({&summary.names, &summary.night});
  }
  return AddUpNight(levels, config.ratings_least);
}

std::string NightDataName(const std::string& prefix) { return "html/" + prefix + "index.json"; }

// Prefix "a_" gives html/a_index.json.new, in the same folder as the final name.
std::string NightDataSpareName(const std::string& prefix) {
  return "html/" + prefix + "index.json.new";
}

void WriteNightDataSpare(const Configuration& config, const LevelList& levels,
                         const LevelOutputs& outputs, const NightBoard& board,
                         const std::string& overview_page, const std::string& spare_path) {
  NightDataInput input;
  input.log_name = levels.log_name;
  input.run_date = levels.run_date;
  input.prefix = levels.PageFilePrefix;
  input.overview_page = overview_page;
  // The whole list goes in, unfinished levels included, unlike in the board's sum.
  input.levels = &outputs.summaries;
  input.board = &board;
  TextWriter out;
  out.Create(spare_path);
  WriteNightData(config, input, out);
  out.Close();
}

}  // namespace fragsum
