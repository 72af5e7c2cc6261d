// Player numbers within a level, and the join recogniser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "recognise/level_tables.h"

namespace fragsum {

// The player number of `name` in the current level (1..PlayerCount),
// registering a new name while fewer than MaxPlayers are known; 0 for the
// empty name or a full table.
int16_t FindOrAddPlayer(std::string_view name, LevelTables& tables);

// A line with " entered the game": registers the name in front of it.
int16_t RecogniseJoin(const std::string& line, const Configuration& config, LevelTables& tables);

}  // namespace fragsum
