// plrdata/booked.dat: the logs whose kills players.dat already holds, so
// that a run over a log booked before books only the lines added since. See
// booked_logs.cpp for the file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_file.h"

struct XXH3_state_s;

namespace fragsum {

// A 128-bit hash of some bytes.
struct Hash128 {
  uint64_t low = 0;
  uint64_t high = 0;
  bool operator==(const Hash128&) const = default;
};

// The hash of the first `length` bytes of the file at `path`; false when the
// file cannot be read or is shorter.
bool HashFilePrefix(const std::string& path, int64_t length, Hash128& hash);

// The hash of a whole file; a missing file hashes as an empty one. False
// when the file is there but cannot be read.
bool HashWholeFile(const std::string& path, Hash128& hash);

// How much of the first `length` bytes of the log at `path` is whole lines:
// the bytes up to and with its last CR or LF, 0 when it has none. The engine
// writes a line in pieces, so the bytes after the last line end can be a
// line it has not finished yet; a byte 26 there is no end of the log, as it
// may be a name's gold digit, the last byte written so far. A log that
// cannot be read is raised as a failure.
int64_t WholeLinesLength(const std::string& path, int64_t length);

class BookedLogs : public ReadObserver {
 public:
  BookedLogs() = default;
  ~BookedLogs() override;
  BookedLogs(const BookedLogs&) = delete;
  BookedLogs& operator=(const BookedLogs&) = delete;

  // The most logs the record keeps; the oldest are dropped beyond it.
  static constexpr size_t kMaxLogs = 1000;

  struct Entry {
    int64_t length = 0;  // bytes of the log booked
    Hash128 hash;        // the hash of those bytes
  };

  // Reads the record at `path` for the player file at `players_path`. A
  // record that is missing, damaged or written for another players.dat is
  // read as empty; the returned text then says why (empty when the record
  // was read as it stands, or when neither file is there yet). A record or
  // players.dat that is there but cannot be read (an I/O error, no read
  // permission) is raised as a failure: read as empty, the log would be
  // booked a second time.
  std::string Load(const std::string& path, const std::string& players_path);
  // The read of the record fails as on a disk that cannot be read; for tests.
  void FailReadForTest() { fail_read_ = true; }

  // After Load: hashes the log as a reader reads it from its start (the
  // reader shows this object its reads, TextReader::ObserveReads), so that
  // the log need not be read a second time for it.
  void StartHashing();
  void Read(int64_t offset, const char* bytes, size_t size) override;

  // Hashes the first `length` bytes of the log, reading whatever the reads
  // shown since StartHashing left out (the whole log when there was none),
  // and finds the longest recorded log that it begins with. Returns that
  // length: the lines that start before it are booked already; 0 when no
  // recorded log fits. A log that cannot be read is raised as a failure.
  int64_t Match(const std::string& log_path, int64_t length);

  // Writes the record with the log booked through `through` bytes into
  // spare_path(), synced. `players_now` is the file that will be players.dat
  // once the record is in place (its spare, renamed in just after the
  // record, or players.dat itself when unchanged). Returns 0 or the host
  // error (the spare is then removed).
  int WriteSpare(const std::string& players_now, int64_t through);
  std::string spare_path() const { return path_ + ".new"; }
  // WriteSpare, then the spare renamed over the record. Returns 0 or the
  // host error; the old record then stays as it was.
  int Commit(const std::string& players_now, int64_t through);

  // The entries as a run after the load sees them, oldest first.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::string path_;
  std::string log_path_;
  bool fail_read_ = false;
  Hash128 players_before_;  // players.dat as the load found it
  std::vector<Entry> entries_;
  void Hash(const char* bytes, size_t size);

  XXH3_state_s* state_ = nullptr;  // the hash of the log's first hashed_ bytes
  int64_t hashed_ = 0;
  std::vector<int64_t> stops_;     // the recorded lengths, sorted
  size_t next_stop_ = 0;           // the first of them beyond hashed_
  int matched_ = -1;         // the entry the log begins with, or -1
  int64_t log_length_ = -1;  // the log's length hashed by Match
  Hash128 log_hash_;         // the hash of those bytes
};

}  // namespace fragsum
