/*
 * Condenses a level's figures into the values one overview entry needs. Names and titles are
 * copied, so the summary does not depend on the figures afterwards, and the night member stays at
 * its default.
 */
#include "html/level_summary.h"

#include <algorithm>

namespace fragsum {

LevelSummary SummariseLevel(const LevelFigures& figures) {
  LevelSummary summary;
  summary.finished = true;
  summary.page = figures.page;
  summary.title = figures.title;
  summary.players = static_cast<int>(figures.players.size());
  summary.suicides = figures.total_suicides;
  // Suicides are part of total_kills: 20 with 3 suicides leave 17.
  summary.kills = figures.total_kills - figures.total_suicides;
  std::vector<const PlayerFigures*> order;
  for (const PlayerFigures& player : figures.players) {
    order.push_back(&player);
    summary.names.push_back(player.name);
  }
  std::stable_sort(order.begin(), order.end(), [](const PlayerFigures* a, const PlayerFigures* b) {
    return a->frags > b->frags;
  });
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    summary.best.push_back({order[i]->name, order[i]->frags, order[i]->kills, order[i]->deaths});
  }
  return summary;
}

}  // namespace fragsum
