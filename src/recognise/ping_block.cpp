#include "recognise/ping_block.h"

#include <string_view>

#include "base/number_forms.h"
#include "recognise/filter_search.h"
#include "recognise/player_registry.h"

namespace fragsum {

namespace {

bool EndsBlock(const std::string& line) {
  if (line.empty()) return false;
  const char first = line[0];
  return first != ' ' && (first < '0' || first > '9');
}

// One line of a block: the ping, a blank and the player's name. A first word
// holding "k" or "x" is not a ping.
void ReadPingLine(std::string_view line, LevelTables& tables, RecogniseContext& context) {
  const size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  line.remove_prefix(start);
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view word = line.substr(0, blank + 1);
  if (word.find('k') != std::string_view::npos || word.find('x') != std::string_view::npos) return;

  const int16_t player = FindOrAddPlayer(line.substr(blank + 1), tables);
  if (player == 0 || context.pass != Pass::kWriting) return;
  std::array<int32_t, 4>& totals = tables.Totals(player);
  totals[1] = RoundToInt32(static_cast<double>(totals[1]) + TextValue(line.substr(0, blank)));
  totals[2] = Check32(int64_t{totals[2]} + 1);
}

}  // namespace

void ReadPingBlock(std::string& line, const Configuration& config, LevelTables& tables,
                   RecogniseContext& context) {
  if (FindFixedText(config, FixedText::kPingHeading, line) == 0) return;
  // A heading that is the last line of the log has no block.
  if (context.log->AtEnd()) return;
  context.log->ReadLine(line);
  // The last line of the log always ends the block: it is handed back, never
  // read as a ping.
  while (!context.log->AtEnd() && !EndsBlock(line)) {
    ReadPingLine(line, tables, context);
    context.log->ReadLine(line);
  }
}

}  // namespace fragsum
