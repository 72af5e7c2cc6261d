#include "consoletext/console_to_html.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fragsum {

namespace {

// The replacement of every byte of the console character set, built once.
//
// Glyphs become coloured characters: dark red marks, brown digits, orange
// brackets and the orange copy of the printable range (128 and up), yellow
// dots. The four characters that HTML gives a meaning to ("&", "<", ">" and
// the double quote) are written as entities, in the printable range and in
// its coloured copy alike, so that no name or chat line can open a tag of its
// own on the page.
class ReplacementTable {
 public:
  // `html5`: for the pages of today's markup, which are UTF-8, where byte 127
  // would be a control character (and HTML5 reads it as a parse error). It
  // and its orange copy 255 are shown there as the house glyph U+2302, as a
  // DOS screen showed the byte; the level pages keep the byte itself.
  explicit ReplacementTable(bool html5) {
    const std::string blank = " ";
    const std::string dark_mark = Font("800000", "#");
    const std::string dark_dash = Font("800000", "-");
    const std::string dark_bar = Font("800000", "=");
    const std::string yellow_dot = Font("FFFF00", ".");
    const std::string open_bracket = Font("FF8000", "[");
    const std::string close_bracket = Font("FF8000", "]");

    Set(0, 1, blank);
    Set(2, 4, dark_mark);
    Set(5, 5, blank);
    Set(6, 9, dark_mark);
    Set(10, 10, blank);
    Set(11, 11, Font("FFFFFF", "#"));
    Set(12, 15, blank);
    Set(16, 16, open_bracket);
    Set(17, 17, close_bracket);
    for (int b = 18; b <= 27; ++b) table_[b] = BrownDigit(b - 18);
    Set(28, 28, blank);
    Set(29, 29, dark_dash);
    Set(30, 30, dark_bar);
    Set(31, 31, dark_dash);
    for (int b = 32; b <= 127; ++b) table_[b] = Plain(static_cast<char>(b));
    Set(128, 128, "<B>" + Font("FF8000", "(") + "</B>");
    Set(129, 129, "<B>" + Font("FF8000", "=") + "</B>");
    Set(130, 130, "<B>" + Font("FF8000", ")") + "</B>");
    Set(131, 132, dark_mark);
    Set(133, 133, yellow_dot);
    Set(134, 137, dark_mark);
    Set(138, 138, blank);
    Set(139, 139, Font("FF8000", "#"));
    Set(140, 140, blank);
    Set(141, 141, Font("FF0000", "&gt;"));
    Set(142, 143, yellow_dot);
    Set(144, 144, open_bracket);
    Set(145, 145, close_bracket);
    for (int b = 146; b <= 155; ++b) table_[b] = BrownDigit(b - 146);
    Set(156, 156, yellow_dot);
    Set(157, 157, dark_dash);
    Set(158, 158, dark_bar);
    Set(159, 159, dark_dash);
    Set(160, 160, blank);
    for (int b = 161; b <= 255; ++b) table_[b] = Font("FF8000", Plain(static_cast<char>(b - 128)));
    if (html5) {
      table_[127] = "&#8962;";
      table_[255] = Font("FF8000", table_[127]);
    }
    for (const std::string& replacement : table_) {
      longest_ = std::max(longest_, replacement.size());
    }
  }

  const std::string& operator[](unsigned char b) const { return table_[b]; }
  // The length of the longest replacement.
  size_t longest() const { return longest_; }

 private:
  static std::string Font(const char* colour, const std::string& text) {
    return std::string("<FONT COLOR=#") + colour + ">" + text + "</FONT>";
  }

  void Set(int first, int last, const std::string& replacement) {
    for (int b = first; b <= last; ++b) table_[b] = replacement;
  }

  static std::string BrownDigit(int digit) {
    return Font("804000", std::string(1, static_cast<char>('0' + digit)));
  }

  // A printable character, as an entity where HTML would read it as markup.
  static std::string Plain(char c) {
    std::string plain;
    AppendHtmlChar(plain, c);
    return plain;
  }

  std::array<std::string, 256> table_;
  size_t longest_ = 0;
};

const ReplacementTable& Replacements() {
  static const ReplacementTable table(false);
  return table;
}

const ReplacementTable& Html5Replacements() {
  static const ReplacementTable table(true);
  return table;
}

void AppendWithTable(const ReplacementTable& table, std::string& out, std::string_view text) {
  // Sized once, so that a long name's HTML form never stands in memory
  // twice while its string grows.
  size_t size = out.size();
  for (char c : text) size += table[static_cast<unsigned char>(c)].size();
  out.reserve(size);
  for (char c : text) out += table[static_cast<unsigned char>(c)];
}

void WriteWithTable(const ReplacementTable& table, TextWriter& out, std::string_view text) {
  const size_t longest = table.longest();
  size_t i = 0;
  while (i < text.size()) {
    const size_t room = std::min(TextWriter::kRoomLimit, (text.size() - i) * longest);
    char* at = out.Room(room);
    const char* last_start = at + room - longest;  // room for one more replacement
    for (; i < text.size() && at <= last_start; ++i) {
      const std::string& replacement = table[static_cast<unsigned char>(text[i])];
      std::memcpy(at, replacement.data(), replacement.size());
      at += replacement.size();
    }
    out.Commit(at);
  }
}

}  // namespace

void AppendHtmlChar(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    default:
      out += c;
  }
}

void AppendConsoleToHtml(std::string& out, std::string_view text) {
  AppendWithTable(Replacements(), out, text);
}

void WriteConsoleAsHtml(TextWriter& out, std::string_view text) {
  WriteWithTable(Replacements(), out, text);
}

void AppendConsoleToHtml5(std::string& out, std::string_view text) {
  AppendWithTable(Html5Replacements(), out, text);
}

void WriteConsoleAsHtml5(TextWriter& out, std::string_view text) {
  WriteWithTable(Html5Replacements(), out, text);
}

void WriteConsoleLineAsHtml(TextWriter& out, std::string_view text) {
  WriteConsoleAsHtml(out, text);
  out.WriteLine("");
}

std::string ConsoleToHtml(std::string_view text) {
  std::string out;
  AppendConsoleToHtml(out, text);
  return out;
}

}  // namespace fragsum
