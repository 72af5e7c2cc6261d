/*
 * Checks how a stored day number is turned back into a date, and what the ratings page shows for
 * given player records. The day number tests call DayNumberText directly, with a run date that
 * decides which of two possible dates are shown. The page tests build records in memory, have
 * WriteRatingsPage write them to a temporary file through CapturePage, and compare the rows cut
 * from the text. The page has two forms, and each needs its own row finder: given a body tag it
 * uses upper-case tags, given a StandAloneRatings frame it uses lower-case ones.
 */
#include "html/ratings_page.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "report_fixture.h"

namespace fragsum {
namespace {

DateTextParts Date(float month, float day, float year) {
  DateTextParts parts;
  parts.month = month;
  parts.day = day;
  parts.year = year;
  return parts;
}

std::string Iso(int year, int month, int day) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// The expected values fit a number of (year - 1997) * 366 + (month - 1) * 31 + day. December 21,
// 1997 gives 341 + 21 = 362. Since December 31 reaches 372 but a year adds only 366, the last six
// days of a year run into the next one.
TEST(DayNumberTextTest, EveryDateComesBackFromItsDayNumber) {
  // A run date after every date tried, so that the later of two readings is never held back as
  // lying in the future.
  const DateTextParts far_ahead = Date(1, 1, 3000);
  for (int year = 1990; year <= 2040; ++year) {
    for (int month = 1; month <= 12; ++month) {
      // All months run to day 31, even February: the number gives every month 31 places, so a date
      // such as February 31 must come back unchanged too.
      for (int day = 1; day <= 31; ++day) {
        char date_text[16];
        std::snprintf(date_text, sizeof date_text, "%02d-%02d-%04d", month, day, year);
        int32_t number = static_cast<int32_t>(TodayDayNumber(date_text));
        std::string shown = DayNumberText(number, far_ahead);
        // December 26 to 31 share their numbers with January 1 to 6 of the
        // next year: both dates are shown, the earlier first.
        if (month == 12 && day >= 26) {
          // December 26, 1997 is 341 + 26 = 367, and January 1, 1998 is 366 + 1 = 367, hence the
          // difference of 25 between the two days.
          EXPECT_EQ(shown, Iso(year, 12, day) + " or " + Iso(year + 1, 1, day - 25)) << date_text;
        } else if (month == 1 && day <= 6) {
          EXPECT_EQ(shown, Iso(year - 1, 12, day + 25) + " or " + Iso(year, 1, day)) << date_text;
        } else {
          EXPECT_EQ(shown, Iso(year, month, day)) << date_text;
        }
      }
    }
  }
}

// The later reading is added once the run date reaches it, the day itself included. The earlier
// one is always shown, even when it lies after the run, so the text is never empty. 362 has a
// single reading, as day 21 is before the shared days.
TEST(DayNumberTextTest, BothReadingsOnlyWhenBothAreOnOrBeforeTheRun) {
  struct Case {
    int32_t number;
    DateTextParts run_date;
    const char* shown;
  } cases[] = {
      // 369: December 28, 1997 or January 3, 1998.
      {369, Date(12, 28, 1997), "1997-12-28"},
      {369, Date(12, 31, 1997), "1997-12-28"},
      {369, Date(1, 2, 1998), "1997-12-28"},
      {369, Date(1, 3, 1998), "1997-12-28 or 1998-01-03"},
      {369, Date(6, 1, 2005), "1997-12-28 or 1998-01-03"},
      // A clock before both readings: the earlier alone.
      {369, Date(1, 1, 1990), "1997-12-28"},
      {369, Date(12, 27, 1997), "1997-12-28"},
      {362, Date(12, 21, 1997), "1997-12-21"},
      {367, Date(12, 21, 1997), "1997-12-26"},
  };
  for (const Case& c : cases) EXPECT_EQ(DayNumberText(c.number, c.run_date), c.shown) << c.number;
}

// Zero and negative numbers need division that rounds down, not toward zero: 0 is 341 + 25 - 366,
// December 25 of 1996. -365 is January 1, 1996 (1 - 366) and also December 26, 1995 (367 - 732),
// both before the run.
TEST(DayNumberTextTest, NumbersNoClockGivesStillShowTheirDate) {
  const DateTextParts run = Date(12, 21, 1997);
  EXPECT_EQ(DayNumberText(0, run), "1996-12-25");
  EXPECT_EQ(DayNumberText(-365, run), "1995-12-26 or 1996-01-01");
  EXPECT_EQ(DayNumberText(-366, run), "1995-12-25");
  EXPECT_EQ(DayNumberText(std::numeric_limits<int32_t>::max(), run), "5869438-08-24");
  // The lowest number lies 124 places into its year, which is three months of 31 and day 31 of the
  // fourth. April 31 is therefore the right answer here, though no calendar has it.
  EXPECT_EQ(DayNumberText(std::numeric_limits<int32_t>::min(), run), "-5865445-04-31");
}

// The name field has a fixed width, is padded with spaces and carries no terminator. The copy
// checks no length, so `name` must fit the field. Day 362 makes each row end in 1997-12-21.
PlayerFileRecord Record(const char* name, int32_t kills, int32_t deaths, int32_t rating) {
  PlayerFileRecord record;
  record.name.fill(' ');
  std::memcpy(record.name.data(), name, std::strlen(name));
  record.kills = kills;
  record.deaths = deaths;
  record.rating = rating;
  record.day = 362;
  return record;
}

// The table rows of the page, without the head row.
std::vector<std::string> Rows(const std::string& page) {
  std::vector<std::string> rows;
  // The head row opens with a TH cell, so this search passes over it.
  size_t at = page.find("<TR><TD>");
  while (at != std::string::npos) {
    size_t end = page.find("\r\n", at);
    rows.push_back(page.substr(at, end - at));
    at = page.find("<TR><TD>", end);
  }
  return rows;
}

// A rank is one more than the number of players with a higher rating: two at 1200 share 1, three
// at 1000 share 3, and the next is 6. Efficiency is kills out of kills plus deaths, so 1 of 8, or
// 12.5 percent, shows as 12%. A player with neither gets a dash instead of a division by zero.
TEST(RatingsPageTest, RanksShareEqualRatingsInRecordOrder) {
  std::vector<PlayerFileRecord> records = {
      Record("A", 1, 0, 1000), Record("B", 0, 1, 1200), Record("C", 3, 1, 1000),
      Record("D", 0, 0, 1200), Record("E", 0, 2, 900),  Record("F", 1, 7, 1000),
  };
  TempDir dir;
  std::string page = CapturePage(dir, [&](TextWriter& writer) {
    WriteRatingsPage(writer, records, kBodyTag, Date(12, 21, 1997));
  });
  const std::string date = "<TD>1997-12-21</TD></TR>";
  EXPECT_EQ(Rows(page),
            (std::vector<std::string>{
                "<TR><TD>1</TD><TD>B</TD><TD>1200</TD><TD>0</TD><TD>1</TD><TD>0%</TD>" + date,
                "<TR><TD>1</TD><TD>D</TD><TD>1200</TD><TD>0</TD><TD>0</TD><TD>-</TD>" + date,
                "<TR><TD>3</TD><TD>A</TD><TD>1000</TD><TD>1</TD><TD>0</TD><TD>100%</TD>" + date,
                "<TR><TD>3</TD><TD>C</TD><TD>1000</TD><TD>3</TD><TD>1</TD><TD>75%</TD>" + date,
                "<TR><TD>3</TD><TD>F</TD><TD>1000</TD><TD>1</TD><TD>7</TD><TD>12%</TD>" + date,
                "<TR><TD>6</TD><TD>E</TD><TD>900</TD><TD>0</TD><TD>2</TD><TD>0%</TD>" + date,
            }));
  EXPECT_NE(page.find("\r\n" + std::string(kBodyTag) + "\r\n"), std::string::npos);
  EXPECT_NE(page.find("<P>Players in the player file: 6</P>\r\n"), std::string::npos);
}

// Negative and extreme counts must pass through without overflow. Neg's -5 + 5 is zero and gives a
// dash, while Odd's -3 of -2 gives 150%. Big's sum needs more than 32 bits to come out as 50%.
// Ordering the ratings by subtraction would overflow between 0 and the lowest value.
TEST(RatingsPageTest, CountsOfADamagedFileAreShownAsTheyAre) {
  std::vector<PlayerFileRecord> records = {
      Record("Neg", -5, 5, -20),
      Record("Big", std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
             std::numeric_limits<int32_t>::min()),
      Record("Odd", -3, 1, 0),
  };
  TempDir dir;
  std::string page = CapturePage(dir, [&](TextWriter& writer) {
    WriteRatingsPage(writer, records, kBodyTag, Date(12, 21, 1997));
  });
  const std::string date = "<TD>1997-12-21</TD></TR>";
  EXPECT_EQ(Rows(page),
            (std::vector<std::string>{
                "<TR><TD>1</TD><TD>Odd</TD><TD>0</TD><TD>-3</TD><TD>1</TD><TD>150%</TD>" + date,
                "<TR><TD>2</TD><TD>Neg</TD><TD>-20</TD><TD>-5</TD><TD>5</TD><TD>-</TD>" + date,
                "<TR><TD>3</TD><TD>Big</TD><TD>-2147483648</TD><TD>2147483647</TD>"
                "<TD>2147483647</TD><TD>50%</TD>" +
                    date,
            }));
}

TEST(RatingsPageTest, EmptyPlayerFileGivesTheHeadRowAlone) {
  TempDir dir;
  std::string page = CapturePage(
      dir, [&](TextWriter& writer) { WriteRatingsPage(writer, {}, kBodyTag, Date(12, 21, 1997)); });
  EXPECT_TRUE(Rows(page).empty());
  EXPECT_NE(page.find("<P>Players in the player file: 0</P>\r\n<TABLE BORDER=1 >\r\n<TR><TH>"),
            std::string::npos);
  // The end of the head row is followed directly by the end of the table, so no empty row is
  // written.
  EXPECT_TRUE(page.ends_with("</TR>\r\n</TABLE>\r\n</CENTER>\r\n</BODY>\r\n</HTML>\r\n"));
}

// The rows of the ratings page in its own frame, one line each.
std::vector<std::string> StandAloneRows(const std::string& page) {
  std::vector<std::string> rows;
  for (size_t at = page.find("<tr><td>"); at != std::string::npos;
       at = page.find("<tr><td>", at + 1)) {
    rows.push_back(page.substr(at, page.find("\r\n", at) - at));
  }
  return rows;
}

// Each link depends on its own setting: an empty overview name drops the first, a false flag the
// second. The separator appears only between two links.
TEST(RatingsPageTest, NavigationLinksTheOverviewAndTheNights) {
  struct Case {
    const char* overview;
    bool nights;
    const char* nav;  // the page's navigation line; null for none
  } cases[] = {
      {"", false, nullptr},
      {"levelindex.htm", false, "<nav><a href=\"levelindex.htm\">Overview</a></nav>"},
      {"", true, "<nav><a href=\"nights.htm\">All nights</a></nav>"},
      {"GAME7index.htm", true,
       "<nav><a href=\"GAME7index.htm\">Overview</a> | <a href=\"nights.htm\">All nights</a></nav>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    StandAloneRatings frame;
    frame.run_date = "1997-12-21";
    frame.overview_page = c.overview;
    frame.nights_page = c.nights;
    const std::string page = CapturePage(dir, [&](TextWriter& writer) {
      WriteRatingsPage(writer, {Record("A", 3, 2, 1200)}, frame, Date(12, 21, 1997));
    });
    const size_t at = page.find("<nav>");
    // A page without navigation yields an empty string, which is what a null `nav` is compared as.
    // Otherwise the text up to the line's end is compared, so anything after the closing tag would
    // fail.
    EXPECT_EQ(at == std::string::npos ? "" : page.substr(at, page.find("\r\n", at) - at),
              c.nav != nullptr ? c.nav : "")
        << c.overview << " " << c.nights;
  }
}

// Kills plus deaths are A 5, B 1, C 4, D 10 and E 0. Reaching the least count exactly is enough to
// stay: B stays at 1 and A at 5. Ranks are counted after the others are left out, so at 5 D moves
// from rank 4 to 2.
TEST(RatingsPageTest, LeastLeavesOutFewKillsPlusDeathsAndRanksTheRest) {
  // Ratings 1200, 1200, 1100, 1000: C (1100) is left out, so D ranks 3.
  const std::vector<PlayerFileRecord> records = {
      Record("A", 3, 2, 1200), Record("B", 1, 0, 1200), Record("C", 0, 4, 1100),
      Record("D", 5, 5, 1000), Record("E", 0, 0, 1000)};
  struct Case {
    int16_t least;
    std::vector<std::string> names;  // in the page's order, with their ranks
    const char* left_out;            // the line that says so; null for none
  } cases[] = {
      {0, {"1 A", "1 B", "3 C", "4 D", "4 E"}, nullptr},
      {1, {"1 A", "1 B", "3 C", "4 D"}, "Left out: 1 player with fewer than 1 kills plus deaths."},
      {5, {"1 A", "2 D"}, "Left out: 3 players with fewer than 5 kills plus deaths."},
      {11, {}, "Left out: 5 players with fewer than 11 kills plus deaths."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    StandAloneRatings frame;
    frame.least = c.least;
    frame.run_date = "1997-12-21";
    frame.overview_page = "levelindex.htm";
    const std::string page = CapturePage(dir, [&](TextWriter& writer) {
      WriteRatingsPage(writer, records, frame, Date(12, 21, 1997));
    });
    std::vector<std::string> shown;
    for (const std::string& row : StandAloneRows(page)) {
      // The opening `<tr><td>` is 8 characters long and the `</td><td>` between cells is 9; these
      // offsets cut out the rank and the name, giving for example "1 A".
      const size_t rank_end = row.find("</td><td>");
      const size_t name_end = row.find("</td>", rank_end + 9);
      shown.push_back(row.substr(8, rank_end - 8) + " " +
                      row.substr(rank_end + 9, name_end - rank_end - 9));
    }
    EXPECT_EQ(shown, c.names) << "least=" << c.least;
    // The line must be absent when nobody is left out, not merely report zero players.
    EXPECT_EQ(page.find("Left out: ") != std::string::npos, c.left_out != nullptr) << c.least;
    if (c.left_out != nullptr) {
      EXPECT_NE(page.find(c.left_out), std::string::npos) << c.least;
    }
    // This total counts the records in the file, so it stays 5 even when every player is left out
    // of the table.
    EXPECT_NE(page.find("Players in the player file: 5; as of 1997-12-21"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"levelindex.htm\">Overview</a>"), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n"));
    EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
  }
}

}  // namespace
}  // namespace fragsum
