#include "html/special_stats.h"

#include <string>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// The table of category k, whose best count `best` is above 0. Players are
// listed by descending count, equal counts in player order; players with a
// count of 0 are left out.
void WriteCategoryTable(const Configuration& config, LevelTables& tables, TextWriter& page,
                        int16_t P, int k, int16_t best) {
  AwardSlot& award = Element(tables.SpecialAward, k);
  std::string line;
  page.WriteLine("<TD ALIGN=CENTER WIDTH=50%>");
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  line = "<TH><FONT COLOR=#8080FF> ";
  line += Element(config.SpecialCategory, k);
  line += "</FONT></TH>";
  page.WriteLine(line);
  page.WriteLine("<TH>Amount</TH>");
  page.WriteLine("</TR>");

  int16_t category_total = 0;
  int16_t current = best;
  while (current > 0) {
    int16_t next = 0;
    for (int p = 1; p <= P; ++p) {
      int16_t count = tables.Tally(p, k);
      if (count == current) {
        // The first holder was named when the best count was found; a
        // player is added unless his name spells the holders' names as
        // they stand.
        if (count == award.value && !HolderNamesAre(tables, award, HtmlName(tables, p))) {
          AddHolder(award, static_cast<int16_t>(p));
        }
        page.WriteLine("<TR>");
        WriteNameLine(page, "<TD>", tables, p, "</TD>");
        line = "<TH>";
        AppendIntBare(line, count);
        line += "</TH>";
        page.WriteLine(line);
        category_total = Check16(int64_t{category_total} + count);
      } else if (count > next && count < current) {
        next = count;
      }
    }
    current = next;
  }

  page.WriteLine("</TR>");
  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Total</FONT></TH>");
  line = "<TH><FONT COLOR=#FF8000>";
  AppendIntBare(line, category_total);
  line += "</TH>";
  page.WriteLine(line);
  page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
  page.WriteLine("<PRE>");
  page.WriteLine("-");
  page.WriteLine("</PRE>");
  page.WriteLine("</TD>");
}

}  // namespace

void WriteSpecialStatistics(const Configuration& config, LevelTables& tables, TextWriter& page,
                            int16_t P) {
  page.WriteLine("<A NAME=special></A>");
  // The awards of this level start empty, whatever an earlier report left.
  for (int k = 0; k < config.S; ++k) Element(tables.SpecialAward, k) = AwardSlot{};
  float grand_total = 0.0f;
  for (int k = 0; k < config.S; ++k) {
    for (int p = 1; p <= P; ++p) {
      grand_total = ToFloat(grand_total + static_cast<float>(tables.Tally(p, k)));
    }
  }
  if (!(grand_total > 0.0f)) return;
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<H2>Special Filter Statistics</H2>");
  page.WriteLine(" ");
  page.WriteLine("<TABLE BORDER=0 WIDTH=100%><TR>");
  int tables_written = 0;
  for (int k = 0; k < config.S; ++k) {
    AwardSlot& award = Element(tables.SpecialAward, k);
    int16_t best = 0;
    for (int p = 1; p <= P; ++p) {
      int16_t count = tables.Tally(p, k);
      if (count > best) {
        best = count;
        award.value = count;
        award.holders.assign(1, static_cast<int16_t>(p));
      }
    }
    // A category nobody triggered writes nothing and does not take a place
    // in the two-per-row layout.
    if (best == 0) continue;
    WriteCategoryTable(config, tables, page, P, k, best);
    ++tables_written;
    if (tables_written % 2 == 0) page.WriteLine("</TR><TR>");
  }
  if (tables_written % 2 != 0) page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
}

}  // namespace fragsum
