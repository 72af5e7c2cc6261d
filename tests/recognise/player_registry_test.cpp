/*
 * Checks how player names become row numbers in LevelTables, both through direct calls of
 * FindOrAddPlayer and through RecogniseJoin, which takes the name from a log line. The fixture
 * sizes the tables for the counting pass, and a test that needs the writing pass or a second round
 * prepares them again. Numbers start at 1, and 0 means that no player was registered or found.
 * PlayerCount, PlayerTable and player_index have to agree after every change, which
 * ExpectIndexInStep verifies.
 */
#include "recognise/player_registry.h"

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

class PlayerRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { PrepareTables(config_, tables_, Pass::kCounting); }

  // PlayerTable and player_index describe the same rows 1..PlayerCount.
  void ExpectIndexInStep() {
    // Equal sizes, with each row found under its own number, leave no room for a stale name in the
    // index.
    ASSERT_EQ(tables_.player_index.size(), static_cast<size_t>(tables_.PlayerCount));
    for (int p = 1; p <= tables_.PlayerCount; ++p) {
      EXPECT_EQ(tables_.player_index.Find(tables_.PlayerTable[p][0]), p) << "row " << p;
    }
  }

  Configuration config_ = MakeConfig(0);
  LevelTables tables_;
};

TEST_F(PlayerRegistryTest, NumbersInOrderOfFirstMeeting) {
  EXPECT_EQ(FindOrAddPlayer("Bob", tables_), 1);
  EXPECT_EQ(FindOrAddPlayer("Al", tables_), 2);
  EXPECT_EQ(FindOrAddPlayer("Bob", tables_), 1);
  // Names are compared byte for byte, so another letter case or a trailing blank makes a new
  // player.
  EXPECT_EQ(FindOrAddPlayer("bob", tables_), 3);
  EXPECT_EQ(FindOrAddPlayer("Bob ", tables_), 4);
  // The explicit length keeps the NUL byte; a plain "\0" literal would give the empty name, which
  // registers nobody.
  EXPECT_EQ(FindOrAddPlayer(std::string("\0", 1), tables_), 5);
  EXPECT_EQ(FindOrAddPlayer("\x01", tables_), 6);
  EXPECT_EQ(tables_.PlayerCount, 6);
  EXPECT_EQ(tables_.PlayerTable[4][0], "Bob ");
  ExpectIndexInStep();
}

TEST_F(PlayerRegistryTest, EmptyNameIsNobody) {
  EXPECT_EQ(FindOrAddPlayer("", tables_), 0);
  EXPECT_EQ(tables_.PlayerCount, 0);
  EXPECT_TRUE(tables_.player_index.empty());
}

TEST_F(PlayerRegistryTest, RawNameAndItsHtmlForm) {
  const std::string name = "\220Bob<\221";
  ASSERT_EQ(FindOrAddPlayer(name, tables_), 1);
  EXPECT_EQ(tables_.PlayerTable[1][0], name);
  EXPECT_EQ(tables_.PlayerTable[1][1],
            "<FONT COLOR=#FF8000>[</FONT>Bob&lt;<FONT COLOR=#FF8000>]</FONT>");
}

TEST_F(PlayerRegistryTest, HundredFirstPlayerIsNotRegistered) {
  for (int i = 1; i <= 100; ++i) {
    ASSERT_EQ(FindOrAddPlayer(NumberedName(i), tables_), i);
  }
  EXPECT_EQ(FindOrAddPlayer("p101", tables_), 0);
  EXPECT_EQ(tables_.PlayerCount, 100);
  EXPECT_EQ(tables_.player_index.Find("p101"), 0);
  // The hundred known players keep their numbers.
  EXPECT_EQ(FindOrAddPlayer("p100", tables_), 100);
  EXPECT_EQ(FindOrAddPlayer("p1", tables_), 1);
  ExpectIndexInStep();
}

TEST_F(PlayerRegistryTest, RowBeyondTheLevelTableIsFailure9) {
  // Only two rows exist here, so a third new name raises kBadIndex instead of returning 0 as the
  // full table of 100 does.
  PrepareTables(config_, tables_, Pass::kWriting, 2);
  EXPECT_EQ(FindOrAddPlayer("a", tables_), 1);
  EXPECT_EQ(FindOrAddPlayer("b", tables_), 2);
  EXPECT_EQ(FailureOf([&] { FindOrAddPlayer("c", tables_); }), kBadIndex);
}

TEST_F(PlayerRegistryTest, NextLevelOverwritesRowsFromRowOne) {
  FindOrAddPlayer("Bob", tables_);
  FindOrAddPlayer("Al", tables_);
  // A level start of the counting pass.
  tables_.PlayerCount = 0;
  // The index must go together with the count: with the old entries left, "Al" would still be
  // found as 2. The old row texts stay until they are overwritten.
  tables_.player_index.clear();
  EXPECT_EQ(FindOrAddPlayer("Al", tables_), 1);
  EXPECT_EQ(tables_.PlayerTable[1][0], "Al");
  EXPECT_EQ(tables_.PlayerTable[1][1], "Al");
  ExpectIndexInStep();
}

TEST_F(PlayerRegistryTest, RecogniseJoin) {
  // The cases of one round share the tables, so their order fixes the numbers. The name is all the
  // text before the first occurrence of the phrase: "Bob: Alice" is one name, and "Zed" ends at
  // the first of two phrases.
  struct Case {
    std::string line;
    int16_t result;
    std::string name;  // registered as that number
  } cases[] = {
      {"Bob entered the game", 1, "Bob"},
      {"Bob entered the game", 1, "Bob"},
      {"Bob: Alice entered the game", 2, "Bob: Alice"},
      {"Spectator Al entered the game", 3, "Spectator Al"},
      {"Zed entered the game entered the game", 4, "Zed"},
      {"Cy entered the gamesters", 5, "Cy"},
      {"\x90Q\x91 entered the game", 6, "\x90Q\x91"},
      {" entered the game", 0, ""},
      {"Bob entered  the game", 0, ""},
      {"Bob entered the gam", 0, ""},
      {"", 0, ""},
  };
  // The same with the phrase found by the prepared search of all texts.
  for (bool prepared : {false, true}) {
    if (prepared) PrepareFilterSearch(config_);
    // New tables let the second round count from 1 again.
    PrepareTables(config_, tables_, Pass::kCounting);
    for (const Case& c : cases) {
      EXPECT_EQ(RecogniseJoin(c.line, config_, tables_), c.result) << c.line;
      if (c.result > 0) {
        EXPECT_EQ(tables_.PlayerTable[c.result][0], c.name) << c.line;
      }
    }
    // Eleven lines hold six distinct names; the rejected lines added no row.
    EXPECT_EQ(tables_.PlayerCount, 6);
  }
}

TEST_F(PlayerRegistryTest, JoinToAFullTableIsNotClaimed) {
  for (int i = 1; i <= 100; ++i) FindOrAddPlayer(NumberedName(i), tables_);
  // The phrase matches, but without a free row the result is the same 0 as for a line that is no
  // join.
  EXPECT_EQ(RecogniseJoin("new entered the game", config_, tables_), 0);
  EXPECT_EQ(RecogniseJoin("p7 entered the game", config_, tables_), 7);
}

}  // namespace
}  // namespace fragsum
