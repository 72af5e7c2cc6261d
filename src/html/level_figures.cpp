// Every figure here is one the report has already written to the page, so
// it fits the page's 16-bit counts; the figures are formed wide all the
// same, since nothing here may fail once the page is whole.
#include "html/level_figures.h"

#include <algorithm>
#include <cmath>

#include "base/number_forms.h"
#include "html/players_section.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// Holders of a best value: every player whose value equals the best one,
// the best being the highest (or lowest) value of all and the starting
// value, as the award slots keep them.
std::vector<int> Holders(const std::vector<int64_t>& values, const std::vector<bool>& offered,
                         int64_t best) {
  std::vector<int> holders;
  // Entry 0 is unused throughout: the vectors have P + 1 elements and are indexed by player
  // number.
  for (size_t i = 1; i < values.size(); ++i) {
    if (offered[i] && values[i] == best) holders.push_back(static_cast<int>(i));
  }
  return holders;
}

// Returns `start` when no player is offered or none beats it. In that case Holders finds a player
// only if someone's value happens to equal `start`.
int64_t Best(const std::vector<int64_t>& values, const std::vector<bool>& offered, int64_t start,
             bool highest) {
  int64_t best = start;
  for (size_t i = 1; i < values.size(); ++i) {
    if (!offered[i]) continue;
    best = highest ? std::max(best, values[i]) : std::min(best, values[i]);
  }
  return best;
}

// Looks for the best value first and then for its holders with the same `offered` flags, so
// players who tie are all named. The award is added even when nobody holds it; callers that want
// it left out must test beforehand.
void AddAward(LevelFigures& figures, const char* group, std::string title, std::string which,
              const std::vector<int64_t>& values, const std::vector<bool>& offered, int64_t start,
              bool highest) {
  Award award;
  award.group = group;
  award.title = std::move(title);
  award.weapon_award = std::move(which);
  award.value = Best(values, offered, start, highest);
  award.holders = Holders(values, offered, award.value);
  figures.awards.push_back(std::move(award));
}

// The Most Efficient value of the rankings: 100 K / (K + D).
int64_t RankingEfficiency(int64_t kills, int64_t deaths) {
  const int64_t total = kills + deaths;
  // A player without kills or deaths gets 0 here, which avoids dividing 0 by 0.
  if (total == 0) return 0;
  // The quotient is brought to single precision before it is rounded. A half goes to the even
  // neighbour: 1 kill and 7 deaths give 12.5 and so 12, while 3 and 5 give 37.5 and so 38.
  float quotient = ToFloat(static_cast<float>(kills * 100) / static_cast<float>(total));
  return static_cast<int64_t>(RoundHalfEven(quotient));
}

// The ranking keeps the title as a pointer, so it must outlive the figures; the callers pass
// literals.
void AddRanking(LevelFigures& figures, const char* title, const std::vector<int64_t>& values) {
  Ranking ranking{title, {}};
  for (size_t i = 1; i < values.size(); ++i) {
    ranking.places.push_back({static_cast<int>(i), values[i]});
  }
  // Stability matters for ties, which stay in player order: values 5, 9, 5 for players 1, 2, 3
  // list as 2, 1, 3. A plain sort could swap players 1 and 3.
  std::stable_sort(
      ranking.places.begin(), ranking.places.end(),
      [](const Ranking::Place& a, const Ranking::Place& b) { return a.value > b.value; });
  figures.rankings.push_back(std::move(ranking));
}

// Walks the kill matrix once for two results: the cells of each weapon, which are kept whatever
// sections are on, and per-player columns, which feed the weapon awards when both feature bits are
// set.
void WorkOutWeapons(const Configuration& config, const KillCounts& counts, int P,
                    LevelFigures& figures) {
  const bool awards = config.Has(kWeaponStats) && config.Has(kAwards);
  // Per weapon and player: kills, deaths, suicides, efficiency, offered.
  struct Column {
    std::vector<int64_t> kills, deaths, suicides, efficiency;
    std::vector<bool> offered, suicided;
  };
  // Kept for all weapons until the end, because the awards are listed one kind at a time across
  // the weapons and can start only when the sums below are known.
  std::vector<Column> columns(config.W + 1);
  int64_t deaths_sum = 0, suicides_sum = 0;
  for (int w = 1; w <= config.W; ++w) {
    WeaponKills weapon{w, {}};
    Column& column = columns[w];
    for (auto* list : {&column.kills, &column.deaths, &column.suicides, &column.efficiency}) {
      list->assign(P + 1, 0);
    }
    column.offered.assign(P + 1, false);
    column.suicided.assign(P + 1, false);
    for (int k = 1; k <= P; ++k) {
      const int16_t* victims = counts.Victims(k, w);
      for (int v = 1; v <= P; ++v) {
        const int64_t count = victims[v];
        if (count > 0) weapon.cells.push_back({k, v, count});
        // A suicide has k equal to v and so counts as both a kill and a death of that player, as
        // in the level totals.
        column.kills[k] += count;
        column.deaths[v] += count;
        if (k == v) column.suicides[k] = count;
      }
    }
    for (int s = 1; s <= P; ++s) {
      // Only players who killed or died with this weapon compete for its awards, and only those
      // with a suicide compete for the suicide award.
      column.offered[s] = column.kills[s] != 0 || column.deaths[s] != 0;
      column.suicided[s] = column.offered[s] && column.suicides[s] > 0;
      const float both = ToFloat(static_cast<float>(column.kills[s] + column.deaths[s]));
      column.efficiency[s] = EfficiencyPercent(static_cast<float>(column.kills[s]), both);
    }
    // These sums of best values serve only as tests for "any at all": counts are not negative, so
    // a sum is 0 exactly when each weapon's best is 0.
    deaths_sum += Best(column.deaths, column.offered, 0, true);
    suicides_sum += Best(column.suicides, column.suicided, 0, true);
    // The cells are moved out last, after the loops have finished with them. A weapon nobody used
    // gets no entry, so a position in figures.weapons is not a weapon number.
    if (!weapon.cells.empty()) figures.weapons.push_back(std::move(weapon));
  }
  if (!awards || deaths_sum == 0) return;
  // The four award tables in the page's order; a weapon's cell is shown
  // only when its best value is not 0.
  auto add_column = [&](const char* which, auto pick) {
    for (int w = 1; w <= config.W; ++w) {
      // `pick` returns a pair of references into the column, so the vectors are not copied;
      // `columns` must not change while they are in use.
      const auto& [values, offered] = pick(columns[w]);
      if (Best(values, offered, 0, true) == 0) continue;
      AddAward(figures, "weapon", config.WeaponList[w], which, values, offered, 0, true);
    }
  };
  using Pair = std::pair<const std::vector<int64_t>&, const std::vector<bool>&>;
  add_column("kills", [](const Column& c) { return Pair(c.kills, c.offered); });
  add_column("efficiency", [](const Column& c) { return Pair(c.efficiency, c.offered); });
  if (suicides_sum != 0) {
    add_column("suicides", [](const Column& c) { return Pair(c.suicides, c.suicided); });
  }
  add_column("deaths", [](const Column& c) { return Pair(c.deaths, c.offered); });
}

void WorkOutSpecials(const Configuration& config, const LevelTables& tables, int P,
                     LevelFigures& figures) {
  if (!config.Has(kSpecialFilters)) return;
  int64_t best_sum = 0;
  std::vector<std::pair<int64_t, std::vector<int>>> bests;
  for (int c = 0; c < config.S; ++c) {
    SpecialCounts counts{c, {}};
    int64_t best = 0;
    for (int p = 1; p <= P; ++p) {
      const int64_t count = tables.Tally(p, c);
      if (count > 0) counts.counts.push_back({p, count});
      best = std::max(best, count);
    }
    std::vector<int> holders;
    for (const auto& entry : counts.counts) {
      // Only players with a count above 0 are looked at, so a category with a best of 0 has no
      // holders. Counts of 4, 0 and 4 make players 1 and 3 the holders.
      if (entry.count == best) holders.push_back(entry.player);
    }
    best_sum += best;
    // Added for empty categories too, so that bests[c] belongs to category c in the second loop,
    // unlike figures.specials, which skips them.
    bests.emplace_back(best, std::move(holders));
    if (!counts.counts.empty()) figures.specials.push_back(std::move(counts));
  }
  // The awards need a loop of their own because they depend on the sum over all categories.
  if (!config.Has(kAwards) || best_sum <= 0) return;
  for (int c = 0; c < config.S; ++c) {
    if (bests[c].first == 0) continue;
    Award award;
    award.group = "special";
    award.title = config.SpecialCategory[c];
    award.value = bests[c].first;
    award.holders = bests[c].second;
    figures.awards.push_back(std::move(award));
  }
}

}  // namespace

// Sums the level totals first, then fills players, rankings and general awards from them, and
// leaves weapons and special counts to the two helpers. Since all append to the same list, the
// order of the calls puts the awards in the order general, weapon, special.
LevelFigures WorkOutLevelFigures(const Configuration& config, const FinishedLevel& level) {
  LevelFigures figures;
  figures.page = level.LevelIndex;
  figures.title = level.Entry().name;
  const int P = level.Entry().player_count;
  const LevelTables& tables = level.tables;
  // The kill counts of weapons 1..W among players 1..P, their bounds proven
  // once.
  const KillCounts counts(tables, P, config.W);

  // Sized P + 1 and zeroed, so that a player number is the index and the loops can add straight
  // away.
  std::vector<int64_t> K(P + 1), D(P + 1), S(P + 1), rank(P + 1), efficiency(P + 1);
  for (int i = 1; i <= P; ++i) S[i] = tables.Totals(i)[0];
  for (int i = 1; i <= P; ++i) {
    for (int w = 1; w <= config.W; ++w) {
      const int16_t* victims = counts.Victims(i, w);
      for (int j = 1; j <= P; ++j) {
        K[i] += victims[j];
        D[j] += victims[j];
      }
    }
  }
  // One's own deaths count as a kill and as a death: the diagonal of the
  // matrix is in both sums already, the suicides charged to no weapon are
  // added here.
  for (int i = 1; i <= P; ++i) {
    for (int w = 1; w <= config.W; ++w) S[i] += counts.Victims(i, w)[i];
    K[i] += tables.Totals(i)[0];
    D[i] += tables.Totals(i)[0];
  }
  for (int i = 1; i <= P; ++i) {
    PlayerFigures player;
    player.number = i;
    player.name = Element(tables.PlayerTable, i)[0];
    player.kills = K[i];
    player.deaths = D[i];
    player.suicides = S[i];
    // K already holds each suicide once, so S is taken off twice: once to cancel that and once as
    // the penalty. With 5 kills of others and 2 suicides K is 7, and the frags are 7 - 4 = 3.
    player.frags = K[i] - 2 * S[i];
    // Suicides cancel out here, being in both sums: 5 kills of others, 3 deaths by others and 2
    // suicides give 7 - 5 = 2.
    player.rank = rank[i] = K[i] - D[i];
    player.efficiency = efficiency[i] =
        EfficiencyPercent(static_cast<float>(K[i]), static_cast<float>(K[i] + D[i]));
    const auto& totals = tables.Totals(i);
    if (totals[1] > 0) {
      player.has_ping = true;
      player.ping = static_cast<int64_t>(AveragePing(totals));
    }
    figures.total_kills += K[i];
    figures.total_suicides += S[i];
    figures.players.push_back(std::move(player));
  }

  const std::vector<bool> everyone(P + 1, true);
  // Tells whether anything happened: each kill is also someone's death and the other suicides are
  // added to D, so 0 means that the rankings and general awards have nothing to show.
  const int64_t most_deaths = Best(D, everyone, 0, true);
  if (config.Has(kLevelStats) && config.Has(kRankings) && most_deaths >= 1) {
    std::vector<int64_t> efficient(P + 1);
    // Worked out apart from `efficiency`, which goes through EfficiencyPercent and is used for the
    // player lines and the Terminator Award.
    for (int i = 1; i <= P; ++i) efficient[i] = RankingEfficiency(K[i], D[i]);
    AddRanking(figures, "Most Worthy", rank);
    AddRanking(figures, "Most Efficient", efficient);
    AddRanking(figures, "Top Killers", K);
    AddRanking(figures, "Top Killees", D);
  }
  if (config.Has(kLevelStats) && config.Has(kAwards) && most_deaths > 0) {
    // Each kill adds one to a K and one to a D, so all ranks sum to 0. The highest is therefore at
    // least 0 and this award has a holder.
    AddAward(figures, "general", "Best overall player", "", rank, everyone, 0, true);
    // Without this test a level free of suicides would name every player as a holder with the
    // value 0.
    if (Best(S, everyone, 0, true) > 0) {
      AddAward(figures, "general", "This Ain't Real Life U'Know", "", S, everyone, 0, true);
    }
    AddAward(figures, "general", "Terminator Award", "", efficiency, everyone, 0, true);
    AddAward(figures, "general", "Slaughterhouse Award", "", K, everyone, 0, true);
    AddAward(figures, "general", "Slaughterhouse Lamb Award", "", D, everyone, 0, true);
    // The lowest value wins from here on, starting from 1000: kills of 12, 7 and 7 give 7 with
    // players 2 and 3, but if all had more than 1000 the value would stay 1000 with no holder.
    AddAward(figures, "general", "Mr. McGoo Award", "", K, everyone, 1000, false);
    AddAward(figures, "general", "Sly Fox Award", "", D, everyone, 1000, false);
    AddAward(figures, "general", "Quake Newbie Award", "", rank, everyone, 1000, false);
  }
  WorkOutWeapons(config, counts, P, figures);
  WorkOutSpecials(config, tables, P, figures);
  return figures;
}

}  // namespace fragsum
