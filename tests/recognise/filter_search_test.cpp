#include "recognise/filter_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/text_ops.h"
#include "recognise_test_support.h"

namespace fragsum {

bool operator==(const FilterHit& a, const FilterHit& b) {
  return a.entry == b.entry && a.position == b.position && a.after_position == b.after_position;
}

std::ostream& operator<<(std::ostream& out, const FilterHit& hit) {
  return out << "{" << hit.entry << ", " << hit.position << ", " << hit.after_position << "}";
}

namespace {

using recognise_test::MakeConfig;

constexpr FilterList kAllLists[] = {FilterList::kSuicide, FilterList::kDeath, FilterList::kSpecial,
                                    FilterList::kShowline};

// Texts that overlap, repeat, contain one another, are empty, or are shared
// between lists.
Configuration OverlappingConfig() {
  Configuration config = MakeConfig(kSpecialFilters | kShowline);
  config.SuicideFilter = {{" died", 4}, {"d", 1},        {"", 1},   {" died", 2},
                          {"ied", 1},   {"\x90\x91", 1}, {"aaa", 1}};
  config.DeathFilter = {
      {" rides ", "'s rocket", 2, 0},
      {"", "x", 1, 0},
      {" was ", "", 1, 0},
      {"aa", "aaa", 1, 0},
      {"s r", "'s", 1, 1},
      {" rides ", "", 3, 0},
      {"\x1e\x1e", "\x1f", 1, 0},
  };
  config.SpecialFilter = {{" died", 0}, {"Quad", 1}, {"", 0}, {"ad", 1}};
  config.ShowlineFilter = {"rocket", "ride", "\xff", "rocket"};
  return config;
}

std::vector<FilterHit> Hits(const Configuration& config, FilterList list, const std::string& line,
                            bool prepared) {
  std::vector<FilterHit> hits;
  if (prepared) {
    config.filter_search->FindHits(line, list, hits);
  } else {
    PlainFilterHits(config, list, line, hits);
  }
  return hits;
}

TEST(FilterSearchTest, FirstPositionsOfEveryText) {
  Configuration config = OverlappingConfig();
  PrepareFilterSearch(config);
  for (bool prepared : {false, true}) {
    EXPECT_EQ(Hits(config, FilterList::kSuicide, "Al died", prepared),
              (std::vector<FilterHit>{{0, 3, 0}, {1, 4, 0}, {2, 1, 0}, {3, 3, 0}, {4, 5, 0}}));
    EXPECT_EQ(Hits(config, FilterList::kDeath, "aaaa", prepared),
              (std::vector<FilterHit>{{1, 1, 0}, {3, 1, 1}}));
    EXPECT_EQ(Hits(config, FilterList::kDeath, "V rides K's rocket's r", prepared),
              (std::vector<FilterHit>{{0, 2, 10}, {1, 1, 0}, {4, 11, 10}, {5, 2, 0}}));
    EXPECT_EQ(Hits(config, FilterList::kShowline, "ride a rocket", prepared),
              (std::vector<FilterHit>{{0, 8, 0}, {1, 1, 0}, {3, 8, 0}}));
    // Nothing, not even an empty text, is found in an empty line.
    for (FilterList list : kAllLists) EXPECT_TRUE(Hits(config, list, "", prepared).empty());
  }
}

// Lines made of pieces of the filter texts and of single bytes, from a
// fixed pseudo-random sequence, so that texts overlap in every way.
std::vector<std::string> MixedLines() {
  const std::string pieces[] = {" died", "d",
                                "ied",   "\x90",
                                "\x91",  "a",
                                "aa",    " rides ",
                                "'s",    " rocket",
                                "x",     " was ",
                                "s r",   "Quad",
                                "Qua",   "\x1e",
                                "\x1f",  "\xff",
                                " ",     "ride",
                                "K",     std::string(1, '\0'),
                                " entered the game", " entered the",
                                "Client ping times:", "Client ping"};
  std::vector<std::string> lines = {"", "a", " ", "Al died", "aaaa", "\x1e\x1e\x1e\x1f"};
  uint32_t seed = 12345;
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    seed = seed * 1103515245 + 12345;
    int count = (seed >> 16) % 9;
    for (int i = 0; i < count; ++i) {
      seed = seed * 1103515245 + 12345;
      line += pieces[(seed >> 16) % std::size(pieces)];
    }
    lines.push_back(line);
    // The same line again, as the next recogniser of a line asks for it.
    if (n % 7 == 0) lines.push_back(line);
  }
  return lines;
}

TEST(FilterSearchTest, PreparedSearchEqualsPlainSearch) {
  Configuration config = OverlappingConfig();
  PrepareFilterSearch(config);
  int lines_with_hits[4] = {0, 0, 0, 0};
  int fixed_found = 0;
  for (const std::string& line : MixedLines()) {
    for (FilterList list : kAllLists) {
      std::vector<FilterHit> plain = Hits(config, list, line, false);
      ASSERT_EQ(Hits(config, list, line, true), plain)
          << "list " << static_cast<int>(list) << " line [" << line << "]";
      if (plain.size() > 1) ++lines_with_hits[static_cast<int>(list)];
    }
    for (FixedText text : {FixedText::kJoin, FixedText::kPingHeading}) {
      const size_t plain = Find(line, FixedTextOf(text));
      ASSERT_EQ(config.filter_search->FindText(line, text), plain) << "line [" << line << "]";
      if (plain != 0) ++fixed_found;
    }
  }
  // The lines do exercise every list with several texts at once.
  for (int count : lines_with_hits) EXPECT_GT(count, 500);
  EXPECT_GT(fixed_found, 200);
}

// A log of the mixed lines, ended by CR LF, LF alone or CR alone, with a
// line longer than the read buffer among them, read while the search
// follows the reader: every line, whether it stands whole in the buffer, was
// cut by a fill or lost a NUL byte, gets the plain search's answers. So does
// a line asked for again after the reader has moved on. One text holds a
// line end and is never found within a line, though it stands in the buffer.
TEST(FilterSearchTest, LinesTakenFromTheReadersBufferGetThePlainAnswers) {
  Configuration config = OverlappingConfig();
  config.ShowlineFilter.push_back("d\r\nK");
  PrepareFilterSearch(config);
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
  std::string log;
  std::vector<std::string> lines;
  uint32_t seed = 99;
  for (int round = 0; round < 30; ++round) {
    for (const std::string& line : MixedLines()) {
      seed = seed * 1103515245 + 12345;
      log += line;
      log += ends[(seed >> 16) % std::size(ends)];
    }
    if (round == 10) log += std::string(1500000, 'a') + " died\r\n";
  }
  recognise_test::TempDir dir;
  const std::string path = dir.File("qconsole.log");
  std::ofstream(path, std::ios::binary) << log;
  ASSERT_GT(log.size(), size_t{3} << 20);  // several fills of the buffer

  TextReader reader;
  reader.Open(path, EndByteRule::kEndAtLast26);
  const FollowReader follow(reader);
  std::string line;
  std::string earlier;
  std::vector<FilterHit> hits;
  size_t count = 0;
  auto check = [&](const std::string& text) {
    for (FilterList list : kAllLists) {
      FindFilterHits(config, list, text, hits);
      ASSERT_EQ(hits, Hits(config, list, text, false))
          << "list " << static_cast<int>(list) << " line " << count << " [" << text << "]";
    }
    for (FixedText fixed : {FixedText::kJoin, FixedText::kPingHeading}) {
      ASSERT_EQ(FindFixedText(config, fixed, text), Find(text, FixedTextOf(fixed))) << text;
    }
  };
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    ++count;
    check(line);
    if (count % 5 == 0) check(earlier);
    if (count % 3 == 0) earlier = line;
  }
  EXPECT_GT(count, size_t{30} * 3000);
}

// A reader made where an earlier one stood, on a log of other bytes at the
// same places: its lines are not answered from the earlier reader's walk.
TEST(FilterSearchTest, AReaderInTheEarlierReadersPlaceIsWalkedAnew) {
  Configuration config = OverlappingConfig();
  PrepareFilterSearch(config);
  recognise_test::TempDir dir;
  const std::string first = dir.File("first.log");
  const std::string second = dir.File("second.log");
  std::ofstream(first, std::ios::binary) << "Al died\r\n";
  std::ofstream(second, std::ios::binary) << "aa Quad\r\n";
  std::optional<TextReader> reader;
  std::string line;
  std::vector<FilterHit> hits;
  for (const std::string& path : {first, second}) {
    reader.emplace();
    reader->Open(path, EndByteRule::kEndAtLast26);
    const FollowReader follow(*reader);
    reader->ReadLine(line);
    for (FilterList list : kAllLists) {
      FindFilterHits(config, list, line, hits);
      EXPECT_EQ(hits, Hits(config, list, line, false)) << line;
    }
    reader.reset();
  }
}

TEST(FilterSearchTest, ALineChangedInPlaceIsScannedAgain) {
  Configuration config = OverlappingConfig();
  PrepareFilterSearch(config);
  // One buffer whose bytes change while its address and length stay, as when
  // the next log line is read into it or a ping block hands back its end.
  std::string line = "Al died";
  const char* address = line.data();
  std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kSuicide, line, hits);
  EXPECT_EQ(hits, (std::vector<FilterHit>{{0, 3, 0}, {1, 4, 0}, {2, 1, 0}, {3, 3, 0}, {4, 5, 0}}));
  line[3] = 'x';  // "Al xied": "d" at 7, "ied" at 5, the empty text at 1
  FindFilterHits(config, FilterList::kSuicide, line, hits);
  EXPECT_EQ(hits, (std::vector<FilterHit>{{1, 7, 0}, {2, 1, 0}, {4, 5, 0}}));
  // The next list asked about the changed line sees the change as well.
  line.replace(0, line.size(), "a ride");
  ASSERT_EQ(line.data(), address);
  FindFilterHits(config, FilterList::kShowline, line, hits);
  EXPECT_EQ(hits, (std::vector<FilterHit>{{1, 3, 0}}));
  line.replace(0, line.size(), "no hit");
  FindFilterHits(config, FilterList::kShowline, line, hits);
  EXPECT_TRUE(hits.empty());

  // Every byte of a line changed in turn, asked of every list.
  line = "V rides K's rocket's r";
  address = line.data();
  const char bytes[] = {'a', ' ', 'r', '\'', 's', 'x'};
  for (size_t i = 0; i < line.size(); ++i) {
    for (char b : bytes) {
      line[i] = b;
      for (FilterList list : kAllLists) {
        std::vector<FilterHit> plain;
        PlainFilterHits(config, list, line, plain);
        FindFilterHits(config, list, line, hits);
        ASSERT_EQ(hits, plain) << "list " << static_cast<int>(list) << " line [" << line << "]";
      }
    }
  }
  EXPECT_EQ(line.data(), address);
}

TEST(FilterSearchTest, ConfigurationWithoutTextsFindsNothing) {
  Configuration config = MakeConfig(0);
  PrepareFilterSearch(config);
  for (FilterList list : kAllLists) EXPECT_TRUE(Hits(config, list, "Al died", true).empty());
}

TEST(FilterSearchTest, UnpreparedOrChangedListsUseThePlainSearch) {
  Configuration config = OverlappingConfig();
  std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kSuicide, "Al died", hits);
  EXPECT_EQ(hits.size(), 5u);

  PrepareFilterSearch(config);
  config.SuicideFilter.push_back({"Al", 1});
  FindFilterHits(config, FilterList::kSuicide, "Al died", hits);
  ASSERT_EQ(hits.size(), 6u);
  EXPECT_EQ(hits.back(), (FilterHit{7, 1, 0}));
}

TEST(FilterSearchTest, ListsTooLargeForTheTableKeepThePlainSearch) {
  Configuration config = MakeConfig(0);
  // 300 000 bytes of text over 200 distinct bytes.
  std::string text;
  for (int i = 0; i < 300000; ++i) text += static_cast<char>(32 + (i * 7) % 200);
  config.SuicideFilter = {{text, 1}, {"died", 1}};
  PrepareFilterSearch(config);
  EXPECT_EQ(config.filter_search, nullptr);
  std::vector<FilterHit> hits;
  FindFilterHits(config, FilterList::kSuicide, "Al died", hits);
  EXPECT_EQ(hits, (std::vector<FilterHit>{{1, 4, 0}}));
}

}  // namespace
}  // namespace fragsum
