#include "run/level_committer.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/held_effects.h"
#include "base/stop_signal.h"
#include "base/text_file.h"
#include "run/level_effects.h"
#include "run/level_pool.h"

namespace fragsum {

namespace {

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

// While levels are read ahead, a write of the run's own that meets a full
// disk first drops the levels in flight with the files written ahead of
// them, which the run in turn would not have had there, and is then tried
// once more: it fails only where the run in turn would fail. The rest of the
// log is read in turn, as after a level whose reading failed.
class RoomFromLevelsAhead : public RoomForWrites {
 public:
  RoomFromLevelsAhead(RunState& state, LevelPool& pool)
      : writers_{&state.page, &state.out, &state.showline_out, &state.killdata_out,
                 &state.tempdata_out, &state.level_data_out},
        outputs_(state.outputs),
        pool_(pool),
        html_(state.Path("html")) {
    for (TextWriter* writer : writers_) writer->AskForRoom(this);
    outputs_.room = this;
  }
  ~RoomFromLevelsAhead() override {
    for (TextWriter* writer : writers_) writer->AskForRoom(nullptr);
    outputs_.room = nullptr;
  }
  RoomFromLevelsAhead(const RoomFromLevelsAhead&) = delete;
  RoomFromLevelsAhead& operator=(const RoomFromLevelsAhead&) = delete;

  // The level being taken over, whose unit stays (SIZE_MAX: none).
  void Taking(size_t n) { taking_ = n; }

  // Whether the disk of the pages has room for what taking over `unit`
  // writes besides its page and JSON file, which are there already: then
  // none of those writes can fail, nor could the run in turn's over the
  // level, which wrote no more in all. Held effects hold at least the bytes
  // they write; each file they grow may take a block more.
  bool EnoughToTakeOver(const LevelUnit& unit) const {
    struct statvfs disk;
    if (::statvfs(html_.c_str(), &disk) != 0) return true;
    const uint64_t block = std::max<uint64_t>(disk.f_frsize, 4096);
    const uint64_t free = uint64_t{disk.f_bavail} * disk.f_frsize;
    return free >= unit.held.Total() + 16 * block;
  }

  bool MakeRoom() override {
    if (pool_.Stopped()) return false;
    pool_.Stop(taking_);
    return true;
  }

 private:
  TextWriter* writers_[6];
  LevelOutputs& outputs_;
  LevelPool& pool_;
  const std::string html_;
  size_t taking_ = SIZE_MAX;
};

}  // namespace

Commit DecideCounting(const LevelUnit& unit, const CommitPoint& at) {
  const int64_t index = int64_t{at.level_index} + 1;
  const bool numbered = unit.index == index;
  if (numbered && unit.outcome == Outcome::kFailedAtBoundary) return Commit::kRaiseBoundaryFailure;
  if (unit.outcome != Outcome::kBegun) return Commit::kReadInTurn;
  if (!numbered && (index > 32767 || static_cast<size_t>(index) >= at.level_table_size)) {
    return Commit::kReadInTurn;  // the run in turn fails there
  }
  return Commit::kTakeOver;
}

Commit DecideWriting(const LevelUnit& unit, const CommitPoint& at) {
  // The pages, progress lines and table sizes go by the level's number.
  if (unit.index != int64_t{at.level_index} + 1) return Commit::kReadInTurn;
  if (unit.outcome == Outcome::kFailedAtBoundary) return Commit::kRaiseBoundaryFailure;
  if (unit.outcome != Outcome::kBegun) return Commit::kReadInTurn;
  // A thread raises no failure of its own: the run in turn meets it, or
  // not, where it meets it.
  if (unit.failure) return Commit::kReadInTurn;
  // A first line that repeats the last one before the level reads
  // otherwise in turn.
  if (at.repeat_filter &&
      ((!unit.first_speech.empty() && unit.first_speech == *at.last_speech) ||
       (!unit.first_chat.empty() && unit.first_chat == *at.last_chat))) {
    return Commit::kReadInTurn;
  }
  return Commit::kTakeOver;
}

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
    CommitPoint at;
    at.level_index = state.LevelIndex;
    at.level_table_size = state.levels.LevelTable.size();
    const Commit commit = DecideCounting(unit, at);
    if (commit == Commit::kRaiseBoundaryFailure) std::rethrow_exception(unit.failure);
    if (commit == Commit::kReadInTurn) {
      ++state.counts.counting_in_turn;
      return false;
    }
    ++state.counts.counting_taken;
    const int64_t index = int64_t{state.LevelIndex} + 1;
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
                           int threads, const std::function<void(PageAhead*)>& start_level,
                           const std::function<void()>& in_turn) {
  const std::vector<int64_t> starts = state.level_starts;
  std::vector<std::unique_ptr<LevelUnit>> units = UnitsAt(starts);
  const LevelList levels = state.levels;
  LevelPool pool(
      units, threads - 1, state.threads_startable,
      [&config, &state, &levels, threads](LevelReader& reader) {
        SetUpReader(config, reader, state, levels, Pass::kWriting);
        reader.held_in_memory = state.level_held_in_memory > 0 ? state.level_held_in_memory
                                                               : LevelHeldInMemory(threads - 1);
        reader.room_to_write_ahead = state.room_to_write_ahead;
      },
      [&config](LevelUnit& unit, LevelReader& reader, const std::atomic<bool>& quit) {
        reader.state.recognise.note_first_lines = true;
        reader.tables.html_names = true;
        ReadWritingUnit(config, unit, reader, quit);
      });
  const bool repeat_filter = config.Has(kRepeatFilter);
  RoomFromLevelsAhead room(state, pool);
  ReadWithPool(state, starts, pool, in_turn, [&](LevelUnit& unit) {
    RecogniseContext& context = state.recognise;
    CommitPoint at;
    at.level_index = state.LevelIndex;
    at.level_table_size = state.levels.LevelTable.size();
    at.repeat_filter = repeat_filter;
    at.last_speech = &context.LastSpeechLine;
    at.last_chat = &context.LastChatLine;
    const Commit commit = DecideWriting(unit, at);
    if (commit == Commit::kRaiseBoundaryFailure) std::rethrow_exception(unit.failure);
    if (commit == Commit::kReadInTurn) {
      ++state.counts.writing_in_turn;
      // A level whose reading failed is read again in turn with no file of
      // a later level written ahead, so the disk holds what the run in turn
      // sees there; and so the rest of the log.
      if (unit.failure) pool.Stop();
      return false;
    }
    if (!room.EnoughToTakeOver(unit)) {
      // The files of this level and those in flight took room the run in
      // turn still had: they go, and the rest is read in turn.
      ++state.counts.writing_in_turn;
      pool.Stop();
      return false;
    }
    ++state.counts.writing_taken;
    if (unit.held.Spilled()) ++state.counts.writing_spilled;
    state.LevelIndex = unit.index;
    room.Taking(static_cast<size_t>(unit.index));
    if (state.commit_fault == 1) {
      CarryOutLevelEffects(state, unit.held, &unit.data_fd);
      start_level(&unit.page);
    } else {
      start_level(&unit.page);
      if (state.commit_fault == 2) state.page.ShowUpTo(UINT64_MAX);
      CarryOutLevelEffects(state, unit.held, &unit.data_fd);
    }
    // The level's report, the close of its page and its JSON file were
    // among its effects.
    state.report_done = true;
    if (static_cast<size_t>(unit.index) + 1 < state.outputs.summaries.size()) {
      state.outputs.summaries[unit.index + 1] = std::move(unit.summary);
    }
    if (static_cast<size_t>(unit.index) + 1 < state.outputs.figures.size()) {
      state.outputs.figures[unit.index + 1] = std::move(unit.figures);
      if (state.outputs.history != nullptr && unit.history_figures != nullptr) {
        state.outputs.history->Add(std::move(unit.history_figures));
      }
    }
    context.already_booked += unit.already_booked;
    state.LevelLineNumber = unit.line_number;
    if (!unit.last_speech.empty()) context.LastSpeechLine = unit.last_speech;
    if (!unit.last_chat.empty()) context.LastChatLine = unit.last_chat;
    state.log.JumpTo(unit.end);
    room.Taking(SIZE_MAX);
    return true;
  });
}


}  // namespace fragsum
