// html/<prefix>index.htm: the overview of the run, one row per level that
// had players, with links to the level pages and the ratings page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "html/level_summary.h"
#include "html/player_links.h"
#include "html/night_board.h"
#include "playerdb/player_database.h"

namespace fragsum {

struct OverviewInput {
  std::string log_name;  // the log as it was named
  std::string run_date;  // "YYYY-MM-DD"
  std::string prefix;    // the page file prefix
  bool ratings_page = false;
  bool nights_page = false;  // the history's html/nights.htm is linked
  const std::vector<LevelSummary>* levels = nullptr;  // in log order
  // With the history kept: the night's leaderboard and kills by weapon, with
  // the configuration's weapon names.
  const NightBoard* night = nullptr;
  const std::vector<std::string>* weapon_names = nullptr;
  // The level summaries are written: a table of the levels above the cards,
  // and each level links its summary.
  bool summaries = false;
  // The players with a page of their own: their names link it.
  const PlayerLinks* links = nullptr;
};

void WriteOverviewPage(TextWriter& page, const OverviewInput& input);

// The opening of a page in today's markup, up to and including "<body>":
// the character set, the viewport, `title` (HTML text) and the style sheet
// shared by the overview and the ratings page, with `more_style` at its end.
void WriteStandAlonePageStart(TextWriter& page, std::string_view title,
                              const std::vector<std::string>& more_style = {});

// One of the best three of a level or of a night, as an item of a "best"
// list: the name in bold (linking the player's page when there is one), then
// the frags, kills and deaths.
void WriteBestItem(TextWriter& page, const PlayerLinks* links, std::string_view name,
                   int64_t frags, int64_t kills, int64_t deaths);

// The rules of that style sheet on one line, for the pages that state a
// digest of their style sheet (see html/page_security.h).
std::string StandAloneStyleRules();

// The link to html/nights.htm, the page of every night the history keeps,
// in the navigation of the overview and the ratings page.
inline constexpr std::string_view kNightsPageLink = "<a href=\"nights.htm\">All nights</a>";

// The date text "MM-DD-YYYY" of the run as "YYYY-MM-DD".
std::string RunDateText(const std::string& date_text);

}  // namespace fragsum
