#include "recognise/player_registry.h"

#include <array>

#include "consoletext/console_to_html.h"
#include "base/failure.h"
#include "recognise/filter_search.h"

namespace fragsum {

int16_t FindOrAddPlayer(std::string_view name, LevelTables& tables) {
  if (name.empty()) return 0;
  // player_index holds exactly the names of rows 1..PlayerCount, so a name
  // is looked up without a pass over the table.
  if (const int16_t known = tables.player_index.Find(name)) return known;
  if (tables.PlayerCount >= kMaxPlayers) return 0;

  const int16_t row = static_cast<int16_t>(tables.PlayerCount + 1);
  if (static_cast<size_t>(row) >= tables.PlayerTable.size()) Fail(kBadIndex);
  std::array<std::string, 2>& entry = tables.PlayerTable[row];
  entry[0].assign(name);
  entry[1].clear();
  if (tables.html_names) AppendConsoleToHtml(entry[1], name);
  tables.player_index.Add(name, row);
  tables.PlayerCount = row;
  return row;
}

int16_t RecogniseJoin(const std::string& line, const Configuration& config, LevelTables& tables) {
  const size_t at = FindFixedText(config, FixedText::kJoin, line);
  if (at == 0) return 0;
  // Everything in front of the phrase is the name; a line that begins with
  // the phrase gives the empty name, which registers nobody.
  return FindOrAddPlayer(std::string_view(line.data(), at - 1), tables);
}

}  // namespace fragsum
