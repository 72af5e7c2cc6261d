// The player rankings: Most Worthy, Most Efficient, Top Killers and Top
// Killees, made from killdata.tmp.
#pragma once

#include "run/run_state.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the four rankings into state.page. Each ranking is written to
// tempdata.tmp in descending order (equal values in player order) and read
// back from it; the file is left holding the Top Killees ranking. Reads
// killdata.tmp and LeaderTable slot 6 (the most deaths).
void WriteRankings(const LevelTables& tables, RunState& state);

}  // namespace fragsum
