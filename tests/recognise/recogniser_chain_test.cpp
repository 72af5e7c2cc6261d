// The recognisers in the order the driver calls them: the first one that
// claims a line decides what the line is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognise/chat_recognisers.h"
#include "recognise/filter_search.h"
#include "recognise/kill_recognisers.h"
#include "recognise/ping_block.h"
#include "recognise/player_registry.h"
#include "recognise/special_filters.h"
#include "recognise_test_support.h"

namespace fragsum {
namespace {

using recognise_test::MakeConfig;
using recognise_test::PrepareTables;
using recognise_test::ReadWholeFile;
using recognise_test::TempDir;

// The texts overlap on purpose: "Quad" is in both the special and the showline list, and "rocket"
// also ends a death text, so the order of the calls decides who gets such a line.
Configuration ChainConfig() {
  Configuration config = MakeConfig(kSpeechOnPage | kRepeatFilter | kSpecialFilters | kShowline);
  config.DeathFilter = {{" was nailed by ", "", 1, 0}, {" rides ", "'s rocket", 2, 0}};
  config.SuicideFilter = {{" becomes bored with life", 2}, {" died", 4}};
  config.SpecialFilter = {{" got the Quad", 0}};
  config.ShowlineFilter = {"Quad", "rocket"};
  return config;
}

// One level of the writing pass with its page and showline file.
class Chain {
 public:
  // The tables have room for 20 players, and both output files are open before the first Offer,
  // since speech, chat and showline claims write to them.
  explicit Chain(Configuration config) : config_(std::move(config)) {
    state_.context.pass = Pass::kWriting;
    PrepareTables(config_, tables_, Pass::kWriting, 20);
    state_.page.Create(dir_.File("level1.htm"));
    state_.showline_out.Create(dir_.File("showline.tmp"));
  }

  // The writing pass chain after the ping block reader; the name of the
  // recogniser that claimed the line, or "" for none.
  std::string Offer(const std::string& line) {
    // Anything but 0 is a claim. Returning at once keeps later recognisers from registering
    // players or writing the same line again.
    if (RecogniseSpeech(line, config_, state_.context) != 0) return "speech";
    if (RecogniseJoin(line, config_, tables_) != 0) return "join";
    if (RecogniseDeath(line, config_, tables_, state_.context) != 0) return "death";
    if (RecogniseSuicide(line, config_, tables_, state_.context) != 0) return "suicide";
    if (RecogniseSpecial(line, config_, tables_, state_.context) != 0) return "special";
    if (RecogniseShowline(line, config_, state_.context) != 0) return "showline";
    if (RecogniseChat(line, config_, state_.context) != 0) return "chat";
    return "";
  }

  // Closes the page before reading it back, so call it after the last Offer of a test.
  std::string Page() {
    state_.page.Close();
    return ReadWholeFile(dir_.File("level1.htm"));
  }
  std::string Showline() {
    state_.showline_out.Close();
    return ReadWholeFile(dir_.File("showline.tmp"));
  }

  // Public because the tests open the log and read the tables directly.
  Configuration config_;
  LevelTables tables_;
  recognise_test::TestRun state_;

 private:
  TempDir dir_;
};

TEST(RecogniserChainTest, FirstRecogniserToClaimALineWins) {
  Chain chain(ChainConfig());
  // Most of these lines would suit a later recogniser too. "Al becomes bored with life was nailed
  // by Cy" holds a suicide text, but death is asked first, and "Al got the Quad" goes to special
  // before showline sees "Quad".
  struct Case {
    std::string line, claimed_by;
  } cases[] = {
      {"\001Bob: I was nailed by Joe", "speech"},
      {"Bob: Alice entered the game", "join"},
      {"Bob: I was nailed by Joe", "death"},
      {"Al becomes bored with life was nailed by Cy", "death"},
      {"Cy rides Al's rocket", "death"},
      {"Al died", "suicide"},
      {"Al got the Quad", "special"},
      {"Bob: the Quad is up", "showline"},
      {"Bob: gg", "chat"},
      {"Joe: hi", "chat"},
      {"some console noise", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chain.Offer(c.line), c.claimed_by) << c.line;

  // The speech line registers nobody and the join takes row 1 for "Bob: Alice", so the first death
  // line adds its victim as 2 and its killer as 3.
  EXPECT_EQ(chain.tables_.PlayerTable[2][0], "Bob: I");
  EXPECT_EQ(chain.tables_.PlayerTable[3][0], "Joe");
  // The indexes are killer 3, weapon 1, victim 2.
  EXPECT_EQ(chain.tables_.Kill(3, 1, 2), 1);
  // The speech line reaches the page without its leading \001 byte. The line claimed by showline
  // is missing here, although it looks like chat.
  EXPECT_EQ(chain.Page(), "Bob: I was nailed by Joe\r\nBob: gg\r\nJoe: hi\r\n");
  EXPECT_EQ(chain.Showline(), "Bob: the Quad is up\r\n");
}

// The repeat filter compares with the last chat line, and a kill in between does not reset it. The
// dropped line is still claimed as chat; it is only kept off the page.
TEST(RecogniserChainTest, KillLineBetweenTwoEqualChatLinesDropsTheSecond) {
  Chain chain(ChainConfig());
  EXPECT_EQ(chain.Offer("Bob: gg"), "chat");
  EXPECT_EQ(chain.Offer("Al was nailed by Bob"), "death");
  EXPECT_EQ(chain.Offer("Bob: gg"), "chat");
  EXPECT_EQ(chain.Page(), "Bob: gg\r\n");
}

TEST(RecogniserChainTest, LinesReadIntoOneBufferAreEachMatchedAfresh) {
  Configuration config = ChainConfig();
  PrepareFilterSearch(config);
  Chain chain(std::move(config));
  // Lines of one length, read into one buffer as the passes read the log;
  // "Bo died" is the line that ends the ping block, handed back in place.
  TempDir dir;
  recognise_test::WriteWholeFile(
      dir.File("qconsole.log"),
      "Al died\r\nAl dies\r\nClient ping times:\r\n  12 Cy\r\nBo died\r\nAl dies\r\nend\r\n");
  chain.state_.log.Open(dir.File("qconsole.log"), EndByteRule::kEndAtLast26);
  std::string line;
  // With 64 bytes reserved, none of these short lines needs a new allocation. "Al died" and "Al
  // dies" then share length and buffer, so a search result remembered by address and length alone
  // would wrongly claim the second.
  line.reserve(64);
  std::vector<std::string> claimed;
  while (!chain.state_.log.AtEnd()) {
    chain.state_.log.ReadLine(line);
    // This may replace the line: at the heading it consumes "  12 Cy" and leaves "Bo died" in the
    // buffer. Seven log lines therefore give five entries in claimed.
    ReadPingBlock(line, chain.config_, chain.tables_, chain.state_.context);
    claimed.push_back(line + "=" + chain.Offer(line));
  }
  EXPECT_EQ(claimed, (std::vector<std::string>{"Al died=suicide", "Al dies=", "Bo died=suicide",
                                               "Al dies=", "end="}));
  // " died" has weapon 4, beyond the three weapons: counted apart.
  ASSERT_EQ(chain.tables_.PlayerCount, 3);
  // Cy is numbered from the ping line, ahead of Bo, whose line ends the block. "Al dies" registers
  // nobody.
  EXPECT_EQ(chain.tables_.PlayerTable[1][0], "Al");
  EXPECT_EQ(chain.tables_.PlayerTable[2][0], "Cy");
  EXPECT_EQ(chain.tables_.PlayerTable[3][0], "Bo");
  EXPECT_EQ(chain.tables_.Totals(1)[0], 1);
  EXPECT_EQ(chain.tables_.Totals(2)[1], 12);
  EXPECT_EQ(chain.tables_.Totals(3)[0], 1);
}

TEST(RecogniserChainTest, PreparedSearchGivesTheSameLevel) {
  // Besides plain matches, the list has a second text standing ahead of the first ("Al's rocket
  // Bob rides Cy"), names that come out empty, a repeated chat line and an empty line.
  const std::string lines[] = {
      "Bob entered the game",
      "Al was nailed by Bob",
      "Bob rides Al's rocket",
      "Bob: Al rides Cy's rocket",
      "Al's rocket Bob rides Cy",
      "Cy becomes bored with life",
      "Cy died",
      " died",
      "Bob got the Quad",
      " got the Quad",
      "Bob: Quad!",
      "Bob: gg",
      "Bob: gg",
      "\001Al: hi",
      "noise",
      "Bob rides 's rocket",
      " was nailed by Al",
      "",
  };
  Configuration prepared = ChainConfig();
  PrepareFilterSearch(prepared);
  // Each chain owns its tables and files, so both start from the same empty state and differ only
  // in the prepared search.
  Chain plain_chain(ChainConfig());
  Chain fast_chain(std::move(prepared));
  for (const std::string& line : lines) {
    EXPECT_EQ(plain_chain.Offer(line), fast_chain.Offer(line)) << line;
  }
  const LevelTables& plain = plain_chain.tables_;
  const LevelTables& fast = fast_chain.tables_;
  // The claims alone could agree while names or counts differ, so the tables are compared as well.
  // Equal counts come first because the loop indexes both tables by the same row.
  ASSERT_EQ(plain.PlayerCount, fast.PlayerCount);
  for (int p = 1; p <= plain.PlayerCount; ++p) {
    EXPECT_EQ(plain.PlayerTable[p], fast.PlayerTable[p]);
  }
  EXPECT_EQ(plain.KillMatrix, fast.KillMatrix);
  EXPECT_EQ(plain.PlayerTotals, fast.PlayerTotals);
  EXPECT_EQ(plain.SpecialTally, fast.SpecialTally);
  EXPECT_EQ(plain_chain.Page(), fast_chain.Page());
  EXPECT_EQ(plain_chain.Showline(), fast_chain.Showline());
}

}  // namespace
}  // namespace fragsum
