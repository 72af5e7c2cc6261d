// A player name longer than every buffer of the run: its HTML form is written
// in pieces, from where it is held, into tables, awards, rankings, speech and
// important messages, and a level report written on the report thread
// meanwhile holds the next level's page back. The pages must be those of the
// same log with a short name, the short name's HTML form replaced by the
// long one's wherever it stands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "consoletext/console_to_html.h"
#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Two levels. The first has nine players (its report goes to the report
// thread), the second is read meanwhile and holds the named player's speech,
// kills of every kind, a special filter line and a showline line.
std::string LogFor(const std::string& name) {
  const std::string bar = "\x1d" + std::string(37, '\x1e') + "\x1f";
  std::string log;
  auto line = [&log](const std::string& text) { log += text + "\r\n"; };
  const char* others[] = {"Baron", "Nomad", "Visor", "Phantom", "Ogre", "Grunt", "Knight", "Fiend"};
  for (const char* level : {"the Necropolis", "Gloom Keep"}) {
    line(bar);
    line("");
    line(std::string("\x02") + level);
    line(name + " entered the game");
    for (const char* other : others) line(std::string(other) + " entered the game");
    for (const char* other : others) {
      line(name + " rides " + other + "'s rocket");
      line(std::string(other) + " chewed on " + name + "'s boomstick");
    }
    line(name + " mows down a teammate");
    line(name + " becomes bored with life");
    line("\x01" + name + ": gg");
    line(name + " left the game with 3 frags");
  }
  return log;
}

std::map<std::string, std::string> PagesOf(const fs::path& dir, const std::string& log) {
  fs::create_directories(dir);
  fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "examples/fragsum.ini", dir / "fragsum.ini");
  std::ofstream(dir / "qconsole.log", std::ios::binary) << log;
  EXPECT_EQ(RunInFolder(dir, "").status, 0);
  std::map<std::string, std::string> pages;
  for (auto& [path, bytes] : FilesBelow(dir / "html")) {
    if (path.ends_with(".htm") && path != "ratings.htm" && path != "levelindex.htm") {
      pages[path] = bytes;
    }
  }
  return pages;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(LongNameTest, PagesAreTheShortNamesPagesWithTheLongHtmlForm) {
  const fs::path root = fs::temp_directory_path() / ("fragsum-long-name-" + std::to_string(getpid()));
  fs::remove_all(root);
  // Glyph bytes and HTML characters: about 28 bytes of HTML a byte, more than
  // the writers' buffers hold.
  std::string long_name;
  for (int i = 0; long_name.size() < 20000; ++i) {
    long_name += static_cast<char>(128 + i % 128);
    if (i % 97 == 0) long_name += "<&>\"";
  }
  const std::string short_name = "Qzx7";
  const auto short_pages = PagesOf(root / "short", LogFor(short_name));
  const auto long_pages = PagesOf(root / "long", LogFor(long_name));
  ASSERT_EQ(short_pages.size(), 2u);
  ASSERT_EQ(long_pages.size(), short_pages.size());
  const std::string long_html = ConsoleToHtml(long_name);
  ASSERT_GT(long_html.size(), size_t{512} << 10);
  for (const auto& [path, bytes] : short_pages) {
    ASSERT_TRUE(long_pages.count(path)) << path;
    const std::string expected = ReplaceAll(bytes, short_name, long_html);
    ASSERT_NE(expected, bytes) << path;
    EXPECT_TRUE(long_pages.at(path) == expected) << path << ": the pages differ";
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace fragsum
