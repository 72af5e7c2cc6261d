#include "html/weapon_stats.h"

#include <array>
#include <string>
#include <vector>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// Offers a player's value to one award column of a weapon: an equal value
// joins the holders, a greater one replaces them.
void OfferToWeaponAward(AwardSlot& slot, float value, int16_t player) {
  if (value == static_cast<float>(slot.value)) AddHolder(slot, player);
  if (value > static_cast<float>(slot.value)) {
    slot.value = RoundToInt16(value);
    slot.holders.assign(1, player);
  }
}

// The table of weapon w, whose kills among players 1..P total `total`
// (checked to fit 16 bits). Every row sum and column sum of the table is a
// part of that total, so none of them can overflow.
void WriteWeaponTable(const Configuration& config, LevelTables& tables, TextWriter& page, int16_t P,
                      int w, const KillCounts& counts, int16_t total) {
  std::array<AwardSlot, 5>& awards = Element(tables.WeaponAward, w);
  std::string line;
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  line = "<TH><FONT COLOR=#8080FF> ";
  line += Element(config.WeaponList, w);
  line += "</FONT></TH>";
  page.WriteLine(line);
  for (int v = 1; v <= P; ++v) WriteNumberLine(page, "<TH>", v, NumberForm::kBare, " </TH>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>");
  page.WriteLine("</TR>");

  // The deaths of each player by w, summed once for the rows and the
  // totals row.
  std::vector<int32_t> deaths_by(P + 1);
  for (int k = 1; k <= P; ++k) {
    const int16_t* victims = counts.Victims(k, w);
    for (int v = 1; v <= P; ++v) deaths_by[v] += victims[v];
  }

  for (int s = 1; s <= P; ++s) {
    const int16_t player = static_cast<int16_t>(s);
    page.WriteLine("<TR>");
    line = "<TD>";
    AppendIntBare(line, s);
    line += " ";
    WriteNameLine(page, line, tables, s, "</TD>");
    const int16_t* victims = counts.Victims(s, w);
    int32_t kills = 0;  // the row's kills with w, own suicides included
    for (int v = 1; v <= P; ++v) {
      const int16_t count = victims[v];
      kills += count;
      if (v == s) {
        WriteNumberLine(page, "<TD><FONT COLOR=#FF0000>", count, NumberForm::kPrint,
                        "</FONT></TD>");
      } else {
        WriteNumberLine(page, "<TD>", count, NumberForm::kPrint, "</TD>");
      }
    }
    // Whole numbers below 2^24 add up exactly in a 4-byte float, so the
    // deaths need no step by step float sum.
    const float deaths = static_cast<float>(deaths_by[s]);
    const float suicides = static_cast<float>(victims[s]);
    if (deaths != 0.0f || kills != 0) {
      OfferToWeaponAward(awards[0], static_cast<float>(kills), player);
      if (suicides > 0.0f) OfferToWeaponAward(awards[2], suicides, player);
      OfferToWeaponAward(awards[1], deaths, player);
      float both = ToFloat(static_cast<float>(kills) + deaths);
      OfferToWeaponAward(awards[3], EfficiencyPercent(static_cast<float>(kills), both), player);
    }
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", kills, NumberForm::kPrint, "</FONT></TD>");
    page.WriteLine("</TR>");
  }

  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>");
  for (int s = 1; s <= P; ++s) {
    WriteNumberLine(page, "<TD><FONT COLOR=#FF8000>", deaths_by[s], NumberForm::kPrint,
                    "</FONT></TD>");
  }
  WriteNumberLine(page, "<TH><FONT COLOR=#8080FF>", total, NumberForm::kPrint, "</FONT></TH>");
  page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
  page.WriteLine("<PRE>");
  page.WriteLine(" ");
  page.WriteLine("</PRE>");
}

}  // namespace

void WriteWeaponStatistics(const Configuration& config, LevelTables& tables, TextWriter& page,
                           int16_t P) {
  page.WriteLine("<A NAME=weapon></A>");
  // The awards of this level start empty, whatever an earlier report left.
  for (int w = 1; w <= config.W; ++w) Element(tables.WeaponAward, w) = {};
  const KillCounts counts(tables, P, config.W);
  // All kills with each weapon among players 1..P, suicides included: sums
  // of non-negative counts, so checking the total checks every partial sum.
  std::vector<int16_t> weapon_total(config.W + 1);
  float grand_total = 0.0f;
  for (int w = 1; w <= config.W; ++w) {
    int64_t total = 0;
    for (int k = 1; k <= P; ++k) {
      const int16_t* victims = counts.Victims(k, w);
      for (int v = 1; v <= P; ++v) total += victims[v];
    }
    weapon_total[w] = Check16(total);
    grand_total = ToFloat(grand_total + static_cast<float>(weapon_total[w]));
  }
  if (!(grand_total > 0.0f)) return;
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<H2>Weapon Statistics</H2>");
  for (int w = 1; w <= config.W; ++w) {
    if (weapon_total[w] > 0) WriteWeaponTable(config, tables, page, P, w, counts, weapon_total[w]);
  }
}

}  // namespace fragsum
