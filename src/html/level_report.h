// The statistics sections written into a level's page when the level ends.
#pragma once

#include <cstdint>
#include <string>

#include "base/text_file.h"
#include "config/configuration.h"
#include "html/page_frame.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum {

// A level whose lines have all been read: everything its report reads. The
// run hands its tables over at the level's end and takes fresh ones for the
// next level, so the report works on a value of its own; only the level list
// is shared, and the writing pass never changes it.
struct FinishedLevel {
  LevelTables tables;                  // the per-level tables as the level left them
  int16_t LevelIndex = 0;              // one past the finished level: its page is page LevelIndex
  const LevelList* levels = nullptr;   // names, LevelCount and the prefix, for the links
  ShowlineLines showline;              // the lines the showline filters claimed
  std::string work_dir;                // where killdata.tmp and tempdata.tmp go
  // What is done to those two files is also recorded here, when set.
  HeldEffects* work_file_copies = nullptr;

  // The LevelTable entry of the finished level.
  const LevelEntry& Entry() const;
};

// Writes the report of level `level` into `page`, which holds the level's
// page header and speech.
void WriteLevelReport(const Configuration& config, FinishedLevel& level, TextWriter& page);

}  // namespace fragsum
