/*
 * Runs RecogniseSpeech and RecogniseChat on single log lines and compares three results: the
 * return value, the last line kept in the run's context, and the HTML text that reached the page
 * file. The fixture opens a page for the writing pass, a test feeds lines through the shared
 * context, and Page() closes the page and reads it back. Repeat filtering depends on what earlier
 * calls left in the context, so the order of calls within a test matters.
 */
#include "recognise/chat_recognisers.h"

#include <gtest/gtest.h>

#include <string>

#include "recognise_test_support.h"

namespace fragsum {
namespace {

using recognise_test::MakeConfig;
using recognise_test::ReadWholeFile;
using recognise_test::TempDir;

// Gives a test its own directory, page and run state. dir_ is declared before state_ and so is
// destroyed after it, which keeps the directory object alive while the page object goes away.
class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.context.pass = Pass::kWriting;
    state_.page.Create(dir_.File("level1.htm"));
  }

  // Closes the page before reading it, so that buffered output is in the file. Call it once, after
  // the last recogniser call of a test.
  std::string Page() {
    state_.page.Close();
    return ReadWholeFile(dir_.File("level1.htm"));
  }

  TempDir dir_;
  recognise_test::TestRun state_;
  // The repeat filter is off by default; tests that need other flags assign a new configuration
  // before their first call.
  Configuration config_ = MakeConfig(kSpeechOnPage);
};

TEST_F(ChatTest, SpeechLineIsWrittenWithoutItsFirstByte) {
  // The first byte is in octal because an octal escape ends after three digits; "\x01B" would take
  // the B of the name as a further hex digit.
  EXPECT_EQ(RecogniseSpeech("\001Bob: <hi> & \x90ok\x91", config_, state_.context), 1);
  // The kept line is the raw one, with byte 1 and without any HTML escaping, while the page gets
  // the converted text.
  EXPECT_EQ(state_.context.LastSpeechLine, "\001Bob: <hi> & \x90ok\x91");
  EXPECT_EQ(Page(),
            "Bob: &lt;hi&gt; &amp; <FONT COLOR=#FF8000>[</FONT>ok<FONT COLOR=#FF8000>]</FONT>\r\n");
}

TEST_F(ChatTest, SpeechLineOfTheSpeechByteAloneIsAnEmptyLine) {
  EXPECT_EQ(RecogniseSpeech("\x01", config_, state_.context), 1);
  EXPECT_EQ(Page(), "\r\n");
}

TEST_F(ChatTest, OnlyLinesStartingWithByte1AreSpeech) {
  EXPECT_EQ(RecogniseSpeech("", config_, state_.context), 0);
  EXPECT_EQ(RecogniseSpeech("Bob: hi", config_, state_.context), 0);
  // Byte 1 has to be the very first byte: one space in front of it is enough for a result of 0.
  EXPECT_EQ(RecogniseSpeech(" \001Bob: hi", config_, state_.context), 0);
  EXPECT_EQ(RecogniseSpeech("\002dm3", config_, state_.context), 0);
  // Lines that are not claimed leave the kept speech line as it was.
  EXPECT_EQ(state_.context.LastSpeechLine, "");
  EXPECT_EQ(Page(), "");
}

TEST_F(ChatTest, ChatSeparatorWithinTheFirst22Positions) {
  // The separator is a colon followed by a space, and its colon may stand at position 22 at the
  // latest, counted from 1. With 21 letters in front it is at 22 and the line is claimed; with 22
  // letters it is at 23 and the line is not. In "a:b: c" the first colon has no space after it, so
  // the search goes on to the second.
  struct Case {
    std::string line;
    int16_t result;
  } cases[] = {
      {": at position 1", 1},
      {"Bob: hi", 1},
      {std::string(21, 'n') + ": at 22", 1},
      {std::string(22, 'n') + ": at 23", 0},
      {std::string(30, 'n') + ": late", 0},
      {std::string(22, 'n') + ":", 0},
      {"a:b: c", 1},
      {"no separator:here", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(RecogniseChat(c.line, config_, state_.context), c.result) << c.line;
  // The cases share one page, so it holds the claimed lines in table order and no trace of the
  // others.
  EXPECT_EQ(Page(),
            ": at position 1\r\nBob: hi\r\n" + std::string(21, 'n') + ": at 22\r\na:b: c\r\n");
}

TEST_F(ChatTest, ChatLineIsWrittenWholeAndKept) {
  EXPECT_EQ(RecogniseChat("\200Bob\x82: a<b", config_, state_.context), 1);
  EXPECT_EQ(state_.context.LastChatLine, "\200Bob\x82: a<b");
  EXPECT_EQ(
      Page(),
      "<B><FONT COLOR=#FF8000>(</FONT></B>Bob<B><FONT COLOR=#FF8000>)</FONT></B>: a&lt;b\r\n");
}

TEST_F(ChatTest, WithoutSpeechOnThePageLinesAreClaimedAndNotWritten) {
  // Without the speech flag, only the output is suppressed: the return values and both kept lines
  // are the same as with it.
  config_ = MakeConfig(0);
  EXPECT_EQ(RecogniseSpeech("\001Bob: hi", config_, state_.context), 1);
  EXPECT_EQ(RecogniseChat("Bob: hi", config_, state_.context), 1);
  EXPECT_EQ(state_.context.LastSpeechLine, "\001Bob: hi");
  EXPECT_EQ(state_.context.LastChatLine, "Bob: hi");
  EXPECT_EQ(Page(), "");
}

TEST_F(ChatTest, CountingPassWritesNothingButKeepsTheSpeechLine) {
  state_.context.pass = Pass::kCounting;
  EXPECT_EQ(RecogniseSpeech("\001Bob: hi", config_, state_.context), 1);
  EXPECT_EQ(state_.context.LastSpeechLine, "\001Bob: hi");
  EXPECT_EQ(Page(), "");
}

TEST_F(ChatTest, RepeatsAreDroppedButStillClaimed) {
  config_ = MakeConfig(kSpeechOnPage | kRepeatFilter);
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Al: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Al: gg", config_, state_.context), 1);
  // A speech line in between does not end a run of chat repeats.
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  // Only the directly preceding chat line is compared. "gg!" differs from "gg" and is written, and
  // the "gg" after it is written again because the kept line is now "gg!".
  EXPECT_EQ(RecogniseChat("Bob: gg!", config_, state_.context), 1);
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  EXPECT_EQ(Page(), "Bob: gg\r\nAl: gg\r\nBob: gg!\r\nBob: gg\r\n");
}

TEST_F(ChatTest, WithoutTheRepeatFilterEveryLineIsWritten) {
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseChat("Bob: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Al: gg", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Al: gg", config_, state_.context), 1);
  EXPECT_EQ(Page(), "Bob: gg\r\nBob: gg\r\nAl: gg\r\nAl: gg\r\n");
}

TEST_F(ChatTest, SpeechAndChatRepeatsAreKeptApart) {
  config_ = MakeConfig(kSpeechOnPage | kRepeatFilter);
  // The same words as speech and as chat are not repeats of each other.
  EXPECT_EQ(RecogniseSpeech("\001Bob: yo", config_, state_.context), 1);
  EXPECT_EQ(RecogniseChat("Bob: yo", config_, state_.context), 1);
  // RecogniseChat does not turn away a leading byte 1. The byte makes this line differ from the
  // kept "Bob: yo", and it appears on the page as a space.
  EXPECT_EQ(RecogniseChat("\001Bob: yo", config_, state_.context), 1);
  EXPECT_EQ(Page(), "Bob: yo\r\nBob: yo\r\n Bob: yo\r\n");
}

TEST_F(ChatTest, LastSpeechLineOfTheCountingPassDropsTheFirstOfTheWritingPass) {
  config_ = MakeConfig(kSpeechOnPage | kRepeatFilter);
  state_.context.pass = Pass::kCounting;
  RecogniseSpeech("\001Bob: first", config_, state_.context);
  RecogniseSpeech("\001Bob: last", config_, state_.context);
  state_.context.pass = Pass::kWriting;
  // The counting pass left "last" as the kept speech line, so this first line of the writing pass
  // counts as its repeat: it is claimed but not written. The two lines after it each differ from
  // their predecessor and are written.
  EXPECT_EQ(RecogniseSpeech("\001Bob: last", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Bob: first", config_, state_.context), 1);
  EXPECT_EQ(RecogniseSpeech("\001Bob: last", config_, state_.context), 1);
  EXPECT_EQ(Page(), "Bob: first\r\nBob: last\r\n");
}

}  // namespace
}  // namespace fragsum
