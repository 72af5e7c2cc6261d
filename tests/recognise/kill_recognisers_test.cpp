/*
 * Feeds obituary lines to RecogniseDeath and RecogniseSuicide and checks which names they
 * register, which table cell they raise and what they return. A line is split at the first filter
 * entry that fits, the names get player numbers in the level tables, and in the writing pass the
 * kill is counted there and, if the flag is set, booked in the player file. The suicide recogniser
 * is meant for lines that RecogniseDeath returned 0 for, and the tests that run both over a list
 * keep that order.
 */
#include "recognise/kill_recognisers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "recognise/filter_search.h"
#include "recognise/player_registry.h"
#include "recognise_test_support.h"

namespace fragsum {
namespace {

using recognise_test::FailureOf;
using recognise_test::MakeConfig;
using recognise_test::NumberedName;
using recognise_test::PrepareTables;
using recognise_test::ReadWholeFile;
using recognise_test::TempDir;

// Weapons 1 axe, 2 rocket launcher, 3 telefrag.
Configuration KillConfig(int flags) {
  Configuration config = MakeConfig(flags, 3);
  // An entry holds the text between the names, the text after the second name, the weapon number
  // and the reverse mark. The order matters: an entry with an after text has to stand before one
  // with the same first text and no after text, which would otherwise take the line and leave the
  // after text in the name.
  config.DeathFilter = {
      {" rides ", "'s rocket", 2, 0},
      {" was ax-murdered by ", "", 1, 0},
      {" rips ", " a new one", 2, 1},
      {" was telefragged by ", "'s Satan's power", 3, 0},
      {" was telefragged by ", "", 3, 0},
      {" rides ", "", 1, 0},
      {" hugs ", "", 7, 0},  // a weapon number beyond the weapon list
  };
  // The bare "d" stands last because it occurs in " died" and in many other lines; further up it
  // would claim lines meant for the longer texts.
  config.SuicideFilter = {
      {" becomes bored with life", 2},
      {" died", 4},  // beyond W: not by a weapon
      {"d", 1},
  };
  return config;
}

// Holds the configuration, tables and run state that a recogniser call needs, set up for the
// writing pass with no flags and tables for eight players.
class KillTest : public ::testing::Test {
 protected:
  void SetUp() override { Writing(0); }

  // Rebuilds both configuration and tables, so names and counts from before the call are gone.
  // Call it before the first line is recognised.
  void Writing(int flags) {
    config_ = KillConfig(flags);
    state_.context.pass = Pass::kWriting;
    PrepareTables(config_, tables_, Pass::kWriting, 8);
  }

  int16_t Player(const std::string& name) {
    return tables_.player_index.Find(name);
  }

  // The sum of every KillMatrix cell.
  int CountedKills() {
    // Summing the whole matrix lets a test show that no other cell was raised besides the one it
    // names. The sum is an int because the cells are only 16 bits wide.
    int sum = 0;
    for (int16_t cell : tables_.KillMatrix) sum += cell;
    return sum;
  }

  Configuration config_;
  LevelTables tables_;
  recognise_test::TestRun state_;
};

TEST_F(KillTest, VictimFirstKillerAfter) {
  EXPECT_EQ(RecogniseDeath("Vic rides Kat's rocket", config_, tables_, state_.context), 1);
  ASSERT_EQ(tables_.PlayerCount, 2);
  EXPECT_EQ(Player("Vic"), 1);  // the front name is registered first
  EXPECT_EQ(Player("Kat"), 2);
  // The indices are killer, weapon, victim: Kat is player 2, the rocket launcher weapon 2 and Vic
  // player 1.
  EXPECT_EQ(tables_.Kill(2, 2, 1), 1);
  EXPECT_EQ(CountedKills(), 1);
}

TEST_F(KillTest, ReverseMakesTheFrontNameTheKiller) {
  EXPECT_EQ(RecogniseDeath("Kat rips Vic a new one", config_, tables_, state_.context), 1);
  EXPECT_EQ(Player("Kat"), 1);
  EXPECT_EQ(Player("Vic"), 2);
  // Numbers follow the order of names in the line, not the roles, so with the reverse mark the
  // killer Kat is player 1 and the victim Vic player 2.
  EXPECT_EQ(tables_.Kill(1, 2, 2), 1);
  EXPECT_EQ(CountedKills(), 1);
}

TEST_F(KillTest, WithoutAnAfterTextTheBackNameRunsToTheEnd) {
  EXPECT_EQ(RecogniseDeath("Vic was ax-murdered by Kat the Great ", config_, tables_, state_.context), 1);
  // The trailing space belongs to the name; nothing is trimmed.
  EXPECT_EQ(tables_.PlayerTable[2][0], "Kat the Great ");
  EXPECT_EQ(tables_.Kill(2, 1, 1), 1);
}

TEST_F(KillTest, FirstMatchingEntryWins) {
  // Entry 3 (with its after text) comes before entry 4, which would take
  // "Kat's Satan's power" as the killer.
  EXPECT_EQ(RecogniseDeath("Vic was telefragged by Kat's Satan's power", config_, tables_, state_.context),
            1);
  EXPECT_EQ(tables_.PlayerTable[2][0], "Kat");
  EXPECT_EQ(tables_.Kill(2, 3, 1), 1);
}

TEST_F(KillTest, AfterTextOnlyInFrontOfTheBeforeTextEndIsNoMatch) {
  // "'s rocket" first occurs at position 4, before " rides " ends: entry 0
  // does not match although the after text occurs again later, and entry 5
  // (" rides " with no after text) takes the line.
  EXPECT_EQ(RecogniseDeath("Al's rocket: Vic rides Kat's rocket", config_, tables_, state_.context), 1);
  EXPECT_EQ(tables_.PlayerTable[1][0], "Al's rocket: Vic");
  EXPECT_EQ(tables_.PlayerTable[2][0], "Kat's rocket");
  EXPECT_EQ(tables_.Kill(2, 1, 1), 1);
  EXPECT_EQ(CountedKills(), 1);
}

TEST_F(KillTest, AfterTextRightAtTheEndOfTheBeforeTextLeavesAnEmptyBackName) {
  // p2 = p1 + B: entry 0 matches with an empty back name; the line is not
  // claimed and entry 5 is not tried, but the front name is registered.
  EXPECT_EQ(RecogniseDeath("Vic rides 's rocket", config_, tables_, state_.context), 0);
  EXPECT_EQ(tables_.PlayerCount, 1);
  EXPECT_EQ(Player("Vic"), 1);
  EXPECT_EQ(CountedKills(), 0);
}

TEST_F(KillTest, EmptyFrontNameRegistersTheBackNameButIsNotClaimed) {
  EXPECT_EQ(RecogniseDeath(" rides Kat's rocket", config_, tables_, state_.context), 0);
  EXPECT_EQ(tables_.PlayerCount, 1);
  // Kat gets number 1 because the empty front name takes no row.
  EXPECT_EQ(Player("Kat"), 1);
  EXPECT_EQ(CountedKills(), 0);
}

TEST_F(KillTest, NoFilterTextNoMatch) {
  EXPECT_EQ(RecogniseDeath("Vic rode Kat's rocket", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseDeath("", config_, tables_, state_.context), 0);
  EXPECT_EQ(tables_.PlayerCount, 0);
}

TEST_F(KillTest, SameNameOnBothSidesCountsOnTheDiagonal) {
  EXPECT_EQ(RecogniseDeath("Bob rides Bob's rocket", config_, tables_, state_.context), 1);
  EXPECT_EQ(tables_.PlayerCount, 1);
  // Killer and victim are the same player, so the kill lands in the cell that a suicide with this
  // weapon would use.
  EXPECT_EQ(tables_.Kill(1, 2, 1), 1);
}

TEST_F(KillTest, WeaponBeyondTheListClaimsButCountsNothing) {
  // Weapon 7 has no column in a matrix built for 3 weapons, so the recogniser has to leave the
  // cell alone; using it as an index would fail.
  EXPECT_EQ(RecogniseDeath("Vic hugs Kat", config_, tables_, state_.context), 1);
  EXPECT_EQ(tables_.PlayerCount, 2);
  EXPECT_EQ(CountedKills(), 0);
}

TEST_F(KillTest, CountingPassRegistersOnly) {
  config_ = KillConfig(kPlayerFile);  // the player file is not open: it must not be touched
  state_.context.pass = Pass::kCounting;
  PrepareTables(config_, tables_, Pass::kCounting);
  const std::string lines[] = {"a rides b's rocket", "c rides d's rocket", "e rips f a new one",
                               "g becomes bored with life", "h died"};
  for (const std::string& line : lines) {
    if (RecogniseDeath(line, config_, tables_, state_.context) == 0) {
      // A suicide returns the player's number rather than a plain 1, hence the test for greater
      // than 0.
      EXPECT_GT(RecogniseSuicide(line, config_, tables_, state_.context), 0) << line;
    }
  }
  // The three kills bring the names a to f and the two suicides g and h, so the counting pass
  // arrives at 8.
  EXPECT_EQ(tables_.PlayerCount, 8);
  EXPECT_EQ(CountedKills(), 0);
  // "h died" would raise the first total of its player in the writing pass; here it has to stay 0.
  for (int p = 0; p <= 8; ++p) EXPECT_EQ(tables_.PlayerTotals[p][0], 0);
}

TEST_F(KillTest, FullTableLeavesTheKillUncounted) {
  PrepareTables(config_, tables_, Pass::kWriting, 100);
  // Fills all rows, so that Vic, a new name, can no longer be registered and neither recogniser
  // claims his line.
  for (int i = 1; i <= 100; ++i) FindOrAddPlayer(NumberedName(i), tables_);
  EXPECT_EQ(RecogniseDeath("Vic rides p1's rocket", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseSuicide("Vic becomes bored with life", config_, tables_, state_.context), 0);
  EXPECT_EQ(CountedKills(), 0);
}

TEST_F(KillTest, KillCounterOverflowIsFailure6) {
  RecogniseDeath("Vic rides Kat's rocket", config_, tables_, state_.context);
  // The first call registered the names and created the count. Setting the cell to its highest
  // value makes the next kill the one that must fail instead of wrapping to a negative number.
  tables_.Kill(2, 2, 1) = std::numeric_limits<int16_t>::max();
  EXPECT_EQ(FailureOf([&] { RecogniseDeath("Vic rides Kat's rocket", config_, tables_, state_.context); }),
            kOverflow);
}

TEST_F(KillTest, SuicideWithAWeaponCountsOnTheDiagonal) {
  EXPECT_EQ(RecogniseSuicide("Al becomes bored with life", config_, tables_, state_.context), 1);
  // The result is the player's number, so Bob, the second name registered, gives 2 and Al gives 1
  // both times.
  EXPECT_EQ(RecogniseSuicide("Bob becomes bored with life", config_, tables_, state_.context), 2);
  EXPECT_EQ(RecogniseSuicide("Al becomes bored with life", config_, tables_, state_.context), 1);
  EXPECT_EQ(tables_.Kill(1, 2, 1), 2);
  EXPECT_EQ(tables_.Kill(2, 2, 2), 1);
  EXPECT_EQ(CountedKills(), 3);
}

TEST_F(KillTest, SuicideBeyondTheWeaponsCountsApart) {
  EXPECT_EQ(RecogniseSuicide("Al died", config_, tables_, state_.context), 1);
  // The entry's number 4 is above the 3 weapons, so the suicide goes to the first total of the
  // player and not to the matrix.
  EXPECT_EQ(tables_.Totals(1)[0], 1);
  EXPECT_EQ(CountedKills(), 0);
  tables_.Totals(1)[0] = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(FailureOf([&] { RecogniseSuicide("Al died", config_, tables_, state_.context); }), kOverflow);
}

TEST_F(KillTest, SuicideTextAtTheStartTriesTheNextEntry) {
  // " died" leaves an empty name; entry 2 ("d", first found at position 2)
  // gives the name " ".
  EXPECT_EQ(RecogniseSuicide(" died", config_, tables_, state_.context), 1);
  // An empty name makes the suicide search go on to the next entry, whereas RecogniseDeath stops
  // at its first matching entry even if a name is empty.
  EXPECT_EQ(tables_.PlayerTable[1][0], " ");
  EXPECT_EQ(tables_.Kill(1, 1, 1), 1);
  EXPECT_EQ(RecogniseSuicide("xyz", config_, tables_, state_.context), 0);
  EXPECT_EQ(RecogniseSuicide("", config_, tables_, state_.context), 0);
}

// Four bytes, least significant first.
std::string Le32(int32_t value) {
  std::string out(4, '\0');
  // The value is made unsigned before shifting so that negative numbers also give their plain
  // bytes. For example, 362 is 0x16A and becomes 6A 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)));
  return out;
}

TEST_F(KillTest, KillsAndSuicidesAreBookedInThePlayerFile) {
  TempDir dir;
  Writing(kPlayerFile);
  state_.players.Open(dir.File("players.dat"), 362);
  // Victim first in the line; the killer is booked first, so he gets record 1.
  RecogniseDeath("Vic rides Kat's rocket", config_, tables_, state_.context);
  RecogniseSuicide("Kat becomes bored with life", config_, tables_, state_.context);
  // A weapon beyond the list is still booked.
  RecogniseDeath("Vic hugs Kat", config_, tables_, state_.context);
  // The file is closed before it is read back, so that the records are complete on disk.
  state_.players.Close();

  // Names are padded with spaces to 20 bytes, followed by four 32-bit numbers. Kat's first number
  // is 3 because the suicide is added to the two kills of Vic, and the second is 1 for the suicide
  // as a death. The last number is the one passed to Open.
  const std::string kat = "Kat" + std::string(17, ' ');
  const std::string vic = "Vic" + std::string(17, ' ');
  // Kat: a kill of Vic at 1000 (+5), a suicide at 1005 (-5), another kill
  // (+5). Vic: killed twice, staying at 1000.
  EXPECT_EQ(ReadWholeFile(dir.File("players.dat")),
            kat + Le32(3) + Le32(1) + Le32(1005) + Le32(362) +  //
                vic + Le32(0) + Le32(2) + Le32(1000) + Le32(362));
}

TEST_F(KillTest, PreparedSearchGivesTheSameCounts) {
  const std::string lines[] = {
      "Vic rides Kat's rocket",
      "Al's rocket: Vic rides Kat's rocket",
      "Vic rides 's rocket",
      " rides Kat's rocket",
      "Kat rips Vic a new one",
      "Vic was telefragged by Kat's Satan's power",
      "Vic was telefragged by Kat",
      "Vic hugs Kat",
      "Al becomes bored with life",
      "Al died",
      " died",
      "Bob rides Bob's rocket",
      "nothing here",
      "",
  };
  Configuration prepared = KillConfig(0);
  PrepareFilterSearch(prepared);
  LevelTables fast_tables;
  PrepareTables(prepared, fast_tables, Pass::kWriting, 20);
  // The lines register nine names, more than the fixture's eight. Lines that RecogniseDeath leaves
  // unclaimed add some of them: in "Vic rides 's rocket" the suicide text "d" is found inside
  // "rides" and gives the name "Vic ri".
  PrepareTables(config_, tables_, Pass::kWriting, 20);
  for (const std::string& line : lines) {
    int16_t plain = RecogniseDeath(line, config_, tables_, state_.context);
    int16_t fast = RecogniseDeath(line, prepared, fast_tables, state_.context);
    EXPECT_EQ(plain, fast) << line;
    if (plain == 0) {
      // Both sides get the suicide call only after a plain result of 0, so their tables see the
      // same sequence of calls and stay comparable.
      EXPECT_EQ(RecogniseSuicide(line, config_, tables_, state_.context),
                RecogniseSuicide(line, prepared, fast_tables, state_.context))
          << line;
    }
  }
  EXPECT_EQ(tables_.PlayerCount, fast_tables.PlayerCount);
  for (int p = 1; p <= tables_.PlayerCount; ++p) {
    // Equal names in equal rows show that both searches registered the players in the same order,
    // without which the matrices could not be compared cell by cell.
    EXPECT_EQ(tables_.PlayerTable[p][0], fast_tables.PlayerTable[p][0]);
  }
  EXPECT_EQ(tables_.KillMatrix, fast_tables.KillMatrix);
  EXPECT_EQ(tables_.PlayerTotals, fast_tables.PlayerTotals);
}

}  // namespace
}  // namespace fragsum
