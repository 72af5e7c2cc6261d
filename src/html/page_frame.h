// The page header and page footer of every level page: title, navigation
// bar, level index and section index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "config/configuration.h"
#include "recognise/level_tables.h"

namespace fragsum {

// The lines every page opens with, up to and including the BODY tag: the
// document type, the title line holding `title` (already HTML text), the
// META lines and "</HEAD>".
void WriteDocumentStart(TextWriter& page, std::string_view title, std::string_view body_tag);

// The level pages of the run: the prefix of their file names, LevelCount and
// the LevelTable (entries 0..LevelCount; entry LevelCount is never filled).
// Filled by the counting pass and only read from then on.
struct LevelList {
  std::string PageFilePrefix = "level";
  int16_t LevelCount = 1;
  std::vector<LevelEntry> LevelTable;
  // The log's name and the run's date ("YYYY-MM-DD"), for the data files.
  std::string log_name;
  std::string run_date;
};

// Page n (1-based) of levels.LevelCount pages, written to `page`. With the
// ratings page on, the header links to it below the level index.
void WritePageHeader(TextWriter& page, const Configuration& config, const LevelList& levels,
                     int16_t n);
void WritePageFooter(TextWriter& page, const Configuration& config, const LevelList& levels,
                     int16_t n);

// The Previous and Next link targets of page n: the page file prefix and the
// page file name. The first page's Previous leads to the last page and the
// last page's Next back to page 1.
struct PageLinks {
  std::string previous;
  std::string next;
};
PageLinks NavigationTargets(const LevelList& levels, int16_t n);

}  // namespace fragsum
