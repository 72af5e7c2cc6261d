// The pages made with the history, written at the finish as spares and
// renamed into place with the run's other files: the summary of every level,
// html/<prefix><n>s.htm. They are written with the history rather than with
// each level's page because they link the player pages, whose ids and
// figures the history gives only when the night is complete; so a failed
// run leaves the last run's summaries, which agree with the last history.
#pragma once

#include <string>

#include "base/spare_files.h"
#include "config/configuration.h"
#include "html/player_links.h"
#include "run/run_state.h"

namespace fragsum {

struct HistoryPagesInput {
  std::string log_name;  // the log as it was named
  std::string run_date;  // "YYYY-MM-DD"
  const PlayerLinks* links = nullptr;
  int threads = 1;  // the threads that may write the pages, the run's own among them
};

// Writes the summary of every finished level as a spare in `spares`, side by
// side on the run's threads; the bytes do not depend on them.
void WriteLevelSummarySpares(const Configuration& config, const RunState& state,
                             const HistoryPagesInput& input, SpareFiles& spares);

}  // namespace fragsum
