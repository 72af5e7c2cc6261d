// What the overview shows of one level, summed up from the figures its page
// shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "html/level_figures.h"
#include "html/night_board.h"

namespace fragsum {

// What the overview shows of one level.
struct LevelSummary {
  bool finished = false;  // the level's report was written
  int page = 0;
  std::string title;
  int players = 0;
  int64_t kills = 0;     // kills of other players
  int64_t suicides = 0;  // deaths by one's own hand
  struct Leader {
    std::string name;  // the name as the log gives it
    int64_t frags = 0;
    int64_t kills = 0;
    int64_t deaths = 0;
  };
  std::vector<Leader> best;        // the three best by frag count, ties in player order
  std::vector<std::string> names;  // every player's name, for the run's count of players
  LevelNight night;                // the level's part of the night, when the history is kept
};

LevelSummary SummariseLevel(const LevelFigures& figures);

}  // namespace fragsum
