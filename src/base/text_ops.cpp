/*
 * Searches, slices and upper-cases byte strings, using 1-based positions in which 0 means not
 * found. The slices are views into the caller's text, so that text must outlive them.
 */
#include "base/text_ops.h"

#include <cstring>

#include "base/failure.h"

namespace fragsum {

size_t Find(std::string_view text, std::string_view pattern) {
  if (text.empty()) return 0;
  if (pattern.empty()) return 1;
  const void* hit = memmem(text.data(), text.size(), pattern.data(), pattern.size());
  // Offset plus 1 is the position: "=" in "least=5" has offset 5 and position 6, so Mid from 6 + 1
  // yields "5".
  return hit == nullptr ? 0 : static_cast<const char*>(hit) - text.data() + 1;
}

std::string_view Left(std::string_view text, long n) {
  if (n < 0) Fail(kBadArgument);
  return text.substr(0, static_cast<size_t>(n));
}

std::string_view Right(std::string_view text, long n) {
  if (n < 0) Fail(kBadArgument);
  const size_t count = static_cast<size_t>(n);
  return count >= text.size() ? text : text.substr(text.size() - count);
}

std::string_view Mid(std::string_view text, long p) {
  if (p < 1) Fail(kBadArgument);
  const size_t start = static_cast<size_t>(p) - 1;
  // substr throws when its start lies past the end, so such a start is turned into an empty view
  // at the end.
  return start >= text.size() ? text.substr(text.size()) : text.substr(start);
}

std::string_view Mid(std::string_view text, long p, long n) {
  if (p < 1 || n < 0) Fail(kBadArgument);
  const size_t start = static_cast<size_t>(p) - 1;
  return start >= text.size() ? text.substr(text.size())
                              : text.substr(start, static_cast<size_t>(n));
}

unsigned char FirstByte(std::string_view text) {
  if (text.empty()) Fail(kBadArgument);
  return static_cast<unsigned char>(text[0]);
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace fragsum
