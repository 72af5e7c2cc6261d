#include "run/level_effects.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <system_error>

#include "base/number_forms.h"
#include "base/screen.h"
#include "base/stop_signal.h"
#include "html/level_report.h"
#include "html/level_stats.h"
#include "run/progress_lines.h"
#include "run/run_state.h"

namespace fragsum {

namespace {

// The page and the JSON file of a level read ahead are not held but written
// ahead, in files of their own (see level_reader.h).
void HoldEffects(RunState& state, HeldEffects* held) {
  state.showline_out.Hold(held, HeldSink::kShowline);
  state.out.Hold(held, HeldSink::kOut);
  state.players.Hold(held, HeldSink::kPlayers);
  state.killdata_out.Hold(held, HeldSink::kKilldataCopy);
  state.tempdata_out.Hold(held, HeldSink::kTempdataCopy);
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
  DrawProgressLine(*state.screen, state.levels, level, n);
}

// Carries out one held effect on the run's writers and screen; `data_ahead`
// is the level's JSON file written ahead.
void CarryOut(RunState& state, HeldSink sink, EffectKind op, std::string_view bytes,
              int* data_ahead) {
  switch (sink) {
    case HeldSink::kPage:
      // The page was written ahead: the run in turn would have written this
      // much of it by now, which is what a failure from here on leaves of it.
      if (op == EffectKind::kShown) {
        if (state.commit_fault != 2) state.page.ShowUpTo(GetU64(bytes.data()));
      } else if (op == EffectKind::kClose) {
        state.page.Close();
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
      // The JSON file written ahead goes beside the pages, named after the
      // level being carried out, as a file renamed in whole.
      if (op == EffectKind::kClose && data_ahead != nullptr && *data_ahead >= 0) {
        try {
          state.level_data_out.Adopt(
              state.Path(LevelDataName(state.levels.PageFilePrefix, Check16(int64_t{state.LevelIndex} + 1))),
              std::exchange(*data_ahead, -1), 0, TextWriter::CreateMode::kRenamedInWhole);
          state.level_data_out.Close();
        } catch (...) {
          AbandonLevelData(state);
          throw;
        }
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

void CarryOutLevelEffects(RunState& state, const HeldEffects& effects, int* data_ahead) {
  // The progress lines are drawn as the run in turn draws them, but for
  // those the next one covers (see progress_lines.h). Nothing else writes to
  // the screen meanwhile; the last one held is drawn at the end, or when an
  // effect fails and the run ends.
  ProgressLines lines(*state.screen, state.levels);
  try {
    effects.ForEach([&](HeldSink sink, EffectKind op, std::string_view bytes) {
      if (op == EffectKind::kProgress) {
        const HeldProgress progress = DecodeProgress(bytes);
        lines.Add(progress.level, progress.line);
        return;
      }
      CarryOut(state, sink, op, bytes, data_ahead);
    });
  } catch (...) {
    lines.Flush();
    throw;
  }
  lines.Flush();
}

}  // namespace fragsum
