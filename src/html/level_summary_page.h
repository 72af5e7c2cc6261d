// html/<prefix><n>s.htm: the summary of level n, made with the history. It
// leads with the result (the winner and the players ranked by frags), then
// the kills by weapon as a chart, the kill matrix, the special filter
// counts and the awards, and links the level's full page, the summaries
// before and after it and the overview. Every figure is one the level's
// JSON file holds, taken from the same LevelFigures.
#pragma once

#include <string>
#include <string_view>

#include "base/text_file.h"
#include "config/configuration.h"
#include "html/level_figures.h"
#include "html/player_links.h"

namespace fragsum {

struct SummaryContext {
  std::string prefix;     // the page file prefix
  int level_count = 0;    // the summaries of the run are those of levels 1..level_count
  bool overview = false;  // the run writes the overview page
  std::string log_name;   // the log as it was named
  std::string run_date;   // "YYYY-MM-DD"
  const PlayerLinks* links = nullptr;
};

void WriteLevelSummaryPage(TextWriter& page, const Configuration& config,
                           const LevelFigures& figures, const SummaryContext& context);

}  // namespace fragsum
