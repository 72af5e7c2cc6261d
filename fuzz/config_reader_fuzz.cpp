// The configuration reader: any bytes as fragsum.ini through the counting
// phase and, when it accepts the file, the loading phase and the prepared
// filter search. Checked: only the program's own failures end a phase, and
// each phase only with the failures it can meet; the counts, lists and
// feature bits keep the rules that hold for every file; and the prepared
// search finds exactly what the plain search finds, on every line of the
// file and on neighbouring lines joined.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/screen.h"
#include "base/text_file.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "recognise/filter_search.h"

namespace fragsum::fuzz {
namespace {

// Longer inputs return at once in the entry point. The cap is 16384 bytes, which also bounds the
// lines CheckSearch can probe.
constexpr size_t kMaxInput = 1 << 14;
constexpr std::string_view kMessageStart = "ERROR IN SUMFRAG.INI : ";

// The messages of the optional sections after the body tag.
bool IsClosingSectionMessage(std::string_view detail) {
  if (!detail.starts_with(kMessageStart)) return false;
  detail.remove_prefix(kMessageStart.size());
  for (std::string_view message :
       {"Missing ***** after ratings.", "Missing ***** after index.", "Missing ***** after json.",
        "Missing ***** after bookonce.", "Missing ***** after history.",
        "least= must be a number from 0 to 32767."}) {
    if (detail == message) return true;
  }
  return false;
}

// The empty test has to come first, because text[0] on an empty view is undefined. "#x" and
// "*****" are refused, while "******" passes since only exactly five stars match.
bool IsEntry(std::string_view text) {
  return !text.empty() && text[0] != '#' && text != "*****";
}

// Order counts: the same hits in another sequence are a difference, so the prepared search must
// also report them in the plain search's order.
bool SameHits(const std::vector<FilterHit>& a, const std::vector<FilterHit>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].entry != b[i].entry || a[i].position != b[i].position ||
        a[i].after_position != b[i].after_position) {
      return false;
    }
  }
  return true;
}

void CheckCounted(const Configuration& config, const Screen& screen) {
  // The counts go through int16_t, so one that ran past 32767 would show up here as negative:
  // 32768 wraps to -32768.
  for (int16_t count : {config.W, config.NS, config.ND, config.NX, config.S, config.NL}) {
    Expect(count >= 0, "a negative count");
  }
  Expect(config.FilterCounts[0] == config.NS && config.FilterCounts[1] == config.ND &&
             config.FilterCounts[2] == config.NX && config.FilterCounts[3] == 0,
         "FilterCounts differ from the counts");
  // This and the next check are implications written as "or": with NX at 0 the bit must be off,
  // while with NX at 3 it may be on or off.
  Expect(config.NX != 0 || !config.Has(kSpecialFilters), "special bit kept without filters");
  Expect(config.Has(kLevelStats) || !config.Has(kRankings), "rankings bit kept without 0x10");
  Expect(std::string(screen.RawRow(4)).starts_with("Flag has been set to "), "no summary on row 4");
  Expect(std::string(screen.RawRow(9)).starts_with("Found "), "no summary on row 9");
}

// Needs a configuration that passed CheckCounted: the casts of W and S to size_t rely on neither
// being negative.
void CheckLoaded(const Configuration& config) {
  // One slot more than the count, so numbers 1 to W index the list directly: W = 3 needs size 4.
  Expect(config.WeaponList.size() == static_cast<size_t>(config.W) + 1, "WeaponList size");
  Expect(config.SpecialCategory.size() == static_cast<size_t>(config.S) + 1,
         "SpecialCategory size");
  for (const SuicideFilterEntry& e : config.SuicideFilter) {
    Expect(e.weapon >= 1 && IsEntry(e.text), "suicide filter entry");
  }
  for (const DeathFilterEntry& e : config.DeathFilter) {
    Expect(e.weapon >= 1 && (e.reverse == 0 || e.reverse == 1), "death filter entry");
  }
  Expect(config.Has(kSpecialFilters) || config.SpecialFilter.empty(), "special filters unread");
  for (const SpecialFilterEntry& e : config.SpecialFilter) {
    // Category 0 is accepted here, whereas the weapon numbers above start at 1.
    Expect(e.category >= 0 && IsEntry(e.text), "special filter entry");
  }
  Expect(config.Has(kShowline) || config.ShowlineFilter.empty(), "showline filters unread");
  for (const std::string& text : config.ShowlineFilter) Expect(IsEntry(text), "showline entry");
  Expect(config.BodyTag.starts_with("<BODY"), "BodyTag does not begin <BODY");
  Expect(config.Has(kWeaponStats | kLevelStats | kSpecialFilters) || !config.Has(kAwards),
         "awards bit kept without any statistics");
}

void CheckSearch(const Configuration& config, const std::string& path) {
  if (config.filter_search == nullptr) return;
  std::vector<std::string> probes;
  TextReader file;
  file.Open(path, EndByteRule::kEndAtLast26);
  std::string line;
  std::string previous;
  // Each line adds two probes, so the limit of 400 is reached after 200 lines.
  while (!file.AtEnd() && probes.size() < 400) {
    file.ReadLine(line);
    probes.push_back(line);
    // Joining puts text from two lines into one probe: "ab" then "cd" gives "ab", "ab", "cd",
    // "abcd". The first line is joined to an empty string and so is probed twice.
    probes.push_back(previous + line);
    previous = line;
  }
  std::vector<FilterHit> prepared;
  std::vector<FilterHit> plain;
  for (const std::string& probe : probes) {
    for (FilterList list :
         {FilterList::kSuicide, FilterList::kDeath, FilterList::kSpecial, FilterList::kShowline}) {
      config.filter_search->FindHits(probe, list, prepared);
      PlainFilterHits(config, list, probe, plain);
      Expect(SameHits(prepared, plain),
             "prepared and plain search differ on list " + std::to_string(static_cast<int>(list)));
    }
  }
}

}  // namespace
}  // namespace fragsum::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fragsum;
  using namespace fragsum::fuzz;
  if (size > kMaxInput) return 0;
  const std::string path = (ProcessFolder() / "fragsum.ini").string();
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));

  Configuration config;
  Screen screen;
  try {
    CountConfiguration(path, config, screen);
  } catch (const Failure& failure) {
    if (failure.number == kConfigurationMessage) {
      Expect(failure.detail.starts_with(kMessageStart), "message: " + failure.detail);
    } else {
      Expect(failure.number == kOverflow,
             "counting phase ended by failure " + std::to_string(failure.number));
    }
    return 0;
  }
  CheckCounted(config, screen);
  try {
    LoadConfiguration(path, config);
  } catch (const Failure& failure) {
    // The closing sections are looked for from where the loading phase's
    // own reading ended, so they can end it with their messages.
    if (failure.number == kConfigurationMessage) {
      Expect(IsClosingSectionMessage(failure.detail), "loading message: " + failure.detail);
    } else {
      Expect(failure.number == kReadPastEnd || failure.number == kOverflow,
             "loading phase ended by failure " + std::to_string(failure.number));
    }
    return 0;
  }
  CheckLoaded(config);
  PrepareFilterSearch(config);
  CheckSearch(config, path);
  return 0;
}
