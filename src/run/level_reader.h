// A level read on its own by a thread of the pool, from where the run's
// pre-count and counting pass found it begins: the same line code as the run
// in turn, into a state of the thread's own. Its page and JSON file are
// written ahead into nameless files for their places (see
// TextWriter::CreateAhead); every other effect on the outside is held (see
// base/held_effects.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "base/held_effects.h"
#include "config/configuration.h"
#include "html/level_summary.h"
#include "recognise/level_tables.h"
#include "run/level_boundary.h"
#include "run/run_state.h"
#include "run/thread_folders.h"

namespace fragsum {

// The levels in flight at most for `threads` reading threads: those being
// read and a few done.
size_t LevelsInFlight(int threads);
// What each level read ahead holds of its effects in memory, with `threads`
// reading threads; the rest goes on in a nameless file.
size_t LevelHeldInMemory(int threads);

enum class Outcome : uint8_t {
  kNotRead,           // not read (yet, or it was given up)
  kNoLevel,           // no level begins there as the thread read it
  kFailedAtBoundary,  // the boundary itself failed: `failure`
  kBegun,             // the level was read; `failure` when one struck in it
};

// One level read ahead.
struct LevelUnit {
  int64_t start = 0;  // the offset of its separator line
  int64_t next = -1;  // the offset of the next unit's, where it probably ends
  int16_t index = 0;  // the level number it was read under
  Outcome outcome = Outcome::kNotRead;
  std::exception_ptr failure;
  int64_t end = 0;  // where the next level's separator line begins, or the log's end
  // Counting pass.
  std::string title;
  int16_t player_count = 0;
  // Writing pass.
  HeldEffects held;
  float line_number = 0;
  int64_t already_booked = 0;  // kills an earlier run booked (bookings once)
  PageAhead page;              // its page, written ahead
  int data_fd = -1;            // its JSON file, written ahead (-1: none)
  LevelSummary summary;        // the overview's row of the level
  LevelFigures figures;        // its figures, with the history
  // A copy of them for the history's thread, made by the reading thread so
  // that the run only hands it on.
  std::unique_ptr<LevelFigures> history_figures;
  // The repeat filter: the last lines kept, and the first (see RecogniseContext).
  std::string last_speech, last_chat, first_speech, first_chat;

  LevelUnit() = default;
  ~LevelUnit();  // the files written ahead and not taken over go
  LevelUnit(const LevelUnit&) = delete;
  LevelUnit& operator=(const LevelUnit&) = delete;
};

// A thread's own reading of the log, with a folder of its own for the work
// files of the reports it writes.
struct LevelReader {
  RunState state;
  LevelTables tables;
  std::string line;
  std::string work_dir;
  ThreadFolder folder;        // work_dir, removed when the thread ends
  size_t held_in_memory = 0;  // what a level holds in memory
  // Files are written ahead only while the disk of the pages has this much
  // room (see RunState::room_to_write_ahead).
  uint64_t room_to_write_ahead = 0;
};

// Sets up a thread's reading of the pass `pass`; `levels` is the level list
// as it stood when the pool began.
void SetUpReader(const Configuration& config, LevelReader& reader, const RunState& run,
                 const LevelList& levels, Pass pass);

// Reads one level of the counting pass: its title, player count and last
// speech line.
void ReadCountingUnit(const Configuration& config, LevelUnit& unit, LevelReader& reader,
                      const std::atomic<bool>& quit);

// Reads one level of the writing pass with its report; every effect is held
// in unit.held.
void ReadWritingUnit(const Configuration& config, LevelUnit& unit, LevelReader& reader,
                     const std::atomic<bool>& quit);

}  // namespace fragsum
