// The overview and the ratings page in their own frame are pages of today's
// markup: HTML5 with its character set and a viewport, one small style
// sheet that follows the reader's light or dark setting, and nothing wider
// than a phone's screen. Every text of the log goes through its HTML form,
// which writes the characters HTML gives a meaning to as entities and holds
// nothing but ASCII, so the pages are UTF-8 whatever the log holds.
#include "html/overview_page.h"

#include <algorithm>
#include <set>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "consoletext/readable_char.h"
#include "html/overview_levels.h"
#include "html/page_names.h"

namespace fragsum {

namespace {

// The style sheet of both pages.
constexpr const char* kStyleLines[] = {
    "<style>",
    ":root{color-scheme:light dark;--fg:#1a1a1a;--bg:#fbfbf8;--dim:#5a5a5a;--line:#d0d0c8;"
    "--link:#1747a6;--bar:#c0392b}",
    "@media (prefers-color-scheme:dark){:root{--fg:#dcdcdc;--bg:#121212;--dim:#a0a0a0;"
    "--line:#3a3a3a;--link:#8ab4ff;--bar:#ff8a65}}",
    "*{box-sizing:border-box}",
    "body{margin:0 auto;max-width:60em;padding:0 .8em 2em;font:16px/1.45 system-ui,sans-serif;"
    "color:var(--fg);background:var(--bg);overflow-wrap:anywhere}",
    "a{color:var(--link)}",
    "h1{font-size:1.6em;margin:.6em 0 .2em}",
    "h2{font-size:1.15em;margin:0 0 .2em}",
    ".meta,.note{color:var(--dim)}",
    "nav{margin:.6em 0}",
    ".totals{display:flex;flex-wrap:wrap;gap:.4em 1.4em;padding:0;list-style:none}",
    ".totals b{font-size:1.3em}",
    ".level{border-top:1px solid var(--line);padding:.7em 0}",
    ".figures{margin:.1em 0}",
    ".bar{height:.5em;background:var(--line);border-radius:.25em;margin:.3em 0}",
    ".bar span{display:block;height:100%;background:var(--bar);border-radius:.25em}",
    ".best{margin:.2em 0;padding-left:1.6em}",
    "table{border-collapse:collapse;width:100%}",
    "th,td{padding:.25em .4em;border-bottom:1px solid var(--line);text-align:right;"
    "vertical-align:top}",
    "th{overflow-wrap:normal}",
    "th:nth-child(2),td:nth-child(2){text-align:left}",
    "@media (max-width:40em){body{font-size:14px}th,td{padding:.2em .15em}"
    "table{font-size:.85em}}",
    "</style>",
};

// Puts the minus sign in front itself and leaves the digits to AppendIntBare, as the level table
// does for kills and frags.
void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

// The readable form of console text for the page title, which shows text
// only: the glyphs as their look-alikes, HTML's characters as entities.
void AppendTitleText(std::string& out, std::string_view text) {
  for (char c : text) {
    // The cast keeps bytes from 128 up from turning negative where char is signed. A result of 0
    // marks a character with no readable form, which is dropped from the title.
    const char readable = ReadableConsoleChar(static_cast<unsigned char>(c));
    if (readable != 0) AppendHtmlChar(out, readable);
  }
}

// "1 level" or "3 levels".
std::string Counted(int64_t count, std::string_view one, std::string_view many) {
  // The one blank after the number matters: WriteOverviewPage splits the text there. Only exactly
  // 1 takes the singular, so 0 and -1 give "0 frags" and "-1 frags".
  std::string text;
  AppendNumber(text, count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

}  // namespace

// Joins the entries with nothing between them and leaves out the two tags. Lines passed as
// `more_style` to WriteStandAlonePageStart are not part of the result.
std::string StandAloneStyleRules() {
  std::string rules;
  for (const char* style : kStyleLines) {
    const std::string_view line(style);
    // Whole entries are compared, so each tag has to stay an entry of its own in kStyleLines; a
    // tag sharing an entry with rules would end up in the result.
    if (line != "<style>" && line != "</style>") rules += line;
  }
  return rules;
}

void WriteStandAlonePageStart(TextWriter& page, std::string_view title,
                              const std::vector<std::string>& more_style) {
  page.WriteLine("<!DOCTYPE html>");
  page.WriteLine("<html lang=\"en\">");
  page.WriteLine("<head>");
  page.WriteLine("<meta charset=\"utf-8\">");
  page.WriteLine("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">");
  std::string line = "<title>";
  // The title goes in as it comes, so the caller must already have turned it into HTML text.
  line += title;
  line += "</title>";
  page.WriteLine(line);
  for (const char* style : kStyleLines) {
    // The extra lines go in just before the closing tag. Standing last, they win over shared rules
    // of equal weight. Without an entry that is exactly this tag they would never be written.
    if (std::string_view(style) == "</style>") {
      for (const std::string& more : more_style) page.WriteLine(more);
    }
    page.WriteLine(style);
  }
  page.WriteLine("</head>");
  page.WriteLine("<body>");
}

std::string RunDateText(const std::string& date_text) {
  // "MM-DD-YYYY"; anything else is shown as it is.
  if (date_text.size() != 10 || date_text[2] != '-' || date_text[5] != '-') return date_text;
  // "03-09-1998" becomes "1998-03-09": the year from position 6, the month from 0, the day from 3.
  // Only the length and the two hyphens were tested, not that the rest are digits.
  return date_text.substr(6, 4) + "-" + date_text.substr(0, 2) + "-" + date_text.substr(3, 2);
}

// The name goes straight to the page, so the opening tags are written before it and the figures
// gathered after it. Frags 1, kills 3 and deaths 0 read "1 frag (3 kills, 0 deaths)".
void WriteBestItem(TextWriter& page, const PlayerLinks* links, std::string_view name,
                   int64_t frags, int64_t kills, int64_t deaths) {
  page.Write("<li><b>");
  WritePlayerName(page, links, name, "");
  std::string line = "</b> ";
  line += Counted(frags, "frag", "frags");
  line += " (";
  line += Counted(kills, "kill", "kills");
  line += ", ";
  line += Counted(deaths, "death", "deaths");
  line += ")</li>";
  page.WriteLine(line);
}

// Goes over the levels once to pick and add them up before writing anything, because the totals at
// the top and the scale of the bars need all of them. `input.levels` must be set; the night and
// weapon names may be null.
void WriteOverviewPage(TextWriter& page, const OverviewInput& input) {
  const std::vector<LevelSummary>& levels = *input.levels;
  // Points into the caller's vector, which must stay unchanged until the page is written.
  std::vector<const LevelSummary*> played;
  int64_t without_players = 0, kills = 0, suicides = 0, most_kills = 0;
  std::set<std::string> names;
  for (const LevelSummary& level : levels) {
    // An unfinished level counts nowhere, not even among those without players in the closing
    // note.
    if (!level.finished) continue;
    if (level.players == 0) {
      ++without_players;
      continue;
    }
    played.push_back(&level);
    kills += level.kills;
    suicides += level.suicides;
    most_kills = std::max(most_kills, level.kills);
    // A set, so a name seen on several levels counts as one player in the totals.
    names.insert(level.names.begin(), level.names.end());
  }

  std::string log_name;
  // The log name is formed twice: as console HTML for the body, and as plain readable text for the
  // title, where markup would show as text.
  AppendConsoleToHtml5(log_name, input.log_name);
  std::string title = "Overview - ";
  AppendTitleText(title, input.log_name);
  WriteStandAlonePageStart(page, title,
                           input.night != nullptr ? NightBoardStyleLines() : std::vector<std::string>{});
  page.WriteLine("<h1>Overview</h1>");
  std::string line = "<p class=\"meta\">Log <b>";
  line += log_name;
  line += "</b>, read on ";
  line += input.run_date;
  line += "</p>";
  page.WriteLine(line);
  page.WriteLine("<ul class=\"totals\">");
  for (const std::string& item :
       {Counted(static_cast<int64_t>(played.size()), "level with players", "levels with players"),
        Counted(static_cast<int64_t>(names.size()), "player", "players"),
        Counted(kills, "kill", "kills"), Counted(suicides, "suicide", "suicides")}) {
    // Splits at the first blank, which stays with the word: "12 kills" becomes a bold 12 followed
    // by " kills".
    const size_t blank = item.find(' ');
    page.WriteLine("<li><b>" + item.substr(0, blank) + "</b>" + item.substr(blank) + "</li>");
  }
  page.WriteLine("</ul>");
  if (input.ratings_page || input.nights_page) {
    line = "<nav>";
    if (input.ratings_page) line += "<a href=\"ratings.htm\">Player Ratings</a>";
    if (input.ratings_page && input.nights_page) line += " | ";
    if (input.nights_page) line += kNightsPageLink;
    line += "</nav>";
    page.WriteLine(line);
  }
  // Takes the same list as the cards below, so the table and the cards show the same levels in the
  // same order.
  if (input.summaries) WriteLevelTable(page, played, input.prefix, input.links);
  if (input.night != nullptr && input.weapon_names != nullptr) {
    WriteNightBoard(page, *input.night, *input.weapon_names, input.links);
  }

  for (const LevelSummary* level : played) {
    // The plain file name is put together first, such as level3.htm for prefix "level" and page 3,
    // and AppendLinkTarget then writes it as a whole into the attribute.
    std::string link = input.prefix;
    AppendIntBare(link, level->page);
    link += ".htm";
    page.WriteLine("<section class=\"level\">");
    line = "<h2><a href=\"";
    AppendLinkTarget(line, link);
    line += "\">Level ";
    AppendIntBare(line, level->page);
    line += "</a> ";
    // Titles and names are written where they are held: either can be many
    // megabytes long.
    page.Write(line);
    WriteConsoleAsHtml5(page, level->title);
    page.WriteLine("</h2>");
    line = "<p class=\"figures\">";
    line += Counted(level->players, "player", "players");
    line += ", ";
    line += Counted(level->kills, "kill", "kills");
    line += ", ";
    line += Counted(level->suicides, "suicide", "suicides");
    if (input.summaries) {
      line += "; <a href=\"";
      AppendLinkTarget(line, LevelSummaryName(input.prefix, level->page));
      line += "\">summary</a>";
    }
    line += "</p>";
    page.WriteLine(line);
    // The bar's length is the level's share of the most kills of a level.
    int64_t share = most_kills > 0 ? level->kills * 100 / most_kills : 0;
    // Division rounds down, so 1 kill against a most of 300 gives 0; it is raised to 1 so that a
    // level with kills still shows a bar. With no kills on any level the share stays 0 and nothing
    // is divided by zero.
    if (level->kills > 0 && share == 0) share = 1;
    line = "<div class=\"bar\"><span style=\"width:";
    AppendIntBare(line, share);
    line += "%\"></span></div>";
    page.WriteLine(line);
    page.WriteLine("<ol class=\"best\">");
    for (const LevelSummary::Leader& leader : level->best) {
      WriteBestItem(page, input.links, leader.name, leader.frags, leader.kills, leader.deaths);
    }
    page.WriteLine("</ol>");
    page.WriteLine("</section>");
  }
  // Both notes can appear together, when every finished level was without players.
  if (played.empty()) page.WriteLine("<p class=\"note\">No level had players.</p>");
  if (without_players > 0) {
    line = "<p class=\"note\">";
    line += Counted(without_players, "level", "levels");
    // The verb follows the count as the noun does: "1 level without players is", "2 levels without
    // players are".
    line += without_players == 1 ? " without players is not listed.</p>"
                                 : " without players are not listed.</p>";
    page.WriteLine(line);
  }
  page.WriteLine("</body>");
  page.WriteLine("</html>");
}

}  // namespace fragsum
