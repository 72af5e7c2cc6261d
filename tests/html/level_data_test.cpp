#include "html/level_data.h"

#include <gtest/gtest.h>

#include <string>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

namespace fragsum {
namespace {

TEST(JsonTextTest, ReadableFormShowsGlyphsAsTheirLookAlikes) {
  struct Case {
    std::string bytes;
    const char* readable;
  } cases[] = {
      {"Bob", "\"Bob\""},
      {"\x10Visor\x11", "\"[Visor]\""},                          // the orange brackets
      {"\xC6\xF2\xE1\xE7\xE7\xE5\xF2", "\"Fragger\""},           // the high half as the low
      {"\x12\x1b\x92\x9b", "\"0909\""},                          // the digit glyphs
      {"\x80\x81\x82 \x8d", "\"(=) >\""},                        // slider and arrow
      {std::string("a\x01\x0a\x0d\x7f\x8a\x00z", 8), "\"az\""},  // control bytes dropped
      {"\x1d\x1e\x1f", "\"-=-\""},                               // the bar
      {"\"\\<&>", "\"\\\"\\\\<&>\""},                            // JSON's own characters escaped
      {"\xA2\xDC", "\"\\\"\\\\\""},                              // and their coloured copies
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonReadable(out, c.bytes);
    EXPECT_EQ(out, c.readable) << c.bytes;
  }
}

#ifdef FRAGSUM_HAVE_JSON_PARSER
TEST(JsonTextTest, EveryByteComesBackFromTheName) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::string name, readable;
  AppendJsonBytes(name, bytes);
  AppendJsonReadable(readable, bytes);
  // Each character of the parsed name is the byte of the same number: one
  // UTF-8 byte below U+0080, two from there to U+00FF.
  const std::string utf8 = nlohmann::json::parse(name).get<std::string>();
  std::u32string chars;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      chars += c;
    } else if (i + 1 < utf8.size()) {
      chars += ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    }
  }
  ASSERT_EQ(chars.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(chars[b], static_cast<char32_t>(b)) << b;
  // The readable form is printable ASCII.
  for (char c : nlohmann::json::parse(readable).get<std::string>()) {
    EXPECT_TRUE(c >= 32 && c < 127) << int(c);
  }
}
#endif

}  // namespace
}  // namespace fragsum
