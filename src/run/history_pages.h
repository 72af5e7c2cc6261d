// The pages made with the history, written at the finish as spares and
// renamed into place with the run's other files, before the history's
// commit: the summary of every level, html/<prefix><n>s.htm, and the page of
// every player of the log, html/players/<id>.htm. They are written with the history rather than with
// each level's page because they link the player pages, whose ids and
// figures the history gives only when the night is complete; so a failed
// run leaves the last run's summaries, which agree with the last history.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/spare_files.h"
#include "config/configuration.h"
#include "history/history_db.h"
#include "history/player_pages_read.h"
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

// Once the night's rows are in the history (not yet committed): the figures
// of the page of every player of the log that the least count keeps, and the
// players with a page: those of the log, and the others these pages link
// whose page an earlier run wrote. `players_now` is the file that will be
// players.dat; with `threads` above 1 a thread of its own helps.
PlayerPages ReadHistoryPages(const Configuration& config, const RunState& state, HistoryDb& db,
                             const std::string& players_now, int threads);

// The pages of `pages` and the level summaries linking them, as spares in
// `spares`. Gives whether it made the folder html/players.
bool WriteHistoryPageSpares(const Configuration& config, const RunState& state,
                            const PlayerPages& pages, HistoryPagesInput input, SpareFiles& spares);

// Adds to `links` the players of `ids` (with their names) whose page an
// earlier run wrote, found in the html folder of `state`.
void AddStandingPlayerPages(const RunState& state,
                            const std::vector<std::pair<int64_t, std::string>>& ids,
                            PlayerLinks& links);

}  // namespace fragsum
