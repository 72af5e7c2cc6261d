/*
 * Checks the frame around a level page: the Previous and Next targets, the footer's link lines,
 * and the header's title, page index and speech block. The first test calls NavigationTargets on a
 * bare LevelList; the others build a LevelSetup, run one writer through CapturePage and examine
 * the bytes read back from the temporary directory. Footers are compared whole, headers by
 * searching for parts, so header text outside those parts can change without a failure here. The
 * writers take page numbers from 1, while LevelSetup takes the reported level from 0.
 */
#include "html/page_frame.h"

#include <gtest/gtest.h>

#include "report_fixture.h"

namespace fragsum {
namespace {

TEST(PageFrameTest, NavigationTargets) {
  struct Case {
    int16_t pages;
    int16_t n;
    const char* previous;
    const char* next;
  };
  // With two pages both targets are the same page. Page 10 of 12 crosses from one digit to two: 9
  // before and 11 after, which zero padding or text order would get wrong.
  const Case cases[] = {
      {1, 1, "dm1.htm", "dm1.htm"},  // a single page leads to itself both ways
      {3, 1, "dm3.htm", "dm2.htm"},  // the first page's Previous is the last page
      {3, 2, "dm1.htm", "dm3.htm"},  // a middle page
      {3, 3, "dm2.htm", "dm1.htm"},  // the last page's Next is page 1
      {2, 1, "dm2.htm", "dm2.htm"}, {2, 2, "dm1.htm", "dm1.htm"}, {12, 10, "dm9.htm", "dm11.htm"},
  };
  for (const Case& c : cases) {
    // Just the prefix and the count are set, so the targets must follow from these and n, without
    // reading an entry of LevelTable.
    LevelList levels;
    levels.PageFilePrefix = "dm";
    levels.LevelCount = c.pages;
    PageLinks links = NavigationTargets(levels, c.n);
    EXPECT_EQ(links.previous, c.previous) << "page " << c.n << " of " << c.pages;
    EXPECT_EQ(links.next, c.next) << "page " << c.n << " of " << c.pages;
  }
}

// With flags 0 the Players link still appears, so it hangs on no flag. The page index is written
// even for a single page.
TEST(PageFrameTest, FooterWithNoSectionSwitchedOnIndexesPlayersOnly) {
  LevelSetup level(0, {}, {}, {"e1m1"}, 0, {"Ranger"});
  std::string footer = CapturePage(
      level.dir, [&](TextWriter& page) { WritePageFooter(page, level.config, level.levels, 1); });
  // Lines puts CR LF after each entry, so the match also covers the space behind each section link
  // and the end of the last line.
  EXPECT_EQ(footer, Lines({
                        "<HR WIDTH=100%>",
                        "<CENTER><DT>I <A HREF=dm1.htm>Previous</A> I <A HREF=dm1.htm>Next</A>",
                        " I</DT></CENTER>",
                        "<CENTER><DT><FONT SIZE=-2>I",
                        "<A HREF=dm1.htm>1</A> I",
                        "</FONT></DT></CENTER>",
                        "<CENTER><DT><FONT SIZE=-1>",
                        "I <A HREF=#players>Players</A> ",
                        "I",
                    }));
}

TEST(PageFrameTest, FooterWithEverySectionIndexesAllEight) {
  // 0xFFFF becomes -1 when LevelSetup casts it to int16_t, but its 16 bits stay set, so a test of
  // any flag bit succeeds. Page 2 of 2 wraps Next to page 1, which is Previous as well.
  LevelSetup level(0xFFFF, {}, {}, {"e1m1", "e1m2"}, 1, {"Ranger"});
  std::string footer = CapturePage(
      level.dir, [&](TextWriter& page) { WritePageFooter(page, level.config, level.levels, 2); });
  EXPECT_EQ(footer, Lines({
                        "<HR WIDTH=100%>",
                        "<CENTER><DT>I <A HREF=dm1.htm>Previous</A> I <A HREF=dm1.htm>Next</A>",
                        " I</DT></CENTER>",
                        "<CENTER><DT><FONT SIZE=-2>I",
                        "<A HREF=dm1.htm>1</A> I",
                        "<A HREF=dm2.htm>2</A> I",
                        "</FONT></DT></CENTER>",
                        "<CENTER><DT><FONT SIZE=-1>",
                        "I <A HREF=#speech>Speech</A> ",
                        "I <A HREF=#players>Players</A> ",
                        "I <A HREF=#showline>Important Messages</A> ",
                        "I <A HREF=#total>Level Stats</A> ",
                        "I <A HREF=#rankings>Rankings</A> ",
                        "I <A HREF=#weapon>Weapon Stats</A> ",
                        "I <A HREF=#special>Special filter Stats</A> ",
                        "I <A HREF=#awards>Special Awards</A> ",
                        "I",
                    }));
}

// Twelve levels: every page lists all twelve, linked by page number.
TEST(PageFrameTest, LevelIndexListsEveryPage) {
  std::vector<std::string> names;
  for (int k = 1; k <= 12; ++k) names.push_back("level" + std::to_string(k));
  // Index 9 and page 10 below are the same level, whose name is level10. No players are needed:
  // the header names none.
  LevelSetup level(kSpeechOnPage, {}, {}, names, 9, {});
  std::string header = CapturePage(
      level.dir, [&](TextWriter& page) { WritePageHeader(page, level.config, level.levels, 10); });
  // The index is built as one string, so the search fails when an entry is missing, out of order
  // or parted from its neighbours.
  std::string index = "<CENTER><DT><FONT SIZE=-2>I\r\n";
  for (int k = 1; k <= 12; ++k) {
    index += "<A HREF=dm" + std::to_string(k) + ".htm>" + std::to_string(k) + "</A> I\r\n";
  }
  index += "</FONT></DT></CENTER>\r\n";
  EXPECT_NE(header.find(index), std::string::npos) << header;
  EXPECT_NE(header.find("<A HREF=dm10.htm>10</A> I\r\n"), std::string::npos);
  EXPECT_NE(header.find("Level  10  - level10</TITLE>\r\n"), std::string::npos);
  EXPECT_NE(header.find("<CENTER><DT>I <A HREF=dm9.htm>Previous</A> I <A HREF=dm11.htm>Next</A>"),
            std::string::npos);
  // The speech heading follows the speech anchor, and the block stays open.
  EXPECT_NE(header.find("I <A HREF=#speech>Speech</A> \r\nI <A HREF=#players>Players</A> \r\n"
                        "I</FONT></CENTER></DT>\r\n<HR WIDTH=100%><A NAME=speech></A>\r\n"
                        "<H2 ALIGN=CENTER>Speech</H2>\r\n<PRE>\r\n"),
            std::string::npos)
      << header;
}

// Only the four markup characters of the level name are escaped; console
// bytes and the body tag pass as they are.
TEST(PageFrameTest, LevelNameKeepsEveryOtherByte) {
  // An apostrophe, a high byte and a control byte stand beside the four markup characters and must
  // come out unchanged in title and heading. A hex escape takes in every hex digit after it, so a
  // digit or a letter from a to f right behind \x01 would change that byte.
  LevelSetup level(0, {}, {}, {"a&b<c>d\"e\x92\x01'"}, 0, {});
  // Replaces the tag that LevelSetup put in, before the header is written. The value is markup
  // already; escaping its quotes would break the attribute.
  level.config.BodyTag = "<BODY BACKGROUND=\"x&y.gif\">";
  std::string header = CapturePage(
      level.dir, [&](TextWriter& page) { WritePageHeader(page, level.config, level.levels, 1); });
  EXPECT_NE(header.find("Level  1  - a&amp;b&lt;c&gt;d&quot;e\x92\x01'</TITLE>\r\n"),
            std::string::npos);
  EXPECT_NE(header.find("\r\n<BODY BACKGROUND=\"x&y.gif\">\r\n"), std::string::npos);
  EXPECT_NE(header.find("<FONT SIZE=+3>a&amp;b&lt;c&gt;d&quot;e\x92\x01'</FONT></H1>\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace fragsum
