#include "base/stop_signal.h"

#include "base/failure.h"

#include <utility>

namespace fragsum {

std::atomic<int> stop_signal_caught{0};

namespace {

extern "C" void RecordStopSignal(int signal_number) {
  stop_signal_caught.store(signal_number, std::memory_order_relaxed);
}

// Catches `signal_number` unless it was ignored; keeps the old disposition.
// With `once` the handler serves once.
void Catch(int signal_number, struct sigaction& old, bool once) {
  ::sigaction(signal_number, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = RecordStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on: the run looks at the record itself. The
  // handler serves once: a second signal ends the program at once, for a run
  // stuck where it cannot look (a screen write that blocks).
  action.sa_flags = SA_RESTART | (once ? SA_RESETHAND : 0);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void FailStopped() { Fail(kStopped, "stopped by a signal"); }

StopSignalHandlers::StopSignalHandlers() {
  stop_signal_caught.store(0, std::memory_order_relaxed);
  Catch(SIGINT, old_int_, true);
  Catch(SIGTERM, old_term_, true);
}

StopSignalHandlers::~StopSignalHandlers() {
  if (kept_) return;
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
}

void StopSignalHandlers::KeepToTheEnd() {
  if (kept_) return;
  kept_ = true;
  // A signal that was ignored at the start stays ignored; one whose handler
  // has served already is caught again.
  for (auto [signal_number, old] : {std::pair{SIGINT, &old_int_}, std::pair{SIGTERM, &old_term_}}) {
    if (old->sa_handler == SIG_IGN) continue;
    struct sigaction unused;
    Catch(signal_number, unused, false);
  }
}

int StopStatus(int signal_number) { return 128 + signal_number; }

}  // namespace fragsum
