// The run's night in plrdata/history.db: the log, its levels as their
// reports give them, the players, the kills and the special counts. The rows
// are written by a thread of the writer's own in one transaction while the
// log is read, and the transaction is committed at the finish, just before
// players.dat is renamed in; a run that fails or is stopped before leaves
// the history as it was.
//
// A log whose last line the engine is still writing gets its rows without
// its last level, which the next run over the grown log writes.
//
// A kill between the commit and players.dat's rename leaves a history one
// run ahead of players.dat. The history therefore records the players.dat
// before and after its last run (their hashes); a run that finds players.dat
// still the file from before rolls that last run back, with the rows of the
// log it replaced, which it keeps until then.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/configuration.h"
#include "history/history_db.h"
#include "html/level_figures.h"
#include "playerdb/booked_logs.h"

namespace fragsum {

// The log of the run as the history keeps it.
struct HistoryLog {
  std::string path;     // the file the run reads (a streamed log's copy)
  int64_t length = 0;   // the bytes the run reads
  std::string name;     // the log as it was named, as the overview names it
  std::string prefix;   // the page file prefix
  std::string overview; // the overview page the run writes; empty for none
  std::string run_date; // "YYYY-MM-DD"
  // What else the figures depend on: the configuration's bytes and the
  // program's version, hashed (HistoryConfigText).
  std::string config;
};

// The text of logs.config for a configuration's bytes.
std::string HistoryConfigText(const std::string& configuration_bytes);

class HistoryWriter {
 public:
  explicit HistoryWriter(const Configuration& config);
  // Stops the thread; an uncommitted transaction is rolled back.
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Under the run's lock, before the log is read: opens the history at
  // `db_path` (see HistoryDb::Open for what is refused) and takes its write
  // lock. `players_path` is players.dat as the run finds it.
  void Open(const std::string& db_path, const std::string& players_path);

  // Once the log's length is known: the thread starts, checks the database,
  // settles the last run against players.dat, finds the log among those the
  // history holds (by the hash of its first bytes, as bookings once does)
  // and writes the levels handed to it.
  void Start(const HistoryLog& log);

  // A finished level's figures, in any order, from any thread; a level
  // handed over again replaces its rows.
  void Add(std::unique_ptr<LevelFigures> level);

  // At the finish, every level handed over: waits for the thread and raises
  // its failure; then the log's row and the record of this run, with
  // `players_now` the file that will be players.dat. The night's kills,
  // summed over the figures `night` of the levels the history holds of the
  // log, are sorted from now on (on a thread of the writer's own when
  // `sort_on_a_thread`) and left to WriteKillsAside; `night` must stay as it
  // is until AwaitKills.
  void Complete(const std::string& players_now, const std::vector<LevelFigures>& night,
                bool sort_on_a_thread = false);

  // After Complete, once the run is done reading the history: the night's
  // kills are written, on a thread of the writer's own when `on_a_thread`
  // (the history is not to be used until AwaitKills), else here.
  void WriteKillsAside(bool on_a_thread);

  // Waits for the night's kills and raises their failure (a failure in
  // sorting them too); before WriteKillsAside, they are left unwritten.
  void AwaitKills();

  // After Complete: the night's kills written or awaited, commits. A failure leaves the
  // history as it was.
  void Commit();

  HistoryDb& db() { return db_; }

  // Called with "kills" where the night's kills begin, on whichever thread
  // writes them; for tests.
  void SetStepHook(std::function<void(const char* step)> hook) { at_step_ = std::move(hook); }

 private:
  void Work();
  void Begin();
  void Settle();
  void FindLog();
  void WriteLevel(const LevelFigures& level);
  std::vector<bool> HeldLevels();
  // The night's kills: sorted from the levels Complete gathered (no use of
  // the history), then inserted. Complete starts a thread that sorts them
  // and waits for its turn (WriteKillsAside): to insert them, or to leave
  // that to the run's thread, or to end.
  void SortKills();
  void InsertKills();
  enum class KillsTurn : uint8_t { kWaiting, kAside, kHere, kQuit };
  void SortAndInsertKills();
  void GiveKillsTheirTurn(KillsTurn turn);
  int64_t PlayerId(const std::string& name);
  void KeepAndClearLog(int64_t log, int64_t from_level);
  void StopThread();

  const Configuration& config_;
  HistoryDb db_;
  Hash128 players_before_;
  HistoryLog log_;
  int64_t log_id_ = 0;      // the log's row (0 until FindLog)
  bool replacing_ = false;  // the log was in the history: its replaced rows are kept
  // The levels below this one are the history's already (the log read again
  // as it was, or grown, with the same configuration): their rows stay.
  int64_t keep_below_ = 0;
  std::string first_run_;   // the date of the log's first run
  std::string log_hash_;    // the hash of the bytes read, as hex
  std::vector<bool> written_;  // levels written, by page number
  // The last level handed over, written once a later one comes or at the
  // finish; not at all when the log ends in a line the engine has not
  // finished (`ends_mid_line_`): that level is written by the run that reads
  // it whole, so that no piece of a name ever becomes a player.
  std::unique_ptr<LevelFigures> last_level_;
  bool ends_mid_line_ = false;
  struct Names;
  std::unique_ptr<Names> names_;
  struct NightKills;
  std::unique_ptr<NightKills> night_kills_;
  struct Statements;
  std::unique_ptr<Statements> statements_;

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::unique_ptr<LevelFigures>> queue_;
  bool started_ = false;  // Start has given the log
  bool closed_ = false;   // every level has been handed over, or the run ends
  bool failed_ = false;   // the thread has failed: levels handed over go
  std::atomic<bool> quit_{false};
  std::exception_ptr failure_;
  bool committed_ = false;
  // Set by Complete: the night's kills are still to be written.
  bool kills_due_ = false;
  std::thread kills_thread_;
  std::mutex kills_mutex_;
  std::condition_variable kills_ready_;
  KillsTurn kills_turn_ = KillsTurn::kWaiting;
  std::exception_ptr kills_failure_;
  std::function<void(const char* step)> at_step_;
};

// The hash as the history writes it: 32 hex digits, the high half first.
std::string HashText(const Hash128& hash);

}  // namespace fragsum
