// html/players/<id>.htm: the page of one player, the id being the player's
// number in the history. It shows the player's figures over every night the
// history holds, the rating players.dat gives, a row per night and per level
// played (each linking the night's overview and the level's summary where
// they still stand), the kills by weapon as a chart, the favourite victim
// and the nemesis, and the awards won.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/text_file.h"
#include "html/player_links.h"

namespace fragsum {

struct PlayerPageFigures {
  int64_t id = 0;
  std::string name;  // the name as the log gives it
  struct Totals {
    int64_t nights = 0, levels = 0, kills = 0, deaths = 0, suicides = 0, frags = 0;
  } all_time;
  bool has_rating = false;  // players.dat holds a record of the name
  int64_t rating = 0;
  struct Night {
    std::string log_name;  // the log as it was named
    std::string date;      // "YYYY-MM-DD" of its last run
    std::string overview;  // the night's overview in the html folder, "" when none stands
    int64_t levels = 0, kills = 0, deaths = 0, suicides = 0, frags = 0;
  };
  std::vector<Night> nights;  // newest first
  struct Level {
    std::string date, log_name, title;
    std::string summary;  // the level's summary in the html folder, "" when none stands
    int64_t level = 0, kills = 0, deaths = 0, suicides = 0, frags = 0, efficiency = 0;
    bool has_ping = false;
    int64_t ping = 0;
  };
  std::vector<Level> levels;  // newest night first, each in level order
  // Kills of other players by weapon name, most first.
  std::vector<std::pair<std::string, int64_t>> weapons;
  struct Rival {
    int64_t id = 0;  // 0: none
    std::string name;
    int64_t count = 0;
  };
  Rival favourite_victim;  // killed most by the player
  Rival nemesis;           // killed the player most
  // Awards won: the award's title and the times won, most first.
  std::vector<std::pair<std::string, int64_t>> awards;
};

struct PlayerPageContext {
  const PlayerLinks* links = nullptr;  // the players with a page
  std::string run_date;                // "YYYY-MM-DD"
};

void WritePlayerPage(TextWriter& page, const PlayerPageFigures& player,
                     const PlayerPageContext& context);

}  // namespace fragsum
