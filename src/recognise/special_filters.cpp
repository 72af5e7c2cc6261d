#include "recognise/special_filters.h"

#include <string_view>
#include <vector>

#include "base/number_forms.h"
#include "recognise/filter_search.h"
#include "recognise/player_registry.h"

namespace fragsum {

int16_t RecogniseSpecial(const std::string& line, const Configuration& config, LevelTables& tables,
                         RecogniseContext& context) {
  thread_local std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kSpecial, line, hits);
  const std::string_view text(line);
  for (const FilterHit& hit : hits) {
    const int16_t player = FindOrAddPlayer(text.substr(0, hit.position - 1), tables);
    if (player == 0) continue;
    const int category = config.SpecialFilter[hit.entry].category;
    // A category outside the category list claims the line but counts nowhere.
    if (context.pass == Pass::kWriting && category >= 0 && category < config.S) {
      int16_t& tally = tables.Tally(player, category);
      tally = Check16(int64_t{tally} + 1);
    }
    return player;
  }
  return 0;
}

int16_t RecogniseShowline(const std::string& line, const Configuration& config, RecogniseContext& context) {
  thread_local std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kShowline, line, hits);
  if (hits.empty()) return 0;
  // The line goes to showline.tmp and to the level's showline lines as read
  // from the log; the report converts it.
  context.showline_out->WriteLine(line);
  context.showline.Add(line);
  return 1;
}

}  // namespace fragsum
