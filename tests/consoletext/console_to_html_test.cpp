/*
 * Checks the conversion of console bytes to HTML against an expected table built here
 * independently of the converter. The table maps spans of byte values to rules, and one test walks
 * it in order, comparing the converter's output for each of the 256 single bytes. Other tests
 * compare the HTML5 form with the plain one, run multi-byte strings, check that appending keeps
 * earlier output, and pin the longest replacement.
 */
#include "consoletext/console_to_html.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fragsum {
namespace {

// Inserts the text unescaped, so a caller passing a markup character must give its entity, as the
// row for byte 141 does with "&gt;".
std::string Font(const std::string& colour, const std::string& text) {
  return "<FONT COLOR=#" + colour + ">" + text + "</FONT>";
}

// The conversion table written out as ranges of byte values, each with the
// rule that gives its replacement.
struct Range {
  // Both ends are inclusive.
  int first, last;
  // Receives the byte value itself, not its offset within the range.
  std::function<std::string(int)> replacement;
};

// Also serves the high half once 128 is subtracted: byte 188 becomes 60, '<', and so yields "&lt;"
// inside the orange font.
std::string Same(int b) {
  switch (b) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
  }
  return std::string(1, static_cast<char>(b));
}

std::vector<Range> ConversionTable() {
  // The inner lambda copies the text, so each rule owns its string after this function returns.
  auto fixed = [](std::string text) { return [text](int) { return text; }; };
  auto blank = fixed(" ");
  auto mark = fixed(Font("800000", "#"));
  auto dash = fixed(Font("800000", "-"));
  auto bar = fixed(Font("800000", "="));
  auto dot = fixed(Font("FFFF00", "."));
  // With zero at 18, byte 27 gives 27 - 18 = 9; the second run starts at 146, so 155 gives 9 too.
  auto brown_digit = [](int zero) {
    return [zero](int b) { return Font("804000", std::to_string(b - zero)); };
  };
  // Rows must stay ascending without gaps or overlaps, since the walk below checks each start
  // against the previous end.
  return {
      {0, 1, blank},
      {2, 4, mark},
      {5, 5, blank},
      {6, 9, mark},
      {10, 10, blank},
      {11, 11, fixed(Font("FFFFFF", "#"))},
      {12, 15, blank},
      {16, 16, fixed(Font("FF8000", "["))},
      {17, 17, fixed(Font("FF8000", "]"))},
      {18, 27, brown_digit(18)},
      {28, 28, blank},
      {29, 29, dash},
      {30, 30, bar},
      {31, 31, dash},
      {32, 127, Same},
      {128, 128, fixed("<B>" + Font("FF8000", "(") + "</B>")},
      {129, 129, fixed("<B>" + Font("FF8000", "=") + "</B>")},
      {130, 130, fixed("<B>" + Font("FF8000", ")") + "</B>")},
      {131, 132, mark},
      {133, 133, dot},
      {134, 137, mark},
      {138, 138, blank},
      {139, 139, fixed(Font("FF8000", "#"))},
      {140, 140, blank},
      {141, 141, fixed(Font("FF0000", "&gt;"))},
      {142, 143, dot},
      {144, 144, fixed(Font("FF8000", "["))},
      {145, 145, fixed(Font("FF8000", "]"))},
      {146, 155, brown_digit(146)},
      {156, 156, dot},
      {157, 157, dash},
      {158, 158, bar},
      {159, 159, dash},
      {160, 160, blank},
      {161, 255, [](int b) { return Font("FF8000", Same(b - 128)); }},
  };
}

TEST(ConsoleToHtmlTest, EveryByteByTheTable) {
  // The lowest byte not yet covered: after the row 2 to 4 it is 5, where the next row must start.
  int next = 0;
  for (const Range& range : ConversionTable()) {
    ASSERT_EQ(range.first, next) << "the ranges must cover every byte once";
    for (int b = range.first; b <= range.last; ++b) {
      EXPECT_EQ(ConsoleToHtml(std::string(1, static_cast<char>(b))), range.replacement(b))
          << "byte " << b;
    }
    next = range.last + 1;
  }
  // Catches a table that stops early, which the check inside the loop cannot see.
  EXPECT_EQ(next, 256);
}

// Today's pages take every form of the table but for byte 127 and its
// orange copy 255, a control character in a UTF-8 page: the house glyph.
TEST(ConsoleToHtmlTest, Html5FormsDifferOnlyForByte127) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    // Fresh for each byte, because the call appends.
    std::string html5;
    AppendConsoleToHtml5(html5, byte);
    if (b == 127) {
      EXPECT_EQ(html5, "&#8962;");
    } else if (b == 255) {
      EXPECT_EQ(html5, Font("FF8000", "&#8962;"));
    } else {
      EXPECT_EQ(html5, ConsoleToHtml(byte));
    }
  }
}

// Octal escapes appear where a hex digit follows, since a hex escape would swallow the 'B' of
// "Bob". The input holding a zero byte needs its explicit length, or the string would end at "a".
TEST(ConsoleToHtmlTest, Examples) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"Bob", "Bob"},
      {"Bob<>&\"", "Bob&lt;&gt;&amp;&quot;"},
      {"\x1b", Font("804000", "9")},
      {"\x1c", " "},
      {"\x12", Font("804000", "0")},
      {"\x1a", Font("804000", "8")},
      {"\x92", Font("804000", "0")},
      {"\x9b", Font("804000", "9")},
      {"\x1d\x1e\x1e\x1f",
       Font("800000", "-") + Font("800000", "=") + Font("800000", "=") + Font("800000", "-")},
      {"\xc1", Font("FF8000", "A")},
      {"\xbc", Font("FF8000", "&lt;")},
      {"\xbe", Font("FF8000", "&gt;")},
      {"\xa6", Font("FF8000", "&amp;")},
      {"\xa2", Font("FF8000", "&quot;")},
      {"\x8d", Font("FF0000", "&gt;")},
      {"\xff", Font("FF8000", "\x7f")},
      {"\x7f", "\x7f"},
      {"\t", Font("800000", "#")},
      {std::string("a\0b", 3), "a b"},
      {"a\001\012b", "a  b"},
      {"\220Bob\221", Font("FF8000", "[") + "Bob" + Font("FF8000", "]")},
      {"\x80\x81\x82",
       "<B><FONT COLOR=#FF8000>(</FONT></B><B><FONT COLOR=#FF8000>=</FONT></B>"
       "<B><FONT COLOR=#FF8000>)</FONT></B>"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConsoleToHtml(c.in), c.out) << "input [" << c.in << "]";
}

TEST(ConsoleToHtmlTest, AppendKeepsWhatIsThere) {
  std::string out = "<PRE>";
  AppendConsoleToHtml(out, "a<b");
  EXPECT_EQ(out, "<PRE>a&lt;b");
}

// The bold bytes 128 to 130 reach this: 20 for the opening font tag, 1 character, 7 to close it
// and 7 for the bold pair. An orange "&quot;" comes to 33.
TEST(ConsoleToHtmlTest, LongestReplacementIsThirtyFiveBytes) {
  size_t longest = 0;
  for (int b = 0; b < 256; ++b) {
    longest = std::max(longest, ConsoleToHtml(std::string(1, static_cast<char>(b))).size());
  }
  EXPECT_EQ(longest, 35u);
}

}  // namespace
}  // namespace fragsum
