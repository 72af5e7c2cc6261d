// fragsum.ini, in the order its sections must appear:
//
//   a line holding "flags=" and the FeatureFlags value after its "=";
//   "****weapons"  then "-----<name>" lines, one per weapon, then "*****";
//   "****sucs"     suicide filter lines in weapon groups, then "*****";
//   "****deaths"   death filter pairs (before text, after text) in weapon
//                  groups, then "*****";
//   "****special"  (bit 0x20) category lines "-----<name>", each followed by
//                  the special filters of that category, then "*****";
//   "****showline" (bit 0x200) showline filters, then "*****";
//   "****bodytag"  (optional) the BODY tag of the pages, then "*****";
//   "****ratings"  (optional) turns on the ratings page; a line "least=N"
//                  inside it leaves out players with fewer than N kills
//                  plus deaths;
//   "****index"    (optional) turns on the overview page;
//   "****json"     (optional) turns on the data files for other programs;
//   "****bookonce" (optional) books every kill of a log once, however often
//                  the log is run; nothing between its head and "*****" is
//                  read;
//   "****history"  (optional) keeps every night's figures in
//                  plrdata/history.db and turns on the pages made from it.
//
// Heads and end markers are found anywhere in a line. Each section is looked
// for from where the previous one ended, so a section placed before one that
// precedes it above is not found. An optional section that is missing
// consumes nothing: the next one is looked for from where it would stand.
// A separator line (one holding "-----") starts the next weapon group or
// category. Lines beginning with "#" are comments.
//
// The file is read twice. The counting phase checks the structure, counts
// the entries so the tables can be sized and shows a summary; the loading
// phase stores the entries. The two phases read some sections by lines and
// others by comma-separated items, the other way round, so a file with
// commas, quotes or leading blanks in its entries can count one number of
// entries and store another; the lists keep what the loading phase stored.
#include "config/config_file.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/number_forms.h"
#include "base/screen.h"
#include "base/text_file.h"
#include "base/text_ops.h"

namespace fragsum {

namespace {

constexpr std::string_view kEndMarker = "*****";
constexpr std::string_view kSeparator = "-----";
constexpr std::string_view kBodyTagHead = "****bodytag";
constexpr std::string_view kRatingsHead = "****ratings";
constexpr std::string_view kIndexHead = "****index";
constexpr std::string_view kJsonHead = "****json";
constexpr std::string_view kBookOnceHead = "****bookonce";
constexpr std::string_view kHistoryHead = "****history";
constexpr std::string_view kLeastKey = "least=";
constexpr std::string_view kDefaultBodyTag =
    "<BODY TEXT=#C0C0C0 BGCOLOR=#000000 LINK=#8080FF VLINK=#0000FF ALINK=#FF0000>";

// The screen shows the sentence; the error handler also names the file and
// `section` on stderr.
[[noreturn]] void FailMessage(std::string_view sentence, std::string_view section) {
  std::string message = "ERROR IN SUMFRAG.INI : ";
  message += sentence;
  throw Failure{kConfigurationMessage, std::move(message), std::string(section)};
}

// An entry line or item: not empty, not a comment, not the bare end marker.
bool IsEntry(std::string_view text) {
  return !text.empty() && text[0] != '#' && text != kEndMarker;
}

int16_t Raise(int16_t count) { return Check16(int64_t{count} + 1); }

void ClearBit(int16_t& flags, int bit) {
  flags = static_cast<int16_t>(static_cast<uint16_t>(flags) & ~static_cast<uint16_t>(bit));
}

// The file and its current text: the last line or item read. Both searches
// test the current text before reading anything, so a head or end marker on
// the line that ended the previous step is found at once.
class IniReader {
 public:
  // Reads `path`, or `bytes` in its place when given.
  IniReader(const std::string& path, const std::string* bytes) {
    if (bytes != nullptr) {
      file_.OpenBytes(*bytes, path, EndByteRule::kEndAtAny26);
    } else {
      file_.Open(path, EndByteRule::kEndAtAny26);
    }
  }

  const std::string& current() const { return current_; }
  bool AtEnd() { return file_.AtEnd(); }
  bool AtEndMarker() const { return Contains(current_, kEndMarker); }

  // Reads lines until one holds `head`, or to the end of the file. Tells
  // whether the current text holds the head.
  bool SearchHead(std::string_view head) {
    while (!file_.AtEnd() && !Contains(current_, head)) file_.ReadLine(current_);
    return Contains(current_, head);
  }

  // The head search for an optional section. When no line holds `head`,
  // nothing is consumed: the file and the current text are back where the
  // search began, so the next section is looked for from there. Tells
  // whether the current text holds the head.
  bool FindOptionalSection(std::string_view head) {
    const TextReader::Mark mark = file_.Tell();
    saved_ = current_;
    if (SearchHead(head)) return true;
    file_.Seek(mark);
    current_.swap(saved_);
    return false;
  }

  // Reads lines up to the one holding the end marker, or to the end of the
  // file. Tells whether the marker was found.
  bool SkipToEndMarker() {
    while (!AtEndMarker() && !file_.AtEnd()) file_.ReadLine(current_);
    return AtEndMarker();
  }

  // The same without the end-of-file test: reading past the end fails (62).
  void SearchHeadToEnd(std::string_view head) {
    while (!Contains(current_, head)) file_.ReadLine(current_);
  }

  const std::string& NextLine() {
    file_.ReadLine(current_);
    return current_;
  }
  const std::string& NextItem() {
    file_.ReadTextItem(current_);
    return current_;
  }

 private:
  TextReader file_;
  std::string current_;
  std::string saved_;  // the current text where an optional search began
};

// The value of a "least=" line: the text value after its "=", a whole number
// of kills plus deaths from 0 to 32767.
int16_t LeastValue(std::string_view line) {
  const double value = TextValue(Mid(line, Find(line, "=") + 1));
  if (!(value >= 0 && value <= 32767)) {
    FailMessage("least= must be a number from 0 to 32767.", kRatingsHead);
  }
  return RoundToInt16(value);
}

// The sections after the body tag: the ratings section with its options,
// the overview, the data files, bookings once and the history, each optional and in this
// order. Both phases read them the same way, but from where each phase's
// reading of the sections before them ended, which differs when those
// sections hold quotes or commas: either phase can meet a missing end marker
// or a bad least= value, and either ends the run with the message.
void ReadClosingSections(IniReader& ini, Configuration& config) {
  config.ratings_section = config.index_section = config.json_section = false;
  config.book_once = config.history_section = false;
  config.ratings_least = 0;
  config.ratings_least_given = false;
  if (ini.FindOptionalSection(kRatingsHead)) {
    config.ratings_section = true;
    while (!ini.AtEndMarker() && !ini.AtEnd()) {
      const std::string& line = ini.NextLine();
      if (!ini.AtEndMarker() && IsEntry(line) && Contains(line, kLeastKey)) {
        config.ratings_least = LeastValue(line);
        config.ratings_least_given = true;
      }
    }
    if (!ini.AtEndMarker()) FailMessage("Missing ***** after ratings.", kRatingsHead);
  }
  if (ini.FindOptionalSection(kIndexHead)) {
    config.index_section = true;
    if (!ini.SkipToEndMarker()) FailMessage("Missing ***** after index.", kIndexHead);
  }
  if (ini.FindOptionalSection(kJsonHead)) {
    config.json_section = true;
    if (!ini.SkipToEndMarker()) FailMessage("Missing ***** after json.", kJsonHead);
  }
  if (ini.FindOptionalSection(kBookOnceHead)) {
    config.book_once = true;
    if (!ini.SkipToEndMarker()) FailMessage("Missing ***** after bookonce.", kBookOnceHead);
  }
  if (ini.FindOptionalSection(kHistoryHead)) {
    config.history_section = true;
    if (!ini.SkipToEndMarker()) FailMessage("Missing ***** after history.", kHistoryHead);
  }
}

// The entries of the bodytag section, whose head is the current text, read
// by items up to the end marker or the end of the file; the last one is the
// tag (empty when there is none).
std::string ReadBodyTagSection(IniReader& ini) {
  std::string tag;
  while (!ini.AtEndMarker() && !ini.AtEnd()) {
    const std::string& item = ini.NextItem();
    if (IsEntry(item)) tag = item;
  }
  return tag;
}

}  // namespace

void CountConfiguration(const std::string& path, Configuration& config, Screen& screen,
                        const std::string* bytes) {
  config.W = config.NS = config.ND = config.NX = config.S = config.NL = 0;
  IniReader ini(path, bytes);

  ini.SearchHead("flags=");
  std::string_view flags_line = ini.current();
  if (!Contains(flags_line, "flags")) FailMessage("Flag varible is not specified.", "flags=");
  if (size_t equals = Find(flags_line, "="); equals != 0) flags_line = Mid(flags_line, equals + 1);
  config.FeatureFlags = RoundToInt16(TextValue(flags_line));

  // Weapons and suicides are counted by items, the rest by lines.
  if (!ini.SearchHead("****weapons")) FailMessage("No weapons have been defined.", "****weapons");
  while (!ini.AtEndMarker() && !ini.AtEnd()) {
    if (StartsWith(ini.NextItem(), kSeparator)) config.W = Raise(config.W);
  }
  if (!ini.AtEndMarker()) FailMessage("Missing ***** after weapons.", "****weapons");

  if (!ini.SearchHead("****sucs")) FailMessage("No suicide filters have been defined.", "****sucs");
  while (!ini.AtEndMarker() && !ini.AtEnd()) {
    const std::string& item = ini.NextItem();
    if (!StartsWith(item, kSeparator) && IsEntry(item)) config.NS = Raise(config.NS);
  }
  if (!ini.AtEndMarker()) FailMessage("Missing ***** after Suicides.", "****sucs");

  // Every death filter takes two lines: its before text and its after text.
  if (!ini.SearchHead("****deaths"))
    FailMessage("No death filters have been defined.", "****deaths");
  int16_t death_lines = 0;
  while (!ini.AtEndMarker() && !ini.AtEnd()) {
    const std::string& line = ini.NextLine();
    if (!StartsWith(line, kSeparator) && IsEntry(line)) death_lines = Raise(death_lines);
  }
  if (!ini.AtEndMarker()) FailMessage("Missing ***** after Deaths.", "****deaths");
  config.ND = RoundToInt16(death_lines / 2.0);

  if (config.Has(kSpecialFilters)) {
    if (!ini.SearchHead("****special"))
      FailMessage("No special filters have been defined.", "****special");
    while (!ini.AtEndMarker() && !ini.AtEnd()) {
      const std::string& line = ini.NextLine();
      if (StartsWith(line, kSeparator)) {
        config.S = Raise(config.S);
      } else if (IsEntry(line)) {
        config.NX = Raise(config.NX);
      }
    }
    if (!ini.AtEndMarker()) FailMessage("Missing ***** after special filters.", "****special");
  }

  if (config.Has(kShowline)) {
    if (!ini.SearchHead("****showline"))
      FailMessage("No showline filters have been defined.", "****showline");
    while (!ini.AtEndMarker() && !ini.AtEnd()) {
      if (IsEntry(ini.NextLine())) config.NL = Raise(config.NL);
    }
    if (!ini.AtEndMarker()) FailMessage("Missing ***** after showline filters.", "****showline");
  }

  // The optional sections follow. The body tag is not kept in this phase,
  // but its section is passed over as the loading phase reads it, so that
  // both phases look for the closing sections from the same place. A file
  // without them reads as it always did.
  if (ini.FindOptionalSection(kBodyTagHead)) ReadBodyTagSection(ini);
  ReadClosingSections(ini, config);

  config.FilterCounts[0] = config.NS;
  config.FilterCounts[1] = config.ND;
  config.FilterCounts[2] = config.NX;
  config.FilterCounts[3] = 0;

  // The summary shows the flags as read, before the adjustments below.
  screen.Locate(4, 1);
  screen.WriteLine({"Flag has been set to ", IntPrint(config.FeatureFlags)});
  screen.WriteLine({"Found ", IntPrint(config.W), " Weapon(s)."});
  screen.WriteLine({"Found ", IntPrint(config.NS), " suicide filter(s)."});
  screen.WriteLine({"Found ", IntPrint(config.ND), " death filter(s)."});
  screen.WriteLine({"Found ", IntPrint(config.NX), " special filter(s)."});
  screen.WriteLine({"Found ", IntPrint(config.NL), " showline filter(s)."});

  // No special filter: no special statistics. Rankings need the level
  // statistics that rank the players.
  if (config.NX == 0) ClearBit(config.FeatureFlags, kSpecialFilters);
  if (!config.Has(kLevelStats)) ClearBit(config.FeatureFlags, kRankings);
}

void LoadConfiguration(const std::string& path, Configuration& config, const std::string* bytes) {
  // Weapon and category numbers are bounded by the counts: a name beyond
  // them is dropped, one missing stays empty. The filter lists hold what is
  // stored here, however many that is.
  config.WeaponList.assign(config.W + 1, std::string());
  config.SpecialCategory.assign(config.S + 1, std::string());
  config.SuicideFilter.clear();
  config.DeathFilter.clear();
  config.SpecialFilter.clear();
  config.ShowlineFilter.clear();
  config.BodyTag.clear();
  config.ratings_section = false;

  IniReader ini(path, bytes);

  // The counting phase has checked the structure, so the weapon, suicide
  // and death loops run without the end-of-file test.
  ini.SearchHead("****weapons");
  int16_t weapon = 1;
  while (!ini.AtEndMarker()) {
    const std::string& line = ini.NextLine();
    if (StartsWith(line, kSeparator)) {
      if (weapon <= config.W) config.WeaponList[weapon] = Mid(line, 6);
      weapon = Raise(weapon);
    }
  }

  ini.SearchHeadToEnd("****sucs");
  int16_t group = 1;
  while (!ini.AtEndMarker()) {
    const std::string& line = ini.NextLine();
    if (Contains(line, kSeparator) && !Contains(line, "#")) {
      group = Raise(group);
    } else if (IsEntry(line)) {
      config.SuicideFilter.push_back({line, group});
    }
  }

  // A death filter is a before item and the after item that follows it; a
  // before item that begins with "REVERSE" names the killer in front of the
  // text rather than the victim. The after item becomes the current text, so
  // an after item holding the end marker ends the section.
  ini.SearchHeadToEnd("****deaths");
  group = 1;
  while (!ini.AtEndMarker()) {
    const std::string& item = ini.NextItem();
    if (Contains(item, kSeparator)) {
      group = Raise(group);
    } else if (IsEntry(item)) {
      DeathFilterEntry entry;
      if (StartsWith(item, "REVERSE")) {
        entry.before = Mid(item, 8);
        entry.reverse = 1;
      } else {
        entry.before = item;
      }
      entry.weapon = group;
      entry.after = ini.NextItem();
      config.DeathFilter.push_back(std::move(entry));
    }
  }

  if (config.Has(kSpecialFilters)) {
    ini.SearchHead("****special");
    // Filters before the first category line belong to no category and are
    // dropped.
    int16_t category = -1;
    while (!ini.AtEndMarker() && !ini.AtEnd()) {
      const std::string& item = ini.NextItem();
      if (Contains(item, kSeparator) && !Contains(item, "#")) {
        category = Raise(category);
        if (category < config.S) {
          config.SpecialCategory[category] = Mid(item, Find(item, kSeparator) + kSeparator.size());
        }
      } else if (IsEntry(item) && category >= 0) {
        config.SpecialFilter.push_back({item, category});
      }
    }
  }

  if (config.Has(kShowline)) {
    ini.SearchHead("****showline");
    while (!ini.AtEndMarker() && !ini.AtEnd()) {
      const std::string& item = ini.NextItem();
      if (IsEntry(item)) config.ShowlineFilter.push_back(item);
    }
  }

  // The last entry of the section is the tag; without a section, or with a
  // tag that does not begin "<BODY", the pages get the default tag.
  if (ini.FindOptionalSection(kBodyTagHead)) config.BodyTag = ReadBodyTagSection(ini);
  if (!StartsWith(config.BodyTag, "<BODY")) config.BodyTag = kDefaultBodyTag;

  ReadClosingSections(ini, config);

  // Awards are given only for weapon, level or special statistics.
  if (!config.Has(kWeaponStats | kLevelStats | kSpecialFilters)) {
    ClearBit(config.FeatureFlags, kAwards);
  }
}

}  // namespace fragsum
