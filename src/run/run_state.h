// The run-wide state: what the driver decides at start-up, the level being
// read, the level table, and the files of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "playerdb/player_database.h"

namespace fragsum {

class Screen;

enum class Pass { kCounting, kWriting };

// One level of the log: its title and the players found in the counting pass.
struct LevelEntry {
  std::string name;
  int16_t player_count = 0;
};

struct RunState {
  // Every file of the run is named relative to this directory ("" is the
  // current directory).
  std::string work_dir;

  std::string LogFileName;
  std::string PageFilePrefix = "level";
  Pass pass = Pass::kCounting;
  int16_t LevelIndex = -1;
  int16_t LevelCount = 1;
  float LevelLineNumber = 0;
  float StartTime = 0;

  // Entries 0..LevelCount; entry LevelCount is never filled.
  std::vector<LevelEntry> LevelTable;

  // The last kept speech and chat lines; never reset.
  std::string LastSpeechLine;
  std::string LastChatLine;

  // The files of the run.
  TextReader log;            // the log, shared by the driver, level boundaries and ping blocks
  std::string log_path;      // the file actually opened for LogFileName
  // The log's length when the pre-count opened it: both passes read that
  // many bytes, so lines appended meanwhile wait for the next run.
  int64_t log_length = -1;
  TextWriter page;           // the page of the current level
  TextWriter out;            // <prefix>OUT.txt
  TextWriter showline_out;   // showline.tmp while the level is read
  TextReader showline_in;    // showline.tmp while the report reads it
  PlayerDatabase players;    // plrdata/players.dat

  Screen* screen = nullptr;

  std::string Path(const std::string& name) const { return JoinPath(work_dir, name); }
};

}  // namespace fragsum
