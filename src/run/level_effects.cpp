#include "run/level_effects.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

#include "base/number_forms.h"
#include "base/screen.h"
#include "base/stop_signal.h"
#include "html/level_report.h"
#include "html/level_stats.h"
#include "run/run_state.h"

namespace fragsum {

namespace {

void HoldEffects(RunState& state, HeldEffects* held) {
  state.page.Hold(held, HeldSink::kPage);
  state.showline_out.Hold(held, HeldSink::kShowline);
  state.out.Hold(held, HeldSink::kOut);
  state.players.Hold(held, HeldSink::kPlayers);
  state.killdata_out.Hold(held, HeldSink::kKilldataCopy);
  state.tempdata_out.Hold(held, HeldSink::kTempdataCopy);
  state.level_data_out.Hold(held, HeldSink::kLevelData);
}

const char* const kWorkFileNames[2] = {"killdata.tmp", "tempdata.tmp"};

TextWriter& WorkFile(RunState& state, int k) { return k == 0 ? state.killdata_out : state.tempdata_out; }

void ApplyOnWorkFile(RunState& state, int k, EffectKind op, std::string_view bytes) {
  TextWriter& file = WorkFile(state, k);
  if (op == EffectKind::kCreate) {
    file.Create(state.Path(kWorkFileNames[k]), static_cast<TextWriter::CreateMode>(bytes[0]));
  } else {
    file.Apply(op, bytes);
  }
}

// A work file written by a report read ahead is written alike in the run's
// folder, where the report in turn would have written it. The first report's
// is written right away, so that a file that cannot be made fails the run
// where it fails in turn; the later reports' are recorded, the last one's
// each, since only the last is ever seen: the report's thread met any
// failure in writing the bytes on its own copy first.
void CarryOutOnWorkFile(RunState& state, int k, HeldSink sink, EffectKind op, std::string_view bytes) {
  if (!state.work_files_made[k]) {
    ApplyOnWorkFile(state, k, op, bytes);
    if (op == EffectKind::kClose) state.work_files_made[k] = true;
    return;
  }
  HeldEffects& due = state.work_files_due[k];
  if (op == EffectKind::kCreate) due.Clear();
  due.Add(sink, op, bytes);
}

// The progress line of level `level` at line `n`.
void DrawProgress(RunState& state, int16_t level, float n) {
  // Whole numbers below ten million print like integers; formatting them as
  // integers spares the float digit rules on every claimed line.
  std::string number = n < 1e7f ? IntPrint(static_cast<int64_t>(n)) : FloatPrint(n);
  Screen& screen = *state.screen;
  screen.Locate(level % 16 + 4, 1);
  screen.SetProgressWrites(true);
  screen.WriteLine({state.levels.LevelTable[level].name, " - line:", number,
                    "          "});
  screen.SetProgressWrites(false);
}

// Carries out one held effect on the run's writers and screen.
void CarryOut(RunState& state, HeldSink sink, EffectKind op, std::string_view bytes) {
  switch (sink) {
    case HeldSink::kPage:
      if (op == EffectKind::kWriteLine) {
        state.page.WriteLine(bytes);
      } else if (op == EffectKind::kWrite) {
        state.page.Write(bytes);
      } else {
        state.page.Apply(op, bytes);
      }
      break;
    case HeldSink::kShowline:
      state.showline_out.Apply(op, bytes);
      break;
    case HeldSink::kOut:
      if (op == EffectKind::kWriteLine) {
        state.out.WriteLine(bytes);
      } else {
        state.out.Apply(op, bytes);
      }
      break;
    case HeldSink::kPlayers:
      state.players.ApplyHeld(bytes);
      break;
    case HeldSink::kKilldataCopy:
      CarryOutOnWorkFile(state, 0, sink, op, bytes);
      break;
    case HeldSink::kTempdataCopy:
      CarryOutOnWorkFile(state, 1, sink, op, bytes);
      break;
    case HeldSink::kLevelData:
      // The JSON file goes beside the pages, named after the level being
      // carried out; one that is not written whole is removed.
      try {
        if (op == EffectKind::kCreate) {
          state.level_data_out.Create(
              state.Path(LevelDataName(state.levels.PageFilePrefix, Check16(int64_t{state.LevelIndex} + 1))),
              static_cast<TextWriter::CreateMode>(bytes[0]));
        } else {
          state.level_data_out.Apply(op, bytes);
        }
      } catch (...) {
        AbandonLevelData(state);
        throw;
      }
      break;
    case HeldSink::kRun:
      if (op == EffectKind::kStopPoint) {
        CheckForStop();
      } else {
        const HeldProgress progress = DecodeProgress(bytes);
        DrawProgress(state, progress.level, progress.line);
      }
      break;
  }
}

}  // namespace

void SubmitReport(const Configuration& config, RunState& state) {
  WriteLevelReport(config, state.finished, state.page);
  state.page.Close();
  WriteLevelOutputs(config, state.finished, state.outputs);
}

void WriteProgress(RunState& state) {
  if (HeldEffects* held = state.level_held) {
    char bytes[kHeldProgressSize];
    EncodeProgress(HeldProgress{state.LevelIndex, state.LevelLineNumber}, bytes);
    held->Add(HeldSink::kRun, EffectKind::kProgress, std::string_view(bytes, sizeof bytes));
    return;
  }
  DrawProgress(state, state.LevelIndex, state.LevelLineNumber);
}

void CarryOutDueWorkFiles(RunState& state) {
  for (int k = 0; k < 2; ++k) {
    HeldEffects& due = state.work_files_due[k];
    if (due.Empty()) continue;
    try {
      due.ForEach([&](HeldSink, EffectKind op, std::string_view bytes) { ApplyOnWorkFile(state, k, op, bytes); });
    } catch (...) {
      due.Clear();
      throw;
    }
    due.Clear();
  }
}

void CarryOutDueWorkFilesQuietly(RunState& state) {
  try {
    CarryOutDueWorkFiles(state);
  } catch (...) {
    // The run has failed already: the files keep what could be written.
  }
}

void AbandonLevelData(RunState& state) {
  // The file is written as a spare, which closing it quietly removes: its
  // place never held any of it.
  state.level_data_out.CloseQuietly();
}

void HoldStopPoint(RunState& state) {
  state.level_held->Add(HeldSink::kRun, EffectKind::kStopPoint, {});
}

void HoldLevelEffects(RunState& state, HeldEffects* held) {
  HoldEffects(state, held);
  state.level_held = held;
}

void CarryOutLevelEffects(RunState& state, const HeldEffects& effects) {
  // Of the progress lines only the last before each point where the screen
  // can be seen is drawn: at the end, or when an effect fails and the run
  // ends. Nothing else writes to the screen meanwhile, so it ends as if
  // every one had been drawn.
  bool pending = false;
  HeldProgress progress;
  try {
    effects.ForEach([&](HeldSink sink, EffectKind op, std::string_view bytes) {
      if (op == EffectKind::kProgress) {
        progress = DecodeProgress(bytes);
        pending = true;
        return;
      }
      CarryOut(state, sink, op, bytes);
    });
  } catch (...) {
    if (pending) DrawProgress(state, progress.level, progress.line);
    throw;
  }
  if (pending) DrawProgress(state, progress.level, progress.line);
}

}  // namespace fragsum
