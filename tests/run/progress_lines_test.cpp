#include "run/progress_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "base/screen.h"

namespace fragsum {
namespace {

// A progress line is left out only where the next one writes every cell it
// wrote and neither scrolls. The line is "<title> - line:<number>" and ten
// blanks; a number that does not fit in the rest of its row begins the next.
TEST(ProgressLinesTest, ALineIsCoveredOnlyWhereTheNextWritesEveryCellOfIt) {
  struct Case {
    const char* what;
    int later_row, later_title, later_number, earlier_row, earlier_title, earlier_number;
    bool covers;
  };
  const Case cases[] = {
      {"short title, same number length", 4, 10, 3, 4, 10, 3, true},
      {"short title, longer number", 4, 10, 4, 4, 10, 3, true},
      {"short title, shorter number: the tail reaches one cell less", 4, 10, 3, 4, 10, 4, false},
      // 69 + 8 = 77: " 9 " fits in columns 78-80, " 10 " goes to the next row.
      {"wrapped: the longer number moves to the next row", 4, 69, 4, 4, 69, 3, false},
      {"wrapped alike: both numbers on the next row", 4, 69, 5, 4, 69, 4, true},
      {"both numbers fit in the row", 4, 60, 4, 4, 60, 3, true},
      {"title of exactly a row", 4, 80, 4, 4, 80, 3, true},
      {"another row", 5, 10, 3, 4, 10, 3, false},
      {"another title, longer, same row", 4, 20, 3, 4, 10, 3, true},
      {"another title, shorter, same row", 4, 10, 3, 4, 20, 3, false},
      // Row 19 with a title of four rows: the line end scrolls.
      {"scrolling later line", 19, 480, 3, 4, 10, 3, false},
      {"scrolling earlier line", 4, 10, 3, 19, 480, 3, false},
      {"ending on the last row but one", 19, 400, 3, 19, 400, 3, true},
      {"ending on the last row scrolls at its line end", 19, 480, 3, 19, 480, 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressLineCovers(c.later_row, c.later_title, c.later_number, c.earlier_row,
                                 c.earlier_title, c.earlier_number),
              c.covers)
        << c.what;
  }
}

// Drawn through ProgressLines, any sequence of lines leaves the screen that
// drawing each one leaves: every title length from 1 to 560 on several
// rows (from row 19 the longest scroll), with line numbers that cross a
// digit and the float form.
TEST(ProgressLinesTest, LinesHeldAndDrawnLeaveTheScreenOfEveryDraw) {
  const float numbers[] = {1, 2, 9, 10, 11, 99, 100, 101, 9999999, 10000000, 10000001, 12345678};
  for (int title = 1; title <= 560; ++title) {
    for (int16_t level : {int16_t{0}, int16_t{7}, int16_t{15}}) {
      LevelList levels;
      levels.LevelTable.resize(16);
      levels.LevelTable[level].name = std::string(static_cast<size_t>(title), 'a' + title % 26);
      Screen each, held;
      for (Screen* screen : {&each, &held}) {
        for (int r = 1; r <= Screen::kRows; ++r) {
          screen->Locate(r, 1);
          screen->Write(std::string(Screen::kCols - 1, '#'));
        }
      }
      ProgressLines lines(held, levels);
      for (float n : numbers) {
        DrawProgressLine(each, levels, level, n);
        lines.Add(level, n);
      }
      lines.Flush();
      ASSERT_EQ(held.ShownText(), each.ShownText()) << "title " << title << ", level " << level;
      ASSERT_EQ(held.row(), each.row());
      ASSERT_EQ(held.col(), each.col());
    }
  }
}

}  // namespace
}  // namespace fragsum
