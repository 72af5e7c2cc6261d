// The run-wide state: what the driver decides at start-up, the level being
// read, the level list, and the files of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "html/level_report.h"
#include "html/page_frame.h"
#include "playerdb/booked_logs.h"
#include "playerdb/player_database.h"
#include "recognise/recognise_context.h"
#include "run/level_counts.h"
#include "run/level_outputs.h"
#include "base/held_effects.h"

namespace fragsum {

class Screen;

struct RunState {
  // Every file of the run is named relative to this directory ("" is the
  // current directory).
  std::string work_dir;

  std::string LogFileName;
  int16_t LevelIndex = -1;
  float LevelLineNumber = 0;
  float StartTime = 0;

  // The page file prefix, LevelCount and the LevelTable (entries
  // 0..LevelCount; entry LevelCount is never filled).
  LevelList levels;

  // The files of the run.
  TextReader log;            // the log, shared by the driver, level boundaries and ping blocks
  std::string log_path;      // the file actually opened for LogFileName
  // The log's length when the pre-count opened it: both passes read that
  // many bytes, so lines appended meanwhile wait for the next run.
  int64_t log_length = -1;
  // Where each separator line the pre-count found begins in the log, and
  // where each level the counting pass found begins (its separator line).
  std::vector<int64_t> separator_starts;
  std::vector<int64_t> level_starts;
  TextWriter page;           // the page of the current level
  TextWriter out;            // <prefix>OUT.txt
  TextWriter showline_out;   // showline.tmp while the level is read
  PlayerDatabase players;    // plrdata/players.dat
  BookedLogs booked;         // plrdata/booked.dat, with bookings once

  // What the recognisers see of the run; points at the files above.
  RecogniseContext recognise;

  // The level whose report is being written.
  FinishedLevel finished;
  // The report of the level being read was written with its lines, by the
  // thread that read it ahead: the level's end writes none.
  bool report_done = false;
  // killdata.tmp and tempdata.tmp as the reports read ahead wrote them: the
  // same is done to the run's own (see level_committer.h).
  TextWriter killdata_out;
  TextWriter tempdata_out;
  // Once the first report has made them, what a report read ahead does to
  // killdata.tmp and tempdata.tmp is only recorded here, the last report's
  // each, and carried out when the files can be seen: before a report
  // written in turn, and when the run fails (see level_effects.h).
  bool work_files_made[2] = {false, false};
  HeldEffects work_files_due[2];
  // The JSON file of a level read ahead, as its thread wrote it.
  TextWriter level_data_out;
  // The JSON files and overview rows of the finished levels.
  LevelOutputs outputs;

  // A level read on its own by another thread: all its effects, progress
  // lines among them, are held here (see level_committer.h).
  HeldEffects* level_held = nullptr;
  // How the levels were read (see level_committer.h).
  LevelCounts counts;

  Screen* screen = nullptr;
  // Where the names of the folders of the threads that read levels ahead
  // begin (see thread_folders.h).
  std::string thread_folder_prefix;
  // Test switches (see RunEnvironment).
  bool spill_read_fails = false;
  int commit_fault = 0;
  size_t level_held_in_memory = 0;
  // Files are written ahead only while the disk of the pages has this much
  // room: the files of the levels in flight must not take much of the room
  // the run in turn would have had. Where they took what the run's own
  // writes then need, the levels in flight are dropped (see
  // level_committer.cpp).
  uint64_t room_to_write_ahead = uint64_t{256} << 20;
  int threads_startable = -1;

  RunState() {
    recognise.log = &log;
    recognise.page = &page;
    recognise.showline_out = &showline_out;
    recognise.players = &players;
  }
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  std::string Path(const std::string& name) const { return JoinPath(work_dir, name); }
};

}  // namespace fragsum
