// The special filter statistics: one table per special category that a
// player triggered on the level, two tables to a row.
#pragma once

#include <cstdint>

#include "config/configuration.h"
#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the category tables for players 1..P into `page` and fills
// tables.SpecialAward (the best count of each category and its holders).
void WriteSpecialStatistics(const Configuration& config, LevelTables& tables, TextWriter& page,
                            int16_t P);

}  // namespace fragsum
