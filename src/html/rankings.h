// The player rankings: Most Worthy, Most Efficient, Top Killers and Top
// Killees, made from killdata.tmp.
#pragma once

#include <string>

#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Writes the four rankings into `page`. Each ranking is written to
// tempdata.tmp in descending order (equal values in player order) and read
// back from it; the file is left holding the Top Killees ranking. Reads
// killdata.tmp and LeaderTable slot 6 (the most deaths). With `copies`, what
// is done to tempdata.tmp is also recorded there under HeldSink::kTempdataCopy.
void WriteRankings(const LevelTables& tables, TextWriter& page, const std::string& work_dir,
                   HeldEffects* copies = nullptr);

}  // namespace fragsum
