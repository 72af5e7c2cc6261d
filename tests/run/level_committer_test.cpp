// The committer's ordering rule on fake levels read ahead: what is taken
// over, what is read again in turn, and when the boundary's failure is the
// run's.
#include "run/level_committer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/failure.h"

namespace fragsum {
namespace {

const char* Name(Commit commit) {
  switch (commit) {
    case Commit::kTakeOver:
      return "take over";
    case Commit::kReadInTurn:
      return "read in turn";
    case Commit::kRaiseBoundaryFailure:
      return "raise the boundary's failure";
  }
  return "?";
}

struct FakeLevel {
  FakeLevel(int16_t i = 3, Outcome o = Outcome::kBegun, std::string speech = "",
            std::string chat = "", bool f = false)
      : index(i), outcome(o), first_speech(std::move(speech)), first_chat(std::move(chat)),
        failed(f) {}
  int16_t index;  // the number it was read under
  Outcome outcome;
  std::string first_speech, first_chat;
  bool failed;  // its reading met a failure
};

// Fills `unit` as a thread that read `fake` would have.
const LevelUnit& Unit(const FakeLevel& fake, LevelUnit&& unit = LevelUnit()) {
  unit.index = fake.index;
  unit.outcome = fake.outcome;
  if (fake.outcome == Outcome::kFailedAtBoundary || fake.failed) {
    unit.failure = std::make_exception_ptr(Failure{kOverflow, "16 bits"});
  }
  unit.first_speech = fake.first_speech;
  unit.first_chat = fake.first_chat;
  return unit;
}

TEST(LevelCommitterTest, WritingPassTakesOverOnlyALevelReadAsTheRunWouldReadIt) {
  const std::string last_speech = "Ann: gg";
  const std::string last_chat = "Bob: hi";
  struct Case {
    const char* what;
    FakeLevel level;
    int16_t run_level;  // the level the run stands in
    bool repeat_filter;
    Commit expected;
  } cases[] = {
      {"the next level", {}, 2, true, Commit::kTakeOver},
      {"read under another number", {}, 1, true, Commit::kReadInTurn},
      {"read under a number the run has passed", {}, 3, true, Commit::kReadInTurn},
      {"no level begins there", {3, Outcome::kNoLevel}, 2, true, Commit::kReadInTurn},
      {"its reading was given up", {3, Outcome::kNotRead}, 2, true, Commit::kReadInTurn},
      {"its boundary failed", {3, Outcome::kFailedAtBoundary}, 2, true,
       Commit::kRaiseBoundaryFailure},
      {"a failed boundary under another number", {3, Outcome::kFailedAtBoundary}, 1, true,
       Commit::kReadInTurn},
      {"its first speech repeats the last", {3, Outcome::kBegun, "Ann: gg"}, 2, true,
       Commit::kReadInTurn},
      {"its first chat repeats the last", {3, Outcome::kBegun, "", "Bob: hi"}, 2, true,
       Commit::kReadInTurn},
      {"a repeat, with the filter off", {3, Outcome::kBegun, "Ann: gg", "Bob: hi"}, 2, false,
       Commit::kTakeOver},
      {"first lines that differ", {3, Outcome::kBegun, "Ann: gl", "Bob: ho"}, 2, true,
       Commit::kTakeOver},
      {"the first level", {0}, -1, true, Commit::kTakeOver},
      // A thread raises no failure of its own: the run reads the level and
      // meets the failure where it meets it, if it does.
      {"its reading met a failure", {3, Outcome::kBegun, "", "", true}, 2, true,
       Commit::kReadInTurn},
  };
  for (const Case& c : cases) {
    CommitPoint at;
    at.level_index = c.run_level;
    at.level_table_size = 10;
    at.repeat_filter = c.repeat_filter;
    at.last_speech = &last_speech;
    at.last_chat = &last_chat;
    const Commit got = DecideWriting(Unit(c.level), at);
    EXPECT_EQ(got, c.expected) << c.what << ": " << Name(got);
  }
}

TEST(LevelCommitterTest, CountingPassTakesOverALevelUnderTheNumberTheRunGivesIt) {
  struct Case {
    const char* what;
    FakeLevel level;
    int16_t run_level;
    size_t table_size;
    Commit expected;
  } cases[] = {
      {"the next level", {}, 2, 10, Commit::kTakeOver},
      // A separator that began no level: the levels after it come one
      // number lower, and are taken over under the run's number.
      {"read one number higher", {4}, 2, 10, Commit::kTakeOver},
      {"a number past the level list", {9}, 9, 10, Commit::kReadInTurn},
      {"its boundary failed", {3, Outcome::kFailedAtBoundary}, 2, 10,
       Commit::kRaiseBoundaryFailure},
      {"a failed boundary under another number", {4, Outcome::kFailedAtBoundary}, 2, 10,
       Commit::kReadInTurn},
      {"no level begins there", {3, Outcome::kNoLevel}, 2, 10, Commit::kReadInTurn},
      {"its reading was given up", {3, Outcome::kNotRead}, 2, 10, Commit::kReadInTurn},
      // The repeat filter plays no part in the counting pass.
      {"a first speech line that repeats", {3, Outcome::kBegun, "Ann: gg"}, 2, 10,
       Commit::kTakeOver},
      // The counting pass writes no file: a failure is raised where it struck.
      {"its reading met a failure", {3, Outcome::kBegun, "", "", true}, 2, 10, Commit::kTakeOver},
  };
  const std::string last = "Ann: gg";
  for (const Case& c : cases) {
    CommitPoint at;
    at.level_index = c.run_level;
    at.level_table_size = c.table_size;
    at.repeat_filter = true;
    at.last_speech = &last;
    at.last_chat = &last;
    const Commit got = DecideCounting(Unit(c.level), at);
    EXPECT_EQ(got, c.expected) << c.what << ": " << Name(got);
  }
}

}  // namespace
}  // namespace fragsum
