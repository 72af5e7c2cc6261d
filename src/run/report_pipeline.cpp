#include "run/report_pipeline.h"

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
#include "run/progress_lines.h"
#include "run/run_state.h"

namespace fragsum {

namespace {

// The writers whose effects are held, as tagged in the held effects.
enum : uint8_t { kPageSink, kShowlineSink, kOutSink, kPlayersSink, kProgressSink, kStopPoint };

// A held progress line: the level and its line number.
struct Progress {
  int16_t level;
  float line;
};

void HoldEffects(RunState& state, HeldEffects* held) {
  state.page.Hold(held, kPageSink);
  state.showline_out.Hold(held, kShowlineSink);
  state.out.Hold(held, kOutSink);
  state.players.Hold(held, kPlayersSink);
  state.killdata_out.Hold(held, kKilldataCopySink);
  state.tempdata_out.Hold(held, kTempdataCopySink);
  state.level_data_out.Hold(held, kLevelDataSink);
}

const char* const kWorkFileNames[2] = {"killdata.tmp", "tempdata.tmp"};

TextWriter& WorkFile(RunState& state, int k) { return k == 0 ? state.killdata_out : state.tempdata_out; }

void ApplyOnWorkFile(RunState& state, int k, HeldOp op, std::string_view bytes) {
  TextWriter& file = WorkFile(state, k);
  if (op == HeldOp::kCreate) {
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
void CarryOutOnWorkFile(RunState& state, int k, uint8_t sink, HeldOp op, std::string_view bytes) {
  if (!state.work_files_made[k]) {
    ApplyOnWorkFile(state, k, op, bytes);
    if (op == HeldOp::kClose) state.work_files_made[k] = true;
    return;
  }
  HeldEffects& due = state.work_files_due[k];
  if (op == HeldOp::kCreate) due.Clear();
  due.Add(sink, op, bytes);
}

// The progress line of level `level` at line `n`.
void DrawProgress(RunState& state, int16_t level, float n) {
  DrawProgressLine(*state.screen, state.levels, level, n);
}

// Carries out one held effect on the run's writers and screen.
void CarryOut(RunState& state, uint8_t sink, HeldOp op, std::string_view bytes) {
  switch (sink) {
    case kPageSink:
      if (op == HeldOp::kWriteLine) {
        state.page.WriteLine(bytes);
      } else if (op == HeldOp::kWrite) {
        state.page.Write(bytes);
      } else {
        state.page.Apply(op, bytes);
      }
      break;
    case kShowlineSink:
      state.showline_out.Apply(op, bytes);
      break;
    case kOutSink:
      if (op == HeldOp::kWriteLine) {
        state.out.WriteLine(bytes);
      } else {
        state.out.Apply(op, bytes);
      }
      break;
    case kPlayersSink:
      state.players.ApplyHeld(bytes);
      break;
    case kKilldataCopySink:
      CarryOutOnWorkFile(state, 0, sink, op, bytes);
      break;
    case kTempdataCopySink:
      CarryOutOnWorkFile(state, 1, sink, op, bytes);
      break;
    case kLevelDataSink:
      // The JSON file goes beside the pages under the name its thread gave
      // it; one that is not written whole is removed.
      try {
        if (op == HeldOp::kCreate) {
          const std::string_view path = bytes.substr(1);
          const std::string name(path.substr(path.rfind('/') + 1));
          state.level_data_out.Create(state.Path("html/" + name),
                                      static_cast<TextWriter::CreateMode>(bytes[0]));
        } else {
          state.level_data_out.Apply(op, bytes);
        }
      } catch (...) {
        AbandonLevelData(state);
        throw;
      }
      break;
    case kProgressSink: {
      Progress progress;
      std::memcpy(&progress, bytes.data(), sizeof progress);
      DrawProgress(state, progress.level, progress.line);
      break;
    }
    case kStopPoint:
      CheckForStop();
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
  if (HeldEffects* held = state.pipeline.level_held) {
    Progress progress{state.LevelIndex, state.LevelLineNumber};
    held->Add(kProgressSink, HeldOp::kProgress,
              std::string_view(reinterpret_cast<const char*>(&progress), sizeof progress));
    return;
  }
  DrawProgress(state, state.LevelIndex, state.LevelLineNumber);
}

void CarryOutDueWorkFiles(RunState& state) {
  for (int k = 0; k < 2; ++k) {
    HeldEffects& due = state.work_files_due[k];
    if (due.Empty()) continue;
    try {
      due.ForEach([&](uint8_t, HeldOp op, std::string_view bytes) { ApplyOnWorkFile(state, k, op, bytes); });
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
  state.pipeline.level_held->Add(kStopPoint, HeldOp::kProgress, {});
}

void HoldLevelEffects(RunState& state, HeldEffects* held) {
  HoldEffects(state, held);
  state.pipeline.level_held = held;
}

void CarryOutLevelEffects(RunState& state, const HeldEffects& effects) {
  // The progress lines are drawn as the run in turn draws them, but for
  // those the next one covers (see progress_lines.h). Nothing else writes to
  // the screen meanwhile; the last one held is drawn at the end, or when an
  // effect fails and the run ends.
  ProgressLines lines(*state.screen, state.levels);
  try {
    effects.ForEach([&](uint8_t sink, HeldOp op, std::string_view bytes) {
      if (sink == kProgressSink) {
        Progress progress;
        std::memcpy(&progress, bytes.data(), sizeof progress);
        lines.Add(progress.level, progress.line);
        return;
      }
      CarryOut(state, sink, op, bytes);
    });
  } catch (...) {
    lines.Flush();
    throw;
  }
  lines.Flush();
}

}  // namespace fragsum
