// The pages as a browser reads them.
//
// fragsum runs on the example, on a generated log of many levels (under a
// log name of its own, so its pages carry another prefix) and on a small log
// whose names, chat and level title are written as HTML tags. Headless
// Chromium then opens every page of the three runs at once: one harness page
// holds them all as frames and, once they have loaded, puts the DOM of each
// (as the browser serialises it) into the harness, which --dump-dom prints.
// For every page:
//   - each link of the section index ("#players", ...) has its anchor;
//   - the Level Statistics table has one row per player (the number the
//     Players heading gives) plus its head row and its total row;
//   - each link to another page names a page that exists, or a level that
//     the level index counts (the index counts every separator of the log,
//     so it may link a level that wrote no page);
//   - every element is one the pages are made of: no text of the log became
//     an element, and the tag-like texts of the third log are read as text.
// The overview and the ratings page are opened again in frames 412 and 1280
// pixels wide, once with the reader's setting dark and once light: nothing
// is wider than the frame (a wide table scrolls inside its own box), and the
// page's colours follow the setting. Three more runs keep the history: the
// generated log, a log whose player names hold every byte, and that log
// with a second level whose title holds every byte; their
// overviews show the night's leaderboard, one row for every player the
// least count keeps, and the chart of kills by weapon; their level summaries
// and the player pages are checked alike (only their own elements, every
// link resolves), and a click on a column head of the first sortable table
// of each sorts it.
// Without Chromium (Debian: chromium) the check is skipped with a message.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "every_byte_log.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// The browser: $FRAGSUM_CHROMIUM, or chromium (or chromium-browser) on PATH.
std::string FindChromium() {
  if (const char* given = std::getenv("FRAGSUM_CHROMIUM"); given != nullptr && *given != 0) {
    return given;
  }
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return {};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The entities the browser's serialiser writes, back to their bytes
// (U+00A0 as its UTF-8 form).
std::string Unescape(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xc2\xa0"}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, bytes] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += bytes;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// One piece of a serialised DOM: a start tag, an end tag or a text.
struct Node {
  enum Kind { kStart, kEnd, kText } kind;
  std::string name;  // tag name, lower case as the browser writes it
  std::map<std::string, std::string> attributes;
  std::string text;
};

// Splits the browser's serialisation of a document. It writes tag names in
// lower case and every attribute value in double quotes with its quotes
// escaped, so a plain scan reads it exactly.
std::vector<Node> ParseDom(std::string_view dom) {
  std::vector<Node> nodes;
  size_t i = 0;
  while (i < dom.size()) {
    if (dom[i] != '<') {
      size_t end = dom.find('<', i);
      if (end == std::string_view::npos) end = dom.size();
      nodes.push_back({Node::kText, "", {}, Unescape(dom.substr(i, end - i))});
      i = end;
      continue;
    }
    if (dom.substr(i, 4) == "<!--") {
      size_t end = dom.find("-->", i);
      i = end == std::string_view::npos ? dom.size() : end + 3;
      continue;
    }
    Node node{Node::kStart, "", {}, ""};
    ++i;
    if (i < dom.size() && dom[i] == '/') {
      node.kind = Node::kEnd;
      ++i;
    }
    while (i < dom.size() && dom[i] != ' ' && dom[i] != '>') node.name += dom[i++];
    while (i < dom.size() && dom[i] != '>') {
      if (dom[i] == ' ') {
        ++i;
        continue;
      }
      std::string name;
      while (i < dom.size() && dom[i] != '=' && dom[i] != ' ' && dom[i] != '>') name += dom[i++];
      std::string value;
      if (i < dom.size() && dom[i] == '=') {
        i += 2;  // ="
        size_t end = dom.find('"', i);
        value = Unescape(dom.substr(i, end - i));
        i = end + 1;
      }
      node.attributes[name] = value;
    }
    ++i;  // >
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The elements the pages are made of, and those the browser adds.
const std::set<std::string> kPageElements = {
    "a",  "b",    "body", "br", "center", "dt",  "font",  "h1",    "h2", "h3", "h4",    "head",
    "hr", "html", "meta", "p",  "pre",    "sup", "table", "tbody", "td", "th", "title", "tr"};

// The text of the first element `name` after node `from`, up to its end tag.
std::string TextOfNext(const std::vector<Node>& nodes, size_t from, const std::string& name) {
  size_t i = from;
  while (i < nodes.size() && !(nodes[i].kind == Node::kStart && nodes[i].name == name)) ++i;
  std::string text;
  for (++i; i < nodes.size() && !(nodes[i].kind == Node::kEnd && nodes[i].name == name); ++i) {
    if (nodes[i].kind == Node::kText) text += nodes[i].text;
  }
  return text;
}

// The index of the anchor <a name=...>, or nodes.size().
size_t FindAnchor(const std::vector<Node>& nodes, const std::string& name) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != Node::kStart || nodes[i].name != "a") continue;
    auto it = nodes[i].attributes.find("name");
    if (it != nodes[i].attributes.end() && it->second == name) return i;
  }
  return nodes.size();
}

// The page, as the harness names it, and its DOM.
struct PageDom {
  std::string source;  // relative to the harness: <run>/html/<file>
  std::string dom;
  int width = 0;        // the frame's width, for the frames of the layout check
  int scroll_width = 0;  // the width of the page's content, and of its frame's view
  int client_width = 0;
  std::string background, color;  // the body's computed colours
  // The deaths column of a summary's ranking as the page lists it, after one
  // click on its head and after a second, comma separated.
  std::string unsorted, down, up;
};

// The elements of the overview and of the ratings page in its own frame.
const std::set<std::string> kStandAloneElements = {
    "a",  "b",  "body",  "div",   "font",  "h1",  "h2",    "head", "html",
    "li", "meta", "nav", "ol",  "p",     "section", "span", "style", "table",
    "tbody", "td", "th", "thead", "title", "tr",   "ul", "svg", "rect"};

// The elements of the level summaries: those and the sorting script.
const std::set<std::string> kSummaryElements = [] {
  std::set<std::string> elements = kStandAloneElements;
  elements.insert("script");
  return elements;
}();

bool IsSummaryName(const std::string& name, const std::string& prefix) {
  if (name.rfind(prefix, 0) != 0 || !name.ends_with("s.htm")) return false;
  const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 5);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

// Checks a level summary: only its own elements, every link leads to a file
// of the run, and the ranking has a row for every player the page counts.
void CheckSummaryPage(const PageDom& page, const fs::path& html_dir) {
  SCOPED_TRACE(page.source);
  std::vector<Node> nodes = ParseDom(page.dom);
  ASSERT_FALSE(nodes.empty());
  std::string text;
  int ranking_rows = -1;  // the head row is not counted
  bool in_ranking = false;
  for (const Node& node : nodes) {
    if (node.kind == Node::kText) text += node.text;
    if (node.name == "table") {
      in_ranking = node.kind == Node::kStart && node.attributes.count("class") &&
                   node.attributes.at("class") == "sortable ranking";
    }
    if (node.kind != Node::kStart) continue;
    EXPECT_TRUE(kSummaryElements.count(node.name)) << "element <" << node.name << "> in the page";
    if (in_ranking && node.name == "tr") ++ranking_rows;
    auto href = node.attributes.find("href");
    if (href == node.attributes.end()) continue;
    EXPECT_TRUE(fs::exists(html_dir / href->second)) << "a link to " << href->second;
  }
  const size_t at = text.find(" players, ");
  if (at == std::string::npos || text.find("; 0 players") != std::string::npos) return;
  const size_t start = text.rfind("; ", at) + 2;
  EXPECT_EQ(ranking_rows, std::atoi(text.c_str() + start)) << "a ranking row for every player";
}

bool StandAlone(const std::string& dom) {
  return dom.find("<meta name=\"viewport\"") != std::string::npos;
}

// Checks one page of a run whose pages are html/<prefix><n>.htm.
void CheckPage(const PageDom& page, const fs::path& html_dir, const std::string& prefix) {
  SCOPED_TRACE(page.source);
  std::vector<Node> nodes = ParseDom(page.dom);
  ASSERT_FALSE(nodes.empty());

  std::set<std::string> anchors;
  std::vector<std::string> section_links, page_links;
  int index_count = 0;  // the highest level the level index links
  for (size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    if (node.kind != Node::kStart) continue;
    EXPECT_TRUE(kPageElements.count(node.name)) << "element <" << node.name << "> in the page";
    if (node.name != "a") continue;
    if (auto it = node.attributes.find("name"); it != node.attributes.end()) {
      anchors.insert(it->second);
    }
    auto href = node.attributes.find("href");
    if (href == node.attributes.end()) continue;
    if (href->second.rfind("#", 0) == 0) {
      section_links.push_back(href->second.substr(1));
      continue;
    }
    page_links.push_back(href->second);
    // A link of the level index: its text is the level's number.
    if (i + 1 < nodes.size() && nodes[i + 1].kind == Node::kText &&
        href->second == prefix + nodes[i + 1].text + ".htm") {
      index_count = std::max(index_count, std::atoi(nodes[i + 1].text.c_str()));
    }
  }
  EXPECT_GT(index_count, 0) << "no level index";
  if (fs::exists(html_dir / "ratings.htm")) {
    EXPECT_EQ(std::count(page_links.begin(), page_links.end(), "ratings.htm"), 1)
        << "the level page links the ratings page once";
  }
  if (fs::exists(html_dir / (prefix + "index.htm"))) {
    EXPECT_EQ(std::count(page_links.begin(), page_links.end(), prefix + "index.htm"), 1)
        << "the level page links the overview once";
  }
  for (const std::string& target : section_links) {
    EXPECT_TRUE(anchors.count(target))
        << "the section index links #" << target << ", which the page does not hold";
  }
  for (const std::string& target : page_links) {
    if (fs::exists(html_dir / target)) continue;
    int level = 0;
    if (target.rfind(prefix, 0) == 0 && target.size() > prefix.size() + 4 &&
        target.compare(target.size() - 4, 4, ".htm") == 0) {
      level = std::atoi(target.substr(prefix.size()).c_str());
    }
    EXPECT_TRUE(level >= 1 && level <= index_count)
        << "a link to " << target << ", which is neither a page nor a counted level";
  }

  // "<n> Players" heads the players section of a level with players.
  size_t players = FindAnchor(nodes, "players");
  std::string heading = TextOfNext(nodes, players, "h2");
  if (heading.find("Players") == std::string::npos) return;
  int player_count = std::atoi(heading.c_str());
  EXPECT_GT(player_count, 0) << heading;
  size_t total = FindAnchor(nodes, "total");
  ASSERT_LT(total, nodes.size()) << "players but no Level Statistics";
  size_t i = total;
  while (i < nodes.size() && !(nodes[i].kind == Node::kStart && nodes[i].name == "table")) ++i;
  int rows = 0;
  for (; i < nodes.size() && !(nodes[i].kind == Node::kEnd && nodes[i].name == "table"); ++i) {
    if (nodes[i].kind == Node::kStart && nodes[i].name == "tr") ++rows;
  }
  EXPECT_EQ(rows, player_count + 2) << "Level Statistics rows for " << heading;
}

// Checks the page of the nights html/nights.htm of a run: one section for
// each night of plrdata/history.db, every link leads to a file of the run,
// and no text of the log became an element.
void CheckNightsPage(const PageDom& page, const fs::path& html_dir) {
  SCOPED_TRACE(page.source);
  const std::vector<Node> nodes = ParseDom(page.dom);
  ASSERT_FALSE(nodes.empty());
  int sections = 0;
  for (const Node& node : nodes) {
    if (node.kind != Node::kStart) continue;
    EXPECT_TRUE(kStandAloneElements.count(node.name)) << "element <" << node.name << "> in the page";
    sections += node.name == "section";
    auto href = node.attributes.find("href");
    if (href != node.attributes.end()) {
      EXPECT_TRUE(fs::exists(html_dir / href->second)) << "a link to " << href->second;
    }
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((html_dir.parent_path() / "plrdata/history.db").c_str(), &db,
                            SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM logs", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sections, sqlite3_column_int(count, 0));
  sqlite3_finalize(count);
  sqlite3_close(db);
  EXPECT_GT(sections, 0);
}

// Checks the ratings page html/ratings.htm of a run.
void CheckRatingsPage(const PageDom& page, const fs::path& html_dir) {
  SCOPED_TRACE(page.source);
  std::vector<Node> nodes = ParseDom(page.dom);
  ASSERT_FALSE(nodes.empty());
  const std::set<std::string>& elements = StandAlone(page.dom) ? kStandAloneElements : kPageElements;
  std::string text;
  std::vector<std::vector<std::string>> rows;  // the cell texts of each row
  bool in_cell = false;
  for (const Node& node : nodes) {
    if (node.kind == Node::kText) {
      text += node.text;
      if (in_cell) rows.back().back() += node.text;
      continue;
    }
    if (node.kind == Node::kStart) {
      EXPECT_TRUE(elements.count(node.name)) << "element <" << node.name << "> in the page";
      if (auto href = node.attributes.find("href"); href != node.attributes.end()) {
        EXPECT_TRUE(fs::exists(html_dir / href->second)) << "a link to " << href->second;
      }
    }
    if (node.name == "tr" && node.kind == Node::kStart) rows.emplace_back();
    if (node.name == "td" || node.name == "th") {
      in_cell = node.kind == Node::kStart;
      if (in_cell) {
        ASSERT_FALSE(rows.empty()) << "a cell outside a row";
        rows.back().emplace_back();
      }
    }
  }
  const std::string count_line = "Players in the player file: ";
  size_t at = text.find(count_line);
  ASSERT_NE(at, std::string::npos) << "no player count";
  int players = std::atoi(text.c_str() + at + count_line.size());
  // "Left out: N players with fewer than ..." when the page leaves some out.
  const std::string left_out_line = "Left out: ";
  if (size_t left = text.find(left_out_line); left != std::string::npos) {
    players -= std::atoi(text.c_str() + left + left_out_line.size());
  }
  ASSERT_EQ(static_cast<int>(rows.size()), players + 1) << "one row per player shown and the head row";
  for (size_t r = 0; r < rows.size(); ++r) {
    ASSERT_EQ(rows[r].size(), 7u) << "row " << r;
    if (r < 2) continue;
    int rank = std::atoi(rows[r][0].c_str());
    int previous_rank = std::atoi(rows[r - 1][0].c_str());
    int rating = std::atoi(rows[r][2].c_str());
    int previous_rating = std::atoi(rows[r - 1][2].c_str());
    EXPECT_LE(rating, previous_rating) << "row " << r;
    EXPECT_EQ(rank, rating == previous_rating ? previous_rank : static_cast<int>(r)) << "row " << r;
  }
  if (players > 0) {
    EXPECT_EQ(rows[1][0], "1");
  }
}

// Checks the overview of a run whose pages are html/<prefix><n>.htm: every
// link leads to a file of the run, one section per level page with players,
// each linking its page, and the levels without players counted in one line.
void CheckOverviewPage(const PageDom& page, const fs::path& html_dir, const std::string& prefix) {
  SCOPED_TRACE(page.source);
  std::vector<Node> nodes = ParseDom(page.dom);
  ASSERT_FALSE(nodes.empty());
  std::string text;
  std::set<std::string> level_links;
  bool in_heading = false;
  for (const Node& node : nodes) {
    if (node.kind == Node::kText) text += node.text;
    if (node.name == "h2") in_heading = node.kind == Node::kStart;
    if (node.kind != Node::kStart) continue;
    EXPECT_TRUE(kStandAloneElements.count(node.name)) << "element <" << node.name << "> in the page";
    auto href = node.attributes.find("href");
    if (href == node.attributes.end()) continue;
    EXPECT_TRUE(fs::exists(html_dir / href->second)) << "a link to " << href->second;
    if (in_heading) level_links.insert(href->second);
  }
  int with_players = 0, without = 0;
  for (const auto& entry : fs::directory_iterator(html_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || entry.path().extension() != ".htm" ||
        name == prefix + "index.htm" || IsSummaryName(name, prefix)) {
      continue;
    }
    const bool empty =
        ReadFile(entry.path()).find("nothing interesting happened") != std::string::npos;
    (empty ? without : with_players) += 1;
    EXPECT_EQ(level_links.count(name), empty ? 0u : 1u) << name;
  }
  EXPECT_EQ(static_cast<int>(level_links.size()), with_players);
  if (without > 0) {
    EXPECT_NE(text.find(std::to_string(without) + (without == 1 ? " level" : " levels") +
                        " without players"),
              std::string::npos);
  }
  // The night's leaderboard: a row for every player of the run but those the
  // least count left out, and a bar for every weapon of the chart.
  const bool night = text.find("The night's players") != std::string::npos;
  // With the level summaries, the table of levels under "Levels" comes
  // first: a row for every level with players, linking its summary.
  int bars = 0, table_rows = 0, level_rows = 0;
  std::string heading;
  bool in_h2 = false;
  for (const Node& node : nodes) {
    if (node.name == "h2") {
      in_h2 = node.kind == Node::kStart;
      if (in_h2) heading.clear();
    }
    if (in_h2 && node.kind == Node::kText) heading += node.text;
    if (node.kind != Node::kStart) continue;
    (heading == "Levels" ? level_rows : table_rows) += node.name == "tr";
    bars += node.name == "svg";
    if (heading == "Levels" && node.name == "a") {
      const std::string& href = node.attributes.at("href");
      EXPECT_TRUE(IsSummaryName(href, prefix) || href.rfind("players/", 0) == 0) << href;
    }
  }
  if (level_rows > 0) {
    EXPECT_EQ(level_rows - 1, with_players) << "a row for every level with players";
  }
  const int rows = table_rows > 0 ? table_rows - 1 : 0;  // the head row
  if (!night) {
    EXPECT_EQ(table_rows + bars, 0) << "a leaderboard without the history";
    return;
  }
  // "<b>N</b> players" among the totals; "Left out: N players" when some are.
  int players = 0, left_out = 0;
  std::string item;
  bool in_item = false;
  for (const Node& node : nodes) {
    if (node.name == "li") {
      in_item = node.kind == Node::kStart;
      if (in_item) item.clear();
      const std::string count = std::to_string(std::atoi(item.c_str()));
      if (!in_item && players == 0 && (item == count + " players" || item == count + " player")) {
        players = std::atoi(item.c_str());
      }
    } else if (in_item && node.kind == Node::kText) {
      item += node.text;
    }
  }
  if (size_t at = text.find("Left out: "); at != std::string::npos) {
    left_out = std::atoi(text.c_str() + at + 10);
  }
  EXPECT_GT(players, 0);
  EXPECT_EQ(rows + left_out, players) << "a leaderboard row for every player kept";
  EXPECT_GT(bars, 0) << "no chart of kills by weapon";
}

// The lightness (0 to 1) of a computed colour "rgb(r, g, b)".
double Lightness(const std::string& colour) {
  int r = 0, g = 0, b = 0;
  if (std::sscanf(colour.c_str(), "rgb(%d, %d, %d)", &r, &g, &b) != 3) return -1;
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

// The DOMs the harness gathered: <pre class="dump" data-src="..."> elements
// whose text is the serialised document of one page.
std::vector<PageDom> ReadDumps(const std::string& harness_dom) {
  std::vector<PageDom> pages;
  const std::string head = "<pre class=\"dump\" data-src=\"";
  for (size_t at = harness_dom.find(head); at != std::string::npos;
       at = harness_dom.find(head, at + 1)) {
    size_t source_end = harness_dom.find('"', at + head.size());
    size_t text = harness_dom.find('>', source_end) + 1;
    size_t end = harness_dom.find("</pre>", text);
    PageDom page;
    page.source = harness_dom.substr(at + head.size(), source_end - at - head.size());
    page.dom = Unescape(std::string_view(harness_dom).substr(text, end - text));
    const std::string tag = harness_dom.substr(at, text - at);
    auto attribute = [&](const std::string& name) {
      const std::string key = " " + name + "=\"";
      size_t from = tag.find(key);
      if (from == std::string::npos) return std::string();
      from += key.size();
      return tag.substr(from, tag.find('"', from) - from);
    };
    page.width = std::atoi(attribute("data-width").c_str());
    page.scroll_width = std::atoi(attribute("data-scroll").c_str());
    page.client_width = std::atoi(attribute("data-client").c_str());
    page.unsorted = attribute("data-unsorted");
    page.down = attribute("data-down");
    page.up = attribute("data-up");
    page.background = attribute("data-bg");
    page.color = attribute("data-fg");
    pages.push_back(std::move(page));
  }
  return pages;
}

const char kHarnessScript[] = R"(<script>
window.addEventListener('load', () => {
  for (const frame of Array.from(document.querySelectorAll('iframe'))) {
    const dump = document.createElement('pre');
    dump.className = 'dump';
    dump.setAttribute('data-src', frame.getAttribute('src'));
    const doc = frame.contentDocument;
    if (frame.dataset.width && doc) {
      dump.setAttribute('data-width', frame.dataset.width);
      dump.setAttribute('data-scroll', doc.documentElement.scrollWidth);
      dump.setAttribute('data-client', doc.documentElement.clientWidth);
      const style = frame.contentWindow.getComputedStyle(doc.body);
      dump.setAttribute('data-bg', style.backgroundColor);
      dump.setAttribute('data-fg', style.color);
    }
    // A click on a column head of a sortable table orders its rows by that
    // column, largest first; a second click the other way round.
    if (frame.dataset.sort && doc) {
      const table = doc.querySelector('table.sortable');
      if (table) {
        const column = Number(frame.dataset.sort);
        const cells = () => Array.from(table.tBodies[0].rows, r => r.cells[column].textContent).join(',');
        dump.setAttribute('data-unsorted', cells());
        table.tHead.rows[0].cells[column].click();
        dump.setAttribute('data-down', cells());
        table.tHead.rows[0].cells[column].click();
        dump.setAttribute('data-up', cells());
      }
    }
    dump.textContent = doc ? doc.documentElement.outerHTML : '';
    frame.remove();
    document.body.appendChild(dump);
  }
});
</script>
)";

// A log whose texts look like HTML: a title, names, speech, a tell line, a
// kill, a ping block and an important message.
std::string TagLikeLog() {
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f";
  return "\x02\r\nVERSION 1.09 SERVER (44495 CRC)\r\n\r\n" + separator +
         "\r\n\r\n"
         "\x02<log-x>Map</log-x>\r\n"
         "<log-x>Bob entered the game\r\n"
         "<i>Eve</i> entered the game\r\n"
         "\x01<log-x>Bob: <script>document.title='x'</script>\r\n"
         "<i>Eve</i>: <img src=x onerror=alert(1)>\r\n"
         "<log-x>Bob was ax-murdered by <i>Eve</i>\r\n"
         "<i>Eve</i> rides <log-x>Bob's rocket\r\n"
         // The last speech line of the log is the repeat filter's last line
         // when the writing pass begins, so it is not shown: this one is.
         "\x01<i>Eve</i>: <b>gg</b>\r\n"
         "Client ping times:\r\n"
         "  87 <log-x>Bob\r\n"
         "  20 <i>Eve</i>\r\n"
         "<log-x>Bob left the game with <b>3</b> frags\r\n";
}

class BrowserCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fragsum-browser-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A run of fragsum in dir_/<name> on `log` saved as `log_name`, with the
  // example configuration; with `every_record`, its ratings page leaves no
  // player out; with `history`, the history is kept.
  void RunOn(const std::string& name, const std::string& log_name, const std::string& log,
             bool every_record = false, bool history = false) {
    fs::path work = dir_ / name;
    fs::create_directories(work);
    std::string ini = ReadFile(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini");
    if (every_record) ini.erase(ini.find("least=5\r\n"), 9);
    if (history) ini += "****history\r\n*****\r\n";
    std::ofstream(work / "fragsum.ini", std::ios::binary) << ini;
    std::ofstream(work / log_name, std::ios::binary) << log;
    const FolderRun run = RunInFolder(work, log_name);
    ASSERT_EQ(run.status, 0) << run.screen;
  }

  fs::path dir_;
};

TEST_F(BrowserCheckTest, EveryPageHoldsWhatItsLinksPromiseAndNoLogTextBecameAnElement) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "headless Chromium not found (Debian package chromium, or set "
                    "FRAGSUM_CHROMIUM): the pages were not checked in a browser";
  }
  struct RunCase {
    const char* name;
    const char* log_name;
    const char* prefix;
  } runs[] = {
      {"example", "qconsole.log", "level"},
      {"generated", "game7.log", "GAME7"},
      {"taglike", "qconsole.log", "level"},
      {"night", "game7.log", "GAME7"},
      {"everybyte", "qconsole.log", "level"},
      {"everytitle", "qconsole.log", "level"},
  };
  RunOn("example", "qconsole.log",
        ReadFile(fs::path(FRAGSUM_SOURCE_DIR) / "examples/qconsole.log"));
  const std::string genlog = std::string("'") + FRAGSUM_GENLOG +
                             "' --seed 21 --levels 12 --players 10 --lines 400 -o '" +
                             (dir_ / "generated.log").string() + "'";
  ASSERT_EQ(std::system(genlog.c_str()), 0) << genlog;
  RunOn("generated", "game7.log", ReadFile(dir_ / "generated.log"));
  RunOn("taglike", "qconsole.log", TagLikeLog(), true);
  RunOn("night", "game7.log", ReadFile(dir_ / "generated.log"), false, true);
  RunOn("everybyte", "qconsole.log", EveryByteLog(), false, true);
  // A second level whose title holds every byte but the line ends, on its
  // summary, the overview and the player pages.
  std::string every_byte_title;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') every_byte_title += static_cast<char>(b);
  }
  RunOn("everytitle", "qconsole.log",
        EveryByteLog() + "\x1d" + std::string(35, '\x1e') + "\x1f\r\n\x02" + every_byte_title +
            "\r\nBaron entered the game\r\nZed entered the game\r\n" +
            [] {
              std::string kills;
              for (int i = 0; i < 6; ++i) kills += "Baron was ax-murdered by Zed\r\nZed was ax-murdered by Baron\r\n";
              return kills;
            }(),
        false, true);

  std::string harness = "<!DOCTYPE html>\n<html><body>\n";
  std::set<std::string> expected;
  int html5_pages = 0;
  for (const RunCase& run : runs) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / run.name / "html")) {
      if (entry.path().extension() != ".htm") continue;
      std::string source =
          std::string(run.name) + "/" + fs::relative(entry.path(), dir_ / run.name).string();
      expected.insert(source);
      harness += "<iframe src=\"" + source + "\"></iframe>\n";
      if (!ReadFile(entry.path()).starts_with("<!DOCTYPE html>")) continue;
      ++html5_pages;
      const bool summary = IsSummaryName(entry.path().filename().string(), run.prefix);
      const bool player = entry.path().parent_path().filename() == "players";
      for (int width : {412, 1280}) {
        harness += "<iframe src=\"" + source + "\" data-width=\"" + std::to_string(width) +
                   (summary && width == 1280 ? "\" data-sort=\"4" : "") +
                   (player && width == 1280 ? "\" data-sort=\"4" : "") +
                   "\" style=\"border:0;width:" + std::to_string(width) +
                   "px;height:900px\"></iframe>\n";
      }
    }
  }
  harness += kHarnessScript;
  harness += "</body></html>\n";
  std::ofstream(dir_ / "harness.htm", std::ios::binary) << harness;

  // The pages once with the reader's setting light, once dark. Chromium
  // refuses to run as root inside its sandbox.
  auto open_pages = [&](const char* scheme, int setting) {
    const fs::path dom = dir_ / (std::string("dom-") + scheme + ".txt");
    std::string command =
        "'" + chromium + "' --headless --disable-gpu --disable-quic --no-first-run " +
        "--disable-background-networking --disable-component-update " +
        "--disable-sync --allow-file-access-from-files --user-data-dir='" +
        (dir_ / "profile").string() + "'" + (::geteuid() == 0 ? " --no-sandbox" : "") +
        " --blink-settings=preferredColorScheme=" + std::to_string(setting) + " --dump-dom 'file://" +
        (dir_ / "harness.htm").string() + "' >'" + dom.string() + "' 2>'" +
        (dir_ / "browser.err").string() + "'";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n"
                                                               << ReadFile(dir_ / "browser.err");
    return ReadDumps(ReadFile(dom));
  };
  const std::vector<PageDom> pages = open_pages("light", 1);
  const std::vector<PageDom> dark_pages = open_pages("dark", 0);
  std::set<std::string> seen;
  for (const PageDom& page : pages) seen.insert(page.source);
  ASSERT_EQ(seen, expected) << "the browser did not hand back every page";
  int nights_pages = 0;
  int player_pages = 0;
  for (const PageDom& page : pages) {
    if (page.width != 0) continue;
    for (const RunCase& run : runs) {
      const std::string html = std::string(run.name) + "/html/";
      if (page.source == html + "ratings.htm") {
        CheckRatingsPage(page, dir_ / run.name / "html");
      } else if (page.source == html + run.prefix + "index.htm") {
        CheckOverviewPage(page, dir_ / run.name / "html", run.prefix);
      } else if (page.source == html + "nights.htm") {
        CheckNightsPage(page, dir_ / run.name / "html");
        ++nights_pages;
      } else if (page.source.rfind(html, 0) == 0 &&
                 IsSummaryName(page.source.substr(html.size()), run.prefix)) {
        CheckSummaryPage(page, dir_ / run.name / "html");
      } else if (page.source.rfind(html + "players/", 0) == 0) {
        CheckSummaryPage(page, dir_ / run.name / "html/players");
        ++player_pages;
      } else if (page.source.rfind(std::string(run.name) + "/", 0) == 0) {
        CheckPage(page, dir_ / run.name / "html", run.prefix);
      }
    }
  }

  // The overview and the ratings page: no wider than a phone's screen or a
  // desktop window, light text on a dark ground when the reader asks for
  // dark, and the other way round.
  int layouts = 0;
  for (const std::vector<PageDom>* run_pages : {&pages, &dark_pages}) {
    const bool dark = run_pages == &dark_pages;
    for (const PageDom& page : *run_pages) {
      if (page.width == 0) continue;
      SCOPED_TRACE(page.source + " at " + std::to_string(page.width) + " px, " +
                   (dark ? "dark" : "light"));
      ++layouts;
      EXPECT_GT(page.client_width, 0);
      EXPECT_LE(page.scroll_width, page.client_width) << "the page scrolls sideways";
      const double ground = Lightness(page.background), text = Lightness(page.color);
      EXPECT_LT(dark ? ground : text, 0.3) << page.background << " " << page.color;
      EXPECT_GT(dark ? text : ground, 0.7) << page.background << " " << page.color;
    }
  }
  EXPECT_EQ(layouts, 2 * 2 * html5_pages) << "every page of today's markup, two widths, two settings";
  EXPECT_EQ(nights_pages, 3) << "the runs with the history have their page of the nights";
  EXPECT_GT(html5_pages, 2 * static_cast<int>(std::size(runs))) << "no summaries";
  EXPECT_GT(player_pages, 0) << "no player pages";

  // Sorting: the ranking of every summary with players, by deaths, largest
  // first after one click and smallest first after the second.
  int sorted = 0;
  for (const PageDom& page : pages) {
    if (page.down.empty()) continue;
    SCOPED_TRACE(page.source);
    std::vector<int> down, up;
    std::stringstream down_text(page.down), up_text(page.up);
    for (std::string cell; std::getline(down_text, cell, ',');) down.push_back(std::stoi(cell));
    for (std::string cell; std::getline(up_text, cell, ',');) up.push_back(std::stoi(cell));
    EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend())) << page.down;
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end())) << page.up;
    EXPECT_EQ(down.size(), up.size());
    sorted += page.unsorted != page.down;
  }
  EXPECT_GT(sorted, 0) << "no click reordered a ranking";

  // Every run has its ratings page.
  for (const RunCase& run : runs) {
    EXPECT_TRUE(seen.count(std::string(run.name) + "/html/ratings.htm")) << run.name;
  }

  // The tag-like names of the third log are on its ratings page and its
  // overview as text, and so is its level title on the overview.
  for (const PageDom& page : pages) {
    if (page.source != "taglike/html/ratings.htm" && page.source != "taglike/html/levelindex.htm") {
      continue;
    }
    std::string text;
    for (const Node& node : ParseDom(page.dom)) {
      if (node.kind == Node::kText) text += node.text;
    }
    for (const char* shown : {"<log-x>Bob", "<i>Eve</i>"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << shown;
    }
    if (page.source.ends_with("levelindex.htm")) {
      EXPECT_NE(text.find("<log-x>Map</log-x>"), std::string::npos);
    }
  }

  // The tag-like texts of the third log are on its page as text.
  for (const PageDom& page : pages) {
    if (page.source != "taglike/html/level1.htm") continue;
    std::string text;
    for (const Node& node : ParseDom(page.dom)) {
      if (node.kind == Node::kText) text += node.text;
    }
    for (const char* shown :
         {"<log-x>Map</log-x>", "<log-x>Bob", "<i>Eve</i>", "<script>document.title='x'</script>",
          "<img src=x onerror=alert(1)>"}) {
      EXPECT_NE(text.find(shown), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace fragsum
