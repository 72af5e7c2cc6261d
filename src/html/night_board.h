// The night's leaderboard: every player of the log across all its levels,
// added up from the figures of each level as its page shows them, and the
// night's kills by weapon. The overview page shows both and
// html/<prefix>index.json holds them, when the history is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "html/level_figures.h"
#include "html/player_links.h"

namespace fragsum {

// What one level adds to the night: each player's totals in player order and
// the kills of each weapon with one. The names are not kept here but beside,
// in the overview's row of the level, which holds them already: a run
// carries one of these for every level to its end. Every figure of a level
// fits the 16-bit counts of its page.
struct LevelNight {
  struct Player {
    int32_t kills = 0;     // as the level's page counts them: own suicides included
    int32_t deaths = 0;    // likewise
    int32_t suicides = 0;  // deaths by one's own hand
    int32_t frags = 0;     // kills minus twice the suicides
  };
  std::vector<Player> players;
  struct Weapon {
    int weapon = 0;        // 1..W
    int64_t kills = 0;     // kills of other players with it
    int64_t suicides = 0;  // deaths by one's own hand with it
  };
  std::vector<Weapon> weapons;  // weapons with a kill or a suicide, in weapon order
};

LevelNight NightOfLevel(const LevelFigures& figures);

// A level as the night adds it up: its players' names, in player order, and
// their totals.
struct NightLevel {
  const std::vector<std::string>* names = nullptr;
  const LevelNight* night = nullptr;
};

// The levels added up.
struct NightBoard {
  struct Player {
    int64_t place = 0;  // equal frags share a place; the next takes the place after all of them
    std::string name;
    int64_t levels = 0;  // levels the player was on
    int64_t kills = 0, deaths = 0, suicides = 0, frags = 0;
    int64_t efficiency = 0;  // night kills / (kills + deaths) in per cent, as a level page rounds it
  };
  // By frags from most; equal frags in the order the players first came on a
  // level of the log. Players with fewer kills plus deaths than `least` are
  // not in it.
  std::vector<Player> players;
  int16_t least = 0;
  int64_t left_out = 0;  // players the least count left out
  std::vector<LevelNight::Weapon> weapons;  // weapons with a kill or a suicide, in weapon order
};

// Adds up `levels` (in log order; an entry without names or totals stands
// for a level that adds nothing). Players are told apart by their names'
// bytes.
NightBoard AddUpNight(const std::vector<NightLevel>& levels, int16_t least);

// The leaderboard and the kills-by-weapon chart as sections of the overview
// page; `weapon_names` is the configuration's list (entry w for weapon w).
// With `links`, every player name with a page of its own links it.
void WriteNightBoard(TextWriter& page, const NightBoard& board,
                     const std::vector<std::string>& weapon_names,
                     const PlayerLinks* links = nullptr);

// The style lines the two sections need, for the overview's style sheet.
const std::vector<std::string>& NightBoardStyleLines();

}  // namespace fragsum
