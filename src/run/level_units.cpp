#include "run/level_units.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include "base/failure.h"
#include "base/held_effects.h"
#include "base/text_file.h"
#include "base/stop_signal.h"
#include "html/level_report.h"
#include "html/overview_page.h"
#include "recognise/filter_search.h"
#include "run/level_boundary.h"
#include "run/level_lines.h"
#include "run/level_outputs.h"
#include "run/report_pipeline.h"
#include "run/thread_folders.h"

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
size_t LevelsInFlight(int threads) { return static_cast<size_t>(threads) + 2; }

size_t LevelHeldInMemory(int threads) {
  return std::clamp(kHeldInMemory / LevelsInFlight(threads), kLevelHeldLeast, kLevelHeldMost);
}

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
  LevelSummary summary;        // the overview's row of the level
  LevelFigures figures;        // its figures, with the history
  // The repeat filter: the last lines kept, and the first (see RecogniseContext).
  std::string last_speech, last_chat, first_speech, first_chat;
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
};

using ReadJob = std::function<void(LevelUnit&, LevelReader&, const std::atomic<bool>& quit)>;
using ReaderSetup = std::function<void(LevelReader&)>;

// The threads that read levels ahead, at most `window` levels past the first
// the run has not let go of.
class LevelPool {
 public:
  // `startable`: the threads the host gives, as RunState::threads_startable.
  LevelPool(std::vector<std::unique_ptr<LevelUnit>>& units, int threads, int startable,
            ReaderSetup setup, ReadJob job)
      : units_(units), done_(units.size(), false), setup_(std::move(setup)), job_(std::move(job)) {
    // No more threads than levels.
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(threads, 0)), units.size()));
    window_ = LevelsInFlight(threads);

    for (int i = 0; i < threads; ++i) {
      if (startable >= 0 && i >= startable) break;  // as when starting one fails
      try {
        threads_.emplace_back([this] { Loop(); });
      } catch (const std::system_error&) {
        break;  // the levels are read with the threads there are, or in turn
      }
    }
  }
  ~LevelPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    quit_flag_ = true;
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  LevelPool(const LevelPool&) = delete;
  LevelPool& operator=(const LevelPool&) = delete;

  // Waits until unit n has been read; null when no thread reads.
  LevelUnit* Wait(size_t n) {
    if (threads_.empty()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    done_changed_.wait(lock, [&] { return done_[n]; });
    return units_[n].get();
  }

  // Lets go of the units up to n: their memory is freed, and the threads
  // read further on.
  void Release(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = released_; i <= n; ++i) {
      if (done_[i] || i >= next_) Free(i);
    }
    // A unit let go of makes room for one more to be read.
    const size_t freed = n + 1 - released_;
    released_ = n + 1;
    if (freed == 1) {
      work_.notify_one();
    } else {
      work_.notify_all();
    }
  }

 private:
  void Loop() {
    LevelReader reader;
    bool ready = true;
    try {
      setup_(reader);
    } catch (...) {
      ready = false;  // this thread's levels are read in turn
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (next_ < released_) next_ = released_;
      work_.wait(lock, [&] {
        return quit_ || next_ >= units_.size() || next_ < released_ + window_;
      });
      if (next_ < released_) continue;
      if (quit_ || next_ >= units_.size()) return;
      const size_t n = next_++;
      LevelUnit& unit = *units_[n];
      if (!spare_buffers_.empty()) {
        unit.held.UseBuffer(std::move(spare_buffers_.back()));
        spare_buffers_.pop_back();
      }
      lock.unlock();
      if (ready) {
        try {
          job_(unit, reader, quit_flag_);
        } catch (...) {
          unit.outcome = Outcome::kNotRead;  // the run reads it in turn
        }
      }
      lock.lock();
      done_[n] = true;
      if (n < released_) Free(n);
      done_changed_.notify_one();
    }
  }

  // Frees unit n, keeping the memory of its held effects for the next
  // unit read: the memory the levels in flight take stays that of the first
  // few.
  void Free(size_t n) {
    if (!units_[n]) return;
    spare_buffers_.push_back(units_[n]->held.ReleaseBuffer());
    units_[n].reset();
  }

  std::vector<std::unique_ptr<LevelUnit>>& units_;
  std::vector<std::string> spare_buffers_;
  std::vector<bool> done_;
  ReaderSetup setup_;
  ReadJob job_;
  size_t window_ = 1;
  size_t next_ = 0;      // the next unit a thread reads
  size_t released_ = 0;  // the units before it are let go of
  bool quit_ = false;
  std::atomic<bool> quit_flag_{false};
  std::mutex mutex_;
  std::condition_variable work_;          // a thread may read the next unit
  std::condition_variable done_changed_;  // a unit has been read
  std::vector<std::thread> threads_;
};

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
    if (state.pipeline.level_held != nullptr && lines % 1024 == 0) HoldStopPoint(state);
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
  WriteLevelOutputs(config, level, state.outputs, &unit.held);
  if (static_cast<size_t>(level.LevelIndex) < state.outputs.summaries.size()) {
    unit.summary = state.outputs.summaries[level.LevelIndex];
  }
  if (static_cast<size_t>(level.LevelIndex) < state.outputs.figures.size()) {
    unit.figures = std::move(state.outputs.figures[level.LevelIndex]);
  }
}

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
  unit.outcome = Outcome::kBegun;
  unit.held.SpillInto(&state.work_dir, reader.held_in_memory);
  unit.held.FailReadBackForTest(state.spill_read_fails);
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
  if (unit.held.SpillFailed()) unit.outcome = Outcome::kNotRead;
  unit.line_number = state.LevelLineNumber;
  unit.already_booked = context.already_booked;
  unit.last_speech = context.LastSpeechLine;
  unit.last_chat = context.LastChatLine;
  unit.first_speech = context.FirstSpeechLine;
  unit.first_chat = context.FirstChatLine;
}

std::vector<std::unique_ptr<LevelUnit>> UnitsAt(const std::vector<int64_t>& starts) {
  std::vector<std::unique_ptr<LevelUnit>> units;
  units.reserve(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    auto unit = std::make_unique<LevelUnit>();
    unit->start = starts[i];
    if (i + 1 < starts.size()) unit->next = starts[i + 1];
    unit->index = static_cast<int16_t>(i);
    units.push_back(std::move(unit));
  }
  return units;
}

// Goes through the log with the pool's levels: `take` takes over a level
// read ahead that begins where the run stands (false: it is read in turn).
template <typename Take>
void ReadWithPool(RunState& state, const std::vector<int64_t>& starts, LevelPool& pool,
                  const std::function<void()>& in_turn, Take take) {
  size_t next = 0;
  for (;;) {
    CheckForStop();
    // Where the run stands; the log is read there only when no level read
    // ahead begins there.
    const int64_t at = state.log.Offset();
    while (next < starts.size() && starts[next] < at) pool.Release(next++);
    if (next < starts.size() && starts[next] == at) {
      LevelUnit* unit = pool.Wait(next);
      const bool taken = unit != nullptr && take(*unit);
      pool.Release(next++);
      if (taken) continue;
    }
    if (state.log.AtEnd()) break;
    in_turn();
  }
}

}  // namespace

void CountLevelsInParallel(const Configuration& config, LevelTables& tables, RunState& state,
                           int threads, const std::function<void()>& show_counting_line,
                           const std::function<void()>& in_turn) {
  const std::vector<int64_t> starts = state.separator_starts;
  if (starts.size() > 32767) {
    // More separators than level numbers: the run in turn fails on the way.
    while (!state.log.AtEnd()) {
      CheckForStop();
      in_turn();
    }
    return;
  }
  std::vector<std::unique_ptr<LevelUnit>> units = UnitsAt(starts);
  const LevelList levels = state.levels;
  LevelPool pool(
      units, threads - 1, state.threads_startable,
      [&state, &levels, &config](LevelReader& reader) {
        SetUpReader(config, reader, state, levels, Pass::kCounting);
        AllocateTables(config, reader.tables);
        reader.tables.html_names = false;
      },
      [&config](LevelUnit& unit, LevelReader& reader, const std::atomic<bool>& quit) {
        ReadCountingUnit(config, unit, reader, quit);
      });
  ReadWithPool(state, starts, pool, in_turn, [&](LevelUnit& unit) {
    // A separator that began no level puts the levels after it one number
    // below their separator's: they were read under the wrong number, which
    // only the boundary itself looks at, so the boundary is checked here.
    const int64_t index = int64_t{state.LevelIndex} + 1;
    const bool numbered = unit.index == index;
    if (numbered && unit.outcome == Outcome::kFailedAtBoundary) std::rethrow_exception(unit.failure);
    if (unit.outcome != Outcome::kBegun) return false;
    if (!numbered && (index > 32767 || static_cast<size_t>(index) >= state.levels.LevelTable.size())) {
      return false;  // the run in turn fails there
    }
    // What the boundary does in the counting pass.
    state.LevelIndex = static_cast<int16_t>(index);
    state.level_starts.push_back(unit.start);
    state.levels.LevelTable[index].name = unit.title;
    if (index > 0) state.levels.LevelTable[index - 1].player_count = tables.PlayerCount;
    tables.PlayerCount = 0;
    tables.player_index.clear();
    show_counting_line();
    if (unit.failure) std::rethrow_exception(unit.failure);
    tables.PlayerCount = unit.player_count;
    if (!unit.last_speech.empty()) state.recognise.LastSpeechLine = unit.last_speech;
    state.log.JumpTo(unit.end);
    return true;
  });
}

void WriteLevelsInParallel(const Configuration& config, RunState& state,
                           int threads, const std::function<void()>& start_level,
                           const std::function<void()>& in_turn) {
  const std::vector<int64_t> starts = state.level_starts;
  std::vector<std::unique_ptr<LevelUnit>> units = UnitsAt(starts);
  const LevelList levels = state.levels;
  LevelPool pool(
      units, threads - 1, state.threads_startable,
      [&config, &state, &levels, threads](LevelReader& reader) {
        SetUpReader(config, reader, state, levels, Pass::kWriting);
        reader.held_in_memory = LevelHeldInMemory(threads - 1);
      },
      [&config](LevelUnit& unit, LevelReader& reader, const std::atomic<bool>& quit) {
        reader.state.recognise.note_first_lines = true;
        reader.tables.html_names = true;
        ReadWritingUnit(config, unit, reader, quit);
      });
  const bool repeat_filter = config.Has(kRepeatFilter);
  ReadWithPool(state, starts, pool, in_turn, [&](LevelUnit& unit) {
    // The pages, progress lines and table sizes go by the level's number.
    if (unit.index != int64_t{state.LevelIndex} + 1) return false;
    if (unit.outcome == Outcome::kFailedAtBoundary) std::rethrow_exception(unit.failure);
    if (unit.outcome != Outcome::kBegun) return false;
    RecogniseContext& context = state.recognise;
    // A first line that repeats the last one before the level reads
    // otherwise in turn.
    if (repeat_filter && ((!unit.first_speech.empty() && unit.first_speech == context.LastSpeechLine) ||
                          (!unit.first_chat.empty() && unit.first_chat == context.LastChatLine))) {
      return false;
    }
    state.LevelIndex = unit.index;
    if (state.commit_fault == 1) {
      CarryOutLevelEffects(state, unit.held);
      start_level();
    } else {
      start_level();
      CarryOutLevelEffects(state, unit.held);
    }
    if (unit.failure) {
      AbandonLevelData(state);
      if (state.commit_fault == 2 &&
          static_cast<size_t>(unit.index) + 1 < state.levels.LevelTable.size()) {
        state.LevelIndex = static_cast<int16_t>(unit.index + 1);
        start_level();
      }
      std::rethrow_exception(unit.failure);
    }
    // The level's report, the close of its page and its JSON file were
    // among its effects.
    state.report_done = true;
    if (static_cast<size_t>(unit.index) + 1 < state.outputs.summaries.size()) {
      state.outputs.summaries[unit.index + 1] = std::move(unit.summary);
    }
    if (static_cast<size_t>(unit.index) + 1 < state.outputs.figures.size()) {
      state.outputs.figures[unit.index + 1] = std::move(unit.figures);
    }
    context.already_booked += unit.already_booked;
    state.LevelLineNumber = unit.line_number;
    if (!unit.last_speech.empty()) context.LastSpeechLine = unit.last_speech;
    if (!unit.last_chat.empty()) context.LastChatLine = unit.last_chat;
    state.log.JumpTo(unit.end);
    return true;
  });
}

}  // namespace fragsum
