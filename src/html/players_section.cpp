/*
 * Turns a level's ping totals into a player list with average and deviation below it, and writes
 * the collected important messages as HTML. WritePlayersSection goes through the players once,
 * printing and summing their pings plain and capped. Deviation then goes through them again, since
 * it needs the finished average. Both passes use AveragePing and skip rows without a positive ping
 * sum, so the count n of the first is the right divisor for the second.
 */
#include "html/players_section.h"

#include <cmath>
#include <string>

#include "base/number_forms.h"
#include "consoletext/console_to_html.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// The cap keeps one extreme ping from ruling the second average: 100, 100 and 4000 average 1400
// uncapped and 400 capped.
constexpr float kPingCap = 1000.0f;

float Capped(float ping) { return ping > kPingCap ? kPingCap : ping; }

// The square root of the mean squared distance from `average`, over the
// pinged players, every step in 4-byte float.
int16_t Deviation(const LevelTables& tables, int16_t P, float average, bool capped, float n) {
  float squares = 0.0f;
  for (int i = 1; i <= P; ++i) {
    const auto& totals = tables.Totals(i);
    if (totals[1] <= 0) continue;
    float ping = AveragePing(totals);
    if (capped) ping = Capped(ping);
    float distance = ToFloat(ping - average);
    float square = ToFloat(distance * distance);
    squares = ToFloat(squares + square);
  }
  // The divisor is n, not n - 1: pings of 50 and 150 around 100 give squares of 5000, a mean of
  // 2500 and a deviation of 50.
  float mean = ToFloat(squares / n);
  return RoundToInt16(ToFloat(std::sqrt(mean)));
}

}  // namespace

float AveragePing(const std::array<int32_t, 4>& totals) {
  // Halves go to the even neighbour: 5 over 2 samples gives 2, and 7 over 2 gives 4.
  float quotient = ToFloat(static_cast<float>(totals[1]) / static_cast<float>(totals[2]));
  return ToFloat(static_cast<float>(RoundHalfEven(quotient)));
}

void WritePlayersSection(TextWriter& page, const LevelTables& tables, int16_t P) {
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=players></A>");
  std::string line = "<H2 ALIGN=CENTER>";
  AppendIntPrint(line, P);
  line += "Players</H2>";
  page.WriteLine(line);
  page.WriteLine("<PRE>");

  float n = 0.0f;
  float sum = 0.0f;
  float csum = 0.0f;
  for (int i = 1; i <= P; ++i) {
    const auto& totals = tables.Totals(i);
    // The name is written where it is held; the ping follows on its line.
    page.Write(HtmlName(tables, i));
    // Without a ping the line stays empty, so WriteLine just ends the name's line, and the player
    // is not counted in n.
    line.clear();
    if (totals[1] > 0) {
      float ping = AveragePing(totals);
      if (ping < 200.0f) {
        line += " (<FONT COLOR=#8080FF>";
        line += FloatBare(ping);
        line += "</FONT>)";
      } else if (ping > 499.0f) {
        line += " (<FONT COLOR=#FF0000>";
        line += FloatBare(ping);
        line += "</FONT>)";
      } else {
        line += " (";
        line += FloatBare(ping);
        line += ")";
      }
      n = ToFloat(n + 1.0f);
      sum = ToFloat(sum + ping);
      csum = ToFloat(csum + Capped(ping));
    }
    page.WriteLine(line);
  }

  // With no pinged player n is 0, and this test keeps it from being a divisor. Pings that all
  // round to 0 skip the averages too.
  if (sum > 0.0f) {
    float average = ToFloat(static_cast<float>(RoundHalfEven(ToFloat(sum / n))));
    float capped_average = ToFloat(static_cast<float>(RoundHalfEven(ToFloat(csum / n))));
    int16_t deviation = Deviation(tables, P, average, false, n);
    int16_t capped_deviation = Deviation(tables, P, capped_average, true, n);
    page.WriteLine("-");
    line = "Average ping :";
    line += FloatPrint(average);
    line += " (";
    line += FloatBare(capped_average);
    line += ")";
    page.WriteLine(line);
    line = "Std Deviation";
    AppendIntPrint(line, deviation);
    line += " (";
    AppendIntBare(line, capped_deviation);
    line += ")";
    page.WriteLine(line);
  }
  page.WriteLine(" ");
  page.WriteLine("</PRE>");
}

void WriteImportantMessages(TextWriter& page, const ShowlineLines& lines) {
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=showline></A>");
  page.WriteLine("<H2>Important Messages</H2>");
  page.WriteLine("<PRE>");
  for (size_t i = 0; i < lines.Count(); ++i) WriteConsoleLineAsHtml(page, lines.Line(i));
  page.WriteLine("</PRE>");
}

}  // namespace fragsum
