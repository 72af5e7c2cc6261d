/*
 * Turns the history's rows into a list of nights for the pages: one pass over the logs fills the
 * figures, then one prepared query, run again for each night, adds its leaders in order of place.
 */
#include "history/history_read.h"

#include <map>

namespace fragsum {

std::vector<Night> ReadNights(HistoryDb& db) {
  std::vector<Night> nights;
  Statement logs = db.Prepare(
      "SELECT id, name, prefix, overview, first_run, last_run, length, levels, played, players, "
      "kills, suicides, run FROM logs ORDER BY first_run DESC, id DESC");
  // The overview file of a name shows the night the latest run read.
  std::map<std::string, int64_t> overview_run;
  {
    Statement owners = db.Prepare(
        "SELECT overview, max(run) FROM logs WHERE overview IS NOT NULL GROUP BY overview");
    while (owners.Step()) overview_run[owners.Bytes(0)] = owners.Int(1);
  }
  while (logs.Step()) {
    Night night;
    night.log = logs.Int(0);
    night.name = logs.Bytes(1);
    night.prefix = logs.Bytes(2);
    if (!logs.IsNull(3)) {
      std::string overview = logs.Bytes(3);
      // If runs 3 and 5 both recorded the same overview name, the map holds 5, so the night of run
      // 3 keeps an empty overview.
      if (overview_run[overview] == logs.Int(12)) night.overview = std::move(overview);
    }
    night.first_run = logs.Bytes(4);
    night.last_run = logs.Bytes(5);
    night.length = logs.Int(6);
    night.levels = logs.Int(7);
    night.played = logs.Int(8);
    night.players = logs.Int(9);
    night.kills = logs.Int(10);
    night.suicides = logs.Int(11);
    nights.push_back(std::move(night));
  }
  Statement best = db.Prepare(
      "SELECT best.player, players.name, best.frags, best.kills, best.deaths FROM best JOIN "
      "players ON players.id = best.player WHERE best.log = ?1 ORDER BY best.place");
  for (Night& night : nights) {
    // Binding again works because the loop below runs until Step returns false, which resets the
    // statement; SQLite refuses to bind one still standing on a row.
    best.Bind(1, night.log);
    while (best.Step()) {
      night.best.push_back({best.Int(0), best.Bytes(1), best.Int(2), best.Int(3), best.Int(4)});
    }
  }
  return nights;
}

}  // namespace fragsum
