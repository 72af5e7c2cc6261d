/*
 * Pins the conversions between numbers and text, the range checks and the rounding, mostly through
 * tables of an input and its exact expected result. The text tests compare whole strings, so a
 * blank in the sign position or after the number counts as much as a digit. FailureOf turns a
 * thrown Failure into its number, which lets the overflow cases be compared like ordinary values.
 */
#include "base/number_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "base/failure.h"

namespace fragsum {
namespace {

// The failure number raised by `action`, 0 when it returns normally.
int FailureOf(const std::function<void()>& action) {
  // Only Failure is turned into a number; an exception of another type leaves this helper and
  // fails the test.
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// The string form starts with a blank or a minus, the print form adds a blank at the end, and the
// bare form drops the sign altogether, so -12 gives "12". INT64_MIN is included because its
// magnitude, 9223372036854775808, doesn't fit int64_t and can't be had by negating the value.
TEST(IntFormsTest, StringPrintAndBare) {
  struct Case {
    int64_t value;
    const char* string_form;
    const char* print_form;
    const char* bare_form;
  };
  const Case cases[] = {
      {7, " 7", " 7 ", "7"},
      {0, " 0", " 0 ", "0"},
      {-12, "-12", "-12 ", "12"},
      {-5, "-5", "-5 ", "5"},
      {32767, " 32767", " 32767 ", "32767"},
      {-32768, "-32768", "-32768 ", "32768"},
      {2147483647, " 2147483647", " 2147483647 ", "2147483647"},
      {INT64_MIN, "-9223372036854775808", "-9223372036854775808 ", "9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntString(c.value), c.string_form) << c.value;
    EXPECT_EQ(IntPrint(c.value), c.print_form) << c.value;
    EXPECT_EQ(IntBare(c.value), c.bare_form) << c.value;
  }
}

// All the calls add to one string, so the text already there must survive: " 42 ", "-3 " and "17"
// join up behind "<td>".
TEST(IntFormsTest, AppendingVariantsExtendTheLine) {
  std::string line = "<td>";
  AppendIntPrint(line, 42);
  AppendIntPrint(line, -3);
  AppendIntBare(line, -17);
  EXPECT_EQ(line, "<td> 42 -3 17");
}

// Values are cut to seven significant digits, without trailing zeros. Below 1, the fixed form is
// kept while seven decimal places are enough: 0.0123 stays " .0123", but 0.012345678 rounds to
// 1234568 and would need eight places (.01234568), so it takes an exponent. On the large side
// 9999999 still fits in seven digits and 1e7 doesn't.
TEST(FloatFormsTest, StringFormByTheDigitRules) {
  struct Case {
    float value;
    const char* string_form;
  };
  const Case cases[] = {
      // Fixed notation, n + e of 1 or more.
      {1234567.0f, " 1234567"},
      {1000.0f, " 1000"},
      {12.5f, " 12.5"},
      {45.45454f, " 45.45454"},
      {1.0f, " 1"},
      {9999999.0f, " 9999999"},
      {-32768.0f, "-32768"},
      {1.2345678f, " 1.234568"},
      // Fixed notation, n + e of 0 or less: no zero before the point.
      {0.5f, " .5"},
      {0.05f, " .05"},
      {0.00001f, " .00001"},
      {0.0000001f, " .0000001"},
      {0.0123f, " .0123"},
      {0.1f, " .1"},
      {2.0f / 3.0f, " .6666667"},
      {0.12345678f, " .1234568"},
      // Exponent notation.
      {1e7f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {0.00000015f, " 1.5E-07"},
      {1e-8f, " 1E-08"},
      {3.4e38f, " 3.4E+38"},
      {0.012345678f, " 1.234568E-02"},
      {1.0e-45f, " 1.401298E-45"},  // the smallest denormal
      // Zero of either sign.
      {0.0f, " 0"},
      {-0.0f, " 0"},
      // Negative values take the minus sign position.
      {-12.5f, "-12.5"},
      {-0.5f, "-.5"},
      {-1e7f, "-1E+07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatString(c.value), c.string_form) << c.value;
  }
}

// The carry must also raise the exponent before the notation is chosen. For 1e-6f, 9999999
// followed by 9 becomes a single 1 at E-06, which fits the fixed form; left as seven nines it
// would need 13 decimal places.
TEST(FloatFormsTest, SevenNinesCarryToOneDecimalPlaceHigher) {
  // Each of these floats expands to seven nines and an 8th digit of 5 or
  // more; the carry leaves the single digit 1 one place higher.
  struct Case {
    float value;
    const char* string_form;
  };
  const Case cases[] = {
      {1e-6f, " .000001"},  // 9.999999974752427E-07
      {1e-5f, " .00001"},   // 9.999999747378752E-06
      {1e38f, " 1E+38"},    // 9.999999680285692E+37
      {1e-32f, " 1E-32"},   // 9.999999502738311E-33 (8th digit exactly 5)
      {-1e-6f, "-.000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatString(c.value), c.string_form) << c.value;
  }
}

// nextafter gives the floats directly beside 1, the closest cases on either side that the type can
// hold.
TEST(FloatFormsTest, OnlyTheEighthDigitDecides) {
  // 0.99999994 (the float below 1) has the digits 9999999 and 4: no carry.
  EXPECT_EQ(FloatString(std::nextafter(1.0f, 0.0f)), " .9999999");
  // 1.0000001 (the float above 1) is 1.00000011920929: 1000000 then 1.
  EXPECT_EQ(FloatString(std::nextafter(1.0f, 2.0f)), " 1");
  // 16777215 has eight digits; the 8th, 5, rounds away from zero.
  EXPECT_EQ(FloatString(16777215.0f), " 1.677722E+07");
}

// Zero keeps its sign blank in the print form, and the bare form of -12.5 can't be told from that
// of 12.5.
TEST(FloatFormsTest, PrintAndBareForms) {
  EXPECT_EQ(FloatString(0.5f), " .5");
  EXPECT_EQ(FloatPrint(0.5f), " .5 ");
  EXPECT_EQ(FloatBare(0.5f), ".5");
  EXPECT_EQ(FloatPrint(-12.5f), "-12.5 ");
  EXPECT_EQ(FloatBare(-12.5f), "12.5");
  EXPECT_EQ(FloatPrint(0.0f), " 0 ");
  EXPECT_EQ(FloatBare(1e7f), "1E+07");
}

// Infinity and NaN have no digits to print, so formatting raises a failure instead of returning a
// word for them.
TEST(FloatFormsTest, ValueWithoutDigitsIsOverflow) {
  EXPECT_EQ(FailureOf([] { FloatString(std::numeric_limits<float>::infinity()); }), kOverflow);
  EXPECT_EQ(FailureOf([] { FloatPrint(std::numeric_limits<float>::quiet_NaN()); }), kOverflow);
}

// Each limit must come back unchanged and the value one past it must fail. The LL is needed
// because the minus in -2147483648 applies to 2147483648, which is already too large for a 32-bit
// int.
TEST(RangeCheckTest, Check16AndCheck32) {
  EXPECT_EQ(Check16(32767), 32767);
  EXPECT_EQ(Check16(-32768), -32768);
  EXPECT_EQ(FailureOf([] { Check16(32768); }), kOverflow);
  EXPECT_EQ(FailureOf([] { Check16(-32769); }), kOverflow);
  EXPECT_EQ(Check32(2147483647), 2147483647);
  EXPECT_EQ(Check32(-2147483648LL), INT32_MIN);
  EXPECT_EQ(FailureOf([] { Check32(2147483648LL); }), kOverflow);
  EXPECT_EQ(FailureOf([] { Check32(-2147483649LL); }), kOverflow);
}

// A tie goes to the even side, so 2.5 and 1.5 both give 2. Near 1e15 a double still has steps of
// 0.125, so 1e15 + 0.5 is an exact tie and falls back to the even 1e15.
TEST(RoundingTest, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    double rounded;
  };
  const Case cases[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {-0.5, 0},        {1.5, 2},
      {2.4, 2}, {2.6, 3}, {-2.6, -3}, {7, 7},     {0, 0},   {32767.5, 32768}, {1e15 + 0.5, 1e15},
  };
  for (const Case& c : cases) {
    // A result of negative zero for -0.5 would pass too, since it compares equal to 0.
    EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
  }
}

// The range applies to the rounded value, which makes the two ends differ: 32767.5 ties up to the
// even 32768 and overflows, while -32768.5 ties to the even -32768 and fits.
TEST(RoundingTest, RoundToInt16) {
  EXPECT_EQ(RoundToInt16(2.5), 2);
  EXPECT_EQ(RoundToInt16(3.5), 4);
  EXPECT_EQ(RoundToInt16(-2.5), -2);
  EXPECT_EQ(RoundToInt16(32767.4), 32767);
  EXPECT_EQ(RoundToInt16(-32768.5), -32768);  // to the even neighbour, inside the range
  EXPECT_EQ(FailureOf([] { RoundToInt16(32767.5); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt16(-32769); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt16(40000); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt16(std::nan("")); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt16(HUGE_VAL); }), kOverflow);
}

// The ends differ here for the same reason as with 16 bits; a double holds these halves exactly,
// so they are true ties.
TEST(RoundingTest, RoundToInt32) {
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(-7.5), -8);
  EXPECT_EQ(RoundToInt32(2147483647.0), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-2147483648.5), INT32_MIN);
  EXPECT_EQ(FailureOf([] { RoundToInt32(2147483647.5); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt32(-2147483649.0); }), kOverflow);
  EXPECT_EQ(FailureOf([] { RoundToInt32(std::nan("")); }), kOverflow);
}

// Reading stops at the first byte that can't continue the number, and what came before counts:
// "&H1G" is 1, "&18" is octal 1, and "1E+" is 1 because the exponent has no digits. Blanks and
// tabs inside a decimal number are skipped, so "3 4x5" is 34.
TEST(TextValueTest, LongestLeadingNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HFFFF", 65535},
      {"&H1G", 1},
      {"&H", 0},
      {"&H 1", 0},  // no blanks inside a hexadecimal number
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&9", 0},
      {"  &H10", 16},
      {"  12abc", 12},
      {"abc", 0},
      {"", 0},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"1d-2", 0.01},
      {"2.5E+1", 25},
      {"1 000", 1000},
      {"\t\r\n 42", 42},
      {"4\t2", 42},
      {"- 5", -5},
      {"-5", -5},
      {"+5", 5},
      {"-.5", -0.5},
      {".5", 0.5},
      {"5.", 5},
      {"1.2.3", 1.2},
      {"1E", 1},
      {"1E+", 1},
      {"1Ex", 1},
      {"1 E 2", 100},
      {"1E- 2", 0.01},
      {".", 0},
      {"-", 0},
      {"E5", 0},
      {"12,34", 12},
      {"3 4x5", 34},
      {"007", 7},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
  };
  for (const Case& c : cases) {
    // The doubles are compared exactly, so 0.1 and the 30-digit number must give the very double
    // the compiler makes of the literal; an error in the last bit fails.
    EXPECT_EQ(TextValue(c.text), c.value) << "text: " << c.text;
  }
}

// An exponent out of range is no failure at this stage; the infinite value is refused once it is
// rounded to an integer, as the HUGE_VAL case of RoundToInt16 shows.
TEST(TextValueTest, HugeExponentGivesAnInfiniteValue) {
  EXPECT_EQ(TextValue("1E999"), HUGE_VAL);
  EXPECT_EQ(TextValue("1E-999"), 0.0);
}

}  // namespace
}  // namespace fragsum
