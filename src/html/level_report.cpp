#include "html/level_report.h"

#include "base/failure.h"
#include "html/awards.h"
#include "html/level_stats.h"
#include "html/page_frame.h"
#include "html/players_section.h"
#include "html/rankings.h"
#include "html/special_stats.h"
#include "html/weapon_stats.h"

namespace fragsum {

namespace {

// The short body of a level nobody played: the anchors the section index
// links to, one sentence and the page's end.
void WriteEmptyLevel(TextWriter& page) {
  page.WriteLine("<A NAME=players></A>");
  page.WriteLine("<A NAME=total></A>");
  page.WriteLine("<A NAME=weapon></A>");
  page.WriteLine("<A NAME=special></A>");
  page.WriteLine("<A NAME=awards></A>");
  page.WriteLine("<A NAME=rankings></A>");
  page.WriteLine("<A NAME=showline></A>");
  page.WriteLine("<P>nothing interesting happened on this level</P>");
  page.WriteLine("</BODY>");
  page.WriteLine("</HTML>");
}

}  // namespace

const LevelEntry& FinishedLevel::Entry() const {
  const int index = LevelIndex - 1;
  if (levels == nullptr || index < 0 || static_cast<size_t>(index) >= levels->LevelTable.size()) {
    Fail(kBadIndex);
  }
  return levels->LevelTable[index];
}

void WriteLevelReport(const Configuration& config, FinishedLevel& level, TextWriter& page) {
  LevelTables& tables = level.tables;
  const int16_t P = level.Entry().player_count;

  // Ends the speech block the page header left open.
  page.WriteLine("</FONT></PRE><CENTER>");
  if (P == 0) {
    WriteEmptyLevel(page);
    return;
  }
  WritePlayersSection(page, tables, P);
  if (config.Has(kShowline)) WriteImportantMessages(page, level.showline);
  // The deaths by one's own hand: filled by the level statistics, read by
  // the awards.
  AwardSlot SuicideLeader;
  if (config.Has(kLevelStats)) {
    WriteLevelStatistics(tables, page, level.work_dir, P, config.W, SuicideLeader,
                         level.work_file_copies);
    if (config.Has(kRankings)) WriteRankings(tables, page, level.work_dir, level.work_file_copies);
  }
  if (config.Has(kWeaponStats)) WriteWeaponStatistics(config, tables, page, P);
  if (config.Has(kSpecialFilters)) WriteSpecialStatistics(config, tables, page, P);
  if (config.Has(kAwards)) WriteAwards(config, tables, SuicideLeader, page);
  WritePageFooter(page, config, *level.levels, level.LevelIndex);
  page.WriteLine("</BODY>");
  page.WriteLine("</HTML>");
}

}  // namespace fragsum
