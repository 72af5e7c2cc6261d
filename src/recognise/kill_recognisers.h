// Kills, deaths and suicides, by the death and suicide filters.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "run/run_state.h"
#include "recognise/level_tables.h"

namespace fragsum {

int16_t RecogniseDeath(const std::string& line, const Configuration& config, LevelTables& tables,
                       RunState& state);
int16_t RecogniseSuicide(const std::string& line, const Configuration& config,
                         LevelTables& tables, RunState& state);

}  // namespace fragsum
