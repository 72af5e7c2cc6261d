// One thread that writes level reports while the run reads on.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace fragsum {

class ReportWorker {
 public:
  ReportWorker() = default;
  ~ReportWorker();
  ReportWorker(const ReportWorker&) = delete;
  ReportWorker& operator=(const ReportWorker&) = delete;

  // Runs `job` on the worker thread, started on first use. The job before
  // must have been waited for. Raises std::system_error when no thread can be
  // started.
  void Start(std::function<void()> job);
  // Waits for the job started last; gives what it raised, null when it ended
  // normally.
  std::exception_ptr Wait();

 private:
  void Loop();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool has_job_ = false;
  bool done_ = true;
  bool quit_ = false;
  std::exception_ptr raised_;
};

}  // namespace fragsum
