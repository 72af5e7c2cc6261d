#include "run/level_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/number_forms.h"
#include "base/stop_signal.h"
#include "base/text_file.h"
#include "html/level_report.h"
#include "html/page_frame.h"
#include "recognise/filter_search.h"
#include "run/disk_room.h"
#include "run/level_boundary.h"
#include "run/level_effects.h"
#include "run/level_lines.h"
#include "run/level_outputs.h"

namespace fragsum {

namespace {

// The levels read ahead hold this much of their effects in memory between
// them; the rest goes on in a file of each level's, so that memory stays
// flat however long the levels.
constexpr size_t kHeldInMemory = size_t{24} << 20;
// Each level holds at least this much and at most that much in memory.
constexpr size_t kLevelHeldLeast = size_t{256} << 10;
constexpr size_t kLevelHeldMost = size_t{2} << 20;
// A thread reads the log this much at a time.
constexpr size_t kThreadFill = size_t{256} << 10;

// The levels read ahead at most: those being read and a few done.
}  // namespace

LevelUnit::~LevelUnit() {
  if (page.fd >= 0) ::close(page.fd);
  if (data_fd >= 0) ::close(data_fd);
}

size_t LevelsInFlight(int threads) { return static_cast<size_t>(threads) + 2; }

size_t LevelHeldInMemory(int threads) {
  return std::clamp(kHeldInMemory / LevelsInFlight(threads), kLevelHeldLeast, kLevelHeldMost);
}

namespace {

// Whether reading stops: the run is over or was asked to stop.
bool Quitting(const std::atomic<bool>& quit) {
  return quit.load(std::memory_order_relaxed) || StopRequested();
}

enum class Boundary { kNone, kNextLevel, kFailed };

// Whether a new level begins at `line`, which a thread reading one level
// has just read: the level it reads ends there. A boundary that fails ends
// the run in turn before the level's report.
Boundary BeginsNextLevel(std::string& line, LevelTables& tables, RunState& state) {
  if (!IsLevelSeparator(line)) return Boundary::kNone;
  try {
    return RecogniseLevelBoundary(line, tables, state) != 0 ? Boundary::kNextLevel : Boundary::kNone;
  } catch (...) {
    return Boundary::kFailed;
  }
}

// Reads the separator line at the unit's start and the level boundary;
// false when no level begins there (the outcome then says why).
bool BeginUnit(LevelUnit& unit, LevelReader& reader) {
  RunState& state = reader.state;
  state.LevelIndex = static_cast<int16_t>(unit.index - 1);
  state.log.JumpTo(unit.start, unit.next);
  unit.outcome = Outcome::kNoLevel;
  if (state.log.AtEnd()) return false;
  state.log.ReadLine(reader.line);
  if (!IsLevelSeparator(reader.line)) return false;
  try {
    if (RecogniseLevelBoundary(reader.line, reader.tables, state) == 0) return false;
  } catch (...) {
    unit.failure = std::current_exception();
    unit.outcome = Outcome::kFailedAtBoundary;
    return false;
  }
  return true;
}

// Reads the lines of the unit's level after its title line, each with
// `read_line`, up to the next level or the log's end. False when reading was
// given up.
template <typename ReadLine>
bool ReadToLevelEnd(LevelUnit& unit, LevelReader& reader, const std::atomic<bool>& quit,
                    ReadLine read_line) {
  RunState& state = reader.state;
  std::string& line = reader.line;
  for (int64_t lines = 0;; ++lines) {
    if (state.log.AtEnd()) {
      unit.end = state.log.Offset();
      return true;
    }
    if (Quitting(quit)) return false;
    // The run in turn looks for a stop before every line: the held effects
    // mark where, before the first line after the title and now and then.
    if (state.level_held != nullptr && lines % 1024 == 0) HoldStopPoint(state);
    if (unit.held.SpillFailed()) return false;
    const int64_t at = state.log.Offset();
    state.log.ReadLine(line);
    if (line.empty()) continue;
    const int16_t players = reader.tables.PlayerCount;
    const Boundary boundary = BeginsNextLevel(line, reader.tables, state);
    if (boundary == Boundary::kFailed) return false;
    if (boundary == Boundary::kNextLevel) {
      unit.end = at;
      reader.tables.PlayerCount = players;
      return true;
    }
    read_line(line);
  }
}

}  // namespace

// `levels` is the level list as it stood when the pool began: the run's own
// changes while the threads read.
void SetUpReader(const Configuration& config, LevelReader& reader, const RunState& run,
                 const LevelList& levels, Pass pass) {
  RunState& state = reader.state;
  state.work_dir = run.work_dir;
  state.spill_read_fails = run.spill_read_fails;
  state.levels = levels;
  state.recognise.book_from = run.recognise.book_from;
  state.recognise.book_until = run.recognise.book_until;
  PrepareLevelOutputs(config, levels.LevelCount, state.outputs);
  state.recognise.pass = pass;
  state.log.Open(run.log_path, EndByteRule::kEndAtLast26, run.log_length);
  state.log.LimitFills(kThreadFill);
  if (pass == Pass::kWriting) {
    reader.work_dir = reader.folder.Make(run.thread_folder_prefix);
  }
}

namespace {

// Whether `failure` is one of the thread's own work files rather than the
// run's: the run in turn would not have met it.
bool StruckOwnWorkFile(const std::exception_ptr& failure, const LevelReader& reader) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& struck) {
    return struck.detail.find(reader.work_dir) != std::string::npos;
  } catch (...) {
    return false;
  }
}

// The report of the level just read, into its held page; the work files go
// into the thread's folder, and what is done to them is held as well.
void WriteUnitReport(const Configuration& config, LevelUnit& unit, LevelReader& reader) {
  RunState& state = reader.state;
  FinishedLevel& level = state.finished;
  std::swap(level.tables, reader.tables);
  level.LevelIndex = static_cast<int16_t>(unit.index + 1);
  level.levels = &state.levels;
  level.showline.Swap(state.recognise.showline);
  state.recognise.showline.Clear();
  level.work_dir = reader.work_dir;
  level.work_file_copies = &unit.held;
  WriteLevelReport(config, level, state.page);
  state.page.Close();
  unit.held.Add(HeldSink::kPage, EffectKind::kClose, {});
  unit.page.fd = state.page.ReleaseAhead();
  unit.data_fd = WriteLevelOutputsAhead(config, level, state.outputs, state.work_dir);
  if (unit.data_fd >= 0) unit.held.Add(HeldSink::kLevelData, EffectKind::kClose, {});
  if (static_cast<size_t>(level.LevelIndex) < state.outputs.summaries.size()) {
    unit.summary = state.outputs.summaries[level.LevelIndex];
  }
  if (static_cast<size_t>(level.LevelIndex) < state.outputs.figures.size()) {
    unit.figures = std::move(state.outputs.figures[level.LevelIndex]);
    if (config.HistoryOn()) unit.history_figures = std::make_unique<LevelFigures>(unit.figures);
  }
}

}  // namespace

void ReadCountingUnit(const Configuration& config, LevelUnit& unit, LevelReader& reader,
                      const std::atomic<bool>& quit) {
  RunState& state = reader.state;
  const FollowReader follow(state.log);
  LevelTables& tables = reader.tables;
  tables.PlayerCount = 0;
  tables.player_index.clear();
  state.recognise.LastSpeechLine.clear();
  if (!BeginUnit(unit, reader)) return;
  unit.outcome = Outcome::kBegun;
  unit.title = state.levels.LevelTable[unit.index].name;
  try {
    CountLevelLine(reader.line, 1, config, tables, state);
    if (!ReadToLevelEnd(unit, reader, quit, [&](std::string& line) {
          CountLevelLine(line, 0, config, tables, state);
        })) {
      unit.outcome = Outcome::kNotRead;
      return;
    }
  } catch (...) {
    unit.failure = std::current_exception();
  }
  unit.player_count = tables.PlayerCount;
  unit.last_speech = state.recognise.LastSpeechLine;
}

void ReadWritingUnit(const Configuration& config, LevelUnit& unit, LevelReader& reader,
                     const std::atomic<bool>& quit) {
  RunState& state = reader.state;
  const FollowReader follow(state.log);
  RecogniseContext& context = state.recognise;
  context.already_booked = 0;
  context.LastSpeechLine.clear();
  context.LastChatLine.clear();
  context.FirstSpeechLine.clear();
  context.FirstChatLine.clear();
  context.showline.Clear();
  if (!BeginUnit(unit, reader)) return;
  if (static_cast<size_t>(unit.index) >= state.levels.LevelTable.size()) {
    unit.outcome = Outcome::kNoLevel;  // the run in turn fails there
    return;
  }
  try {
    ResetLevelTables(config, reader.tables, state.levels.LevelTable[unit.index].player_count);
  } catch (...) {
    unit.outcome = Outcome::kNoLevel;  // the run in turn fails there too
    return;
  }
  state.LevelLineNumber = 0;
  // The page is written ahead, its header first, for its place; where it
  // cannot be, or the disk is nearly full, the level is read in turn.
  if (!DiskHasRoom(state.Path("html"), reader.room_to_write_ahead)) {
    unit.outcome = Outcome::kNotRead;
    return;
  }
  try {
    if (!state.page.CreateAhead(state.Path(PageFileName(state, unit.index)))) {
      unit.outcome = Outcome::kNotRead;
      return;
    }
    WritePageHeader(state.page, config, state.levels, Check16(int64_t{unit.index} + 1));
  } catch (...) {
    state.page.CloseQuietly();
    unit.outcome = Outcome::kNotRead;
    return;
  }
  unit.page.header = state.page.Written();
  unit.outcome = Outcome::kBegun;
  unit.held.SpillInto(&state.work_dir, reader.held_in_memory);
  unit.held.FailReadBackForTest(state.spill_read_fails);
  unit.held.TrackShown(HeldSink::kPage, [&page = state.page] { return page.Written(); });
  HoldLevelEffects(state, &unit.held);
  try {
    WriteLevelLine(reader.line, 1, config, reader.tables, state);
    if (!ReadToLevelEnd(unit, reader, quit, [&](std::string& line) {
          WriteLevelLine(line, 0, config, reader.tables, state);
        })) {
      unit.outcome = Outcome::kNotRead;
    } else if (unit.index >= 32767) {
      unit.outcome = Outcome::kNotRead;  // no page number follows: the run in turn fails
    } else {
      WriteUnitReport(config, unit, reader);
    }
  } catch (...) {
    unit.failure = std::current_exception();
    if (StruckOwnWorkFile(unit.failure, reader)) unit.outcome = Outcome::kNotRead;
  }
  HoldLevelEffects(state, nullptr);
  unit.held.TrackShown(HeldSink::kPage, nullptr);
  state.page.CloseQuietly();  // a page not finished is dropped
  if (unit.held.SpillFailed()) unit.outcome = Outcome::kNotRead;
  unit.line_number = state.LevelLineNumber;
  unit.already_booked = context.already_booked;
  unit.last_speech = context.LastSpeechLine;
  unit.last_chat = context.LastChatLine;
  unit.first_speech = context.FirstSpeechLine;
  unit.first_chat = context.FirstChatLine;
}

}  // namespace fragsum
