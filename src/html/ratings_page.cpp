// The ratings page lists every record of plrdata/players.dat in one table,
// sorted by rating from highest, equal ratings in record order: rank (equal
// ratings share a rank, the next rating takes the rank after all of them),
// name, rating, kills, deaths, efficiency and the day the record last
// changed. Names are the 20-byte name fields without their padding blanks,
// in HTML form. One row per line; every line ends with CR LF.
#include "html/ratings_page.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <tuple>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/page_frame.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

struct CalendarDate {
  int64_t year;
  int64_t month;
  int64_t day;
};

// Whether `date` comes after the run's date.
bool IsAfter(const CalendarDate& date, const DateTextParts& run_date) {
  return std::make_tuple(double(date.year), double(date.month), double(date.day)) >
         std::make_tuple(double(run_date.year), double(run_date.month), double(run_date.day));
}

void AppendPadded(std::string& out, int64_t value, int width) {
  std::string digits = IntBare(value);
  if (digits.size() < static_cast<size_t>(width)) out.append(width - digits.size(), '0');
  out += digits;
}

void AppendDate(std::string& out, const CalendarDate& date) {
  if (date.year < 0) out += '-';
  AppendPadded(out, date.year, 4);
  out += '-';
  AppendPadded(out, date.month, 2);
  out += '-';
  AppendPadded(out, date.day, 2);
}

// A number as a reader writes it: its digits, after "-" when it is negative.
void AppendNumber(std::string& out, int64_t value) {
  if (value < 0) out += '-';
  AppendIntBare(out, value);
}

// Kills as a share of kills and deaths in per cent, rounded as the level
// pages round their efficiency. Records of a damaged file can hold negative
// counts, whose share can lie beyond 16 bits: the same steps are taken in a
// wider result for them.
int64_t Efficiency(int32_t kills, int32_t deaths, int64_t total) {
  if (kills >= 0 && deaths >= 0) {
    return EfficiencyPercent(static_cast<float>(kills), static_cast<float>(total));
  }
  float share = ToFloat(static_cast<float>(kills) / static_cast<float>(total));
  float percent = ToFloat(share * 100.0f);
  return static_cast<int64_t>(RoundHalfEven(percent));
}

void AppendHeadCell(std::string& out, std::string_view text) {
  out += "<TH><FONT COLOR=#8080FF>";
  out += text;
  out += "</FONT></TH>";
}

}  // namespace

void AppendDayNumberText(std::string& out, int32_t day_number, const DateTextParts& run_date) {
  // Day numbers count from 1 on January 1, 1997: 366 to a year, 31 to a month.
  int64_t offset = int64_t{day_number} - 1;
  int64_t years = offset >= 0 ? offset / 366 : -((-offset + 365) / 366);
  int64_t in_year = offset - years * 366;  // 0..365
  CalendarDate date{1997 + years, in_year / 31 + 1, in_year % 31 + 1};
  if (date.month == 1 && date.day <= 6) {
    CalendarDate december{date.year - 1, 12, date.day + 25};
    AppendDate(out, december);
    // Both readings are shown only when both lie on or before the run's
    // date; otherwise the earlier alone.
    if (IsAfter(date, run_date)) return;
    out += " or ";
  }
  AppendDate(out, date);
}

std::string DayNumberText(int32_t day_number, const DateTextParts& run_date) {
  std::string text;
  AppendDayNumberText(text, day_number, run_date);
  return text;
}

void WriteRatingsPage(TextWriter& page, const std::vector<PlayerFileRecord>& records,
                      std::string_view body_tag, const DateTextParts& run_date) {
  // One 64-bit key a record, ordered ascending: the rating turned so that the
  // highest comes first, then the record number.
  std::vector<uint64_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) {
    uint64_t turned = static_cast<uint32_t>(int64_t{INT32_MAX} - records[i].rating);
    order[i] = turned << 32 | i;
  }
  std::sort(order.begin(), order.end());

  WriteDocumentStart(page, "Player Ratings", body_tag);
  page.WriteLine("<H1 ALIGN=CENTER><FONT SIZE=+3>Player Ratings</FONT></H1>");
  page.WriteLine("<CENTER>");
  std::string line = "<P>Players in the player file: ";
  AppendNumber(line, static_cast<int64_t>(records.size()));
  line += "</P>";
  page.WriteLine(line);
  page.WriteLine("<TABLE BORDER=1 >");
  line = "<TR>";
  for (std::string_view head :
       {"Rank", "Name", "Rating", "Kills", "Deaths", "Efficiency", "Last changed"}) {
    AppendHeadCell(line, head);
  }
  line += "</TR>";
  page.WriteLine(line);

  int64_t rank = 0;
  for (size_t place = 0; place < order.size(); ++place) {
    const PlayerFileRecord& record = records[order[place] & 0xFFFFFFFF];
    if (place == 0 || order[place] >> 32 != order[place - 1] >> 32) {
      rank = static_cast<int64_t>(place) + 1;
    }
    std::string_view name(record.name.data(), record.name.size());
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    line = "<TR><TD>";
    AppendNumber(line, rank);
    line += "</TD><TD>";
    AppendConsoleToHtml(line, name);
    line += "</TD><TD>";
    AppendNumber(line, record.rating);
    line += "</TD><TD>";
    AppendNumber(line, record.kills);
    line += "</TD><TD>";
    AppendNumber(line, record.deaths);
    line += "</TD><TD>";
    int64_t total = int64_t{record.kills} + record.deaths;
    if (total == 0) {
      line += "-";
    } else {
      AppendNumber(line, Efficiency(record.kills, record.deaths, total));
      line += "%";
    }
    line += "</TD><TD>";
    AppendDayNumberText(line, record.day, run_date);
    line += "</TD></TR>";
    page.WriteLine(line);
  }
  page.WriteLine("</TABLE>");
  page.WriteLine("</CENTER>");
  page.WriteLine("</BODY>");
  page.WriteLine("</HTML>");
}

}  // namespace fragsum
