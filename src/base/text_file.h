// Text files read front to back by line and by item, and written front to
// back with CR LF line ends, both through large buffers.
//
// Line ends. Once the end of the file is known (see Byte 26), every LF that
// does not directly follow a CR in the bytes as stored (a NUL between them
// counts as a byte) is read as CR LF. The console rules then apply: a CR
// ends a line, a LF right after it is consumed too. So CR LF, LF alone and a
// mix of both all read line by line, and so do the items of fragsum.ini; a
// quoted item that spans a lone LF holds CR LF.
//
// Byte 26. In a file opened with kEndAtAny26 the first byte 26 ends the file.
// In a file opened with kEndAtLast26 (the log, and showline.tmp that holds
// raw log lines) only a byte 26 that is the file's last byte ends it; any
// other is an ordinary byte, since player names can hold it.
//
// NUL bytes are dropped everywhere. Lines have no length limit.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/held_effects.h"

namespace fragsum {

enum class EndByteRule { kEndAtAny26, kEndAtLast26 };

// Whether a symbolic link in the file's place is followed: yes for the files
// the user names (the log, fragsum.ini), no for the run's own work files.
enum class LinkRule { kFollow, kRefuse };

// Sees the bytes a reader takes from its file, each range as it is read.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;
  // `size` bytes from file offset `offset`. Ranges come in the order read:
  // they may overlap one read before, and need not cover the whole file.
  virtual void Read(int64_t offset, const char* bytes, size_t size) = 0;
};

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `path` for reading; a failure (53 when the file is missing, 75
  // for a refused link) is raised when it cannot be opened. With
  // `max_length` 0 or more, no byte beyond the first `max_length` is read: a
  // file that has grown since that length was taken ends where it ended then
  // (and the byte 26 rule looks at the last byte of that length); a shorter
  // file ends at its own end.
  void Open(const std::string& path, EndByteRule rule, int64_t max_length = -1,
            LinkRule links = LinkRule::kFollow);
  // Opens one of the run's own work files: a symbolic link in its place is
  // refused.
  void OpenOwn(const std::string& path, EndByteRule rule) {
    Open(path, rule, -1, LinkRule::kRefuse);
  }
  // Opens `bytes` (which must outlive the reading) to be read as the file
  // `path` holding them would be; `path` names it in failures.
  void OpenBytes(const std::string& bytes, const std::string& path, EndByteRule rule);
  void Close();
  bool IsOpen() const { return fd_ >= 0 || bytes_ != nullptr; }

  // End-of-file test: no byte left, or the next byte ends the file.
  bool AtEnd();

  // Line reading into `line` (replaced). Failure 62 when AtEnd().
  void ReadLine(std::string& line);
  // Line reading that keeps nothing of the line. Failure 62 when AtEnd().
  void SkipLine();
  // The file offset of the first byte of the line read or skipped last.
  int64_t line_start() const { return line_start_; }

  // Item reading of a text item into `item` (replaced). Failure 62 when AtEnd().
  void ReadTextItem(std::string& item);

  // Item reading of a number item: the text value of the item's bytes
  // (0 when it holds no number). Failure 62 when AtEnd().
  double ReadNumberItem();

  // Reads the rest of the file and counts the lines that hold the byte
  // `needle` and pass `test`, as a loop of ReadLine would, but looks at the
  // lines around each `needle` byte only: the buffer is searched for that
  // byte, and only the line that holds it is formed. Meant for a byte that
  // few lines hold, other than CR, LF and NUL. Leaves the reader at the end.
  // With `starts`, the offset of the first byte of every line counted is
  // appended to it, in file order.
  int64_t CountLinesWith(char needle, bool (*test)(std::string_view line),
                         std::vector<int64_t>* starts = nullptr);

  // The file offset of the next byte to read. Between two ReadLine calls it
  // is the offset of the next line's first byte.
  int64_t Offset() const { return consumed_ + static_cast<int64_t>(buf_pos_); }
  // Goes on reading at `offset`, which must be the first byte of a line: a
  // line read from there is what a reading from the start gives there. No
  // byte is read until one is wanted. With `fill_end`, where the reading is
  // expected to stop, the buffer is not filled past it (the reading may go
  // on beyond it all the same).
  void JumpTo(int64_t offset, int64_t fill_end = -1);
  // Fills the buffer with at most `bytes` at a time (for a reader of one
  // thread among many, whose buffer and what is made of it are kept small).
  void LimitFills(size_t bytes) { fill_most_ = bytes; }

  // From now on (until Close) a stop signal (see stop_signal.h) is answered
  // with the stop failure at every buffer read and at every line the count
  // of CountLinesWith looks at: for the log, whose reading can take long
  // (a huge line among them). Only for the thread of the run itself.
  void AnswerStopSignals() { answers_stop_ = true; }
  // From now on every range read from a file is shown to `observer` (null:
  // none), also after the reader is closed and opened again.
  void ObserveReads(ReadObserver* observer) { observer_ = observer; }

  // A place in the file to come back to: the offset of the next byte, and
  // whether the CR read before a lone LF there has been taken.
  struct Mark {
    int64_t offset = 0;
    bool virtual_cr_taken = false;
  };
  Mark Tell() const { return {consumed_ + static_cast<int64_t>(buf_pos_), virtual_cr_taken_}; }
  // Goes back to a place taken by Tell since the file was opened; every
  // read from there gives what it gave the first time. A stream can go back
  // only within the bytes still in the buffer.
  void Seek(const Mark& mark);

  // The read buffer as it stands, and the number of its fills so far: the
  // bytes change only when the number does.
  std::string_view Buffer() const { return std::string_view(buf_.get(), buf_len_); }
  uint64_t fills() const { return fills_; }
  // The last line ReadLine read, where it stands in Buffer(), when it was
  // read in one piece from the buffer as it stands (no NUL byte dropped from
  // it, not cut by a fill); an empty view with a null data pointer otherwise.
  std::string_view LastLineInBuffer() const {
    if (last_line_fill_ != fills_ || last_line_at_ + last_line_size_ > buf_len_) return {};
    return std::string_view(buf_.get() + last_line_at_, last_line_size_);
  }

  // The file's length in bytes when it was opened (after `max_length`, before
  // the byte 26 rule); -1 for a stream, which has none.
  int64_t opened_length() const { return opened_length_; }

  const std::string& path() const { return path_; }

 private:
  // Byte access on the file as the rules see it: a virtual CR stands before
  // every LF that does not directly follow a CR. Peek returns -1 at the end.
  int Peek();
  void Advance();
  bool Fill();
  // Gives up the buffer's bytes: the next fill reads from file offset
  // `offset`.
  void EmptyBufferAt(int64_t offset);
  // Refills the buffer from file offset `offset`, where a line begins.
  bool FillFrom(int64_t offset);
  // The file offset just after the last CR or LF in buf_[from, to), where a
  // line begins; -1 when there is none.
  int64_t LastLineStart(size_t from, size_t to) const;
  // True when the byte before buf_[pos] in the file is a CR.
  bool FollowsCr(size_t pos) const {
    return pos > 0 ? buf_[pos - 1] == '\r' : byte_before_buf_ == '\r';
  }
  // Reads one line, handing its bytes to `take` in pieces.
  template <typename Take>
  void TakeLine(Take take);
  void SkipBlanks();
  // After an item: a comma, or a CR and the LF right after it, is consumed.
  void ConsumeItemEnd();
  void RequireOpen() const;

  int fd_ = -1;
  const std::string* bytes_ = nullptr;  // the bytes read in place of a file
  bool answers_stop_ = false;           // see AnswerStopSignals
  ReadObserver* observer_ = nullptr;    // see ObserveReads
  std::string path_;
  bool end_at_any26_ = true;
  int64_t opened_length_ = -1;
  int64_t limit_ = 0;           // bytes of the file that can be read
  int64_t consumed_ = 0;        // file offset of buf_[0]
  int64_t line_start_ = 0;      // see line_start()
  int64_t fill_end_ = -1;       // see JumpTo
  size_t fill_most_ = SIZE_MAX;  // see LimitFills
  std::unique_ptr<char[]> buf_;
  size_t buf_pos_ = 0;
  size_t buf_len_ = 0;
  int byte_before_buf_ = -1;    // the file's byte before buf_[0]; -1 at the start
  bool virtual_cr_taken_ = false;  // the virtual CR before the next LF was taken
  std::string number_item_;        // the bytes of the number item being read
  static constexpr uint64_t kNoFill = ~uint64_t{0};
  static uint64_t FirstFillNumber();
  // Fill and Close calls so far, counted from a start of this reader's own,
  // so that no two readers ever show the same number for their buffers.
  uint64_t fills_ = FirstFillNumber();
  size_t last_line_at_ = 0;        // where the last line read stands in the buffer,
  size_t last_line_size_ = 0;      // its length,
  uint64_t last_line_fill_ = kNoFill;  // and the fill it stands in (kNoFill: none)
};

// Asked by a writer whose write met a full disk (or quota) for room: true
// when room was made, and the rest of the write is tried once more.
class RoomForWrites {
 public:
  virtual ~RoomForWrites() = default;
  virtual bool MakeRoom() = 0;
};

class TextWriter {
 public:
  TextWriter() = default;
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // How Create treats a file that exists. Either way the file holds exactly
  // what was written once it is closed, quietly or not.
  enum class CreateMode : uint8_t {
    // A new file takes the place of the old one: a run stopped at any
    // moment never leaves the new file's start before the old file's rest.
    kReplace,
    // The old file is written over from its start and cut to length at
    // close: for work files made again and again in one run.
    kReuse,
    // As kReplace, but the new file is readable and writable by its owner
    // only (as far as the umask allows), whatever the old one allowed.
    kReplaceOwnerOnly,
    // Written whole beside its place, as the spare SparePathOf(path), and
    // renamed over the place at Close: whoever reads the place, also after
    // a kill, finds the old file or the new one whole, never one cut short.
    // A file that is not closed (CloseQuietly) never takes the place.
    kRenamedInWhole,
    // As kReplace, but the new file is written nameless in the place's
    // folder and put in the place when it is closed (with what was written
    // so far also by CloseQuietly): the old file stays whole until then, so
    // a killed run leaves the old file or the new one whole. Where no
    // nameless file can be made there, or the place holds anything but a
    // plain file of the run's own, it is kReplace.
    kPlacedAtClose,
  };

  // Creates `path` empty (an existing file is replaced) for writing. Every
  // file written this way is the run's own, so a symbolic link in its place
  // is refused (failure 75) and never written through, and a hard link, a
  // FIFO or a socket in its place is removed and the file made anew. With
  // kRenamedInWhole a link or a folder in the place is refused here, before
  // a byte is written, and a stale spare goes (RemoveStaleSpare).
  void Create(const std::string& path, CreateMode mode = CreateMode::kReplace);
  // Flushes and closes; a write failure is raised.
  void Close();
  // Closes without raising (used by the error handler).
  void CloseQuietly();
  bool IsOpen() const { return fd_ >= 0; }

  // A file written ahead of its turn for the place `path`, which another
  // writer puts in place later (Adopt): a nameless file in the place's
  // folder, whose Close writes it out and keeps it open, not placed. Nothing
  // is done to the place. False, with nothing made, where the place holds
  // anything but a plain file of the run's own or no nameless file can be
  // made: the file is then the run in turn's to make.
  bool CreateAhead(const std::string& path);
  // After Close of a file made ahead: its descriptor, for Adopt; the writer
  // holds no file any more.
  int ReleaseAhead();
  // Takes over `fd`, a file made ahead for `path`, as Create(path, mode)
  // would have made it (kPlacedAtClose or kRenamedInWhole), looking at the
  // place as Create does, with `shown` bytes of it written; ShowUpTo tells
  // how far the rest has been written meanwhile. Close puts it in place;
  // CloseQuietly puts in place the bytes shown (kPlacedAtClose) or drops it
  // (kRenamedInWhole). The writer owns `fd` from the call on.
  void Adopt(const std::string& path, int fd, uint64_t shown, CreateMode mode);
  void ShowUpTo(uint64_t shown) { shown_ = shown; }
  // The bytes written so far, those still in the buffer included.
  uint64_t Written() const { return written_ + buf_len_; }

  // Writes `text` followed by CR LF.
  void WriteLine(std::string_view text) {
    if (HasRoomFor(text.size() + 2)) {
      Append(text);
      Append("\r\n");
      return;
    }
    WriteLineOutOfLine(text);
  }
  // Writes `text` with no line end; the next write continues the line.
  void Write(std::string_view text) {
    if (HasRoomFor(text.size())) {
      Append(text);
      return;
    }
    WriteThroughFullBuffer(text);
  }
  // For bytes formed in place: Room gives where up to `size` more bytes go
  // at the end of the buffer (writing the buffer out first when they would
  // not fit), and Commit writes the bytes formed there up to `end`, as
  // Write would. `size` must not exceed kRoomLimit.
  static constexpr size_t kRoomLimit = 4096;
  char* Room(size_t size) {
    if (HasRoomFor(size)) return buf_.get() + buf_len_;
    return RoomOutOfLine(size);
  }
  void Commit(const char* end) {
    if (forming_aside_) {
      CommitAside(end);
      return;
    }
    buf_len_ = static_cast<size_t>(end - buf_.get());
  }

  void Flush();

  const std::string& path() const { return path_; }

  // From now on a write that meets a full disk asks `room` (null: none) for
  // room before it fails.
  void AskForRoom(RoomForWrites* room) { room_ = room; }

  // From now on Create, Write and Close are recorded in `held` under `sink`
  // instead of being carried out; null carries them out again. Apply carries
  // out one recorded operation.
  void Hold(HeldEffects* held, HeldSink sink) {
    held_ = held;
    sink_ = sink;
  }
  void Apply(EffectKind op, std::string_view bytes);
  // From now on Create, Write and Close are carried out and also recorded in
  // `copies` under `sink`, so that they can be carried out once more on
  // another file; null ends it.
  void CopyTo(HeldEffects* copies, HeldSink sink) {
    copies_ = copies;
    copies_sink_ = sink;
  }

  // Exchanges the files of two writers, with their unwritten bytes.
  void Swap(TextWriter& other);

 private:
  static constexpr size_t kBufferSize = size_t{256} << 10;

  // Writes that fit into the buffer of an open file stay inline; the rest
  // (a full buffer, a closed file, a writer on hold) take the out-of-line
  // path.
  bool HasRoomFor(size_t size) const {
    return held_ == nullptr && copies_ == nullptr && fd_ >= 0 && buf_len_ + size <= kBufferSize;
  }
  void Append(std::string_view text) {
    std::memcpy(buf_.get() + buf_len_, text.data(), text.size());
    buf_len_ += text.size();
  }
  void WriteThroughFullBuffer(std::string_view text);
  // WriteLine when the buffer has no room, the file is not open or the
  // writer is on hold (the line is then held as one effect).
  void WriteLineOutOfLine(std::string_view text);
  char* RoomOutOfLine(size_t size);
  void CommitAside(const char* end);

  // Writes all of `bytes`, asking room_ for room once when the disk is full;
  // gives the number written and sets `err` when it fails before the end.
  size_t WriteOut(std::string_view bytes, int& err);

  int fd_ = -1;
  RoomForWrites* room_ = nullptr;
  std::string path_;
  std::unique_ptr<char[]> buf_;  // kBufferSize bytes once the first file is created
  size_t buf_len_ = 0;           // bytes of buf_ not yet written
  // Where Room forms bytes while the writer is on hold: Commit records them.
  std::unique_ptr<char[]> aside_;
  bool forming_aside_ = false;
  size_t room_asked_ = 0;  // the size Room was asked for while forming aside
  std::string spare_path_;  // kRenamedInWhole: the file written, renamed over path_
  // The file is nameless and goes to path_ when closed (kPlacedAtClose, or
  // a file adopted); `ahead_`: it was made ahead, and Close keeps it.
  bool nameless_ = false;
  bool ahead_ = false;
  bool drop_when_quiet_ = false;  // adopted as kRenamedInWhole
  uint64_t shown_ = UINT64_MAX;   // adopted: the bytes the run has come to
  // Makes the nameless file for `path` (false: none can be made there).
  bool MakeNameless(const std::string& path, bool ahead);
  // Puts the nameless file `fd` in its place path_; false when that failed,
  // with the host's reason in `err`.
  bool Place(int fd, int& err);
  bool reuse_ = false;    // cut to written_ bytes at close
  uint64_t written_ = 0;  // bytes handed to the file so far
  HeldEffects* held_ = nullptr;
  HeldSink sink_ = HeldSink::kPage;
  HeldEffects* copies_ = nullptr;
  HeldSink copies_sink_ = HeldSink::kPage;
};

// The spare of the file at `path` (see CreateMode::kRenamedInWhole): its
// name with ".new" added ("html/level3.json" gives "html/level3.json.new").
std::string SparePathOf(const std::string& path);

// Appends "/" and `name` to `dir`, or gives `name` alone when `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace fragsum
