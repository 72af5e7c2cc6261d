// Text operations over byte strings. Positions are 1-based; comparison is
// byte-wise and case-sensitive.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fragsum {

// Position of the first occurrence of `pattern` in `text`, 0 when none. An
// empty pattern is found at position 1 of any non-empty text; nothing is
// found in an empty text.
size_t Find(std::string_view text, std::string_view pattern);

inline bool Contains(std::string_view text, std::string_view pattern) {
  return Find(text, pattern) != 0;
}

// left n, right n, from position p, from position p for n bytes. A negative
// n or a p below 1 is failure 5.
std::string_view Left(std::string_view text, long n);
std::string_view Right(std::string_view text, long n);
std::string_view Mid(std::string_view text, long p);
std::string_view Mid(std::string_view text, long p, long n);

// The byte at position 1; failure 5 for the empty text.
unsigned char FirstByte(std::string_view text);

// Bytes "a" to "z" become "A" to "Z"; every other byte stays.
std::string UpperCase(std::string_view text);

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace fragsum
