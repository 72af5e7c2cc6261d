// The page header and page footer of every level page: title, navigation
// bar, level index and section index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "run/run_state.h"
#include "base/text_file.h"

namespace fragsum {

// The lines every page opens with, up to and including the BODY tag: the
// document type, the title line holding `title` (already HTML text), the
// META lines and "</HEAD>".
void WriteDocumentStart(TextWriter& page, std::string_view title, std::string_view body_tag);

// Page n (1-based) of state.LevelCount pages, written to `page`. With the
// ratings page on, the header links to it below the level index.
void WritePageHeader(TextWriter& page, const Configuration& config, const RunState& state,
                     int16_t n);
void WritePageFooter(TextWriter& page, const Configuration& config, const RunState& state,
                     int16_t n);

// The Previous and Next link targets of page n: the page file prefix and the
// page file name. The first page's Previous leads to the last page and the
// last page's Next back to page 1.
struct PageLinks {
  std::string previous;
  std::string next;
};
PageLinks NavigationTargets(const RunState& state, int16_t n);

}  // namespace fragsum
