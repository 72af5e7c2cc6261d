#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fragsum {

// The day number of a date text "MM-DD-YYYY":
// (month - 1) * 31 + day + (year - 1997) * 366.
float TodayDayNumber(const std::string& date_text);

// plrdata/players.dat: the players kept across runs. See player_database.cpp
// for the record format.
class PlayerDatabase {
 public:
  PlayerDatabase() = default;
  ~PlayerDatabase();
  PlayerDatabase(const PlayerDatabase&) = delete;
  PlayerDatabase& operator=(const PlayerDatabase&) = delete;

  // Opens the file for random access, creating it when missing and never
  // truncating it; `today` is TodayDayNumber of the run.
  void Open(const std::string& path, float today);
  // Writes out what is buffered and closes; failures are raised.
  void Close();
  // Closes without raising (the error handler), keeping what was booked.
  void CloseQuietly();
  bool IsOpen() const;

  // The record number of a name (1-based), appending a record for a new one.
  int16_t FindPlayerRecord(std::string_view name);
  // Books one kill (a suicide when both names are equal).
  void RecordKill(std::string_view killer, std::string_view victim);

 private:
  int fd_ = -1;
  std::string path_;
  float today_ = 0;
  // Implementation state is added by the player file's own code.
};

}  // namespace fragsum
