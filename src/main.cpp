#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "run/run.h"
#include "base/screen.h"

namespace {

// Standard input, output and error that the caller closed (fragsum - <&-)
// are opened on /dev/null before any other file: otherwise the first file
// the run opens (the lock of its folder, say) would take the number, be read
// as the log or get the screen's writes. So a closed input reads as an empty
// log, and a closed output or error drops what is written there. False when
// /dev/null cannot be opened.
bool OpenClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      const bool moved = ::dup2(opened, fd) == fd;
      ::close(opened);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardStreams()) {
    const int err = errno;
    if (::fcntl(STDERR_FILENO, F_GETFD) != -1) {
      dprintf(STDERR_FILENO, "fragsum: /dev/null: %s\n", std::strerror(err));
    }
    return 1;
  }
  // A reader of the screen that goes away (fragsum | head) must not end the
  // run before its files are finished.
  signal(SIGPIPE, SIG_IGN);
  // A file that reaches the size limit (ulimit -f) fails its write like a
  // full disk, and the run ends through its error handler.
  signal(SIGXFSZ, SIG_IGN);
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  fragsum::SystemClock clock;
  fragsum::TerminalScreenSink terminal(stdout);
  fragsum::PipedScreenSink piped(stdout);
  fragsum::RunEnvironment env;
  env.clock = &clock;
  env.screen_sink = isatty(STDOUT_FILENO) ? static_cast<fragsum::ScreenSink*>(&terminal) : &piped;
  return fragsum::RunFragsum(tail, env);
}
