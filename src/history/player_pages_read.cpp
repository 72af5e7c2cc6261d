// A page of a night or a level is linked only where it still shows that
// night: a later run under the same page prefix (or overview name) has
// written its own pages over it.
#include "history/player_pages_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "base/number_forms.h"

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
// levels the history holds, by the rules of the level pages: the best value
// of the level's players (the lowest from 1000 down for the last three),
// every player with it a holder, in levels where someone died; the suicide
// award only where someone took his own life.
constexpr const char* kAwardsQuery =
    "WITH mine AS (SELECT DISTINCT log, level FROM level_players WHERE player IN "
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

}  // namespace

PlayerPages ReadPlayerPages(HistoryDb& db, const PlayerPagesInput& input) {
  PlayerPages pages;
  int64_t log = 0;
  {
    Statement last = db.Prepare("SELECT log FROM last_run WHERE id = 1");
    if (last.Step()) log = last.Int(0);
  }
  if (log == 0) return pages;

  // The players of the log, with their figures over every night.
  Statement players = db.Prepare(
      "SELECT p.id, p.name, count(DISTINCT lp.log), count(*), sum(lp.kills), sum(lp.deaths), "
      "sum(lp.suicides), sum(lp.frags) FROM level_players lp JOIN players p ON p.id = lp.player "
      "WHERE lp.player IN (SELECT player FROM level_players WHERE log = ?1) GROUP BY p.id "
      "ORDER BY p.id");
  players.Bind(1, log);
  while (players.Step()) {
    PlayerPageFigures player;
    player.id = players.Int(0);
    player.name = players.Bytes(1);
    player.all_time = {players.Int(2), players.Int(3), players.Int(4),
                       players.Int(5), players.Int(6), players.Int(7)};
    if (player.all_time.kills + player.all_time.deaths < input.least) continue;
    pages.links.Add(player.name, player.id);
    pages.players.push_back(std::move(player));
  }

  std::map<std::string, int64_t> ratings;
  if (input.ratings != nullptr) {
    for (const PlayerFileRecord& record : *input.ratings) {
      ratings.emplace(std::string(record.name.data(), record.name.size()), record.rating);
    }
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

  Statement nights = db.Prepare(
      "SELECT l.name, l.last_run, l.overview, l.run, count(*), sum(lp.kills), sum(lp.deaths), "
      "sum(lp.suicides), sum(lp.frags) FROM level_players lp JOIN logs l ON l.id = lp.log "
      "WHERE lp.player = ?1 GROUP BY lp.log ORDER BY l.first_run DESC, l.id DESC");
  Statement levels = db.Prepare(
      "SELECT l.last_run, l.name, lv.title, l.prefix, l.run, lp.level, lp.kills, lp.deaths, "
      "lp.suicides, lp.frags, lp.efficiency, lp.ping FROM level_players lp JOIN logs l ON l.id = "
      "lp.log JOIN levels lv ON lv.log = lp.log AND lv.level = lp.level WHERE lp.player = ?1 "
      "ORDER BY l.first_run DESC, l.id DESC, lp.level, lp.number");
  Statement weapons = db.Prepare(
      "SELECT w.name, sum(k.count) FROM kills k JOIN weapons w ON w.log = k.log AND w.weapon = "
      "k.weapon WHERE k.killer = ?1 AND k.victim <> ?1 GROUP BY w.name ORDER BY 2 DESC, w.name");
  Statement victim = db.Prepare(
      "SELECT k.victim, p.name, sum(k.count) c FROM kills k JOIN players p ON p.id = k.victim "
      "WHERE k.killer = ?1 AND k.victim <> ?1 GROUP BY k.victim ORDER BY c DESC, k.victim LIMIT 1");
  Statement nemesis = db.Prepare(
      "SELECT k.killer, p.name, sum(k.count) c FROM kills k JOIN players p ON p.id = k.killer "
      "WHERE k.victim = ?1 AND k.killer <> ?1 GROUP BY k.killer ORDER BY c DESC, k.killer LIMIT 1");
  std::map<int64_t, std::vector<int64_t>> awards;
  if (input.awards) {
    Statement won = db.Prepare(kAwardsQuery);
    won.Bind(1, log);
    while (won.Step()) {
      std::vector<int64_t>& times = awards[won.Int(0)];
      for (int c = 1; c <= 8; ++c) times.push_back(won.Int(c));
    }
  }
  // A rival is linked when this run writes his page or an earlier one did.
  auto link_rival = [&](const PlayerPageFigures::Rival& rival) {
    if (rival.id == 0 || pages.links.Find(rival.name) != nullptr) return;
    if (FileExists(input.html_folder + "/" + PlayerPageName(rival.id))) {
      pages.links.Add(rival.name, rival.id);
    }
  };
  for (PlayerPageFigures& player : pages.players) {
    auto rating = ratings.find(RecordKey(player.name));
    if (rating != ratings.end()) {
      player.has_rating = true;
      player.rating = rating->second;
    }
    nights.Bind(1, player.id);
    while (nights.Step()) {
      PlayerPageFigures::Night night;
      night.log_name = nights.Bytes(0);
      night.date = nights.Bytes(1);
      if (!nights.IsNull(2)) {
        std::string overview = nights.Bytes(2);
        if (overview_run[overview] == nights.Int(3)) night.overview = std::move(overview);
      }
      night.levels = nights.Int(4);
      night.kills = nights.Int(5);
      night.deaths = nights.Int(6);
      night.suicides = nights.Int(7);
      night.frags = nights.Int(8);
      player.nights.push_back(std::move(night));
    }
    levels.Bind(1, player.id);
    while (levels.Step()) {
      PlayerPageFigures::Level level;
      level.date = levels.Bytes(0);
      level.log_name = levels.Bytes(1);
      level.title = levels.Bytes(2);
      const std::string prefix = levels.Bytes(3);
      level.level = levels.Int(5);
      if (prefix_run[prefix] == levels.Int(4)) {
        level.summary = prefix + IntBare(level.level) + "s.htm";
      }
      level.kills = levels.Int(6);
      level.deaths = levels.Int(7);
      level.suicides = levels.Int(8);
      level.frags = levels.Int(9);
      level.efficiency = levels.Int(10);
      level.has_ping = !levels.IsNull(11);
      if (level.has_ping) level.ping = levels.Int(11);
      player.levels.push_back(std::move(level));
    }
    weapons.Bind(1, player.id);
    while (weapons.Step()) player.weapons.emplace_back(weapons.Bytes(0), weapons.Int(1));
    victim.Bind(1, player.id);
    if (victim.Step()) {
      player.favourite_victim = {victim.Int(0), victim.Bytes(1), victim.Int(2)};
      victim.Run();
    }
    nemesis.Bind(1, player.id);
    if (nemesis.Step()) {
      player.nemesis = {nemesis.Int(0), nemesis.Bytes(1), nemesis.Int(2)};
      nemesis.Run();
    }
    auto won = awards.find(player.id);
    if (won != awards.end()) {
      for (size_t a = 0; a < won->second.size(); ++a) {
        if (won->second[a] > 0) player.awards.emplace_back(kAwardTitles[a], won->second[a]);
      }
      std::stable_sort(player.awards.begin(), player.awards.end(),
                       [](const auto& x, const auto& y) { return x.second > y.second; });
    }
  }
  for (const PlayerPageFigures& player : pages.players) {
    link_rival(player.favourite_victim);
    link_rival(player.nemesis);
  }
  return pages;
}

}  // namespace fragsum
