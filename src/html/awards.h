// The awards section: the general awards, the individual weapon awards and
// the special filter awards of the level.
#pragma once

#include "config/configuration.h"
#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the awards from tables.LeaderTable, `SuicideLeader`,
// tables.WeaponAward and tables.SpecialAward into `page`. Each group is
// written only when the section that fills its table is switched on.
void WriteAwards(const Configuration& config, const LevelTables& tables,
                 const AwardSlot& SuicideLeader, TextWriter& page);

}  // namespace fragsum
