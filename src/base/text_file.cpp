#include "base/text_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/file_closer.h"
#include "base/little_endian.h"
#include "base/number_forms.h"
#include "base/spare_files.h"
#include "base/stop_signal.h"

namespace fragsum {

namespace {

constexpr size_t kReadBufferSize = size_t{1} << 20;

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kEndByte = 26;

// The offset of the first CR, LF or NUL in `size` bytes from `bytes`, or
// `size` when there is none. Eight bytes at a time: a byte of a word is CR
// (or LF, or NUL) when the word XOR that byte repeated has a zero byte there.
size_t FindLineEndOrNul(const char* bytes, size_t size) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHighs = 0x8080808080808080ull;
    for (; i + 8 <= size; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      const uint64_t cr = word ^ (kOnes * kCr);
      const uint64_t lf = word ^ (kOnes * kLf);
      // The lowest marked byte is exact; marks above it may be false.
      const uint64_t marks = ((cr - kOnes) & ~cr & kHighs) | ((lf - kOnes) & ~lf & kHighs) |
                             ((word - kOnes) & ~word & kHighs);
      if (marks != 0) return i + static_cast<size_t>(std::countr_zero(marks) >> 3);
    }
  }
  for (; i < size; ++i) {
    if (bytes[i] == kCr || bytes[i] == kLf || bytes[i] == 0) return i;
  }
  return size;
}

// Whether a file found under the name of one of the run's own files is not
// the run's alone: a plain file with further hard links, whose bytes another
// name shares, or a FIFO or a socket, which anyone can put in a folder they
// may write to and which a write would wait on or fail at. Such a file is
// removed and the run's own made anew. A device is written as it stands (only
// its system's administrator can put one there, and removing one would take
// it from everyone).
bool IsNotOwnFile(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return st.st_nlink > 1;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

ssize_t ReadRetrying(int fd, char* buf, size_t size, int64_t offset, bool positioned) {
  ssize_t n;
  do {
    n = positioned ? ::pread(fd, buf, size, offset) : ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// TextReader

TextReader::~TextReader() { Close(); }

void TextReader::Open(const std::string& path, EndByteRule rule, int64_t max_length,
                      LinkRule links) {
  Close();
  const bool refuse_links = links == LinkRule::kRefuse;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (refuse_links ? O_NOFOLLOW : 0));
  if (fd < 0) {
    if (refuse_links) FailForOwnFileErrno(errno, false, path);
    FailForErrno(errno, false, path);
  }
  fd_ = fd;
  path_ = path;
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    Close();
    FailForErrno(err, false, path);
  }
  if (S_ISDIR(st.st_mode)) {
    Close();
    FailForErrno(EISDIR, false, path);
  }
  end_at_any26_ = rule == EndByteRule::kEndAtAny26;
  if (!buf_) buf_.reset(new char[kReadBufferSize]);

  if (!S_ISREG(st.st_mode)) {
    // A stream of unknown length: its end is where reading ends.
    limit_ = INT64_MAX;
    opened_length_ = -1;
    return;
  }
  limit_ = st.st_size;
  if (max_length >= 0 && max_length < limit_) limit_ = max_length;
  opened_length_ = limit_;
  if (!end_at_any26_ && limit_ > 0) {
    char last;
    const ssize_t n = ReadRetrying(fd_, &last, 1, limit_ - 1, true);
    if (n < 0) {
      const int err = errno;
      Close();
      FailForErrno(err, false, path);
    }
    if (n == 1 && last == kEndByte) --limit_;
  }
}

void TextReader::OpenBytes(const std::string& bytes, const std::string& path, EndByteRule rule) {
  Close();
  bytes_ = &bytes;
  path_ = path;
  end_at_any26_ = rule == EndByteRule::kEndAtAny26;
  if (!buf_) buf_.reset(new char[kReadBufferSize]);
  limit_ = static_cast<int64_t>(bytes.size());
  opened_length_ = limit_;
  if (!end_at_any26_ && limit_ > 0 && bytes.back() == kEndByte) --limit_;
}

uint64_t TextReader::FirstFillNumber() {
  static std::atomic<uint64_t> readers{0};
  return (readers.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

void TextReader::Close() {
  ++fills_;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  bytes_ = nullptr;
  answers_stop_ = false;
  fill_end_ = -1;
  buf_pos_ = 0;
  buf_len_ = 0;
  consumed_ = 0;
  line_start_ = 0;
  limit_ = 0;
  opened_length_ = -1;
  byte_before_buf_ = -1;
  virtual_cr_taken_ = false;
}

void TextReader::RequireOpen() const {
  if (!IsOpen()) Fail(kFileNotOpen, path_);
}

bool TextReader::Fill() {
  ++fills_;
  if (buf_len_ > 0) byte_before_buf_ = static_cast<unsigned char>(buf_[buf_len_ - 1]);
  consumed_ += static_cast<int64_t>(buf_len_);
  buf_pos_ = 0;
  buf_len_ = 0;
  if (consumed_ >= limit_) return false;
  if (answers_stop_) CheckForStop();
  int64_t room = static_cast<int64_t>(std::min(kReadBufferSize, fill_most_));
  if (fill_end_ > consumed_) room = std::min(room, fill_end_ - consumed_);
  const size_t want = static_cast<size_t>(std::min<int64_t>(room, limit_ - consumed_));
  ssize_t n;
  if (bytes_ != nullptr) {
    n = static_cast<ssize_t>(want);
    std::memcpy(buf_.get(), bytes_->data() + consumed_, want);
  } else {
    n = ReadRetrying(fd_, buf_.get(), want, 0, false);
  }
  if (n < 0) FailForErrno(errno, false, path_);
  if (n == 0) {
    limit_ = consumed_;
    return false;
  }
  if (observer_ != nullptr) observer_->Read(consumed_, buf_.get(), static_cast<size_t>(n));
  if (end_at_any26_) {
    const void* end_byte = std::memchr(buf_.get(), kEndByte, static_cast<size_t>(n));
    if (end_byte != nullptr) {
      n = static_cast<const char*>(end_byte) - buf_.get();
      limit_ = consumed_ + n;
    }
  }
  buf_len_ = static_cast<size_t>(n);
  return n > 0;
}

int TextReader::Peek() {
  if (buf_pos_ == buf_len_ && !Fill()) return -1;
  const unsigned char c = static_cast<unsigned char>(buf_[buf_pos_]);
  if (c == kLf && !virtual_cr_taken_ && !FollowsCr(buf_pos_)) return kCr;
  return c;
}

void TextReader::Advance() {
  if (buf_[buf_pos_] == kLf && !virtual_cr_taken_ && !FollowsCr(buf_pos_)) {
    virtual_cr_taken_ = true;
    return;
  }
  ++buf_pos_;
  virtual_cr_taken_ = false;
}

bool TextReader::AtEnd() {
  RequireOpen();
  return buf_pos_ == buf_len_ && !Fill();
}

template <typename Take>
void TextReader::TakeLine(Take take) {
  if (AtEnd()) Fail(kReadPastEnd, path_);
  line_start_ = consumed_ + static_cast<int64_t>(buf_pos_);
  // Item reading never stops between a virtual CR and its LF.
  virtual_cr_taken_ = false;

  // A CR or a lone LF ends the line; a LF right after the CR goes with it.
  // No LF can belong to a line: each one has a CR, stored or virtual, in
  // front of it, and that CR ends the line.
  for (;;) {
    if (buf_pos_ == buf_len_ && !Fill()) return;
    const size_t end = buf_pos_ + FindLineEndOrNul(buf_.get() + buf_pos_, buf_len_ - buf_pos_);
    take(std::string_view(buf_.get() + buf_pos_, end - buf_pos_));
    buf_pos_ = end;
    if (end == buf_len_) continue;
    if (buf_[end] == 0) {  // NUL bytes are dropped
      ++buf_pos_;
      continue;
    }
    const bool cr = buf_[end] == kCr;
    ++buf_pos_;
    if (cr && (buf_pos_ < buf_len_ || Fill()) && buf_[buf_pos_] == kLf) ++buf_pos_;
    return;
  }
}

void TextReader::ReadLine(std::string& line) {
  if (AtEnd()) Fail(kReadPastEnd, path_);
  line.clear();
  size_t pieces = 0;
  size_t at = 0;
  const uint64_t fill = fills_;
  TakeLine([&](std::string_view piece) {
    if (pieces++ == 0) at = static_cast<size_t>(piece.data() - buf_.get());
    line.append(piece);
  });
  // One piece, and the buffer it came from still there: the line stands as
  // it is in the buffer.
  if (pieces == 1 && fills_ == fill) {
    last_line_at_ = at;
    last_line_size_ = line.size();
    last_line_fill_ = fill;
  } else {
    last_line_fill_ = kNoFill;
  }
}

void TextReader::SkipLine() {
  TakeLine([](std::string_view) {});
}

void TextReader::EmptyBufferAt(int64_t offset) {
  if (bytes_ == nullptr && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    FailForErrno(errno, false, path_);
  }
  consumed_ = offset;
  buf_pos_ = 0;
  buf_len_ = 0;
  byte_before_buf_ = -1;
}

bool TextReader::FillFrom(int64_t offset) {
  EmptyBufferAt(offset);
  virtual_cr_taken_ = false;
  return Fill();
}

void TextReader::Seek(const Mark& mark) {
  RequireOpen();
  // The file stands at the buffer's end, so a place within the buffer is
  // reached without a read.
  if (mark.offset >= consumed_ && mark.offset <= consumed_ + static_cast<int64_t>(buf_len_)) {
    buf_pos_ = static_cast<size_t>(mark.offset - consumed_);
  } else if (mark.offset == 0) {
    FillFrom(0);
  } else {
    // From the byte before the mark, so that a LF there is still known to
    // follow a CR or not.
    if (!FillFrom(mark.offset - 1)) Fail(kReadPastEnd, path_);
    buf_pos_ = 1;
  }
  virtual_cr_taken_ = mark.virtual_cr_taken;
}

int64_t TextReader::LastLineStart(size_t from, size_t to) const {
  // Every CR and every LF ends a line or is the LF of a CR LF; either way a
  // line begins after it. (After a CR whose LF is not yet in the buffer the
  // next line begins with that LF as an empty line, which ReadLine reads as
  // such.)
  if (to <= from) return -1;
  const char* buf = buf_.get();
  const void* cr = ::memrchr(buf + from, kCr, to - from);
  const void* lf = ::memrchr(buf + from, kLf, to - from);
  const char* last = static_cast<const char*>(std::max(cr, lf, std::less<const void*>()));
  if (last == nullptr) return -1;
  return consumed_ + static_cast<int64_t>(last - buf) + 1;
}

void TextReader::JumpTo(int64_t offset, int64_t fill_end) {
  RequireOpen();
  virtual_cr_taken_ = false;
  fill_end_ = fill_end;
  const int64_t end = consumed_ + static_cast<int64_t>(buf_len_);
  if (offset >= consumed_ && offset < end) {
    buf_pos_ = static_cast<size_t>(offset - consumed_);
    return;
  }
  // The buffer is filled from there when the next byte is wanted.
  EmptyBufferAt(offset);
  ++fills_;  // the buffer's bytes are given up
}

int64_t TextReader::CountLinesWith(char needle, bool (*test)(std::string_view line),
                                   std::vector<int64_t>* starts) {
  RequireOpen();
  int64_t count = 0;
  std::string line;
  int64_t line_start = 0;
  auto counted = [&] {
    ++count;
    if (starts != nullptr) starts->push_back(line_start);
  };
  if (limit_ == INT64_MAX || buf_pos_ != 0 || consumed_ != 0) {
    // A stream cannot be searched ahead and gone back over: line by line.
    while (!AtEnd()) {
      line_start = Offset();
      ReadLine(line);
      if (line.find(needle) != std::string::npos && test(line)) counted();
    }
    return count;
  }
  // `start` is always the offset of a line's first byte.
  int64_t start = 0;
  while (start < limit_) {
    if (answers_stop_) CheckForStop();
    if (start < consumed_ || start >= consumed_ + static_cast<int64_t>(buf_len_)) {
      if (!FillFrom(start)) break;
    }
    buf_pos_ = static_cast<size_t>(start - consumed_);
    const char* buf = buf_.get();
    const char* hit =
        static_cast<const char*>(std::memchr(buf + buf_pos_, needle, buf_len_ - buf_pos_));
    if (hit == nullptr) {
      if (consumed_ + static_cast<int64_t>(buf_len_) >= limit_) break;
      const int64_t next = LastLineStart(buf_pos_, buf_len_);
      if (next > start) {
        start = next;
        continue;
      }
      // One line reaches past the buffer: it is read whole.
      line_start = Offset();
      ReadLine(line);
      if (line.find(needle) != std::string::npos && test(line)) counted();
      start = consumed_ + static_cast<int64_t>(buf_pos_);
      continue;
    }
    // From the last line start in front of the hit, lines are read up to
    // the one that holds the hit.
    const size_t h = static_cast<size_t>(hit - buf);
    const int64_t hit_offset = consumed_ + static_cast<int64_t>(h);
    const int64_t from = LastLineStart(buf_pos_, h);
    if (from > start) buf_pos_ = static_cast<size_t>(from - consumed_);
    do {
      line_start = Offset();
      ReadLine(line);
    } while (consumed_ + static_cast<int64_t>(buf_pos_) <= hit_offset);
    if (test(line)) counted();
    start = consumed_ + static_cast<int64_t>(buf_pos_);
  }
  // Nothing is left to read.
  consumed_ = limit_;
  buf_pos_ = 0;
  buf_len_ = 0;
  return count;
}

void TextReader::SkipBlanks() {
  while (Peek() == ' ') Advance();
}

void TextReader::ConsumeItemEnd() {
  const int c = Peek();
  if (c == ',') {
    Advance();
  } else if (c == kCr) {
    Advance();
    if (Peek() == kLf) Advance();
  }
}

void TextReader::ReadTextItem(std::string& item) {
  if (AtEnd()) Fail(kReadPastEnd, path_);
  item.clear();
  SkipBlanks();

  if (Peek() == '"') {
    Advance();
    for (;;) {
      const int c = Peek();
      if (c < 0) return;
      Advance();
      if (c == '"') break;
      if (c != 0) item.push_back(static_cast<char>(c));
    }
    SkipBlanks();
    ConsumeItemEnd();
    return;
  }

  int prev = -1;
  for (;;) {
    const int c = Peek();
    if (c < 0) break;
    Advance();
    if (c == ',') break;
    if (c == kCr) {
      // After a LF a CR is dropped with it and the item goes on.
      if (prev == kLf) {
        prev = kCr;
        continue;
      }
      if (Peek() == kLf) Advance();
      break;
    }
    prev = c;
    if (c != 0 && c != kLf) item.push_back(static_cast<char>(c));
  }
  while (!item.empty() && item.back() == ' ') item.pop_back();
}

double TextReader::ReadNumberItem() {
  if (AtEnd()) Fail(kReadPastEnd, path_);
  number_item_.clear();
  SkipBlanks();
  int prev = -1;
  for (;;) {
    const int c = Peek();
    if (c < 0 || c == ' ' || c == ',') break;
    if (c == kCr && prev != kLf) break;
    Advance();
    prev = c;
    if (c != 0) number_item_.push_back(static_cast<char>(c));
  }
  SkipBlanks();
  ConsumeItemEnd();
  return TextValue(number_item_);
}

// ---------------------------------------------------------------------------
// TextWriter

TextWriter::~TextWriter() { CloseQuietly(); }

void TextWriter::Create(const std::string& path, CreateMode mode) {
  if (held_ != nullptr) {
    // The mode goes in front of the path.
    held_->Add(sink_, EffectKind::kCreate, static_cast<char>(mode) + path);
    return;
  }
  if (copies_ != nullptr) copies_->Add(copies_sink_, EffectKind::kCreate, static_cast<char>(mode) + path);
  if (fd_ >= 0) Close();
  reuse_ = false;
  written_ = 0;
  nameless_ = ahead_ = drop_when_quiet_ = false;
  shown_ = UINT64_MAX;
  if (mode == CreateMode::kPlacedAtClose) {
    if (MakeNameless(path, false)) return;
    mode = CreateMode::kReplace;
  }
  if (mode == CreateMode::kRenamedInWhole) {
    // The place is looked at now, as an open of it would: a link or a folder
    // there fails the run before anything is written. Anything else there
    // the rename replaces.
    struct stat place;
    if (::lstat(path.c_str(), &place) == 0) {
      if (S_ISLNK(place.st_mode)) FailForOwnFileErrno(ELOOP, true, path);
      if (S_ISDIR(place.st_mode)) FailForOwnFileErrno(EISDIR, true, path);
    } else if (errno != ENOENT) {
      FailForErrno(errno, true, path);
    }
    const std::string spare = SparePathOf(path);
    RemoveStaleSpare(spare);
    // The spare is made as any file is; copies have this create already.
    HeldEffects* copies = std::exchange(copies_, nullptr);
    try {
      Create(spare, CreateMode::kReplace);
    } catch (...) {
      copies_ = copies;
      throw;
    }
    copies_ = copies;
    spare_path_ = spare;
    path_ = path;
    return;
  }
  spare_path_.clear();
  const bool reuse = mode == CreateMode::kReuse;
  const bool owner_only = mode == CreateMode::kReplaceOwnerOnly;
  const mode_t permissions = owner_only ? 0600 : 0666;
  // kReuse: the file's own blocks are written over and the file is cut to
  // length at close. Making a new file, or cutting the old one to nothing,
  // at every level costs far more: on ext4 a file cut to nothing has its new
  // data forced out at close, and the next cut waits for that.
  //
  // kReplace: a file that holds data is removed before the new one is made,
  // so that whoever stops the run finds the old file whole, the new one
  // begun, or neither, never the start of one and the rest of the other;
  // and the file is not cut in place, which would have its new data forced
  // out at close. The new file keeps the old one's permissions, as a file
  // cut in place would; a file for its owner only is always made anew, so
  // that it has no permissions but its owner's.
  //
  // Either way a file that is not the run's alone (see IsNotOwnFile) is
  // removed first, and a symbolic link or a folder is left to the open,
  // which refuses it.
  struct stat old;
  const bool found = ::lstat(path.c_str(), &old) == 0;
  const bool old_plain = found && S_ISREG(old.st_mode);
  bool removed = false;
  if (found && (IsNotOwnFile(old) || (!reuse && old_plain && (old.st_size > 0 || owner_only)))) {
    // A file of the run's alone is held open while it is removed, so that
    // its blocks are freed when it is closed, off the critical path.
    int held = -1;
    if (old_plain && !IsNotOwnFile(old) && old.st_size > 0) {
      held = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      struct stat opened;
      if (held >= 0 && (::fstat(held, &opened) != 0 || opened.st_dev != old.st_dev ||
                        opened.st_ino != old.st_ino)) {
        ::close(held);
        held = -1;
      }
    }
    removed = ::unlink(path.c_str()) == 0;
    if (held >= 0) {
      if (removed) {
        CloseLater(held, old.st_size);
      } else {
        ::close(held);
      }
    }
  }
  // Not cut at the open: the file is looked at first. Opened without
  // waiting, so that a FIFO put there meanwhile cannot hold the run.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  permissions);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, true, path);
  }
  if (fd >= 0 && IsNotOwnFile(st)) {
    // Another file took the name between the look and the open.
    ::close(fd);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) FailForErrno(errno, true, path);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                permissions);
    st.st_size = 0;
  }
  if (fd >= 0 && owner_only && st.st_uid != ::geteuid()) {
    // A file of another user that could not be removed (a folder with the
    // sticky bit) or that took the name meanwhile: its owner could read
    // what the run writes into it.
    ::close(fd);
    Fail(kPermissionDenied,
         path + ": another user's file stands in the place of the run's own file; it is not written");
  }
  if (fd >= 0 && !reuse && st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, true, path);
  }
  if (fd >= 0 && removed && old_plain && !owner_only) ::fchmod(fd, old.st_mode & 07777);
  reuse_ = fd >= 0 && reuse;
  if (fd < 0) FailForOwnFileErrno(errno, true, path);
  fd_ = fd;
  path_ = path;
  buf_len_ = 0;
  if (!buf_) buf_.reset(new char[kBufferSize]);
}

namespace {

// Writes all of `bytes`; gives the number written and sets `err` when a write
// fails before the end.
size_t WriteAll(int fd, std::string_view bytes, int& err) {
  size_t written = 0;
  err = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return written;
    }
    if (n == 0) {
      err = ENOSPC;
      return written;
    }
    written += static_cast<size_t>(n);
  }
  return written;
}

}  // namespace

size_t TextWriter::WriteOut(std::string_view bytes, int& err) {
  size_t written = WriteAll(fd_, bytes, err);
  if ((err == ENOSPC || err == EDQUOT) && room_ != nullptr && room_->MakeRoom()) {
    written += WriteAll(fd_, bytes.substr(written), err);
  }
  return written;
}

void TextWriter::Flush() {
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  int err;
  const size_t written = WriteOut(std::string_view(buf_.get(), buf_len_), err);
  written_ += written;
  buf_len_ -= written;
  if (buf_len_ > 0) std::memmove(buf_.get(), buf_.get() + written, buf_len_);
  if (err != 0) FailForErrno(err, true, path_);
}

void TextWriter::WriteThroughFullBuffer(std::string_view text) {
  if (held_ != nullptr) {
    held_->Add(sink_, EffectKind::kWrite, text);
    return;
  }
  if (copies_ != nullptr) copies_->Add(copies_sink_, EffectKind::kWrite, text);
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  if (buf_len_ + text.size() > kBufferSize) {
    Flush();
    if (text.size() >= kBufferSize) {
      int err;
      written_ += WriteOut(text, err);
      if (err != 0) FailForErrno(err, true, path_);
      return;
    }
  }
  Append(text);
}

void TextWriter::WriteLineOutOfLine(std::string_view text) {
  if (held_ != nullptr) {
    held_->Add(sink_, EffectKind::kWriteLine, text);
    return;
  }
  Write(text);
  Write("\r\n");
}

char* TextWriter::RoomOutOfLine(size_t size) {
  if (size > kRoomLimit) Fail(kBadArgument, path_);
  if (held_ != nullptr || copies_ != nullptr) {
    if (!aside_) aside_.reset(new char[kRoomLimit]);
    forming_aside_ = true;
    room_asked_ = size;
    return aside_.get();
  }
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  Flush();
  return buf_.get() + buf_len_;
}

void TextWriter::CommitAside(const char* end) {
  forming_aside_ = false;
  // Held with the room asked for, so that the bytes are carried out through
  // Room as well: the buffer is then written out at the same points.
  const uint32_t asked = static_cast<uint32_t>(room_asked_);
  char asked_bytes[4];
  PutU32(asked_bytes, asked);
  const std::string_view head(asked_bytes, sizeof asked_bytes);
  const std::string_view formed(aside_.get(), static_cast<size_t>(end - aside_.get()));
  if (held_ != nullptr) {
    held_->Add(sink_, EffectKind::kRoomWrite, head, formed);
    return;
  }
  copies_->Add(copies_sink_, EffectKind::kRoomWrite, head, formed);
  HeldEffects* copies = std::exchange(copies_, nullptr);
  try {
    char* room = Room(asked);
    std::memcpy(room, formed.data(), formed.size());
    Commit(room + formed.size());
  } catch (...) {
    copies_ = copies;
    throw;
  }
  copies_ = copies;
}

namespace {

// Whether a nameless file can be given a name (through /proc/self/fd).
bool CanNameNamelessFiles() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// The folder of `path`, "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool TextWriter::MakeNameless(const std::string& path, bool ahead) {
  if (!CanNameNamelessFiles()) return false;
  struct stat old;
  const bool found = ::lstat(path.c_str(), &old) == 0;
  if (found ? !S_ISREG(old.st_mode) || IsNotOwnFile(old) : errno != ENOENT) return false;
  const int fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The new file has the old one's permissions, as with kReplace; a file
  // made ahead gets them when it is adopted.
  if (found && !ahead) ::fchmod(fd, old.st_mode & 07777);
  fd_ = fd;
  path_ = path;
  buf_len_ = 0;
  written_ = 0;
  reuse_ = false;
  spare_path_.clear();
  nameless_ = true;
  ahead_ = ahead;
  drop_when_quiet_ = false;
  shown_ = UINT64_MAX;
  if (!buf_) buf_.reset(new char[kBufferSize]);
  return true;
}

bool TextWriter::CreateAhead(const std::string& path) {
  if (fd_ >= 0) CloseQuietly();
  return MakeNameless(path, true);
}

int TextWriter::ReleaseAhead() {
  const int fd = fd_;
  fd_ = -1;
  nameless_ = ahead_ = false;
  return fd;
}

void TextWriter::Adopt(const std::string& path, int fd, uint64_t shown, CreateMode mode) {
  if (fd_ >= 0) Close();
  // The place is looked at as Create looks at it: a link or a folder there
  // is refused, anything else but a plain file of the run's own goes.
  struct stat old;
  const bool found = ::lstat(path.c_str(), &old) == 0;
  if (found && S_ISLNK(old.st_mode)) {
    ::close(fd);
    FailForOwnFileErrno(ELOOP, true, path);
  }
  if (found && S_ISDIR(old.st_mode)) {
    ::close(fd);
    FailForOwnFileErrno(EISDIR, true, path);
  }
  if (found && IsNotOwnFile(old) && mode != CreateMode::kRenamedInWhole &&
      ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, true, path);
  }
  if (found && S_ISREG(old.st_mode) && !IsNotOwnFile(old)) ::fchmod(fd, old.st_mode & 07777);
  fd_ = fd;
  path_ = path;
  buf_len_ = 0;
  written_ = shown;
  reuse_ = false;
  spare_path_.clear();
  nameless_ = true;
  ahead_ = false;
  drop_when_quiet_ = mode == CreateMode::kRenamedInWhole;
  shown_ = shown;
}

bool TextWriter::Place(int fd, int& err) {
  const std::string named = "/proc/self/fd/" + std::to_string(fd);
  // The old file's blocks are freed off the critical path, as when kReplace
  // removes it.
  struct stat old;
  const bool found = ::lstat(path_.c_str(), &old) == 0;
  if (!found &&
      ::linkat(AT_FDCWD, named.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  int held = -1;
  if (found && S_ISREG(old.st_mode) && !IsNotOwnFile(old) && old.st_size > 0) {
    held = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened;
    if (held >= 0 && (::fstat(held, &opened) != 0 || opened.st_dev != old.st_dev ||
                      opened.st_ino != old.st_ino)) {
      ::close(held);
      held = -1;
    }
  }
  // Named beside the place first, then exchanged with the old file, whose
  // name then goes. A rename over the old file would do as well, but ext4
  // writes out the new file's data at such a rename, which costs the run
  // about as much as writing it.
  const std::string spare = SparePathOf(path_);
  ::unlink(spare.c_str());
  bool placed = ::linkat(AT_FDCWD, named.c_str(), AT_FDCWD, spare.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (!placed) {
    err = errno;
  } else if (found &&
             ::renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(spare.c_str());
  } else if (::rename(spare.c_str(), path_.c_str()) != 0) {
    err = errno;
    ::unlink(spare.c_str());
    placed = false;
  }
  if (held >= 0) {
    if (placed) {
      CloseLater(held, old.st_size);
    } else {
      ::close(held);
    }
  }
  return placed;
}

void TextWriter::Close() {
  if (held_ != nullptr) {
    held_->Add(sink_, EffectKind::kClose, {});
    return;
  }
  if (copies_ != nullptr) copies_->Add(copies_sink_, EffectKind::kClose, {});
  if (fd_ < 0) return;
  Flush();
  if (nameless_) {
    if (ahead_) return;  // kept for ReleaseAhead
    nameless_ = false;
    const int fd = fd_;
    fd_ = -1;
    int err = 0;
    const bool placed = Place(fd, err);
    if (::close(fd) != 0 && placed) err = errno;
    if (err != 0) FailForErrno(err, true, path_);
    return;
  }
  const int fd = fd_;
  fd_ = -1;
  if (reuse_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, true, path_);
  }
  const std::string spare = std::move(spare_path_);
  spare_path_.clear();
  int err = ::close(fd) != 0 ? errno : 0;
  if (!spare.empty() && err == 0 && ::rename(spare.c_str(), path_.c_str()) != 0) err = errno;
  if (err != 0) {
    if (!spare.empty()) ::unlink(spare.c_str());
    FailForErrno(err, true, path_);
  }
}

void TextWriter::CloseQuietly() {
  if (fd_ < 0) return;
  int err;
  written_ += WriteAll(fd_, std::string_view(buf_.get(), buf_len_), err);
  buf_len_ = 0;
  if (nameless_) {
    // What the run has come to goes in place, as a file written in turn
    // holds it; a file made ahead, or renamed in whole, is dropped.
    nameless_ = false;
    if (!ahead_ && !drop_when_quiet_) {
      if (shown_ != UINT64_MAX) (void)::ftruncate(fd_, static_cast<off_t>(shown_));
      (void)Place(fd_, err);
    }
    ahead_ = drop_when_quiet_ = false;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // A file written over keeps what this run wrote, and nothing after it.
  if (reuse_) (void)::ftruncate(fd_, static_cast<off_t>(written_));
  ::close(fd_);
  fd_ = -1;
  // A file renamed in whole that is not closed never takes its place.
  if (!spare_path_.empty()) ::unlink(spare_path_.c_str());
  spare_path_.clear();
}

void TextWriter::Apply(EffectKind op, std::string_view bytes) {
  switch (op) {
    case EffectKind::kCreate:
      Create(std::string(bytes.substr(1)), static_cast<CreateMode>(bytes[0]));
      break;
    case EffectKind::kWrite:
      Write(bytes);
      break;
    case EffectKind::kClose:
      Close();
      break;
    case EffectKind::kWriteLine:
      WriteLine(bytes);
      break;
    case EffectKind::kRoomWrite: {
      const uint32_t asked = GetU32(bytes.data());
      bytes.remove_prefix(4);
      char* room = Room(asked);
      std::memcpy(room, bytes.data(), bytes.size());
      Commit(room + bytes.size());
      break;
    }
    default:
      break;
  }
}

void TextWriter::Swap(TextWriter& other) {
  std::swap(fd_, other.fd_);
  path_.swap(other.path_);
  spare_path_.swap(other.spare_path_);
  buf_.swap(other.buf_);
  std::swap(buf_len_, other.buf_len_);
  std::swap(reuse_, other.reuse_);
  std::swap(written_, other.written_);
  std::swap(nameless_, other.nameless_);
  std::swap(ahead_, other.ahead_);
  std::swap(drop_when_quiet_, other.drop_when_quiet_);
  std::swap(shown_, other.shown_);
}

std::string SparePathOf(const std::string& path) { return path + ".new"; }

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace fragsum
