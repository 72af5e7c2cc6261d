// The page stands one folder below the others, so every link to a page of
// the run leads up first ("../").
#include "html/player_page.h"

#include <algorithm>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/history_frame.h"
#include "html/page_names.h"

namespace fragsum {

namespace {

constexpr std::string_view kUp = "../";

// AppendIntBare gives the digits alone, so the sign goes in first: -25 is "-" and then "25".
std::string Number(int64_t value) {
  std::string text;
  if (value < 0) text += '-';
  AppendIntBare(text, value);
  return text;
}

std::string Cell(int64_t value) { return "<td>" + Number(value) + "</td>"; }

// The efficiency K / (K + D) in whole per cent, halves up.
int64_t Efficiency(int64_t kills, int64_t deaths) {
  const int64_t both = kills + deaths;
  // Adding half the divisor 2 * both before the division rounds halves up in whole numbers: 1 kill
  // and 7 deaths give (200 + 8) / 16 = 13 for 12.5. With no kills and deaths the result is 0,
  // which also avoids dividing by zero.
  return both > 0 ? (kills * 200 + both) / (2 * both) : 0;
}

// Returns only the opening tag; the caller adds the text and the "</a>". kUp stays outside
// AppendLinkTarget, which would encode its slash.
std::string LinkUp(std::string_view target) {
  std::string line = "<a href=\"";
  line += kUp;
  AppendLinkTarget(line, target);
  line += "\">";
  return line;
}

// The efficiency is worked out here from the summed kills and deaths, while the level rows print
// the value their record carries.
void WriteTotals(TextWriter& page, const PlayerPageFigures& player) {
  const PlayerPageFigures::Totals& t = player.all_time;
  page.WriteLine("<ul class=\"totals\">");
  const std::pair<const char*, int64_t> items[] = {
      {"nights", t.nights},   {"levels", t.levels}, {"frags", t.frags},
      {"kills", t.kills},     {"deaths", t.deaths}, {"suicides", t.suicides},
      {"% efficiency", Efficiency(t.kills, t.deaths)}};
  for (const auto& [what, value] : items) {
    page.WriteLine("<li><b>" + Number(value) + "</b> " + what + "</li>");
  }
  // The flag decides, not the number, so a rating of 0 is still shown.
  if (player.has_rating) page.WriteLine("<li><b>" + Number(player.rating) + "</b> rating</li>");
  page.WriteLine("</ul>");
}

void WriteNights(TextWriter& page, const PlayerPageFigures& player) {
  if (player.nights.empty()) return;
  page.WriteLine("<h2 id=\"nights\">Nights</h2>");
  page.WriteLine("<div class=\"scroll\"><table class=\"sortable nights\">");
  page.WriteLine(
      "<thead><tr><th>Date</th><th>Log</th><th>Levels</th><th>Frags</th><th>Kills</th>"
      "<th>Deaths</th><th>Suicides</th></tr></thead>");
  page.WriteLine("<tbody>");
  for (const PlayerPageFigures::Night& night : player.nights) {
    std::string line = "<tr><td>" + night.date + "</td><td class=\"name\">";
    // The same test opens and closes the link, so the tags stay paired; with no overview the log
    // name stands as plain text.
    if (!night.overview.empty()) line += LinkUp(night.overview);
    AppendConsoleToHtml5(line, night.log_name);
    if (!night.overview.empty()) line += "</a>";
    line += "</td>" + Cell(night.levels) + Cell(night.frags) + Cell(night.kills) +
            Cell(night.deaths) + Cell(night.suicides) + "</tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody></table></div>");
}

void WriteLevels(TextWriter& page, const PlayerPageFigures& player) {
  if (player.levels.empty()) return;
  page.WriteLine("<h2 id=\"levels\">Levels played</h2>");
  page.WriteLine("<div class=\"scroll\"><table class=\"sortable levels\">");
  page.WriteLine(
      "<thead><tr><th>Date</th><th>Level</th><th>Frags</th><th>Kills</th><th>Deaths</th>"
      "<th>Suicides</th><th>Eff. %</th><th>Ping</th></tr></thead>");
  page.WriteLine("<tbody>");
  for (const PlayerPageFigures::Level& level : player.levels) {
    std::string line = "<tr><td>" + level.date + "</td><td class=\"name\">";
    if (!level.summary.empty()) line += LinkUp(level.summary);
    line += Number(level.level);
    if (!level.summary.empty()) line += "</a>";
    line += ' ';
    // What is held so far must go out before the title, which is written straight to the page;
    // `line` is then filled afresh with the rest of the row.
    page.Write(line);
    // A title can be many megabytes long: written where it is held.
    WriteConsoleAsHtml5(page, level.title);
    line = "</td>" + Cell(level.frags) + Cell(level.kills) + Cell(level.deaths) +
           Cell(level.suicides) + Cell(level.efficiency);
    // A level without a ping still gets its cell, so the row keeps eight columns and differs from
    // one with a ping of 0.
    line += level.has_ping ? Cell(level.ping) : "<td data-v=\"\"></td>";
    line += "</tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody></table></div>");
}

void WriteWeapons(TextWriter& page, const PlayerPageFigures& player) {
  if (player.weapons.empty()) return;
  int64_t most = 0;
  // The largest count sets the scale: its bar fills the full width of 1000.
  for (const auto& [name, count] : player.weapons) most = std::max(most, count);
  page.WriteLine("<h2 id=\"weapons\">Kills by weapon</h2>");
  page.WriteLine("<ul class=\"chart\">");
  for (const auto& [name, count] : player.weapons) {
    page.Write("<li><span>");
    WriteConsoleAsHtml5(page, name);
    // With a largest count of 40, a count of 3 gives 3000 / 40 = 75 units. A count of 1 against
    // 2000 would round down to 0 and is raised to 1, so the bar keeps some width. When the largest
    // is 0 nothing is divided.
    const int64_t tenths = most > 0 ? std::max<int64_t>(1, count * 1000 / most) : 0;
    page.WriteLine("</span><b>" + Number(count) + "</b>" +
                   "<svg viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
                   "<rect class=\"back\" width=\"1000\" height=\"10\"/><rect width=\"" +
                   Number(tenths) + "\" height=\"10\"/></svg></li>");
  }
  page.WriteLine("</ul>");
}

void WriteRivals(TextWriter& page, const PlayerPageFigures& player,
                 const PlayerPageContext& context) {
  // Id 0 marks a missing rival. The section goes only when both are missing; with one, the loop
  // below skips the other.
  if (player.favourite_victim.id == 0 && player.nemesis.id == 0) return;
  page.WriteLine("<h2 id=\"rivals\">Rivals</h2>");
  page.WriteLine("<ul class=\"rivals\">");
  for (const auto& [what, rival] :
       {std::pair<const char*, const PlayerPageFigures::Rival*>{"Favourite victim",
                                                                &player.favourite_victim},
        {"Nemesis", &player.nemesis}}) {
    if (rival->id == 0) continue;
    page.Write(std::string("<li>") + what + ": <b>");
    // The page lies in the players folder itself, so a link climbs out and back in, as
    // "../players/7.htm"; without a link table the name is written plain.
    WritePlayerName(page, context.links, rival->name, kUp);
    page.WriteLine("</b> (" + Number(rival->count) + (rival->count == 1 ? " kill" : " kills") +
                   ")</li>");
  }
  page.WriteLine("</ul>");
}

void WriteAwards(TextWriter& page, const PlayerPageFigures& player) {
  if (player.awards.empty()) return;
  page.WriteLine("<h2 id=\"awards\">Awards won</h2>");
  page.WriteLine("<div class=\"scroll\"><table class=\"sortable awards\">");
  page.WriteLine("<thead><tr><th>Times</th><th>Award</th></tr></thead>");
  page.WriteLine("<tbody>");
  for (const auto& [title, times] : player.awards) {
    page.Write("<tr><td>" + Number(times) + "</td><td class=\"name\">");
    WriteConsoleAsHtml5(page, title);
    page.WriteLine("</td></tr>");
  }
  page.WriteLine("</tbody></table></div>");
}

}  // namespace

// The sections write straight to the page, so the order of the calls is the order shown, between
// the start and end of the frame. Those after the totals leave out their heading too when they
// have nothing to show.
void WritePlayerPage(TextWriter& page, const PlayerPageFigures& player,
                     const PlayerPageContext& context) {
  std::string title = "Player ";
  AppendReadableHtml(title, player.name);
  WriteHistoryPageStart(page, title);
  // Built once, with its link closed here, because the same line stands above the heading and
  // below the last section.
  const std::string nav = "<nav>" + LinkUp("nights.htm") + "Nights</a></nav>";
  page.WriteLine(nav);
  page.Write("<h1>");
  WriteConsoleAsHtml5(page, player.name);
  page.WriteLine("</h1>");
  page.WriteLine("<p class=\"meta\">Every night the history holds, as of " + context.run_date +
                 "</p>");
  WriteTotals(page, player);
  WriteNights(page, player);
  WriteLevels(page, player);
  WriteWeapons(page, player);
  WriteRivals(page, player, context);
  WriteAwards(page, player);
  page.WriteLine(nav);
  WriteHistoryPageEnd(page);
}

}  // namespace fragsum
