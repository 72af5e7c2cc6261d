#include "base/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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

void TextReader::Open(const std::string& path, EndByteRule rule, LinkRule links) {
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

void TextWriter::Create(const std::string& path) {
  if (held_ != nullptr) {
    held_->Add(sink_, HeldOp::kCreate, path);
    return;
  }
  if (fd_ >= 0) Close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) FailForOwnFileErrno(errno, true, path);
  fd_ = fd;
  path_ = path;
  buf_.clear();
  buf_.reserve(kWriteBufferSize);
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
  buf_.erase(0, written);
  if (err != 0) FailForErrno(err, true, path_);
}

void TextWriter::Write(std::string_view text) {
  if (held_ != nullptr) {
    held_->Add(sink_, HeldOp::kWrite, text);
    return;
  }
  if (fd_ < 0) Fail(kFileNotOpen, path_);
  if (buf_.size() + text.size() > kWriteBufferSize) {
    Flush();
    if (text.size() >= kWriteBufferSize) {
      int err;
      WriteAll(fd_, text, err);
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

void TextWriter::Close() {
  if (held_ != nullptr) {
    held_->Add(sink_, HeldOp::kClose, {});
    return;
  }
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) FailForErrno(errno, true, path_);
}

void TextWriter::CloseQuietly() {
  if (fd_ < 0) return;
  int err;
  WriteAll(fd_, buf_, err);
  buf_.clear();
  ::close(fd_);
  fd_ = -1;
}

void TextWriter::Apply(HeldOp op, std::string_view bytes) {
  switch (op) {
    case HeldOp::kCreate:
      Create(std::string(bytes));
      break;
    case HeldOp::kWrite:
      Write(bytes);
      break;
    case HeldOp::kClose:
      Close();
      break;
    default:
      break;
  }
}

void TextWriter::Swap(TextWriter& other) {
  std::swap(fd_, other.fd_);
  path_.swap(other.path_);
  buf_.swap(other.buf_);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace fragsum
