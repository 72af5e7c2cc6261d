#include "base/text_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/number_forms.h"

namespace fragsum {

namespace {

constexpr size_t kReadBufferSize = size_t{1} << 20;
constexpr size_t kWriteBufferSize = size_t{256} << 10;

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kEndByte = 26;

// Appends `size` bytes from `bytes` to `out`, dropping NUL bytes.
void AppendKeptBytes(std::string& out, const char* bytes, size_t size) {
  const char* end = bytes + size;
  while (bytes < end) {
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, end - bytes));
    if (nul == nullptr) {
      out.append(bytes, end);
      return;
    }
    out.append(bytes, nul);
    bytes = nul + 1;
  }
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

void TextReader::Open(const std::string& path, EndByteRule rule) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailForErrno(errno, false, path);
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
  lf_only_ = false;
  consumed_ = 0;
  buf_pos_ = 0;
  buf_len_ = 0;
  virtual_cr_taken_ = false;
  if (!buf_) buf_.reset(new char[kReadBufferSize]);

  if (!S_ISREG(st.st_mode)) {
    // A stream of unknown length: its end is where reading ends.
    limit_ = INT64_MAX;
    return;
  }
  limit_ = st.st_size;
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
  ScanForLineEnds();
}

void TextReader::ScanForLineEnds() {
  // The first CR decides; a file without one is scanned to its end. The scan
  // reads ahead with pread, so the reading position stays at the start.
  bool found_cr = false;
  int64_t offset = 0;
  while (offset < limit_) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kReadBufferSize), limit_ - offset));
    const ssize_t n = ReadRetrying(fd_, buf_.get(), want, offset, true);
    if (n < 0) {
      const int err = errno;
      Close();
      FailForErrno(err, false, path_);
    }
    if (n == 0) {
      limit_ = offset;
      break;
    }
    size_t len = static_cast<size_t>(n);
    if (end_at_any26_) {
      const void* end_byte = std::memchr(buf_.get(), kEndByte, len);
      if (end_byte != nullptr) {
        len = static_cast<const char*>(end_byte) - buf_.get();
        limit_ = offset + static_cast<int64_t>(len);
      }
    }
    if (std::memchr(buf_.get(), kCr, len) != nullptr) {
      found_cr = true;
      break;
    }
    offset += n;
  }
  lf_only_ = !found_cr;
}

void TextReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_pos_ = 0;
  buf_len_ = 0;
  consumed_ = 0;
  limit_ = 0;
  virtual_cr_taken_ = false;
}

void TextReader::RequireOpen() const {
  if (fd_ < 0) Fail(kFileNotOpen, path_);
}

bool TextReader::Fill() {
  consumed_ += static_cast<int64_t>(buf_len_);
  buf_pos_ = 0;
  buf_len_ = 0;
  if (consumed_ >= limit_) return false;
  const size_t want = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(kReadBufferSize), limit_ - consumed_));
  ssize_t n = ReadRetrying(fd_, buf_.get(), want, 0, false);
  if (n < 0) FailForErrno(errno, false, path_);
  if (n == 0) {
    limit_ = consumed_;
    return false;
  }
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
  if (c == kLf && lf_only_ && !virtual_cr_taken_) return kCr;
  return c;
}

void TextReader::Advance() {
  if (lf_only_ && buf_[buf_pos_] == kLf && !virtual_cr_taken_) {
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

void TextReader::ReadLine(std::string& line) {
  if (AtEnd()) Fail(kReadPastEnd, path_);
  line.clear();

  if (lf_only_) {
    // Every LF stands for CR LF: it ends the line and is consumed. (Item
    // reading never stops between a virtual CR and its LF.)
    virtual_cr_taken_ = false;
    for (;;) {
      if (buf_pos_ == buf_len_ && !Fill()) return;
      const char* bytes = buf_.get() + buf_pos_;
      const size_t avail = buf_len_ - buf_pos_;
      const char* lf = static_cast<const char*>(std::memchr(bytes, kLf, avail));
      const size_t span = lf != nullptr ? static_cast<size_t>(lf - bytes) : avail;
      AppendKeptBytes(line, bytes, span);
      buf_pos_ += span;
      if (lf != nullptr) {
        ++buf_pos_;
        return;
      }
    }
  }

  // A CR ends the line unless the byte before it in this line is a LF.
  int prev = -1;
  for (;;) {
    if (buf_pos_ == buf_len_ && !Fill()) return;
    const char* bytes = buf_.get() + buf_pos_;
    const size_t avail = buf_len_ - buf_pos_;
    const char* cr = static_cast<const char*>(std::memchr(bytes, kCr, avail));
    const size_t span = cr != nullptr ? static_cast<size_t>(cr - bytes) : avail;
    AppendKeptBytes(line, bytes, span);
    if (span > 0) prev = static_cast<unsigned char>(bytes[span - 1]);
    buf_pos_ += span;
    if (cr == nullptr) continue;
    ++buf_pos_;
    if (prev == kLf) {
      line.push_back(kCr);
      prev = kCr;
      continue;
    }
    if ((buf_pos_ < buf_len_ || Fill()) && buf_[buf_pos_] == kLf) ++buf_pos_;
    return;
  }
}

bool TextReader::FillFrom(int64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) FailForErrno(errno, false, path_);
  consumed_ = offset;
  buf_pos_ = 0;
  buf_len_ = 0;
  virtual_cr_taken_ = false;
  return Fill();
}

int64_t TextReader::LastLineStart(size_t from, size_t to) const {
  const char* buf = buf_.get();
  while (to > from) {
    const char end = lf_only_ ? kLf : kCr;
    const char* at = static_cast<const char*>(::memrchr(buf + from, end, to - from));
    if (at == nullptr) return -1;
    const size_t i = static_cast<size_t>(at - buf);
    if (lf_only_) return consumed_ + static_cast<int64_t>(i) + 1;
    // A CR ends a line unless the byte in front of it is a LF of the same
    // line; one whose byte in front is anything else ends a line for
    // certain. Whether a CR after a LF does depends on what came before,
    // so the search goes on further back.
    // A CR that is the buffer's last byte leaves unseen whether a LF of
    // its line end follows.
    if ((i > 0 ? buf[i - 1] != kLf : consumed_ == 0) && i + 1 < buf_len_) {
      const size_t next = buf[i + 1] == kLf ? i + 2 : i + 1;
      return consumed_ + static_cast<int64_t>(next);
    }
    to = i;
  }
  return -1;
}

int64_t TextReader::CountLinesWith(char needle, bool (*test)(std::string_view line)) {
  RequireOpen();
  int64_t count = 0;
  std::string line;
  if (limit_ == INT64_MAX || buf_pos_ != 0 || consumed_ != 0) {
    // A stream cannot be searched ahead and gone back over: line by line.
    while (!AtEnd()) {
      ReadLine(line);
      if (line.find(needle) != std::string::npos && test(line)) ++count;
    }
    return count;
  }
  // `start` is always the offset of a line's first byte.
  int64_t start = 0;
  while (start < limit_) {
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
      ReadLine(line);
      if (line.find(needle) != std::string::npos && test(line)) ++count;
      start = consumed_ + static_cast<int64_t>(buf_pos_);
      continue;
    }
    // From the last certain line start in front of the hit, lines are read
    // up to the one that holds the hit.
    const size_t h = static_cast<size_t>(hit - buf);
    const int64_t hit_offset = consumed_ + static_cast<int64_t>(h);
    const int64_t from = LastLineStart(buf_pos_, h);
    if (from > start) buf_pos_ = static_cast<size_t>(from - consumed_);
    do {
      ReadLine(line);
    } while (consumed_ + static_cast<int64_t>(buf_pos_) <= hit_offset);
    if (test(line)) ++count;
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

namespace {

// The spare file of a writer in kSwap mode: beside the file it writes.
std::string SparePathFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return dir + ".fragsum-spare.tmp";
}

}  // namespace

void TextWriter::Create(const std::string& path, CreateMode mode) {
  if (fd_ >= 0) Close();
  reuse_ = false;
  swap_ = false;
  written_ = 0;
  int fd = -1;
  struct stat old;
  const bool old_has_data =
      ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_size > 0;
  if (mode == CreateMode::kSwap && old_has_data) {
    // The new file is written over the spare, which holds the bytes of the
    // file replaced before, and takes the old file's place at close.
    const std::string spare = SparePathFor(path);
    if (spare != spare_path_) RemoveSpare();
    fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      spare_path_ = spare;
      if ((st.st_mode & 07777) != (old.st_mode & 07777)) ::fchmod(fd, old.st_mode & 07777);
      reuse_ = true;
      swap_ = true;
    }
  }
  if (fd < 0 && mode == CreateMode::kReuse) {
    // The file's own blocks are written over and the file is cut to length
    // at close. Making a new file, or cutting the old one to nothing, at
    // every level costs far more: on ext4 a file cut to nothing has its new
    // data forced out at close, and the next cut waits for that.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat st;
    reuse_ = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  } else if (fd < 0) {
    // A file that holds data is removed before the new one is made, so that
    // whoever stops the run finds the old file whole, the new one begun, or
    // neither, never the start of one and the rest of the other. The new
    // file keeps the old one's permissions, as a file cut in place would.
    // Anything that is not a plain file with data is left to the open,
    // which reports what it finds.
    const bool removed = old_has_data && ::unlink(path.c_str()) == 0;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0 && removed) ::fchmod(fd, old.st_mode & 07777);
  }
  if (fd < 0) FailForErrno(errno, true, path);
  fd_ = fd;
  path_ = path;
  buf_.clear();
  buf_.reserve(kWriteBufferSize);
}

void TextWriter::RemoveSpare() {
  if (spare_path_.empty()) return;
  ::unlink(spare_path_.c_str());
  spare_path_.clear();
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

void TextWriter::Flush() {
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  int err;
  const size_t written = WriteAll(fd_, buf_, err);
  written_ += written;
  buf_.erase(0, written);
  if (err != 0) FailForErrno(err, true, path_);
}

void TextWriter::Write(std::string_view text) {
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  if (buf_.size() + text.size() > kWriteBufferSize) {
    Flush();
    if (text.size() >= kWriteBufferSize) {
      int err;
      written_ += WriteAll(fd_, text, err);
      if (err != 0) FailForErrno(err, true, path_);
      return;
    }
  }
  buf_.append(text);
}

void TextWriter::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

// The written spare takes the place of the file; the file's old bytes stay
// behind in the spare. Gives 0 or the error.
int TextWriter::SwapIn() {
  if (::renameat2(AT_FDCWD, spare_path_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
    return 0;
  }
  // A file system that cannot exchange two names, or a file gone meanwhile:
  // the spare simply replaces it.
  spare_path_.clear();
  return ::rename(SparePathFor(path_).c_str(), path_.c_str()) == 0 ? 0 : errno;
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (reuse_ && ::ftruncate(fd, static_cast<off_t>(written_)) != 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, true, path_);
  }
  if (::close(fd) != 0) FailForErrno(errno, true, path_);
  if (swap_) {
    swap_ = false;
    const int err = SwapIn();
    if (err != 0) FailForErrno(err, true, path_);
  }
}

void TextWriter::CloseQuietly() {
  if (fd_ >= 0) {
    int err;
    written_ += WriteAll(fd_, buf_, err);
    buf_.clear();
    // A file written over keeps what this run wrote, and nothing after it.
    if (reuse_) (void)::ftruncate(fd_, static_cast<off_t>(written_));
    ::close(fd_);
    fd_ = -1;
    if (swap_) (void)SwapIn();
    swap_ = false;
  }
  RemoveSpare();
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace fragsum
