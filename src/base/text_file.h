// Text files read front to back by line and by item, and written front to
// back with CR LF line ends, both through large buffers.
//
// Line ends. A file that holds any CR byte is read by the console rules: a CR
// ends a line (a LF right after it is consumed too), a LF that does not follow
// such a CR belongs to the line, and so does a CR that comes directly after
// such a LF. A file without a single CR byte is read as if every LF were
// preceded by a CR, so files written with LF alone read line by line. The
// choice is made once, when the file is opened.
//
// Byte 26. In a file opened with kEndAtAny26 the first byte 26 ends the file.
// In a file opened with kEndAtLast26 (the log, and showline.tmp that holds
// raw log lines) only a byte 26 that is the file's last byte ends it; any
// other is an ordinary byte, since player names can hold it.
//
// NUL bytes are dropped everywhere. Lines have no length limit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace fragsum {

enum class EndByteRule { kEndAtAny26, kEndAtLast26 };

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path` for reading; a failure (53 when the file is missing) is
  // raised when it cannot be opened.
  void Open(const std::string& path, EndByteRule rule);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // End-of-file test: no byte left, or the next byte ends the file.
  bool AtEnd();

  // Line reading into `line` (replaced). Failure 62 when AtEnd().
  void ReadLine(std::string& line);

  // Item reading of a text item into `item` (replaced). Failure 62 when AtEnd().
  void ReadTextItem(std::string& item);

  // Item reading of a number item: the text value of the item's bytes
  // (0 when it holds no number). Failure 62 when AtEnd().
  double ReadNumberItem();

  // Reads the rest of the file and counts the lines that hold the byte
  // `needle` and pass `test`, as a loop of ReadLine would, but looks at the
  // lines around each `needle` byte only: the buffer is searched for that
  // byte, and only the line that holds it is formed. Meant for a byte that
  // few lines hold. Leaves the reader at the end.
  int64_t CountLinesWith(char needle, bool (*test)(std::string_view line));

  const std::string& path() const { return path_; }

 private:
  // Refills the buffer from file offset `offset`, where a line begins.
  bool FillFrom(int64_t offset);
  // The offset in the file of the first byte after the last line end that
  // lies for certain in buf_[from, to); -1 when there is none.
  int64_t LastLineStart(size_t from, size_t to) const;
  // Byte access on the file as the rules see it: in a file without CR a
  // virtual CR stands before every LF. Peek returns -1 at the end.
  int Peek();
  void Advance();
  bool Fill();
  // Decides lf_only_ and, for kEndAtAny26, finds the first byte 26 early.
  void ScanForLineEnds();
  void SkipBlanks();
  // After an item: a comma, or a CR and the LF right after it, is consumed.
  void ConsumeItemEnd();
  void RequireOpen() const;

  int fd_ = -1;
  std::string path_;
  bool lf_only_ = false;        // the file holds no CR byte
  bool end_at_any26_ = true;
  int64_t limit_ = 0;           // bytes of the file that can be read
  int64_t consumed_ = 0;        // file offset of buf_[0]
  std::unique_ptr<char[]> buf_;
  size_t buf_pos_ = 0;
  size_t buf_len_ = 0;
  bool virtual_cr_taken_ = false;  // the virtual CR before the next LF was taken
  std::string number_item_;        // the bytes of the number item being read
};

class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // How Create treats a file that exists. Either way the file holds exactly
  // what was written once it is closed, quietly or not.
  enum class CreateMode {
    // A new file takes the place of the old one: a run stopped at any
    // moment never leaves the new file's start before the old file's rest.
    kReplace,
    // The old file is written over from its start and cut to length at
    // close: for work files made again and again in one run.
    kReuse,
    // As kReplace, but a file that holds data is replaced without giving
    // its blocks back to the file system: the new file is written over a
    // spare file beside it (".fragsum-spare.tmp" in its folder) and the two
    // swap names at close, so the spare then holds the old bytes for the
    // next file this writer makes. For a writer that replaces many files
    // in one folder; CloseQuietly and RemoveSpare remove the spare.
    kSwap,
  };

  // Creates `path` empty (an existing file is replaced) for writing.
  void Create(const std::string& path, CreateMode mode = CreateMode::kReplace);
  // Flushes and closes; a write failure is raised.
  void Close();
  // Closes without raising (used by the error handler), and removes the
  // spare file.
  void CloseQuietly();
  // Removes the spare file of kSwap, when there is one.
  void RemoveSpare();
  bool IsOpen() const { return fd_ >= 0; }

  // Writes `text` followed by CR LF.
  void WriteLine(std::string_view text);
  // Writes `text` with no line end; the next write continues the line.
  void Write(std::string_view text);
  void Flush();

  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string buf_;
  int SwapIn();

  bool reuse_ = false;     // cut to written_ bytes at close
  bool swap_ = false;      // fd_ is the spare, to swap with path_ at close
  std::string spare_path_;  // the spare file, while there is one
  uint64_t written_ = 0;   // bytes handed to the file so far
};

// Appends "/" and `name` to `dir`, or gives `name` alone when `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace fragsum
