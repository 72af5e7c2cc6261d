// html/ratings.htm: every player of the player file, highest rating first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "playerdb/player_database.h"

namespace fragsum {

// Writes the ratings page of `records` (record n at [n - 1]) to `page`, in
// the frame of the level pages with `body_tag`. `run_date` is the date of the
// run, which tells a day number's two dates apart where it can.
void WriteRatingsPage(TextWriter& page, const std::vector<PlayerFileRecord>& records,
                      std::string_view body_tag, const DateTextParts& run_date);

// The ratings page in a frame of its own: today's markup, readable on a
// phone, with the run's date, the count of players left out and a link to
// the overview page.
struct StandAloneRatings {
  int16_t least = 0;          // records with fewer kills plus deaths are left out
  std::string run_date;       // "YYYY-MM-DD"
  std::string overview_page;  // the overview's file name; empty when there is none
  bool nights_page = false;   // the history's html/nights.htm is linked
};
void WriteRatingsPage(TextWriter& page, const std::vector<PlayerFileRecord>& records,
                      const StandAloneRatings& frame, const DateTextParts& run_date);

// The date of a record's day number as the page shows it, "YYYY-MM-DD".
// Months count 31 days and years 366 in the day number, so December 26 to 31
// of one year give the numbers of January 1 to 6 of the next: such a number
// shows both dates, "1997-12-26 or 1998-01-01", when both lie on or before
// `run_date`; otherwise it shows the earlier alone.
std::string DayNumberText(int32_t day_number, const DateTextParts& run_date);
void AppendDayNumberText(std::string& out, int32_t day_number, const DateTextParts& run_date);

}  // namespace fragsum
