#include "history/history_writer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "base/failure.h"
#include "base/number_forms.h"
#include "consoletext/readable_char.h"
#include "playerdb/file_io.h"

namespace fragsum {

namespace {

// The tables that hold a log's rows; each has a column "log" and a twin
// "kept_<name>" that keeps the rows a run replaced until players.dat is
// known to hold that run.
constexpr const char* kLogTables[] = {"levels", "level_players", "weapons", "kills",
                                      "categories", "specials", "best"};
// Those of them with a row per level, and those the configuration gives.
// The kills and the three best are the night's, written at the finish.
constexpr const char* kLevelTables[] = {"levels", "level_players", "specials"};
constexpr const char* kConfigurationTables[] = {"weapons", "categories"};

constexpr size_t kHashReadSize = size_t{1} << 20;
// Kill rows a statement inserts at once: SQLite's work for a statement is
// shared by all its rows.
constexpr int kKillRows = 64;

// Console bytes in their readable form (the glyphs as their look-alikes,
// control bytes left out), as the JSON files' "text" fields give them.
std::string ReadableText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    const char readable = ReadableConsoleChar(static_cast<unsigned char>(c));
    if (readable != 0) text += readable;
  }
  return text;
}

}  // namespace

std::string HashText(const Hash128& hash) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (uint64_t half : {hash.high, hash.low}) {
    for (int shift = 60; shift >= 0; shift -= 4) text += kHex[(half >> shift) & 15];
  }
  return text;
}

std::string HistoryConfigText(const std::string& configuration_bytes) {
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) Fail(kOutOfMemory, "out of memory");
  XXH3_128bits_reset(state);
  XXH3_128bits_update(state, configuration_bytes.data(), configuration_bytes.size());
  static const char kVersion[] = "fragsum " FRAGSUM_VERSION;
  XXH3_128bits_update(state, kVersion, sizeof kVersion);
  const XXH128_hash_t h = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  return HashText({h.low64, h.high64});
}

struct HistoryWriter::Names {
  std::unordered_map<std::string, int64_t> ids;
};

// The night's kills: the figures of the levels the history holds of the
// log with their players' ids (gathered by Complete, which may have to look
// an id up in the history), and from them the cells by weapon, killer and
// victim, summed and in the order of the kills table's key (SortKills,
// which needs no history).
struct HistoryWriter::NightKills {
  std::vector<const LevelFigures*> levels;
  std::vector<std::vector<int64_t>> ids;  // per level: by player number, 0 for none
  std::vector<int64_t> players;           // the players' ids by place, in order
  // (weapon * places + killer's place) * places + victim's place, and count
  std::vector<std::pair<uint64_t, int64_t>> cells;
};

struct HistoryWriter::Statements {
  Statement find_player, add_player, add_level, add_level_player, add_special;
};

HistoryWriter::HistoryWriter(const Configuration& config) : config_(config) {}

HistoryWriter::~HistoryWriter() {
  StopThread();
  if (kills_thread_.joinable()) {
    GiveKillsTheirTurn(KillsTurn::kQuit);
    kills_thread_.join();
  }
  statements_.reset();
  bool refused = false;
  if (failure_) {
    try {
      std::rethrow_exception(failure_);
    } catch (const Failure& failure) {
      refused = failure.number == kDatabaseDamaged || failure.number == kNotADatabase;
    } catch (...) {
    }
  }
  if (refused) {
    db_.CloseUntouched();
  } else {
    db_.Close();
  }
}

void HistoryWriter::StopThread() {
  if (!thread_.joinable()) return;
  quit_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  thread_.join();
}

void HistoryWriter::Open(const std::string& db_path, const std::string& players_path) {
  db_.Open(db_path);
  // A lock another program holds shows here, before the log is read; the
  // thread takes the lock for the run.
  db_.Exec("BEGIN IMMEDIATE");
  db_.Exec("ROLLBACK");
  // The commit writes only to the write-ahead log; the pages reach the
  // database in the next run, on this thread, while the log is read.
  db_.Exec("PRAGMA wal_autocheckpoint=0");
  if (!HashWholeFile(players_path, players_before_)) FailForErrno(errno, false, players_path);
  names_ = std::make_unique<Names>();
  thread_ = std::thread([this] { Work(); });
}

void HistoryWriter::Start(const HistoryLog& log) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ = log;
    started_ = true;
  }
  ready_.notify_all();
}

void HistoryWriter::Add(std::unique_ptr<LevelFigures> level) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    queue_.push_back(std::move(level));
  }
  ready_.notify_all();
}

void HistoryWriter::Work() {
  try {
    Begin();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return started_ || closed_; });
      if (!started_) return;
    }
    FindLog();
    for (;;) {
      std::unique_ptr<LevelFigures> level;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (quit_) return;
        if (queue_.empty()) return;
        level = std::move(queue_.front());
        queue_.pop_front();
      }
      if (last_level_ == nullptr || level->page == last_level_->page) {
        last_level_ = std::move(level);
      } else if (level->page > last_level_->page) {
        WriteLevel(*last_level_);
        last_level_ = std::move(level);
      } else {
        WriteLevel(*level);
      }
    }
  } catch (...) {
    failure_ = std::current_exception();
    std::lock_guard<std::mutex> lock(mutex_);
    failed_ = true;
    queue_.clear();
  }
}

void HistoryWriter::Begin() {
  // The last run's pages go from the write-ahead log into the database
  // (as far as no reader holds them back).
  // A new history's tables are made here, while the log is counted.
  db_.CreateTablesIfNew();
  // A damaged database is found before anything is written to it.
  db_.QuickCheck();
  db_.Exec("PRAGMA wal_checkpoint(PASSIVE)");
  db_.Exec("BEGIN IMMEDIATE");
  Settle();
  statements_ = std::make_unique<Statements>();
  Statements& s = *statements_;
  s.find_player = db_.Prepare("SELECT id FROM players WHERE name = ?1");
  s.add_player = db_.Prepare("INSERT INTO players(name, text) VALUES(?1, ?2)");
  s.add_level = db_.Prepare("INSERT INTO levels VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  s.add_level_player =
      db_.Prepare("INSERT INTO level_players VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  s.add_special = db_.Prepare("INSERT INTO specials VALUES(?1, ?2, ?3, ?4, ?5)");
}

void HistoryWriter::Settle() {
  Statement last = db_.Prepare("SELECT log, players_before, players_after, kept FROM last_run");
  if (!last.Step()) return;
  const int64_t log = last.Int(0);
  const std::string before = last.Bytes(1);
  const std::string after = last.Bytes(2);
  // -1: the log was new; else its rows from this level on were replaced
  // (0: all, with the configuration's).
  const int64_t kept_from = last.Int(3);
  last.Run();
  if (before != after && HashText(players_before_) == before) {
    // players.dat is still the file from before the last run: that run
    // was stopped between its commit and players.dat's rename, so its rows
    // go and the log's rows as they were come back.
    auto drop = [&](const std::string& table, const char* where) {
      Statement statement = db_.Prepare("DELETE FROM " + table + " WHERE " + where);
      statement.Bind(1, log).Bind(2, kept_from).Run();
    };
    if (kept_from < 0) {
      for (const char* table : kLogTables) drop(table, "log = ?1");
      drop("logs", "id = ?1");
    } else {
      for (const char* table : kLevelTables) drop(table, "log = ?1 AND level >= ?2");
      if (kept_from < INT64_MAX) drop("kills", "log = ?1");
      drop("best", "log = ?1");
      if (kept_from == 0) {
        for (const char* table : kConfigurationTables) drop(table, "log = ?1");
      }
      drop("logs", "id = ?1");
      db_.Exec("INSERT INTO logs SELECT * FROM kept_logs");
      for (const char* table : kLogTables) {
        db_.Exec(std::string("INSERT INTO ") + table + " SELECT * FROM kept_" + table);
      }
    }
  }
  db_.Exec("DELETE FROM kept_logs");
  for (const char* table : kLogTables) db_.Exec(std::string("DELETE FROM kept_") + table);
  db_.Exec("DELETE FROM last_run");
}

void HistoryWriter::FindLog() {
  // The logs the history holds, by length: the log is one of them when its
  // first bytes hash as one of them did, the longest such.
  struct Known {
    int64_t id, length;
    std::string hash, first_run, config;
    int64_t levels;
  };
  std::vector<Known> known;
  {
    Statement logs = db_.Prepare(
        "SELECT id, length, hash, first_run, config, levels FROM logs ORDER BY length, id");
    while (logs.Step()) {
      // An empty log is no log's first bytes.
      if (logs.Int(1) > 0 && logs.Int(1) <= log_.length) {
        known.push_back(
            {logs.Int(0), logs.Int(1), logs.Bytes(2), logs.Bytes(3), logs.Bytes(4), logs.Int(5)});
      }
    }
  }
  const int fd = ::open(log_.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailForErrno(errno, false, log_.path);
  XXH3_state_t* state = XXH3_createState();
  if (state == nullptr) {
    ::close(fd);
    Fail(kOutOfMemory, "out of memory");
  }
  XXH3_128bits_reset(state);
  std::unique_ptr<char[]> buf(new char[kHashReadSize]);
  int64_t done = 0;
  size_t next = 0;
  const Known* match = nullptr;
  auto check_stops = [&] {
    for (; next < known.size() && known[next].length == done; ++next) {
      const XXH128_hash_t h = XXH3_128bits_digest(state);
      if (HashText({h.low64, h.high64}) == known[next].hash) match = &known[next];
    }
  };
  int err = 0;
  check_stops();
  while (done < log_.length && !quit_) {
    int64_t want = std::min<int64_t>(static_cast<int64_t>(kHashReadSize), log_.length - done);
    if (next < known.size()) want = std::min(want, known[next].length - done);
    const ssize_t n = ReadAt(fd, buf.get(), static_cast<size_t>(want), static_cast<off_t>(done));
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    XXH3_128bits_update(state, buf.get(), static_cast<size_t>(n));
    done += n;
    check_stops();
  }
  const XXH128_hash_t whole = XXH3_128bits_digest(state);
  XXH3_freeState(state);
  ::close(fd);
  if (err != 0) FailForErrno(err, false, log_.path);
  if (quit_) return;
  ends_mid_line_ = log_.length > 0 && WholeLinesLength(log_.path, log_.length) < log_.length;
  log_hash_ = HashText({whole.low64, whole.high64});
  if (match != nullptr) {
    log_id_ = match->id;
    first_run_ = match->first_run;
    replacing_ = true;
    // With the same configuration, the levels that ended before the bytes
    // the history read are the same levels: their rows stay. The last of
    // them may have gone on, so it is written again, and so is all of a
    // log read as it was. A log read with another configuration is
    // written anew.
    if (match->config == log_.config) {
      keep_below_ = match->length == log_.length && match->hash == log_hash_
                        ? INT64_MAX
                        : std::max<int64_t>(match->levels, 1);
    }
    KeepAndClearLog(log_id_, keep_below_);
    if (keep_below_ > 0) return;  // the weapons and categories stay too
  } else {
    first_run_ = log_.run_date;
    Statement add = db_.Prepare(
        "INSERT INTO logs(name, text, prefix, length, hash, first_run, last_run, levels, played, "
        "players, kills, suicides, run, config) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6, 0, 0, 0, 0, 0, 0, "
        "?7)");
    add.BindBlob(1, log_.name).BindText(2, ReadableText(log_.name)).BindBlob(3, log_.prefix);
    add.Bind(4, log_.length).BindText(5, log_hash_).BindText(6, log_.run_date);
    add.BindText(7, log_.config).Run();
    log_id_ = sqlite3_last_insert_rowid(db_.handle());
  }
  // The names of the weapons and special categories, as the configuration
  // of this run gives them.
  Statement weapon = db_.Prepare("INSERT INTO weapons VALUES(?1, ?2, ?3)");
  for (size_t w = 1; w < config_.WeaponList.size(); ++w) {
    weapon.Bind(1, log_id_).Bind(2, static_cast<int64_t>(w)).BindBlob(3, config_.WeaponList[w]).Run();
  }
  Statement category = db_.Prepare("INSERT INTO categories VALUES(?1, ?2, ?3)");
  for (size_t c = 0; c + 1 < config_.SpecialCategory.size(); ++c) {
    category.Bind(1, log_id_).Bind(2, static_cast<int64_t>(c)).BindBlob(3, config_.SpecialCategory[c]);
    category.Run();
  }
}

void HistoryWriter::KeepAndClearLog(int64_t log, int64_t from_level) {
  Statement keep_log = db_.Prepare("INSERT INTO kept_logs SELECT * FROM logs WHERE id = ?1");
  keep_log.Bind(1, log).Run();
  auto move = [&](const std::string& table, const char* where) {
    Statement keep = db_.Prepare("INSERT INTO kept_" + table + " SELECT * FROM " + table +
                                 " WHERE " + where);
    keep.Bind(1, log).Bind(2, from_level).Run();
    Statement drop = db_.Prepare("DELETE FROM " + table + " WHERE " + where);
    drop.Bind(1, log).Bind(2, from_level).Run();
  };
  if (from_level < INT64_MAX) {
    for (const char* table : kLevelTables) move(table, "log = ?1 AND level >= ?2");
    move("kills", "log = ?1");
  }
  move("best", "log = ?1");
  if (from_level == 0) {
    for (const char* table : kConfigurationTables) move(table, "log = ?1");
  }
}

int64_t HistoryWriter::PlayerId(const std::string& name) {
  auto found = names_->ids.find(name);
  if (found != names_->ids.end()) return found->second;
  Statements& s = *statements_;
  int64_t id = 0;
  s.find_player.BindBlob(1, name);
  if (s.find_player.Step()) {
    id = s.find_player.Int(0);
    s.find_player.Run();
  } else {
    s.add_player.BindBlob(1, name).BindText(2, ReadableText(name)).Run();
    id = sqlite3_last_insert_rowid(db_.handle());
  }
  names_->ids.emplace(name, id);
  return id;
}

void HistoryWriter::WriteLevel(const LevelFigures& level) {
  const int64_t page = level.page;
  if (page < 0) return;
  if (page < keep_below_) return;  // its rows stay
  if (static_cast<size_t>(page) >= written_.size()) written_.resize(static_cast<size_t>(page) + 1);
  if (written_[page]) {
    for (const char* table : kLevelTables) {
      Statement drop =
          db_.Prepare(std::string("DELETE FROM ") + table + " WHERE log = ?1 AND level = ?2");
      drop.Bind(1, log_id_).Bind(2, page).Run();
    }
  } else {
    written_[page] = true;
  }
  Statements& s = *statements_;
  std::string page_name = log_.prefix;
  AppendIntBare(page_name, page);
  page_name += ".htm";
  s.add_level.Bind(1, log_id_).Bind(2, page).BindBlob(3, page_name).BindBlob(4, level.title);
  s.add_level.BindText(5, ReadableText(level.title))
      .Bind(6, static_cast<int64_t>(level.players.size()))
      .Bind(7, level.total_kills)
      .Bind(8, level.total_suicides)
      .Run();
  // Player numbers run from 1 in player order.
  std::vector<int64_t> ids(level.players.size() + 1, 0);
  for (const PlayerFigures& p : level.players) {
    if (p.number < 1 || static_cast<size_t>(p.number) >= ids.size()) continue;
    ids[p.number] = PlayerId(p.name);
    s.add_level_player.Bind(1, log_id_).Bind(2, page).Bind(3, p.number).Bind(4, ids[p.number]);
    s.add_level_player.Bind(5, p.kills).Bind(6, p.deaths).Bind(7, p.suicides).Bind(8, p.frags);
    s.add_level_player.Bind(9, p.rank).Bind(10, p.efficiency);
    if (p.has_ping) {
      s.add_level_player.Bind(11, p.ping);
    } else {
      s.add_level_player.BindNull(11);
    }
    s.add_level_player.Run();
  }
  auto id_of = [&ids](int number) {
    return number >= 1 && static_cast<size_t>(number) < ids.size() ? ids[number] : 0;
  };
  s.add_special.Bind(1, log_id_).Bind(2, page);
  for (const SpecialCounts& special : level.specials) {
    s.add_special.Bind(3, special.category);
    for (const SpecialCounts::Count& count : special.counts) {
      s.add_special.Bind(4, id_of(count.player)).Bind(5, count.count).Run();
    }
  }
}

std::vector<bool> HistoryWriter::HeldLevels() {
  std::vector<bool> held;
  Statement levels = db_.Prepare("SELECT level FROM levels WHERE log = ?1");
  levels.Bind(1, log_id_);
  while (levels.Step()) {
    const int64_t level = levels.Int(0);
    if (level < 0 || level >= int64_t{1} << 20) continue;
    if (static_cast<size_t>(level) >= held.size()) held.resize(static_cast<size_t>(level) + 1);
    held[static_cast<size_t>(level)] = true;
  }
  return held;
}

void HistoryWriter::SortKills() {
  NightKills& night = *night_kills_;
  // The players by place in the order of their ids, so that the cells' keys
  // sort as the rows do.
  std::vector<int64_t>& players = night.players;
  players.assign(1, 0);
  for (const std::vector<int64_t>& ids : night.ids) {
    players.insert(players.end(), ids.begin(), ids.end());
  }
  std::sort(players.begin(), players.end());
  players.erase(std::unique(players.begin(), players.end()), players.end());
  const uint64_t places = players.size();
  auto place_of = [&players](int64_t id) {
    return static_cast<uint64_t>(std::lower_bound(players.begin(), players.end(), id) -
                                 players.begin());
  };
  std::vector<std::pair<uint64_t, int64_t>>& cells = night.cells;
  uint64_t weapons = 0;
  size_t cell_count = 0;
  for (const LevelFigures* level : night.levels) {
    for (const WeaponKills& weapon : level->weapons) cell_count += weapon.cells.size();
  }
  cells.reserve(cell_count);
  std::vector<uint64_t> place;
  for (size_t l = 0; l < night.levels.size(); ++l) {
    const std::vector<int64_t>& ids = night.ids[l];
    place.resize(ids.size());
    for (size_t n = 0; n < ids.size(); ++n) place[n] = place_of(ids[n]);
    auto place_of_number = [&place](int number) {
      return number >= 1 && static_cast<size_t>(number) < place.size() ? place[number] : place[0];
    };
    for (const WeaponKills& weapon : night.levels[l]->weapons) {
      const uint64_t w = static_cast<uint16_t>(weapon.weapon);
      weapons = std::max(weapons, w + 1);
      for (const WeaponKills::Cell& cell : weapon.cells) {
        cells.emplace_back(
            (w * places + place_of_number(cell.killer)) * places + place_of_number(cell.victim),
            cell.count);
      }
    }
  }
  // Sorted by the key's digits from the lowest (the key is under the
  // weapons times the places squared), then each key's counts summed; a
  // cell that sums to nothing is no row.
  std::vector<std::pair<uint64_t, int64_t>> spare(cells.size());
  constexpr int kDigitBits = 11;
  constexpr uint64_t kDigits = uint64_t{1} << kDigitBits;
  const int key_bits = std::bit_width(weapons * places * places);
  for (int shift = 0; shift < key_bits; shift += kDigitBits) {
    auto digit = [shift](const std::pair<uint64_t, int64_t>& cell) {
      return static_cast<size_t>((cell.first >> shift) & (kDigits - 1));
    };
    std::vector<size_t> starts(kDigits + 1, 0);
    for (const auto& cell : cells) ++starts[digit(cell) + 1];
    for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
    for (const auto& cell : cells) spare[starts[digit(cell)]++] = cell;
    cells.swap(spare);
  }
  spare = {};
  size_t kept = 0;
  for (size_t at = 0; at < cells.size();) {
    const uint64_t key = cells[at].first;
    int64_t count = 0;
    for (; at < cells.size() && cells[at].first == key; ++at) count += cells[at].second;
    if (count > 0) cells[kept++] = {key, count};
  }
  cells.resize(kept);
}

void HistoryWriter::InsertKills() {
  if (at_step_) at_step_("kills");
  const NightKills& night = *night_kills_;
  const std::vector<std::pair<uint64_t, int64_t>>& cells = night.cells;
  const uint64_t players = night.players.size();
  struct Kill {
    int64_t weapon, killer, victim, count;
  };
  auto kill_at = [&](size_t n) {
    const uint64_t key = cells[n].first;
    return Kill{static_cast<int64_t>(key / players / players),
                night.players[key / players % players], night.players[key % players],
                cells[n].second};
  };
  std::string many = "INSERT INTO kills VALUES";
  for (int k = 0; k < kKillRows; ++k) {
    const int at = 2 + 4 * k;
    many += k == 0 ? "" : ",";
    many += "(?1, ?" + std::to_string(at) + ", ?" + std::to_string(at + 1) + ", ?" +
            std::to_string(at + 2) + ", ?" + std::to_string(at + 3) + ")";
  }
  Statement add_many = db_.Prepare(many);
  Statement add_one = db_.Prepare("INSERT INTO kills VALUES(?1, ?2, ?3, ?4, ?5)");
  size_t done = 0;
  add_many.Bind(1, log_id_);
  for (; done + kKillRows <= cells.size(); done += kKillRows) {
    for (int k = 0; k < kKillRows; ++k) {
      const Kill kill = kill_at(done + static_cast<size_t>(k));
      const int at = 2 + 4 * k;
      add_many.Bind(at, kill.weapon).Bind(at + 1, kill.killer).Bind(at + 2, kill.victim);
      add_many.Bind(at + 3, kill.count);
    }
    add_many.Run();
  }
  add_one.Bind(1, log_id_);
  for (; done < cells.size(); ++done) {
    const Kill kill = kill_at(done);
    add_one.Bind(2, kill.weapon).Bind(3, kill.killer).Bind(4, kill.victim).Bind(5, kill.count);
    add_one.Run();
  }
}

void HistoryWriter::Complete(const std::string& players_now, const std::vector<LevelFigures>& night,
                             bool sort_on_a_thread) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  if (last_level_ != nullptr && !ends_mid_line_) WriteLevel(*last_level_);
  const std::vector<bool> held = HeldLevels();
  // A log read again as it was keeps its kills; else they are the sum over
  // the levels the history now holds of it, sorted on a thread from now on
  // and written by WriteKillsAside.
  kills_due_ = keep_below_ < INT64_MAX;
  night_kills_ = std::make_unique<NightKills>();
  // The night's figures, from the figures of the levels the history holds
  // of the log (its rows were written from them): its levels, those with
  // players, the distinct players, the kills of other players, the
  // suicides, and the three best by frags (ties in the order the players
  // first appear).
  struct Total {
    int64_t frags = 0, kills = 0, deaths = 0, first = INT64_MAX;
  };
  std::unordered_map<int64_t, Total> totals;
  int64_t levels = 0, played = 0, kills = 0, suicides = 0;
  for (const LevelFigures& level : night) {
    if (level.page < 0 || static_cast<size_t>(level.page) >= held.size() || !held[level.page]) {
      continue;
    }
    ++levels;
    if (!level.players.empty()) ++played;
    kills += level.total_kills - level.total_suicides;
    suicides += level.total_suicides;
    std::vector<int64_t>* ids = nullptr;
    if (kills_due_ && level.page >= 1) {
      night_kills_->levels.push_back(&level);
      ids = &night_kills_->ids.emplace_back(level.players.size() + 1, 0);
    }
    for (const PlayerFigures& p : level.players) {
      if (p.number < 1 || static_cast<size_t>(p.number) > level.players.size()) continue;
      const int64_t id = PlayerId(p.name);
      if (ids != nullptr) (*ids)[p.number] = id;
      Total& t = totals[id];
      t.frags += p.frags;
      t.kills += p.kills;
      t.deaths += p.deaths;
      t.first = std::min<int64_t>(t.first, int64_t{level.page} * 1000 + p.number);
    }
  }
  Statement log_row = db_.Prepare(
      "UPDATE logs SET name = ?2, text = ?3, prefix = ?4, overview = ?5, length = ?6, hash = ?7, "
      "last_run = ?8, config = ?9, run = (SELECT max(run) + 1 FROM logs), levels = ?10, "
      "played = ?11, players = ?12, kills = ?13, suicides = ?14 WHERE id = ?1");
  log_row.Bind(1, log_id_).BindBlob(2, log_.name).BindText(3, ReadableText(log_.name));
  log_row.BindBlob(4, log_.prefix);
  if (log_.overview.empty()) {
    log_row.BindNull(5);
  } else {
    log_row.BindBlob(5, log_.overview);
  }
  log_row.Bind(6, log_.length).BindText(7, log_hash_).BindText(8, log_.run_date);
  log_row.BindText(9, log_.config).Bind(10, levels).Bind(11, played);
  log_row.Bind(12, static_cast<int64_t>(totals.size())).Bind(13, kills).Bind(14, suicides).Run();
  std::vector<std::pair<int64_t, const Total*>> ranked;
  for (const auto& [id, total] : totals) ranked.emplace_back(id, &total);
  const size_t places = std::min<size_t>(3, ranked.size());
  auto before = [](const std::pair<int64_t, const Total*>& a,
                   const std::pair<int64_t, const Total*>& b) {
    if (a.second->frags != b.second->frags) return a.second->frags > b.second->frags;
    return a.second->first < b.second->first;
  };
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(places),
                    ranked.end(), before);
  Statement best = db_.Prepare("INSERT INTO best VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  for (size_t place = 0; place < places; ++place) {
    const Total& t = *ranked[place].second;
    best.Bind(1, log_id_).Bind(2, static_cast<int64_t>(place + 1)).Bind(3, ranked[place].first);
    best.Bind(4, t.frags).Bind(5, t.kills).Bind(6, t.deaths).Run();
  }
  Hash128 after;
  if (!HashWholeFile(players_now, after)) FailForErrno(errno, false, players_now);
  Statement record = db_.Prepare("INSERT INTO last_run VALUES(1, ?1, ?2, ?3, ?4)");
  record.Bind(1, log_id_).BindText(2, HashText(players_before_)).BindText(3, HashText(after));
  record.Bind(4, replacing_ ? std::min<int64_t>(keep_below_, INT64_MAX) : -1).Run();
  if (kills_due_ && sort_on_a_thread) {
    try {
      kills_thread_ = std::thread([this] { SortAndInsertKills(); });
    } catch (const std::system_error&) {
      // sorted and written by WriteKillsAside, as without a thread to spare
    }
  }
}

void HistoryWriter::SortAndInsertKills() {
  try {
    SortKills();
  } catch (...) {
    kills_failure_ = std::current_exception();
  }
  KillsTurn turn;
  {
    std::unique_lock<std::mutex> lock(kills_mutex_);
    kills_ready_.wait(lock, [this] { return kills_turn_ != KillsTurn::kWaiting; });
    turn = kills_turn_;
  }
  if (turn != KillsTurn::kAside || kills_failure_) return;
  try {
    InsertKills();
  } catch (...) {
    kills_failure_ = std::current_exception();
  }
}

void HistoryWriter::GiveKillsTheirTurn(KillsTurn turn) {
  {
    std::lock_guard<std::mutex> lock(kills_mutex_);
    kills_turn_ = turn;
  }
  kills_ready_.notify_all();
}

void HistoryWriter::WriteKillsAside(bool on_a_thread) {
  if (!kills_due_) return;
  kills_due_ = false;
  if (!kills_thread_.joinable()) {
    SortKills();
    InsertKills();
    return;
  }
  GiveKillsTheirTurn(on_a_thread ? KillsTurn::kAside : KillsTurn::kHere);
  if (on_a_thread) return;
  kills_thread_.join();
  if (kills_failure_) std::rethrow_exception(kills_failure_);
  InsertKills();
}

void HistoryWriter::AwaitKills() {
  if (kills_thread_.joinable()) {
    // Not given their turn yet: the run ends before they are written.
    if (kills_due_) GiveKillsTheirTurn(KillsTurn::kQuit);
    kills_thread_.join();
  }
  if (kills_failure_) std::rethrow_exception(kills_failure_);
}

void HistoryWriter::Commit() {
  WriteKillsAside(false);
  AwaitKills();
  db_.Exec("COMMIT");
  committed_ = true;
  db_.KeepLogOnClose();
}

}  // namespace fragsum
