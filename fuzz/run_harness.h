// The whole run as the two run targets drive it: the log (and the
// configuration) in a fresh folder, two runs one after the other, and the
// invariants every pair of runs must keep:
//   - each run ends with status 0 or 1, and a second run on the same files
//     succeeds when the first did;
//   - a successful run leaves no work file (*.tmp) behind;
//   - every page a successful run writes passes the markup check of the
//     golden tests (when the configuration's own page texts hold no markup);
//     html/ holds pages, text files and data files only, and the folder
//     of the players' pages (with the history);
//   - every level page lists in its level index as many levels as a model
//     of the pre-count finds separator lines in the log (at least one);
//   - the second run writes the same html folder byte for byte, but for the
//     ratings page, players.json and the players' pages, which show
//     players.dat;
//   - players.dat after the second run has the same records with the same
//     names as after the first, with exactly twice the kills and deaths;
//     with bookings once (plrdata/booked.dat written) it is the same file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/screen.h"
#include "base/text_file.h"
#include "fuzz_support.h"
#include "page_markup.h"
#include "run/run.h"

namespace fragsum::fuzz {

// Inputs beyond this are skipped; the file-size cap bounds what one run writes.
constexpr size_t kMaxRunInput = 1 << 15;
constexpr rlim_t kMaxRunFileSize = rlim_t{16} << 20;

inline int RunInFolder(const fs::path& dir) {
  FixedClock clock("12-21-1997", 0);
  StringScreenSink sink;
  RunEnvironment env;
  env.work_dir = dir.string();
  env.clock = &clock;
  env.screen_sink = &sink;
  env.err = nullptr;
  return RunFragsum("", env);
}

using Folder = std::map<std::string, std::string>;

// The files of the html folder after a successful run, by name.
inline Folder CheckFinishedRun(const fs::path& dir, bool check_markup, const char* which) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    Expect(entry.path().extension() != ".tmp",
           std::string(which) + " run left " + entry.path().filename().string());
  }
  Folder html;
  if (!fs::is_directory(dir / "html")) return html;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "html")) {
    const std::string name = entry.path().lexically_relative(dir / "html").string();
    const fs::path extension = entry.path().extension();
    // With the history, the players' pages have a folder of their own.
    if (name == "players" && entry.is_directory()) continue;
    Expect(entry.is_regular_file() &&
               (extension == ".htm" || extension == ".txt" || extension == ".json"),
           std::string(which) + " run left html/" + name);
    std::string& bytes = html[name] = ReadBytes(entry.path());
    if (!check_markup || entry.path().extension() != ".htm") continue;
    std::vector<std::string> faults = PageMarkupFaults(bytes, dir / "html", false);
    if (!faults.empty()) Broken(std::string(which) + " run: " + name + " " + faults[0]);
  }
  return html;
}

// The pre-count as a model: the log's lines, each tested on its own as a
// level separator: bar bytes only (29, 30, 31), the first run of ten bytes 30
// beginning at position 2 or later. At least one level is counted.
inline int64_t ModelLevelCount(const fs::path& log) {
  const std::string ten(10, '\x1e');
  TextReader reader;
  reader.Open(log.string(), EndByteRule::kEndAtLast26);
  int64_t count = 0;
  std::string line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    const size_t run = line.find(ten);
    if (run != std::string::npos && run >= 1 &&
        line.find_first_not_of("\x1d\x1e\x1f") == std::string::npos) {
      ++count;
    }
  }
  return count == 0 ? 1 : count;
}

// The levels a page lists in its level index: the lines between the index's
// head and its end.
inline int64_t IndexedLevels(const std::string& page) {
  const std::string head = "<CENTER><DT><FONT SIZE=-2>I\r\n";
  const size_t from = page.find(head);
  if (from == std::string::npos) return -1;
  const size_t to = page.find("</FONT></DT></CENTER>", from);
  if (to == std::string::npos) return -1;
  int64_t lines = 0;
  for (size_t at = from + head.size(); at < to; at = page.find('\n', at) + 1) ++lines;
  return lines;
}

// Every level page of a finished run lists the levels of the pre-count.
inline void CheckLevelIndex(const Folder& html, const fs::path& log) {
  const int64_t want = ModelLevelCount(log);
  for (const auto& [name, bytes] : html) {
    // The pages of the levels, "level<n>.htm", not the overview.
    if (name.size() <= 9 || !name.starts_with("level") || !name.ends_with(".htm")) continue;
    const std::string_view number = std::string_view(name).substr(5, name.size() - 9);
    if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const int64_t got = IndexedLevels(bytes);
    Expect(got == want, "html/" + name + " lists " + std::to_string(got) + " levels, the log has " +
                            std::to_string(want));
  }
}

inline int32_t RecordField(const std::string& file, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
  return static_cast<int32_t>(v);
}

inline void CheckBookedTwice(const std::string& once, const std::string& twice) {
  Expect(once.size() % 36 == 0, "players.dat holds a torn record after one run");
  Expect(once.size() == twice.size(), "players.dat has " + std::to_string(once.size() / 36) +
                                          " records after one run, " +
                                          std::to_string(twice.size() / 36) + " after two");
  for (size_t at = 0; at < once.size(); at += 36) {
    const std::string record = std::to_string(at / 36 + 1);
    Expect(once.compare(at, 20, twice, at, 20) == 0, "record " + record + ": name changed");
    for (size_t field : {20, 24}) {
      Expect(int64_t{RecordField(twice, at + field)} == 2 * int64_t{RecordField(once, at + field)},
             "record " + record + ": " + (field == 20 ? "kills" : "deaths") + " not doubled");
    }
  }
}

// Runs twice in `dir` (which holds fragsum.ini and qconsole.log) and checks
// the invariants.
inline void RunTwiceAndCheck(const fs::path& dir, bool check_markup) {
  const fs::path players = dir / "plrdata" / "players.dat";
  const int first = RunInFolder(dir);
  Expect(first == 0 || first == 1, "first run ended with status " + std::to_string(first));
  Folder html;
  if (first == 0) html = CheckFinishedRun(dir, check_markup, "first");
  if (first == 0 && check_markup) CheckLevelIndex(html, dir / "qconsole.log");
  const bool had_players = fs::exists(players);
  const std::string once = had_players ? ReadBytes(players) : std::string();

  const int second = RunInFolder(dir);
  Expect(second == 0 || second == 1, "second run ended with status " + std::to_string(second));
  if (first != 0) return;
  Expect(second == 0, "the second run failed where the first succeeded");
  Folder again = CheckFinishedRun(dir, false, "second");
  for (const auto& [name, bytes] : html) {
    Expect(again.count(name) == 1, "the second run did not write html/" + name);
    // The ratings page, players.json and the players' pages show players.dat.
    Expect(name == "ratings.htm" || name == "players.json" || name.starts_with("players/") ||
               again[name] == bytes,
           "the second run changed html/" + name);
  }
  Expect(again.size() == html.size(), "the second run wrote other files into html/");
  Expect(fs::exists(players) == had_players, "players.dat came or went in the second run");
  if (!had_players) return;
  if (fs::exists(dir / "plrdata" / "booked.dat")) {
    Expect(ReadBytes(players) == once, "bookings once: the second run booked the log again");
  } else {
    CheckBookedTwice(once, ReadBytes(players));
  }
}

}  // namespace fragsum::fuzz
