// How numbers become text and text becomes numbers, and the checked integer
// arithmetic that every counter of the program uses.
//
// string form: a sign position ("-" below zero, else one blank) and the digits.
// print form:  the string form followed by one blank.
// bare form:   the string form without its sign position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace fragsum {

// Integer forms (for 16-bit and 32-bit values alike).
std::string IntString(int64_t value);
std::string IntPrint(int64_t value);
std::string IntBare(int64_t value);

// 4-byte float forms, by the float digit rules: seven significant digits,
// fixed notation where it fits, otherwise exponent notation ("1.5E-07").
std::string FloatString(float value);
std::string FloatPrint(float value);
std::string FloatBare(float value);

// Appending variants for hot paths and line building.
void AppendIntPrint(std::string& out, int64_t value);
void AppendIntBare(std::string& out, int64_t value);

// Range checks: failure 6 when the value does not fit.
inline int16_t Check16(int64_t value) {
  if (value < INT16_MIN || value > INT16_MAX) Fail(kOverflow);
  return static_cast<int16_t>(value);
}
inline int32_t Check32(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) Fail(kOverflow);
  return static_cast<int32_t>(value);
}

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

// A float or double stored into a 16-bit integer: rounded half to even,
// failure 6 outside -32768..32767.
int16_t RoundToInt16(double value);
// The same for a 32-bit integer.
int32_t RoundToInt32(double value);

// The numeric value at the start of a text: blanks, tabs, LF and CR skipped
// (also between the characters of a decimal number), "&H" hexadecimal, "&O"
// or "&" octal, else sign, digits, point and an E or D exponent. 0 when the
// text does not start with a number.
double TextValue(std::string_view text);

}  // namespace fragsum
