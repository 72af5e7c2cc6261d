// The page of the nights is one of today's pages, in the overview's frame
// and style sheet; every text of the log goes through its HTML form.
#include "history/nights_page.h"

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/level_data.h"
#include "html/overview_page.h"
#include "html/page_names.h"

namespace fragsum {

namespace {

// "1 level" or "3 levels".
std::string Counted(int64_t count, std::string_view one, std::string_view many) {
  std::string text;
  // The sign is written here and AppendIntBare is left to add the digits.
  if (count < 0) text += '-';
  AppendIntBare(text, count);
  text += ' ';
  // Only exactly 1 takes the singular: 0 gives "0 levels" and -1 gives "-1 levels".
  text += count == 1 ? one : many;
  return text;
}

void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

}  // namespace

// `input.nights` is followed without a test, so the caller must set it even when the history is
// empty. The nights are written in the order they come; nothing is sorted here.
void WriteNightsPage(TextWriter& page, const NightsInput& input) {
  const std::vector<Night>& nights = *input.nights;
  WriteStandAlonePageStart(page, "Nights");
  page.WriteLine("<h1>Nights</h1>");
  std::string line = "<p class=\"meta\">";
  line += Counted(static_cast<int64_t>(nights.size()), "night", "nights");
  line += " in the history, the last read on ";
  line += input.run_date;
  line += "</p>";
  page.WriteLine(line);
  if (input.ratings_page) {
    page.WriteLine("<nav><a href=\"ratings.htm\">Player Ratings</a></nav>");
  }
  for (const Night& night : nights) {
    page.WriteLine("<section class=\"level\">");
    line = "<h2>";
    line += night.first_run;
    line += ' ';
    if (!night.overview.empty()) {
      line += "<a href=\"";
      AppendLinkTarget(line, night.overview);
      line += "\">";
    }
    // The start of the heading has to be out before the name, because WriteConsoleAsHtml5 writes
    // straight to the page and not into `line`.
    page.Write(line);
    WriteConsoleAsHtml5(page, night.name);
    // The same test as the one that opened the link, so the two must change together or the tags
    // no longer pair.
    page.WriteLine(night.overview.empty() ? "</h2>" : "</a></h2>");
    line = "<p class=\"figures\">";
    line += Counted(night.played, "level with players", "levels with players");
    line += ", ";
    line += Counted(night.players, "player", "players");
    line += ", ";
    line += Counted(night.kills, "kill", "kills");
    // Dates are compared, not runs: a log read again on the day of its first run shows no note.
    if (night.last_run != night.first_run) {
      line += "; read again on ";
      line += night.last_run;
    }
    line += "</p>";
    page.WriteLine(line);
    // A night without leaders gets no list at all, rather than an empty one.
    if (!night.best.empty()) {
      page.WriteLine("<ol class=\"best\">");
      for (const NightLeader& leader : night.best) {
        WriteBestItem(page, input.links, leader.name, leader.frags, leader.kills, leader.deaths);
      }
      page.WriteLine("</ol>");
    }
    page.WriteLine("</section>");
  }
  if (nights.empty()) page.WriteLine("<p class=\"note\">No night in the history yet.</p>");
  page.WriteLine("</body>");
  page.WriteLine("</html>");
}

// Each night becomes one line of the file, an object built up whole in `line`. As on the page,
// `input.nights` must be set.
void WriteNightsData(TextWriter& out, const NightsInput& input) {
  const std::vector<Night>& nights = *input.nights;
  out.WriteLine("{");
  out.WriteLine("  \"format\": \"fragsum nights\",");
  std::string line = "  \"version\": ";
  AppendNumber(line, kNightDataFormatVersion);
  line += ',';
  out.WriteLine(line);
  line = "  \"run_date\": \"";
  // The run dates go between the quotes unescaped, here and for each night below, which holds only
  // while they are plain digits and hyphens. Names go through the AppendJson functions instead.
  line += input.run_date;
  line += "\",";
  out.WriteLine(line);
  out.WriteLine("  \"nights\": [");
  for (size_t i = 0; i < nights.size(); ++i) {
    const Night& night = nights[i];
    line = "    {\"log\": ";
    AppendNumber(line, night.log);
    line += ", \"name\": ";
    AppendJsonBytes(line, night.name);
    line += ", \"text\": ";
    AppendJsonReadable(line, night.name);
    line += ", \"first_run\": \"" + night.first_run + "\", \"last_run\": \"" + night.last_run + "\"";
    line += ", \"overview\": ";
    // A night with no overview page gives null, so a reader need not treat an empty string as a
    // file name.
    if (night.overview.empty()) {
      line += "null";
    } else {
      AppendJsonBytes(line, night.overview);
    }
    // The first pair spells out its type because the braces after it have none of their own to
    // deduce the list from. The keys appear in the file in this order.
    for (auto [key, value] : {std::pair<const char*, int64_t>{"length", night.length},
                              {"levels", night.levels},
                              {"played", night.played},
                              {"players", night.players},
                              {"kills", night.kills},
                              {"suicides", night.suicides}}) {
      line += ", \"";
      line += key;
      line += "\": ";
      AppendNumber(line, value);
    }
    line += ", \"best\": [";
    for (size_t b = 0; b < night.best.size(); ++b) {
      const NightLeader& leader = night.best[b];
      // The comma goes before each leader but the first, so an empty `best` gives "[]".
      if (b > 0) line += ", ";
      line += "{\"player\": ";
      AppendNumber(line, leader.player);
      line += ", \"name\": ";
      AppendJsonBytes(line, leader.name);
      line += ", \"text\": ";
      AppendJsonReadable(line, leader.name);
      for (auto [key, value] : {std::pair<const char*, int64_t>{"frags", leader.frags},
                                {"kills", leader.kills},
                                {"deaths", leader.deaths}}) {
        line += ", \"";
        line += key;
        line += "\": ";
        AppendNumber(line, value);
      }
      line += '}';
    }
    line += "]}";
    // JSON allows no comma after the last element: of three nights, those at 0 and 1 get one and
    // the one at 2 does not.
    if (i + 1 < nights.size()) line += ',';
    out.WriteLine(line);
  }
  out.WriteLine("  ]");
  out.WriteLine("}");
}

}  // namespace fragsum
