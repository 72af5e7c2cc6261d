// killdata.tmp: one record per player of the level, in player order, each
// three lines ended by CR LF: the player's HTML name, the total kills and the
// total deaths, both 16-bit integers in print form (" 5 "). Written afresh
// for every level report; the rankings read it back.
#include "html/level_stats.h"

#include <string>
#include <vector>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// The kill table of a level, summed over the weapons 1..W once per report.
// Every count is a non-negative 16-bit value, so the sums are formed wide,
// without a check on each partial sum: a sum of such counts overflows 16
// bits exactly when its total does, and each total is checked where the
// table first shows or needs it.
struct KillSums {
  KillSums(const LevelTables& tables, int16_t P, int16_t W);

  // kills(i, j) over the weapons; on the diagonal a player's deaths by a
  // weapon in his own hand.
  int32_t Kills(int i, int j) const { return kills[static_cast<size_t>(i - 1) * P + (j - 1)]; }

  int P;
  std::vector<int32_t> kills;         // (i - 1) * P + (j - 1)
  std::vector<int64_t> own;           // S(i): the diagonal plus the deaths by no weapon
  std::vector<int64_t> total_kills;   // K(i)
  std::vector<int64_t> total_deaths;  // D(i)
};

KillSums::KillSums(const LevelTables& tables, int16_t P, int16_t W)
    : P(P), kills(static_cast<size_t>(P) * P), own(P + 1), total_kills(P + 1), total_deaths(P + 1) {
  const KillCounts counts(tables, P, W);
  if (static_cast<size_t>(P) >= tables.PlayerTotals.size()) Fail(kBadIndex);
  // W counts of at most 32767 each, and W is a 16-bit number: a sum fits in
  // 32 bits.
  for (int i = 1; i <= P; ++i) {
    int32_t* row = &kills[static_cast<size_t>(i - 1) * P];
    for (int w = 1; w <= W; ++w) {
      const int16_t* victims = counts.Victims(i, w) + 1;
      for (int j = 0; j < P; ++j) row[j] += victims[j];
    }
  }
  for (int i = 1; i <= P; ++i) {
    const int64_t no_weapon = tables.PlayerTotals[i][0];
    own[i] = Kills(i, i) + no_weapon;
    total_kills[i] = no_weapon;
    total_deaths[i] = no_weapon;
  }
  for (int i = 1; i <= P; ++i) {
    for (int j = 1; j <= P; ++j) {
      const int32_t count = Kills(i, j);
      total_kills[i] += count;
      total_deaths[j] += count;
    }
  }
}

}  // namespace

void WriteLevelStatistics(LevelTables& tables, TextWriter& page, const std::string& work_dir,
                          int16_t P, int16_t W, AwardSlot& SuicideLeader, HeldEffects* copies) {
  TextWriter killdata;
  killdata.CopyTo(copies, HeldSink::kKilldataCopy);
  killdata.Create(JoinPath(work_dir, "killdata.tmp"), TextWriter::CreateMode::kReuse);

  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=total></A>");
  page.WriteLine("<H2>Level Statistics</H2>");
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Name</FONT></TH>");
  for (int n = 1; n <= P; ++n) WriteNumberLine(page, "<TH>", n, NumberForm::kBare, " </TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Frag Count</FONT></TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Rank</FONT></TH>");
  page.WriteLine("</TR>");

  // The running totals of K and S, each 16-bit: a row's K(i) and S(i) are
  // added as the row ends, so an overflow of either strikes before that
  // row's "</TR>".
  int16_t sum_of_kills = 0;
  int16_t sum_of_suicides = 0;
  SuicideLeader = AwardSlot{};
  AwardSlot* leaders = tables.LeaderTable;
  for (int slot = 0; slot <= 6; ++slot) leaders[slot] = AwardSlot{};
  leaders[1].value = 1000;
  leaders[4].value = 1000;
  leaders[5].value = 1000;

  const KillSums sums(tables, P, W);
  std::vector<int16_t> deaths_of(P + 1);
  std::string line;
  for (int i = 1; i <= P; ++i) {
    const int16_t player = static_cast<int16_t>(i);
    page.WriteLine("<TR>");
    line = "<TD>";
    AppendIntBare(line, i);
    line += " ";
    WriteNameLine(page, line, tables, i, "</TD>");
    // The diagonal: deaths by one's own hand, by a weapon or not. They count
    // as kills and as deaths alike.
    int16_t suicides = 0;
    for (int j = 1; j <= P; ++j) {
      if (j == i) {
        suicides = Check16(sums.own[i]);
        WriteNumberLine(page, "<TD><FONT COLOR=#FF0000>", suicides, NumberForm::kBare,
                        "</FONT></TD>");
        OfferHighest(SuicideLeader, suicides, player);
      } else {
        WriteNumberLine(page, "<TD>", Check16(sums.Kills(i, j)), NumberForm::kBare, "</TD>");
      }
    }
    // Every kills(j, i) is part of D(i), so D(i) fitting proves them all.
    const int16_t kills = Check16(sums.total_kills[i]);
    const int16_t deaths = Check16(sums.total_deaths[i]);
    const int16_t rank = Check16(int64_t{kills} - deaths);
    const int16_t total = Check16(int64_t{kills} + deaths);
    const int16_t efficiency =
        EfficiencyPercent(static_cast<float>(kills), static_cast<float>(total));
    deaths_of[i] = deaths;
    OfferHighest(leaders[0], rank, player);
    OfferLowest(leaders[1], rank, player);
    OfferHighest(leaders[2], efficiency, player);
    OfferHighest(leaders[3], kills, player);
    OfferLowest(leaders[4], kills, player);
    OfferLowest(leaders[5], deaths, player);
    OfferHighest(leaders[6], deaths, player);
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", kills, NumberForm::kBare, "</FONT></TD>");
    const int16_t frags = Check16(int64_t{kills} - Check16(int64_t{suicides} * 2));
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", frags, NumberForm::kPrint, "</FONT></TD>");
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", rank, NumberForm::kPrint, "</FONT></TD>");

    killdata.WriteLine(HtmlName(tables, i));
    line.clear();
    AppendIntPrint(line, kills);
    killdata.WriteLine(line);
    line.clear();
    AppendIntPrint(line, deaths);
    killdata.WriteLine(line);

    sum_of_kills = Check16(int64_t{sum_of_kills} + kills);
    sum_of_suicides = Check16(int64_t{sum_of_suicides} + suicides);
    page.WriteLine("</TR>");
  }

  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>");
  for (int i = 1; i <= P; ++i) {
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", deaths_of[i], NumberForm::kBare,
                    "</FONT></TD>");
  }
  WriteNumberLine(page, "<TH><FONT COLOR=#8080FF>", sum_of_kills, NumberForm::kBare,
                  "</FONT></TH>");
  const int16_t all_frags =
      Check16(int64_t{sum_of_kills} - Check16(int64_t{sum_of_suicides} * 2));
  WriteNumberLine(page, "<TH><FONT COLOR=#8080FF>", all_frags, NumberForm::kPrint, "</FONT></TH>");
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
