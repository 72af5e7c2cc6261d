// The compact part of the overview when the level summaries are written: one
// table row per level with players (number, title, players, kills, winner),
// above the cards, so a night of many levels fits a few screens; each level
// links its summary.
#pragma once

#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "html/level_summary.h"
#include "html/player_links.h"

namespace fragsum {

// With `links`, a winner with a page of his own links it.
void WriteLevelTable(TextWriter& page, const std::vector<const LevelSummary*>& levels,
                     std::string_view prefix, const PlayerLinks* links = nullptr);

}  // namespace fragsum
