// The configuration lists read from fragsum.ini, and the feature switches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fragsum {

class FilterSearch;

// FeatureFlags bits.
enum FeatureBit : int {
  kRepeatFilter = 0x1,
  kOutFile = 0x2,
  kSpeechOnPage = 0x4,
  kWeaponStats = 0x8,
  kLevelStats = 0x10,
  kSpecialFilters = 0x20,
  kAwards = 0x40,
  kRankings = 0x80,
  kPlayerFile = 0x100,
  kShowline = 0x200,
};

struct SuicideFilterEntry {
  std::string text;
  int16_t weapon = 0;  // 1 or more; above W: a suicide counted apart from the weapons
};

struct DeathFilterEntry {
  std::string before;
  std::string after;    // empty: the back name runs to the end of the line
  int16_t weapon = 0;   // 1..W
  int16_t reverse = 0;  // 1: the name in front of the before text is the killer
};

struct SpecialFilterEntry {
  std::string text;
  int16_t category = 0;  // 0..S-1; S or more counts nowhere
};

struct Configuration {
  int16_t FeatureFlags = 0;

  // Counts of the counting phase. W and S bound every weapon and category
  // loop and table.
  int16_t W = 0, NS = 0, ND = 0, NX = 0, S = 0, NL = 0;
  int16_t FilterCounts[4] = {0, 0, 0, 0};  // NS, ND, NX, unused

  // The lists hold exactly the entries the loading phase stored, in order;
  // the recognisers try these and no empty spare entry.
  std::vector<std::string> WeaponList;        // 0..W, entry 0 unused
  std::vector<SuicideFilterEntry> SuicideFilter;
  std::vector<DeathFilterEntry> DeathFilter;
  std::vector<SpecialFilterEntry> SpecialFilter;
  std::vector<std::string> SpecialCategory;   // 0..S, entry S unused
  std::vector<std::string> ShowlineFilter;
  std::string BodyTag;
  // The file holds the ratings section ("****ratings" ... "*****").
  bool ratings_section = false;
  // Its "least=N" line: players with fewer kills plus deaths are left out of
  // the ratings page (0: none). `ratings_least_given` tells the line is there.
  int16_t ratings_least = 0;
  bool ratings_least_given = false;
  // The overview section ("****index" ... "*****"): html/<prefix>index.htm.
  bool index_section = false;
  // The data section ("****json" ... "*****"): a JSON file beside every page
  // and html/players.json.
  bool json_section = false;
  // The bookings-once section ("****bookonce" ... "*****"): with the player
  // file kept, each kill of a log is booked by one run only.
  bool book_once = false;
  // The history section ("****history" ... "*****"): every night's figures
  // kept in plrdata/history.db, and the pages made from it.
  bool history_section = false;

  // All filter texts prepared for one scan per line (PrepareFilterSearch,
  // after the loading phase); null until then, when the plain search is used.
  std::shared_ptr<const FilterSearch> filter_search;

  bool Has(int bit) const { return (static_cast<uint16_t>(FeatureFlags) & bit) != 0; }

  // html/ratings.htm is written at the end of a successful run, and every
  // level page links to it: the ratings section is there and the player file
  // is kept.
  bool RatingsPageOn() const { return ratings_section && Has(kPlayerFile); }
  // The overview page is written at the end of a successful run, and every
  // level page links to it.
  bool OverviewOn() const { return index_section; }
  // A JSON file beside every page; html/players.json with the player file.
  bool JsonOn() const { return json_section; }
  bool PlayersJsonOn() const { return json_section && Has(kPlayerFile); }
  // The ratings page in its own frame (character set, viewport, the run's
  // date, the link to the overview): asked for by the overview, by a least=
  // line or by the history, whose nights it links. Without any it keeps the
  // level pages' frame.
  bool RatingsPageStandsAlone() const {
    return index_section || ratings_least_given || history_section;
  }
  // plrdata/booked.dat is kept beside the player file.
  bool BookOnceOn() const { return book_once && Has(kPlayerFile); }
  // plrdata/history.db is kept, and the pages of the nights, the players and
  // the level summaries are written from it.
  bool HistoryOn() const { return history_section; }
};

}  // namespace fragsum
