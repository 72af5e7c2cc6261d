// The pages made with the history, in whole runs over generated nights: the
// summary of every level holds exactly the figures of the level's JSON file,
// every link of these pages leads to a file of the run, the pages are the
// same with any number of threads, and without the history section not one
// of them is written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "consoletext/console_to_html.h"
#include "html/history_frame.h"
#include "html/sortable_tables.h"
#include "base/sha256.h"
#include "run/run_in_folder.h"

#include <sqlite3.h>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// The JSON header is optional. Where it is not found, the tests between the matching #ifdef and
// #endif are left out of the program, and the other tests here still build and run.
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Runs the log generator through the shell and gives back the bytes it wrote. `options` goes into
// the command unquoted, so the shell splits it into arguments. The temporary name holds the
// process number, so test processes running side by side do not overwrite each other's log; calls
// within one process come one after the other and can share the name.
std::string GeneratedNight(const std::string& options) {
  const fs::path path =
      fs::temp_directory_path() / ("fragsum-history-genlog-" + std::to_string(::getpid()) + ".log");
  const std::string command = std::string(FRAGSUM_GENLOG) + " " + options + " -o " + path.string();
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string log = ReadBytes(path);
  fs::remove(path);
  return log;
}

// Gives each test a folder of its own, in which Run and Nights make one folder per name. Run
// starts afresh at every call, while Nights keeps its folder from one log to the next, so that a
// history can grow.
class HistoryPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-history-pages-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process that was killed may have left a folder under the same process number and test
    // name; its files must not count as output of this test.
    fs::remove_all(base_);
    fs::create_directories(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  // A folder with the example configuration, the history section added when
  // `history`, and `log`; the run's files after a run with `threads`.
  std::map<std::string, std::string> Run(const std::string& name, const std::string& log,
                                         bool history, int threads) {
    const fs::path dir = base_ / name;
    // The folder is emptied first, so a name can be used again, as "threads" is for 2 and then 8
    // threads, with no history booked by the earlier call.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string ini = ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini");
    if (history) ini += "****history\r\n*****\r\n";
    WriteBytes(dir / "fragsum.ini", ini);
    WriteBytes(dir / "qconsole.log", log);
    RunEnvironment env;
    env.threads = threads;
    const FolderRun run = RunInFolder(dir, "", env);
    EXPECT_EQ(run.status, 0) << run.screen;
    std::map<std::string, std::string> files = FilesBelow(dir);
    // The configuration and the log are input. Without them the map holds what the run itself
    // wrote, and two maps can be compared by size and by name.
    files.erase("fragsum.ini");
    files.erase("qconsole.log");
    return files;
  }

  // Runs in the same folder night after night: each log in turn as
  // qconsole.log, with the history.
  // With `names`, log i is saved and named as names[i] (its own page prefix).
  std::map<std::string, std::string> Nights(const std::string& name,
                                            const std::vector<std::string>& logs,
                                            const std::vector<std::string>& names = {}) {
    const fs::path dir = base_ / name;
    // Emptied once, before the first log and not between the logs: the history and the pages of
    // one night are what the next run starts from.
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteBytes(dir / "fragsum.ini",
               ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini") +
                   "****history\r\n*****\r\n");
    for (size_t i = 0; i < logs.size(); ++i) {
      // Logs beyond the end of `names` fall back to qconsole.log and an empty command. With no
      // names at all, each log therefore replaces the one before it.
      const std::string log_name = i < names.size() ? names[i] : "qconsole.log";
      WriteBytes(dir / log_name, logs[i]);
      const FolderRun run = RunInFolder(dir, i < names.size() ? names[i] : "");
      EXPECT_EQ(run.status, 0) << run.screen;
    }
    // What stands after the last night, pages of earlier nights included where no later run
    // replaced them. Unlike Run, this leaves the configuration and the logs in the map, so callers
    // must pick files by name.
    return FilesBelow(dir);
  }

  fs::path base_;
};

// The whole name must match: "html/level12s.htm" is a summary, but "html/level12.htm",
// "html/level12.json" and "html/levelindex.htm" are not. Summaries of a night with another page
// prefix are not recognised either.
bool IsSummaryName(const std::string& name) {
  static const std::regex summary("html/level[0-9]+s\\.htm");
  return std::regex_match(name, summary);
}

// The run with one thread and the history is the measure. It is held against a run without the
// history, for the level pages, and then against runs with 2 and 8 threads, for every file but the
// database's.
TEST_F(HistoryPagesTest, SummariesOnlyWithTheHistoryAndAlikeWithEveryThreadCount) {
  const std::string log = GeneratedNight("--seed 31 --levels 9 --players 12 --lines 300");
  const auto without = Run("without", log, false, 1);
  const auto in_turn = Run("in-turn", log, true, 1);
  size_t summaries = 0, data_files = 0;
  for (const auto& [name, bytes] : in_turn) {
    if (IsSummaryName(name)) {
      ++summaries;
      continue;
    }
    if (std::regex_match(name, std::regex("html/level[0-9]+\\.json"))) ++data_files;
    // The level pages stay exactly as they are.
    if (std::regex_match(name, std::regex("html/level[0-9]+\\.htm"))) {
      // The name must be there without the history too, and with the same bytes: the history may
      // add pages but not alter a level page.
      auto other = without.find(name);
      ASSERT_NE(other, without.end()) << name << " only with the history";
      EXPECT_EQ(other->second, bytes) << name;
    }
  }
  // A summary beside every level's JSON file (the generated night has a
  // level or two of its own before the nine).
  EXPECT_GE(summaries, 9u);
  // Only the counts are compared, not the level numbers. The lower bound before it keeps zero
  // summaries beside zero JSON files from passing.
  EXPECT_EQ(summaries, data_files);
  for (const auto& [name, bytes] : without) {
    EXPECT_FALSE(IsSummaryName(name)) << name;
    // A name holding ".new" would be a spare that was never renamed into place.
    EXPECT_EQ(name.find(".new"), std::string::npos) << name;
  }
  for (int threads : {2, 8}) {
    const auto side_by_side = Run("threads", log, true, threads);
    // The loop below finds files that are missing or differ; a file that only the threaded run
    // wrote shows up here, as a different count.
    EXPECT_EQ(side_by_side.size(), in_turn.size());
    for (const auto& [name, bytes] : in_turn) {
      // SQLite's files hold random salts and pages laid out as the rows
      // came; the history's rows are compared by the history's own tests.
      if (name.starts_with("plrdata/history.db")) continue;
      auto other = side_by_side.find(name);
      ASSERT_NE(other, side_by_side.end()) << name << " missing with " << threads << " threads";
      // Compared inside EXPECT_TRUE, so that a failure prints the name and the thread count rather
      // than two whole pages.
      EXPECT_TRUE(other->second == bytes) << name << " differs with " << threads << " threads";
    }
  }
}

// The log is put where the run would write a page. The run has to stop with status 1 and a
// message, and leave the log as it was. In the first case the command spells the name in another
// case than the file on disk, so the refusal must not hang on the exact spelling.
TEST_F(HistoryPagesTest, LogThatIsAPageOfTheHistoryIsRefused) {
  struct Case {
    const char* file;  // where the log is put
    const char* tail;  // the command
    const char* screen;
  };
  for (const Case& c : {
           Case{"html/GAME71s.htm", "html/game71s.htm",
                "File HTML/GAME71S.HTM is written by this run, so it cannot be the log."},
           Case{"html/players/1.htm", "html/players/1.htm",
                "File HTML/PLAYERS/1.HTM is written by this run, so it cannot be the log."},
       }) {
    SCOPED_TRACE(c.file);
    const fs::path dir = base_ / "own";
    fs::remove_all(dir);
    fs::create_directories(dir);
    WriteBytes(dir / "fragsum.ini",
               ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini") +
                   "****history\r\n*****\r\n");
    const std::string log = ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) / "examples/qconsole.log");
    WriteBytes(dir / c.file, log);
    const FolderRun run = RunInFolder(dir, c.tail);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.screen.find(c.screen), std::string::npos) << run.screen;
    // The point of the refusal: a run that went on would write its page over the player's log.
    EXPECT_EQ(ReadBytes(dir / c.file), log);
  }
}

// The targets of every href of `page`, percent forms decoded.
std::vector<std::string> LinkTargets(const std::string& page) {
  std::vector<std::string> targets;
  static const std::regex href("href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), href); it != std::sregex_iterator();
       ++it) {
    std::string target = (*it)[1];
    std::string decoded;
    for (size_t i = 0; i < target.size(); ++i) {
      // In "a%20b" the sign at 1 takes "20" as hexadecimal, adds a space and moves on to "b". A
      // sign with fewer than two characters after it is copied as it stands. One followed by no
      // hexadecimal digit makes std::stoi throw, which fails the test.
      if (target[i] == '%' && i + 2 < target.size()) {
        decoded += static_cast<char>(std::stoi(target.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        decoded += target[i];
      }
    }
    targets.push_back(decoded);
  }
  return targets;
}

// Follows each link from the pages that come with the history: the summaries, the level index, the
// list of nights and the player pages. Links of the ordinary level pages are not looked at.
TEST_F(HistoryPagesTest, EveryLinkOfTheNewPagesLeadsToAFileOfTheRun) {
  const auto files =
      Run("links", GeneratedNight("--seed 32 --levels 7 --players 8 --lines 200"), true, 2);
  size_t links = 0;
  for (const auto& [name, bytes] : files) {
    if (!IsSummaryName(name) && name != "html/levelindex.htm" && name != "html/nights.htm" &&
        name.rfind("html/players/", 0) != 0) {
      continue;
    }
    // Links are relative to the folder of their page. From "html/players/3.htm", a target
    // "../level1s.htm" becomes "html/players/../level1s.htm" and, once normalised,
    // "html/level1s.htm", which is how the map names the file.
    const fs::path folder = fs::path(name).parent_path();
    for (const std::string& target : LinkTargets(bytes)) {
      ++links;
      // The whole target is taken as a file name. A link to a place within a page, such as
      // "#ranking", would become "html/#ranking" and fail here, so a page that gains such links
      // needs the part from "#" on taken off first.
      EXPECT_EQ(files.count((folder / target).lexically_normal().string()), 1u)
          << name << " links " << target;
    }
  }
  // More than 21 links, three for each level asked for, so that the test cannot pass because the
  // pattern found nothing.
  EXPECT_GT(links, 7u * 3);
}

// First the digest and the Base64 form are checked against known values, then the policy against
// digests made from the present sheet and script. A change to either text needs no change here,
// but a policy still naming the old digest fails.
TEST(HistoryFrameTest, PolicyNamesTheDigestsOfTheInlineSheetAndScript) {
  // The digest of the empty string and of "abc" as FIPS 180-4 gives them.
  EXPECT_EQ(Sha256Source(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(Sha256Source("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  // 56 bytes: the length goes into a second block.
  EXPECT_EQ(Sha256Source("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "sha256-JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
  // Base64 turns three bytes into four characters, and these inputs take each remainder: "f" is
  // filled up with two signs, "fo" with one, "foo" with none, and "foob" begins a second group.
  for (const auto& [base, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}}) {
    EXPECT_EQ(Base64(base), text);
  }
  const std::string& policy = HistoryPagePolicy();
  // With everything forbidden by default, a browser takes the inline sheet and script only when
  // their digests match the ones named, so a single changed byte would leave the page without its
  // style or its sorting.
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("style-src '" + Sha256Source(HistoryPageStyle()) + "'"), std::string::npos);
  EXPECT_NE(policy.find("script-src '" + Sha256Source(SortableTablesScript()) + "'"),
            std::string::npos);
  // The digests are of the text between the tags, which must then stand on
  // one line: a line end would be read as LF by the browser. Neither holds
  // anything that could read as markup.
  for (std::string_view text : {std::string_view(HistoryPageStyle()), SortableTablesScript()}) {
    EXPECT_EQ(text.find_first_of("\r\n<&"), std::string_view::npos) << text;
  }
}

// Expected names go through the program's own conversion, so the tests using this check which name
// stands where and take the conversion itself as given.
std::string Html5(const std::string& text) {
  std::string html;
  AppendConsoleToHtml5(html, text);
  return html;
}

// The part of `page` from the heading with `id` to the next heading.
std::string Section(const std::string& page, const std::string& id) {
  // The pattern stops before the closing bracket, so the heading may carry further attributes. A
  // page without the heading gives an empty string, in which the callers then find no rows.
  const size_t start = page.find("<h2 id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  // The search starts one character further on, or it would find the same heading again. The last
  // section runs to the end of the page.
  const size_t end = page.find("<h2", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

#ifdef FRAGSUM_HAVE_JSON_PARSER

// Turns a name from the JSON file, where it is UTF-8, back into console bytes, one for each
// character. This holds for characters up to U+00FF, which take one or two bytes in UTF-8; a
// longer sequence would come out wrong.
std::string BytesOf(const nlohmann::json& name) {
  const std::string utf8 = name.get<std::string>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      // Byte 0xE9 stands in the file as C3 A9: the low five bits of C3 are 3, shifted to 0xC0, and
      // the low six of A9 are 0x29, together 0xE9 again. The increment inside the expression steps
      // over the second byte.
      bytes +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}


// The text of a cell with its player link taken off.
std::string WithoutLink(const std::string& cell) {
  // The link must wrap the whole cell. A name without one is returned unchanged, as for a player
  // who has too few kills and deaths to get a page.
  static const std::regex link("^<a href=\"[^\"]*\">(.*)</a>$");
  std::smatch match;
  return std::regex_match(cell, match, link) ? std::string(match[1]) : cell;
}


// Builds anew from each level's JSON file what every section of the summary should show, and
// compares it in the order of the page. A row in the wrong place therefore fails just as a wrong
// figure does.
TEST_F(HistoryPagesTest, EveryFigureOfASummaryIsTheLevelsJson) {
  const auto files = Run("figures", GeneratedNight("--seed 33 --levels 8 --players 14 --lines 400"),
                         true, 8);
  int checked = 0;
  // Levels are numbered from 1 without a gap, so the first missing JSON file ends the loop. The
  // count after the loop makes sure it did not end too early.
  for (int n = 1;; ++n) {
    auto json_file = files.find("html/level" + std::to_string(n) + ".json");
    if (json_file == files.end()) break;
    SCOPED_TRACE("level " + std::to_string(n));
    const nlohmann::json data = nlohmann::json::parse(json_file->second);
    // Throws when a level has a JSON file but no summary, which fails the test.
    const std::string& page = files.at("html/level" + std::to_string(n) + "s.htm");
    const nlohmann::json& players = data["players"];
    std::map<int, std::string> html_names;
    // Kills, special counts and awards name players by this number, which holds for this level's
    // file only.
    for (const auto& p : players) html_names[p["number"]] = Html5(BytesOf(p["name"]));

    // The ranking: one row per player, by frags, ties in player order.
    static const std::regex row(
        "<tr><td>([0-9]+)</td><td class=\"name\">(.*?)</td><td>(-?[0-9]+)</td><td>(-?[0-9]+)</td>"
        "<td>(-?[0-9]+)</td><td>(-?[0-9]+)</td><td>(-?[0-9]+)</td><td( data-v=\"\")?>([0-9]*)</td>"
        "</tr>");
    std::vector<nlohmann::json> order(players.begin(), players.end());
    // The sort has to be stable: with frags of 5, 7 and 5 for players 1, 2 and 3, the page lists
    // 2, 1, 3, and another sort might swap the two equal players.
    std::stable_sort(order.begin(), order.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
      return a["frags"].get<int64_t>() > b["frags"].get<int64_t>();
    });
    const std::string ranking = Section(page, "ranking");
    size_t place = 0;
    for (auto it = std::sregex_iterator(ranking.begin(), ranking.end(), row);
         it != std::sregex_iterator(); ++it, ++place) {
      // Guards the access to `order` when the page has more rows than there are players. A row the
      // pattern does not fit is skipped, which shows in the places that follow and in the count
      // after the loop.
      ASSERT_LT(place, order.size());
      const nlohmann::json& p = order[place];
      const auto& m = *it;
      EXPECT_EQ(std::stoul(m[1]), place + 1);
      EXPECT_EQ(WithoutLink(m[2]), html_names[p["number"]]);
      EXPECT_EQ(std::stoll(m[3]), p["frags"].get<int64_t>());
      EXPECT_EQ(std::stoll(m[4]), p["kills"].get<int64_t>());
      EXPECT_EQ(std::stoll(m[5]), p["deaths"].get<int64_t>());
      EXPECT_EQ(std::stoll(m[6]), p["suicides"].get<int64_t>());
      EXPECT_EQ(std::stoll(m[7]), p["efficiency"].get<int64_t>());
      // Group 8 is the optional data-v attribute, so the ping is group 9. A player without a ping
      // in the JSON file must have an empty cell and not a 0.
      if (p.contains("ping")) {
        EXPECT_EQ(std::string(m[9]), std::to_string(p["ping"].get<int64_t>()));
      } else {
        EXPECT_EQ(std::string(m[9]), "");
      }
    }
    EXPECT_EQ(place, players.size());
    // The kills in the totals include suicides, while the page speaks of kills of other players:
    // 20 kills with 3 suicides read "17 kills,", and a difference of 1 reads "1 kill,".
    const int64_t kills = data["totals"]["kills"], suicides = data["totals"]["suicides"];
    EXPECT_NE(page.find(std::to_string(kills - suicides) + (kills - suicides == 1 ? " kill," : " kills,")),
              std::string::npos);

    // Kills by weapon (of other players) and the kill matrix.
    const size_t P = players.size();
    // One row per killer and one column per victim, laid end to end, which is the order in which
    // the cells of the page are read below.
    std::vector<int64_t> matrix(P * P, 0);
    std::string chart;
    for (const auto& weapon : data["kills"]) {
      int64_t others = 0;
      for (const auto& cell : weapon["kills"]) {
        const int k = cell[0], v = cell[1];
        const int64_t count = cell[2];
        // Each entry is killer, victim and count, with players numbered from 1. Among 4 players,
        // kills of player 3 by player 2 go to 1 * 4 + 2 = 6. Several weapons add up in the same
        // cell.
        matrix[(k - 1) * P + (v - 1)] += count;
        // Suicides count in the matrix, on its diagonal, but not in the chart. A weapon with which
        // nobody killed another player gets no bar at all.
        if (k != v) others += count;
      }
      if (others > 0) {
        chart += "<li><span>" + Html5(BytesOf(weapon["name"])) + "</span><b>" +
                 std::to_string(others) + "</b>";
      }
    }
    std::string shown_chart;
    // The match ends where the drawing begins, so name, count and order of the bars are compared
    // but not their lengths.
    static const std::regex bar("(<li><span>.*?</span><b>[0-9]+</b>)<svg");
    const std::string chart_section = Section(page, "weapons");
    for (auto it = std::sregex_iterator(chart_section.begin(), chart_section.end(), bar);
         it != std::sregex_iterator(); ++it) {
      shown_chart += (*it)[1];
    }
    EXPECT_EQ(shown_chart, chart);
    if (P > 0 && !data["kills"].empty()) {
      const std::string section = Section(page, "matrix");
      // The figure may be missing, since a pair without kills has an empty cell.
      static const std::regex cell("<td( class=\"self\")?>([0-9]*)</td>");
      size_t at = 0;
      for (auto it = std::sregex_iterator(section.begin(), section.end(), cell);
           it != std::sregex_iterator(); ++it, ++at) {
        ASSERT_LT(at, P * P);
        // Row and column are equal on the diagonal: with 4 players, cell 5 is row 1, column 1 and
        // must be marked "self", while cell 6 is row 1, column 2 and must not be.
        EXPECT_EQ((*it)[1].matched, at / P == at % P);
        EXPECT_EQ(std::string((*it)[2]), matrix[at] == 0 ? "" : std::to_string(matrix[at]));
      }
      // The section can hold no other cell of this plain form. A column of sums written the same
      // way would be counted as part of the matrix and fail here.
      EXPECT_EQ(at, P * P);
    }

    // The special filter counts, a row per player and category.
    std::string specials;
    // Each count is a pair of player number and figure. Both sides are written as lines of
    // category, player and count, so that one comparison covers content, order and missing rows.
    for (const auto& special : data["special"]) {
      for (const auto& count : special["counts"]) {
        specials += Html5(BytesOf(special["name"])) + "|" +
                    html_names[count[0].get<int>()] + "|" + std::to_string(count[1].get<int64_t>()) + "\n";
      }
    }
    std::string shown_specials;
    static const std::regex event("<tr><td>(.*?)</td><td class=\"name\">(.*?)</td><td>([0-9]+)</td></tr>");
    const std::string events = Section(page, "special");
    for (auto it = std::sregex_iterator(events.begin(), events.end(), event);
         it != std::sregex_iterator(); ++it) {
      shown_specials += std::string((*it)[1]) + "|" + WithoutLink((*it)[2]) + "|" +
                        std::string((*it)[3]) + "\n";
    }
    EXPECT_EQ(shown_specials, specials);

    // The awards: one item each, with the value and its holders.
    const std::string awards = Section(page, "awards");
    // The groups are the value, an optional percent sign and the list of holders. The title is not
    // compared.
    static const std::regex item("<li>.*? \\((-?[0-9]+)( %)?\\): (.*)</li>");
    size_t a = 0;
    for (auto it = std::sregex_iterator(awards.begin(), awards.end(), item);
         it != std::sregex_iterator(); ++it, ++a) {
      ASSERT_LT(a, data["awards"].size());
      const nlohmann::json& award = data["awards"][a];
      EXPECT_EQ(std::stoll((*it)[1]), award["value"].get<int64_t>());
      std::string holders;
      for (const auto& h : award["players"]) {
        if (!holders.empty()) holders += ", ";
        holders += html_names[h.get<int>()];
      }
      std::string shown = (*it)[3];
      // WithoutLink does not serve here: it takes off one link around the whole text, and in a
      // list of two linked holders it would leave the tags in the middle. Every link tag is
      // removed instead, whether or not each holder has one.
      shown = std::regex_replace(shown, std::regex("<a href=\"[^\"]*\">|</a>"), "");
      EXPECT_EQ(shown, holders);
    }
    // Catches awards missing at the end of the list, which the loop over the shown items never
    // reaches.
    EXPECT_EQ(a, data["awards"].size());
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

// The general awards a player page counts are those the level pages of both
// nights state (each night under a prefix of its own, so both nights'
// JSON files stand): the history's rule for other nights is the pages' rule.
TEST_F(HistoryPagesTest, AwardsWonAreThoseOfTheLevelsOfEveryNight) {
  // The same players both nights: the second night is the first one's
  // levels again, after a first line of its own (so it is another log).
  const std::string first = GeneratedNight("--seed 41 --levels 4 --players 8 --lines 300");
  const auto files =
      Nights("awards", {first, "Another evening\r\n" + first}, {"0101.log", "0102.log"});
  std::map<std::string, std::map<std::string, int64_t>> won;  // HTML name, award
  for (const auto& [name, bytes] : files) {
    // The two prefixes are followed by the level number, so "html/01011.json" is level 1 of the
    // first night.
    if (!std::regex_match(name, std::regex("html/010[12][0-9]+\\.json"))) continue;
    const nlohmann::json data = nlohmann::json::parse(bytes);
    // Player numbers may differ from level to level, so each file gets its own table and the tally
    // goes by name.
    std::map<int, std::string> names;
    for (const auto& p : data["players"]) names[p["number"]] = Html5(BytesOf(p["name"]));
    for (const auto& award : data["awards"]) {
      if (award["group"] != "general") continue;
      // A shared award counts once for each of its holders.
      for (const auto& holder : award["players"]) ++won[names[holder.get<int>()]][award["title"]];
    }
  }
  int pages = 0, awards = 0;
  for (const auto& [name, page] : files) {
    if (name.rfind("html/players/", 0) != 0) continue;
    SCOPED_TRACE(name);
    // The four characters of the tag are skipped. What follows is the name as HTML, the same form
    // as the keys of `won`.
    const size_t open = page.find("<h1>") + 4;
    const std::string player = page.substr(open, page.find("</h1>") - open);
    std::map<std::string, int64_t> shown;
    static const std::regex row("<tr><td>([0-9]+)</td><td class=\"name\">([^<]*)</td></tr>");
    const std::string table = Section(page, "awards");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row);
         it != std::sregex_iterator(); ++it) {
      shown[(*it)[2]] = std::stoll((*it)[1]);
    }
    // A player who won nothing gets an empty tally here, so the page must then show no award.
    // Comparing whole maps finds awards that are missing as well as ones too many.
    EXPECT_EQ(shown, won[player]) << player;
    awards += static_cast<int>(shown.size());
    ++pages;
  }
  EXPECT_GT(pages, 8);
  EXPECT_GT(awards, 8);
}

#endif


// The numbers of the totals list of a player page: "<li><b>N</b> what</li>".
std::map<std::string, int64_t> PageTotals(const std::string& page) {
  std::map<std::string, int64_t> totals;
  static const std::regex item("<li><b>(-?[0-9]+)</b> ([a-z %]+)</li>");
  // The totals are the first list of the page. Cutting at its end keeps items of later lists from
  // being read as totals.
  const std::string list = page.substr(0, page.find("</ul>"));
  for (auto it = std::sregex_iterator(list.begin(), list.end(), item); it != std::sregex_iterator();
       ++it) {
    totals[(*it)[2]] = std::stoll((*it)[1]);
  }
  return totals;
}

// A level in which Zed kills Baron once: neither reaches the example's least
// count of five kills plus deaths.
std::string FewKillsLevel() {
  // The bar and the line beginning with byte 2 open a new level. The escape before "tiny" ends
  // only because "t" is no hexadecimal digit: a map name such as "dm1" written there would lose
  // its "d" to the escape, and would need the literal split after it.
  return "\x1d" + std::string(35, '\x1e') + "\x1f\r\n\x02tiny\r\nZed entered the game\r\n"
         "Baron entered the game\r\nBaron was ax-murdered by Zed\r\n";
}

// Takes the history database as the truth and recomputes from it, over both nights, what each
// player page must show. It also checks that players below the least count have no page and no
// link to one.
TEST_F(HistoryPagesTest, PlayerPagesHoldTheHistorysTotalsAndTheLeastCountLeavesPlayersOut) {
  const std::string first = GeneratedNight("--seed 34 --levels 5 --players 8 --lines 300");
  const std::string second =
      GeneratedNight("--seed 35 --levels 4 --players 8 --lines 300") + FewKillsLevel();
  const auto files = Nights("nights", {first, second});
  const fs::path db_path = base_ / "nights/plrdata/history.db";
  sqlite3* db = nullptr;
  // Opened for reading only, so that the checks cannot alter the history they read.
  ASSERT_EQ(sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* totals = nullptr;
  // A row of level_players is one player in one level of one log. For each player the distinct
  // logs are therefore the nights, and the rows are the levels.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT p.id, count(DISTINCT lp.log), count(*), sum(lp.frags), "
                               "sum(lp.kills), sum(lp.deaths), sum(lp.suicides), "
                               "p.id IN (SELECT player FROM level_players WHERE log = "
                               "(SELECT log FROM last_run)) FROM players p JOIN level_players lp "
                               "ON lp.player = p.id GROUP BY p.id",
                               -1, &totals, nullptr),
            SQLITE_OK);
  int pages = 0, left_out = 0;
  while (sqlite3_step(totals) == SQLITE_ROW) {
    const int64_t id = sqlite3_column_int64(totals, 0);
    const std::string name = "html/players/" + std::to_string(id) + ".htm";
    SCOPED_TRACE(name);
    const int64_t kills = sqlite3_column_int64(totals, 4), deaths = sqlite3_column_int64(totals, 5);
    auto page = files.find(name);
    // The 5 is the least count of the example configuration and has to change with it. Zed has one
    // kill and Baron one death, so each comes to 1 and is left out.
    if (kills + deaths < 5) {
      EXPECT_EQ(page, files.end()) << "a page for a player the least count leaves out";
      // ... and no summary links one.
      for (const auto& [file, bytes] : files) {
        if (IsSummaryName(file)) {
          // The search includes ".htm" and the closing quote, so that player 1 is not found in a
          // link to player 12.
          EXPECT_EQ(bytes.find("href=\"players/" + std::to_string(id) + ".htm\""), std::string::npos);
        }
      }
      ++left_out;
      continue;
    }
    // Every player of either night has a page: the first night's from the
    // first run, which the second does not rewrite.
    ASSERT_NE(page, files.end());
    ++pages;
    const std::map<std::string, int64_t> shown = PageTotals(page->second);
    // Looking up a label that is missing throws, so the page has to say "nights" and "levels" even
    // when the number is 1.
    EXPECT_EQ(shown.at("nights"), sqlite3_column_int64(totals, 1));
    EXPECT_EQ(shown.at("levels"), sqlite3_column_int64(totals, 2));
    EXPECT_EQ(shown.at("frags"), sqlite3_column_int64(totals, 3));
    EXPECT_EQ(shown.at("kills"), kills);
    EXPECT_EQ(shown.at("deaths"), deaths);
    EXPECT_EQ(shown.at("suicides"), sqlite3_column_int64(totals, 6));
  }
  sqlite3_finalize(totals);

  // Kills by weapon, the favourite victim and the nemesis, and a row per
  // night and per level, as the history gives them over both nights.
  auto rows = [&](const std::string& sql) {
    std::vector<std::vector<std::string>> result;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(statement); ++c) {
        // Names are read as raw bytes with their length, since console characters need not be
        // valid UTF-8. SQLite gives numbers as their decimal digits this way, and a null pointer
        // for NULL or an empty value, which becomes an empty string. The length is asked for after
        // the bytes, as it refers to the converted value.
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
        row.emplace_back(bytes != nullptr ? bytes : "", sqlite3_column_bytes(statement, c));
      }
      result.push_back(row);
    }
    sqlite3_finalize(statement);
    return result;
  };
  int checked = 0;
  for (const auto& [file, page] : files) {
    if (file.rfind("html/players/", 0) != 0) continue;
    SCOPED_TRACE(file);
    // The id stands between the 13 characters of "html/players/" and the 4 of ".htm":
    // "html/players/12.htm" has 19 characters, which leaves 2 for the id.
    const std::string id = file.substr(13, file.size() - 17);
    std::string chart;
    // Weapons are numbered within a log, so the join needs both the log and the number. Grouping
    // by name then adds up the same weapon over both nights. Most kills come first and ties go by
    // name, and the page must follow that order.
    for (const auto& row :
         rows("SELECT w.name, sum(k.count) FROM kills k JOIN weapons w ON w.log = k.log AND "
              "w.weapon = k.weapon WHERE k.killer = " + id + " AND k.victim <> " + id +
              " GROUP BY w.name ORDER BY 2 DESC, w.name")) {
      chart += "<li><span>" + Html5(row[0]) + "</span><b>" + row[1] + "</b>";
    }
    std::string shown;
    static const std::regex bar("(<li><span>.*?</span><b>[0-9]+</b>)<svg");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), bar); it != std::sregex_iterator();
         ++it) {
      shown += (*it)[1];
    }
    EXPECT_EQ(shown, chart);
    // Both queries leave out suicides and settle a tie by the lower player id, so there is exactly
    // one right answer to look for.
    for (const auto& [what, sql] : std::vector<std::pair<std::string, std::string>>{
             {"Favourite victim", "SELECT p.name, sum(k.count) c FROM kills k JOIN players p ON "
                                  "p.id = k.victim WHERE k.killer = " + id + " AND k.victim <> " +
                                  id + " GROUP BY k.victim ORDER BY c DESC, k.victim LIMIT 1"},
             {"Nemesis", "SELECT p.name, sum(k.count) c FROM kills k JOIN players p ON p.id = "
                         "k.killer WHERE k.victim = " + id + " AND k.killer <> " + id +
                         " GROUP BY k.killer ORDER BY c DESC, k.killer LIMIT 1"}}) {
      const auto rival = rows(sql);
      if (rival.empty()) {
        // A player who killed nobody else, or was killed by nobody else, must not have the line at
        // all.
        EXPECT_EQ(page.find(what + ": "), std::string::npos);
        continue;
      }
      const size_t at = page.find("<li>" + what + ": <b>");
      ASSERT_NE(at, std::string::npos) << what;
      const std::string line = page.substr(at, page.find("</li>", at) - at);
      // A rival below the least count has no page and so no link. The text to find is then "</b>
      // (1 kill)" right after the name, and otherwise "</a></b> (3 kills)", with the plural for
      // every count but 1.
      EXPECT_NE(line.find(Html5(rival[0][0]) + (line.find("</a>") != std::string::npos ? "</a>" : "") +
                          "</b> (" + rival[0][1] + (rival[0][1] == "1" ? " kill)" : " kills)")),
                std::string::npos)
          << line;
    }
    // Without a GROUP BY the query always gives one row, so taking the first is fine.
    const auto nights = rows("SELECT count(DISTINCT log), count(*) FROM level_players WHERE player = " + id);
    const std::string night_table = Section(page, "nights"), level_table = Section(page, "levels");
    auto count_rows = [](const std::string& table) {
      size_t n = 0;
      // Only rows that begin with a plain cell count, which leaves out a heading row made of th
      // cells. The number is returned as text because `rows` gives text.
      for (size_t at = table.find("<tr><td>"); at != std::string::npos; at = table.find("<tr><td>", at + 1)) ++n;
      return std::to_string(n);
    };
    EXPECT_EQ(count_rows(night_table), nights[0][0]);
    EXPECT_EQ(count_rows(level_table), nights[0][1]);
    ++checked;
  }
  EXPECT_GT(checked, 8);
  // Every statement has been finalized by now; SQLite refuses to close a connection that still has
  // one open.
  sqlite3_close(db);
  EXPECT_GT(pages, 8);
  EXPECT_GE(left_out, 2);  // Zed and Baron among them
  // Every player name of a summary links a page of the run.
  static const std::regex link("href=\"(players/[0-9]+\\.htm)\"");
  for (const auto& [file, bytes] : files) {
    if (!IsSummaryName(file)) continue;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), link);
         it != std::sregex_iterator(); ++it) {
      EXPECT_EQ(files.count("html/" + std::string((*it)[1])), 1u) << file;
    }
  }
}

// Only the files under html/ are compared here, with the run on one thread as the measure.
TEST_F(HistoryPagesTest, PlayerPagesAndLinksAlikeWithEveryThreadCount) {
  const std::string log = GeneratedNight("--seed 36 --levels 6 --players 10 --lines 300");
  const auto in_turn = Run("in-turn", log, true, 1);
  size_t player_pages = 0;
  // The comparison counts as 1 or 0. The bound after it makes sure there are player pages to
  // compare.
  for (const auto& [name, bytes] : in_turn) player_pages += name.rfind("html/players/", 0) == 0;
  EXPECT_GT(player_pages, 5u);
  for (int threads : {2, 8}) {
    const auto side_by_side = Run("threads", log, true, threads);
    for (const auto& [name, bytes] : in_turn) {
      if (name.rfind("html/", 0) != 0) continue;
      auto other = side_by_side.find(name);
      ASSERT_NE(other, side_by_side.end()) << name << " missing with " << threads << " threads";
      EXPECT_TRUE(other->second == bytes) << name << " differs with " << threads << " threads";
    }
  }
}


// Makes a run fail while its pages are being renamed into place, and checks that the pages,
// players.dat and the history are still those of the night before.
TEST_F(HistoryPagesTest, PageThatCannotBeWrittenLeavesTheLastNightWhole) {
  const std::string first = GeneratedNight("--seed 37 --levels 4 --players 8 --lines 300");
  // Leaves the folder of the first night on disk. The failing run then works in that same folder.
  const auto before = Nights("fault", {first});
  const fs::path dir = base_ / "fault";
  // A folder in the place of a player page of the next night: its spare
  // cannot be renamed there, and the run fails before the history's commit.
  std::string page;
  for (const auto& [name, bytes] : before) {
    // Any player page would do; this ends with the last one by name.
    if (name.rfind("html/players/", 0) == 0) page = name;
  }
  ASSERT_FALSE(page.empty());
  fs::remove(dir / page);
  fs::create_directories(dir / page);
  // The new log begins with the whole first night and goes on with further levels, so the run has
  // something new to book.
  WriteBytes(dir / "qconsole.log", first + GeneratedNight("--seed 38 --levels 2 --players 8 --lines 300"));
  const FolderRun run = RunInFolder(dir, "");
  EXPECT_EQ(run.status, 1) << run.screen;
  const auto after = FilesBelow(dir);
  for (const auto& [name, bytes] : before) {
    // The files that must be as they were. Others, such as the level pages, are written before the
    // renaming and may already be those of the new log.
    const bool kept = name == "plrdata/players.dat" || IsSummaryName(name) ||
                      name.rfind("html/players/", 0) == 0 || name == "html/nights.htm";
    // The page replaced by a folder is left out, since the test itself took that file away.
    if (!kept || name == page) continue;
    auto other = after.find(name);
    ASSERT_NE(other, after.end()) << name;
    EXPECT_TRUE(other->second == bytes) << name << " changed by the failed run";
  }
  for (const auto& [name, bytes] : after) EXPECT_EQ(name.find(".new"), std::string::npos) << name;
  // The history holds the first night only, as it was.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir / "plrdata/history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), (SELECT sum(levels) FROM logs) FROM logs", -1,
                               &count, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  // One log and not two: nothing the failed run put into the history may have been committed.
  EXPECT_EQ(sqlite3_column_int64(count, 0), 1);
  // Every level of the first night has one summary, so the number of summaries is the number of
  // levels the history should hold.
  EXPECT_EQ(sqlite3_column_int64(count, 1),
            static_cast<int64_t>(std::count_if(before.begin(), before.end(), [](const auto& file) {
              return IsSummaryName(file.first);
            })));
  sqlite3_finalize(count);
  sqlite3_close(db);
}

}  // namespace
}  // namespace fragsum
