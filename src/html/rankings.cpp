// tempdata.tmp: one ranking, one record per player, highest value first and
// equal values in player order; each record two lines ended by CR LF: the
// player's HTML name and the value in print form (16-bit integers, and the
// efficiency as a 4-byte float holding a whole number). Rewritten for each of
// the four rankings of a level report.
#include "html/rankings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/number_forms.h"
#include "html/level_stats.h"
#include "html/report_common.h"

namespace fragsum {

namespace {

// A record of killdata.tmp. Its name line is the HTML name of the player of
// its place (records are in player order, and no HTML name holds a line end
// or a byte 26), so the record keeps the player number rather than a copy of
// a name that may be megabytes long.
struct PlayerRecord {
  int16_t player = 0;
  int16_t kills = 0;
  int16_t deaths = 0;
};

struct RankedEntry {
  int16_t player;
  float value;
};

std::vector<PlayerRecord> ReadKillData(const std::string& work_dir) {
  std::vector<PlayerRecord> records;
  TextReader killdata;
  killdata.OpenOwn(JoinPath(work_dir, "killdata.tmp"), EndByteRule::kEndAtAny26);
  while (!killdata.AtEnd()) {
    PlayerRecord& record = records.emplace_back();
    record.player = static_cast<int16_t>(records.size());
    killdata.SkipLine();
    record.kills = RoundToInt16(killdata.ReadNumberItem());
    record.deaths = RoundToInt16(killdata.ReadNumberItem());
  }
  killdata.Close();
  return records;
}

enum class Measure { kWorthy, kEfficient, kKills, kDeaths };

float ValueOf(const PlayerRecord& record, Measure measure) {
  switch (measure) {
    case Measure::kWorthy:
      return Check16(int64_t{record.kills} - record.deaths);
    case Measure::kEfficient: {
      int16_t total = Check16(int64_t{record.kills} + record.deaths);
      if (total == 0) return 0.0f;
      // The product is formed wide: a player with more than 327 kills is
      // ranked rather than overflowing.
      float hundredfold = static_cast<float>(int64_t{record.kills} * 100);
      float quotient = ToFloat(hundredfold / static_cast<float>(total));
      return ToFloat(static_cast<float>(RoundHalfEven(quotient)));
    }
    case Measure::kKills:
      return record.kills;
    case Measure::kDeaths:
      return record.deaths;
  }
  return 0.0f;
}

// Writes the ranking by `measure` into tempdata.tmp; gives its players in
// the order written.
std::vector<int16_t> WriteRanking(const LevelTables& tables, const std::string& work_dir,
                                  const std::vector<PlayerRecord>& records, Measure measure,
                                  HeldEffects* copies) {
  std::vector<RankedEntry> ranking;
  ranking.reserve(records.size());
  for (const PlayerRecord& record : records)
    ranking.push_back({record.player, ValueOf(record, measure)});
  std::stable_sort(ranking.begin(), ranking.end(),
                   [](const RankedEntry& a, const RankedEntry& b) { return a.value > b.value; });
  TextWriter tempdata;
  tempdata.CopyTo(copies, HeldSink::kTempdataCopy);
  tempdata.Create(JoinPath(work_dir, "tempdata.tmp"), TextWriter::CreateMode::kReuse);
  std::string line;
  for (const RankedEntry& entry : ranking) {
    tempdata.WriteLine(HtmlName(tables, entry.player));
    line = FloatPrint(entry.value);
    tempdata.WriteLine(line);
  }
  tempdata.Close();
  std::vector<int16_t> players;
  players.reserve(ranking.size());
  for (const RankedEntry& entry : ranking) players.push_back(entry.player);
  return players;
}

void WriteTableHead(TextWriter& page, const char* heading_cell) {
  page.WriteLine("<P>-</P>");
  page.WriteLine("<TABLE BORDER=1 >");
  page.WriteLine("<TR>");
  page.WriteLine("<TH><FONT COLOR=#8080FF>Name</FONT></TH>");
  page.WriteLine(heading_cell);
  page.WriteLine("</TR>");
}

// Copies the ranking in tempdata.tmp into the page as table rows. The name
// line of the record in place k is the HTML name of ranked[k], as
// WriteRanking wrote it; the page takes it from the player table, so that a
// name is never read back into a copy of its own.
void WriteRows(TextWriter& page, const LevelTables& tables, const std::string& work_dir,
               const std::vector<int16_t>& ranked, const char* value_tail) {
  TextReader tempdata;
  tempdata.OpenOwn(JoinPath(work_dir, "tempdata.tmp"), EndByteRule::kEndAtAny26);
  std::string line;
  for (size_t place = 0; !tempdata.AtEnd(); ++place) {
    tempdata.SkipLine();
    float value = static_cast<float>(tempdata.ReadNumberItem());
    page.WriteLine("<TR>");
    WriteNameLine(page, "<TD>", tables, Element(ranked, static_cast<int>(place)), "</TD>");
    line = "<TH>";
    line += FloatPrint(value);
    line += value_tail;
    page.WriteLine(line);
    page.WriteLine("</TR>");
  }
  tempdata.Close();
}

}  // namespace

void WriteRankings(const LevelTables& tables, TextWriter& page, const std::string& work_dir,
                   HeldEffects* copies) {
  page.WriteLine("<HR WIDTH=100%>");
  page.WriteLine("<A NAME=rankings></A>");
  page.WriteLine("<H2>Player Rankings</H2>");
  if (tables.LeaderTable[6].value < 1) {
    page.WriteLine("<P>No one killed anyone, ergo - noone can be ranked</P>");
    return;
  }
  std::vector<PlayerRecord> records = ReadKillData(work_dir);
  std::vector<int16_t> ranked;

  page.WriteLine("<TABLE BORDER=0 WIDTH=100%>");
  page.WriteLine("<TR>");
  page.WriteLine("<TD ALIGN=CENTER WIDTH=50%>");

  ranked = WriteRanking(tables, work_dir, records, Measure::kWorthy, copies);
  page.WriteLine("<FONT COLOR=#8080FF><FONT SIZE=+1>Most Worthy<BR></FONT>");
  page.WriteLine("<FONT SIZE=-2>( Kills - deaths )</FONT></FONT>");
  WriteTableHead(page, "<TH>Rank</TH>");
  WriteRows(page, tables, work_dir, ranked, "</TH>");
  page.WriteLine("</TABLE>");
  page.WriteLine("-");
  page.WriteLine("</TD>");
  page.WriteLine("<TD ALIGN=CENTER WIDTH=50%>");

  ranked = WriteRanking(tables, work_dir, records, Measure::kEfficient, copies);
  page.WriteLine("<FONT COLOR=#8080FF><FONT SIZE=+1>Most Efficient<BR></FONT>");
  page.WriteLine("<FONT SIZE=-2>Kills<BR>");
  page.WriteLine("--------------<BR>");
  page.WriteLine("( Kills + Deaths )</FONT></FONT>");
  WriteTableHead(page, "<TH>Efficiency</TH>");
  WriteRows(page, tables, work_dir, ranked, "%</TH>");
  page.WriteLine("</TABLE>");
  page.WriteLine("<P>-</P>");
  page.WriteLine("</TD>");
  page.WriteLine("</TR>");
  page.WriteLine("<TR>");
  page.WriteLine("<TD ALIGN=CENTER WIDTH=50%>");

  ranked = WriteRanking(tables, work_dir, records, Measure::kKills, copies);
  page.WriteLine("<FONT COLOR=#8080FF><FONT SIZE=+1>Top Killers<BR></FONT></FONT>");
  WriteTableHead(page, "<TH>Kills</TH>");
  WriteRows(page, tables, work_dir, ranked, "</TH>");
  page.WriteLine("</TABLE>");
  page.WriteLine("</TD>");
  page.WriteLine("<TD ALIGN=CENTER WIDTH=50%>");

  ranked = WriteRanking(tables, work_dir, records, Measure::kDeaths, copies);
  page.WriteLine("<FONT COLOR=#8080FF><FONT SIZE=+1>Top Killees<BR></FONT></FONT>");
  WriteTableHead(page, "<TH>Deaths</TH>");
  WriteRows(page, tables, work_dir, ranked, "</TH>");
  page.WriteLine("</TABLE>");
  page.WriteLine("</TD>");
  page.WriteLine("</TR>");
  page.WriteLine("</TABLE>");
}

}  // namespace fragsum
