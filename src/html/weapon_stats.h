// The weapon statistics: one kill table per weapon used on the level.
#pragma once

#include <cstdint>

#include "config/configuration.h"
#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the tables of weapons 1..W for players 1..P into `page` and fills
// tables.WeaponAward (columns 0 most kills, 1 most deaths, 2 most suicides,
// 3 best efficiency) for the weapon awards.
void WriteWeaponStatistics(const Configuration& config, LevelTables& tables, TextWriter& page,
                           int16_t P);

}  // namespace fragsum
