#include "base/number_forms.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/failure.h"

namespace fragsum {

namespace {

// Appends the decimal digits of the magnitude of `value`, without a sign.
void AppendMagnitude(std::string& out, int64_t value) {
  uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, magnitude);
  out.append(digits, result.ptr);
}

// Appends the float's digits by the float digit rules, without the sign
// position: seven significant digits, rounded on the 8th digit of the
// correctly rounded 16-digit expansion, in fixed notation where it fits.
void AppendFloatDigits(std::string& out, float value) {
  // A whole number of at most seven digits has no digit to round and no
  // exponent: its digits are those of the integer.
  const float magnitude = std::fabs(value);
  if (magnitude < 1e7f && magnitude == std::floor(magnitude)) {
    AppendMagnitude(out, static_cast<int64_t>(magnitude));
    return;
  }
  char expansion[40];
  // "d.ddddddddddddddde[+-]xx": 16 significant digits.
  std::snprintf(expansion, sizeof expansion, "%.15e", std::fabs(static_cast<double>(value)));
  char digits[8];
  digits[0] = expansion[0];
  for (int i = 1; i < 8; ++i) digits[i] = expansion[i + 1];
  int exponent = std::atoi(expansion + 18);  // power of ten of the first digit

  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits[0] = '1';
      ++exponent;
    }
  }
  int n = 7;
  while (n > 1 && digits[n - 1] == '0') --n;
  // The value is the integer digits[0..n) times ten to the power e.
  const int e = exponent - n + 1;

  if (e >= -7 && e <= 7 && n + e <= 7) {
    if (n + e >= 1) {
      if (e >= 0) {
        out.append(digits, n);
        out.append(e, '0');
      } else {
        out.append(digits, n + e);
        out.push_back('.');
        out.append(digits + n + e, -e);
      }
    } else {
      out.push_back('.');
      out.append(-(n + e), '0');
      out.append(digits, n);
    }
    return;
  }

  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('E');
  const int q = exponent;
  out.push_back(q < 0 ? '-' : '+');
  const int q_abs = q < 0 ? -q : q;
  if (q_abs < 10) out.push_back('0');
  AppendMagnitude(out, q_abs);
}

void AppendFloatString(std::string& out, float value) {
  if (value == 0) {
    out.append(" 0");
    return;
  }
  // An infinite or undefined value has no digits: it only arises from an
  // overflowed computation.
  if (!std::isfinite(value)) Fail(kOverflow);
  out.push_back(value < 0 ? '-' : ' ');
  AppendFloatDigits(out, value);
}

bool IsTextBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The value of the digits of base `base` from `pos` on, up to the first byte
// that is not such a digit. No blanks are skipped.
double RadixValue(std::string_view text, size_t pos, int base) {
  double value = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = DigitValue(text[pos]);
    if (digit >= base) break;
    value = value * base + digit;
  }
  return value;
}

}  // namespace

std::string IntString(int64_t value) {
  std::string out;
  out.push_back(value < 0 ? '-' : ' ');
  AppendMagnitude(out, value);
  return out;
}

std::string IntPrint(int64_t value) {
  std::string out;
  AppendIntPrint(out, value);
  return out;
}

std::string IntBare(int64_t value) {
  std::string out;
  AppendMagnitude(out, value);
  return out;
}

void AppendIntPrint(std::string& out, int64_t value) {
  out.push_back(value < 0 ? '-' : ' ');
  AppendMagnitude(out, value);
  out.push_back(' ');
}

void AppendIntBare(std::string& out, int64_t value) { AppendMagnitude(out, value); }

std::string FloatString(float value) {
  std::string out;
  AppendFloatString(out, value);
  return out;
}

std::string FloatPrint(float value) {
  std::string out;
  AppendFloatString(out, value);
  out.push_back(' ');
  return out;
}

std::string FloatBare(float value) {
  std::string out;
  AppendFloatString(out, value);
  out.erase(0, 1);
  return out;
}

double RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  if (fraction < 0.5) return lower;
  if (fraction > 0.5) return lower + 1;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

int16_t RoundToInt16(double value) {
  const double rounded = RoundHalfEven(value);
  // Written so that an undefined value fails too.
  if (!(rounded >= INT16_MIN && rounded <= INT16_MAX)) Fail(kOverflow);
  return static_cast<int16_t>(rounded);
}

int32_t RoundToInt32(double value) {
  const double rounded = RoundHalfEven(value);
  if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) Fail(kOverflow);
  return static_cast<int32_t>(rounded);
}

double TextValue(std::string_view text) {
  const size_t size = text.size();
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < size && IsTextBlank(text[pos])) ++pos;
  };
  skip_blanks();
  if (pos < size && text[pos] == '&') {
    if (pos + 1 < size && (text[pos + 1] == 'H' || text[pos + 1] == 'h')) {
      return RadixValue(text, pos + 2, 16);
    }
    if (pos + 1 < size && (text[pos + 1] == 'O' || text[pos + 1] == 'o')) {
      return RadixValue(text, pos + 2, 8);
    }
    return RadixValue(text, pos + 1, 8);
  }

  // The decimal number is gathered without its blanks and converted whole, so
  // that the value is the correctly rounded one.
  thread_local std::string number;
  number.clear();
  bool negative = false;
  if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
    skip_blanks();
  }
  bool any_digit = false;
  bool seen_point = false;
  while (pos < size) {
    const char c = text[pos];
    if (c >= '0' && c <= '9') {
      number.push_back(c);
      any_digit = true;
    } else if (c == '.' && !seen_point) {
      number.push_back(c);
      seen_point = true;
    } else {
      break;
    }
    ++pos;
    skip_blanks();
  }
  if (!any_digit) return 0;
  if (pos < size &&
      (text[pos] == 'E' || text[pos] == 'e' || text[pos] == 'D' || text[pos] == 'd')) {
    ++pos;
    skip_blanks();
    char exponent_sign = '+';
    if (pos < size && (text[pos] == '+' || text[pos] == '-')) {
      exponent_sign = text[pos];
      ++pos;
      skip_blanks();
    }
    const size_t mantissa_end = number.size();
    number.push_back('e');
    number.push_back(exponent_sign);
    bool exponent_digit = false;
    while (pos < size && text[pos] >= '0' && text[pos] <= '9') {
      number.push_back(text[pos]);
      exponent_digit = true;
      ++pos;
      skip_blanks();
    }
    // An exponent letter without digits does not belong to the number.
    if (!exponent_digit) number.resize(mantissa_end);
  }
  const double value = std::strtod(number.c_str(), nullptr);
  return negative ? -value : value;
}

}  // namespace fragsum
