// killdata.tmp: one record per player of the level, in player order, each
// three lines ended by CR LF: the player's HTML name, the total kills and the
// total deaths, both 16-bit integers in print form (" 5 "). Written afresh
// for every level report; the rankings read it back.
#include "html/level_stats.h"

#include <string>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// The kills of `victim` by `killer` over the weapons 1..W.
int16_t KillsOf(const LevelTables& tables, int killer, int victim, int16_t W) {
  int16_t kills = 0;
  for (int w = 1; w <= W; ++w) kills = Check16(int64_t{kills} + tables.Kill(killer, w, victim));
  return kills;
}

void WriteCell(TextWriter& page, std::string& line, const char* head, int16_t value,
               bool print_form, const char* tail) {
  line = head;
  if (print_form) {
    AppendIntPrint(line, value);
  } else {
    AppendIntBare(line, value);
  }
  line += tail;
  page.WriteLine(line);
}

}  // namespace

void WriteLevelStatistics(LevelTables& tables, TextWriter& page, const std::string& work_dir,
                          int16_t P, int16_t W, AwardSlot& SuicideLeader) {
  TextWriter killdata;
  killdata.Create(JoinPath(work_dir, "killdata.tmp"), TextWriter::CreateMode::kReuse);

  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=total></A>");
  page.WriteLine("<H2>Level Statistics</H2>");
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Name</FONT></TH>");
  std::string line;
  for (int n = 1; n <= P; ++n) WriteCell(page, line, "<TH>", n, false, " </TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Frag Count</FONT></TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Rank</FONT></TH>");
  page.WriteLine("</TR>");

  int16_t all_kills = 0;
  int16_t all_suicides = 0;
  SuicideLeader = AwardSlot{};
  AwardSlot* leaders = tables.LeaderTable;
  for (int slot = 0; slot <= 6; ++slot) leaders[slot] = AwardSlot{};
  leaders[1].value = 1000;
  leaders[4].value = 1000;
  leaders[5].value = 1000;

  for (int i = 1; i <= P; ++i) {
    const std::string& name = HtmlName(tables, i);
    // The diagonal: deaths by one's own hand, by a weapon or not. They count
    // as kills and as deaths alike.
    int16_t suicides = Check16(int64_t{KillsOf(tables, i, i, W)} + tables.Totals(i)[0]);
    int16_t kills = suicides;
    int16_t deaths = suicides;
    for (int j = 1; j <= P; ++j) {
      if (j == i) continue;
      kills = Check16(int64_t{kills} + KillsOf(tables, i, j, W));
      deaths = Check16(int64_t{deaths} + KillsOf(tables, j, i, W));
    }
    int16_t frags = Check16(int64_t{kills} - Check16(int64_t{suicides} * 2));
    int16_t rank = Check16(int64_t{kills} - deaths);
    int16_t total = Check16(int64_t{kills} + deaths);
    int16_t efficiency = EfficiencyPercent(static_cast<float>(kills), static_cast<float>(total));

    page.WriteLine("<TR>");
    line = "<TD>";
    AppendIntBare(line, i);
    line += " ";
    line += name;
    line += "</TD>";
    page.WriteLine(line);
    for (int j = 1; j <= P; ++j) {
      if (j == i) {
        WriteCell(page, line, "<TD><FONT COLOR=#FF0000>", suicides, false, "</FONT></TD>");
        OfferHighest(SuicideLeader, suicides, name);
      } else {
        WriteCell(page, line, "<TD>", KillsOf(tables, i, j, W), false, "</TD>");
      }
    }
    OfferHighest(leaders[0], rank, name);
    OfferLowest(leaders[1], rank, name);
    OfferHighest(leaders[2], efficiency, name);
    OfferHighest(leaders[3], kills, name);
    OfferLowest(leaders[4], kills, name);
    OfferLowest(leaders[5], deaths, name);
    OfferHighest(leaders[6], deaths, name);
    WriteCell(page, line, "<TD><FONT COLOR=#FF8000>", kills, false, "</FONT></TD>");
    WriteCell(page, line, "<TD><FONT COLOR=#FF8000>", frags, true, "</FONT></TD>");
    WriteCell(page, line, "<TD><FONT COLOR=#FF8000>", rank, true, "</FONT></TD>");

    killdata.WriteLine(name);
    line.clear();
    AppendIntPrint(line, kills);
    killdata.WriteLine(line);
    line.clear();
    AppendIntPrint(line, deaths);
    killdata.WriteLine(line);

    all_kills = Check16(int64_t{all_kills} + kills);
    all_suicides = Check16(int64_t{all_suicides} + suicides);
    page.WriteLine("</TR>");
  }

  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>");
  for (int i = 1; i <= P; ++i) {
    int16_t deaths = Check16(int64_t{KillsOf(tables, i, i, W)} + tables.Totals(i)[0]);
    for (int j = 1; j <= P; ++j) {
      if (j != i) deaths = Check16(int64_t{deaths} + KillsOf(tables, j, i, W));
    }
    WriteCell(page, line, "<TD><FONT COLOR=#FF8000>", deaths, false, "</FONT></TD>");
  }
  WriteCell(page, line, "<TH><FONT COLOR=#8080FF>", all_kills, false, "</FONT></TH>");
  int16_t all_frags = Check16(int64_t{all_kills} - Check16(int64_t{all_suicides} * 2));
  WriteCell(page, line, "<TH><FONT COLOR=#8080FF>", all_frags, true, "</FONT></TH>");
  page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
  if (leaders[6].value == 0) {
    page.WriteLine("<PRE>");
    page.WriteLine("Nobody killed anyone, How boring!");
    page.WriteLine("</PRE>");
  }
  killdata.Close();
}

}  // namespace fragsum
