/*
 * Builds page names by joining a prefix with a fixed ending, and percent-encodes a finished name
 * byte by byte for use in a link.
 */
#include "html/page_names.h"

#include "base/number_forms.h"

namespace fragsum {

std::string OverviewPageName(std::string_view prefix) {
  std::string name(prefix);
  name += "index.htm";
  return name;
}

std::string LevelSummaryName(std::string_view prefix, int page) {
  std::string name(prefix);
  AppendIntBare(name, page);
  name += "s.htm";
  return name;
}

void AppendLinkTarget(std::string& out, std::string_view file_name) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : file_name) {
    // Without the cast a signed char above 127 is negative, and b >> 4 would index before kHex.
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '.' ||
        b == '-' || b == '_') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
}

}  // namespace fragsum
