// What the pages read from the history: the nights with their figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/history_db.h"

namespace fragsum {

struct NightLeader {
  int64_t player = 0;  // players.id
  std::string name;    // the name as the log gives it
  int64_t frags = 0;
  int64_t kills = 0;
  int64_t deaths = 0;
};

// One log of the history: a night.
struct Night {
  int64_t log = 0;  // logs.id
  std::string name;       // the log as it was named
  std::string prefix;     // its page file prefix
  // The overview page of the night, empty when its run wrote none or a
  // later night's overview has taken its name.
  std::string overview;
  std::string first_run;  // "YYYY-MM-DD"
  std::string last_run;
  int64_t length = 0;
  int64_t levels = 0;     // levels with a page
  int64_t played = 0;     // levels with players
  int64_t players = 0;    // distinct players
  int64_t kills = 0;      // kills of other players
  int64_t suicides = 0;
  std::vector<NightLeader> best;  // the night's three best by frags
};

// Every night, newest first (by the date of its first run, then the order
// the history took them in).
std::vector<Night> ReadNights(HistoryDb& db);

}  // namespace fragsum
