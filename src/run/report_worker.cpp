/*
 * One mutex and condition variable carry the handover: Start posts a job and clears done_, Loop
 * runs it with the mutex released, and Wait sleeps until done_ is set again.
 */
#include "run/report_worker.h"

#include <utility>

namespace fragsum {

ReportWorker::~ReportWorker() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReportWorker::Start(std::function<void()> job) {
  // Comes before the flags change, so if thread creation throws, done_ is not cleared for a job
  // that nobody will run.
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = std::move(job);
    has_job_ = true;
    done_ = false;
    raised_ = nullptr;
  }
  changed_.notify_all();
}

std::exception_ptr ReportWorker::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  // Moves the exception out, so a repeated Wait without a new Start returns null.
  return std::exchange(raised_, nullptr);
}

void ReportWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return has_job_ || quit_; });
    // Tested before the job is taken: destruction drops a job not yet begun, but lets a running
    // one finish.
    if (quit_) return;
    std::function<void()> job = std::move(job_);
    has_job_ = false;
    lock.unlock();
    std::exception_ptr raised;
    try {
      job();
    } catch (...) {
      raised = std::current_exception();
    }
    lock.lock();
    raised_ = raised;
    done_ = true;
    changed_.notify_all();
  }
}

}  // namespace fragsum
