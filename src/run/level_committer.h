// The run's side of the levels read side by side: it goes through the log
// in order and, level by level, either takes over what a thread of the pool
// read (see level_pool.h, level_reader.h) or reads the level in turn.
//
// The ordering rule. The run stands at an offset of the log with a level
// number, the level list, the repeat filter's last lines and every file as
// the run in turn has them there. A level read ahead is taken over only when
//   - it begins exactly where the run stands (its separator line),
//   - in the writing pass, it was read under the level number the run gives
//     it next (the counting pass renumbers: a separator that began no level
//     puts the levels after it one number lower, which only the boundary
//     itself looks at, so the committer does the boundary's checks itself),
//   - its reading was whole: no stop, no failure of any kind (a thread never
//     raises a failure of its own: the level is read again in turn, with the
//     pool stopped and every file written ahead dropped first, so the disk
//     holds what the run in turn sees, and so is the rest of the log), no
//     spill that could not be written, its page and JSON file written ahead
//     (not where the disk is nearly full or the place holds an odd file),
//   - and, in the writing pass, its first kept speech or chat line does not
//     repeat the run's last one (the thread read it with empty last lines).
// Everything else is read again in turn, from where the run stands, by the
// run's own thread, which is always right, only slower.
//
// What a level taken over does, it does at its turn: the run starts the
// level exactly as the run in turn does (its JSON file's removal, its page,
// which the thread wrote ahead and the run takes over as written this far,
// showline.tmp) and carries out the level's held effects in their order:
// how far the page has come, OUT.txt and showline.tmp lines, bookings,
// progress lines, stop points, the work files of its report, the close of
// the page and the JSON file, which put them in place. A failure among them
// (a booking, OUT.txt, a stop) strikes at its own point and leaves the page
// as far as the run in turn had written it, so the first failure in log
// order is the one reported and nothing of a later level has been done.
//
// What is carried across a boundary from the level taken over: the level
// number, its player count (into the level list), the repeat filter's last
// speech and chat lines, the kills booked before (bookings once), its
// overview row, its line count, and where it ends: the run jumps there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "run/level_reader.h"
#include "run/run_state.h"

namespace fragsum {

// What the run does with a level read ahead that begins where it stands.
enum class Commit {
  kTakeOver,              // its effects are carried out at this turn
  kReadInTurn,            // the run reads it itself
  kRaiseBoundaryFailure,  // its boundary failed: the run fails there
};

// Where the run stands when a level read ahead begins there.
struct CommitPoint {
  int16_t level_index = -1;          // the level the run stands in (-1: none yet)
  size_t level_table_size = 0;       // entries of the level list
  bool repeat_filter = false;        // the repeat filter is on
  const std::string* last_speech = nullptr;  // its last kept lines
  const std::string* last_chat = nullptr;
};

// The ordering rule for a unit of the counting pass and of the writing pass.
Commit DecideCounting(const LevelUnit& unit, const CommitPoint& at);
Commit DecideWriting(const LevelUnit& unit, const CommitPoint& at);

// The counting pass from the reader's position on, with `threads` threads in
// all. `show_counting_line` shows the line of a level just begun; `in_turn`
// reads the next line in turn.
void CountLevelsInParallel(const Configuration& config, LevelTables& tables, RunState& state,
                           int threads, const std::function<void()>& show_counting_line,
                           const std::function<void()>& in_turn);

// The writing pass from the reader's position on. `start_level` starts the
// level state.LevelIndex as the run in turn does (StartLevel and its hook),
// with the page written ahead; `in_turn` reads the next line in turn.
void WriteLevelsInParallel(const Configuration& config, RunState& state,
                           int threads, const std::function<void(PageAhead*)>& start_level,
                           const std::function<void()>& in_turn);

}  // namespace fragsum
