/*
 * Keeps the screen as a grid of raw bytes with a cursor and tells a sink when to show it. Writes
 * change cells through Put and NextRow, which mark changed rows in dirty_, and then call the
 * sink's Changed once. The terminal sink takes those marks to redraw only these rows. The piped
 * sink ignores changes and prints the used rows before a clear and in Finish, so without that last
 * call the final screen is not printed.
 */
#include "base/screen.h"

#include <cstring>

namespace fragsum {

Screen::Screen(ScreenSink* sink) : sink_(sink) { std::memset(cells_, ' ', sizeof cells_); }

void Screen::Clear() {
  // The sink is told while the old cells still stand: a piped sink prints them now, and a terminal
  // sink starts drawing here, so that the Changed below already draws.
  if (sink_) sink_->BeforeClear(*this);
  std::memset(cells_, ' ', sizeof cells_);
  row_ = 1;
  col_ = 1;
  dirty_ = (1u << kRows) - 1;
  if (sink_) sink_->Changed(*this);
}

void Screen::Locate(int row, int col) {
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  col_ = col < 1 ? 1 : (col > kCols ? kCols : col);
}

void Screen::Scroll() {
  std::memmove(cells_[0], cells_[1], sizeof(cells_[0]) * (kRows - 1));
  std::memset(cells_[kRows - 1], ' ', kCols);
  dirty_ = (1u << kRows) - 1;
}

void Screen::NextRow() {
  col_ = 1;
  if (row_ == kRows) {
    Scroll();
  } else {
    ++row_;
  }
}

void Screen::Write(std::string_view item) {
  Put(item);
  if (sink_) sink_->Changed(*this);
}

void Screen::Put(std::string_view item) {
  // An item that just fills the row stays: at column 71 one of 10 bytes is written there, one of
  // 11 starts on the next row.
  if (col_ != 1 && item.size() > static_cast<size_t>(kCols - col_ + 1)) NextRow();
  size_t i = 0;
  while (i < item.size()) {
    // A text much longer than the screen: once on the last row, whole rows
    // that would scroll away before the end of the text are skipped; the last
    // screenful rewrites every cell they would have touched.
    if (row_ == kRows) {
      size_t left = item.size() - i;
      size_t screenful = static_cast<size_t>(kRows + 1) * kCols;
      if (left > screenful) {
        // Only whole rows are skipped, so the columns stay aligned: with 2300 bytes left, 220
        // exceed the 2080 of 26 rows, and 160 are skipped.
        size_t skip = (left - screenful) / kCols * kCols;
        i += skip;
        dirty_ = (1u << kRows) - 1;
      }
    }
    size_t room = static_cast<size_t>(kCols - col_ + 1);
    size_t n = item.size() - i < room ? item.size() - i : room;
    std::memcpy(&cells_[row_ - 1][col_ - 1], item.data() + i, n);
    dirty_ |= 1u << (row_ - 1);
    i += n;
    col_ += static_cast<int>(n);
    // Wrapping at once keeps col_ within 1 to 80, so room is at least 1 and the loop moves on.
    if (col_ > kCols) NextRow();
  }
}

void Screen::LineEnd() {
  NextRow();
  if (sink_) sink_->Changed(*this);
}

void Screen::WriteLine(std::initializer_list<std::string_view> items) {
  // The sink hears of the whole line once.
  for (std::string_view item : items) Put(item);
  NextRow();
  if (sink_) sink_->Changed(*this);
}

void Screen::Finish() {
  if (sink_) sink_->Finish(*this);
}

std::string_view Screen::RawRow(int r) const { return std::string_view(cells_[r - 1], kCols); }

// Byte 193 is shown as "A" (65), 160 as a blank and 27 as ".", so an escape byte in a cell cannot
// steer the terminal.
char Screen::ShownByte(unsigned char b) {
  if (b >= 32 && b <= 126) return static_cast<char>(b);
  unsigned char low = b & 127;
  if (low >= 32 && low <= 126) return static_cast<char>(low);
  return '.';
}

std::string Screen::ShownRow(int r) const {
  std::string shown(kCols, ' ');
  for (int c = 0; c < kCols; ++c) shown[c] = ShownByte(static_cast<unsigned char>(cells_[r - 1][c]));
  size_t end = shown.find_last_not_of(' ');
  shown.resize(end == std::string::npos ? 0 : end + 1);
  return shown;
}

int Screen::LastUsedRow() const {
  for (int r = kRows; r >= 1; --r) {
    if (!ShownRow(r).empty()) return r;
  }
  return 0;
}

std::string Screen::ShownText() const {
  std::string text;
  int last = LastUsedRow();
  for (int r = 1; r <= last; ++r) {
    text += ShownRow(r);
    text += '\n';
  }
  return text;
}

// Clears the marks as it hands them over, so a second caller gets only later changes.
unsigned Screen::TakeDirtyRows() const {
  unsigned d = dirty_;
  dirty_ = 0;
  return d;
}

void PipedScreenSink::BeforeClear(const Screen& screen) {
  std::string text = screen.ShownText();
  std::fwrite(text.data(), 1, text.size(), out_);
}

void PipedScreenSink::Finish(const Screen& screen) {
  BeforeClear(screen);
  std::fflush(out_);
}

// Until the run first clears the screen (the help text, say), the terminal
// is left alone and the text is written as plain lines at the end.
void TerminalScreenSink::BeforeClear(const Screen&) {
  if (!drawing_) {
    std::fputs("\x1b[2J", out_);
    drawing_ = true;
  }
}

void TerminalScreenSink::Changed(const Screen& screen) {
  if (!drawing_) return;
  auto now = std::chrono::steady_clock::now();
  // The row marks stay set on this return, so the next draw includes the rows passed over now.
  if (screen.progress_writes() && now - last_draw_ < std::chrono::milliseconds(50)) return;
  last_draw_ = now;
  Draw(screen, false);
}

void TerminalScreenSink::Draw(const Screen& screen, bool all) {
  unsigned dirty = screen.TakeDirtyRows();
  for (int r = 1; r <= Screen::kRows; ++r) {
    if (!all && !(dirty & (1u << (r - 1)))) continue;
    std::string shown = screen.ShownRow(r);
    std::fprintf(out_, "\x1b[%d;1H%s\x1b[K", r, shown.c_str());
  }
  std::fflush(out_);
}

void TerminalScreenSink::Finish(const Screen& screen) {
  if (!drawing_) {
    std::string text = screen.ShownText();
    std::fwrite(text.data(), 1, text.size(), out_);
    std::fflush(out_);
    return;
  }
  Draw(screen, true);
  int last = screen.LastUsedRow();
  // With 10 rows used the cursor goes to row 11; with all 25 it stays on row 25 and the line feed
  // below makes room.
  std::fprintf(out_, "\x1b[%d;1H", last + 1 > Screen::kRows ? Screen::kRows : last + 1);
  if (last >= Screen::kRows) std::fputs("\n", out_);
  std::fflush(out_);
}

}  // namespace fragsum
