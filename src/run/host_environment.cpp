/*
 * Fills a HostEnvironment from getenv, the affinity mask and the thread library; whatever is
 * unavailable keeps its default.
 */
#include "run/host_environment.h"

#include <sched.h>

#include <cstdlib>
#include <thread>

namespace fragsum {

HostEnvironment ReadHostEnvironment() {
  HostEnvironment host;
  host.read = true;
  if (const char* text = std::getenv("FRAGSUM_THREADS")) host.threads_text = text;
  if (const char* tmp = std::getenv("TMPDIR")) host.tmp_dir = tmp;
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails if the kernel's mask outgrows cpu_set_t; affinity_cpus then stays 0, unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) host.affinity_cpus = CPU_COUNT(&set);
  host.machine_cpus = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when it cannot tell.
  if (host.machine_cpus < 1) host.machine_cpus = 1;
  return host;
}

}  // namespace fragsum
