#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/held_effects.h"

namespace fragsum {

// The numbers of a date text "MM-DD-YYYY": characters 1-2, 4-5 and 7-10,
// each read as a text value (a part the text is too short for is 0).
struct DateTextParts {
  float month = 0;
  float day = 0;
  float year = 0;
};
DateTextParts SplitDateText(const std::string& date_text);

// The day number of a date text "MM-DD-YYYY":
// (month - 1) * 31 + day + (year - 1997) * 366.
float TodayDayNumber(const std::string& date_text);

// One record of plrdata/players.dat as the file holds it.
struct PlayerFileRecord {
  std::array<char, 20> name;  // raw console bytes, padded with blanks
  int32_t kills;
  int32_t deaths;
  int32_t rating;
  int32_t day;
};

// The whole records of the player file, record n at [n - 1]; at most 32767,
// and a partial record at the end is not one (as PlayerDatabase reads it).
// Host errors are raised as failures.
std::vector<PlayerFileRecord> ReadPlayerFile(const std::string& path);

// plrdata/players.dat: the players kept across runs. See player_database.cpp
// for the record format.
class PlayerDatabase {
 public:
  PlayerDatabase() = default;
  ~PlayerDatabase();
  PlayerDatabase(const PlayerDatabase&) = delete;
  PlayerDatabase& operator=(const PlayerDatabase&) = delete;

  // Opens the file, creating it empty when missing; `today` is
  // TodayDayNumber of the run. A symbolic link in its place is refused.
  void Open(const std::string& path, float today);
  // Puts the bookings into the file and closes; failures are raised.
  void Close();
  // Closes without raising (the error handler), keeping what was booked.
  void CloseQuietly();
  // For a caller that puts the new file in place itself: writes the
  // bookings whole into spare_path() and gives true, or gives false when
  // there are none (the file then stays as it is). Failures are raised, and
  // name the spare.
  bool WriteSpare();
  std::string spare_path() const { return path_ + ".new"; }
  // Closes once the spare has been renamed into place (or when nothing was
  // booked), writing nothing.
  void CloseWithoutWriting();
  // Closes dropping every booking of the run: the file stays as it was
  // before the run (a file this run created is removed again).
  void Abandon();
  bool IsOpen() const;
  // Whether the run has booked anything since the file was opened.
  bool HasBookings() const { return fd_ >= 0 && changed_; }

  // Test hook: the new file stops being written after `bytes` bytes, as on a
  // disk that fills up (negative: no stop).
  void SetWriteStopForTest(int64_t bytes) { write_stop_ = bytes; }

  // The record number of a name (1-based), appending a record for a new one.
  int16_t FindPlayerRecord(std::string_view name);
  // Books one kill (a suicide when both names are equal), of the log line
  // that starts at byte `line_start` of the log (-1: not known).
  void RecordKill(std::string_view killer, std::string_view victim, int64_t line_start = -1);

  // The bookings made since the file was opened.
  int64_t booked_count() const { return booked_count_; }
  // One past the start of the latest log line booked (0 for none): every
  // line that starts before it has been booked.
  int64_t booked_through() const { return booked_through_; }

  // A file kept in step with this one (plrdata/booked.dat): when Close or
  // CloseQuietly writes the bookings, `commit` is called with the synced
  // spare, which then becomes players.dat, before it is renamed in. A host
  // error it returns fails the writing, and the old players.dat stays. (A
  // caller of WriteSpare puts the record in place itself.)
  void SetCompanion(std::function<int(const std::string& players_now)> commit) {
    companion_ = std::move(commit);
  }

  // From now on bookings are recorded in `held` under `sink` instead of being
  // made; null makes them again. ApplyHeld makes one recorded booking.
  void Hold(HeldEffects* held, HeldSink sink) {
    held_ = held;
    sink_ = sink;
  }
  void ApplyHeld(std::string_view booking);

 private:
  // One record as the program works on it; the file holds its 36-byte form.
  struct Record {
    char name[20];
    int32_t kills;
    int32_t deaths;
    int32_t rating;
    int32_t day;
  };

  // Books one kill; `same_name` tells whether the whole names are one (a
  // suicide), which their first 20 bytes, all a booking keeps, cannot tell.
  void Book(std::string_view killer, std::string_view victim, bool same_name);
  void RecordKill(std::string_view killer, std::string_view victim, bool same_name,
                  int64_t line_start);
  int32_t LookUp(const char* key) const;
  void AddToIndex(int32_t record_number);
  int32_t Append(const Record& record);
  void MarkChanged() { changed_ = true; }
  int32_t Day() const;
  Record NewRecord(const char* key) const;
  int WriteOut(std::string& failed_path);
  int WriteSpareFile();
  int WriteNewFile(int fd);
  void Reset();

  int fd_ = -1;
  std::string path_;
  bool created_ = false;     // this run created the file
  unsigned mode_ = 0;        // the permission bits of the file
  int64_t write_stop_ = -1;  // see SetWriteStopForTest
  float today_ = 0;
  // The day field of this run's records, and whether it fits 32 bits.
  int32_t day_ = 0;
  bool day_fits_ = true;
  // The whole records of the file, record n at [n - 1], at most 32767 of them.
  std::vector<Record> records_;
  // True when the file already holds 32767 whole records: no name can be added.
  bool full_ = false;
  // Open-addressing table of record numbers (0 = empty slot), hashed on the
  // 20-byte name field; holds the first record of each name field.
  std::vector<int32_t> index_;
  // A booking changed the records since they were read.
  bool changed_ = false;
  std::string io_buffer_;
  char killer_key_[20];
  char victim_key_[20];
  HeldEffects* held_ = nullptr;
  HeldSink sink_ = HeldSink::kPage;
  std::string held_booking_;
  int64_t booked_count_ = 0;
  int64_t booked_through_ = 0;
  std::function<int(const std::string&)> companion_;
};

}  // namespace fragsum
