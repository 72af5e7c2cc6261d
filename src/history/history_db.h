// plrdata/history.db, the SQLite database of every night read: the
// connection, its prepared statements and the failures its errors give.
// The tables are described in doc/history.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace fragsum {

// The schema version this program writes and reads (PRAGMA user_version).
constexpr int kHistoryVersion = 1;
// PRAGMA application_id of a history: "FSUM".
constexpr int32_t kHistoryApplicationId = 0x4653554D;

// Raises the failure for the SQLite result `code` on the database at
// `path`: a full disk or file size limit 61, a locked database 55, a file
// that is not a database 54, a damaged one 72, others by their host error.
[[noreturn]] void FailForHistory(int code, sqlite3* db, const std::string& path);

// A prepared statement; each failing step raises FailForHistory.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql, const std::string* path);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds parameter `index` (1-based).
  Statement& Bind(int index, int64_t value);
  Statement& BindBlob(int index, std::string_view bytes);
  Statement& BindText(int index, std::string_view text);
  Statement& BindNull(int index);
  // Steps once: true while a row stands. After the last row (or for a
  // statement without rows) the statement is reset, its bindings kept.
  bool Step();
  // Steps to the end.
  void Run();
  // Columns of the row standing (0-based).
  int64_t Int(int column) const;
  bool IsNull(int column) const;
  std::string Bytes(int column) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  const std::string* path_ = nullptr;
};

// An open history. Open checks what is there before anything is written:
// a file that is not a database, a database of another program, one of a
// newer version, a damaged or a locked one are failures, and the file is
// left as it is. A missing file is made with the tables.
class HistoryDb {
 public:
  HistoryDb() = default;
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  void Open(const std::string& path);
  // For a history Open found missing or empty: makes its tables (a commit
  // of its own, synced).
  void CreateTablesIfNew();
  // Opens an existing history to read only (no table is made, no write).
  void OpenToRead(const std::string& path);
  bool IsOpen() const { return db_ != nullptr; }
  // Closes; SQLite copies what the write-ahead log holds into the database
  // and removes the log (unless a commit asked it to keep the log).
  void Close();
  // Closes a database found damaged without writing to it, and removes the
  // files SQLite made beside it if none were there before.
  void CloseUntouched();
  // After a commit: the pages stay in the write-ahead log when the database
  // is closed, to be copied in by the next run while it reads its log.
  void KeepLogOnClose();

  // Runs SQL without rows.
  void Exec(std::string_view sql);
  Statement Prepare(std::string_view sql) { return Statement(db_, sql, &path_); }
  // PRAGMA quick_check of the tables every run reads whole: a damaged
  // database is failure 72.
  void QuickCheck();

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  void CheckHeader();
  sqlite3* db_ = nullptr;
  std::string path_;
  bool side_files_there_ = false;  // the -wal or -shm file was there at the open
  bool new_ = false;               // the tables are still to be made
};

}  // namespace fragsum
