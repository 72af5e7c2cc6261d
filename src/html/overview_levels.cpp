/*
 * Turns the levels handed in into an HTML table, one row each in the order given. A row's short
 * cells gather in a string, while the title and the winner's name go straight to the page between
 * its pieces. That string must therefore be written out before each of those calls, or the cells
 * would come out in the wrong order.
 */
#include "html/overview_levels.h"

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/page_names.h"

namespace fragsum {

void WriteLevelTable(TextWriter& page, const std::vector<const LevelSummary*>& levels,
                     std::string_view prefix, const PlayerLinks* links) {
  // No levels means no heading either, rather than a table with a head and no rows.
  if (levels.empty()) return;
  page.WriteLine("<h2>Levels</h2>");
  page.WriteLine("<div class=\"wide\">");
  page.WriteLine("<table>");
  page.WriteLine(
      "<thead><tr><th>Level</th><th>Title</th><th>Players</th><th>Kills</th><th>Winner</th>"
      "<th>Frags</th></tr></thead>");
  page.WriteLine("<tbody>");
  for (const LevelSummary* level : levels) {
    std::string line = "<tr><td><a href=\"";
    AppendLinkTarget(line, LevelSummaryName(prefix, level->page));
    line += "\">";
    AppendIntBare(line, level->page);
    line += "</a></td><td>";
    page.Write(line);
    // Titles and names are written where they are held: either can be many
    // megabytes long.
    WriteConsoleAsHtml5(page, level->title);
    line = "</td><td>";
    AppendIntBare(line, level->players);
    line += "</td><td>";
    if (level->kills < 0) line += '-';
    AppendIntBare(line, level->kills);
    line += "</td><td>";
    page.Write(line);
    // The winner: the best by frags, ties in player order.
    if (!level->best.empty()) WritePlayerName(page, links, level->best.front().name, "");
    line = "</td><td>";
    // An empty best list leaves both the winner and the frags cell blank, but the row keeps its
    // six columns.
    if (!level->best.empty()) {
      if (level->best.front().frags < 0) line += '-';
      AppendIntBare(line, level->best.front().frags);
    }
    line += "</td></tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody>");
  page.WriteLine("</table>");
  page.WriteLine("</div>");
}

}  // namespace fragsum
