// The work of both passes on one line of a level, after the line has been
// tested for a level boundary. The run in turn and a level read on its own
// share it, so both read every line alike.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "run/run_state.h"

namespace fragsum {

// The recognisers of both passes, in chain order; the first that claims
// `line` gives the result.
int16_t OfferToRecognisers(const std::string& line, const Configuration& config, LevelTables& tables,
                           RunState& state);

// Counting pass: a line of a level; `result` is 1 for the title line.
void CountLevelLine(std::string& line, int16_t result, const Configuration& config,
                    LevelTables& tables, RunState& state);

// Writing pass: a line of a level; `result` is 1 for the title line, whose
// level has been started.
void WriteLevelLine(std::string& line, int16_t result, const Configuration& config,
                    LevelTables& tables, RunState& state);

}  // namespace fragsum
