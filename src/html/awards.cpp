/*
 * Writes the awards part of a page as HTML from award slots filled beforehand; the only sums
 * formed here decide whether a section has anything to show. WriteAwards prints a row of links and
 * then, under the same feature flags, the general, weapon and special sections. Weapon and special
 * awards are first gathered as title and slot pairs, which one shared table writer lays out three
 * to a row. Each section writes its link target before it can return early, so its link has
 * somewhere to land even without awards.
 */
#include "html/awards.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/number_forms.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// "<P>" names, the words before the value, the value in print form, the
// words after it.
void WriteAwardText(TextWriter& page, const LevelTables& tables, const AwardSlot& slot,
                    const char* before, const char* after) {
  // The paragraph opened here is closed by the caller's text, so `after` has to end with the
  // closing P tag.
  page.Write("<P>");
  WriteHolderNames(page, tables, slot);
  std::string line = before;
  AppendIntPrint(line, slot.value);
  line += after;
  page.WriteLine(line);
}

void WriteGeneralAwards(const LevelTables& tables, const AwardSlot& SuicideLeader,
                        TextWriter& page) {
  // Slot numbers select the statistic and are not in page order: 0 is the overall rank, 2
  // efficiency, 3 most kills, 6 most deaths, 4 fewest kills, 5 fewest deaths and 1 the killing
  // rank of the last award.
  const AwardSlot* leaders = tables.LeaderTable;
  page.WriteLine("<A NAME=ga></A>");
  page.WriteLine("<H2>General Awards</H2>");
  page.WriteLine("<P>-</P>");
  // Slot 6 is the value printed as times slaughtered, so zero means there are no kills to rank.
  // This return also skips the suicide award, even when SuicideLeader has a value.
  if (leaders[6].value <= 0) {
    page.WriteLine("<P>Nobody killed anyone - you don't get any awards for that.</P>");
    return;
  }
  page.WriteLine("<H3>Best overall player</H3>");
  page.WriteLine("<P>-</P>");
  WriteAwardText(page, tables, leaders[0], " with the rank of ", "</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H3>Other general Statistics</H3>");
  page.WriteLine("<P>-</P>");
  // Only this award is left out at zero; the others in this section are printed whatever their
  // value.
  if (SuicideLeader.value > 0) {
    page.WriteLine(
        "<H4>The - This Ain't Real Life<FONT SIZE=-1><SUP>TM</SUP></FONT> U'Know - Award</H4>");
    WriteAwardText(page, tables, SuicideLeader, ". Having a total disregard of life with ",
                   " suicide(s).</P>");
    page.WriteLine("<P>-</P>");
  }
  page.WriteLine("<H4>Terminator Award</H4>");
  WriteAwardText(page, tables, leaders[2], " with a killing efficiency of ", "%.</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H4>Slaughterhouse Award</H4>");
  WriteAwardText(page, tables, leaders[3], " with a total of ", " kills.</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H4>Slaughterhouse Lamb Award</H4>");
  WriteAwardText(page, tables, leaders[6], " getting slaughtered a total of ", " time(s).</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H4>Mr. McGoo Award</H4>");
  WriteAwardText(page, tables, leaders[4], " killing only ", " moving object(s).</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H4>Sly Fox Award</H4>");
  WriteAwardText(page, tables, leaders[5], " getting killed only ", " time(s).</P>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H4>Quake Newbie Award</H4>");
  WriteAwardText(page, tables, leaders[1], " with a killing rank of ", ".</P>");
  page.WriteLine("<HR WIDTH=100%>");
}

// One entry of an award table: the weapon or category name, its award, and
// the line that states the value.
struct AwardEntry {
  // Both pointers borrow from the configuration and the level tables, which have to stay in place
  // until the table is written.
  const std::string* title;
  const AwardSlot* slot;
};

// Three cells to a row; a row is started again after every third cell, and
// once for every entry without a cell while the count stands at a multiple
// of three.
void WriteAwardTable(TextWriter& page, const LevelTables& tables,
                     const std::vector<AwardEntry>& entries,
                     const char* value_before, const char* value_after) {
  page.WriteLine("<TABLE BORDER=0 WIDTH=100%>");
  page.WriteLine("<TR>");
  int cells = 0;
  std::string line;
  for (const AwardEntry& entry : entries) {
    if (entry.slot->value != 0) {
      line = "<TD ALIGN=CENTER WIDTH=33%><FONT COLOR=#8080FF> ";
      line += *entry.title;
      line += "</FONT>";
      page.WriteLine(line);
      page.Write("<P>");
      WriteHolderNames(page, tables, *entry.slot);
      page.WriteLine("</P>");
      line = value_before;
      AppendIntPrint(line, entry.slot->value);
      line += value_after;
      page.WriteLine(line);
      page.WriteLine("<P>-</P></TD>");
      ++cells;
    }
    // Runs for skipped entries too. Values 5, 0, 7, 2 take the count through 1, 1, 2, 3, so one
    // break follows the last; a further entry of value 0 would add a second break.
    if (cells % 3 == 0) page.WriteLine("</TR><TR>");
  }
  if (cells % 3 != 0) page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
}

// `column` selects one award of each weapon; by the headings printed below, 0 is kills, 1 deaths,
// 2 suicides and 3 efficiency.
std::vector<AwardEntry> WeaponEntries(const Configuration& config, const LevelTables& tables,
                                      int column) {
  std::vector<AwardEntry> entries;
  // Weapon numbers start at 1. Weapons whose value is 0 are kept in the list; WriteAwardTable
  // gives them no cell.
  for (int w = 1; w <= config.W; ++w) {
    entries.push_back({&Element(config.WeaponList, w), &Element(tables.WeaponAward, w)[column]});
  }
  return entries;
}

// The sum of one award column over the weapons, formed wide.
int64_t WeaponColumnSum(const Configuration& config, const LevelTables& tables, int column) {
  int64_t sum = 0;
  for (int w = 1; w <= config.W; ++w) sum += Element(tables.WeaponAward, w)[column].value;
  return sum;
}

void WriteWeaponAwards(const Configuration& config, const LevelTables& tables, TextWriter& page) {
  page.WriteLine("<A NAME=wa></A>");
  // Column 1 holds the deaths, so when they sum to zero no weapon table is written, not even the
  // one for suicides in column 2.
  if (WeaponColumnSum(config, tables, 1) == 0) return;
  page.WriteLine("<H2>Individual Weapon Awards</H2>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("<H3>Best Reaper of Lives</H3>");
  WriteAwardTable(page, tables, WeaponEntries(config, tables, 0), "<P>With ", " Kill(s).</P>");
  page.WriteLine("<H3>Most Efficient Reaper of Lives</H3>");
  WriteAwardTable(page, tables, WeaponEntries(config, tables, 3), "<P>With ", "% Efficiency.</P>");
  if (WeaponColumnSum(config, tables, 2) != 0) {
    page.WriteLine("<H3>Best Reaper of Their Own Lives</H3>");
    WriteAwardTable(page, tables, WeaponEntries(config, tables, 2), "<P>With ", " Suicide(s).</P>");
  }
  page.WriteLine("<H3>Who the Reaper Picks On</H3>");
  WriteAwardTable(page, tables, WeaponEntries(config, tables, 1), "<P>With ", " Death(s).</P>");
  page.WriteLine("<HR WIDTH=100%>");
}

void WriteSpecialAwards(const Configuration& config, const LevelTables& tables, TextWriter& page) {
  page.WriteLine("<A NAME=sa></A>");
  int64_t sum = 0;
  std::vector<AwardEntry> entries;
  // Categories run from 0 to S-1, unlike weapons, because entry S of the list is the unused one.
  for (int k = 0; k < config.S; ++k) {
    const AwardSlot& award = Element(tables.SpecialAward, k);
    sum += award.value;
    entries.push_back({&Element(config.SpecialCategory, k), &award});
  }
  if (sum <= 0) return;
  page.WriteLine("<H2>Special Filter Awards</H2>");
  WriteAwardTable(page, tables, entries, "<P>With a score of ", ".</P>");
}

}  // namespace

// kAwards is not tested here, so that choice is the caller's. LoadConfiguration clears the bit
// when none of the three flags tested below is set.
void WriteAwards(const Configuration& config, const LevelTables& tables,
                 const AwardSlot& SuicideLeader, TextWriter& page) {
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=awards></A>");
  page.WriteLine("<H2>Awards</H2>");
  page.WriteLine("<DT><FONT SIZE=-1>");
  if (config.Has(kLevelStats)) page.WriteLine("I <A HREF=#ga>General Awards</A> ");
  if (config.Has(kWeaponStats)) page.WriteLine("I <A HREF=#wa>Weapon Awards</A> ");
  if (config.Has(kSpecialFilters)) page.WriteLine("I <A HREF=#sa>Special filter Awards</A> ");
  page.WriteLine("I</FONT><HR WIDTH=100%></DT>");
  if (config.Has(kLevelStats)) WriteGeneralAwards(tables, SuicideLeader, page);
  if (config.Has(kWeaponStats)) WriteWeaponAwards(config, tables, page);
  if (config.Has(kSpecialFilters)) WriteSpecialAwards(config, tables, page);
}

}  // namespace fragsum
