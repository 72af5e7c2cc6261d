// html/<prefix>index.htm: the overview of the run, one row per level that
// had players, with links to the level pages and the ratings page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "html/level_figures.h"
#include "html/player_links.h"
#include "html/night_board.h"
#include "playerdb/player_database.h"

namespace fragsum {

// What the overview shows of one level.
struct LevelSummary {
  bool finished = false;  // the level's report was written
  int page = 0;
  std::string title;
  int players = 0;
  int64_t kills = 0;     // kills of other players
  int64_t suicides = 0;  // deaths by one's own hand
  struct Leader {
    std::string name;  // the name as the log gives it
    int64_t frags = 0;
    int64_t kills = 0;
    int64_t deaths = 0;
  };
  std::vector<Leader> best;        // the three best by frag count, ties in player order
  std::vector<std::string> names;  // every player's name, for the run's count of players
  LevelNight night;                // the level's part of the night, when the history is kept
};

LevelSummary SummariseLevel(const LevelFigures& figures);

// The overview page's name for the page file prefix: "<prefix>index.htm".
std::string OverviewPageName(std::string_view prefix);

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

// The rules of that style sheet on one line, for the pages that state a
// digest of their style sheet (see html/page_security.h).
std::string StandAloneStyleRules();

// The link to html/nights.htm, the page of every night the history keeps,
// in the navigation of the overview and the ratings page.
inline constexpr std::string_view kNightsPageLink = "<a href=\"nights.htm\">All nights</a>";

// Appends a file name of the html folder as a link target: letters, digits,
// ".", "-" and "_" as they are, every other byte as %XX, so that a page
// prefix made from any log name leads to its file and stays inside the
// attribute.
void AppendLinkTarget(std::string& out, std::string_view file_name);

// The date text "MM-DD-YYYY" of the run as "YYYY-MM-DD".
std::string RunDateText(const std::string& date_text);

}  // namespace fragsum
