/*
 * Checks the two recognisers driven by configured lists of texts: RecogniseSpecial, which credits
 * a player with a category of event, and RecogniseShowline, which copies matching lines to a file.
 * The fixture sets up the writing pass with tables for ten players, and tests that need another
 * pass or configuration prepare the tables again. RecogniseSpecial returns the player's number and
 * RecogniseShowline returns 1; 0 from either means that the line is not claimed.
 */
#include "recognise/special_filters.h"

#include <gtest/gtest.h>

#include <string>

#include "recognise/filter_search.h"
#include "recognise_test_support.h"

namespace fragsum {
namespace {

using recognise_test::FailureOf;
using recognise_test::MakeConfig;
using recognise_test::NumberedName;
using recognise_test::PrepareTables;
using recognise_test::ReadWholeFile;
using recognise_test::TempDir;

// Two categories: 0 the quad, 1 the other items.
Configuration SpecialConfig() {
  Configuration config = MakeConfig(kSpecialFilters | kShowline, 3, 2);
  // Order matters: " got the Quad" has to stand before the wider " got the ", which would
  // otherwise take its lines.
  config.SpecialFilter = {
      {" got the Quad", 0}, {" got the ", 1}, {"Quad", 5},  // a category beyond the list
  };
  config.ShowlineFilter = {"Quad", "frag"};
  return config;
}

class SpecialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.context.pass = Pass::kWriting;
    PrepareTables(config_, tables_, Pass::kWriting, 10);
  }

  // The sum over all cells shows a count that landed in a cell the test does not look at.
  int TallySum() {
    int sum = 0;
    for (int16_t cell : tables_.SpecialTally) sum += cell;
    return sum;
  }

  Configuration config_ = SpecialConfig();
  LevelTables tables_;
  recognise_test::TestRun state_;
};

TEST_F(SpecialTest, FirstEntryInListOrderCounts) {
  EXPECT_EQ(RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context), 1);
  EXPECT_EQ(RecogniseSpecial("Al got the Rocket Launcher", config_, tables_, state_.context), 2);
  EXPECT_EQ(RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context), 1);
  EXPECT_EQ(tables_.Tally(1, 0), 2);
  // Bob's line also contains " got the ", yet only the earlier entry counts, so category 1 stays
  // at 0.
  EXPECT_EQ(tables_.Tally(1, 1), 0);
  EXPECT_EQ(tables_.Tally(2, 1), 1);
  EXPECT_EQ(TallySum(), 3);
}

TEST_F(SpecialTest, FirstEntryThatYieldsAPlayerCounts) {
  // Entries 0 and 1 stand at position 1 and leave an empty name; entry 2
  // yields the player " got the ", whose category counts nowhere.
  EXPECT_EQ(RecogniseSpecial(" got the Quad now", config_, tables_, state_.context), 1);
  // The name is the text before "Quad". Category 5 lies beyond the two configured, so the line is
  // claimed and the player registered without a tally.
  EXPECT_EQ(tables_.PlayerTable[1][0], " got the ");
  EXPECT_EQ(TallySum(), 0);
}

TEST_F(SpecialTest, NoTextNoClaim) {
  EXPECT_EQ(RecogniseSpecial("Bob got a quad", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseSpecial("", config_, tables_, state_.context), 0);
  EXPECT_EQ(tables_.PlayerCount, 0);
}

TEST_F(SpecialTest, CountingPassRegistersOnly) {
  state_.context.pass = Pass::kCounting;
  // SetUp sized the tables for the writing pass, so they are made again for this one.
  PrepareTables(config_, tables_, Pass::kCounting);
  for (int i = 0; i < 5; ++i) {
    // The names start at "p0" and the numbers at 1, hence i + 1.
    EXPECT_EQ(RecogniseSpecial(NumberedName(i) + " got the Quad", config_, tables_, state_.context), i + 1);
  }
  EXPECT_EQ(TallySum(), 0);
}

TEST_F(SpecialTest, TallyOverflowIsFailure6) {
  RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context);
  // The first call made Bob row 1. His cell now holds the largest int16_t, so one more count does
  // not fit.
  tables_.Tally(1, 0) = 32767;
  EXPECT_EQ(FailureOf([&] { RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context); }),
            kOverflow);
}

TEST_F(SpecialTest, ShowlineWritesTheRawLine) {
  TempDir dir;
  state_.showline_out.Create(dir.File("showline.tmp"));
  // The bracket bytes and "<b>" must come out unchanged: unlike a player's HTML form, this file
  // gets no escaping.
  const std::string raw = "\220Bob\221 took the Quad <b>";
  EXPECT_EQ(RecogniseShowline(raw, config_, state_.context), 1);
  EXPECT_EQ(RecogniseShowline("a quad", config_, state_.context), 0);  // letter case counts
  EXPECT_EQ(RecogniseShowline("nothing", config_, state_.context), 0);
  EXPECT_EQ(RecogniseShowline("", config_, state_.context), 0);
  EXPECT_EQ(RecogniseShowline("Bob: frag me", config_, state_.context), 1);
  // Closed before the file is read back, so that everything written is in it.
  state_.showline_out.Close();
  EXPECT_EQ(ReadWholeFile(dir.File("showline.tmp")), raw + "\r\nBob: frag me\r\n");
}

TEST_F(SpecialTest, WithoutListsNothingIsClaimed) {
  // No flags are set and both lists are empty.
  config_ = MakeConfig(0);
  PrepareTables(config_, tables_, Pass::kWriting, 10);
  EXPECT_EQ(RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseShowline("Bob got the Quad", config_, state_.context), 0);
  // Preparing the search over empty lists must not make anything match either.
  PrepareFilterSearch(config_);
  EXPECT_EQ(RecogniseSpecial("Bob got the Quad", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseShowline("Bob got the Quad", config_, state_.context), 0);
}

}  // namespace
}  // namespace fragsum
