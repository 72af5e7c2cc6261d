#include "run/level_boundary.h"

#include <cstring>

#include "base/failure.h"
#include "base/number_forms.h"
#include "html/level_report.h"
#include "html/page_frame.h"

namespace fragsum {

namespace {

constexpr char kTitleByte = 2;
constexpr unsigned char kBarByte = 30;
constexpr size_t kBarRun = 10;

}  // namespace

bool IsLevelSeparator(std::string_view line) {
  // The first run of ten bar bytes must not start at position 1.
  const char* begin = line.data();
  const char* end = begin + line.size();
  const char* p = begin;
  while (static_cast<size_t>(end - p) >= kBarRun) {
    p = static_cast<const char*>(std::memchr(p, kBarByte, end - p));
    if (p == nullptr || static_cast<size_t>(end - p) < kBarRun) return false;
    size_t run = 1;
    while (run < kBarRun && static_cast<unsigned char>(p[run]) == kBarByte) ++run;
    if (run == kBarRun) return p != begin;
    p += run;
  }
  return false;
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
  if (state.pass == Pass::kCounting) {
    if (static_cast<size_t>(state.LevelIndex) >= state.LevelTable.size()) Fail(kBadIndex);
    state.LevelTable[state.LevelIndex].name.assign(line, 1);
    if (state.LevelIndex > 0) {
      state.LevelTable[state.LevelIndex - 1].player_count = tables.PlayerCount;
    }
    // The player table is not cleared in this pass; new players overwrite
    // its rows from row 1 on.
    tables.PlayerCount = 0;
    tables.player_index.clear();
  }
  return 1;
}

std::string PageFileName(const RunState& state, int16_t level_index) {
  return "html/" + state.PageFilePrefix + IntBare(Check16(int64_t{level_index} + 1)) + ".htm";
}

void StartLevel(const Configuration& config, LevelTables& tables, RunState& state) {
  if (state.LevelIndex > 0) {
    WriteLevelReport(config, tables, state);
    state.page.Close();
  }
  state.page.Create(state.Path(PageFileName(state, state.LevelIndex)),
                    TextWriter::CreateMode::kSwap);
  WritePageHeader(state.page, config, state, Check16(int64_t{state.LevelIndex} + 1));
  tables.PlayerCount = 0;
  if (config.Has(kShowline)) {
    if (state.LevelIndex > 0) {
      state.showline_out.Close();
      state.showline_in.Close();
    }
    state.showline_out.Create(state.Path("showline.tmp"), TextWriter::CreateMode::kReuse);
  }
  if (static_cast<size_t>(state.LevelIndex) >= state.LevelTable.size()) Fail(kBadIndex);
  ResetLevelTables(config, tables, state.LevelTable[state.LevelIndex].player_count);
  state.LevelLineNumber = 0;
}

}  // namespace fragsum
