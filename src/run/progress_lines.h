// The progress line of the level being written: where and how it is drawn,
// and how the progress lines of a level carried out later are drawn so that
// the screen ends as the run in turn leaves it.
//
// The run in turn draws the line after every claimed line. A line whose
// title is long wraps onto the rows below, and each draw may touch cells the
// next one does not (a longer number moves to the next row whole), so the
// residue of every draw can stay on the screen. Progress lines carried out
// one after the other are therefore drawn each, except a line whose every
// cell the next one writes over, with no scrolling in either: leaving that
// one out cannot change a cell, and the cursor ends where the next one puts
// it.
#pragma once

#include <cstdint>
#include <string>

#include "base/screen.h"
#include "html/page_frame.h"

namespace fragsum {

// Draws the progress line of level `level` at its line number `line`.
void DrawProgressLine(Screen& screen, const LevelList& levels, int16_t level, float line);

// Progress lines drawn in their order, each left out only where the next
// one covers it. Flush() draws the last one held; it must be called before
// anything else is written to the screen.
class ProgressLines {
 public:
  ProgressLines(Screen& screen, const LevelList& levels) : screen_(screen), levels_(levels) {}
  ProgressLines(const ProgressLines&) = delete;
  ProgressLines& operator=(const ProgressLines&) = delete;

  void Add(int16_t level, float line);
  void Flush();

 private:
  struct Line {
    int16_t level;
    float line;
    size_t number_size;  // the length of the line number's print form
  };
  Screen& screen_;
  const LevelList& levels_;
  Line pending_{};
  bool has_pending_ = false;
};

// Whether drawing the progress line `later` right after `earlier` leaves
// the screen as drawing `later` alone does: neither scrolls, and `later`
// writes every cell `earlier` writes. A line is given by its row and the
// lengths of its title and its line number's print form.
bool ProgressLineCovers(int later_row, size_t later_title, size_t later_number, int earlier_row,
                        size_t earlier_title, size_t earlier_number);

}  // namespace fragsum
