// Stopping a run from outside: SIGINT (Ctrl-C) and SIGTERM.
//
// The handler only records which signal came; the run looks at that record
// between lines and at its waiting points and then leaves through the error
// handler, which removes the work files and drops the bookings of the run.
// The record is the one process-wide value of the program, since a signal
// handler can reach nothing else.
#pragma once

#include <atomic>
#include <csignal>

namespace fragsum {

// The signal that asked the run to stop, 0 while none did. A lock-free
// atomic, so the handler may set it on any thread of the run.
extern std::atomic<int> stop_signal_caught;
static_assert(std::atomic<int>::is_always_lock_free);

inline bool StopRequested() { return stop_signal_caught.load(std::memory_order_relaxed) != 0; }

[[noreturn]] void FailStopped();

// Raises the stop failure when a stop signal has come.
inline void CheckForStop() {
  if (StopRequested()) FailStopped();
}

// While alive, the first SIGINT or SIGTERM is caught and recorded, a second
// one ends the program as it always would (a signal that was ignored when the
// run began stays ignored); the dispositions before are restored on
// destruction. The record starts at 0.
class StopSignalHandlers {
 public:
  StopSignalHandlers();
  ~StopSignalHandlers();
  StopSignalHandlers(const StopSignalHandlers&) = delete;
  StopSignalHandlers& operator=(const StopSignalHandlers&) = delete;

  // For a run whose result is on disk: from now on every SIGINT and SIGTERM
  // that was caught is recorded and nothing more, to the end of the process
  // (a second one no longer ends the program), so no late signal can change
  // the status of the finished run.
  void KeepToTheEnd();

 private:
  struct sigaction old_int_;
  struct sigaction old_term_;
  bool kept_ = false;
};

// The exit status of a run stopped by `signal_number`: 128 + the number.
int StopStatus(int signal_number);

}  // namespace fragsum
