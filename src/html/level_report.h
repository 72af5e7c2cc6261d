// The statistics sections written into a level's page when the level ends.
#pragma once

#include "config/configuration.h"
#include "run/run_state.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the report of level state.LevelIndex - 1 into state.page (still
// open), from the per-level tables as that level left them.
void WriteLevelReport(const Configuration& config, LevelTables& tables, RunState& state);

}  // namespace fragsum
