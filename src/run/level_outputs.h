// What a run writes of each finished level besides its page: the level's
// JSON file and the row the overview page shows of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "config/configuration.h"
#include "html/level_figures.h"
#include "html/level_report.h"
#include "history/history_writer.h"
#include "html/level_summary.h"

namespace fragsum {

struct LevelOutputs {
  // The overview's rows, by page number (entry 0 unused); each is filled by
  // the report of its own level only.
  std::vector<LevelSummary> summaries;
  // With the history, the figures of every finished level by page number,
  // for the pages written at the finish (entry 0 unused, and a level not
  // finished has page 0).
  std::vector<LevelFigures> figures;
  // With the history on, the run's writer: each level's figures are handed
  // to it once the run has carried the level out (a level read ahead only
  // when the run takes it over).
  HistoryWriter* history = nullptr;
  // Asked for room by a JSON file written in turn that meets a full disk
  // (see TextWriter::AskForRoom); null: none.
  RoomForWrites* room = nullptr;
};

// Sizes the rows for `level_count` pages.
void PrepareLevelOutputs(const Configuration& config, int level_count, LevelOutputs& outputs);

// At the start of level page `page`: a JSON file an earlier run left for it
// goes, so that no JSON stands beside a page this run did not finish. A link
// or a folder in its place stays, to be refused when the file is made.
void StartLevelOutputs(const Configuration& config, const std::string& work_dir,
                       const std::string& prefix, int page);

// Removes the JSON file at `path` an earlier run left, if it is a file.
void RemoveOldLevelData(const std::string& path);

// After the report of `level` is written and its page closed: its JSON file
// and its overview row. A JSON file that cannot be written whole is removed
// and the failure raised.
void WriteLevelOutputs(const Configuration& config, const FinishedLevel& level,
                       LevelOutputs& outputs);

// The same for a level read ahead by a thread: the JSON file is written
// ahead for its place below `work_dir` (see TextWriter::CreateAhead), to be
// put there at the level's turn; its descriptor, -1 when the configuration
// asks for none. A place the file cannot be written ahead for fails.
int WriteLevelOutputsAhead(const Configuration& config, const FinishedLevel& level,
                           LevelOutputs& outputs, const std::string& work_dir);

// The file names beside the pages.
std::string LevelDataName(const std::string& prefix, int page);

}  // namespace fragsum
