/*
 * Checks which file names count as spares of level files, and that a run clears such files out of
 * its html folder. The first test puts names straight to IsLevelSpareName. The second runs the
 * program twice in one temporary folder: the first run gives the baseline list of files, then
 * spares and lookalikes are planted, and the second run must bring the list back to that baseline.
 */
#include "run/stale_spares.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

TEST(StaleSparesTest, NamesOfLevelSpares) {
  struct Case {
    const char* name;
    bool spare;
  };
  // A spare needs a level number without a leading zero: level12 passes, level0 and level012 do
  // not. The text before the number may be empty, as in 12.json.new.
  const Case cases[] = {
      {"level12.json.new", true},   {"level12.htm.new", true},  {"level12s.new", true},
      {"GAME71.json.new", true},    {"12.json.new", true},      {"ab3c9.json.new", true},
      {"game71234.json.new", true},  // prefix "game7", level 1234
      {"level0.json.new", false},   {"level012.json.new", false}, {"level.json.new", false},
      {"ratings.new", false},       {"players.new", false},     {"levelindex.new", false},
      {"game7index.new", false},    {"level12.json", false},    {"level12.json.new.txt", false},
      {"toolong12.json.new", false}, {".json.new", false},      {"level12.htm.old", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLevelSpareName(c.name), c.spare) << c.name;
}

TEST(StaleSparesTest, RunRemovesTheLevelSparesAKilledRunLeft) {
  const fs::path base = fs::temp_directory_path() / ("fragsum-stale-spares-" + std::to_string(::getpid()));
  // A failed ASSERT returns before the removal at the end, so a folder may be left from an earlier
  // process with the same id.
  fs::remove_all(base);
  const fs::path dir = base / "work";
  fs::create_directories(dir / "html");
  const fs::path examples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "fragsum.ini", dir / "fragsum.ini");
  fs::copy_file(examples / "qconsole.log", dir / "qconsole.log");
  ASSERT_EQ(RunInFolder(dir, "").status, 0);
  const auto clean = FilesBelow(dir);

  // Spares of levels past the log's, of another log's pages, a link to a
  // file outside; beside them files and a folder that are no spares.
  for (const char* spare : {"level999.json.new", "level999.htm.new", "level12s.new", "GAME71.json.new"}) {
    WriteBytes(dir / "html" / spare, "cut");
  }
  WriteBytes(base / "outside.txt", "keep");
  fs::create_symlink(base / "outside.txt", dir / "html/level998.json.new");
  fs::create_directories(dir / "html/level997.json.new");
  WriteBytes(dir / "html/notes.new", "mine");
  WriteBytes(dir / "html/level999.json.bak", "mine");

  ASSERT_EQ(RunInFolder(dir, "").status, 0);
  // Not const, since operator[] below adds an empty entry for a missing name; the erase then keeps
  // that entry out of the comparison of names.
  auto after = FilesBelow(dir);
  EXPECT_EQ(after["html/notes.new"], "mine");
  EXPECT_EQ(after["html/level999.json.bak"], "mine");
  after.erase("html/notes.new");
  after.erase("html/level999.json.bak");
  // The same files as after the first run (a second run books again, so
  // their bytes may differ).
  std::string names_after, names_clean;
  for (const auto& [name, bytes] : after) names_after += name + "\n";
  for (const auto& [name, bytes] : clean) names_clean += name + "\n";
  EXPECT_EQ(names_after, names_clean);
  EXPECT_FALSE(fs::is_symlink(dir / "html/level998.json.new"));
  // Removing the link must not touch the file it points at.
  EXPECT_EQ(ReadBytes(base / "outside.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(dir / "html/level997.json.new"));
  fs::remove_all(base);
}

}  // namespace
}  // namespace fragsum
