// The level statistics table: who killed whom, with each player's total
// kills, frag count and rank, and the total deaths per player.
#pragma once

#include <cstdint>
#include <string>

#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the table of players 1..P into `page`, writes killdata.tmp (in
// `work_dir`) for
// the rankings, and fills tables.LeaderTable (slots 0..6) and
// `SuicideLeader` (the most deaths by one's own hand) for the awards. With
// `copies`, what is done to killdata.tmp is also recorded there (see
// TextWriter::CopyTo) under HeldSink::kKilldataCopy.
void WriteLevelStatistics(LevelTables& tables, TextWriter& page, const std::string& work_dir,
                          int16_t P, int16_t W, AwardSlot& SuicideLeader,
                          HeldEffects* copies = nullptr);

}  // namespace fragsum
