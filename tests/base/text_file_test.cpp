#include "base/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/number_forms.h"

namespace fragsum {
namespace {

using Lines = std::vector<std::string>;

// The reader's buffer size: lines built around it cross a buffer boundary.
// Were the buffer to change size, these tests still hold; they would only
// cross the boundary elsewhere.
constexpr size_t kBuffer = size_t{1} << 20;

int FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("fragsum_text_file_" + std::to_string(::getpid()) + "_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::string Make(const std::string& bytes, const std::string& name = "in.txt") const {
    const std::string path = PathOf(name);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Every line of the file, read until the end-of-file test is true.
  Lines ReadLines(const std::string& bytes, EndByteRule rule = EndByteRule::kEndAtLast26) {
    TextReader reader;
    reader.Open(Make(bytes), rule);
    Lines lines;
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      lines.push_back(line);
    }
    EXPECT_EQ(FailureOf([&] { reader.ReadLine(line); }), kReadPastEnd);
    return lines;
  }

  Lines ReadTextItems(const std::string& bytes) {
    TextReader reader;
    reader.Open(Make(bytes), EndByteRule::kEndAtAny26);
    Lines items;
    std::string item;
    while (!reader.AtEnd()) {
      reader.ReadTextItem(item);
      items.push_back(item);
    }
    EXPECT_EQ(FailureOf([&] { reader.ReadTextItem(item); }), kReadPastEnd);
    return items;
  }

  std::vector<double> ReadNumberItems(const std::string& bytes) {
    TextReader reader;
    reader.Open(Make(bytes), EndByteRule::kEndAtAny26);
    std::vector<double> items;
    while (!reader.AtEnd()) items.push_back(reader.ReadNumberItem());
    EXPECT_EQ(FailureOf([&] { reader.ReadNumberItem(); }), kReadPastEnd);
    return items;
  }

  std::filesystem::path dir_;
};

std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

// ---------------------------------------------------------------------------
// Line reading

TEST_F(TextFileTest, LineEnds) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"abc\r\ndef", {"abc", "def"}},
      {"abc\r\n", {"abc"}},
      {"", {}},
      {"\r\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb", {"a", "b"}},  // a CR alone ends a line
      {"a\r\rb\r\n", {"a", "", "b"}},
      {"a\r\n\rb", {"a", "", "b"}},  // the LF of CR LF does not join the next CR
      // A LF that does not directly follow a CR is read as CR LF.
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"\nx\r\n", {"", "x"}},
      {"a\nb\r\n", {"a", "b"}},  // mixed in one file
      {"a\r\nb\nc\r\nd\n", {"a", "b", "c", "d"}},
      {"a\r\n\nb\r\n", {"a", "", "b"}},
      {"a\n\rb\rc", {"a", "", "b", "c"}},  // LF CR: a line end, then a lone CR
      {"a\n\n\rb\r\n", {"a", "", "", "b"}},
      {"a\n\r\rb", {"a", "", "", "b"}},
      {"a\r\n\n\rb\r\n", {"a", "", "", "b"}},
      {Bytes("a\0b\r\n\0\r\n", 8), {"ab", ""}},  // NUL bytes are dropped
      {Bytes("a\0b\n\0\n", 6), {"ab", ""}},
      {Bytes("\0", 1), {""}},
      // A NUL is a byte between CR and LF: the CR ends a line, the LF is
      // read as CR LF and ends the empty line of the NUL.
      {Bytes("a\r\0\nb", 5), {"a", "", "b"}},
      {Bytes("a\0\r\nb", 5), {"a", "b"}},
      {"\001Bob: hi\xff\r\n", {"\001Bob: hi\xff"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLines(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, ByteTwentySix) {
  // Anywhere: the first 26 ends the file, nothing after it is read.
  EXPECT_EQ(ReadLines("x\x1ay", EndByteRule::kEndAtAny26), Lines({"x"}));
  EXPECT_EQ(ReadLines("a\r\nx\x1ay\r\nz\r\n", EndByteRule::kEndAtAny26), Lines({"a", "x"}));
  EXPECT_EQ(ReadLines("\032abc\r\n", EndByteRule::kEndAtAny26), Lines({}));
  EXPECT_EQ(ReadLines("a\r\n\x1a", EndByteRule::kEndAtAny26), Lines({"a"}));
  // Last only: a 26 inside the file is an ordinary byte.
  EXPECT_EQ(ReadLines("x\x1ay", EndByteRule::kEndAtLast26), Lines({"x\x1ay"}));
  EXPECT_EQ(ReadLines("x\x1a", EndByteRule::kEndAtLast26), Lines({"x"}));
  EXPECT_EQ(ReadLines("a\r\n\x1a", EndByteRule::kEndAtLast26), Lines({"a"}));
  EXPECT_EQ(ReadLines("x\x1a\x1a", EndByteRule::kEndAtLast26), Lines({"x\x1a"}));
  EXPECT_EQ(ReadLines("\x1a", EndByteRule::kEndAtLast26), Lines({}));
}

TEST_F(TextFileTest, EndTestIsTrueBeforeAByteTwentySix) {
  TextReader reader;
  reader.Open(Make("x\x1ay"), EndByteRule::kEndAtAny26);
  std::string line;
  reader.ReadLine(line);
  EXPECT_EQ(line, "x");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(line); }), kReadPastEnd);
}

TEST_F(TextFileTest, ByteTwentySixDecidesTheEndBeforeLineEnds) {
  // What stands after the end counts for nothing, also a CR.
  EXPECT_EQ(ReadLines("a\nb\x1a\r\n", EndByteRule::kEndAtAny26), Lines({"a", "b"}));
  EXPECT_EQ(ReadLines("a\nb\n\x1a\rc\n", EndByteRule::kEndAtAny26), Lines({"a", "b"}));
  EXPECT_EQ(ReadLines("a\nb\r\x1a"), Lines({"a", "b"}));
  EXPECT_EQ(ReadLines("a\r\x1a\nb"), Lines({"a", "\x1a", "b"}));
}

TEST_F(TextFileTest, LinesCrossingTheBufferBoundary) {
  // The line end CR LF at every position around the boundary.
  for (int shift = -3; shift <= 3; ++shift) {
    const std::string first(kBuffer - 1 + shift, 'a');
    const Lines lines = ReadLines(first + "\r\n" + "b\n\rc\r\n" + "d");
    ASSERT_EQ(lines.size(), 5u) << shift;
    EXPECT_EQ(lines[0], first) << shift;
    EXPECT_EQ(lines[1], "b") << shift;
    EXPECT_EQ(lines[2], "") << shift;
    EXPECT_EQ(lines[3], "c") << shift;
    EXPECT_EQ(lines[4], "d") << shift;
  }
  // CR LF split by the boundary is one line end; a LF after a boundary
  // whose last byte is no CR is lone; LF CR split by it is two line ends.
  {
    const std::string first(kBuffer - 1, 'a');
    EXPECT_EQ(ReadLines(first + "\r\nx\r\ny"), Lines({first, "x", "y"}));
    EXPECT_EQ(ReadLines(first + "b\nx"), Lines({first + "b", "x"}));
    EXPECT_EQ(ReadLines(first + "\n\rx\r\ny"), Lines({first, "", "x", "y"}));
    EXPECT_EQ(ReadLines(first + Bytes("\r\0\nx", 4)), Lines({first, "", "x"}));
  }
  // A NUL at the boundary is dropped.
  {
    const std::string first(kBuffer - 1, 'a');
    EXPECT_EQ(ReadLines(first + Bytes("\0b\r\n", 4)), Lines({first + "b"}));
  }
  // Lines longer than the buffer, with either line end.
  {
    const std::string longest(3 * kBuffer + 17, 'q');
    EXPECT_EQ(ReadLines(longest + "\r\nz\r\n"), Lines({longest, "z"}));
    EXPECT_EQ(ReadLines("z\n" + longest + "\n" + longest), Lines({"z", longest, longest}));
  }
  // A 26 beyond the first buffer.
  {
    const std::string first(kBuffer + 5, 'a');
    EXPECT_EQ(ReadLines(first + "\r\nb\032c\r\n", EndByteRule::kEndAtAny26), Lines({first, "b"}));
    EXPECT_EQ(ReadLines(first + "\r\nb\x1a", EndByteRule::kEndAtLast26), Lines({first, "b"}));
  }
}

// The line rules taken one byte at a time, as a model to hold the buffered
// reader against on files that cross many buffer boundaries: first every LF
// that does not directly follow a CR becomes CR LF, then the console rules
// read the bytes (a LF that does not follow a line-ending CR would belong to
// the line, a CR after such a LF too).
Lines ModelLines(const std::string& stored) {
  std::string bytes;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '\n' && (i == 0 || stored[i - 1] != '\r')) bytes.push_back('\r');
    bytes.push_back(stored[i]);
  }
  Lines lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    std::string line;
    int prev = -1;
    while (pos < bytes.size()) {
      const char c = bytes[pos++];
      if (c == '\r') {
        if (prev == '\n') {
          line.push_back(c);
          prev = c;
          continue;
        }
        if (pos < bytes.size() && bytes[pos] == '\n') ++pos;
        break;
      }
      prev = c;
      if (c != 0) line.push_back(c);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(TextFileTest, BufferedLinesMatchTheByteRules) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const char alphabet[] = {'a', 'b', '\r', '\n', '\0', '\x1a', ' '};
  std::string bytes;
  while (bytes.size() < 3 * kBuffer + 1000) {
    const uint32_t r = next();
    // Mostly short runs of ordinary bytes, now and then a long one.
    const size_t run = r % 64 == 0 ? next() % (kBuffer / 2) : r % 9;
    bytes.append(run, 'x');
    bytes.push_back(alphabet[next() % sizeof alphabet]);
  }
  bytes.push_back('z');  // the last byte is no 26
  EXPECT_EQ(ReadLines(bytes), ModelLines(bytes));

  // The same without CR bytes, and with every LF as CR LF.
  std::string lf_only;
  std::string as_cr_lf;
  for (char c : bytes) {
    if (c == '\r') continue;
    lf_only.push_back(c);
    if (c == '\n') as_cr_lf.push_back('\r');
    as_cr_lf.push_back(c);
  }
  EXPECT_EQ(ReadLines(lf_only), ModelLines(lf_only));
  EXPECT_EQ(ReadLines(lf_only), ReadLines(as_cr_lf));
}

TEST_F(TextFileTest, ReadingTheSameFileAgain) {
  const std::string path = Make("one\r\ntwo\r\n");
  TextReader reader;
  std::string line;
  for (int pass = 0; pass < 3; ++pass) {
    reader.Open(path, EndByteRule::kEndAtLast26);
    reader.ReadLine(line);
    EXPECT_EQ(line, "one");
    reader.ReadLine(line);
    EXPECT_EQ(line, "two");
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
  }
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(TextFileTest, LengthGivenAtOpen) {
  const std::string path = Make("a\r\nb\x1a\r\nc\x1a");
  struct Case {
    int64_t max_length;
    int64_t opened_length;
    Lines lines;
  };
  const Case cases[] = {
      {-1, 9, {"a", "b\x1a", "c"}},  // no length: the whole file
      {4, 4, {"a", "b"}},            // ends inside a line
      {5, 5, {"a", "b"}},            // the 26 is the last byte of the length
      {6, 6, {"a", "b\x1a"}},        // half of CR LF
      {0, 0, {}},
      {99, 9, {"a", "b\x1a", "c"}},  // a file shorter than the length
  };
  for (const Case& c : cases) {
    TextReader reader;
    reader.Open(path, EndByteRule::kEndAtLast26, c.max_length);
    EXPECT_EQ(reader.opened_length(), c.opened_length) << c.max_length;
    Lines lines;
    std::string line;
    while (!reader.AtEnd()) {
      reader.ReadLine(line);
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.max_length;
  }
}

// The lines that the test of CountLinesWith was asked about, in order.
std::vector<std::string> asked_lines;

bool RecordLine(std::string_view line) {
  asked_lines.emplace_back(line);
  return line.size() % 2 == 0;
}

// CountLinesWith asks about exactly the lines that hold the byte, as formed
// by ReadLine, whatever the line ends around them and wherever the buffer
// boundaries fall.
TEST_F(TextFileTest, CountLinesWithFormsTheLinesOfTheByteOnly) {
  const char kNeedle = 30;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Random mixes of line-end bytes, NULs and the byte, over several buffers.
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int density : {3, 40, 4000}) {
    for (bool with_cr : {true, false}) {
      std::string bytes;
      while (bytes.size() < 3 * kBuffer + 77) {
        const uint32_t r = next() % (density + 8);
        const char pick[] = {13, 10, 10, 0, 26, 29, 2, 31};
        if (r < 8) {
          const char c = pick[r];
          bytes.push_back(!with_cr && c == 13 ? 'x' : c);
        } else if (r == 8) {
          bytes.append(std::string(10 + next() % 3, kNeedle));
        } else {
          bytes.push_back(r == 9 ? kNeedle : 'a');
        }
      }
      cases.push_back({with_cr ? "random, CR" : "random, LF only", bytes});
    }
  }
  // A CR LF split by the buffer boundary, right before a separator.
  std::string split(kBuffer - 1, 'a');
  split += "\r\n\x1d" + std::string(12, kNeedle) + "\x1f\r\nafter\r\n";
  cases.push_back({"CR LF across the boundary", split});
  // CRs after LFs and LFs after CRs in front of the byte.
  cases.push_back({"CR after LF", "a\n\r\n\r" + std::string(10, kNeedle) + "\r\nb\r\n\r\x1e\r"});
  // A line longer than the buffer with the byte far into it, and a byte 26
  // ending the file.
  cases.push_back({"long line", std::string(kBuffer + 5, 'a') + "\x1e\x1e\r\n" +
                                    std::string(2 * kBuffer, 'b') + "\r\n\x1e\x1a"});
  cases.push_back({"empty", ""});
  cases.push_back({"the byte alone", "\x1e"});

  for (const Case& c : cases) {
    const std::string path = Make(c.bytes);
    std::vector<std::string> expected;
    int64_t expected_count = 0;
    {
      TextReader reader;
      reader.Open(path, EndByteRule::kEndAtLast26);
      std::string line;
      while (!reader.AtEnd()) {
        reader.ReadLine(line);
        if (line.find(kNeedle) == std::string::npos) continue;
        expected.push_back(line);
        if (line.size() % 2 == 0) ++expected_count;
      }
    }
    asked_lines.clear();
    TextReader reader;
    reader.Open(path, EndByteRule::kEndAtLast26);
    EXPECT_EQ(reader.CountLinesWith(kNeedle, RecordLine), expected_count) << c.what;
    EXPECT_TRUE(asked_lines == expected) << c.what << ": " << asked_lines.size() << " lines asked, "
                                         << expected.size() << " expected";
    EXPECT_TRUE(reader.AtEnd()) << c.what;
  }
}

// Going back to a place taken on the way reads on from there exactly as the
// first time: lines and items alike, with lone LFs, CRs after LFs and a
// byte 26 at the end, from within the buffer and from a buffer gone by.
TEST_F(TextFileTest, SeekBackReadsOnAsTheFirstTime) {
  std::string bytes = "a,b\nc\r\n\n\r\"q,\nq\"\r\n";
  bytes += std::string(kBuffer - 3, 'x') + "\n\ny,z\r\r\n" + std::string(kBuffer, 'w');
  bytes += "\n\"1\n2\"\n\x1a";
  const std::string path = Make(bytes);
  // Reads alternately a line and an item to the end, giving what each read gave.
  auto read_on = [](TextReader& reader, bool line_first) {
    Lines got;
    std::string text;
    for (bool line = line_first; !reader.AtEnd(); line = !line) {
      line ? reader.ReadLine(text) : reader.ReadTextItem(text);
      got.push_back(text);
    }
    return got;
  };
  for (bool line_first : {true, false}) {
    TextReader reader;
    reader.Open(path, EndByteRule::kEndAtAny26);
    std::vector<TextReader::Mark> marks;
    Lines all;
    std::string text;
    for (bool line = line_first; !reader.AtEnd(); line = !line) {
      marks.push_back(reader.Tell());
      line ? reader.ReadLine(text) : reader.ReadTextItem(text);
      all.push_back(text);
    }
    ASSERT_GT(all.size(), 8u);
    for (size_t k = marks.size(); k-- > 0;) {
      const bool line = (k % 2 == 0) == line_first;
      const Lines rest(all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
      TextReader fresh;
      fresh.Open(path, EndByteRule::kEndAtAny26);
      fresh.Seek(marks[k]);
      EXPECT_EQ(read_on(fresh, line), rest) << "fresh reader, read " << k << " " << line_first;
      reader.Seek(marks[k]);
      EXPECT_EQ(read_on(reader, line), rest) << "back, read " << k << " " << line_first;
    }
  }
}

TEST_F(TextFileTest, BytesInMemoryReadAsTheirFileWould) {
  // fragsum.ini from a FIFO is read from memory: lines, items, both byte 26
  // rules, a buffer boundary and a seek back over it give what the file gives.
  const std::string long_line(kBuffer + 5, 'x');
  const std::string cases[] = {
      "a\r\nb\nc\r\r\n\"q,\nq\",d\n",
      "one\x1atwo\r\n\x1a",
      long_line + "\nnext\r\n" + long_line + "\x1a",
      "",
  };
  for (const std::string& bytes : cases) {
    const std::string path = Make(bytes);
    for (EndByteRule rule : {EndByteRule::kEndAtAny26, EndByteRule::kEndAtLast26}) {
      TextReader file, memory;
      file.Open(path, rule);
      memory.OpenBytes(bytes, path, rule);
      EXPECT_EQ(memory.opened_length(), file.opened_length());
      const TextReader::Mark start = memory.Tell();
      Lines from_file, from_memory;
      std::string text;
      for (bool line = true; !file.AtEnd(); line = !line) {
        line ? file.ReadLine(text) : file.ReadTextItem(text);
        from_file.push_back(text);
      }
      for (int pass = 0; pass < 2; ++pass) {
        from_memory.clear();
        for (bool line = true; !memory.AtEnd(); line = !line) {
          line ? memory.ReadLine(text) : memory.ReadTextItem(text);
          from_memory.push_back(text);
        }
        EXPECT_EQ(from_memory, from_file) << bytes.size() << " pass " << pass;
        memory.Seek(start);
      }
    }
  }
}

TEST_F(TextFileTest, ReaderFailures) {
  TextReader reader;
  EXPECT_EQ(FailureOf([&] { reader.Open(PathOf("missing.log"), EndByteRule::kEndAtLast26); }),
            kFileNotFound);
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_EQ(FailureOf([&] { reader.Open(dir_.string(), EndByteRule::kEndAtLast26); }),
            kPathFileAccess);
  EXPECT_FALSE(reader.IsOpen());
  std::string line;
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(line); }), kFileNotOpen);
  EXPECT_EQ(FailureOf([&] { reader.AtEnd(); }), kFileNotOpen);
}

// ---------------------------------------------------------------------------
// Item reading

TEST_F(TextFileTest, TextItems) {
  struct Case {
    std::string bytes;
    Lines items;
  };
  const Case cases[] = {
      {" \"  a, b  \" , c", {"  a, b  ", "c"}},
      {"  hello world  ", {"hello world"}},
      {"a,b", {"a", "b"}},
      {"a,b\r\nc", {"a", "b", "c"}},
      {"\r\nx", {"", "x"}},  // an empty line is an empty item
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
      {"a, ", {"a", ""}},
      {"\ta\t ,b", {"\ta\t", "b"}},          // tabs are not blanks here
      {"a\"b\",c", {"a\"b\"", "c"}},         // an inner quote is an ordinary byte
      {"a\nb,c\r\n", {"a", "b", "c"}},       // a lone LF ends an item
      {"a\n\rb\r\nc", {"a", "", "b", "c"}},  // LF CR: an item end, then an empty line
      {"a\rb", {"a", "b"}},
      {Bytes("a\0b,c", 5), {"ab", "c"}},
      {"\"a\r\nb,c\",d", {"a\r\nb,c", "d"}},  // inside quotes CR, LF and comma stay
      {"\"a\"  \r\nb", {"a", "b"}},
      {"\"a\"b,c", {"a", "b", "c"}},  // a byte after the quote starts the next item
      {"\"a\"\rb", {"a", "b"}},
      {"\"abc", {"abc"}},  // the end of the file ends the item
      {"\"\",x", {"", "x"}},
      {Bytes("\"a\0b\"", 5), {"ab"}},
      {"x\x1ay", {"x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadTextItems(c.bytes), c.items) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, TextItemsAtLoneLineFeeds) {
  struct Case {
    std::string bytes;
    Lines items;
  };
  const Case cases[] = {
      {"a,b\nc\n\nd\n", {"a", "b", "c", "", "d"}},
      {"a,b\r\nc\nd\r\ne\n", {"a", "b", "c", "d", "e"}},
      {"\"q\"\nr\n", {"q", "r"}},
      {"\"q\"  \nr", {"q", "r"}},
      {"a  \nb", {"a", "b"}},
      // Inside quotes a lone LF is read as CR LF, beside a stored CR LF.
      {"\"a\nb\"\n", {"a\r\nb"}},
      {"\"a\r\nb\nc\",d", {"a\r\nb\r\nc", "d"}},
      {"\"a\n\rb\"", {"a\r\n\rb"}},
      {Bytes("\"x\r\0\ny\"", 7), {"x\r\r\ny"}},
      // CR NUL LF: the CR ends the item, the NUL makes an empty one.
      {Bytes("a\r\0\nb", 5), {"a", "", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadTextItems(c.bytes), c.items) << testing::PrintToString(c.bytes);
  }
}

TEST_F(TextFileTest, ItemsAtALineEndOnTheBufferBoundary) {
  // Whether a LF right after the boundary follows a CR is decided by the
  // last byte of the buffer before it.
  const std::string first(kBuffer - 1, 'a');
  EXPECT_EQ(ReadTextItems(first + "\r\nx"), Lines({first, "x"}));
  EXPECT_EQ(ReadTextItems(first + "b\nx"), Lines({first + "b", "x"}));
  EXPECT_EQ(ReadTextItems("\"" + first.substr(1) + "\r\nx\""), Lines({first.substr(1) + "\r\nx"}));
  EXPECT_EQ(ReadTextItems("\"" + first + "\nx\""), Lines({first + "\r\nx"}));
  const std::string digits(kBuffer - 1, '1');
  EXPECT_EQ(ReadNumberItems(digits.substr(1) + "\n2"),
            std::vector<double>({TextValue(digits.substr(1)), 2}));
}

TEST_F(TextFileTest, NumberItems) {
  struct Case {
    std::string bytes;
    std::vector<double> values;
  };
  const Case cases[] = {
      {" 12  -3", {12, -3}},
      {"1,2\r\n3\r\n", {1, 2, 3}},
      {"7 ,8", {7, 8}},
      {"7 x", {7, 0}},
      {"abc,5", {0, 5}},
      {"1\r\n\r\n2", {1, 0, 2}},       // an empty line holds no number
      {"1\n2,3\r\n", {1, 2, 3}},       // a lone LF ends a number item
      {"1\n\r2,3\r\n", {1, 0, 2, 3}},  // LF CR: an item end, then an empty line
      {"1 \n2", {1, 2}},
      {"1\r\n2\n3", {1, 2, 3}},
      {Bytes("1\r\0\n2", 5), {1, 0, 2}},
      {"\"5\",6", {0, 6}},  // a double quote has no special meaning
      {"\t5,&H10", {5, 16}},
      {"1.5E-7", {1.5e-7}},
      {"1\r2", {1, 2}},
      {Bytes("1\0002,3", 5), {12, 3}},
      {"4\0325", {4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadNumberItems(c.bytes), c.values) << testing::PrintToString(c.bytes);
  }
  EXPECT_EQ(ReadNumberItems("1 2\n3\n\n4\n"), std::vector<double>({1, 2, 3, 0, 4}));
}

TEST_F(TextFileTest, NumberItemsStoredInto16BitIntegers) {
  TextReader reader;
  reader.Open(Make("2.5,3.5,40000\r\n"), EndByteRule::kEndAtAny26);
  EXPECT_EQ(RoundToInt16(reader.ReadNumberItem()), 2);
  EXPECT_EQ(RoundToInt16(reader.ReadNumberItem()), 4);
  EXPECT_EQ(FailureOf([&] { RoundToInt16(reader.ReadNumberItem()); }), kOverflow);
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextFileTest, LinesAndItemsMixed) {
  TextReader reader;
  reader.Open(Make("[flags]\r\n 12 , \"a b\" , c\r\nlast"), EndByteRule::kEndAtAny26);
  std::string text;
  reader.ReadLine(text);
  EXPECT_EQ(text, "[flags]");
  EXPECT_EQ(reader.ReadNumberItem(), 12);
  reader.ReadTextItem(text);
  EXPECT_EQ(text, "a b");
  reader.ReadTextItem(text);
  EXPECT_EQ(text, "c");
  reader.ReadLine(text);
  EXPECT_EQ(text, "last");
  EXPECT_TRUE(reader.AtEnd());
}

// ---------------------------------------------------------------------------
// Writing

TEST_F(TextFileTest, WriterAddsCrLfAndContinuesLines) {
  const std::string path = PathOf("out.htm");
  TextWriter writer;
  writer.Create(path);
  writer.WriteLine("abc");
  writer.Write("de");
  writer.Write("");
  writer.Write("f");
  writer.WriteLine("");
  writer.WriteLine(Bytes("\0\xff\x1a", 3));
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(Contents(path), Bytes("abc\r\ndef\r\n\0\xff\x1a\r\n", 15));
}

TEST_F(TextFileTest, WriterReplacesAnExistingFile) {
  const std::string path = Make("old contents that are longer\r\n", "out.txt");
  TextWriter writer;
  writer.Create(path);
  writer.WriteLine("new");
  writer.Close();
  EXPECT_EQ(Contents(path), "new\r\n");
}

// A file with data is replaced by a new file, never cut in place: whoever
// still reads the old one reads all of its old bytes, the new file keeps the
// old one's permissions, and what stands at the name without being a plain
// file is left to the open (a link stays a link).
TEST_F(TextFileTest, WriterReplacesAFileWithDataByANewFile) {
  const std::string old_bytes(300 * 1024, 'o');
  const std::string path = Make(old_bytes, "level1.htm");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  TextReader old_reader;
  old_reader.Open(path, EndByteRule::kEndAtAny26);
  TextWriter writer;
  writer.Create(path);
  writer.WriteLine("new page");
  writer.Close();
  EXPECT_EQ(Contents(path), "new page\r\n");
  std::string line;
  old_reader.ReadLine(line);
  EXPECT_EQ(line, old_bytes);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // An empty file is reused as it is.
  const std::string empty = Make("", "empty.tmp");
  ASSERT_EQ(::stat(empty.c_str(), &st), 0);
  const ino_t empty_inode = st.st_ino;
  writer.Create(empty);
  writer.WriteLine("x");
  writer.Close();
  ASSERT_EQ(::stat(empty.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, empty_inode);
  EXPECT_EQ(Contents(empty), "x\r\n");

  // kReuse writes a work file over in place and cuts it to what was
  // written, at a close and at a quiet close alike.
  const std::string work = Make(old_bytes, "killdata.tmp");
  ASSERT_EQ(::stat(work.c_str(), &st), 0);
  const ino_t work_inode = st.st_ino;
  writer.Create(work, TextWriter::CreateMode::kReuse);
  writer.WriteLine("level 1");
  writer.Close();
  EXPECT_EQ(Contents(work), "level 1\r\n");
  writer.Create(work, TextWriter::CreateMode::kReuse);
  writer.Write("lev");
  writer.CloseQuietly();
  EXPECT_EQ(Contents(work), "lev");
  ASSERT_EQ(::stat(work.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, work_inode);

  const std::string target = Make("target", "target.txt");
  const std::string link = PathOf("link.htm");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  FailureOf([&] {
    writer.Create(link);
    writer.Close();
  });
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Contents(target), "target");
}

// A file renamed in whole: its place keeps the old file while the new one
// is written (in more than one buffer), and gets it at the close only; one
// closed quietly never gets there and leaves no spare. A link or a folder in
// the place is refused at the create, with nothing written; a stale spare,
// file or link, goes without being followed.
TEST_F(TextFileTest, FileRenamedInWholeTakesItsPlaceOnlyWhenClosed) {
  const std::string path = Make("old", "level1.json");
  const std::string spare = PathOf("level1.json.new");
  const std::string big(600 * 1024, 'n');
  TextWriter writer;
  writer.Create(path, TextWriter::CreateMode::kRenamedInWhole);
  writer.WriteLine(big);
  writer.Flush();
  EXPECT_EQ(Contents(path), "old");
  writer.WriteLine("end");
  writer.Close();
  EXPECT_TRUE(Contents(path) == big + "\r\nend\r\n");
  EXPECT_FALSE(std::filesystem::exists(spare));

  writer.Create(path, TextWriter::CreateMode::kRenamedInWhole);
  writer.WriteLine(big);
  writer.Flush();
  writer.CloseQuietly();
  EXPECT_TRUE(Contents(path) == big + "\r\nend\r\n");
  EXPECT_FALSE(std::filesystem::exists(spare));

  const std::string target = Make("target", "target.txt");
  ASSERT_EQ(::symlink(target.c_str(), spare.c_str()), 0);
  writer.Create(PathOf("level1.json"), TextWriter::CreateMode::kRenamedInWhole);
  writer.Write("new");
  writer.Close();
  EXPECT_EQ(Contents(path), "new");
  EXPECT_EQ(Contents(target), "target");

  const std::string link = PathOf("level2.json");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const std::string folder = PathOf("level3.json");
  std::filesystem::create_directory(folder);
  for (const std::string& refused : {link, folder}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(FailureOf([&] { writer.Create(refused, TextWriter::CreateMode::kRenamedInWhole); }),
              kPathFileAccess);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(SparePathOf(refused)));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Contents(target), "target");
}

TEST_F(TextFileTest, FilePlacedAtCloseLeavesTheOldOneWholeUntilThen) {
  const std::string path = Make("old page", "level1.htm");
  ::chmod(path.c_str(), 0640);
  const std::string big(600 * 1024, 'n');
  TextWriter writer;
  writer.Create(path, TextWriter::CreateMode::kPlacedAtClose);
  writer.WriteLine(big);
  writer.Flush();
  EXPECT_EQ(Contents(path), "old page");
  writer.Write("end");
  writer.Close();
  EXPECT_TRUE(Contents(path) == big + "\r\nend");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "the old file's permissions";
  EXPECT_FALSE(std::filesystem::exists(SparePathOf(path)));

  // Closed quietly (a failure, a stop): what was written takes the place, as
  // with kReplace; so on a place that held nothing.
  for (const std::string& place : {path, PathOf("level2.htm")}) {
    writer.Create(place, TextWriter::CreateMode::kPlacedAtClose);
    writer.Write("cut");
    writer.CloseQuietly();
    EXPECT_EQ(Contents(place), "cut");
    EXPECT_FALSE(std::filesystem::exists(SparePathOf(place)));
  }

  // A link in the place is refused as with kReplace, and never followed.
  const std::string target = Make("target", "target.txt");
  const std::string link = PathOf("level3.htm");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(FailureOf([&] { writer.Create(link, TextWriter::CreateMode::kPlacedAtClose); }),
            kPathFileAccess);
  EXPECT_EQ(Contents(target), "target");
}

TEST_F(TextFileTest, FileWrittenAheadTakesItsPlaceOnlyWhenAdopted) {
  const std::string path = Make("old page", "level1.htm");
  TextWriter ahead;
  ASSERT_TRUE(ahead.CreateAhead(path));
  ahead.Write("header|");
  const uint64_t header = ahead.Written();
  ahead.Write("line one|");
  const uint64_t one = ahead.Written();
  ahead.Write("line two|report");
  ahead.Close();
  EXPECT_EQ(Contents(path), "old page") << "nothing is done to the place ahead";
  const int fd = ahead.ReleaseAhead();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(ahead.IsOpen());

  // Adopted and closed: the whole file in place.
  TextWriter page;
  page.Adopt(path, ::dup(fd), header, TextWriter::CreateMode::kPlacedAtClose);
  page.Close();
  EXPECT_EQ(Contents(path), "header|line one|line two|report");

  // Adopted, then the run fails after line one: the place holds what the
  // run in turn had written by then.
  page.Adopt(PathOf("level2.htm"), ::dup(fd), header, TextWriter::CreateMode::kPlacedAtClose);
  page.ShowUpTo(one);
  page.CloseQuietly();
  EXPECT_EQ(Contents(PathOf("level2.htm")), "header|line one|");

  // Renamed in whole: a quiet close drops it.
  TextWriter data;
  data.Adopt(PathOf("level3.json"), fd, 0, TextWriter::CreateMode::kRenamedInWhole);
  data.CloseQuietly();
  EXPECT_FALSE(std::filesystem::exists(PathOf("level3.json")));

  // Never adopted: nothing stays.
  ASSERT_TRUE(ahead.CreateAhead(PathOf("level4.htm")));
  ahead.Write("dropped");
  ahead.CloseQuietly();
  EXPECT_FALSE(std::filesystem::exists(PathOf("level4.htm")));

  // A place that only the run in turn may clear is not written ahead.
  const std::string target = Make("target", "target.txt");
  ASSERT_EQ(::symlink(target.c_str(), PathOf("link.htm").c_str()), 0);
  ASSERT_EQ(::link(target.c_str(), PathOf("linked.htm").c_str()), 0);
  ASSERT_EQ(::mkfifo(PathOf("fifo.htm").c_str(), 0600), 0);
  std::filesystem::create_directory(PathOf("folder.htm"));
  for (const char* odd : {"link.htm", "linked.htm", "fifo.htm", "folder.htm", "none/level1.htm"}) {
    EXPECT_FALSE(ahead.CreateAhead(PathOf(odd))) << odd;
    EXPECT_FALSE(ahead.IsOpen()) << odd;
  }
  EXPECT_EQ(Contents(target), "target");
}

TEST_F(TextFileTest, WriterLongLinesAreNeverWrapped) {
  const std::string path = PathOf("long.txt");
  const std::string big(600 * 1024 + 3, 'w');
  const std::string medium(200 * 1024, 'm');
  TextWriter writer;
  writer.Create(path);
  std::string expected;
  for (int i = 0; i < 3; ++i) {
    writer.Write(medium);
    writer.WriteLine(big);
    writer.WriteLine("short");
    expected += medium + big + "\r\nshort\r\n";
  }
  writer.Close();
  EXPECT_EQ(Contents(path), expected);
}

TEST_F(TextFileTest, CloseQuietlyKeepsWhatWasWritten) {
  const std::string path = PathOf("partial.htm");
  {
    TextWriter writer;
    writer.Create(path);
    writer.WriteLine("kept");
    writer.Write("half");
    writer.CloseQuietly();
    EXPECT_FALSE(writer.IsOpen());
  }
  EXPECT_EQ(Contents(path), "kept\r\nhalf");
  {
    TextWriter writer;  // the destructor closes as quietly
    writer.Create(path);
    writer.WriteLine("again");
  }
  EXPECT_EQ(Contents(path), "again\r\n");
}

TEST_F(TextFileTest, WrittenFileReadsBack) {
  const std::string path = PathOf("round.tmp");
  TextWriter writer;
  writer.Create(path);
  writer.WriteLine(IntPrint(3) + "," + FloatPrint(0.5f));
  writer.WriteLine("\"name, with comma\",x");
  writer.Close();
  TextReader reader;
  reader.Open(path, EndByteRule::kEndAtAny26);
  EXPECT_EQ(reader.ReadNumberItem(), 3);
  EXPECT_EQ(reader.ReadNumberItem(), 0.5);
  std::string item;
  reader.ReadTextItem(item);
  EXPECT_EQ(item, "name, with comma");
  reader.ReadTextItem(item);
  EXPECT_EQ(item, "x");
  EXPECT_TRUE(reader.AtEnd());
}

// Bytes formed in place go where a Write of them would have gone: in order
// with the other writes, across the buffer's end, and into the held effects
// while the writer is on hold.
TEST_F(TextFileTest, BytesFormedInPlaceJoinTheStream) {
  auto form = [](TextWriter& writer, int i) {
    char* out = writer.Room(32);
    const std::string cell = "<TD>" + std::to_string(i) + "</TD>\r\n";
    std::memcpy(out, cell.data(), cell.size());
    writer.Commit(out + cell.size());
  };
  const std::string path = PathOf("formed.htm");
  std::string expected;
  TextWriter writer;
  writer.Create(path);
  for (int i = 0; i < 40000; ++i) {  // about 500 KB: the buffer fills twice
    form(writer, i);
    writer.Write("|");
    expected += "<TD>" + std::to_string(i) + "</TD>\r\n|";
  }
  writer.Close();
  EXPECT_EQ(Contents(path), expected);
  EXPECT_EQ(FailureOf([&] { writer.Room(8); }), kFileNotOpen);

  // Put on hold while its file is open: the formed bytes wait with the rest.
  HeldEffects held;
  TextWriter on_hold;
  on_hold.Create(PathOf("held.htm"));
  on_hold.WriteLine("open");
  on_hold.Hold(&held, HeldSink::kPage);
  on_hold.WriteLine("held");
  form(on_hold, 7);
  on_hold.Close();
  std::string held_bytes;
  held.ForEach([&](HeldSink, EffectKind op, std::string_view bytes) {
    if (op == EffectKind::kWrite) held_bytes += bytes;
    if (op == EffectKind::kWriteLine) held_bytes += std::string(bytes) + "\r\n";
    // Formed bytes are held after the room that was asked for.
    if (op == EffectKind::kRoomWrite) held_bytes += bytes.substr(sizeof(uint32_t));
  });
  EXPECT_EQ(held_bytes, "held\r\n<TD>7</TD>\r\n");
  on_hold.Hold(nullptr, HeldSink::kPage);
  held.ForEach([&](HeldSink, EffectKind op, std::string_view bytes) { on_hold.Apply(op, bytes); });
  EXPECT_FALSE(on_hold.IsOpen());
  EXPECT_EQ(Contents(PathOf("held.htm")), "open\r\nheld\r\n<TD>7</TD>\r\n");
}

TEST_F(TextFileTest, WriterFailures) {
  TextWriter writer;
  EXPECT_EQ(FailureOf([&] { writer.Create(PathOf("no_such_dir/page1.htm")); }), kPathNotFound);
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_EQ(FailureOf([&] { writer.WriteLine("x"); }), kFileNotOpen);
  EXPECT_EQ(FailureOf([&] { writer.Write("x"); }), kFileNotOpen);
  EXPECT_EQ(FailureOf([&] { writer.Create(dir_.string()); }), kPathFileAccess);
}

// A write of many megabytes (a long name's HTML form) is held as pieces that
// spill one by one, so memory holds about one piece and the spill bound,
// and carrying them out writes the same bytes.
TEST_F(TextFileTest, ALongHeldWriteSpillsInPiecesAndWritesTheSameBytes) {
  const std::string dir = dir_.string();
  HeldEffects held;
  held.SpillInto(&dir, 64 << 10);
  TextWriter page;
  page.Create(PathOf("long.htm"));
  page.Hold(&held, HeldSink::kPage);
  std::string name;
  for (size_t i = 0; name.size() < (size_t{5} << 20) + 3; ++i) name += static_cast<char>('a' + i % 26);
  page.WriteLine(name);
  page.Close();
  EXPECT_LE(held.Bytes(), size_t{1} << 20);
  size_t largest = 0;
  held.ForEach([&](HeldSink, EffectKind, std::string_view bytes) { largest = std::max(largest, bytes.size()); });
  EXPECT_LE(largest, size_t{1} << 20);
  page.Hold(nullptr, HeldSink::kPage);
  held.ForEach([&](HeldSink, EffectKind op, std::string_view bytes) { page.Apply(op, bytes); });
  EXPECT_FALSE(held.SpillFailed());
  EXPECT_TRUE(Contents(PathOf("long.htm")) == name + "\r\n");
}

TEST_F(TextFileTest, FullDiskIsFailure61) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TextWriter writer;
  writer.Create("/dev/full");
  writer.WriteLine("lost");
  EXPECT_EQ(FailureOf([&] { writer.Close(); }), kDiskFull);
  writer.CloseQuietly();
  EXPECT_FALSE(writer.IsOpen());
}

TEST(JoinPathTest, DirectoryAndName) {
  EXPECT_EQ(JoinPath("html", "page1.htm"), "html/page1.htm");
  EXPECT_EQ(JoinPath("", "fragsum.ini"), "fragsum.ini");
}

}  // namespace
}  // namespace fragsum
