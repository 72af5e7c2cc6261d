// The first sections of the level report: the players with their pings, and
// the important messages collected in showline.tmp.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// The players 1..P with their average pings, and the average and standard
// deviation of the pings (uncapped and capped at 1000).
void WritePlayersSection(TextWriter& page, const LevelTables& tables, int16_t P);

// Closes state.showline_out and copies showline.tmp into state.page, each
// line in its HTML form. state.showline_in is left open on the file.
void WriteImportantMessages(RunState& state);

}  // namespace fragsum
