// The leaderboard is one table of eight columns in a box of its own that
// scrolls sideways on a narrow screen, so the page itself never does. The
// chart is a list of weapons, each with a bar drawn as a small inline SVG:
// nothing is loaded and no script runs. Names are written in their HTML
// form, like every name of the overview.
#include "html/night_board.h"

#include <algorithm>
#include <unordered_map>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// Night totals of frags can be negative, so the sign is written here before the bare digits.
void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

void AppendCount(std::string& out, int64_t count, std::string_view one, std::string_view many) {
  AppendNumber(out, count);
  out += ' ';
  out += count == 1 ? one : many;
}

// The cells of a row are written in this order by WriteLeaderboard, with no other tie between the
// two: a column added or moved here must be added or moved there.
constexpr std::string_view kColumns[] = {"#",     "Name",     "Levels", "Kills",
                                         "Deaths", "Suicides", "Frags",  "Efficiency"};

void WriteLeaderboard(TextWriter& page, const NightBoard& board, const PlayerLinks* links) {
  page.WriteLine("<section class=\"night\">");
  page.WriteLine("<h2>The night's players</h2>");
  page.WriteLine(
      "<p class=\"note\">Every level of the log added up, by frags. Kills and deaths count "
      "one's own suicides, as the level pages do.</p>");
  std::string line;
  // This note stands before the test for an empty board, so a night on which the limit removed
  // everyone still tells the reader why no player is shown.
  if (board.left_out > 0) {
    line = "<p class=\"note\">Left out: ";
    AppendCount(line, board.left_out, "player", "players");
    line += " with fewer than ";
    AppendNumber(line, board.least);
    line += " kills plus deaths.</p>";
    page.WriteLine(line);
  }
  if (board.players.empty()) {
    page.WriteLine("<p class=\"note\">No player to show.</p>");
    page.WriteLine("</section>");
    return;
  }
  page.WriteLine("<div class=\"wide\">");
  page.WriteLine("<table>");
  line = "<thead><tr>";
  for (std::string_view head : kColumns) {
    line += "<th>";
    line += head;
    line += "</th>";
  }
  line += "</tr></thead>";
  page.WriteLine(line);
  page.WriteLine("<tbody>");
  for (const NightBoard::Player& player : board.players) {
    line = "<tr><td>";
    AppendNumber(line, player.place);
    line += "</td><td>";
    // A name can be many megabytes long: it is written where it is held.
    page.Write(line);
    WritePlayerName(page, links, player.name, "");
    line.clear();
    // These are columns three to seven, in the order of kColumns. The values must share one type,
    // or the braced list does not compile.
    for (int64_t value : {player.levels, player.kills, player.deaths, player.suicides, player.frags}) {
      line += "</td><td>";
      AppendNumber(line, value);
    }
    line += "</td><td>";
    // Without a kill or a death there is no ratio to show, so a dash stands in place of a
    // percentage. Such a player reaches the board only when least is not above 0.
    if (player.kills + player.deaths == 0) {
      line += "-";
    } else {
      AppendNumber(line, player.efficiency);
      line += "%";
    }
    line += "</td></tr>";
    page.WriteLine(line);
  }
  page.WriteLine("</tbody>");
  page.WriteLine("</table>");
  page.WriteLine("</div>");
  page.WriteLine("</section>");
}

// Lists the weapons of the board by kills. Unlike the players' table it has no text for the empty
// case: without weapons the section is left out.
void WriteWeaponChart(TextWriter& page, const NightBoard& board,
                      const std::vector<std::string>& weapon_names) {
  if (board.weapons.empty()) return;
  // Most kills first, equal kills in weapon order.
  std::vector<const LevelNight::Weapon*> order;
  int64_t most = 0;
  for (const LevelNight::Weapon& weapon : board.weapons) {
    order.push_back(&weapon);
    most = std::max(most, weapon.kills);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const LevelNight::Weapon* a, const LevelNight::Weapon* b) {
                     return a->kills > b->kills;
                   });
  page.WriteLine("<section class=\"night\">");
  page.WriteLine("<h2>Kills by weapon</h2>");
  page.WriteLine("<ul class=\"chart\">");
  std::string line;
  for (const LevelNight::Weapon* weapon : order) {
    line = "<li><b>";
    // The weapon number is the index into the names. A number past their end leaves the name
    // blank, and its counts are still shown.
    if (static_cast<size_t>(weapon->weapon) < weapon_names.size()) {
      AppendConsoleToHtml5(line, weapon_names[weapon->weapon]);
    }
    line += "</b> ";
    AppendCount(line, weapon->kills, "kill", "kills");
    if (weapon->suicides > 0) {
      line += ", ";
      AppendCount(line, weapon->suicides, "suicide", "suicides");
    }
    // The bar's length is the weapon's share of the most kills of a weapon.
    int64_t share = most > 0 ? weapon->kills * 100 / most : 0;
    // With 250 kills as the most, 80 kills give 80 * 100 / 250 = 32, while 1 kill gives 0 and is
    // raised to 1 so that its bar can be seen. A weapon with suicides alone keeps a bar of length
    // 0.
    if (weapon->kills > 0 && share == 0) share = 1;
    line += "<svg viewBox=\"0 0 100 1\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
            "<rect width=\"";
    AppendIntBare(line, share);
    line += "\" height=\"1\"></rect></svg></li>";
    page.WriteLine(line);
  }
  page.WriteLine("</ul>");
  page.WriteLine("</section>");
}

}  // namespace

// Reduces a level to what the night's totals need. The players keep their order and carry no
// names: AddUpNight pairs them by position with the level's list of names, so both must be in
// player order.
LevelNight NightOfLevel(const LevelFigures& figures) {
  LevelNight night;
  night.players.reserve(figures.players.size());
  for (const PlayerFigures& player : figures.players) {
    night.players.push_back({static_cast<int32_t>(player.kills), static_cast<int32_t>(player.deaths),
                             static_cast<int32_t>(player.suicides),
                             static_cast<int32_t>(player.frags)});
  }
  for (const WeaponKills& weapon : figures.weapons) {
    // Cells where killer and victim are the same player go to the suicides and all others to the
    // kills, so here, unlike in the players' totals, no death is counted in both.
    LevelNight::Weapon total{weapon.weapon, 0, 0};
    for (const WeaponKills::Cell& cell : weapon.cells) {
      (cell.killer == cell.victim ? total.suicides : total.kills) += cell.count;
    }
    night.weapons.push_back(total);
  }
  return night;
}

// Adds the levels up by player name and weapon number, then drops players below the limit, sorts
// the rest and gives out places. The steps depend on this order: the limit applies to the sums of
// the whole night, and places can be read off only after sorting.
NightBoard AddUpNight(const std::vector<NightLevel>& levels, int16_t least) {
  NightBoard board;
  board.least = least;
  // Every player in the order of first coming on a level, found by name (the
  // names are looked up where the levels hold them, which stay put).
  std::vector<NightBoard::Player> players;
  std::vector<size_t> last_level;  // the level a player was last counted on, plus 1
  std::unordered_map<std::string_view, size_t> by_name;
  std::vector<LevelNight::Weapon> weapons;  // by weapon number
  for (size_t n = 0; n < levels.size(); ++n) {
    // A level that lacks its names or its night part adds nothing.
    if (levels[n].names == nullptr || levels[n].night == nullptr) continue;
    const std::vector<std::string>& names = *levels[n].names;
    const LevelNight& night = *levels[n].night;
    for (size_t p = 0; p < night.players.size() && p < names.size(); ++p) {
      const LevelNight::Player& player = night.players[p];
      // A new name is given the index its entry is about to get at the end of players. The map
      // holds indices because the vector moves its elements as it grows, which would break
      // pointers.
      auto [at, added] = by_name.try_emplace(names[p], players.size());
      if (added) {
        players.push_back({});
        players.back().name = names[p];
        last_level.push_back(0);
      }
      NightBoard::Player& total = players[at->second];
      // Two players of one level can bear the same name. Their counts are added together, but the
      // level counts once: on the level with n = 2 the first sets last_level to 3 and the second
      // finds it there. The plus 1 leaves 0 to mean no level yet.
      if (last_level[at->second] != n + 1) ++total.levels;
      last_level[at->second] = n + 1;
      total.kills += player.kills;
      total.deaths += player.deaths;
      total.suicides += player.suicides;
      total.frags += player.frags;
    }
    for (const LevelNight::Weapon& weapon : night.weapons) {
      if (weapon.weapon < 1) continue;
      // The table grows to fit the highest number met: weapon 7 makes it 8 long. Numbers without
      // counts stay at zero and are dropped when the board is filled.
      if (weapons.size() <= static_cast<size_t>(weapon.weapon)) weapons.resize(weapon.weapon + 1);
      weapons[weapon.weapon].weapon = weapon.weapon;
      weapons[weapon.weapon].kills += weapon.kills;
      weapons[weapon.weapon].suicides += weapon.suicides;
    }
  }
  for (const LevelNight::Weapon& weapon : weapons) {
    if (weapon.kills > 0 || weapon.suicides > 0) board.weapons.push_back(weapon);
  }
  for (NightBoard::Player& player : players) {
    // With least at 20, a player with 12 kills and 7 deaths has 19 and is left out. A suicide is
    // in both counts and so adds 2. A limit of 0 keeps everyone.
    if (least > 0 && player.kills + player.deaths < least) {
      ++board.left_out;
      continue;
    }
    // Worked out from the night's sums, so a long level weighs more than a short one: 1 kill and 1
    // death, then 29 kills and 9 deaths, give 30 of 40, or 75 per cent.
    player.efficiency = EfficiencyPercent(static_cast<float>(player.kills),
                                          static_cast<float>(player.kills + player.deaths));
    board.players.push_back(std::move(player));
  }
  // The sort is stable, so players with equal frags stay in the order in which they first came on
  // a level.
  std::stable_sort(board.players.begin(), board.players.end(),
                   [](const NightBoard::Player& a, const NightBoard::Player& b) {
                     return a.frags > b.frags;
                   });
  for (size_t i = 0; i < board.players.size(); ++i) {
    // Equal frags share a place and the places they use up are skipped: 30, 20, 20 and 10 frags
    // are placed 1, 2, 2 and 4.
    const bool shared = i > 0 && board.players[i].frags == board.players[i - 1].frags;
    board.players[i].place = shared ? board.players[i - 1].place : static_cast<int64_t>(i) + 1;
  }
  return board;
}

void WriteNightBoard(TextWriter& page, const NightBoard& board,
                     const std::vector<std::string>& weapon_names, const PlayerLinks* links) {
  WriteLeaderboard(page, board, links);
  WriteWeaponChart(page, board, weapon_names);
}

// The list is built on the first call and kept until the program ends, so the reference stays
// valid for callers. The class names are those the two writers above put into the page.
const std::vector<std::string>& NightBoardStyleLines() {
  static const std::vector<std::string> kLines = {
      ".night{border-top:1px solid var(--line);padding:.7em 0}",
      ".wide{overflow-x:auto}",
      ".wide td{overflow-wrap:normal;white-space:nowrap}",
      ".wide td:nth-child(2){overflow-wrap:anywhere;white-space:normal;min-width:6em}",
      ".chart{list-style:none;padding:0;margin:.2em 0}",
      ".chart li{margin:.3em 0}",
      ".chart svg{display:block;width:100%;height:.5em;margin-top:.15em;background:var(--line);"
      "border-radius:.25em}",
      ".chart rect{fill:var(--bar)}",
  };
  return kLines;
}

}  // namespace fragsum
