#include <signal.h>
#include <unistd.h>

#include <string>

#include "base/clock.h"
#include "run/run.h"
#include "base/screen.h"

int main(int argc, char** argv) {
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
