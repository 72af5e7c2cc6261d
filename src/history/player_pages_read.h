// What the player pages read from the history: which players of the run's
// log get a page (those whose kills and deaths over every night reach the
// least count), and each one's figures. Read on the run's own connection
// once its rows are written, so the pages show the night about to be
// committed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "html/level_figures.h"
#include "html/player_links.h"
#include "html/player_page.h"
#include "playerdb/player_database.h"

namespace fragsum {

struct PlayerPagesInput {
  int64_t least = 0;        // fewer kills plus deaths in all: no page
  bool awards = false;      // the level pages state the general awards
  std::string html_folder;  // where a page of an earlier run would stand
  const std::vector<PlayerFileRecord>* ratings = nullptr;  // players.dat as it will be
  // The run's own night: the figures of its levels (page 0: not finished)
  // and the configuration's weapon names, from which its rows in the
  // history were written.
  const std::vector<LevelFigures>* night = nullptr;
  const std::vector<std::string>* weapon_list = nullptr;
  int threads = 1;  // above 1: the night's kills are summed on a thread of their own
};

struct PlayerPages {
  // The players with a page: those of the run's log that get one, and any
  // other a page links whose page an earlier run wrote.
  PlayerLinks links;
  std::vector<PlayerPageFigures> players;  // the pages to write, by id
};

PlayerPages ReadPlayerPages(HistoryDb& db, const PlayerPagesInput& input);

}  // namespace fragsum
