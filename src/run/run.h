// The run: help check, start-up, the pre-count, the counting pass, the
// writing pass, the finish and the error handler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "run/host_environment.h"
#include "run/level_counts.h"

namespace fragsum {

class Clock;
class ScreenSink;

struct RunEnvironment {
  std::string work_dir;            // "" = the current directory
  Clock* clock = nullptr;
  ScreenSink* screen_sink = nullptr;
  std::FILE* err = stderr;         // one line of help on a failure; may be null
  // Called each time a reading of the log has ended and the log is closed
  // (after the pre-count and after the counting pass); may be empty. Tests
  // use it to change the log while the run goes on.
  std::function<void()> log_closed;
  // Threads that read levels side by side, their effects carried out in log
  // order; 1 reads the levels in turn; 0 takes FRAGSUM_THREADS or, without
  // it, the CPUs the run may use.
  int threads = 0;
  // The host's variables and CPUs; unless filled, the run reads them at its
  // start.
  HostEnvironment host;

  // When not null: how the levels were read, counted as the run goes (so a
  // test sees that the levels were read side by side).
  LevelCounts* level_counts = nullptr;

  // Test hooks. Called in the writing pass once the page of a level has been
  // started, with the level's index.
  std::function<void(int level_index)> at_level_start;
  // The new players.dat stops being written after this many bytes, as on a
  // disk that fills up; negative: never.
  int64_t players_write_stop = -1;
  // Reading back the effects a level read ahead had to put in a file fails,
  // as on a disk that cannot be read.
  bool spill_read_fails = false;
  // Reading plrdata/booked.dat fails, as on a disk that cannot be read.
  bool bookings_record_read_fails = false;
  // Breaks the run on purpose, to show that the whole-run comparisons catch
  // it: 1 carries out a level's effects that were read ahead before the
  // level's start, 2 keeps the whole page written ahead of a level the run
  // fails in, not what the run in turn had written of it.
  int commit_fault = 0;
  // What each level read ahead holds of its effects in memory before the
  // rest goes on into a file; 0: as the run decides.
  size_t level_held_in_memory = 0;
  // Files are written ahead only while the disk of the pages has this many
  // bytes free.
  uint64_t room_to_write_ahead = uint64_t{256} << 20;
  // The rename (counted from 0) that puts the finish's files in place fails
  // as in a folder that may not be written. Negative: none.
  int finish_rename_fails = -1;
  // The threads that read levels ahead start only this many; starting more
  // fails, as on a host that has no more to give. Negative: no limit.
  int threads_startable = -1;
  // Called at the steps of the history's finish: "history written" (its
  // rows made final), "kills" (the night's kills begin, on a thread of their
  // own where the disks have room), "nights written" (the pages of the
  // nights written as spares) and "history committed" (before players.dat is
  // renamed in).
  std::function<void(const char* step)> at_history_step;
};

// Runs the program on the command tail (the arguments joined by blanks, as
// typed). Returns the exit status: 0, 1 after a failure, 128 + the signal
// number after SIGINT or SIGTERM stopped it (caught while it runs).
int RunFragsum(const std::string& command_tail, RunEnvironment& env);

// The page file prefix for a log file name: the name after its last "\" or
// "/", cut before its first "." and to five bytes; "level" for QCONSOLE.LOG;
// empty for a name longer than 12 bytes or an empty cut.
std::string PrefixForLogName(const std::string& file_name);

}  // namespace fragsum
