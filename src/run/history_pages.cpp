#include "run/history_pages.h"

#include "base/number_forms.h"
#include "base/text_file.h"
#include "html/level_summary_page.h"

namespace fragsum {

void WriteLevelSummarySpares(const Configuration& config, const RunState& state,
                             const HistoryPagesInput& input, SpareFiles& spares) {
  const std::vector<LevelFigures>& figures = state.outputs.figures;
  SummaryContext context;
  context.prefix = state.levels.PageFilePrefix;
  // The last level finished: the level list has one entry more than levels.
  for (size_t n = 1; n < figures.size(); ++n) {
    if (figures[n].page != 0) context.level_count = static_cast<int>(n);
  }
  context.overview = config.OverviewOn();
  context.log_name = input.log_name;
  context.run_date = input.run_date;
  context.links = input.links;
  for (size_t n = 1; n < figures.size(); ++n) {
    if (figures[n].page == 0) continue;  // not finished
    const std::string name = LevelSummaryName(context.prefix, static_cast<int>(n));
    const std::string spare = state.Path("html/" + name.substr(0, name.size() - 4) + ".new");
    spares.Add(spare, state.Path("html/" + name));
    TextWriter page;
    page.Create(spare);
    WriteLevelSummaryPage(page, config, figures[n], context);
    page.Close();
  }
}

}  // namespace fragsum
