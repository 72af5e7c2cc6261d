#include "run/report_pipeline.h"

#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

#include "base/number_forms.h"
#include "base/screen.h"
#include "html/level_report.h"
#include "run/run_state.h"

namespace fragsum {

namespace {

// The writers whose effects are held, as tagged in the held effects.
enum : uint8_t { kPageSink, kShowlineSink, kOutSink, kPlayersSink, kProgressSink };

// A held progress line: the level and its line number.
struct Progress {
  int16_t level;
  float line;
};

// The fewest players of a level whose report goes to the worker.
constexpr int16_t kThreadedReportPlayers = 8;

// Held effects beyond this many bytes make the run wait for the report.
constexpr size_t kHeldLimit = size_t{256} << 10;

void HoldEffects(RunState& state, HeldEffects* held) {
  state.page.Hold(held, kPageSink);
  state.showline_out.Hold(held, kShowlineSink);
  state.out.Hold(held, kOutSink);
  state.players.Hold(held, kPlayersSink);
}

bool Holding(const RunState& state) { return state.pipeline.in_flight; }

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

// Carries out the held effects in their order; the first that fails raises
// its failure, and the rest are dropped with it.
void CarryOutHeldEffects(RunState& state) {
  ReportPipeline& pipeline = state.pipeline;
  try {
    pipeline.held.ForEach([&](uint8_t sink, HeldOp op, std::string_view bytes) {
      switch (sink) {
        case kPageSink:
          state.page.Apply(op, bytes);
          break;
        case kShowlineSink:
          state.showline_out.Apply(op, bytes);
          break;
        case kOutSink:
          state.out.Apply(op, bytes);
          break;
        case kPlayersSink:
          state.players.ApplyHeld(bytes);
          break;
        case kProgressSink: {
          Progress progress;
          std::memcpy(&progress, bytes.data(), sizeof progress);
          DrawProgress(state, progress.level, progress.line);
          break;
        }
      }
    });
  } catch (...) {
    pipeline.held.Clear();
    throw;
  }
  pipeline.held.Clear();
}

// Waits for the report in flight and takes the run's effects off hold.
std::exception_ptr EndReport(RunState& state) {
  ReportPipeline& pipeline = state.pipeline;
  std::exception_ptr raised = pipeline.worker.Wait();
  pipeline.in_flight = false;
  HoldEffects(state, nullptr);
  if (raised) pipeline.held.Clear();
  return raised;
}

void WriteReportAndClose(const Configuration& config, FinishedLevel& level, TextWriter& page,
                         LevelOutputs& outputs) {
  try {
    WriteLevelReport(config, level, page);
    page.Close();
    WriteLevelOutputs(config, level, outputs);
  } catch (const std::bad_alloc&) {
    Fail(kOutOfMemory, "out of memory");
  } catch (const std::length_error&) {
    Fail(kOutOfMemory, "out of memory");
  }
}

// A report of a few players is written in less time than it takes to hand it
// over and to hold back and carry out the next page's header: those are
// written in turn.
bool WorthAThread(const FinishedLevel& level) {
  return level.Entry().player_count >= kThreadedReportPlayers;
}

}  // namespace

void SubmitReport(const Configuration& config, RunState& state) {
  ReportPipeline& pipeline = state.pipeline;
  if (pipeline.enabled && WorthAThread(state.finished)) {
    state.report_page.Swap(state.page);
    try {
      pipeline.worker.Start(
          [&config, &state] {
            WriteReportAndClose(config, state.finished, state.report_page, state.outputs);
          });
      pipeline.in_flight = true;
      HoldEffects(state, &pipeline.held);
      return;
    } catch (const std::system_error&) {
      // No thread to be had: this report and the rest are written in turn.
      pipeline.enabled = false;
      state.report_page.Swap(state.page);
    }
  }
  WriteLevelReport(config, state.finished, state.page);
  state.page.Close();
  WriteLevelOutputs(config, state.finished, state.outputs);
}

void SettleReport(RunState& state) {
  if (!state.pipeline.in_flight) return;
  if (std::exception_ptr raised = EndReport(state)) std::rethrow_exception(raised);
  CarryOutHeldEffects(state);
}

Failure SettleAfterFailure(RunState& state, const Failure& failure) {
  if (!state.pipeline.in_flight) return failure;
  try {
    SettleReport(state);
  } catch (const Failure& earlier) {
    return earlier;
  } catch (const std::bad_alloc&) {
    return Failure{kOutOfMemory, "out of memory"};
  } catch (const std::length_error&) {
    return Failure{kOutOfMemory, "out of memory"};
  } catch (...) {
    return failure;
  }
  return failure;
}

void DropReport(RunState& state) {
  if (!state.pipeline.in_flight) return;
  EndReport(state);
  state.pipeline.held.Clear();
}

void LimitHeldEffects(RunState& state) {
  if (Holding(state) && state.pipeline.held.Bytes() > kHeldLimit) SettleReport(state);
}

void WriteProgress(RunState& state) {
  if (Holding(state)) {
    Progress progress{state.LevelIndex, state.LevelLineNumber};
    state.pipeline.held.Add(
        kProgressSink, HeldOp::kProgress,
        std::string_view(reinterpret_cast<const char*>(&progress), sizeof progress));
    return;
  }
  DrawProgress(state, state.LevelIndex, state.LevelLineNumber);
}

}  // namespace fragsum
