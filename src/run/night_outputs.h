// What a run with the history kept adds at its finish: the night's
// leaderboard, added up from the rows the finished levels left, for the
// overview, and html/<prefix>index.json.
#pragma once

#include <string>

#include "config/configuration.h"
#include "html/night_board.h"
#include "html/page_frame.h"
#include "run/level_outputs.h"

namespace fragsum {

// The night of the finished levels, with the ratings section's least count.
NightBoard AddUpFinishedLevels(const Configuration& config, const LevelOutputs& outputs);

// html/<prefix>index.json and the spare it is written to before it is renamed in.
std::string NightDataName(const std::string& prefix);
std::string NightDataSpareName(const std::string& prefix);

// Writes html/<prefix>index.json whole to `spare_path`: the log's name, the
// run's date and the prefix from `levels`; `overview_page` is empty when
// there is no overview.
void WriteNightDataSpare(const Configuration& config, const LevelList& levels,
                         const LevelOutputs& outputs, const NightBoard& board,
                         const std::string& overview_page, const std::string& spare_path);

}  // namespace fragsum
