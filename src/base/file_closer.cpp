#include "base/file_closer.h"

#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace fragsum {

namespace {

// At most this many bytes of removed files wait to be closed: a run over its
// last pages on a nearly full disk needs no more room than this beyond the
// run in turn's.
constexpr int64_t kMostWaiting = int64_t{64} << 20;

class FileCloser {
 public:
  // False when the file must be closed by the caller.
  bool Take(int fd, int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_bytes_ + bytes > kMostWaiting) return false;
    if (!started_) {
      try {
        std::thread([this] { Loop(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      started_ = true;
    }
    waiting_.emplace_back(fd, bytes);
    waiting_bytes_ += bytes;
    changed_.notify_one();
    return true;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return !waiting_.empty(); });
      const auto [fd, bytes] = waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      ::close(fd);
      lock.lock();
      waiting_bytes_ -= bytes;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<int, int64_t>> waiting_;
  int64_t waiting_bytes_ = 0;
  bool started_ = false;
};

}  // namespace

void CloseLater(int fd, int64_t bytes) {
  // Never destroyed: its thread may still be closing files at exit.
  static FileCloser* closer = new FileCloser;
  if (!closer->Take(fd, bytes)) ::close(fd);
}

}  // namespace fragsum
