// Finding the filter texts of the configuration in a log line.
//
// Every recogniser that works from a filter list asks one question of a
// line: which entries of the list have their text in it, and where does each
// text first occur. The answer is the same whether the texts are searched one
// by one in list order (the plain search) or all at once by the prepared
// search structure, which scans the line a single time for the texts of all
// four lists and keeps that scan for the next recogniser of the same line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_file.h"
#include "config/configuration.h"

namespace fragsum {

enum class FilterList { kSuicide, kDeath, kSpecial, kShowline };

// The texts that the run looks for besides the filter texts: the join
// phrase " entered the game" and the ping heading "Client ping times:". The
// prepared search finds them in the same scan of a line.
enum class FixedText { kJoin, kPingHeading };

std::string_view FixedTextOf(FixedText text);

// One entry of a list whose text occurs in the line.
struct FilterHit {
  int entry;        // index into the list
  size_t position;  // 1-based position of the first occurrence of its text
  // Death filters only: the first occurrence of the after text, searched from
  // position 1; 0 when the entry has no after text or it does not occur.
  size_t after_position;
};

// The prepared search over all filter texts of one configuration.
class FilterSearch {
 public:
  explicit FilterSearch(const Configuration& config);
  ~FilterSearch();
  FilterSearch(const FilterSearch&) = delete;
  FilterSearch& operator=(const FilterSearch&) = delete;

  // True while the configuration's lists still have the sizes this search was
  // built from.
  bool Fits(const Configuration& config) const;

  // Replaces `hits` by the entries of `list` whose text occurs in `line`, in
  // list order.
  void FindHits(std::string_view line, FilterList list, std::vector<FilterHit>& hits) const;

  // The 1-based position of the first occurrence of `text` in `line`, 0 when
  // it does not occur.
  size_t FindText(std::string_view line, FixedText text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// While it lives, the prepared searches of this thread take a line that
// `reader` has just read, and that stands in its buffer as it is, from one
// walk of the whole buffer per fill, rather than walking the line itself.
// The answers are the same; the walk of a whole buffer is faster. Each
// thread that reads a log follows its own reader.
class FollowReader {
 public:
  explicit FollowReader(const TextReader& reader);
  ~FollowReader();
  FollowReader(const FollowReader&) = delete;
  FollowReader& operator=(const FollowReader&) = delete;

 private:
  const TextReader* previous_;
};

// Builds the search structure for the loaded lists into config.filter_search
// (left null, so that the plain search is used, for lists too large for it).
void PrepareFilterSearch(Configuration& config);

// The entries of `list` whose text occurs in `line`, in list order, through
// config.filter_search when it was prepared and by the plain search otherwise.
void FindFilterHits(const Configuration& config, FilterList list, std::string_view line,
                    std::vector<FilterHit>& hits);

// The 1-based position of the first occurrence of `text` in `line`, 0 when
// it does not occur; through config.filter_search when it was prepared.
size_t FindFixedText(const Configuration& config, FixedText text, std::string_view line);

// The plain search: every text of the list searched in turn.
void PlainFilterHits(const Configuration& config, FilterList list, std::string_view line,
                     std::vector<FilterHit>& hits);

}  // namespace fragsum
