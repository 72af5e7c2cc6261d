// The effects of a level read by another thread: held there and carried out
// by the run in log order (see level_committer.h); and the level report of a
// level read in turn.
#pragma once

#include <cstdint>

#include "base/failure.h"
#include "base/held_effects.h"
#include "config/configuration.h"
#include "run/run_state.h"

namespace fragsum {


// Writes the report of state.finished into state.page, closes the page and
// writes the level's JSON file and overview row.
void SubmitReport(const Configuration& config, RunState& state);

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
// The level's page was written ahead and taken over by its start (see
// StartLevel); `data_ahead` is its JSON file written ahead (-1: none), put
// in place where the run in turn writes it.
void CarryOutLevelEffects(RunState& state, const HeldEffects& effects, int* data_ahead);

}  // namespace fragsum
