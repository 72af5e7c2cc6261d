#include "run/level_boundary.h"

#include <utility>

#include "base/failure.h"
#include "base/number_forms.h"
#include "html/level_report.h"
#include "html/page_frame.h"
#include "run/level_effects.h"

namespace fragsum {

namespace {

constexpr char kTitleByte = 2;
constexpr unsigned char kBarLeft = 29;
constexpr unsigned char kBarByte = 30;
constexpr unsigned char kBarRight = 31;
constexpr size_t kBarRun = 10;

}  // namespace

bool IsLevelSeparator(std::string_view line) {
  // The game prints a separator as bar bytes only, so any other byte, in
  // front of the run or after it, makes the line no separator: chat that
  // ends in bar glyphs, or a name that begins with them, is no separator.
  size_t run = 0;  // bytes 30 in a row so far
  bool found = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == kBarByte) {
      if (!found && ++run == kBarRun) {
        if (i + 1 == kBarRun) return false;  // the first run begins the line
        found = true;
      }
    } else if (c == kBarLeft || c == kBarRight) {
      run = 0;
    } else {
      return false;
    }
  }
  return found;
}

int16_t RecogniseLevelBoundary(std::string& line, LevelTables& tables, RunState& state) {
  if (!IsLevelSeparator(line)) return 0;
  // The separator and the lines up to the title line are consumed.
  bool found = false;
  while (!found && !state.log.AtEnd()) {
    state.log.ReadLine(line);
    found = !line.empty() && line[0] == kTitleByte;
  }
  if (!found) return 0;

  state.LevelIndex = Check16(int64_t{state.LevelIndex} + 1);
  if (state.recognise.pass == Pass::kCounting) {
    if (static_cast<size_t>(state.LevelIndex) >= state.levels.LevelTable.size()) Fail(kBadIndex);
    state.levels.LevelTable[state.LevelIndex].name.assign(line, 1);
    if (state.LevelIndex > 0) {
      state.levels.LevelTable[state.LevelIndex - 1].player_count = tables.PlayerCount;
    }
    // The player table is not cleared in this pass; new players overwrite
    // its rows from row 1 on.
    tables.PlayerCount = 0;
    tables.player_index.clear();
  }
  return 1;
}

std::string PageFileName(const RunState& state, int16_t level_index) {
  return "html/" + state.levels.PageFilePrefix + IntBare(Check16(int64_t{level_index} + 1)) + ".htm";
}

namespace {

// Hands the tables and showline lines of the level that has just ended to
// state.finished; `tables` is left to be re-created for the next level.
void HandOverLevel(LevelTables& tables, RunState& state) {
  FinishedLevel& level = state.finished;
  std::swap(level.tables, tables);
  level.LevelIndex = state.LevelIndex;
  level.levels = &state.levels;
  level.showline.Swap(state.recognise.showline);
  state.recognise.showline.Clear();
  level.work_dir = state.work_dir;
}

}  // namespace

void ReportFinishedLevel(const Configuration& config, LevelTables& tables, RunState& state) {
  if (state.report_done) return;
  CarryOutDueWorkFiles(state);
  HandOverLevel(tables, state);
  WriteLevelReport(config, state.finished, state.page);
}

void StartLevel(const Configuration& config, LevelTables& tables, RunState& state,
                PageAhead* ahead) {
  if (state.LevelIndex > 0 && !state.report_done) {
    CarryOutDueWorkFiles(state);
    HandOverLevel(tables, state);
    SubmitReport(config, state);
  }
  state.report_done = false;
  StartLevelOutputs(config, state.work_dir, state.levels.PageFilePrefix,
                    Check16(int64_t{state.LevelIndex} + 1));
  const std::string page = state.Path(PageFileName(state, state.LevelIndex));
  if (ahead != nullptr && ahead->fd >= 0) {
    // The page, its header first, was written ahead: it is taken over as
    // made and written this far.
    state.page.Adopt(page, std::exchange(ahead->fd, -1), ahead->header,
                     TextWriter::CreateMode::kPlacedAtClose);
  } else {
    state.page.Create(page, TextWriter::CreateMode::kPlacedAtClose);
    WritePageHeader(state.page, config, state.levels, Check16(int64_t{state.LevelIndex} + 1));
  }
  tables.PlayerCount = 0;
  if (config.Has(kShowline)) {
    if (state.LevelIndex > 0) state.showline_out.Close();
    state.showline_out.Create(state.Path("showline.tmp"), TextWriter::CreateMode::kReuse);
  }
  if (static_cast<size_t>(state.LevelIndex) >= state.levels.LevelTable.size()) Fail(kBadIndex);
  ResetLevelTables(config, tables, state.levels.LevelTable[state.LevelIndex].player_count);
  state.LevelLineNumber = 0;
}

}  // namespace fragsum
