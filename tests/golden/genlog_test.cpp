// Tests of the log generator (bench/genlog.cpp) and of the example
// configuration (examples/fragsum.ini) it writes its truth for.
//
// The configuration is read here the way fragsum reads it, once per phase
// (item reading where the counting phase counts by items, line reading where
// it counts by lines), so that a file whose two readings differ shows. A
// small reader of the log then applies that configuration's kill and suicide
// filters with the recognisers in their chain order; on a clean log its
// findings must be exactly the generator's truth file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Neither macro is defined in this file, so the build has to pass both: the root of the source
// tree and the path of the generator program.
const fs::path kSourceDir = FRAGSUM_SOURCE_DIR;
const std::string kGenlog = FRAGSUM_GENLOG;

// The command that wrote examples/qconsole.log, as examples/README.md gives it.
const char kExampleArguments[] = "--seed 9 --levels 4 --lines 1000 --players 8";

// Binary mode keeps CR, LF and byte 26 as they are on disk, which the line-end tests depend on. A
// file that cannot be opened gives an empty string and no error, so callers check sizes or
// contents themselves.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A directory of its own for each object, deleted with everything in it when the object goes out
// of scope. Files have to be read while the object is still alive.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter separates
    // objects within one process, such as the three that SameSeedSameBytes holds at once.
    path_ = fs::temp_directory_path() /
            ("genlog_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    // An earlier process with the same id may have left a directory of this name, and its files
    // must not be taken for this run's.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs genlog with `arguments`; returns its exit status.
int RunGenlog(const std::string& arguments) {
  // Only the program's path is quoted. The arguments go to the shell unquoted so that it splits
  // them and obeys redirections in them, as the --help tests need; a path inside them must bring
  // its own quotes.
  const std::string command = "'" + kGenlog + "' " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  // A status that is no normal exit, including a failure of system() itself, becomes -1, which
  // cannot be mistaken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes a log into `dir` and returns its bytes; the truth file, when asked
// for, lands in dir/truth.txt.
std::string Generate(const TempDir& dir, const std::string& arguments, bool truth = false) {
  // The name is fixed, so a test that compares two logs needs a TempDir for each.
  const fs::path log = dir.path() / "qconsole.log";
  std::string all = arguments + " -o '" + log.string() + "'";
  if (truth) all += " --truth '" + (dir.path() / "truth.txt").string() + "'";
  // ASSERT_EQ needs a function returning void, so a failed run is recorded here and the function
  // goes on to return whatever bytes the file holds.
  EXPECT_EQ(RunGenlog(all), 0) << arguments;
  return ReadBytes(log);
}

// The log's lines as the program's reader cuts them: at CR LF, at a CR alone
// or at a LF alone.
std::vector<std::string> LogLines(const std::string& bytes) {
  // Blank lines are kept as empty strings, but the line end that closes the log adds no extra one:
  // "a\r\n\r\nb\r\n" gives "a", "" and "b". A last line without an end is still returned.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t stop = bytes.find_first_of("\r\n", start);
    if (stop == std::string::npos) stop = bytes.size();
    lines.push_back(bytes.substr(start, stop - start));
    // When no line end was found, stop equals the size; compare() allows that position and finds
    // no match, so start moves past the end and the loop finishes.
    start = stop + (bytes.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
bool StartsWith(std::string_view text, std::string_view part) { return text.starts_with(part); }

// ---------------------------------------------------------------------------
// fragsum.ini, read by the two readings.

class IniReader {
 public:
  // Both readings move one shared cursor forward and never back, so a caller may mix them, and the
  // sections of the file have to be asked for in the order in which they stand.
  explicit IniReader(std::string bytes) : bytes_(std::move(bytes)) {}

  // Byte 26 is the DOS end-of-text mark: whatever follows it is not read.
  bool AtEnd() const { return pos_ >= bytes_.size() || bytes_[pos_] == 26; }

  // Only a CR, with the LF after it if there is one, or the end of the text closes a line. A bare
  // LF stays in the line as data, and so does a CR directly after it: "a\nb\r\n" is one line
  // holding "a\nb". NUL bytes are dropped.
  std::string ReadLine() {
    EXPECT_FALSE(AtEnd()) << "read past the end of the configuration";
    std::string line;
    bool after_lf = false;
    while (!AtEnd()) {
      const char c = bytes_[pos_++];
      if (c == '\0') continue;
      if (c == '\r' && !after_lf) {
        if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
        return line;
      }
      if (c == '\n') {
        after_lf = true;
      } else if (c != '\r') {
        after_lf = false;
      }
      line += c;
    }
    return line;
  }

  // An item ends at a comma or at a CR, so the unquoted text "one, two" is two items here but a
  // single line to ReadLine. Quotes protect commas and outer blanks, which the death filters need
  // around their texts.
  std::string ReadItem() {
    EXPECT_FALSE(AtEnd()) << "read past the end of the configuration";
    while (!AtEnd() && bytes_[pos_] == ' ') ++pos_;
    std::string item;
    // In a quoted item everything up to the next quote is text, line ends and commas included;
    // there is no escape for a quote.
    if (!AtEnd() && bytes_[pos_] == '"') {
      ++pos_;
      while (!AtEnd() && bytes_[pos_] != '"') {
        if (bytes_[pos_] != '\0') item += bytes_[pos_];
        ++pos_;
      }
      if (!AtEnd()) ++pos_;  // the closing quote
      while (!AtEnd() && bytes_[pos_] == ' ') ++pos_;
      // One separator after the closing quote is used up, a comma or a line end. If it were left,
      // the next call would return an empty item for it.
      if (!AtEnd() && bytes_[pos_] == ',') {
        ++pos_;
      } else if (!AtEnd() && bytes_[pos_] == '\r') {
        ++pos_;
        if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
      }
      return item;
    }
    while (!AtEnd()) {
      const char c = bytes_[pos_++];
      if (c == ',') break;
      if (c == '\r') {
        if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
        break;
      }
      // A bare LF, or an LF with a CR after it, is skipped without ending the item, so text on
      // both sides of it is joined. ReadLine keeps the same bytes instead.
      if (c == '\n') {
        if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
        continue;
      }
      // Trailing blanks are cut only from unquoted items: "Axe  ," gives "Axe", while a quoted "
      // eats " keeps both its blanks.
      if (c != '\0') item += c;
    }
    while (!item.empty() && item.back() == ' ') item.pop_back();
    return item;
  }

  // Reads lines until the current text holds `head`.
  void SeekHead(std::string& current, std::string_view head) {
    while (!AtEnd() && !Contains(current, head)) current = ReadLine();
    // A failed assertion leaves only this method, and the caller carries on. When the text passed
    // in already holds the heading, nothing is read.
    ASSERT_TRUE(Contains(current, head)) << head;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// An entry by the tests shared by the sections: not empty, no "#" first,
// not exactly the end marker.
bool IsEntry(const std::string& text) { return !text.empty() && text[0] != '#' && text != "*****"; }

// A kill message is one name, then the before text, the other name and the after text. An empty
// after text lets the second name run to the end of the line. Weapon numbers start at 1, and
// reverse marks messages that name the killer first.
struct DeathFilter {
  std::string before, after;
  int weapon;
  bool reverse;
};
// For suicides the group is numbered like a weapon, from 1. For specials it is an index into the
// categories from 0, or -1 for an entry ahead of the first category.
struct GroupedText {
  std::string text;
  int group;
};

// CountPhase fills the flags and the counters, LoadPhase the lists and the body tag. Neither
// checks the other; BothPhasesSeeTheSameEntries compares their results.
struct Config {
  int flags = 0;
  int counted_weapons = 0, counted_suicides = 0, counted_death_lines = 0;
  int counted_categories = 0, counted_specials = 0, counted_showlines = 0;
  std::vector<std::string> weapons;
  std::vector<GroupedText> suicides;
  std::vector<DeathFilter> deaths;
  std::vector<std::string> categories;
  std::vector<GroupedText> specials;
  std::vector<std::string> showlines;
  std::string body_tag;
};

// Each section is read in the opposite way to LoadPhase: weapons and suicides by items here and by
// lines there, the others by lines here and by items there. A heading has four stars before its
// word and the end marker five, so a heading does not end its own section.
void CountPhase(const std::string& bytes, Config& config) {
  IniReader in(bytes);
  std::string current;
  in.SeekHead(current, "flags=");
  // atoi stops at the first character that is no digit, so text after the number does no harm.
  config.flags = std::atoi(current.substr(current.find('=') + 1).c_str());
  in.SeekHead(current, "****weapons");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadItem();
    if (StartsWith(current, "-----")) ++config.counted_weapons;
  }
  in.SeekHead(current, "****sucs");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadItem();
    if (!StartsWith(current, "-----") && IsEntry(current)) ++config.counted_suicides;
  }
  in.SeekHead(current, "****deaths");
  // Each filter has its before and after text on lines of their own, so this counter ends at twice
  // the number of filters.
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadLine();
    if (!StartsWith(current, "-----") && IsEntry(current)) ++config.counted_death_lines;
  }
  in.SeekHead(current, "****special");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadLine();
    if (StartsWith(current, "-----")) {
      ++config.counted_categories;
    } else if (IsEntry(current)) {
      ++config.counted_specials;
    }
  }
  in.SeekHead(current, "****showline");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadLine();
    if (IsEntry(current)) ++config.counted_showlines;
  }
  // The last loop also stops at the end of the text; this tells a closed section from one that ran
  // out.
  ASSERT_TRUE(Contains(current, "*****"));
}

// Returns void and fills a parameter because the assertion macros it relies on need void
// functions. Sections are taken in file order with one cursor.
void LoadPhase(const std::string& bytes, Config& config) {
  IniReader in(bytes);
  std::string current;
  in.SeekHead(current, "****weapons");
  while (!Contains(current, "*****")) {
    current = in.ReadLine();
    // The five dashes are cut off, so "-----Axe" is stored as "Axe". Its position plus one is the
    // weapon number used by the groups below.
    if (StartsWith(current, "-----")) config.weapons.push_back(current.substr(5));
  }
  in.SeekHead(current, "****sucs");
  // Entries ahead of the first divider belong to weapon 1, and each divider moves on by one. With
  // ten weapons, entries after the tenth divider get group 11, which ReadLog turns into weapon 0.
  int group = 1;
  while (!Contains(current, "*****")) {
    current = in.ReadLine();
    if (Contains(current, "-----") && !Contains(current, "#")) {
      ++group;
    } else if (IsEntry(current)) {
      config.suicides.push_back({current, group});
    }
  }
  in.SeekHead(current, "****deaths");
  group = 1;
  while (!Contains(current, "*****")) {
    current = in.ReadItem();
    // Unlike the suicides and specials, a "#" does not excuse dashes here: a comment holding
    // "-----" would shift the weapon of every later filter.
    if (Contains(current, "-----")) {
      ++group;
    } else if (IsEntry(current)) {
      DeathFilter filter{current, "", group, false};
      // The seven letters of the mark are removed, so "REVERSE rips " becomes " rips " with
      // reverse set.
      if (StartsWith(current, "REVERSE")) {
        filter.before = current.substr(7);
        filter.reverse = true;
      }
      // The item that follows is the after text whatever it holds, even if empty. Reading it here
      // keeps the pairs in step; a missing one would make the next filter's before text the after
      // text of this one.
      current = in.ReadItem();
      filter.after = current;
      config.deaths.push_back(filter);
    }
  }
  in.SeekHead(current, "****special");
  int category = -1;
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadItem();
    if (Contains(current, "-----") && !Contains(current, "#")) {
      ++category;
      // The name starts after the first dashes wherever they stand, since the test above accepts
      // them anywhere in the item.
      config.categories.push_back(current.substr(current.find("-----") + 5));
    } else if (IsEntry(current)) {
      config.specials.push_back({current, category});
    }
  }
  in.SeekHead(current, "****showline");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadItem();
    if (IsEntry(current)) config.showlines.push_back(current);
  }
  in.SeekHead(current, "****bodytag");
  while (!Contains(current, "*****") && !in.AtEnd()) {
    current = in.ReadItem();
    if (IsEntry(current)) config.body_tag = current;
  }
}

// The file is read once, on first use, and then shared unchanged. A failed assertion while reading
// is therefore reported by whichever test asks first.
const Config& ExampleConfig() {
  static const Config config = [] {
    const std::string bytes = ReadBytes(kSourceDir / "examples" / "fragsum.ini");
    Config c;
    CountPhase(bytes, c);
    LoadPhase(bytes, c);
    return c;
  }();
  return config;
}

TEST(ExampleConfig, BothPhasesSeeTheSameEntries) {
  const Config& c = ExampleConfig();
  EXPECT_EQ(c.flags, 1023);
  EXPECT_EQ(c.counted_weapons, static_cast<int>(c.weapons.size()));
  EXPECT_EQ(c.counted_suicides, static_cast<int>(c.suicides.size()));
  // CountPhase counted lines and a filter takes two: the 17 filters expected below mean 34 lines.
  EXPECT_EQ(c.counted_death_lines, 2 * static_cast<int>(c.deaths.size()));
  EXPECT_EQ(c.counted_categories, static_cast<int>(c.categories.size()));
  EXPECT_EQ(c.counted_specials, static_cast<int>(c.specials.size()));
  EXPECT_EQ(c.counted_showlines, static_cast<int>(c.showlines.size()));
  EXPECT_EQ(c.body_tag,
            "<BODY TEXT=#C0C0C0 BGCOLOR=#000000 LINK=#8080FF VLINK=#0000FF ALINK=#FF0000>");
}

TEST(ExampleConfig, WeaponsAndGroups) {
  const Config& c = ExampleConfig();
  const std::vector<std::string> weapons = {"Axe",
                                            "Shotgun",
                                            "Super Shotgun",
                                            "Nailgun",
                                            "Super Nailgun",
                                            "Grenade Launcher",
                                            "Rocket Launcher",
                                            "Thunderbolt",
                                            "Telefrag",
                                            "Squish"};
  // The order matters as much as the names, because a weapon's number is its place in this list.
  EXPECT_EQ(c.weapons, weapons);
  EXPECT_EQ(c.categories, (std::vector<std::string>{"Teamkills", "Level exits"}));

  struct Row {
    const char* before;
    const char* after;
    int weapon;
    bool reverse;
  };
  // ReadLog takes the first filter that fits, so order is part of the check. With the two telefrag
  // rows swapped, "Ann was telefragged by Bob's Satan's power" would name "Bob's Satan's power" as
  // the killer.
  const Row deaths[] = {
      {" was ax-murdered by ", "", 1, false},
      {" chewed on ", "'s boomstick", 2, false},
      {" ate 2 loads of ", "'s buckshot", 3, false},
      {" was nailed by ", "", 4, false},
      {" was punctured by ", "", 5, false},
      {" eats ", "'s pineapple", 6, false},
      {" was gibbed by ", "'s grenade", 6, false},
      {" rides ", "'s rocket", 7, false},
      {" was gibbed by ", "'s rocket", 7, false},
      {" was brutalized by ", "'s quad rocket", 7, false},
      {" was smeared by ", "'s quad rocket", 7, false},
      {" rips ", " a new one", 7, true},
      {" accepts ", "'s shaft", 8, false},
      {" accepts ", "'s discharge", 8, false},
      {" was telefragged by ", "'s Satan's power", 9, false},
      {" was telefragged by ", "", 9, false},
      {" squishes ", "", 10, true},
  };
  // The loop indexes both lists by one counter, so unequal lengths have to stop the test first.
  ASSERT_EQ(c.deaths.size(), std::size(deaths));
  for (size_t i = 0; i < std::size(deaths); ++i) {
    EXPECT_EQ(c.deaths[i].before, deaths[i].before) << i;
    EXPECT_EQ(c.deaths[i].after, deaths[i].after) << i;
    EXPECT_EQ(c.deaths[i].weapon, deaths[i].weapon) << i;
    EXPECT_EQ(c.deaths[i].reverse, deaths[i].reverse) << i;
  }

  // Weapon self-kills stay in their weapon's group; the world's deaths come
  // in the group after the last weapon.
  const GroupedText suicides[] = {
      {" tries to put the pin back in", 6}, {" becomes bored with life", 7},
      {" discharges into the water.", 8},   {" electrocutes himself.", 8},
      {" fell to his death", 11},           {" suicides", 11},
  };
  // These are looked up by text, so the example may hold further suicide texts and arrange them
  // freely, apart from the last one checked below.
  for (const GroupedText& row : suicides) {
    auto found = std::find_if(c.suicides.begin(), c.suicides.end(),
                              [&](const GroupedText& s) { return s.text == row.text; });
    ASSERT_NE(found, c.suicides.end()) << row.text;
    EXPECT_EQ(found->group, row.group) << row.text;
  }
  // The first text found in a line wins, so the short, general " died" in last place claims only
  // what no earlier entry did.
  EXPECT_EQ(c.suicides.back().text, " died");
  // The name is everything ahead of the text. Without the leading blank in the filter, that blank
  // would become part of the name.
  for (const GroupedText& s : c.suicides) EXPECT_EQ(s.text[0], ' ') << s.text;
}

TEST(ExampleConfig, CrLfAndSafeComments) {
  const std::string bytes = ReadBytes(kSourceDir / "examples" / "fragsum.ini");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  // A lone CR or LF is where the readings part: ReadLine keeps a bare LF and ReadItem drops it.
  // Complete pairs throughout rule this out.
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
    if (bytes[i] == '\r') {
      EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  for (const std::string& line : LogLines(bytes)) {
    // ReadLine keeps leading blanks and ReadItem skips them, so an indented "#" would be an entry
    // to one and a comment to the other.
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line[first] == '#') {
      EXPECT_EQ(first, 0u) << line;
      // Even inside a comment these act: a comma splits it so that its tail becomes an item of its
      // own, a quote may open a quoted item, dashes can move a group on, five stars end the
      // section, and "flags=" is where SeekHead stops.
      for (const char* bad : {",", "\"", "-----", "*****", "flags="}) {
        EXPECT_FALSE(Contains(line, bad)) << line;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// A reader of the log by the example configuration.

struct Kill {
  int level;
  int weapon;
  std::string killer, victim;
  bool operator==(const Kill&) const = default;
};

// Names may hold control bytes, so failure messages print them as hex digits.
std::string Hex(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps the table index from going negative for bytes from 80 hex up: 9e gives
  // 9 and 14, written "9e".
  for (unsigned char c : text) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return hex;
}

// Undoes Hex two digits at a time: "1a" becomes the byte 26. An odd last digit is ignored, and
// stoi throws if a pair does not start as a number.
std::string Unhex(std::string_view hex) {
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    text += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return text;
}

// Each record is one line of level, weapon, killer and victim, separated by tabs. The names are in
// hex, so a tab or a line end within a name cannot break the record.
std::vector<Kill> ReadTruth(const fs::path& path) {
  std::vector<Kill> kills;
  std::istringstream in(ReadBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string level, weapon, killer, victim;
    std::getline(fields, level, '\t');
    std::getline(fields, weapon, '\t');
    std::getline(fields, killer, '\t');
    std::getline(fields, victim, '\t');
    kills.push_back({std::stoi(level), std::stoi(weapon), Unhex(killer), Unhex(victim)});
  }
  return kills;
}

// A line of bar bytes only whose first run of ten bytes 30 is not at its start.
bool IsSeparator(std::string_view line) {
  // A run at position 0 is refused because a full bar begins with the byte 1d, which puts its run
  // at position 1.
  const size_t run = line.find(std::string(10, '\x1e'));
  return run != std::string_view::npos && run >= 1 &&
         line.find_first_not_of("\x1d\x1e\x1f") == std::string_view::npos;
}

struct LogReading {
  std::vector<Kill> kills;
  std::vector<std::string> level_names;
  size_t most_players = 0;  // in any one level
};

// The recogniser chain up to the special filters, counting what the kill
// and suicide filters claim.
LogReading ReadLog(const std::vector<std::string>& lines, const Config& config) {
  LogReading reading;
  std::set<std::string> players;
  const int weapon_count = static_cast<int>(config.weapons.size());
  // Records a name for the current level and keeps the peak; a name seen before adds nothing. An
  // empty name is refused, and the result tells the kill filters so.
  auto add = [&](const std::string& name) {
    if (name.empty()) return false;
    players.insert(name);
    reading.most_players = std::max(reading.most_players, players.size());
    return true;
  };
  // Nothing is counted until a separator with a title has been seen.
  int level = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.empty()) continue;
    if (IsSeparator(line)) {
      // The title is the next line starting with byte 02, and the lines up to it are skipped. From
      // the notify box this runs on to the lone 02 line ahead of the demo's version line, so the
      // box becomes level 1 with an empty name and the demo's own separator opens level 2.
      size_t j = i + 1;
      while (j < lines.size() && (lines[j].empty() || lines[j][0] != '\x02')) ++j;
      if (j < lines.size()) {
        ++level;
        reading.level_names.push_back(lines[j].substr(1));
        // The limit of a hundred names applies to one level, so each level starts with an empty
        // set.
        players.clear();
        i = j;
        continue;
      }
      // With no title to come, the rest is skipped except the last line, which is still read as
      // part of the current level.
      i = lines.size() - 1;
      line = lines[i];
    }
    if (level == 0) continue;
    if (Contains(line, "Client ping times:") && i + 1 < lines.size()) {
      ++i;
      // The list runs over empty lines and lines starting with a blank or a digit. The bound
      // leaves the log's last line out of it, to be treated as an ordinary line.
      while (i + 1 < lines.size() && (lines[i].empty() || lines[i][0] == ' ' ||
                                      (lines[i][0] >= '0' && lines[i][0] <= '9'))) {
        std::string ping = lines[i];
        // Without its leading blanks "  52 Joe" is "52 Joe", and the name is what follows the
        // first blank left. An all-blank line becomes empty and adds no name.
        ping.erase(0, ping.find_first_not_of(' ') == std::string::npos
                          ? ping.size()
                          : ping.find_first_not_of(' '));
        const size_t blank = ping.find(' ');
        if (blank != std::string::npos &&
            ping.substr(0, blank + 1).find_first_of("kx") == std::string::npos) {
          add(ping.substr(blank + 1));
        }
        ++i;
      }
      // The line that ended the list has not been looked at yet and goes on through the rest of
      // the chain.
      line = lines[i];
    }
    // Chat marked by byte 01 is dropped ahead of the filters, as players may type the very words
    // of a kill message.
    if (line.empty() || line[0] == '\x01') continue;
    const size_t join = line.find(" entered the game");
    if (join != std::string::npos && join > 0) {
      add(line.substr(0, join));
      continue;
    }
    bool claimed = false;
    // "Ann rides Bob's rocket" has " rides " at 3, so the second name starts at 10 and ends at 13,
    // where "'s rocket" is found. Ann is the victim and Bob the killer with weapon 7; for a
    // reverse filter such as " rips " the roles are exchanged.
    for (const DeathFilter& filter : config.deaths) {
      const size_t p1 = line.find(filter.before);
      if (p1 == std::string::npos) continue;
      const size_t start = p1 + filter.before.size();
      size_t end = line.size();
      if (!filter.after.empty()) {
        // The search covers the whole line, so an after text whose first occurrence lies ahead of
        // the second name rules the filter out and the next one is tried.
        end = line.find(filter.after);
        if (end == std::string::npos || end < start) continue;
      }
      const std::string front = line.substr(0, p1), back = line.substr(start, end - start);
      // The single & is deliberate: both names have to be recorded even when one of them is
      // refused, and && would skip the second.
      const bool both = add(front) & add(back);
      if (both) {
        reading.kills.push_back(
            {level, filter.weapon, filter.reverse ? front : back, filter.reverse ? back : front});
        claimed = true;
      }
      // The first filter whose texts fit ends the search even if a name was empty; such a line is
      // unclaimed and goes on to the suicide filters.
      break;
    }
    if (claimed) continue;
    for (const GroupedText& filter : config.suicides) {
      const size_t p = line.find(filter.text);
      if (p == std::string::npos || p == 0) continue;
      const std::string name = line.substr(0, p);
      add(name);
      // With ten weapons group 11 is stored as 0, while a self-kill in group 6 keeps weapon 6.
      reading.kills.push_back({level, filter.group > weapon_count ? 0 : filter.group, name, name});
      claimed = true;
      break;
    }
    if (claimed) continue;
    // Specials produce no kill here. They are followed only because the name ahead of the text
    // counts towards the players of the level.
    for (const GroupedText& filter : config.specials) {
      const size_t p = line.find(filter.text);
      if (p != std::string::npos && p > 0) {
        add(line.substr(0, p));
        break;
      }
    }
  }
  return reading;
}

// ---------------------------------------------------------------------------

TEST(Genlog, SameSeedSameBytes) {
  TempDir a, b, c;
  const std::string first = Generate(a, "--seed 42 --levels 3 --lines 400");
  EXPECT_EQ(first, Generate(b, "--seed 42 --levels 3 --lines 400"));
  EXPECT_NE(first, Generate(c, "--seed 43 --levels 3 --lines 400"));
  // Two failed runs would give two empty and therefore equal logs; the size shows that there was
  // something to compare.
  EXPECT_GT(first.size(), 10000u);
}

TEST(Genlog, CrLfLineEndsByDefault) {
  TempDir dir;
  const std::string log = Generate(dir, "--seed 5 --levels 2 --lines 300");
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  size_t bare = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    // Both halves are checked, an LF without its CR and a CR without its LF, so neither can hide
    // the other.
    if (log[i] == '\n' && (i == 0 || log[i - 1] != '\r')) ++bare;
    if (log[i] == '\r' && (i + 1 == log.size() || log[i + 1] != '\n')) ++bare;
  }
  EXPECT_EQ(bare, 0u);
}

TEST(Genlog, LfLineEndsOnRequest) {
  TempDir dir, crlf_dir;
  const std::string log = Generate(dir, "--seed 5 --levels 2 --lines 300 --lf");
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_EQ(log.back(), '\n');
  // The same log but for its line ends.
  std::string crlf = Generate(crlf_dir, "--seed 5 --levels 2 --lines 300");
  std::string stripped;
  for (char c : crlf) {
    if (c != '\r') stripped += c;
  }
  EXPECT_EQ(log, stripped);
}

TEST(Genlog, LevelMarkersAsTheGamePrintsThem) {
  TempDir dir;
  const std::vector<std::string> lines = LogLines(Generate(dir, "--seed 9 --levels 5 --lines 200"));
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f";
  std::vector<size_t> separators;
  for (size_t i = 0; i < lines.size(); ++i) {
    // IsSeparator accepts bars of other lengths; the comparison then demands the exact one, 37
    // bytes with 35 in the middle.
    if (IsSeparator(lines[i])) {
      EXPECT_EQ(lines[i], separator) << i;
      separators.push_back(i);
    }
  }
  // The notify box's two, then the demo's and one for each level.
  ASSERT_EQ(separators.size(), 2u + 1u + 5u);
  const size_t box = separators[0];
  ASSERT_GE(box, 2u);
  EXPECT_EQ(lines[box - 1], "");
  EXPECT_EQ(lines[box - 2], "");
  EXPECT_EQ(lines[box + 1], "MSCDEX not loaded, music is");
  EXPECT_EQ(lines[box + 5], "Press a key.");
  EXPECT_EQ(separators[1], box + 6);
  // The two bars of the notify box are passed over, as the version and title lines stand only
  // around the later ones.
  for (size_t k = 2; k < separators.size(); ++k) {
    const size_t s = separators[k];
    // QuakeWorld's " electrocutes himself." leaves a blank for the next line.
    EXPECT_TRUE(lines[s - 3] == "\x02" || lines[s - 3] == " \x02") << k;
    EXPECT_EQ(lines[s - 2], "VERSION 1.09 SERVER (44495 CRC)") << k;
    EXPECT_EQ(lines[s - 1], "") << k;
    EXPECT_EQ(lines[s + 1], "") << k;
    ASSERT_FALSE(lines[s + 2].empty());
    EXPECT_EQ(lines[s + 2][0], '\x02') << k;
  }
  EXPECT_EQ(lines[separators[2] + 2], "\x02the Necropolis");
  EXPECT_EQ(lines.front(), "Console initialized.");
}

TEST(Genlog, NoStartupBeginsWithTheFirstLevel) {
  TempDir dir;
  const std::vector<std::string> lines =
      LogLines(Generate(dir, "--seed 3 --levels 2 --lines 50 --no-startup"));
  ASSERT_GT(lines.size(), 6u);
  EXPECT_EQ(lines[0], "\x02");
  EXPECT_EQ(lines[1], "VERSION 1.09 SERVER (44495 CRC)");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5][0], '\x02');
  // With the startup part left out there is no box and no demo, so two levels give just two bars.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsSeparator), 2);
}

TEST(Genlog, ConsoleFormats) {
  TempDir dir;
  const std::vector<std::string> lines =
      LogLines(Generate(dir, "--seed 11 --levels 6 --lines 1500 --players 12 --clean"));
  size_t pings = 0, speech = 0, joins = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!line.empty() && line[0] == '\x01') {
      ++speech;
      EXPECT_LE(line.size(), 62u) << line;
      // A player's "name: text", or the server's "<hostname> text".
      EXPECT_TRUE(Contains(line, ": ") || StartsWith(line, "\x01<")) << line;
    }
    if (Contains(line, " entered the game")) {
      // The position found equals the length of the text ahead, at most 15 bytes of name and one
      // stray blank.
      ++joins;
      // A name, perhaps after the stray blank of " electrocutes himself.".
      EXPECT_LE(line.find(" entered the game"), 16u) << line;
    }
    if (line == "Client ping times:") {
      // "%4i %s" lines, one for each player in the game.
      for (size_t j = i + 1; j < lines.size(); ++j) {
        const std::string& ping = lines[j];
        // In "  52 Joe" columns 0 to 3 hold the right-aligned number, so column 3 is a digit, and
        // column 4 is the blank. The first line of another shape ends the list. The name starts at
        // column 5.
        if (ping.size() < 6 || ping[4] != ' ' ||
            ping.substr(0, 4).find_first_not_of(" 0123456789") != std::string::npos ||
            ping[3] == ' ') {
          break;
        }
        ++pings;
        EXPECT_LE(ping.size() - 5, 15u) << ping;
      }
    }
  }
  // The checks above run only on lines that were found, so these totals keep the test from passing
  // on a log without such lines.
  EXPECT_GT(pings, 10u);
  EXPECT_GT(speech, 100u);
  EXPECT_GT(joins, 10u);
}

TEST(Genlog, SizeKeepsAddingLevels) {
  TempDir dir;
  const std::string log = Generate(dir, "--seed 2 --size 300000 --lines 500");
  // The size is a lower bound: the level that reaches it is still finished, hence the allowance
  // for one more.
  EXPECT_GE(log.size(), 300000u);
  EXPECT_LT(log.size(), 300000u + 60000u);  // one level of 500 lines at most beyond
}

TEST(Genlog, RejectsBadOptions) {
  // 101 and 0 lie just outside the accepted range of 1 to 100 players.
  EXPECT_NE(RunGenlog("--players 101 -o /dev/null"), 0);
  EXPECT_NE(RunGenlog("--players 0 -o /dev/null"), 0);
  EXPECT_NE(RunGenlog("--seed x -o /dev/null"), 0);
  EXPECT_NE(RunGenlog("--bogus -o /dev/null"), 0);
  EXPECT_EQ(RunGenlog("--help >/dev/null"), 0);
}

// The help text explains every option of its own usage line, so a reader
// needs no source file.
TEST(Genlog, HelpListsEveryOption) {
  TempDir dir;
  const fs::path help = dir.path() / "help.txt";
  // RunGenlog returns only the exit status, so the shell sends the text to a file.
  ASSERT_EQ(RunGenlog("--help >'" + help.string() + "'"), 0);
  const std::string text = ReadBytes(help);
  const std::string usage = text.substr(0, text.find("\n\n"));
  int listed = 0;
  for (size_t at = usage.find('['); at != std::string::npos; at = usage.find('[', at + 1)) {
    // The option runs from the bracket to the next blank or closing bracket, so "[--seed N]" gives
    // "--seed". It must then begin a help line of its own, indented by two blanks.
    const std::string option = usage.substr(at + 1, usage.find_first_of(" ]", at) - at - 1);
    EXPECT_NE(text.find("\n  " + option + " "), std::string::npos) << option;
    ++listed;
  }
  // A new option in the usage line has to be counted here too.
  EXPECT_EQ(listed, 11);
}

// On a clean log the configuration's filters find exactly the truth.
TEST(Genlog, CleanTruthIsWhatTheConfigurationCounts) {
  const char* const cases[] = {
      "--seed 1 --levels 4 --lines 1500",
      "--seed 2 --levels 2 --lines 4000 --players 100",
      "--seed 3 --levels 6 --lines 800 --players 3 --lf",
      "--seed 4 --levels 3 --lines 1500 --players 20 --nq",
      "--seed 5 --levels 3 --lines 500 --players 16 --no-startup",
  };
  for (const char* arguments : cases) {
    TempDir dir;
    const std::string log = Generate(dir, std::string(arguments) + " --clean", true);
    const std::vector<Kill> truth = ReadTruth(dir.path() / "truth.txt");
    const LogReading reading = ReadLog(LogLines(log), ExampleConfig());
    EXPECT_GT(truth.size(), 100u) << arguments;
    EXPECT_LE(reading.most_players, 100u) << arguments;
    // The records are compared by position, so both lists must have the same length first.
    ASSERT_EQ(reading.kills.size(), truth.size()) << arguments;
    for (size_t i = 0; i < truth.size(); ++i) {
      // Stops at the first difference: one record missed or added shifts the later ones, and their
      // messages would only hide the cause.
      ASSERT_EQ(reading.kills[i], truth[i])
          << arguments << ": record " << i << " level " << truth[i].level << " weapon "
          << truth[i].weapon << " " << Hex(truth[i].killer) << " " << Hex(truth[i].victim)
          << " read as weapon " << reading.kills[i].weapon << " " << Hex(reading.kills[i].killer)
          << " " << Hex(reading.kills[i].victim);
    }
  }
}

TEST(Genlog, CleanTruthCoversEveryWeaponAndTheWorld) {
  TempDir dir;
  Generate(dir, "--seed 8 --levels 4 --lines 3000 --clean", true);
  std::set<int> weapons;
  std::set<int> levels;
  for (const Kill& kill : ReadTruth(dir.path() / "truth.txt")) {
    weapons.insert(kill.weapon);
    levels.insert(kill.level);
    EXPECT_LE(kill.killer.size(), 16u);
  }
  // Weapon 0, the world's deaths, has to turn up beside all ten weapons. A seed or length that
  // leaves one out would fail here.
  EXPECT_EQ(weapons, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The notify box and the demo take levels 1 and 2.
  EXPECT_EQ(levels, (std::set<int>{3, 4, 5, 6}));
}

// Chat in a clean log holds no text of the configuration.
TEST(Genlog, CleanChatHoldsNoFilterText) {
  TempDir dir;
  const std::vector<std::string> lines =
      LogLines(Generate(dir, "--seed 6 --levels 3 --lines 2000 --clean"));
  const Config& c = ExampleConfig();
  std::vector<std::string> texts = {" entered the game", "Client ping times:"};
  for (const DeathFilter& f : c.deaths) {
    texts.push_back(f.before);
    // Every line contains the empty string, so an empty after text would fail the test on the
    // first chat line.
    if (!f.after.empty()) texts.push_back(f.after);
  }
  for (const GroupedText& s : c.suicides) texts.push_back(s.text);
  for (const GroupedText& s : c.specials) texts.push_back(s.text);
  for (const std::string& s : c.showlines) texts.push_back(s);
  size_t chat = 0;
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    // Chat is recognised by a colon and blank near the start of the line, after the speaker's
    // name; other lines may well hold filter texts.
    if (colon == std::string::npos || colon > 21) continue;
    ++chat;
    for (const std::string& text : texts) EXPECT_FALSE(Contains(line, text)) << line;
  }
  EXPECT_GT(chat, 200u);
}

// Without --clean the log shows the hazards of real logs: chat that reads as
// a kill, odd names.
TEST(Genlog, RealisticLogHoldsHazards) {
  TempDir dir;
  const std::string log = Generate(dir, "--seed 12 --levels 8 --lines 3000 --players 12");
  EXPECT_TRUE(Contains(log, ": I was nailed by "));
  EXPECT_TRUE(Contains(log, ": my mouse died"));
  // The blank after the line end belongs to the suicide message but opens the next line, which is
  // why other tests allow a stray blank ahead of a name.
  EXPECT_TRUE(Contains(log, " electrocutes himself.\r\n "));
  EXPECT_TRUE(Contains(log, "\x1a"));  // a gold 8 in a name
}

// Odd names and chat register extra names in a level; they stay within the
// hundred players a level can hold.
TEST(Genlog, RealisticLogKeepsAHundredNamesALevel) {
  for (const char* arguments : {"--seed 13 --levels 20 --lines 3000 --players 15",
                                "--seed 14 --levels 3 --lines 5000 --players 100"}) {
    TempDir dir;
    const LogReading reading = ReadLog(LogLines(Generate(dir, arguments)), ExampleConfig());
    EXPECT_LE(reading.most_players, 100u) << arguments;
    // The lower bound shows that levels and names were really read; an empty reading would pass
    // the upper one.
    EXPECT_GE(reading.most_players, 10u) << arguments;
  }
}

TEST(Genlog, ExampleLogIsTheReadmeCommand) {
  const std::string readme = ReadBytes(kSourceDir / "examples" / "README.md");
  // Ties the arguments in this file to the README, so that the command readers are given is the
  // one run below.
  EXPECT_TRUE(Contains(readme, std::string("genlog ") + kExampleArguments + " -o qconsole.log"));
  TempDir dir;
  const std::string log = Generate(dir, kExampleArguments);
  // Compared without printing: the log is long. When the generator changes
  // on purpose, the example is written again with the README's command.
  EXPECT_TRUE(log == ReadBytes(kSourceDir / "examples" / "qconsole.log"))
      << "examples/qconsole.log is not what the README's command writes";
  EXPECT_LT(log.size(), 200000u);
}

}  // namespace
}  // namespace fragsum
