// A page of a night or a level is linked only where it still shows that
// night: a later run under the same page prefix (or overview name) has
// written its own pages over it.
#include "history/player_pages_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "base/number_forms.h"
#include "history/key_sums.h"

namespace fragsum {

namespace {

// The players.dat key of a name: its first 20 bytes, padded with blanks.
std::string RecordKey(const std::string& name) {
  std::string key = name.substr(0, 20);
  key.resize(20, ' ');
  return key;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The general awards of the level pages in their order, with the column of
// the award query that counts them.
constexpr const char* kAwardTitles[] = {
    "Best overall player", "This Ain't Real Life U'Know", "Terminator Award",
    "Slaughterhouse Award", "Slaughterhouse Lamb Award", "Mr. McGoo Award",
    "Sly Fox Award",       "Quake Newbie Award"};

// Per player of the log: how often each general award was won in the
// levels of the other nights the history holds, by the rules of the level pages: the best value
// of the level's players (the lowest from 1000 down for the last three),
// every player with it a holder, in levels where someone died; the suicide
// award only where someone took his own life.
constexpr const char* kAwardsQuery =
    "WITH mine AS (SELECT DISTINCT log, level FROM level_players WHERE (log < ?1 OR log > ?1) AND +player IN "
    "(SELECT player FROM level_players WHERE log = ?1)), "
    "b AS (SELECT lp.log, lp.level, max(0, max(lp.rank)) mr, max(lp.suicides) ms, max(lp.efficiency) me, "
    "max(lp.kills) mk, max(lp.deaths) md, min(1000, min(lp.kills)) nk, min(1000, min(lp.deaths)) nd, "
    "min(1000, min(lp.rank)) nr FROM level_players lp JOIN mine ON mine.log = lp.log AND "
    "mine.level = lp.level GROUP BY lp.log, lp.level) "
    "SELECT lp.player, sum(lp.rank = b.mr), sum(b.ms > 0 AND lp.suicides = b.ms), "
    "sum(lp.efficiency = b.me), sum(lp.kills = b.mk), sum(lp.deaths = b.md), "
    "sum(lp.kills = b.nk), sum(lp.deaths = b.nd), sum(lp.rank = b.nr) "
    "FROM level_players lp JOIN b ON b.log = lp.log AND b.level = lp.level "
    "WHERE b.md > 0 AND lp.player IN (SELECT player FROM level_players WHERE log = ?1) "
    "GROUP BY lp.player";

// A rival replaces `rival` with more kills, or as many and a lower id.
void OfferRival(PlayerPageFigures::Rival& rival, int64_t id, int64_t count) {
  if (count > rival.count || (count == rival.count && id < rival.id)) rival = {id, "", count};
}

// The run's own night's kills of other players, by (killer, weapon number
// of the configuration) and by (killer, victim), every player's: taken from
// its levels' figures, which its rows in the history were written from.
struct NightKillSums {
  KeySums by_weapon, by_pair;
};

uint64_t PairKey(int64_t a, int64_t b) {
  return static_cast<uint64_t>(a) << 32 | static_cast<uint32_t>(b);
}

void SumNightKills(const std::vector<LevelFigures>& night,
                   const std::unordered_map<std::string, int64_t>& ids_of_log,
                   NightKillSums& sums) {
  std::vector<int64_t> ids;
  for (const LevelFigures& level : night) {
    ids.clear();
    for (const PlayerFigures& player : level.players) {
      auto id = ids_of_log.find(player.name);
      ids.push_back(id != ids_of_log.end() ? id->second : 0);
    }
    for (const WeaponKills& weapon : level.weapons) {
      for (const WeaponKills::Cell& cell : weapon.cells) {
        if (cell.killer == cell.victim) continue;
        const int64_t killer = ids[static_cast<size_t>(cell.killer - 1)];
        const int64_t victim = ids[static_cast<size_t>(cell.victim - 1)];
        sums.by_weapon.Add(PairKey(killer, weapon.weapon), cell.count);
        sums.by_pair.Add(PairKey(killer, victim), cell.count);
      }
    }
  }
}

// The kills by weapon, the favourite victims and the nemeses of `players`:
// the run's own night from `night` (SumNightKills); the kill table is read
// for the other nights only, row by row (letting SQLite group it would sort
// it, which costs several times the reading).
void ReadKillsOfPlayers(HistoryDb& db, int64_t log, const PlayerPagesInput& input,
                        NightKillSums& night, std::vector<PlayerPageFigures>& players) {
  // The players by id, in a table by id: the pairs of a night run to a
  // hundred thousand, and each is looked up twice. Ids are the history's own,
  // counted from 1; one past a million (a table of 8 MB) is looked up in a
  // map.
  std::unordered_map<int64_t, PlayerPageFigures*> by_id_far;
  std::vector<PlayerPageFigures*> by_id_near;
  for (PlayerPageFigures& player : players) {
    if (player.id >= 0 && player.id < (int64_t{1} << 20)) {
      if (static_cast<size_t>(player.id) >= by_id_near.size()) by_id_near.resize(player.id + 1);
      by_id_near[static_cast<size_t>(player.id)] = &player;
    } else {
      by_id_far[player.id] = &player;
    }
  }
  auto page_of = [&](int64_t id) -> PlayerPageFigures* {
    if (id >= 0 && static_cast<uint64_t>(id) < by_id_near.size()) return by_id_near[id];
    if (by_id_far.empty()) return nullptr;
    auto far = by_id_far.find(id);
    return far != by_id_far.end() ? far->second : nullptr;
  };
  // Weapon names by a number of their own, so the kills add up by name.
  std::vector<std::string> weapon_names;
  std::map<std::string, int64_t> weapon_number;
  auto number_of = [&](const std::string& name) {
    auto [at, added] = weapon_number.emplace(name, static_cast<int64_t>(weapon_names.size()));
    if (added) weapon_names.push_back(name);
    return at->second;
  };
  KeySums by_weapon;  // (killer, weapon name number)
  // (killer, victim): the night's pairs of every player, the other nights'
  // of these players; only those of these players are looked at.
  KeySums by_pair = input.weapon_list != nullptr ? std::move(night.by_pair) : KeySums();
  auto add_mine = [&](int64_t killer, bool killer_mine, int64_t victim, bool victim_mine,
                      int64_t name, int64_t count) {
    if (killer_mine) by_weapon.Add(PairKey(killer, name), count);
    if (killer_mine || victim_mine) by_pair.Add(PairKey(killer, victim), count);
  };
  if (input.weapon_list != nullptr) {
    night.by_weapon.ForEach([&](uint64_t at, int64_t count) {
      const int64_t killer = static_cast<int64_t>(at >> 32);
      if (page_of(killer) == nullptr) return;
      by_weapon.Add(PairKey(killer, number_of((*input.weapon_list)[at & 0xffffffffu])), count);
    });
  }
  std::map<std::pair<int64_t, int64_t>, int64_t> names_of_logs;  // (log, weapon)
  Statement names = db.Prepare("SELECT log, weapon, name FROM weapons WHERE log <> ?1");
  names.Bind(1, log);
  while (names.Step()) names_of_logs[{names.Int(0), names.Int(1)}] = number_of(names.Bytes(2));
  Statement scan = db.Prepare(
      "SELECT killer, victim, log, weapon, count FROM kills WHERE (log < ?1 OR log > ?1) AND "
      "killer <> victim");
  scan.Bind(1, log);
  while (scan.Step()) {
    auto name = names_of_logs.find({scan.Int(2), scan.Int(3)});
    const int64_t killer = scan.Int(0), victim = scan.Int(1);
    add_mine(killer, page_of(killer) != nullptr, victim, page_of(victim) != nullptr,
             name != names_of_logs.end() ? name->second : number_of(""), scan.Int(4));
  }
  // Weapons in the order of their names, then by kills.
  std::map<std::pair<int64_t, std::string>, int64_t> by_name;  // (killer, weapon name)
  by_weapon.ForEach([&](uint64_t at, int64_t count) {
    by_name[{static_cast<int64_t>(at >> 32), weapon_names[at & 0xffffffffu]}] += count;
  });
  for (const auto& [at, count] : by_name) page_of(at.first)->weapons.emplace_back(at.second, count);
  by_pair.ForEach([&](uint64_t at, int64_t count) {
    const int64_t killer = static_cast<int64_t>(at >> 32);
    const int64_t victim = static_cast<int64_t>(at & 0xffffffffu);
    if (PlayerPageFigures* k = page_of(killer)) OfferRival(k->favourite_victim, victim, count);
    if (PlayerPageFigures* v = page_of(victim)) OfferRival(v->nemesis, killer, count);
  });
  Statement name = db.Prepare("SELECT name FROM players WHERE id = ?1");
  for (PlayerPageFigures& player : players) {
    std::stable_sort(player.weapons.begin(), player.weapons.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (PlayerPageFigures::Rival* rival : {&player.favourite_victim, &player.nemesis}) {
      if (rival->id == 0) continue;
      name.Bind(1, rival->id);
      if (name.Step()) {
        rival->name = name.Bytes(0);
        name.Run();
      }
    }
  }
}

}  // namespace

namespace {

// Where a night or a level stands on a player page: the newest night first
// (by the date of its first run, then the order the history took them in),
// its levels in order.
struct RowKey {
  std::string first_run;
  int64_t log = 0, level = 0, number = 0;
  bool operator<(const RowKey& other) const {
    if (first_run != other.first_run) return first_run > other.first_run;
    if (log != other.log) return log > other.log;
    if (level != other.level) return level < other.level;
    return number < other.number;
  }
};

// What is gathered of one player of the log before the least count decides.
struct Gathered {
  PlayerPageFigures figures;
  std::vector<std::pair<RowKey, PlayerPageFigures::Night>> nights;
  std::vector<std::pair<RowKey, PlayerPageFigures::Level>> levels;
  int64_t awards[std::size(kAwardTitles)] = {};
};

}  // namespace

PlayerPages ReadPlayerPages(HistoryDb& db, const PlayerPagesInput& input) {
  PlayerPages pages;
  int64_t log = 0;
  {
    Statement last = db.Prepare("SELECT log FROM last_run WHERE id = 1");
    if (last.Step()) log = last.Int(0);
  }
  if (log == 0) return pages;
  struct {
    std::string name, last_run, overview, prefix, first_run;
    int64_t run = 0;
  } night;
  {
    Statement row = db.Prepare(
        "SELECT name, last_run, overview, prefix, first_run, run FROM logs WHERE id = ?1");
    row.Bind(1, log);
    if (!row.Step()) return pages;
    night = {row.Bytes(0), row.Bytes(1), row.IsNull(2) ? "" : row.Bytes(2), row.Bytes(3),
             row.Bytes(4), row.Int(5)};
    row.Run();
  }
  // The runs that last wrote each page prefix and each overview name.
  std::map<std::string, int64_t> prefix_run, overview_run;
  {
    Statement owners = db.Prepare("SELECT prefix, max(run) FROM logs GROUP BY prefix");
    while (owners.Step()) prefix_run[owners.Bytes(0)] = owners.Int(1);
    Statement overviews = db.Prepare(
        "SELECT overview, max(run) FROM logs WHERE overview IS NOT NULL GROUP BY overview");
    while (overviews.Step()) overview_run[overviews.Bytes(0)] = overviews.Int(1);
  }
  std::unordered_map<std::string, int64_t> ids;
  {
    Statement names = db.Prepare("SELECT id, name FROM players");
    while (names.Step()) ids.emplace(names.Bytes(1), names.Int(0));
  }
  // The night's kills are summed on a thread of their own while the rest is
  // read; `ids` stays as it is until then.
  NightKillSums night_kills;
  std::exception_ptr night_kills_failure;
  std::thread night_kills_thread;
  auto sum_night_kills = [&] {
    try {
      if (input.night != nullptr) SumNightKills(*input.night, ids, night_kills);
    } catch (...) {
      night_kills_failure = std::current_exception();
    }
  };
  try {
    if (input.threads > 1) night_kills_thread = std::thread(sum_night_kills);
  } catch (const std::system_error&) {
    // no thread to spare: summed here
  }
  if (!night_kills_thread.joinable()) sum_night_kills();
  struct Joined {
    std::thread& thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } joined{night_kills_thread};

  // The run's own night, from the figures its rows were written from.
  std::map<int64_t, Gathered> gathered;
  std::map<int64_t, PlayerPageFigures::Night> tonight;
  const bool summaries_stand = prefix_run[night.prefix] == night.run;
  if (input.night != nullptr) {
    for (const LevelFigures& level : *input.night) {
      if (level.page == 0) continue;
      const std::string summary =
          summaries_stand ? night.prefix + IntBare(level.page) + "s.htm" : std::string();
      std::vector<int64_t> numbered;  // the ids by player number
      for (const PlayerFigures& player : level.players) {
        auto id = ids.find(player.name);
        numbered.push_back(id != ids.end() ? id->second : 0);
        if (id == ids.end()) continue;
        Gathered& g = gathered[id->second];
        g.figures.id = id->second;
        g.figures.name = player.name;
        PlayerPageFigures::Night& n = tonight[id->second];
        ++n.levels;
        n.kills += player.kills;
        n.deaths += player.deaths;
        n.suicides += player.suicides;
        n.frags += player.frags;
        PlayerPageFigures::Level row;
        row.date = night.last_run;
        row.log_name = night.name;
        row.title = level.title;
        row.level = level.page;
        row.summary = summary;
        row.kills = player.kills;
        row.deaths = player.deaths;
        row.suicides = player.suicides;
        row.frags = player.frags;
        row.efficiency = player.efficiency;
        row.has_ping = player.has_ping;
        row.ping = player.ping;
        g.levels.emplace_back(RowKey{night.first_run, log, level.page, player.number},
                              std::move(row));
      }
      if (!input.awards) continue;
      for (const Award& award : level.awards) {
        if (award.group != "general") continue;
        const auto* title = std::find(std::begin(kAwardTitles), std::end(kAwardTitles), award.title);
        if (title == std::end(kAwardTitles)) continue;
        for (int holder : award.holders) {
          const int64_t id = numbered[static_cast<size_t>(holder - 1)];
          if (id != 0) ++gathered[id].awards[title - std::begin(kAwardTitles)];
        }
      }
    }
  }
  const bool overview_stands = !night.overview.empty() && overview_run[night.overview] == night.run;
  for (auto& [id, n] : tonight) {
    Gathered& g = gathered[id];
    PlayerPageFigures::Totals& t = g.figures.all_time;
    t = {1, n.levels, n.kills, n.deaths, n.suicides, n.frags};
    n.log_name = night.name;
    n.date = night.last_run;
    if (overview_stands) n.overview = night.overview;
    g.nights.emplace_back(RowKey{night.first_run, log, 0, 0}, n);
  }

  // The other nights, from the history (none on the history's first night):
  // their rows are found by their logs
  // (the unary plus keeps SQLite from going through every row of these
  // players by the index of players, this night's among them).
  bool other_nights = false;
  {
    Statement other = db.Prepare("SELECT 1 FROM logs WHERE id <> ?1 LIMIT 1");
    other.Bind(1, log);
    other_nights = other.Step();
    if (other_nights) other.Run();
  }
  const std::string others =
      "(lp.log < ?1 OR lp.log > ?1) AND +lp.player IN (SELECT player FROM level_players WHERE "
      "log = ?1)";
  if (other_nights) {
    Statement totals = db.Prepare(
        "SELECT lp.player, count(DISTINCT lp.log), count(*), sum(lp.kills), sum(lp.deaths), "
        "sum(lp.suicides), sum(lp.frags) FROM level_players lp WHERE " + others +
        " GROUP BY lp.player");
    totals.Bind(1, log);
    while (totals.Step()) {
      auto g = gathered.find(totals.Int(0));
      if (g == gathered.end()) continue;
      PlayerPageFigures::Totals& t = g->second.figures.all_time;
      t.nights += totals.Int(1);
      t.levels += totals.Int(2);
      t.kills += totals.Int(3);
      t.deaths += totals.Int(4);
      t.suicides += totals.Int(5);
      t.frags += totals.Int(6);
    }
  }
  std::unordered_map<int64_t, Gathered*> kept;  // the players the least count keeps
  for (auto& [id, g] : gathered) {
    const PlayerPageFigures::Totals& t = g.figures.all_time;
    if (t.kills + t.deaths < input.least) continue;
    kept[id] = &g;
    pages.links.Add(g.figures.name, id);
  }
  if (other_nights) {
    Statement nights = db.Prepare(
        "SELECT lp.player, l.name, l.last_run, l.overview, l.run, count(*), sum(lp.kills), "
        "sum(lp.deaths), sum(lp.suicides), sum(lp.frags), l.first_run, l.id FROM level_players lp "
        "JOIN logs l ON l.id = lp.log WHERE " + others + " GROUP BY lp.player, lp.log");
    nights.Bind(1, log);
    while (nights.Step()) {
      auto g = kept.find(nights.Int(0));
      if (g == kept.end()) continue;
      PlayerPageFigures::Night n;
      n.log_name = nights.Bytes(1);
      n.date = nights.Bytes(2);
      if (!nights.IsNull(3)) {
        std::string overview = nights.Bytes(3);
        if (overview_run[overview] == nights.Int(4)) n.overview = std::move(overview);
      }
      n.levels = nights.Int(5);
      n.kills = nights.Int(6);
      n.deaths = nights.Int(7);
      n.suicides = nights.Int(8);
      n.frags = nights.Int(9);
      g->second->nights.emplace_back(RowKey{nights.Bytes(10), nights.Int(11), 0, 0}, std::move(n));
    }
    Statement levels = db.Prepare(
        "SELECT lp.player, l.last_run, l.name, lv.title, l.prefix, l.run, lp.level, lp.kills, "
        "lp.deaths, lp.suicides, lp.frags, lp.efficiency, lp.ping, l.first_run, l.id, lp.number "
        "FROM level_players lp JOIN logs l ON l.id = lp.log JOIN levels lv ON lv.log = lp.log AND "
        "lv.level = lp.level WHERE " + others);
    levels.Bind(1, log);
    while (levels.Step()) {
      auto g = kept.find(levels.Int(0));
      if (g == kept.end()) continue;
      PlayerPageFigures::Level level;
      level.date = levels.Bytes(1);
      level.log_name = levels.Bytes(2);
      level.title = levels.Bytes(3);
      const std::string prefix = levels.Bytes(4);
      level.level = levels.Int(6);
      if (prefix_run[prefix] == levels.Int(5)) level.summary = prefix + IntBare(level.level) + "s.htm";
      level.kills = levels.Int(7);
      level.deaths = levels.Int(8);
      level.suicides = levels.Int(9);
      level.frags = levels.Int(10);
      level.efficiency = levels.Int(11);
      level.has_ping = !levels.IsNull(12);
      if (level.has_ping) level.ping = levels.Int(12);
      g->second->levels.emplace_back(
          RowKey{levels.Bytes(13), levels.Int(14), level.level, levels.Int(15)}, std::move(level));
    }
    if (input.awards) {
      Statement won = db.Prepare(kAwardsQuery);
      won.Bind(1, log);
      while (won.Step()) {
        auto g = kept.find(won.Int(0));
        if (g == kept.end()) continue;
        for (size_t a = 0; a < std::size(kAwardTitles); ++a) {
          g->second->awards[a] += won.Int(static_cast<int>(a) + 1);
        }
      }
    }
  }

  std::map<std::string, int64_t> ratings;
  if (input.ratings != nullptr) {
    for (const PlayerFileRecord& record : *input.ratings) {
      ratings.emplace(std::string(record.name.data(), record.name.size()), record.rating);
    }
  }
  for (auto& [id, g] : gathered) {
    if (kept.count(id) == 0) continue;
    PlayerPageFigures player = std::move(g.figures);
    auto rating = ratings.find(RecordKey(player.name));
    if (rating != ratings.end()) {
      player.has_rating = true;
      player.rating = rating->second;
    }
    // Every key differs, so rows already in order (a player of one night)
    // need no sort.
    auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(g.nights.begin(), g.nights.end(), by_key)) {
      std::sort(g.nights.begin(), g.nights.end(), by_key);
    }
    for (auto& row : g.nights) player.nights.push_back(std::move(row.second));
    if (!std::is_sorted(g.levels.begin(), g.levels.end(), by_key)) {
      std::sort(g.levels.begin(), g.levels.end(), by_key);
    }
    player.levels.reserve(g.levels.size());
    for (auto& row : g.levels) player.levels.push_back(std::move(row.second));
    for (size_t a = 0; a < std::size(kAwardTitles); ++a) {
      if (g.awards[a] > 0) player.awards.emplace_back(kAwardTitles[a], g.awards[a]);
    }
    std::stable_sort(player.awards.begin(), player.awards.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    pages.players.push_back(std::move(player));
  }
  if (night_kills_thread.joinable()) night_kills_thread.join();
  if (night_kills_failure) std::rethrow_exception(night_kills_failure);
  ReadKillsOfPlayers(db, log, input, night_kills, pages.players);
  // A rival is linked when this run writes his page or an earlier one did.
  for (const PlayerPageFigures& player : pages.players) {
    for (const PlayerPageFigures::Rival* rival : {&player.favourite_victim, &player.nemesis}) {
      if (rival->id == 0 || pages.links.Find(rival->name) != nullptr) continue;
      if (FileExists(input.html_folder + "/" + PlayerPageName(rival->id))) {
        pages.links.Add(rival->name, rival->id);
      }
    }
  }
  return pages;
}

}  // namespace fragsum
