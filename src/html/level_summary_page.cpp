// The page is written line by line through the page writer; names and
// titles are written where they are held, since either can be many
// megabytes long. Tables that can be wider than a phone's screen stand in a
// box of their own that scrolls sideways, so the page itself never does.
#include "html/level_summary_page.h"

#include <algorithm>
#include <vector>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/history_frame.h"
#include "html/page_names.h"

namespace fragsum {

namespace {

// The minus sign is put ahead of the bare form here, since frags can fall below zero: a player
// whose one kill was a suicide has 1 - 2 = -1.
void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

std::string Number(int64_t value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

// Only a count of exactly 1 takes the singular, so the page reads "0 frags", "1 frag" and "-1
// frags".
std::string Counted(int64_t count, std::string_view one, std::string_view many) {
  std::string text = Number(count);
  text += ' ';
  text += count == 1 ? one : many;
  return text;
}

// A link to another file of the html folder.
std::string Link(std::string_view target, std::string_view text) {
  // The target goes through AppendLinkTarget, but the text is inserted as it stands, so a caller
  // must pass text that is already fit for HTML. The callers here pass fixed words and numbers.
  std::string line = "<a href=\"";
  AppendLinkTarget(line, target);
  line += "\">";
  line += text;
  line += "</a>";
  return line;
}

// Written at both the head and the foot of the page. The links at the ends of the run are left
// out: with a level_count of 5, page 1 has no previous link and page 5 no next one.
void WriteNavigation(TextWriter& page, const LevelFigures& figures, const SummaryContext& context) {
  std::string line = "<nav>";
  if (context.overview) line += Link(OverviewPageName(context.prefix), "Overview");
  line += Link(context.prefix + IntBare(figures.page) + ".htm", "Full page");
  if (figures.page > 1) {
    line += Link(LevelSummaryName(context.prefix, figures.page - 1),
                 "Previous: level " + IntBare(figures.page - 1));
  }
  if (figures.page < context.level_count) {
    line += Link(LevelSummaryName(context.prefix, figures.page + 1),
                 "Next: level " + IntBare(figures.page + 1));
  }
  line += "</nav>";
  page.WriteLine(line);
}

// The players by frags, ties in player order.
std::vector<const PlayerFigures*> ByFrags(const LevelFigures& figures) {
  // The pointers lead into figures.players, so the list is valid only while the figures live and
  // that vector is unchanged.
  std::vector<const PlayerFigures*> order;
  for (const PlayerFigures& player : figures.players) order.push_back(&player);
  std::stable_sort(order.begin(), order.end(), [](const PlayerFigures* a, const PlayerFigures* b) {
    return a->frags > b->frags;
  });
  return order;
}

// Player numbers start at 1 and the vector at 0. Nothing is checked here, so the number must lie
// in 1..players.size().
const PlayerFigures& PlayerNumbered(const LevelFigures& figures, int number) {
  return figures.players[static_cast<size_t>(number - 1)];
}

// For tables and awards that hold only a player's number: the name is looked up in the figures and
// written with the run's player links.
void WriteName(TextWriter& page, const LevelFigures& figures, int number,
               const SummaryContext& context) {
  WritePlayerName(page, context.links, PlayerNumbered(figures, number).name, "");
}

// Expects the order ByFrags gives, highest frags first, because the winners are read off its
// front. With no players it writes a note and returns before order.front() is touched.
void WriteResult(TextWriter& page, const std::vector<const PlayerFigures*>& order,
                 const SummaryContext& context) {
  if (order.empty()) {
    page.WriteLine("<p class=\"note\">No player took part in this level.</p>");
    return;
  }
  // Everyone level with the first player wins. Frags of 12, 12 and 9 give two winners, and the
  // loop stops at the 9 because no later player can reach 12.
  std::vector<const PlayerFigures*> winners;
  for (const PlayerFigures* player : order) {
    if (player->frags != order.front()->frags) break;
    winners.push_back(player);
  }
  page.Write(winners.size() == 1 ? "<p class=\"winner\">Winner: <b>" : "<p class=\"winner\">Winners: <b>");
  for (size_t i = 0; i < winners.size(); ++i) {
    if (i > 0) page.Write("</b>, <b>");
    WritePlayerName(page, context.links, winners[i]->name, "");
  }
  page.WriteLine("</b> with " + Counted(order.front()->frags, "frag", "frags") + "</p>");

  page.WriteLine("<h2 id=\"ranking\">Ranking</h2>");
  page.WriteLine("<div class=\"scroll\"><table class=\"sortable ranking\">");
  page.WriteLine(
      "<thead><tr><th>#</th><th>Player</th><th>Frags</th><th>Kills</th><th>Deaths</th>"
      "<th>Suicides</th><th>Eff. %</th><th>Ping</th></tr></thead>");
  page.WriteLine("<tbody>");
  int place = 0;
  for (const PlayerFigures* player : order) {
    // The place is the row's position, so tied players get numbers of their own here: 12, 12 and 9
    // frags are placed 1, 2 and 3.
    page.Write("<tr><td>" + Number(++place) + "</td><td class=\"name\">");
    WritePlayerName(page, context.links, player->name, "");
    std::string line = "</td>";
    for (int64_t value : {player->frags, player->kills, player->deaths, player->suicides,
                          player->efficiency}) {
      line += "<td>";
      AppendNumber(line, value);
      line += "</td>";
    }
    // A player without a ping gets an empty cell, since a 0 would read as a measured value.
    line += player->has_ping ? "<td>" + Number(player->ping) + "</td>" : "<td data-v=\"\"></td>";
    line += "</tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody></table></div>");
}

// Kills of other players by weapon, as bars of the most kills by one weapon.
void WriteWeaponChart(TextWriter& page, const Configuration& config, const LevelFigures& figures) {
  std::vector<std::pair<int, int64_t>> kills;
  int64_t most = 0;
  for (const WeaponKills& weapon : figures.weapons) {
    int64_t count = 0;
    for (const WeaponKills::Cell& cell : weapon.cells) {
      if (cell.killer != cell.victim) count += cell.count;
    }
    // A weapon that only killed its own users gets no bar. Leaving it out also means that a list
    // with entries has a value of most above zero, which the division below needs.
    if (count == 0) continue;
    kills.emplace_back(weapon.weapon, count);
    most = std::max(most, count);
  }
  if (kills.empty()) return;
  page.WriteLine("<h2 id=\"weapons\">Kills by weapon</h2>");
  page.WriteLine("<ul class=\"chart\">");
  // If the leading weapon has 40 kills, one with 13 gets 13 * 1000 / 40 = 325 of the 1000 units of
  // the drawing. A share that rounds down to 0, such as 1 kill against 2000, is raised to 1 so
  // that a bar still shows.
  for (const auto& [weapon, count] : kills) {
    page.Write("<li><span>");
    WriteConsoleAsHtml5(page, config.WeaponList[weapon]);
    // The bar's length in tenths of a per cent of the longest.
    const int64_t tenths = std::max<int64_t>(1, count * 1000 / most);
    std::string line = "</span><b>" + Number(count) + "</b>";
    line +=
        "<svg viewBox=\"0 0 1000 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
        "<rect class=\"back\" width=\"1000\" height=\"10\"/><rect width=\"" +
        Number(tenths) + "\" height=\"10\"/></svg></li>";
    page.WriteLine(line);
  }
  page.WriteLine("</ul>");
}

// Who killed whom, all weapons together: a row per killer, a column per
// victim by player number; one's own deaths on the diagonal.
void WriteKillMatrix(TextWriter& page, const LevelFigures& figures, const SummaryContext& context) {
  const size_t P = figures.players.size();
  if (P == 0 || figures.weapons.empty()) return;
  // The matrix is one flat array, row after row by killer. With 4 players, killer 2 and victim 3
  // meet at index 1 * 4 + 2 = 6. Cells of different weapons for the same pair add up there.
  std::vector<int64_t> matrix(P * P, 0);
  for (const WeaponKills& weapon : figures.weapons) {
    for (const WeaponKills::Cell& cell : weapon.cells) {
      matrix[static_cast<size_t>(cell.killer - 1) * P + static_cast<size_t>(cell.victim - 1)] +=
          cell.count;
    }
  }
  page.WriteLine("<h2 id=\"matrix\">Kill matrix</h2>");
  page.WriteLine("<p class=\"note\">A row per killer, a column per victim by number.</p>");
  page.WriteLine("<div class=\"scroll\"><table class=\"matrix\">");
  std::string line = "<thead><tr><th></th>";
  for (size_t v = 1; v <= P; ++v) {
    line += "<th scope=\"col\" title=\"";
    // An attribute value can hold no markup, so the name is not written as a player link here as
    // it is in the row heads.
    AppendReadableHtml(line, figures.players[v - 1].name);
    line += "\">" + Number(static_cast<int64_t>(v)) + "</th>";
    // The header row carries every player's name, and names can be long. Writing the text out once
    // it passes 8192 characters keeps the whole row from being gathered in memory; what remains
    // goes out with the closing tags.
    if (line.size() > 8192) {
      page.Write(line);
      line.clear();
    }
  }
  line += "</tr></thead>";
  page.WriteLine(line);
  page.WriteLine("<tbody>");
  for (size_t k = 1; k <= P; ++k) {
    page.Write("<tr><th scope=\"row\">" + Number(static_cast<int64_t>(k)) + " ");
    WriteName(page, figures, static_cast<int>(k), context);
    line = "</th>";
    for (size_t v = 1; v <= P; ++v) {
      const int64_t count = matrix[(k - 1) * P + (v - 1)];
      line += k == v ? "<td class=\"self\">" : "<td>";
      // A zero leaves the cell blank, but the cell itself is still written, or the later counts of
      // the row would slide under the wrong victims.
      if (count != 0) AppendNumber(line, count);
      line += "</td>";
    }
    line += "</tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody></table></div>");
}

// Each pair of category and player is a row of its own with the event name repeated, so a row
// stays complete wherever sorting puts it. Categories count from 0 and index SpecialCategory
// directly.
void WriteSpecialCounts(TextWriter& page, const Configuration& config, const LevelFigures& figures,
                        const SummaryContext& context) {
  if (figures.specials.empty()) return;
  page.WriteLine("<h2 id=\"special\">Special events</h2>");
  page.WriteLine("<div class=\"scroll\"><table class=\"sortable events\">");
  page.WriteLine("<thead><tr><th>Event</th><th>Player</th><th>Count</th></tr></thead>");
  page.WriteLine("<tbody>");
  for (const SpecialCounts& special : figures.specials) {
    for (const SpecialCounts::Count& count : special.counts) {
      page.Write("<tr><td>");
      WriteConsoleAsHtml5(page, config.SpecialCategory[special.category]);
      page.Write("</td><td class=\"name\">");
      WriteName(page, figures, count.player, context);
      page.WriteLine("</td><td>" + Number(count.count) + "</td></tr>");
    }
  }
  page.WriteLine("</tbody></table></div>");
}

// What a weapon award is for.
std::string_view WeaponAwardText(std::string_view which) {
  // Any value other than the three tested reads as most deaths, so a further kind of weapon award
  // needs its own test here.
  if (which == "kills") return "most kills";
  if (which == "efficiency") return "best efficiency";
  if (which == "suicides") return "most suicides";
  return "most deaths";
}

void WriteAwards(TextWriter& page, const LevelFigures& figures, const SummaryContext& context) {
  if (figures.awards.empty()) return;
  page.WriteLine("<h2 id=\"awards\">Awards</h2>");
  page.WriteLine("<ul class=\"awards\">");
  for (const Award& award : figures.awards) {
    page.Write("<li>");
    WriteConsoleAsHtml5(page, award.title);
    std::string line;
    // Weapon and special awards have only the weapon or category name as their title, so the text
    // adds what was counted. A general award's title stands alone.
    if (award.group == "weapon") {
      line += ", ";
      line += WeaponAwardText(award.weapon_award);
    } else if (award.group == "special") {
      line += ", most";
    }
    line += " (" + Number(award.value);
    // Two awards hold percentages. The general one is recognised by its exact title, so a change
    // to that title must be made here too, or its value loses the per cent sign.
    if (award.weapon_award == "efficiency" || award.title == "Terminator Award") line += " %";
    line += "): ";
    page.Write(line);
    // Holders of a shared award are all listed, separated by commas, in the order the figures
    // give.
    for (size_t h = 0; h < award.holders.size(); ++h) {
      if (h > 0) page.Write(", ");
      WriteName(page, figures, award.holders[h], context);
    }
    page.WriteLine("</li>");
  }
  page.WriteLine("</ul>");
}

}  // namespace

// Writes the page from top to bottom in one pass. The sections after the result write nothing at
// all when they have no data, so no empty headings appear; only the result puts a note in place of
// its table.
void WriteLevelSummaryPage(TextWriter& page, const Configuration& config,
                           const LevelFigures& figures, const SummaryContext& context) {
  std::string title = "Level " + IntBare(figures.page) + " - ";
  AppendReadableHtml(title, figures.title);
  WriteHistoryPageStart(page, title);
  WriteNavigation(page, figures, context);
  page.Write("<h1>Level " + IntBare(figures.page) + " ");
  WriteConsoleAsHtml5(page, figures.title);
  page.WriteLine("</h1>");
  std::string line = "<p class=\"meta\">Log <b>";
  AppendConsoleToHtml5(line, context.log_name);
  line += "</b>, read on " + context.run_date + "; ";
  line += Counted(static_cast<int64_t>(figures.players.size()), "player", "players") + ", ";
  // The totals count a suicide as a kill as well, so it is taken out here: 50 kills with 8
  // suicides read "42 kills, 8 suicides".
  line += Counted(figures.total_kills - figures.total_suicides, "kill", "kills") + ", ";
  line += Counted(figures.total_suicides, "suicide", "suicides") + "</p>";
  page.WriteLine(line);
  WriteResult(page, ByFrags(figures), context);
  WriteWeaponChart(page, config, figures);
  WriteKillMatrix(page, figures, context);
  WriteSpecialCounts(page, config, figures, context);
  WriteAwards(page, figures, context);
  WriteNavigation(page, figures, context);
  WriteHistoryPageEnd(page);
}

}  // namespace fragsum
