// The figures of a finished level as its page shows them, worked out once
// from the level's tables for the pages and files that summarise a level:
// the players with their totals, the kills by weapon, the special counts,
// the four rankings and the awards with their holders by player number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "html/level_report.h"

namespace fragsum {

struct PlayerFigures {
  int number = 0;          // 1..P
  std::string name;        // the name as the log gives it
  int64_t kills = 0;       // total kills K, own suicides included
  int64_t deaths = 0;      // total deaths D, own suicides included
  int64_t suicides = 0;    // deaths by one's own hand S
  int64_t frags = 0;       // K - 2 S
  int64_t rank = 0;        // K - D
  int64_t efficiency = 0;  // K / (K + D) in per cent, as the Level Statistics round it
  bool has_ping = false;
  int64_t ping = 0;  // the average ping, when the players section shows one
};

// One weapon's kills: (killer, victim, count) for every count above 0.
struct WeaponKills {
  int weapon = 0;  // 1..W
  struct Cell {
    int killer, victim;
    int64_t count;
  };
  std::vector<Cell> cells;
};

struct SpecialCounts {
  int category = 0;  // 0..S-1
  struct Count {
    int player;
    int64_t count;
  };
  std::vector<Count> counts;  // players with a count above 0, in player order
};

// A ranking: the players in the order the table lists them, with the value.
struct Ranking {
  const char* title;
  struct Place {
    int player;
    int64_t value;
  };
  std::vector<Place> places;
};

// An award as the page states it: its title (the weapon or category name for
// the weapon and special awards), the value and the holders in player order.
struct Award {
  std::string group;  // "general", "weapon" or "special"
  std::string title;
  std::string weapon_award;  // for a weapon award: which of the four
  int64_t value = 0;
  std::vector<int> holders;
};

struct LevelFigures {
  int page = 0;  // the page number
  std::string title;
  std::vector<PlayerFigures> players;   // player order
  int64_t total_kills = 0;              // the sum of all K, suicides included
  int64_t total_suicides = 0;           // the sum of all S
  std::vector<WeaponKills> weapons;     // weapons with a kill, in weapon order
  std::vector<SpecialCounts> specials;  // categories with a count, in order
  std::vector<Ranking> rankings;        // as the rankings section lists them
  std::vector<Award> awards;            // as the awards section states them
};

// The figures of `level`, whose report has been written: the same tables the
// report read, so the numbers are the page's. Only the sections the page
// holds are filled (the rankings and awards by their feature bits).
LevelFigures WorkOutLevelFigures(const Configuration& config, const FinishedLevel& level);

}  // namespace fragsum
