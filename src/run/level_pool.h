// The threads that read levels ahead of the run, each level on its own (see
// level_reader.h), at most a window of levels past the first the run has not
// let go of.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/level_reader.h"

namespace fragsum {

using ReadJob = std::function<void(LevelUnit&, LevelReader&, const std::atomic<bool>& quit)>;
using ReaderSetup = std::function<void(LevelReader&)>;

// The threads that read levels ahead, at most `window` levels past the first
// the run has not let go of.
class LevelPool {
 public:
  // `startable`: the threads the host gives, as RunState::threads_startable.
  LevelPool(std::vector<std::unique_ptr<LevelUnit>>& units, int threads, int startable,
            ReaderSetup setup, ReadJob job)
      : units_(units), done_(units.size(), false), setup_(std::move(setup)), job_(std::move(job)) {
    // No more threads than levels.
    threads = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(threads, 0)), units.size()));
    window_ = LevelsInFlight(threads);

    for (int i = 0; i < threads; ++i) {
      if (startable >= 0 && i >= startable) break;  // as when starting one fails
      try {
        threads_.emplace_back([this] { Loop(); });
      } catch (const std::system_error&) {
        break;  // the levels are read with the threads there are, or in turn
      }
    }
  }
  ~LevelPool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    quit_flag_ = true;
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  LevelPool(const LevelPool&) = delete;
  LevelPool& operator=(const LevelPool&) = delete;

  // Ends the threads and drops every unit but `keep` (the one the run is
  // taking over, if any), with the files written ahead: the run reads the
  // rest in turn.
  void Stop(size_t keep = SIZE_MAX) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    quit_flag_ = true;
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    for (size_t i = 0; i < units_.size(); ++i) {
      if (i != keep) units_[i].reset();
    }
  }
  bool Stopped() const { return quit_flag_; }

  // Waits until unit n has been read; null when no thread reads.
  LevelUnit* Wait(size_t n) {
    if (threads_.empty()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    done_changed_.wait(lock, [&] { return done_[n]; });
    return units_[n].get();
  }

  // Lets go of the units up to n: their memory is freed, and the threads
  // read further on.
  void Release(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = released_; i <= n; ++i) {
      if (done_[i] || i >= next_) Free(i);
    }
    // A unit let go of makes room for one more to be read.
    const size_t freed = n + 1 - released_;
    released_ = n + 1;
    if (freed == 1) {
      work_.notify_one();
    } else {
      work_.notify_all();
    }
  }

 private:
  void Loop() {
    LevelReader reader;
    bool ready = true;
    try {
      setup_(reader);
    } catch (...) {
      ready = false;  // this thread's levels are read in turn
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (next_ < released_) next_ = released_;
      work_.wait(lock, [&] {
        return quit_ || next_ >= units_.size() || next_ < released_ + window_;
      });
      if (next_ < released_) continue;
      if (quit_ || next_ >= units_.size()) return;
      const size_t n = next_++;
      LevelUnit& unit = *units_[n];
      if (!spare_buffers_.empty()) {
        unit.held.UseBuffer(std::move(spare_buffers_.back()));
        spare_buffers_.pop_back();
      }
      lock.unlock();
      if (ready) {
        try {
          job_(unit, reader, quit_flag_);
        } catch (...) {
          unit.outcome = Outcome::kNotRead;  // the run reads it in turn
        }
      }
      lock.lock();
      done_[n] = true;
      if (n < released_) Free(n);
      done_changed_.notify_one();
    }
  }

  // Frees unit n, keeping the memory of its held effects for the next
  // unit read: the memory the levels in flight take stays that of the first
  // few.
  void Free(size_t n) {
    if (!units_[n]) return;
    spare_buffers_.push_back(units_[n]->held.ReleaseBuffer());
    units_[n].reset();
  }

  std::vector<std::unique_ptr<LevelUnit>>& units_;
  std::vector<std::string> spare_buffers_;
  std::vector<bool> done_;
  ReaderSetup setup_;
  ReadJob job_;
  size_t window_ = 1;
  size_t next_ = 0;      // the next unit a thread reads
  size_t released_ = 0;  // the units before it are let go of
  bool quit_ = false;
  std::atomic<bool> quit_flag_{false};
  std::mutex mutex_;
  std::condition_variable work_;          // a thread may read the next unit
  std::condition_variable done_changed_;  // a unit has been read
  std::vector<std::thread> threads_;
};

}  // namespace fragsum
