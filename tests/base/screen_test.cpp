/*
 * Checks a text screen of 25 rows by 80 columns, counted from 1: where items wrap, when rows
 * scroll, how bytes are shown and what reaches a sink. The cursor tests write and then read back
 * rows and position, with ModelScreen as the yardstick for long texts. The sink tests instead
 * compare the output itself, as plain text in the piped form and as escape sequences in the
 * terminal form, which TerminalCapture collects in memory.
 */
#include "base/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fragsum {
namespace {

// An item is moved as a whole, not split: columns 76 to 80 stay blank and the cursor ends at 1 + 6
// = 7.
TEST(ScreenTest, ItemThatDoesNotFitStartsOnTheNextRow) {
  Screen screen;
  screen.Write(std::string(75, 'a'));
  screen.Write("123456");  // 6 bytes, 5 columns left
  EXPECT_EQ(screen.ShownRow(1), std::string(75, 'a'));
  EXPECT_EQ(screen.ShownRow(2), "123456");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.col(), 7);
}

TEST(ScreenTest, ItemThatFitsExactlyStaysOnTheRow) {
  Screen screen;
  screen.Write(std::string(75, 'a'));
  screen.Write("12345");
  EXPECT_EQ(screen.ShownRow(1), std::string(75, 'a') + "12345");
  // Writing column 80 moves on at once, so the line end adds an empty row.
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.col(), 1);
  screen.LineEnd();
  EXPECT_EQ(screen.row(), 3);
}

// In column 1 a line end first would gain no room and leave an empty row, so the item is split at
// once: 80 bytes, then 20, with the cursor at 21.
TEST(ScreenTest, LongItemInColumnOneWrapsWithoutLineEndFirst) {
  Screen screen;
  screen.Write(std::string(100, 'x'));
  EXPECT_EQ(screen.ShownRow(1), std::string(80, 'x'));
  EXPECT_EQ(screen.ShownRow(2), std::string(20, 'x'));
  EXPECT_EQ(screen.col(), 21);
}

// The line end moves everything up one row, so "top" is lost, "bottom" ends on row 24 and the
// cursor stays on row 25.
TEST(ScreenTest, LineEndOnTheLastRowScrolls) {
  Screen screen;
  screen.Locate(1, 1);
  screen.WriteLine({"top"});
  screen.Locate(25, 1);
  screen.WriteLine({"bottom"});
  EXPECT_EQ(screen.ShownRow(1), "");
  EXPECT_EQ(screen.ShownRow(24), "bottom");
  EXPECT_EQ(screen.ShownRow(25), "");
  EXPECT_EQ(screen.row(), 25);
}

// A high byte is shown as its low seven bits would be: 0xC1 becomes 0x41, "A", while 0x9B becomes
// 27, a control byte, and so a dot.
TEST(ScreenTest, BytesAreShownPrintable) {
  struct Case {
    unsigned char byte;
    char shown;
  } cases[] = {{'A', 'A'}, {' ', ' '}, {'~', '~'}, {1, '.'}, {27, '.'}, {127, '.'},
               {0xC1, 'A'}, {0xA0, ' '}, {0x80, '.'}, {0xFF, '.'}, {0x9B, '.'}};
  for (const Case& c : cases) EXPECT_EQ(Screen::ShownByte(c.byte), c.shown) << int(c.byte);
}

// A straightforward model of the writing rules, one byte at a time.
class ModelScreen {
 public:
  void Write(const std::string& item) {
    // 81 - col is the number of columns left, the current one included: 5 at column 76.
    if (col != 1 && item.size() > static_cast<size_t>(81 - col)) Next();
    for (char ch : item) {
      rows[row - 1][col - 1] = ch;
      if (++col > 80) Next();
    }
  }
  void Next() {
    col = 1;
    if (row == 25) {
      for (int r = 0; r < 24; ++r) rows[r] = rows[r + 1];
      rows[24] = std::string(80, ' ');
    } else {
      ++row;
    }
  }
  // The strings start empty; the constructor must fill them with 80 blanks before Write may index
  // into them.
  std::string rows[25] = {};
  int row = 1, col = 1;
  ModelScreen() {
    for (auto& r : rows) r = std::string(80, ' ');
  }
};

// The lengths lie around and far beyond the 2000 cells of the screen. Writing "ab" first puts the
// cursor at column 3 or 39, so the long text begins with a move to the next row, and the start at
// row 20 makes it scroll.
TEST(ScreenTest, TextLongerThanTheScreenEndsAsWrittenByteByByte) {
  for (size_t length : {1999u, 2000u, 2080u, 2161u, 10007u, 123456u}) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    for (int start_col : {1, 37}) {
      Screen screen;
      ModelScreen model;
      screen.Locate(20, start_col);
      model.row = 20;
      model.col = start_col;
      screen.Write("ab");
      model.Write("ab");
      screen.Write(text);
      model.Write(text);
      for (int r = 1; r <= 25; ++r) {
        ASSERT_EQ(std::string(screen.RawRow(r)), model.rows[r - 1]) << length << " row " << r;
      }
      EXPECT_EQ(screen.row(), model.row);
      EXPECT_EQ(screen.col(), model.col);
    }
  }
}

TEST(ScreenTest, PipedFormShowsUsedRowsBeforeEachClearAndAtTheEnd) {
  StringScreenSink sink;
  Screen screen(&sink);
  screen.WriteLine({"first  "});
  screen.Clear();
  screen.Clear();  // an empty screen writes nothing
  screen.Locate(3, 1);
  screen.WriteLine({"third", std::string(1, '\x01')});
  screen.Finish();
  // The first Clear sends "first" without its trailing blanks. The next two line ends are the
  // empty rows 1 and 2 above "third", whose byte 1 shows as a dot.
  EXPECT_EQ(sink.text, "first\n\n\nthird.\n");
}

// What a terminal sink has written so far.
class TerminalCapture {
 public:
  TerminalCapture() : file_(open_memstream(&data_, &size_)) {}
  ~TerminalCapture() {
    // The stream must be closed before its buffer is freed, because closing still flushes into it.
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    // open_memstream brings the pointer and size up to date only at a flush or close, and the
    // buffer may move as it grows.
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // These two must stay declared before file_: members are initialised in this order, and the
  // stream is given their addresses.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

TEST(TerminalScreenTest, MessagesAreDrawnAtOnce) {
  TerminalCapture capture;
  TerminalScreenSink sink(capture.file());
  Screen screen(&sink);
  screen.Clear();
  screen.WriteLine({"Fragsum"});
  screen.WriteLine({"Processing file >", "X.LOG", "<"});
  screen.Locate(9, 1);
  screen.WriteLine({"Counting Players on level :", " 0 ", "/ ", " 1 "});
  // Written in a burst, before the run ends: each message is on the
  // terminal already.
  std::string text = capture.Text();
  // The sequence before the text places the cursor by row and column, and the one after it erases
  // the rest of the row, which stands in for trailing blanks.
  EXPECT_NE(text.find("\x1b[1;1HFragsum\x1b[K"), std::string::npos);
  EXPECT_NE(text.find("\x1b[2;1HProcessing file >X.LOG<\x1b[K"), std::string::npos);
  EXPECT_NE(text.find("\x1b[9;1HCounting Players on level : 0 /  1\x1b[K"), std::string::npos);
}

// Updates in between may be left out, so only the last drawing of row 4 is compared; it must show
// 500.
TEST(TerminalScreenTest, ProgressLinesEndInTheirFinalState) {
  TerminalCapture capture;
  TerminalScreenSink sink(capture.file());
  Screen screen(&sink);
  screen.Clear();
  for (int n = 1; n <= 500; ++n) {
    screen.Locate(4, 1);
    screen.SetProgressWrites(true);
    screen.WriteLine({"e1m1", " - line:", " " + std::to_string(n) + " ", "          "});
    screen.SetProgressWrites(false);
  }
  screen.Finish();
  std::string text = capture.Text();
  const std::string last = "\x1b[4;1He1m1 - line: 500\x1b[K";
  ASSERT_GE(text.size(), last.size());
  size_t at = text.rfind("\x1b[4;1H");
  EXPECT_EQ(text.substr(at, last.size()), last);
}

}  // namespace
}  // namespace fragsum
