#include "html/page_frame.h"

#include <string_view>

#include "base/failure.h"
#include "base/number_forms.h"
#include "consoletext/console_to_html.h"

namespace fragsum {

namespace {

// The level name as the log gives it, with the four characters that would
// break the markup written as entities; every other byte stays as it is.
void AppendLevelName(std::string& out, std::string_view name) {
  for (char c : name) AppendHtmlChar(out, c);
}

const std::string& LevelName(const LevelList& levels, int16_t n) {
  int index = n - 1;
  if (index < 0 || static_cast<size_t>(index) >= levels.LevelTable.size()) Fail(kBadIndex);
  return levels.LevelTable[index].name;
}

void WriteNavigationBar(TextWriter& page, const LevelList& levels, int16_t n) {
  PageLinks links = NavigationTargets(levels, n);
  std::string line = "<CENTER><DT>I <A HREF=";
  line += links.previous;
  line += ">Previous</A> I <A HREF=";
  line += links.next;
  line += ">Next</A>";
  page.WriteLine(line);
  page.WriteLine(" I</DT></CENTER>");
}

// One link per level page of the log, the current page included.
//
// The index is the same on every page of a run, twice on each, so a run of
// thousands of levels would spend most of its time forming it. Each thread
// that writes pages forms it once for the prefix and level count at hand and
// writes it whole from then on.
void WriteLevelIndex(TextWriter& page, const LevelList& levels) {
  struct FormedIndex {
    std::string prefix;
    int16_t count = -1;
    std::string lines;
  };
  thread_local FormedIndex formed;
  if (formed.count != levels.LevelCount || formed.prefix != levels.PageFilePrefix) {
    formed.prefix = levels.PageFilePrefix;
    formed.count = levels.LevelCount;
    std::string& lines = formed.lines;
    lines = "<CENTER><DT><FONT SIZE=-2>I\r\n";
    for (int k = 1; k <= levels.LevelCount; ++k) {
      lines += "<A HREF=";
      lines += levels.PageFilePrefix;
      AppendIntBare(lines, k);
      lines += ".htm>";
      AppendIntBare(lines, k);
      lines += "</A> I\r\n";
    }
    lines += "</FONT></DT></CENTER>\r\n";
  }
  page.Write(formed.lines);
}

// The links to the sections this page holds; the caller writes the closing
// line, which differs between header and footer.
void WriteSectionIndex(TextWriter& page, const Configuration& config) {
  page.WriteLine("<CENTER><DT><FONT SIZE=-1>");
  if (config.Has(kSpeechOnPage)) page.WriteLine("I <A HREF=#speech>Speech</A> ");
  page.WriteLine("I <A HREF=#players>Players</A> ");
  if (config.Has(kShowline)) page.WriteLine("I <A HREF=#showline>Important Messages</A> ");
  if (config.Has(kLevelStats)) page.WriteLine("I <A HREF=#total>Level Stats</A> ");
  if (config.Has(kRankings)) page.WriteLine("I <A HREF=#rankings>Rankings</A> ");
  if (config.Has(kWeaponStats)) page.WriteLine("I <A HREF=#weapon>Weapon Stats</A> ");
  if (config.Has(kSpecialFilters)) page.WriteLine("I <A HREF=#special>Special filter Stats</A> ");
  if (config.Has(kAwards)) page.WriteLine("I <A HREF=#awards>Special Awards</A> ");
}

}  // namespace

void WriteDocumentStart(TextWriter& page, std::string_view title, std::string_view body_tag) {
  page.WriteLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2//EN\">");
  page.WriteLine("<HTML>");
  std::string line = "<TITLE>";
  line += title;
  line += "</TITLE>";
  page.WriteLine(line);
  page.WriteLine("<META NAME=\"Author\" CONTENT=\"Vorlesk\">");
  page.WriteLine("<META NAME=\"GENERATOR\" CONTENT=\"Mozilla/3.01Gold (Win95; I) [Netscape]\">");
  page.WriteLine(
      "<META NAME=\"Description\"CONTENT =\"Quake console statistics. The generator of this HTML "
      "is done by Vorlesk\">");
  page.WriteLine("</HEAD>");
  page.WriteLine(body_tag);
}

PageLinks NavigationTargets(const LevelList& levels, int16_t n) {
  PageLinks links;
  links.previous = levels.PageFilePrefix;
  links.next = levels.PageFilePrefix;
  if (n == levels.LevelCount) {
    if (levels.LevelCount == 1) {
      links.previous += "1";
    } else {
      AppendIntBare(links.previous, Check16(int64_t{n} - 1));
    }
    links.next += "1";
  } else if (n == 1) {
    AppendIntBare(links.previous, levels.LevelCount);
    links.next += "2";
  } else {
    AppendIntBare(links.previous, Check16(int64_t{n} - 1));
    AppendIntBare(links.next, Check16(int64_t{n} + 1));
  }
  links.previous += ".htm";
  links.next += ".htm";
  return links;
}

void WritePageHeader(TextWriter& page, const Configuration& config, const LevelList& levels,
                     int16_t n) {
  const std::string& name = LevelName(levels, n);
  std::string line = "Quake Console Statistics - By Vorlesk - Level ";
  AppendIntPrint(line, n);
  line += " - ";
  AppendLevelName(line, name);
  WriteDocumentStart(page, line, config.BodyTag);
  line = "<H1 ALIGN=CENTER><FONT SIZE=+3>";
  AppendLevelName(line, name);
  line += "</FONT></H1>";
  page.WriteLine(line);
  WriteNavigationBar(page, levels, n);
  WriteLevelIndex(page, levels);
  if (config.OverviewOn()) {
    std::string overview = "<CENTER><DT><FONT SIZE=-1>I <A HREF=";
    overview += levels.PageFilePrefix;
    overview += "index.htm>Overview</A> I</FONT></DT></CENTER>";
    page.WriteLine(overview);
  }
  if (config.RatingsPageOn()) {
    page.WriteLine(
        "<CENTER><DT><FONT SIZE=-1>I <A HREF=ratings.htm>Player Ratings</A> "
        "I</FONT></DT></CENTER>");
  }
  WriteSectionIndex(page, config);
  page.WriteLine("I</FONT></CENTER></DT>");
  page.WriteLine("<HR WIDTH=100%><A NAME=speech></A>");
  if (config.Has(kSpeechOnPage)) page.WriteLine("<H2 ALIGN=CENTER>Speech</H2>");
  // Left open: the level's speech lines follow, and the report closes it.
  page.WriteLine("<PRE>");
}

void WritePageFooter(TextWriter& page, const Configuration& config, const LevelList& levels,
                     int16_t n) {
  page.WriteLine("<HR WIDTH=100%>");
  WriteNavigationBar(page, levels, n);
  WriteLevelIndex(page, levels);
  WriteSectionIndex(page, config);
  page.WriteLine("I");
}

}  // namespace fragsum
