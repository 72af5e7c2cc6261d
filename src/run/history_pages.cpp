/*
 * Turns the run's level figures and the history's player figures into HTML pages, each written to
 * a .new file that is registered in the spares under its final name. ReadHistoryPages comes first,
 * since the links in its result go into the level summaries as well as the player pages that
 * WriteHistoryPageSpares makes. Paths are settled on the calling thread, then ForEachOnThreads
 * writes the pages, each item with a TextWriter of its own. AddStandingPlayerPages widens a set of
 * links by the player pages already on disk.
 */
#include "run/history_pages.h"

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "base/number_forms.h"
#include "base/text_file.h"
#include "history/player_pages_read.h"
#include "html/level_summary_page.h"
#include "html/page_names.h"
#include "html/player_page.h"
#include "playerdb/player_database.h"

namespace fragsum {

namespace {

// Runs `work(i)` for i in [0, count) on up to `threads` threads (the caller's
// among them). Every item is tried; the failure of the first item that
// failed, in item order, is raised, so the failure does not depend on the
// threads.
template <typename Work>
void ForEachOnThreads(size_t count, int threads, Work work) {
  // One slot per item: fetch_add gives each index to a single thread, so the slots need no lock,
  // and they are read only after the joins.
  std::vector<std::exception_ptr> failures(count);
  std::atomic<size_t> next{0};
  auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  // The caller takes one share, so 5 items on 3 threads want 2 helpers. For a count of 0 the
  // subtraction wraps to the largest size_t, and only the count > 0 test below stops threads from
  // being started.
  const size_t wanted = std::min<size_t>(count, static_cast<size_t>(std::max(threads, 1))) - 1;
  for (size_t t = 0; t < wanted && count > 0; ++t) {
    try {
      helpers.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // the pages are written with the threads there are
    }
  }
  loop();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

void WriteLevelSummarySpares(const Configuration& config, const RunState& state,
                             const HistoryPagesInput& input, SpareFiles& spares) {
  const std::vector<LevelFigures>& figures = state.outputs.figures;
  SummaryContext context;
  context.prefix = state.levels.PageFilePrefix;
  // The last level finished: the level list has one entry more than levels.
  std::vector<size_t> levels;
  // Entry 0 is no level. With levels 1, 2 and 4 finished, levels holds those three and level_count
  // ends at 4, the highest number and not the count.
  for (size_t n = 1; n < figures.size(); ++n) {
    if (figures[n].page == 0) continue;  // not finished
    context.level_count = static_cast<int>(n);
    levels.push_back(n);
  }
  context.overview = config.OverviewOn();
  context.log_name = input.log_name;
  context.run_date = input.run_date;
  context.links = input.links;
  std::vector<std::string> spare_paths;
  for (size_t n : levels) {
    const std::string name = LevelSummaryName(context.prefix, static_cast<int>(n));
    // Cuts the four characters of ".htm", so a summary "x3s.htm" is written as "x3s.new".
    spare_paths.push_back(state.Path("html/" + name.substr(0, name.size() - 4) + ".new"));
    spares.Add(spare_paths.back(), state.Path("html/" + name));
  }
  ForEachOnThreads(levels.size(), input.threads, [&](size_t i) {
    TextWriter page;
    page.Create(spare_paths[i]);
    WriteLevelSummaryPage(page, config, figures[levels[i]], context);
    page.Close();
  });
}

void AddStandingPlayerPages(const RunState& state,
                            const std::vector<std::pair<int64_t, std::string>>& ids,
                            PlayerLinks& links) {
  for (const auto& [id, name] : ids) {
    if (links.Find(name) != nullptr) continue;
    struct stat st;
    const std::string page = state.Path("html/" + PlayerPageName(id));
    // Only a regular file counts as a page, so a link never leads to a folder of that name.
    if (::stat(page.c_str(), &st) == 0 && S_ISREG(st.st_mode)) links.Add(name, id);
  }
}

PlayerPages ReadHistoryPages(const Configuration& config, const RunState& state, HistoryDb& db,
                             const std::string& players_now, int threads) {
  PlayerPagesInput read;
  read.least = config.ratings_least;
  read.awards = config.Has(kLevelStats) && config.Has(kAwards);
  read.html_folder = state.Path("html");
  read.night = &state.outputs.figures;
  read.weapon_list = &config.WeaponList;
  read.threads = threads;
  std::vector<PlayerFileRecord> ratings;
  struct stat st;
  // ratings is declared outside this block because read keeps a pointer to it until
  // ReadPlayerPages returns.
  if (config.Has(kPlayerFile) && ::stat(players_now.c_str(), &st) == 0) {
    ratings = ReadPlayerFile(players_now);
    read.ratings = &ratings;
  }
  return ReadPlayerPages(db, read);
}

bool WriteHistoryPageSpares(const Configuration& config, const RunState& state,
                            const PlayerPages& pages, HistoryPagesInput input, SpareFiles& spares) {
  input.links = &pages.links;
  WriteLevelSummarySpares(config, state, input, spares);
  // The summaries are already written here, so a log without player pages still gets them.
  if (pages.players.empty()) return false;
  // A folder that cannot be made shows when the first page is made in it.
  const bool made = ::mkdir(state.Path("html/players").c_str(), 0777) == 0;
  std::vector<std::string> spare_paths;
  for (const PlayerPageFigures& player : pages.players) {
    spare_paths.push_back(state.Path("html/players/" + IntBare(player.id) + ".new"));
    spares.Add(spare_paths.back(), state.Path("html/" + PlayerPageName(player.id)));
  }
  const PlayerPageContext context{&pages.links, input.run_date};
  ForEachOnThreads(pages.players.size(), input.threads, [&](size_t i) {
    TextWriter page;
    page.Create(spare_paths[i]);
    WritePlayerPage(page, pages.players[i], context);
    page.Close();
  });
  return made;
}

}  // namespace fragsum
