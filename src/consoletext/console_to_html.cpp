#include "consoletext/console_to_html.h"

#include <array>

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
  ReplacementTable() {
    const std::string blank = " ";
    const std::string dark_mark = Font("800000", "#");
    const std::string dark_dash = Font("800000", "-");
    const std::string dark_bar = Font("800000", "=");
    const std::string yellow_dot = Font("FFFF00", ".");
    const std::string open_bracket = Font("FF8000", "[");
    const std::string close_bracket = Font("FF8000", "]");

    for (int b = 0; b < 256; ++b) {
      std::string& r = table_[b];
      if (b >= 32 && b <= 127) {
        r = Plain(static_cast<char>(b));
      } else if (b >= 161) {
        r = Font("FF8000", Plain(static_cast<char>(b - 128)));
      } else if (b >= 18 && b <= 27) {
        r = Font("804000", std::string(1, static_cast<char>('0' + (b - 18))));
      } else if (b >= 146 && b <= 155) {
        r = Font("804000", std::string(1, static_cast<char>('0' + (b - 146))));
      } else {
        switch (b) {
          case 2: case 3: case 4: case 6: case 7: case 8: case 9:
          case 131: case 132: case 134: case 135: case 136: case 137:
            r = dark_mark;
            break;
          case 11:
            r = Font("FFFFFF", "#");
            break;
          case 16: case 144:
            r = open_bracket;
            break;
          case 17: case 145:
            r = close_bracket;
            break;
          case 29: case 31: case 157: case 159:
            r = dark_dash;
            break;
          case 30: case 158:
            r = dark_bar;
            break;
          case 128:
            r = "<B>" + Font("FF8000", "(") + "</B>";
            break;
          case 129:
            r = "<B>" + Font("FF8000", "=") + "</B>";
            break;
          case 130:
            r = "<B>" + Font("FF8000", ")") + "</B>";
            break;
          case 133: case 142: case 143: case 156:
            r = yellow_dot;
            break;
          case 139:
            r = Font("FF8000", "#");
            break;
          case 141:
            r = Font("FF0000", "&gt;");
            break;
          default:  // 0, 1, 5, 10, 12 to 15, 28, 138, 140, 160
            r = blank;
            break;
        }
      }
    }
  }

  const std::string& operator[](unsigned char b) const { return table_[b]; }

 private:
  static std::string Font(const char* colour, const std::string& text) {
    return std::string("<FONT COLOR=#") + colour + ">" + text + "</FONT>";
  }

  static std::string Plain(char c) {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '"':
        return "&quot;";
      default:
        return std::string(1, c);
    }
  }

  std::array<std::string, 256> table_;
};

const ReplacementTable& Replacements() {
  static const ReplacementTable table;
  return table;
}

}  // namespace

void AppendConsoleToHtml(std::string& out, std::string_view text) {
  const ReplacementTable& table = Replacements();
  for (char c : text) out += table[static_cast<unsigned char>(c)];
}

std::string ConsoleToHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendConsoleToHtml(out, text);
  return out;
}

}  // namespace fragsum
