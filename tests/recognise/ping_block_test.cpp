#include "recognise/ping_block.h"

#include <gtest/gtest.h>

#include <string>

#include "recognise/player_registry.h"
#include "recognise_test_support.h"

namespace fragsum {
namespace {

using recognise_test::MakeConfig;
using recognise_test::NumberedName;
using recognise_test::PrepareTables;
using recognise_test::TempDir;
using recognise_test::WriteWholeFile;

const char kHeading[] = "Client ping times:";

class PingBlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.context.pass = Pass::kWriting;
    PrepareTables(config_, tables_, Pass::kWriting, 10);
  }

  // The log holds `rest`, the lines after the current one; `line` is handed
  // to ReadPingBlock as the current line and its result is returned.
  std::string Read(const std::string& line, const std::string& rest) {
    WriteWholeFile(dir_.File("qconsole.log"), rest);
    state_.log.Open(dir_.File("qconsole.log"), EndByteRule::kEndAtLast26);
    std::string current = line;
    ReadPingBlock(current, config_, tables_, state_.context);
    return current;
  }

  // The next line the driver would read, or "<end>".
  std::string NextLine() {
    if (state_.log.AtEnd()) return "<end>";
    std::string line;
    state_.log.ReadLine(line);
    return line;
  }

  int16_t Player(const std::string& name) {
    return tables_.player_index.Find(name);
  }

  TempDir dir_;
  Configuration config_ = MakeConfig(0);
  LevelTables tables_;
  recognise_test::TestRun state_;
};

TEST_F(PingBlockTest, OtherLinesAreLeftAlone) {
  EXPECT_EQ(Read("Bob: Client ping times", "  12 Bob\r\n"), "Bob: Client ping times");
  EXPECT_EQ(NextLine(), "  12 Bob");
  EXPECT_EQ(tables_.PlayerCount, 0);
}

TEST_F(PingBlockTest, BlockAddsPingsAndHandsBackTheLineThatEndedIt) {
  EXPECT_EQ(Read("]ping Client ping times: x",
                 "  87 Bob\r\n 134 [ABC]Killer \r\n   0 host\r\nBob: hi\r\nnext\r\n"),
            "Bob: hi");
  EXPECT_EQ(NextLine(), "next");
  ASSERT_EQ(tables_.PlayerCount, 3);
  EXPECT_EQ(tables_.PlayerTable[2][0], "[ABC]Killer ");
  EXPECT_EQ(tables_.Totals(Player("Bob"))[1], 87);
  EXPECT_EQ(tables_.Totals(Player("Bob"))[2], 1);
  EXPECT_EQ(tables_.Totals(Player("[ABC]Killer "))[1], 134);
  EXPECT_EQ(tables_.Totals(Player("host"))[1], 0);
  EXPECT_EQ(tables_.Totals(Player("host"))[2], 1);
}

TEST_F(PingBlockTest, LinesThatAreNoPingAreSkipped) {
  // An empty line, blanks only, a number alone, "k" or "x" in the first word:
  // skipped, and the block goes on. A name holding "x" is fine.
  EXPECT_EQ(Read(kHeading,
                 "  10 A\r\n\r\n   \r\n123\r\n  12k B\r\n 0x10 C\r\n 5.k D\r\n  99 xavier\r\n"
                 "    5  E\r\n2Fast: hi\r\n 7 \r\nend\r\n"),
            "end");
  EXPECT_EQ(Player("B"), 0);
  EXPECT_EQ(Player("C"), 0);
  EXPECT_EQ(Player("D"), 0);
  EXPECT_EQ(tables_.Totals(Player("A"))[1], 10);
  EXPECT_EQ(tables_.Totals(Player("xavier"))[1], 99);
  // Leading blanks go; the name is everything after the first blank.
  EXPECT_EQ(tables_.Totals(Player(" E"))[1], 5);
  // A line starting with a digit goes on the block: ping 2 for "hi".
  EXPECT_EQ(tables_.Totals(Player("hi"))[1], 2);
  // "7 " leaves an empty name: nobody is registered.
  EXPECT_EQ(tables_.PlayerCount, 4);
}

TEST_F(PingBlockTest, TheLastLineOfTheLogIsHandedBackNeverRead) {
  EXPECT_EQ(Read(kHeading, "  10 A\r\n  20 B"), "  20 B");
  EXPECT_EQ(NextLine(), "<end>");
  EXPECT_EQ(Player("A"), 1);
  EXPECT_EQ(Player("B"), 0);
}

TEST_F(PingBlockTest, EmptyLastLineIsHandedBack) {
  EXPECT_EQ(Read(kHeading, "  10 A\r\n\r\n"), "");
  EXPECT_EQ(NextLine(), "<end>");
  EXPECT_EQ(Player("A"), 1);
}

TEST_F(PingBlockTest, HeadingAsTheLastLineIsHandedBack) {
  EXPECT_EQ(Read(kHeading, ""), kHeading);
  EXPECT_EQ(NextLine(), "<end>");
}

TEST_F(PingBlockTest, HeadingWithOnlyTheLastLineAfterIt) {
  EXPECT_EQ(Read(kHeading, "  10 A"), "  10 A");
  EXPECT_EQ(tables_.PlayerCount, 0);
}

TEST_F(PingBlockTest, SumsAccumulateRoundedHalfToEven) {
  EXPECT_EQ(Read(kHeading, "  12.5 A\r\n 13.5 A\r\n  1.5 B\r\nend\r\n"), "end");
  EXPECT_EQ(tables_.Totals(Player("A"))[1], 26);  // 12.5 -> 12, then 12 + 13.5 -> 26
  EXPECT_EQ(tables_.Totals(Player("A"))[2], 2);
  EXPECT_EQ(tables_.Totals(Player("B"))[1], 2);
}

TEST_F(PingBlockTest, CountingPassRegistersOnly) {
  state_.context.pass = Pass::kCounting;
  PrepareTables(config_, tables_, Pass::kCounting);
  EXPECT_EQ(Read(kHeading, "  10 A\r\n  20 B\r\nend\r\n"), "end");
  EXPECT_EQ(tables_.PlayerCount, 2);
  EXPECT_EQ(tables_.PlayerTotals[1][1], 0);
  EXPECT_EQ(tables_.PlayerTotals[1][2], 0);
}

TEST_F(PingBlockTest, FullTableSkipsTheName) {
  PrepareTables(config_, tables_, Pass::kCounting);
  state_.context.pass = Pass::kCounting;
  for (int i = 1; i <= 100; ++i) FindOrAddPlayer(NumberedName(i), tables_);
  EXPECT_EQ(Read(kHeading, "  10 new\r\n  20 p3\r\nend\r\n"), "end");
  EXPECT_EQ(tables_.PlayerCount, 100);
  EXPECT_EQ(Player("new"), 0);
}

}  // namespace
}  // namespace fragsum
