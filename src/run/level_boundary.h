// Level separators and title lines, and the start of each level's page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "recognise/level_tables.h"
#include "run/run_state.h"

namespace fragsum {

// The byte of which a separator holds a run.
constexpr char kLevelBarByte = 30;

// A line made only of bar bytes (29, 30, 31) whose first run of ten bytes 30
// starts at position 2 or later.
bool IsLevelSeparator(std::string_view line);

// 1 when `line` begins a new level (it then holds the title line), else 0.
int16_t RecogniseLevelBoundary(std::string& line, LevelTables& tables, RunState& state);

// Waits for the report in flight, hands the tables and showline lines of the
// level that has just ended (state.LevelIndex - 1) to state.finished, and
// writes its report into the page, which stays open. `tables` is left to be
// re-created for the next level.
void ReportFinishedLevel(const Configuration& config, LevelTables& tables, RunState& state);

// A level's page written ahead by a thread, with its header of `header`
// bytes (see TextWriter::CreateAhead); fd -1 once taken over.
struct PageAhead {
  int fd = -1;
  uint64_t header = 0;
};

// Writing pass: finishes the previous level's page, begins the new one (or
// takes over `ahead`, the page written ahead, in its place).
void StartLevel(const Configuration& config, LevelTables& tables, RunState& state,
                PageAhead* ahead = nullptr);

// "html/" + prefix + bare form of level_index + 1 + ".htm".
std::string PageFileName(const RunState& state, int16_t level_index);

}  // namespace fragsum
