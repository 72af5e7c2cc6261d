#include "base/stream_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/failure.h"
#include "base/stop_signal.h"

namespace fragsum {

namespace {

constexpr size_t kStreamBufferSize = size_t{1} << 20;
// How long one wait for bytes lasts before the stop record is looked at.
constexpr int kWaitMilliseconds = 50;

// Closes a descriptor when it goes out of scope.
class ClosedAtEnd {
 public:
  explicit ClosedAtEnd(int fd) : fd_(fd) {}
  ~ClosedAtEnd() { ::close(fd_); }
  ClosedAtEnd(const ClosedAtEnd&) = delete;
  ClosedAtEnd& operator=(const ClosedAtEnd&) = delete;

 private:
  int fd_;
};

}  // namespace

bool IsStreamInput(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

int OpenStreamInput(const std::string& path) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer, and a stop
  // signal would not end that wait (the handler lets system calls go on).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) FailForErrno(errno, false, path);
  return fd;
}

void ReadStreamInput(int fd, const std::string& path,
                     const std::function<void(std::string_view bytes)>& take) {
  std::unique_ptr<char[]> buffer(new char[kStreamBufferSize]);
  for (;;) {
    CheckForStop();
    // A FIFO whose writer has not come yet shows nothing at all (neither
    // bytes nor an end), so the wait goes on until one has come and gone.
    pollfd wait = {fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, kWaitMilliseconds);
    if (ready < 0 && errno != EINTR) FailForErrno(errno, false, path);
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buffer.get(), kStreamBufferSize);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      FailForErrno(errno, false, path);
    }
    if (n == 0) return;
    take(std::string_view(buffer.get(), static_cast<size_t>(n)));
  }
}

std::string ReadWholeStreamInput(const std::string& path) {
  const int fd = OpenStreamInput(path);
  ClosedAtEnd closed(fd);
  std::string bytes;
  ReadStreamInput(fd, path, [&bytes](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

}  // namespace fragsum
