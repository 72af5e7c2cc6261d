#include "run/progress_lines.h"

#include "base/number_forms.h"

namespace fragsum {

namespace {

constexpr char kLineLabel[] = " - line:";
constexpr char kLineTail[] = "          ";
constexpr size_t kLabelSize = sizeof kLineLabel - 1;
constexpr size_t kTailSize = sizeof kLineTail - 1;

int ProgressRow(int16_t level) { return level % 16 + 4; }

// Whole numbers below ten million print like integers; formatting them as
// integers spares the float digit rules on every claimed line.
std::string LineNumberText(float line) {
  return line < 1e7f ? IntPrint(static_cast<int64_t>(line)) : FloatPrint(line);
}

// The length of LineNumberText(line), without forming it where that is
// simple: a sign position, the digits and a blank.
size_t LineNumberSize(float line) {
  if (!(line < 1e7f)) return FloatPrint(line).size();
  int64_t value = static_cast<int64_t>(line);
  uint64_t magnitude = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  size_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits + 2;
}

// The cells a progress line writes, as ranges of cell numbers (row - 1) *
// 80 + column - 1, laid out by the screen's writing rules: an item longer
// than the rest of its row, written past column 1, begins the next row.
struct Footprint {
  int64_t begin[4];
  int64_t end[4];
  bool scrolls;
};

Footprint FootprintOf(int row, size_t title, size_t number) {
  constexpr int64_t kCols = Screen::kCols;
  const int64_t sizes[4] = {static_cast<int64_t>(title), static_cast<int64_t>(kLabelSize),
                            static_cast<int64_t>(number), static_cast<int64_t>(kTailSize)};
  Footprint footprint{};
  int64_t at = int64_t{row - 1} * kCols;
  for (int i = 0; i < 4; ++i) {
    if (at % kCols != 0 && sizes[i] > kCols - at % kCols) at = (at / kCols + 1) * kCols;
    footprint.begin[i] = at;
    at += sizes[i];
    footprint.end[i] = at;
  }
  // The line end moves to the next row; from the last row on, that scrolls.
  at = (at / kCols + 1) * kCols;
  footprint.scrolls = at >= int64_t{Screen::kRows} * kCols;
  return footprint;
}

}  // namespace

bool ProgressLineCovers(int later_row, size_t later_title, size_t later_number, int earlier_row,
                        size_t earlier_title, size_t earlier_number) {
  const Footprint later = FootprintOf(later_row, later_title, later_number);
  const Footprint earlier = FootprintOf(earlier_row, earlier_title, earlier_number);
  if (later.scrolls || earlier.scrolls) return false;
  // The later line's ranges follow one another in order; each range of the
  // earlier one must lie within the cells they cover together.
  for (int i = 0; i < 4; ++i) {
    int64_t from = earlier.begin[i];
    const int64_t to = earlier.end[i];
    for (int j = 0; j < 4 && from < to; ++j) {
      if (later.begin[j] <= from && from < later.end[j]) from = later.end[j];
    }
    if (from < to) return false;
  }
  return true;
}

void DrawProgressLine(Screen& screen, const LevelList& levels, int16_t level, float line) {
  const std::string number = LineNumberText(line);
  screen.Locate(ProgressRow(level), 1);
  screen.SetProgressWrites(true);
  screen.WriteLine({levels.LevelTable[level].name, kLineLabel, number, kLineTail});
  screen.SetProgressWrites(false);
}

void ProgressLines::Add(int16_t level, float line) {
  const Line next{level, line, LineNumberSize(line)};
  if (has_pending_ &&
      !ProgressLineCovers(ProgressRow(next.level), levels_.LevelTable[next.level].name.size(),
                          next.number_size, ProgressRow(pending_.level),
                          levels_.LevelTable[pending_.level].name.size(), pending_.number_size)) {
    DrawProgressLine(screen_, levels_, pending_.level, pending_.line);
  }
  pending_ = next;
  has_pending_ = true;
}

void ProgressLines::Flush() {
  if (!has_pending_) return;
  has_pending_ = false;
  DrawProgressLine(screen_, levels_, pending_.level, pending_.line);
}

}  // namespace fragsum
