#include "recognise/kill_recognisers.h"

#include <string_view>
#include <vector>

#include "base/number_forms.h"
#include "recognise/filter_search.h"
#include "recognise/player_registry.h"

namespace fragsum {

namespace {

bool IsWeapon(int weapon, const Configuration& config) { return weapon >= 1 && weapon <= config.W; }

void CountKill(int killer, int weapon, int victim, LevelTables& tables) {
  int16_t& cell = tables.Kill(killer, weapon, victim);
  cell = Check16(int64_t{cell} + 1);
}

}  // namespace

int16_t RecogniseDeath(const std::string& line, const Configuration& config, LevelTables& tables,
                       RecogniseContext& context) {
  thread_local std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kDeath, line, hits);
  const std::string_view text(line);
  for (const FilterHit& hit : hits) {
    const DeathFilterEntry& entry = config.DeathFilter[hit.entry];
    // 1-based positions: the back name runs from the end of the before text
    // up to the after text, or to the end of the line when there is none.
    const size_t back_begin = hit.position + entry.before.size();
    size_t back_end = text.size() + 1;
    if (!entry.after.empty()) {
      // An after text that starts in front of the end of the before text
      // leaves no back name at all: the entry does not fit this line.
      if (hit.after_position == 0 || hit.after_position < back_begin) continue;
      back_end = hit.after_position;
    }
    const int16_t front = FindOrAddPlayer(text.substr(0, hit.position - 1), tables);
    const int16_t back =
        FindOrAddPlayer(text.substr(back_begin - 1, back_end - back_begin), tables);
    if (front == 0 || back == 0) return 0;

    // The message names the victim first, unless the entry is reversed.
    const int16_t killer = entry.reverse == 1 ? front : back;
    const int16_t victim = entry.reverse == 1 ? back : front;
    if (context.pass == Pass::kWriting) {
      if (config.Has(kPlayerFile)) {
        context.BookKill(tables.PlayerTable[killer][0], tables.PlayerTable[victim][0]);
      }
      // A weapon number outside the weapon list has no column to count in.
      if (IsWeapon(entry.weapon, config)) CountKill(killer, entry.weapon, victim, tables);
    }
    return 1;
  }
  return 0;
}

int16_t RecogniseSuicide(const std::string& line, const Configuration& config, LevelTables& tables,
                         RecogniseContext& context) {
  thread_local std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kSuicide, line, hits);
  const std::string_view text(line);
  for (const FilterHit& hit : hits) {
    const int16_t player = FindOrAddPlayer(text.substr(0, hit.position - 1), tables);
    if (player == 0) continue;
    if (context.pass == Pass::kWriting) {
      if (config.Has(kPlayerFile)) {
        const std::string& name = tables.PlayerTable[player][0];
        context.BookKill(name, name);
      }
      const int weapon = config.SuicideFilter[hit.entry].weapon;
      if (weapon > config.W) {
        // A death not by a weapon (drowning, lava, a fall...).
        int32_t& count = tables.Totals(player)[0];
        count = Check32(int64_t{count} + 1);
      } else {
        CountKill(player, weapon, player, tables);
      }
    }
    return player;
  }
  return 0;
}

}  // namespace fragsum
