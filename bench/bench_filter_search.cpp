// Times the search of the filter texts: every line of a log asked for the
// hits of all four lists and for both fixed texts, as the recognisers of one
// line ask, first through the prepared search and then by the plain search.
//
//   bench_filter_search LOG FRAGSUM.INI [MEGABYTES]
//
// Reads the first MEGABYTES (default 100) of the log's lines into memory.
// Then reads the whole log line by line, as a pass of the run does, asking
// the same of every line, once with the search walking each line and once
// with the search following the reader (one walk of each buffer): the
// median of 5 reads each, one of each in turn.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/screen.h"
#include "base/text_file.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "recognise/filter_search.h"
#include "recognise/level_tables.h"

namespace {

using namespace fragsum;

constexpr FilterList kLists[] = {FilterList::kSuicide, FilterList::kDeath, FilterList::kSpecial,
                                 FilterList::kShowline};

// Seconds for one search of every line; `found` sums what was found.
template <typename Search>
double Time(const std::vector<std::string_view>& lines, Search search, size_t& found) {
  const auto start = std::chrono::steady_clock::now();
  found = 0;
  for (std::string_view line : lines) found += search(line);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_filter_search LOG FRAGSUM.INI [MEGABYTES]\n");
    return 2;
  }
  const double megabytes = argc > 3 ? std::atof(argv[3]) : 100;
  Configuration config;
  LevelTables tables;
  Screen screen;
  // The lines one after the other in one buffer, as a run reads them.
  std::string all;
  std::vector<size_t> ends;
  size_t bytes = 0;
  try {
    CountConfiguration(argv[2], config, screen);
    AllocateTables(config, tables);
    LoadConfiguration(argv[2], config);
    TextReader log;
    log.Open(argv[1], EndByteRule::kEndAtLast26);
    std::string line;
    while (!log.AtEnd() && bytes < megabytes * 1e6) {
      log.ReadLine(line);
      bytes += line.size() + 2;
      all += line;
      ends.push_back(all.size());
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "bench_filter_search: failure %d %s\n", failure.number,
                 failure.detail.c_str());
    return 1;
  }
  std::vector<std::string_view> lines;
  for (size_t i = 0; i < ends.size(); ++i) {
    const size_t begin = i == 0 ? 0 : ends[i - 1];
    lines.push_back(std::string_view(all).substr(begin, ends[i] - begin));
  }
  std::vector<FilterHit> hits;
  auto all_lists = [&](std::string_view line) {
    size_t n = 0;
    for (FilterList list : kLists) {
      FindFilterHits(config, list, line, hits);
      n += hits.size();
    }
    n += FindFixedText(config, FixedText::kJoin, line) != 0;
    n += FindFixedText(config, FixedText::kPingHeading, line) != 0;
    return n;
  };
  size_t found_plain = 0, found_prepared = 0;
  const double plain = Time(lines, all_lists, found_plain);
  PrepareFilterSearch(config);
  Time(lines, all_lists, found_prepared);  // warm-up
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const double t = Time(lines, all_lists, found_prepared);
    if (t < best) best = t;
  }
  // One scan a line and nothing else: a fixed text that few lines hold.
  auto scan_only = [&](std::string_view line) {
    return size_t{FindFixedText(config, FixedText::kPingHeading, line) != 0};
  };
  double scan = 1e30;
  size_t found_scan = 0;
  for (int run = 0; run < 5; ++run) {
    const double t = Time(lines, scan_only, found_scan);
    if (t < scan) scan = t;
  }
  // Whole reads of the log, as a pass reads it.
  auto read_log = [&](bool follow) {
    TextReader log;
    log.Open(argv[1], EndByteRule::kEndAtLast26);
    std::optional<FollowReader> following;
    if (follow) following.emplace(log);
    std::string line;
    size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!log.AtEnd()) {
      log.ReadLine(line);
      n += all_lists(line);
    }
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return std::pair<double, size_t>(t, n);
  };
  std::vector<double> by_line, by_buffer;
  size_t found_by_line = 0, found_by_buffer = 0;
  for (int run = 0; run < 5; ++run) {
    auto [t1, n1] = read_log(false);
    auto [t2, n2] = read_log(true);
    by_line.push_back(t1);
    by_buffer.push_back(t2);
    found_by_line = n1;
    found_by_buffer = n2;
  }
  std::sort(by_line.begin(), by_line.end());
  std::sort(by_buffer.begin(), by_buffer.end());
  std::printf("whole log read line by line, every list asked: %.3f s walking each line, %.3f s "
              "following the reader (medians of 5)%s\n",
              by_line[2], by_buffer[2], found_by_line == found_by_buffer ? "" : " (HITS DIFFER)");
  std::printf("scan alone: %.3f s (%.0f MB/s, %.1f ns a line)\n", scan, bytes / 1e6 / scan,
              scan * 1e9 / lines.size());
  std::printf(
      "%zu lines, %.1f MB: prepared search %.3f s (%.0f MB/s, %.1f ns a line), "
      "plain search %.3f s; %zu hits%s\n",
      lines.size(), bytes / 1e6, best, bytes / 1e6 / best, best * 1e9 / lines.size(), plain,
      found_prepared, found_plain == found_prepared ? "" : " (PLAIN DIFFERS)");
  return found_plain == found_prepared && found_by_line == found_by_buffer ? 0 : 1;
}
