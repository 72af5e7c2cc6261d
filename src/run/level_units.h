// Levels read side by side by a pool of threads, their effects carried out
// by the run in log order.
//
// The pre-count knows where every separator line begins, and the counting
// pass where every level begins. A thread reads one level from there on its
// own, as the run in turn would: the counting pass's title and player count;
// the writing pass's page lines, lines of OUT.txt and showline.tmp, bookings
// and progress lines, all held (see base/held_effects.h), and the level's
// tables for its report. The run goes through the log in order: where a
// level that was read ahead begins right where the run stands, with the level
// number it was read under, and its reading did not depend on what came
// before it, the run takes it over: it does at that point what the run in
// turn does at a level's start, carries out the held effects in their order,
// raises the level's failure if one struck, and goes on at the level's end.
// Anything else (a separator that began no level, a level too large to hold,
// a first line that repeats the last line of the level before) is read in
// turn. So every file, the screen and the failure are those of the run in
// turn.
#pragma once

#include <functional>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "run/run_state.h"

namespace fragsum {

// The counting pass from the reader's position on, with `threads` threads in
// all. `show_counting_line` shows the line of a level just begun; `in_turn`
// reads the next line in turn.
void CountLevelsInParallel(const Configuration& config, LevelTables& tables, RunState& state,
                           int threads, const std::function<void()>& show_counting_line,
                           const std::function<void()>& in_turn);

// The writing pass from the reader's position on. `start_level` starts the
// level state.LevelIndex as the run in turn does (StartLevel and its hook);
// `in_turn` reads the next line in turn.
void WriteLevelsInParallel(const Configuration& config, RunState& state,
                           int threads, const std::function<void()>& start_level,
                           const std::function<void()>& in_turn);

}  // namespace fragsum
