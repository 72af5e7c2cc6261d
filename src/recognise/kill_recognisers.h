// Kills, deaths and suicides, by the death and suicide filters.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum {

int16_t RecogniseDeath(const std::string& line, const Configuration& config, LevelTables& tables,
                       RecogniseContext& context);
int16_t RecogniseSuicide(const std::string& line, const Configuration& config,
                         LevelTables& tables, RecogniseContext& context);

}  // namespace fragsum
