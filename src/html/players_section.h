// The first sections of the level report: the players with their pings, and
// the important messages collected in showline.tmp.
#pragma once

#include <array>
#include <cstdint>

#include "base/text_file.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum {

// A player's average ping from his PlayerTotals row (ping sum and samples),
// rounded half to even, in 4-byte float.
float AveragePing(const std::array<int32_t, 4>& totals);

// The players 1..P with their average pings, and the average and standard
// deviation of the pings (uncapped and capped at 1000).
void WritePlayersSection(TextWriter& page, const LevelTables& tables, int16_t P);

// The level's showline lines (as showline.tmp holds them), each in its HTML
// form.
void WriteImportantMessages(TextWriter& page, const ShowlineLines& lines);

}  // namespace fragsum
