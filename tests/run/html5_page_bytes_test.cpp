// The pages of today's markup (HTML5, UTF-8: the overview with the night's
// board, the ratings page in its own frame, and any other page that starts
// with its doctype) hold no control character, whatever bytes the log's
// titles and names hold: byte 127 and its orange copy 255 are shown as the
// house glyph. The level pages keep the bytes of the console conversion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const std::string kHouse = "&#8962;";

TEST(Html5PageBytesTest, Byte127IsShownAsAGlyphOnTodaysPagesOnly) {
  const fs::path dir =
      fs::temp_directory_path() / ("fragsum-html5-bytes-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The configuration of the night's board: ratings, overview, JSON files,
  // bookings once and the history.
  fs::copy_file(fs::path(FRAGSUM_SOURCE_DIR) / "tests/golden/cases/history-night/input/fragsum.ini",
                dir / "fragsum.ini");
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n";
  std::string log = separator + "\x02" "Cell\x7f and \xff\r\n";
  // Enough kills for the ratings page, which leaves out fewer than five.
  for (int i = 0; i < 3; ++i) {
    log += "Al\x7f was ax-murdered by Bo\xff\r\nBo\xff was ax-murdered by Al\x7f\r\n";
  }
  WriteBytes(dir / "qconsole.log", log);
  const FolderRun run = RunInFolder(dir, "");
  ASSERT_EQ(run.status, 0) << run.screen;

  int html5_pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "html")) {
    if (entry.path().extension() != ".htm") continue;
    const std::string bytes = ReadBytes(entry.path());
    if (!bytes.starts_with("<!DOCTYPE html>")) continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++html5_pages;
    EXPECT_EQ(bytes.find('\x7f'), std::string::npos);
  }
  EXPECT_GE(html5_pages, 2);
  const std::string overview = ReadBytes(dir / "html/levelindex.htm");
  EXPECT_NE(overview.find("Cell" + kHouse + " and <FONT COLOR=#FF8000>" + kHouse + "</FONT>"),
            std::string::npos);
  EXPECT_NE(overview.find("Al" + kHouse), std::string::npos);
  const std::string ratings = ReadBytes(dir / "html/ratings.htm");
  ASSERT_TRUE(ratings.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(ratings.find("Al" + kHouse), std::string::npos);
  EXPECT_NE(ratings.find("Bo<FONT COLOR=#FF8000>" + kHouse + "</FONT>"), std::string::npos);

  // The level page is the 1997 page: the bytes themselves.
  const std::string level = ReadBytes(dir / "html/level1.htm");
  EXPECT_NE(level.find("Al\x7f"), std::string::npos);
  EXPECT_NE(level.find("Bo<FONT COLOR=#FF8000>\x7f</FONT>"), std::string::npos);
  EXPECT_EQ(level.find(kHouse), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fragsum
