/*
 * Checks the sizes, element layout, bounds and clearing of the tables that hold one level's
 * players, kills and awards. AllocateTables makes them for the counting pass and ResetLevelTables
 * makes them anew for a known number of players; Kill, Tally and Totals then reach single elements
 * and fail on an index outside the current sizes. Rows and columns run from 0 up to and including
 * the bound, so a dimension is one larger than its count.
 */
#include "recognise/level_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/configuration.h"
#include "base/failure.h"

namespace fragsum {
namespace {

// Sets only the feature bits and the weapon and category counts; the other settings keep their
// defaults.
Configuration Config(int16_t flags, int16_t weapons, int16_t categories) {
  Configuration config;
  config.FeatureFlags = flags;
  config.W = weapons;
  config.S = categories;
  return config;
}

// Returns the number of the Failure that the action throws, or 0 if it ends normally. Exceptions
// of other types pass through and fail the test.
int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

TEST(LevelTablesTest, AllocateSizesForTheCountingPass) {
  LevelTables tables;
  AllocateTables(Config(kWeaponStats | kSpecialFilters, 2, 1), tables);
  EXPECT_EQ(tables.P, 3);
  EXPECT_EQ(tables.W, 2);
  EXPECT_EQ(tables.S, 1);
  EXPECT_EQ(tables.PlayerCount, 0);
  // There is a row for every possible player plus row 0, because the counting pass registers names
  // before the number of players is known.
  EXPECT_EQ(tables.PlayerTable.size(), 101u);
  EXPECT_EQ(tables.PlayerTotals.size(), 101u);
  // The matrix follows P, W and P, each plus one, and not the 101 player rows: 4 * 3 * 4 is 48
  // cells.
  EXPECT_EQ(tables.KillMatrix.size(), 4u * 3u * 4u);
  EXPECT_EQ(tables.SpecialTally.size(), 4u * 2u);
  EXPECT_EQ(tables.WeaponAward.size(), 3u);
  EXPECT_EQ(tables.SpecialAward.size(), 2u);
  for (const AwardSlot& slot : tables.LeaderTable) {
    EXPECT_EQ(slot.value, 0);
    EXPECT_TRUE(slot.holders.empty());
  }
  // Every row the counting pass can register is there.
  tables.PlayerTable[kMaxPlayers][0] = "last";
  EXPECT_EQ(tables.Totals(kMaxPlayers)[0], 0);
  EXPECT_EQ(FailureOf([&] { tables.Totals(kMaxPlayers + 1); }), kBadIndex);
}

TEST(LevelTablesTest, AllocateLeavesOutTalliesWhoseFeatureIsOff) {
  LevelTables tables;
  AllocateTables(Config(0, 2, 1), tables);
  EXPECT_TRUE(tables.SpecialTally.empty());
  EXPECT_TRUE(tables.WeaponAward.empty());
  EXPECT_TRUE(tables.SpecialAward.empty());
  EXPECT_EQ(tables.KillMatrix.size(), 4u * 3u * 4u);
  // Even the lowest indices fail here, since a tally that was left out has no elements at all.
  EXPECT_EQ(FailureOf([&] { tables.Tally(0, 0); }), kBadIndex);
}

TEST(LevelTablesTest, ElementLayout) {
  LevelTables tables;
  ResetLevelTables(Config(0, 2, 1), tables, 2);
  ASSERT_EQ(tables.KillMatrix.size(), 3u * 3u * 3u);
  // The tally exists although no feature bit is set: unlike AllocateTables, ResetLevelTables does
  // not leave it out.
  ASSERT_EQ(tables.SpecialTally.size(), 3u * 2u);
  tables.Kill(2, 1, 1) = 7;  // ((2 * 3) + 1) * 3 + 1
  EXPECT_EQ(tables.KillMatrix[22], 7);
  tables.Kill(1, 2, 0) = 5;  // ((1 * 3) + 2) * 3 + 0
  EXPECT_EQ(tables.KillMatrix[15], 5);
  tables.Tally(2, 1) = 4;  // 2 * 2 + 1
  EXPECT_EQ(tables.SpecialTally[5], 4);
  tables.Totals(2)[1] = 123;
  EXPECT_EQ(tables.PlayerTotals[2][1], 123);

  // The const overloads have to find the same elements as the ones used for writing.
  const LevelTables& view = tables;
  EXPECT_EQ(view.Kill(2, 1, 1), 7);
  EXPECT_EQ(view.Tally(2, 1), 4);
  EXPECT_EQ(view.Totals(2)[1], 123);
}

TEST(LevelTablesTest, IndexOutsideTheBoundsIsFailureNine) {
  LevelTables tables;
  ResetLevelTables(Config(0, 2, 1), tables, 2);
  const LevelTables& view = tables;
  struct Case {
    const char* what;
    std::function<void()> access;
    int failure;
  };
  // Here P and W are 2 and S is 1. Each index needs a check of its own, because a wrong one can
  // still lead to an existing element: Kill(1, 1, 3) would be (1 * 3 + 1) * 3 + 3 = 15, well
  // within the 27 cells, but it belongs to another weapon's row.
  const Case cases[] = {
      {"kill corner", [&] { tables.Kill(2, 2, 2); }, 0},
      {"kill origin", [&] { tables.Kill(0, 0, 0); }, 0},
      {"killer below", [&] { tables.Kill(-1, 0, 0); }, kBadIndex},
      {"killer above", [&] { tables.Kill(3, 0, 0); }, kBadIndex},
      {"weapon below", [&] { tables.Kill(1, -1, 1); }, kBadIndex},
      {"weapon above", [&] { tables.Kill(1, 3, 1); }, kBadIndex},
      {"victim above", [&] { tables.Kill(1, 1, 3); }, kBadIndex},
      {"const victim above", [&] { view.Kill(0, 0, 3); }, kBadIndex},
      {"tally corner", [&] { tables.Tally(2, 1); }, 0},
      {"tally player above", [&] { tables.Tally(3, 0); }, kBadIndex},
      {"tally category above", [&] { tables.Tally(0, 2); }, kBadIndex},
      {"tally category below", [&] { tables.Tally(0, -1); }, kBadIndex},
      {"const tally", [&] { view.Tally(-1, 0); }, kBadIndex},
      {"totals corner", [&] { tables.Totals(2); }, 0},
      {"totals above", [&] { tables.Totals(3); }, kBadIndex},
      {"totals below", [&] { tables.Totals(-1); }, kBadIndex},
      {"const totals", [&] { view.Totals(3); }, kBadIndex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailureOf(c.access), c.failure);
  }
}

TEST(LevelTablesTest, ResetRecreatesEverythingForTheLevel) {
  const Configuration config = Config(0, 1, 2);
  LevelTables tables;
  AllocateTables(config, tables);
  ResetLevelTables(config, tables, 3);
  // Puts something into the tables, the name index and the awards, so that anything the resets
  // below fail to clear shows up as an old value.
  tables.PlayerCount = 2;
  tables.PlayerTable[1] = {"a", "a"};
  tables.player_index.Add("a", 1);
  tables.Kill(1, 1, 2) = 9;
  tables.Tally(3, 2) = 1;
  tables.Totals(3) = {1, 2, 3, 4};
  tables.WeaponAward[1][0] = {5, {1}};
  tables.SpecialAward[2] = {6, {1}};
  tables.LeaderTable[6] = {7, {1}};

  // A level without players keeps row 0 only.
  ResetLevelTables(config, tables, 0);
  EXPECT_EQ(tables.P, 0);
  EXPECT_EQ(tables.PlayerCount, 0);
  EXPECT_TRUE(tables.player_index.empty());
  EXPECT_EQ(tables.PlayerTable.size(), 1u);
  EXPECT_EQ(tables.PlayerTotals.size(), 1u);
  // With P = 0, W = 1 and S = 2 this is 1 * 2 * 1 cells, and the tally below has 1 * 3.
  EXPECT_EQ(tables.KillMatrix.size(), 2u);
  EXPECT_EQ(tables.SpecialTally.size(), 3u);
  EXPECT_EQ(FailureOf([&] { tables.Kill(1, 1, 1); }), kBadIndex);

  // Growing back to the earlier size brings the written rows into range again; the values in them
  // have to be fresh, not the ones from before the shrink.
  ResetLevelTables(config, tables, 3);
  EXPECT_EQ(tables.PlayerTable.size(), 4u);
  EXPECT_EQ(tables.PlayerTable[1][0], "");
  EXPECT_EQ(tables.Kill(1, 1, 2), 0);
  EXPECT_EQ(tables.Tally(3, 2), 0);
  EXPECT_EQ(tables.Totals(3), (std::array<int32_t, 4>{0, 0, 0, 0}));
  // The award tallies start empty in every level, whatever the feature bits.
  ASSERT_EQ(tables.WeaponAward.size(), 2u);
  EXPECT_EQ(tables.WeaponAward[1][0].value, 0);
  EXPECT_TRUE(tables.WeaponAward[1][0].holders.empty());
  ASSERT_EQ(tables.SpecialAward.size(), 3u);
  EXPECT_EQ(tables.SpecialAward[2].value, 0);
  EXPECT_TRUE(tables.SpecialAward[2].holders.empty());
  EXPECT_EQ(tables.LeaderTable[6].value, 0);
  EXPECT_TRUE(tables.LeaderTable[6].holders.empty());
}

TEST(LevelTablesTest, FullLevelHasRowsUpToMaxPlayers) {
  LevelTables tables;
  ResetLevelTables(Config(0, 8, 0), tables, kMaxPlayers);
  EXPECT_EQ(tables.PlayerTable.size(), 101u);
  EXPECT_EQ(tables.KillMatrix.size(), 101u * 9u * 101u);
  // The highest indices have to give the last cell: (100 * 9 + 8) * 101 + 100 = 91808, in a matrix
  // of 91809. That is beyond the range of int16_t, so the position has to be computed in a wider
  // type than the 16-bit counts.
  tables.Kill(100, 8, 100) = 1;
  EXPECT_EQ(tables.KillMatrix.back(), 1);
  EXPECT_EQ(FailureOf([&] { tables.Kill(101, 8, 100); }), kBadIndex);
}

}  // namespace
}  // namespace fragsum
