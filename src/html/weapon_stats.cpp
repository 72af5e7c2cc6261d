#include "html/weapon_stats.h"

#include <array>
#include <string>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// All kills with weapon w among players 1..P, suicides included.
int16_t WeaponTotal(const LevelTables& tables, int w, int16_t P) {
  int16_t total = 0;
  for (int k = 1; k <= P; ++k) {
    for (int v = 1; v <= P; ++v) total = Check16(int64_t{total} + tables.Kill(k, w, v));
  }
  return total;
}

// Offers a player's value to one award column of a weapon: an equal value
// joins the holders, a greater one replaces them.
void OfferToWeaponAward(AwardSlot& slot, float value, const std::string& name) {
  if (value == static_cast<float>(slot.value)) AddHolder(slot, name);
  if (value > static_cast<float>(slot.value)) {
    slot.value = RoundToInt16(value);
    slot.names = name;
  }
}

void WriteCountCell(TextWriter& page, std::string& line, const char* head, int16_t value,
                    const char* tail) {
  line = head;
  AppendIntPrint(line, value);
  line += tail;
  page.WriteLine(line);
}

void WriteWeaponTable(const Configuration& config, LevelTables& tables, TextWriter& page, int16_t P,
                      int w) {
  std::array<AwardSlot, 5>& awards = Element(tables.WeaponAward, w);
  std::string line;
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  line = "<TH><FONT COLOR=#8080FF> ";
  line += Element(config.WeaponList, w);
  line += "</FONT></TH>";
  page.WriteLine(line);
  for (int v = 1; v <= P; ++v) {
    line = "<TH>";
    AppendIntBare(line, v);
    line += " </TH>";
    page.WriteLine(line);
  }
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total kills</FONT></TH>");
  page.WriteLine("</TR>");

  for (int s = 1; s <= P; ++s) {
    const std::string& name = HtmlName(tables, s);
    page.WriteLine("<TR>");
    line = "<TD>";
    AppendIntBare(line, s);
    line += " ";
    line += name;
    line += "</TD>";
    page.WriteLine(line);
    int16_t kills = 0;      // D: the row's kills with w, own suicides included
    float deaths = 0.0f;    // Q: the row player's deaths by w
    float suicides = 0.0f;  // U
    for (int v = 1; v <= P; ++v) {
      int16_t count = tables.Kill(s, w, v);
      kills = Check16(int64_t{kills} + count);
      deaths = ToFloat(deaths + static_cast<float>(tables.Kill(v, w, s)));
      if (v == s) {
        WriteCountCell(page, line, "<TD><FONT COLOR=#FF0000>", count, "</FONT></TD>");
        suicides = static_cast<float>(count);
      } else {
        WriteCountCell(page, line, "<TD>", count, "</TD>");
      }
    }
    if (deaths != 0.0f || kills != 0) {
      OfferToWeaponAward(awards[0], static_cast<float>(kills), name);
      if (suicides > 0.0f) OfferToWeaponAward(awards[2], suicides, name);
      OfferToWeaponAward(awards[1], deaths, name);
      float both = ToFloat(static_cast<float>(kills) + deaths);
      OfferToWeaponAward(awards[3], EfficiencyPercent(static_cast<float>(kills), both), name);
    }
    WriteCountCell(page, line, "<TD><FONT COLOR=#FF8000>", kills, "</FONT></TD>");
    page.WriteLine("</TR>");
  }

  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total Deaths</FONT></TH>");
  int16_t all_deaths = 0;
  for (int s = 1; s <= P; ++s) {
    int16_t deaths = 0;
    for (int k = 1; k <= P; ++k) deaths = Check16(int64_t{deaths} + tables.Kill(k, w, s));
    WriteCountCell(page, line, "<TD><FONT COLOR=#FF8000>", deaths, "</FONT></TD>");
    all_deaths = Check16(int64_t{all_deaths} + deaths);
  }
  WriteCountCell(page, line, "<TH><FONT COLOR=#8080FF>", all_deaths, "</FONT></TH>");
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
  float grand_total = 0.0f;
  for (int w = 1; w <= config.W; ++w) {
    grand_total = ToFloat(grand_total + static_cast<float>(WeaponTotal(tables, w, P)));
  }
  if (!(grand_total > 0.0f)) return;
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<H2>Weapon Statistics</H2>");
  for (int w = 1; w <= config.W; ++w) {
    if (WeaponTotal(tables, w, P) > 0) WriteWeaponTable(config, tables, page, P, w);
  }
}

}  // namespace fragsum
