#include "run/level_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/number_forms.h"
#include "html/level_data.h"
#include "html/level_figures.h"

namespace fragsum {

std::string LevelDataName(const std::string& prefix, int page) {
  return "html/" + prefix + IntBare(page) + ".json";
}

void PrepareLevelOutputs(const Configuration& config, int level_count, LevelOutputs& outputs) {
  outputs.summaries.clear();
  // The rows also make the night's figures of html/<prefix>index.json.
  if (config.OverviewOn() || NightDataOn(config)) {
    outputs.summaries.resize(static_cast<size_t>(level_count) + 1);
  }
  outputs.figures.clear();
  if (config.HistoryOn()) outputs.figures.resize(static_cast<size_t>(level_count) + 1);
}

void StartLevelOutputs(const Configuration& config, const std::string& work_dir,
                       const std::string& prefix, int page) {
  if (!config.JsonOn()) return;
  const std::string path = JoinPath(work_dir, LevelDataName(prefix, page));
  RemoveOldLevelData(path);
}

void RemoveOldLevelData(const std::string& path) {
  // Only a file goes: a link or a folder there is refused when the file is
  // made, as in the place of a page.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, false, path);
}

namespace {

// `ahead`: the JSON file is written ahead for its place below `work_dir`,
// and its descriptor given there.
void WriteOutputs(const Configuration& config, const FinishedLevel& level, LevelOutputs& outputs,
                  const std::string& work_dir, int* ahead) {
  if (!config.JsonOn() && !config.OverviewOn() && !config.HistoryOn()) return;
  LevelFigures figures = WorkOutLevelFigures(config, level);
  const std::string& prefix = level.levels->PageFilePrefix;
  if (config.JsonOn() && ahead != nullptr) {
    const std::string path = JoinPath(work_dir, LevelDataName(prefix, level.LevelIndex));
    TextWriter out;
    if (!out.CreateAhead(path)) Fail(kFileNotOpen, path);
    WriteLevelData(config, figures, prefix + IntBare(level.LevelIndex) + ".htm", out, level.levels);
    out.Close();
    *ahead = out.ReleaseAhead();
  } else if (config.JsonOn()) {
    const std::string path = JoinPath(work_dir, LevelDataName(prefix, level.LevelIndex));
    // A file cut short is no data: it is written beside its place and
    // renamed in once whole, so that no one (a bot reading html/ while the
    // run goes on, or after a kill) ever finds it cut. A file not written
    // whole goes, as if the level had not ended.
    TextWriter out;
    out.AskForRoom(outputs.room);
    out.Create(path, TextWriter::CreateMode::kRenamedInWhole);
    WriteLevelData(config, figures, prefix + IntBare(level.LevelIndex) + ".htm", out, level.levels);
    out.Close();
  }
  if (static_cast<size_t>(level.LevelIndex) < outputs.summaries.size()) {
    LevelSummary& summary = outputs.summaries[level.LevelIndex];
    summary = SummariseLevel(figures);
    if (config.HistoryOn()) summary.night = NightOfLevel(figures);
  }
  if (config.HistoryOn() && static_cast<size_t>(level.LevelIndex) < outputs.figures.size()) {
    outputs.figures[level.LevelIndex] = std::move(figures);
  }
  if (outputs.history != nullptr && static_cast<size_t>(level.LevelIndex) < outputs.figures.size()) {
    outputs.history->Add(std::make_unique<LevelFigures>(outputs.figures[level.LevelIndex]));
  }
}

}  // namespace

void WriteLevelOutputs(const Configuration& config, const FinishedLevel& level,
                       LevelOutputs& outputs) {
  WriteOutputs(config, level, outputs, level.work_dir, nullptr);
}

int WriteLevelOutputsAhead(const Configuration& config, const FinishedLevel& level,
                           LevelOutputs& outputs, const std::string& work_dir) {
  int fd = -1;
  WriteOutputs(config, level, outputs, work_dir, &fd);
  return fd;
}

}  // namespace fragsum
