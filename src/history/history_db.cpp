#include "history/history_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/failure.h"

namespace fragsum {

namespace {

// The tables of version 1; doc/history.md describes every column.
constexpr const char* kSchema[] = {
    "CREATE TABLE logs(id INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL, text TEXT NOT "
    "NULL, prefix BLOB NOT NULL, overview BLOB, length INTEGER NOT NULL, hash TEXT NOT NULL, "
    "first_run TEXT NOT NULL, last_run TEXT NOT NULL, levels INTEGER NOT NULL, played INTEGER NOT "
    "NULL, players INTEGER NOT NULL, kills INTEGER NOT NULL, suicides INTEGER NOT NULL, run INTEGER "
    "NOT NULL, config TEXT NOT NULL)",
    "CREATE TABLE players(id INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL UNIQUE, text "
    "TEXT NOT NULL)",
    "CREATE TABLE levels(log INTEGER NOT NULL, level INTEGER NOT NULL, page BLOB NOT NULL, title "
    "BLOB NOT NULL, title_text TEXT NOT NULL, players INTEGER NOT NULL, kills INTEGER NOT NULL, "
    "suicides INTEGER NOT NULL, PRIMARY KEY(log, level)) WITHOUT ROWID",
    "CREATE TABLE level_players(log INTEGER NOT NULL, level INTEGER NOT NULL, number INTEGER NOT "
    "NULL, player INTEGER NOT NULL, kills INTEGER NOT NULL, deaths INTEGER NOT NULL, suicides "
    "INTEGER NOT NULL, frags INTEGER NOT NULL, rank INTEGER NOT NULL, efficiency INTEGER NOT NULL, "
    "ping INTEGER, PRIMARY KEY(log, level, number)) WITHOUT ROWID",
    "CREATE INDEX level_players_of_player ON level_players(player)",
    "CREATE TABLE weapons(log INTEGER NOT NULL, weapon INTEGER NOT NULL, name BLOB NOT NULL, "
    "PRIMARY KEY(log, weapon)) WITHOUT ROWID",
    "CREATE TABLE kills(log INTEGER NOT NULL, weapon INTEGER NOT NULL, killer INTEGER NOT NULL, "
    "victim INTEGER NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(log, weapon, killer, victim)) "
    "WITHOUT ROWID",
    "CREATE TABLE categories(log INTEGER NOT NULL, category INTEGER NOT NULL, name BLOB NOT NULL, "
    "PRIMARY KEY(log, category)) WITHOUT ROWID",
    "CREATE TABLE specials(log INTEGER NOT NULL, level INTEGER NOT NULL, category INTEGER NOT "
    "NULL, player INTEGER NOT NULL, count INTEGER NOT NULL, PRIMARY KEY(log, level, category, "
    "player)) WITHOUT ROWID",
    "CREATE TABLE best(log INTEGER NOT NULL, place INTEGER NOT NULL, player INTEGER NOT NULL, "
    "frags INTEGER NOT NULL, kills INTEGER NOT NULL, deaths INTEGER NOT NULL, PRIMARY KEY(log, "
    "place)) WITHOUT ROWID",
    "CREATE TABLE last_run(id INTEGER PRIMARY KEY CHECK(id = 1), log INTEGER NOT NULL, "
    "players_before TEXT NOT NULL, players_after TEXT NOT NULL, kept INTEGER NOT NULL)",
    "CREATE TABLE kept_logs AS SELECT * FROM logs WHERE 0",
    "CREATE TABLE kept_levels AS SELECT * FROM levels WHERE 0",
    "CREATE TABLE kept_level_players AS SELECT * FROM level_players WHERE 0",
    "CREATE TABLE kept_weapons AS SELECT * FROM weapons WHERE 0",
    "CREATE TABLE kept_kills AS SELECT * FROM kills WHERE 0",
    "CREATE TABLE kept_categories AS SELECT * FROM categories WHERE 0",
    "CREATE TABLE kept_specials AS SELECT * FROM specials WHERE 0",
    "CREATE TABLE kept_best AS SELECT * FROM best WHERE 0",
};

// How long a lock another program holds is waited for.
constexpr int kBusyWaitMs = 1000;

// SQLite counts the memory it takes under a lock of its own on every
// allocation unless told not to, before its first use; nothing here reads
// the counts.
void LeaveOutMemoryCounts() {
  static const bool once = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)once;
}

}  // namespace

void FailForHistory(int code, sqlite3* db, const std::string& path) {
  const int primary = code & 0xff;
  const std::string reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const std::string kept = "; it is left as it is";
  switch (primary) {
    case SQLITE_FULL:
      Fail(kDiskFull, path + ": " + reason);
    case SQLITE_NOMEM:
      Fail(kOutOfMemory, "out of memory");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      Fail(kDatabaseLocked, path + ": the history is locked by another program (" + reason + ")" + kept);
    case SQLITE_NOTADB:
      Fail(kNotADatabase, path + ": not a history: the file is not an SQLite database" + kept);
    case SQLITE_CORRUPT:
      Fail(kDatabaseDamaged, path + ": the history is damaged (" + reason + ")" + kept);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      Fail(kPermissionDenied, path + ": " + reason);
    default:
      break;
  }
  const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
  if (err == ENOSPC || err == EDQUOT || err == EFBIG) Fail(kDiskFull, path + ": " + std::strerror(err));
  if (err != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
    Fail(FailureNumberForErrno(err, true), path + ": " + reason + ": " + std::strerror(err));
  }
  Fail(kPathFileAccess, path + ": " + reason);
}

Statement::Statement(sqlite3* db, std::string_view sql, const std::string* path)
    : db_(db), path_(path) {
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (rc != SQLITE_OK) FailForHistory(rc, db, *path);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), path_(other.path_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    path_ = other.path_;
  }
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  // An empty name is still a blob, not NULL.
  sqlite3_bind_blob64(stmt_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::BindText(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  sqlite3_reset(stmt_);
  if (rc != SQLITE_DONE) FailForHistory(rc, db_, *path_);
  return false;
}

void Statement::Run() {
  while (Step()) {
  }
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::Bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  const int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

HistoryDb::~HistoryDb() { Close(); }

void HistoryDb::Close() {
  if (db_ == nullptr) return;
  // A transaction still open is rolled back by the close.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void HistoryDb::KeepLogOnClose() {
  if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void HistoryDb::CloseUntouched() {
  if (db_ == nullptr) return;
  KeepLogOnClose();
  Close();
  if (!side_files_there_) {
    for (const char* side : {"-wal", "-shm"}) ::unlink((path_ + side).c_str());
  }
}

void HistoryDb::Exec(std::string_view sql) {
  Statement statement = Prepare(sql);
  statement.Run();
}

void HistoryDb::Open(const std::string& path) {
  path_ = path;
  // As the run's other files, the history is opened through no link, and
  // only a plain file is one.
  struct stat st;
  bool existed = true;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) FailForErrno(errno, true, path);
    existed = false;
  } else if (S_ISLNK(st.st_mode)) {
    FailForOwnFileErrno(ELOOP, true, path);
  } else if (S_ISDIR(st.st_mode)) {
    FailForErrno(EISDIR, true, path);
  } else if (!S_ISREG(st.st_mode)) {
    FailForErrno(EINVAL, true, path);
  }
  // SQLite would open a file it may not write read-only and fail only at
  // the first write, late in the run and with a reason of its own.
  if (existed && ::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    FailForErrno(errno, true, path);
  }
  const bool empty = !existed || st.st_size == 0;
  if (!empty) CheckHeader();
  struct stat side;
  side_files_there_ = ::lstat((path + "-wal").c_str(), &side) == 0 ||
                      ::lstat((path + "-shm").c_str(), &side) == 0;
  // The run's thread and the history's use the connection in turn, the
  // one waiting for the other, so SQLite need not lock it for each call.
  LeaveOutMemoryCounts();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
  if (!existed) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int err = db_ != nullptr ? sqlite3_system_errno(db_) : 0;
    Close();
    if (err != 0) FailForErrno(err, true, path);
    FailForHistory(rc, nullptr, path);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyWaitMs);
  // A file the check above let by that SQLite still opened read-only.
  if (sqlite3_db_readonly(db_, "main") == 1) {
    CloseUntouched();
    FailForErrno(EACCES, true, path);
  }
  new_ = empty;
  try {
    // Reading the list of tables writes nothing: a database locked or
    // damaged fails here untouched.
    Statement tables = Prepare("SELECT count(*) FROM sqlite_schema");
    tables.Run();
    Exec("PRAGMA synchronous=FULL");
  } catch (const Failure&) {
    CloseUntouched();
    throw;
  }
}

void HistoryDb::OpenToRead(const std::string& path) {
  path_ = path;
  LeaveOutMemoryCounts();
  const int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    Close();
    FailForHistory(rc, nullptr, path);
  }
  sqlite3_busy_timeout(db_, kBusyWaitMs);
}

// The header of an SQLite database (its first 100 bytes) says what it is
// before SQLite opens it, so a file that is not a history is never touched.
void HistoryDb::CheckHeader() {
  const std::string kept = "; it is left as it is";
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) FailForOwnFileErrno(errno, false, path_);
  unsigned char header[100];
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof header)) {
    const ssize_t n = ::read(fd, header + got, sizeof header - static_cast<size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  static const char kMagic[] = "SQLite format 3";
  if (got < static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    Fail(kNotADatabase, path_ + ": not a history: the file is not an SQLite database" + kept);
  }
  auto number_at = [&header](int at) {
    return static_cast<int64_t>(static_cast<int32_t>((uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
                                                     (uint32_t{header[at + 2]} << 8) | header[at + 3]));
  };
  const int64_t user_version = number_at(60);
  const int64_t application_id = number_at(68);
  if (application_id != kHistoryApplicationId) {
    Fail(kNotADatabase, path_ + ": not a history: an SQLite database of another program" + kept);
  }
  if (user_version > kHistoryVersion) {
    Fail(kNewerDatabase, path_ + ": the history is of version " + std::to_string(user_version) +
                             ", newer than this program reads (" + std::to_string(kHistoryVersion) +
                             ")" + kept);
  }
  if (user_version < 1) Fail(kDatabaseDamaged, path_ + ": the history has no version" + kept);
}

// A new history: the tables are committed straight into the database file
// (so its header names it a history of its version), then it goes to WAL
// mode, in which a program reading it never holds up a run's commit.
void HistoryDb::CreateTablesIfNew() {
  if (!new_) return;
  new_ = false;
  Exec("BEGIN");
  for (const char* sql : kSchema) Exec(sql);
  Exec("PRAGMA application_id=" + std::to_string(kHistoryApplicationId));
  Exec("PRAGMA user_version=" + std::to_string(kHistoryVersion));
  Exec("COMMIT");
  Exec("PRAGMA journal_mode=WAL");
}

void HistoryDb::QuickCheck() {
  // The tables every run reads whole; those of the levels grow with every
  // night, and SQLite finds a fault there where a run meets it.
  for (const char* table : {"sqlite_schema", "logs", "players", "best", "last_run", "weapons",
                            "categories"}) {
    Statement check = Prepare(std::string("PRAGMA quick_check(") + table + ")");
    std::string first;
    while (check.Step()) {
      std::string row = check.Bytes(0);
      if (row != "ok" && first.empty()) first = row;
    }
    if (!first.empty()) {
      Fail(kDatabaseDamaged, path_ + ": the history is damaged (" + first + "); it is left as it is");
    }
  }
}

}  // namespace fragsum
