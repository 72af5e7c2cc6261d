// The text screen of 25 rows by 80 columns that the run writes its banner,
// summary, progress lines and messages to, and the ways it is shown.
//
// Writing rules: text goes at the cursor; writing column 80 moves the cursor
// to column 1 of the next row at once, scrolling up on the last row; a line
// end moves to column 1 of the next row (scrolling on the last row). Before an
// item is written, when it is longer than the columns left in the row and the
// cursor is not in column 1, a line end is written first.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace fragsum {

class Screen;

// Shows the screen somewhere. Called before every clearing, after changes,
// and once at the end of the run.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  virtual void BeforeClear(const Screen& screen) = 0;
  virtual void Changed(const Screen& screen) = 0;
  virtual void Finish(const Screen& screen) = 0;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  explicit Screen(ScreenSink* sink = nullptr);

  void Clear();
  void Locate(int row, int col);
  // Writes one item (a text or a number in print form).
  void Write(std::string_view item);
  void LineEnd();
  // Writes the items one after the other, then a line end.
  void WriteLine(std::initializer_list<std::string_view> items);
  // Tells the sink the run is over.
  void Finish();

  // While set, writes belong to the progress line: a sink may skip some of
  // their redraws. Every other write is shown at once.
  void SetProgressWrites(bool on) { progress_writes_ = on; }
  bool progress_writes() const { return progress_writes_; }

  int row() const { return row_; }
  int col() const { return col_; }
  // The raw bytes of row r (1-based), kCols of them.
  std::string_view RawRow(int r) const;
  // Row r as shown: every byte mapped to a printable one, trailing blanks gone.
  std::string ShownRow(int r) const;
  // The last row holding a non-blank character, 0 for an empty screen.
  int LastUsedRow() const;
  // Rows 1..LastUsedRow() as shown, each followed by LF.
  std::string ShownText() const;
  // Rows that changed since the sink last asked (bit r-1 for row r).
  unsigned TakeDirtyRows() const;

  // How a screen byte is shown: itself when printable, else its low seven
  // bits when those are printable, else ".".
  static char ShownByte(unsigned char b);

 private:
  void Scroll();
  void NextRow();
  // Writes one item without telling the sink.
  void Put(std::string_view item);

  ScreenSink* sink_;
  char cells_[kRows][kCols];
  int row_ = 1, col_ = 1;
  bool progress_writes_ = false;
  mutable unsigned dirty_ = 0;
};

// Plain lines for a pipe or a file: the screen's used rows are written each
// time it is about to be cleared and once at the end.
class PipedScreenSink : public ScreenSink {
 public:
  explicit PipedScreenSink(std::FILE* out) : out_(out) {}
  void BeforeClear(const Screen& screen) override;
  void Changed(const Screen&) override {}
  void Finish(const Screen& screen) override;

 private:
  std::FILE* out_;
};

// Collects what a piped run would show, for tests.
class StringScreenSink : public ScreenSink {
 public:
  void BeforeClear(const Screen& screen) override { text += screen.ShownText(); }
  void Changed(const Screen&) override {}
  void Finish(const Screen& screen) override { text += screen.ShownText(); }
  std::string text;
};

// A terminal: the screen is drawn with ANSI cursor control once it has been
// cleared; redraws of the progress line are throttled, every other change is
// drawn at once, and the final state is exact.
class TerminalScreenSink : public ScreenSink {
 public:
  explicit TerminalScreenSink(std::FILE* out) : out_(out) {}
  void BeforeClear(const Screen& screen) override;
  void Changed(const Screen& screen) override;
  void Finish(const Screen& screen) override;

 private:
  void Draw(const Screen& screen, bool all);
  std::FILE* out_;
  bool drawing_ = false;  // the terminal was cleared and shows the screen
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace fragsum
