// Level reports written on a thread of their own while the run reads the
// next level.
//
// At a level boundary the finished level and its page go to the report
// worker, and the run goes on reading the new level with its outside effects
// on hold (see base/held_effects.h): the new page, the lines of OUT.txt and
// showline.tmp, the bookings in the player file and the progress lines. At
// the next boundary, at the finish, when the held effects grow large, or when
// the run fails, the run waits for the report. A report that ended normally
// lets the held effects be carried out in their order; a report that failed
// is the run's failure, since it comes first in the log, and the held effects
// are dropped. So every file and the screen end as if each report had been
// written in its turn.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "base/held_effects.h"
#include "config/configuration.h"
#include "run/report_worker.h"

namespace fragsum {

struct RunState;

struct ReportPipeline {
  bool enabled = false;    // reports go to the worker; otherwise each is written in its turn
  ReportWorker worker;
  bool in_flight = false;  // a report is being written by the worker
  HeldEffects held;        // the effects of the level read meanwhile
  // A level read on its own by another thread: all its effects, progress
  // lines among them, are held here.
  HeldEffects* level_held = nullptr;
};

// Writes the report of state.finished into state.page and closes the page,
// on the worker when the pipeline is enabled (the page then moves to
// state.report_page and the run's effects go on hold), else right here.
void SubmitReport(const Configuration& config, RunState& state);

// At the start of level state.LevelIndex, when the report of the level
// before was written ahead with that level's lines: holds the run's effects
// as SubmitReport would have for that report, and for as long, so that a stop
// drops the same effects as in a run that writes every report itself.
void HoldAsForAReport(RunState& state);

// Waits for the report in flight, if any. When it ended normally the held
// effects are carried out; when it failed they are dropped and its failure is
// raised.
void SettleReport(RunState& state);

// Settles the pipeline after `failure` struck the run: gives the failure to
// report, which is the report's own when the report in flight failed, or the
// first failure of the held effects, or `failure` itself.
Failure SettleAfterFailure(RunState& state, const Failure& failure);

// Waits for the report in flight, if any, and drops both what it raised and
// the held effects: the run is being stopped and keeps nothing of them.
void DropReport(RunState& state);

// Settles the report in flight when the held effects have grown past what the
// run keeps in memory.
void LimitHeldEffects(RunState& state);

// The progress line of the current level: written to the screen, or held.
void WriteProgress(RunState& state);

// Holds every effect of the level read from now on in `held` (page,
// showline.tmp, OUT.txt, bookings and progress lines); null ends the hold.
void HoldLevelEffects(RunState& state, HeldEffects* held);

// Carries out what the last reports read ahead did to killdata.tmp and
// tempdata.tmp and was only recorded (see RunState::work_files_due): before
// a report written in turn, and quietly when the run has failed.
void CarryOutDueWorkFiles(RunState& state);
void CarryOutDueWorkFilesQuietly(RunState& state);

// Removes the JSON file of a level read ahead that is being written (a
// failure struck before it was whole).
void AbandonLevelData(RunState& state);

// Among the held effects of a level: the point before a line where the run
// in turn looks for a stop signal; carried out, it looks for one.
void HoldStopPoint(RunState& state);

// Carries out the effects another thread held for a level, in their order,
// as if they were asked for now; the first that fails raises its failure.
void CarryOutLevelEffects(RunState& state, const HeldEffects& effects);

}  // namespace fragsum
