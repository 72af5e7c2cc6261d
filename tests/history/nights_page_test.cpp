// The page and the JSON file of the nights: every byte of a log's or a
// player's name is text (never markup), an overview's name is a link target
// that stays inside its attribute, a night without an overview of its own is
// not linked, and the JSON file gives the bytes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
#define FRAGSUM_HAVE_JSON_PARSER 1
#endif

#include "consoletext/console_to_html.h"
#include "history/nights_page.h"
#include "html/report_fixture.h"

namespace fragsum {
namespace {

std::string EveryByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

std::vector<Night> TwoNights() {
  Night linked;
  linked.log = 2;
  linked.name = EveryByte();
  linked.overview = "a b<\"x index.htm";
  linked.first_run = "2027-01-02";
  linked.last_run = "2027-01-03";
  linked.played = 1;
  linked.players = 2;
  linked.kills = 3;
  linked.best = {{7, EveryByte(), 3, 4, 1}, {8, "Bob", -1, 0, 2}};
  Night unlinked;
  unlinked.log = 1;
  unlinked.name = "old.log";
  unlinked.first_run = "2027-01-01";
  unlinked.last_run = "2027-01-01";
  return {linked, unlinked};
}

TEST(NightsPageTest, NamesOfEveryByteAreTextAndOnlyAnOwnOverviewIsLinked) {
  const std::vector<Night> nights = TwoNights();
  NightsInput input{"2027-01-03", true, &nights};
  TempDir dir;
  const std::string page = CapturePage(dir, [&](TextWriter& out) { WriteNightsPage(out, input); });
  std::string shown;
  AppendConsoleToHtml5(shown, EveryByte());
  EXPECT_NE(page.find("<h2>2027-01-02 <a href=\"a%20b%3C%22x%20index.htm\">" + shown + "</a></h2>"),
            std::string::npos);
  EXPECT_NE(page.find("1 level with players, 2 players, 3 kills; read again on 2027-01-03"),
            std::string::npos);
  EXPECT_NE(page.find("<li><b>" + shown + "</b> 3 frags (4 kills, 1 death)</li>"), std::string::npos);
  EXPECT_NE(page.find("<li><b>Bob</b> -1 frags (0 kills, 2 deaths)</li>"), std::string::npos);
  EXPECT_NE(page.find("<h2>2027-01-01 old.log</h2>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"ratings.htm\">"), std::string::npos);
  EXPECT_NE(page.find("2 nights in the history"), std::string::npos);
  // Nothing but ASCII: the page is UTF-8 whatever the names hold.
  for (char c : page) EXPECT_LT(static_cast<unsigned char>(c), 128u);

  const std::vector<Night> none;
  NightsInput empty{"2027-01-03", false, &none};
  const std::string nothing =
      CapturePage(dir, [&](TextWriter& out) { WriteNightsPage(out, empty); });
  EXPECT_NE(nothing.find("No night in the history yet."), std::string::npos);
  EXPECT_EQ(nothing.find("ratings.htm"), std::string::npos);
}

#ifdef FRAGSUM_HAVE_JSON_PARSER
// The console bytes of a JSON "name" (each character the byte of its number).
std::string BytesOf(const nlohmann::json& name) {
  const std::string utf8 = name.get<std::string>();
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      bytes += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

TEST(NightsPageTest, DataGivesTheBytesBack) {
  const std::vector<Night> nights = TwoNights();
  NightsInput input{"2027-01-03", false, &nights};
  TempDir dir;
  const nlohmann::json data = nlohmann::json::parse(
      CapturePage(dir, [&](TextWriter& out) { WriteNightsData(out, input); }));
  ASSERT_EQ(data["nights"].size(), 2u);
  EXPECT_EQ(BytesOf(data["nights"][0]["name"]), EveryByte());
  EXPECT_EQ(BytesOf(data["nights"][0]["overview"]), "a b<\"x index.htm");
  EXPECT_TRUE(data["nights"][1]["overview"].is_null());
  EXPECT_EQ(BytesOf(data["nights"][0]["best"][0]["name"]), EveryByte());
  EXPECT_EQ(data["nights"][0]["best"][1]["frags"].get<int>(), -1);
  EXPECT_EQ(data["nights"][0]["best"][0]["player"].get<int>(), 7);
}
#endif

}  // namespace
}  // namespace fragsum
