// The page header and page footer of every level page: title, navigation
// bar, level index and section index.
#pragma once

#include <cstdint>
#include <string>

#include "config/configuration.h"
#include "run/run_state.h"
#include "base/text_file.h"

namespace fragsum {

// Page n (1-based) of state.LevelCount pages, written to `page`.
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
