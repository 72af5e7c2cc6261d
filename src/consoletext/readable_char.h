// The readable form of console text, where it is shown as plain characters
// (the JSON files' "text" fields, page titles): the glyphs as the characters
// they look like, control bytes left out.
#pragma once

#include <array>

namespace fragsum {

// The readable character of each console byte, 0 for none. Bytes 128 and up
// read as their low half, but for the slider ends and the arrow, which have
// looks of their own.
constexpr std::array<char, 256> ReadableCharTable() {
  std::array<char, 256> table{};
  for (int b = 32; b < 127; ++b) table[b] = static_cast<char>(b);
  for (int b : {2, 3, 4, 6, 7, 8, 9, 11}) table[b] = '#';
  for (int b : {5, 14, 15, 28}) table[b] = '.';
  table[16] = '[';
  table[17] = ']';
  for (int b = 18; b <= 27; ++b) table[b] = static_cast<char>('0' + b - 18);
  table[29] = '-';
  table[30] = '=';
  table[31] = '-';
  for (int b = 128; b < 256; ++b) table[b] = table[b - 128];
  table[128] = '(';
  table[129] = '=';
  table[130] = ')';
  table[141] = '>';
  return table;
}
inline constexpr std::array<char, 256> kReadableChars = ReadableCharTable();

// The readable character of a console byte, 0 for a control byte, which has
// none.
inline char ReadableConsoleChar(unsigned char byte) { return kReadableChars[byte]; }

}  // namespace fragsum
