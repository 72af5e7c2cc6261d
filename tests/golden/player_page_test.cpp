// The page of a player from figures made by hand: the figures where the page
// shows them, links that lead up out of the players folder, rivals linked
// only when they have a page, and names of every byte kept as text.
#include "html/player_page.h"

#include <gtest/gtest.h>

#include <string>

#include "every_byte_log.h"
#include "page_markup.h"
#include "html/report_fixture.h"

namespace fragsum {
namespace {

// Writes player pages from one set of figures, then searches the text for exact fragments or scans
// its markup. The figures agree with one another: the levels add up to their nights, and the
// nights to the all-time row, so kills are 25 + 15 = 40 and frags 19 + 13 = 32. Changing one
// figure means changing its sums and the expected fragments with it.
PlayerPageFigures Hand() {
  PlayerPageFigures player;
  player.id = 7;
  player.name = "Baron";
  player.all_time = {2, 3, 40, 30, 4, 32};
  player.has_rating = true;
  player.rating = 1234;
  // The second night has an empty index page name, so its log name is expected without a link.
  player.nights = {{"0102.log", "2027-01-02", "0102index.htm", 2, 25, 20, 3, 19},
                   {"0101.log", "2027-01-01", "", 1, 15, 10, 1, 13}};
  // The flag before the last figure tells whether there is one: e1m2 has false, and its cell is
  // expected empty, not 0.
  player.levels = {{"2027-01-02", "0102.log", "e1m1", "01021s.htm", 1, 20, 15, 2, 16, 57, true, 80},
                   {"2027-01-02", "0102.log", "e1m2", "", 2, 5, 5, 1, 3, 50, false, 0},
                   {"2027-01-01", "0101.log", "dm3", "", 1, 15, 10, 1, 13, 60, true, 99}};
  // The expected bar width of 50 fits the axe's 1 kill against the launcher's 20 on a scale of
  // 1000.
  player.weapons = {{"Rocket Launcher", 20}, {"Axe", 1}};
  player.favourite_victim = {9, "Phantom", 12};
  player.nemesis = {11, "Zed", 8};
  player.awards = {{"Slaughterhouse Award", 2}, {"Terminator Award", 1}};
  return player;
}

TEST(PlayerPageTest, FiguresLinksAndRivals) {
  TempDir dir;
  PlayerLinks links;
  links.Add("Phantom", 9);  // Zed has no page
  const std::string page = CapturePage(dir, [&](TextWriter& out) {
    WritePlayerPage(out, Hand(), {&links, "2027-01-02"});
  });
  for (const char* shown : {
           "<title>Player Baron</title>", "<h1>Baron</h1>", "<li><b>2</b> nights</li>",
           "<li><b>3</b> levels</li>", "<li><b>32</b> frags</li>", "<li><b>40</b> kills</li>",
           "<li><b>30</b> deaths</li>", "<li><b>4</b> suicides</li>",
           "<li><b>57</b> % efficiency</li>",  // 40 / 70, halves up
           "<li><b>1234</b> rating</li>",
           "<tr><td>2027-01-02</td><td class=\"name\"><a href=\"../0102index.htm\">0102.log</a></td>"
           "<td>2</td><td>19</td><td>25</td><td>20</td><td>3</td></tr>",
           "<tr><td>2027-01-01</td><td class=\"name\">0101.log</td>",
           "<td class=\"name\"><a href=\"../01021s.htm\">1</a> e1m1</td><td>16</td><td>20</td>"
           "<td>15</td><td>2</td><td>57</td><td>80</td></tr>",
           "<td class=\"name\">2 e1m2</td><td>3</td><td>5</td><td>5</td><td>1</td><td>50</td>"
           "<td data-v=\"\"></td></tr>",
           "<li><span>Rocket Launcher</span><b>20</b>", "<rect width=\"50\" height=\"10\"/>",
           "Favourite victim: <b><a href=\"../players/9.htm\">Phantom</a></b> (12 kills)",
           "Nemesis: <b>Zed</b> (8 kills)",
           "<tr><td>2</td><td class=\"name\">Slaughterhouse Award</td></tr>",
           "<a href=\"../nights.htm\">Nights</a>"}) {
    // A missing fragment does not stop the loop, so one run names all that are absent. Their order
    // on the page is not checked.
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
  // The link check is off because the test writes none of the pages the links lead to.
  EXPECT_TRUE(PageMarkupFaults(page, dir.str(), false).empty());
}

TEST(PlayerPageTest, NamesAndTitlesOfEveryByteStayText) {
  TempDir dir;
  PlayerLinks links;
  for (const std::string& name : EveryByteNames()) {
    // Fresh figures each round keep an earlier name from lingering. The first level and first
    // night are the ones with links, so the name is also tried beside and inside an anchor.
    PlayerPageFigures player = Hand();
    player.name = name;
    player.levels[0].title = name;
    player.nights[0].log_name = name;
    player.weapons[0].first = name;
    player.favourite_victim.name = name;
    links.Add(name, 9);
    const std::string page = CapturePage(dir, [&](TextWriter& out) {
      WritePlayerPage(out, player, {&links, "2027-01-02"});
    });
    for (const std::string& fault : PageMarkupFaults(page, dir.str(), false)) {
      ADD_FAILURE() << fault;
    }
  }
}

}  // namespace
}  // namespace fragsum
