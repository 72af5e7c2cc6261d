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
#include "html/overview_page.h"
#include "html/page_frame.h"
#include "html/page_names.h"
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

namespace {

// The records in the page's order: by rating from highest, equal ratings in
// record order. One 64-bit key a record, ordered ascending: the rating turned
// so that the highest comes first, then the record number.
std::vector<uint64_t> RatingOrder(const std::vector<PlayerFileRecord>& records) {
  std::vector<uint64_t> order(records.size());
  for (size_t i = 0; i < order.size(); ++i) {
    uint64_t turned = static_cast<uint32_t>(int64_t{INT32_MAX} - records[i].rating);
    order[i] = turned << 32 | i;
  }
  std::sort(order.begin(), order.end());
  return order;
}

// Whether a record is left out of the page; with no least count, none is
// (also not a damaged record whose counts add up below 0).
bool LeftOut(const PlayerFileRecord& record, int16_t least) {
  return least > 0 && int64_t{record.kills} + record.deaths < least;
}

// The rows of the table, one line each; `cell` opens a cell and `end_row`
// ends a row. Records left out take no rank: the ranks count the rows shown.
// `html5`: the page is one of today's markup (see AppendConsoleToHtml5).
void WriteRows(TextWriter& page, const std::vector<PlayerFileRecord>& records, int16_t least,
               const DateTextParts& run_date, std::string_view row, std::string_view cell,
               std::string_view name_cell, std::string_view end_row, bool html5) {
  const std::vector<uint64_t> order = RatingOrder(records);
  int64_t rank = 0, shown = 0;
  uint64_t last_rating = 0;
  std::string line;
  for (size_t place = 0; place < order.size(); ++place) {
    const PlayerFileRecord& record = records[order[place] & 0xFFFFFFFF];
    if (LeftOut(record, least)) continue;
    ++shown;
    if (shown == 1 || order[place] >> 32 != last_rating) rank = shown;
    last_rating = order[place] >> 32;
    std::string_view name(record.name.data(), record.name.size());
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    line = row;
    AppendNumber(line, rank);
    line += name_cell;
    if (html5) {
      AppendConsoleToHtml5(line, name);
    } else {
      AppendConsoleToHtml(line, name);
    }
    line += cell;
    AppendNumber(line, record.rating);
    line += cell;
    AppendNumber(line, record.kills);
    line += cell;
    AppendNumber(line, record.deaths);
    line += cell;
    int64_t total = int64_t{record.kills} + record.deaths;
    if (total == 0) {
      line += "-";
    } else {
      AppendNumber(line, Efficiency(record.kills, record.deaths, total));
      line += "%";
    }
    line += cell;
    AppendDayNumberText(line, record.day, run_date);
    line += end_row;
    page.WriteLine(line);
  }
}

constexpr std::string_view kColumns[] = {"Rank",   "Name",       "Rating",      "Kills",
                                         "Deaths", "Efficiency", "Last changed"};

}  // namespace

void WriteRatingsPage(TextWriter& page, const std::vector<PlayerFileRecord>& records,
                      std::string_view body_tag, const DateTextParts& run_date) {
  WriteDocumentStart(page, "Player Ratings", body_tag);
  page.WriteLine("<H1 ALIGN=CENTER><FONT SIZE=+3>Player Ratings</FONT></H1>");
  page.WriteLine("<CENTER>");
  std::string line = "<P>Players in the player file: ";
  AppendNumber(line, static_cast<int64_t>(records.size()));
  line += "</P>";
  page.WriteLine(line);
  page.WriteLine("<TABLE BORDER=1 >");
  line = "<TR>";
  for (std::string_view head : kColumns) AppendHeadCell(line, head);
  line += "</TR>";
  page.WriteLine(line);
  WriteRows(page, records, 0, run_date, "<TR><TD>", "</TD><TD>", "</TD><TD>", "</TD></TR>", false);
  page.WriteLine("</TABLE>");
  page.WriteLine("</CENTER>");
  page.WriteLine("</BODY>");
  page.WriteLine("</HTML>");
}

void WriteRatingsPage(TextWriter& page, const std::vector<PlayerFileRecord>& records,
                      const StandAloneRatings& frame, const DateTextParts& run_date) {
  WriteStandAlonePageStart(page, "Player Ratings");
  page.WriteLine("<h1>Player Ratings</h1>");
  std::string line = "<p class=\"meta\">Players in the player file: ";
  AppendNumber(line, static_cast<int64_t>(records.size()));
  line += "; as of ";
  line += frame.run_date;
  line += "</p>";
  page.WriteLine(line);
  if (frame.least > 0) {
    int64_t left_out = 0;
    for (const PlayerFileRecord& record : records) left_out += LeftOut(record, frame.least);
    line = "<p class=\"note\">Left out: ";
    AppendNumber(line, left_out);
    line += left_out == 1 ? " player" : " players";
    line += " with fewer than ";
    AppendNumber(line, frame.least);
    line += " kills plus deaths.</p>";
    page.WriteLine(line);
  }
  if (!frame.overview_page.empty() || frame.nights_page) {
    line = "<nav>";
    if (!frame.overview_page.empty()) {
      line += "<a href=\"";
      AppendLinkTarget(line, frame.overview_page);
      line += "\">Overview</a>";
    }
    if (!frame.overview_page.empty() && frame.nights_page) line += " | ";
    if (frame.nights_page) line += kNightsPageLink;
    line += "</nav>";
    page.WriteLine(line);
  }
  page.WriteLine("<table>");
  line = "<thead><tr>";
  for (std::string_view head : kColumns) {
    line += "<th>";
    line += head;
    line += "</th>";
  }
  line += "</tr></thead>";
  page.WriteLine(line);
  page.WriteLine("<tbody>");
  WriteRows(page, records, frame.least, run_date, "<tr><td>", "</td><td>", "</td><td>",
            "</td></tr>", true);
  page.WriteLine("</tbody>");
  page.WriteLine("</table>");
  page.WriteLine("</body>");
  page.WriteLine("</html>");
}

}  // namespace fragsum
