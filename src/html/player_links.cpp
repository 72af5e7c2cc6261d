/*
 * Forms a player's page name from the id and writes a name, wrapped in a link only when the lookup
 * finds it.
 */
#include "html/player_links.h"

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"

namespace fragsum {

std::string PlayerPageName(int64_t id) {
  std::string name = "players/";
  AppendIntBare(name, id);
  name += ".htm";
  return name;
}

void WritePlayerName(TextWriter& page, const PlayerLinks* links, std::string_view name,
                     std::string_view to_html) {
  const int64_t* id = links != nullptr ? links->Find(name) : nullptr;
  if (id == nullptr) {
    WriteConsoleAsHtml5(page, name);
    return;
  }
  std::string head = "<a href=\"";
  head += to_html;
  // Not passed through AppendLinkTarget, which would turn the slash after "players" into %2F.
  head += PlayerPageName(*id);
  head += "\">";
  page.Write(head);
  WriteConsoleAsHtml5(page, name);
  page.Write("</a>");
}

}  // namespace fragsum
