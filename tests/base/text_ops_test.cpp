/*
 * Checks the byte-string helpers for searching, cutting, reading the first byte, upper-casing and
 * testing prefixes, where positions count from 1 and 0 means not found. Expected values stand in a
 * table or in single assertions, and FailureOf turns a thrown Failure into its number, so rejected
 * arguments compare like ordinary results.
 */
#include "base/text_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/failure.h"

namespace fragsum {
namespace {

// Gives 0 when the action throws nothing; an exception of another type is not caught and reaches
// the test framework.
int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

TEST(FindTest, FirstOccurrenceOneBased) {
  struct Case {
    std::string text;
    std::string pattern;
    size_t position;
  };
  // An empty pattern is found at 1 in non-empty text but gives 0 in empty text. The strings with a
  // NUL byte state their lengths, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"abc", "", 1},
      {"", "", 0},
      {"", "a", 0},
      {"abcabc", "c", 3},
      {"abcabc", "bc", 2},
      {"abcabc", "abc", 1},
      {"abcabc", "cab", 3},
      {"abc", "abcd", 0},
      {"abc", "C", 0},  // case matters
      {"x killed y", " killed ", 2},
      {std::string("a\0b\xff", 4), std::string("\0b\xff", 3), 2},
      {"aaab", "aab", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Find(c.text, c.pattern), c.position) << c.text << " / " << c.pattern;
  }
  EXPECT_TRUE(Contains("abc", "b"));
  EXPECT_FALSE(Contains("", ""));
}

TEST(CutTest, LeftRightAndMid) {
  const std::string_view t = "abcdef";
  EXPECT_EQ(Left(t, 0), "");
  EXPECT_EQ(Left(t, 2), "ab");
  EXPECT_EQ(Left(t, 6), "abcdef");
  EXPECT_EQ(Left(t, 99), "abcdef");
  EXPECT_EQ(Right(t, 0), "");
  EXPECT_EQ(Right(t, 2), "ef");
  EXPECT_EQ(Right(t, 99), "abcdef");
  EXPECT_EQ(Mid(t, 1), "abcdef");
  EXPECT_EQ(Mid(t, 3), "cdef");
  EXPECT_EQ(Mid(t, 6), "f");
  // Position 7 is one past the last of the six bytes. Starting there or further on gives an empty
  // string, while a position below 1 is a failure.
  EXPECT_EQ(Mid(t, 7), "");
  EXPECT_EQ(Mid(t, 99), "");
  EXPECT_EQ(Mid(t, 2, 3), "bcd");
  EXPECT_EQ(Mid(t, 2, 0), "");
  EXPECT_EQ(Mid(t, 5, 10), "ef");
  EXPECT_EQ(Mid(t, 7, 1), "");
  EXPECT_EQ(Left("", 3), "");
  EXPECT_EQ(Right("", 3), "");
  EXPECT_EQ(Mid("", 1), "");
}

TEST(CutTest, ImpossibleArgumentsAreFailure5) {
  EXPECT_EQ(FailureOf([] { Left("abc", -1); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Right("abc", -1); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Mid("abc", 0); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Mid("abc", -3); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Mid("abc", 0, 1); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Mid("abc", 1, -1); }), kBadArgument);
  EXPECT_EQ(FailureOf([] { Mid("", 0); }), kBadArgument);
}

TEST(ByteTest, FirstByte) {
  EXPECT_EQ(FirstByte("A"), 65);
  EXPECT_EQ(FirstByte("\xff"), 255);
  EXPECT_EQ(FirstByte(std::string_view("\0x", 2)), 0);
  EXPECT_EQ(FailureOf([] { FirstByte(""); }), kBadArgument);
}

TEST(ByteTest, UpperCaseOnlyTouchesAToZ) {
  EXPECT_EQ(UpperCase("abc XYZ az{`@[ 09"), "ABC XYZ AZ{`@[ 09");
  EXPECT_EQ(UpperCase("\xe1\xe9\x81"), "\xe1\xe9\x81");
  EXPECT_EQ(UpperCase(""), "");
  // The length is given so that the bytes after the NUL are converted and compared too.
  EXPECT_EQ(UpperCase(std::string_view("a\0b", 3)), std::string("A\0B", 3));
}

TEST(ByteTest, StartsWith) {
  EXPECT_TRUE(StartsWith("abc", "ab"));
  EXPECT_TRUE(StartsWith("abc", ""));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_FALSE(StartsWith("abc", "b"));
}

}  // namespace
}  // namespace fragsum
