// What a recogniser may touch besides the configuration and the level tables:
// the pass, the shared log reader, the page of the level being read, the
// showline lines of that level and the player file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "playerdb/player_database.h"

namespace fragsum {

enum class Pass { kCounting, kWriting };

// The lines the showline filters claimed in one level, in log order, as read
// from the log. Held in one byte buffer so that collecting them allocates
// nothing once the buffer has grown.
class ShowlineLines {
 public:
  void Add(std::string_view line) {
    bytes_.append(line);
    ends_.push_back(bytes_.size());
  }
  void Clear() {
    bytes_.clear();
    ends_.clear();
  }
  size_t Count() const { return ends_.size(); }
  std::string_view Line(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  void Swap(ShowlineLines& other) {
    bytes_.swap(other.bytes_);
    ends_.swap(other.ends_);
  }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
};

struct RecogniseContext {
  Pass pass = Pass::kCounting;
  TextReader* log = nullptr;            // ping blocks read on from the shared reader
  TextWriter* page = nullptr;           // speech and chat of the level being read
  TextWriter* showline_out = nullptr;   // showline.tmp of the level being read
  ShowlineLines showline;               // the same lines, for the level's report
  PlayerDatabase* players = nullptr;    // kills are booked here
  // The kills and suicides of lines that start before this byte of the log
  // were booked by an earlier run (bookings once): they are counted in
  // already_booked instead of being booked again.
  int64_t book_from = 0;
  int64_t already_booked = 0;
  // Lines that start at or after this byte are not booked (bookings once):
  // the log's last line without a line end, which the engine may not have
  // finished writing. The run that reads it whole books it.
  int64_t book_until = INT64_MAX;

  // Books a kill of the current log line, unless an earlier run did.
  void BookKill(std::string_view killer, std::string_view victim) {
    const int64_t line_start = log != nullptr ? log->line_start() : -1;
    if (book_from > 0 && line_start < book_from) {
      ++already_booked;
      return;
    }
    if (line_start >= book_until) return;
    players->RecordKill(killer, victim, line_start);
  }

  // The last kept speech and chat lines, for the repeat filter; never reset.
  std::string LastSpeechLine;
  std::string LastChatLine;

  // A level read on its own, ahead of the levels before it, starts with both
  // last lines empty and notes here the first line of each kind it keeps:
  // the level reads as it would in turn unless that line repeats the last
  // line of the levels before.
  bool note_first_lines = false;
  std::string FirstSpeechLine;
  std::string FirstChatLine;
};

}  // namespace fragsum
