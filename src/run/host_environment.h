// What a run takes from the host it runs on: the variables FRAGSUM_THREADS
// and TMPDIR, the CPUs it may use (its affinity mask, and where the cgroup
// files that may set a CPU quota are). It is read once, at the start of the
// run, and handed down; nothing below reads the host's environment itself,
// so a test gives a run a host of its own (a fake cgroup folder, a TMPDIR,
// a CPU count).
#pragma once

#include <optional>
#include <string>

namespace fragsum {

struct HostEnvironment {
  // Whether this was filled (by ReadHostEnvironment or by a test); a run
  // given one that was not reads the host's own at its start.
  bool read = false;
  // FRAGSUM_THREADS as set, or none.
  std::optional<std::string> threads_text;
  // TMPDIR, "" when unset.
  std::string tmp_dir;
  // The process's cgroup list (lines "0::/path" for cgroup v2,
  // "N:controllers:/path" for v1) and the folder the cgroup files are
  // mounted at.
  std::string cgroup_list = "/proc/self/cgroup";
  std::string cgroup_root = "/sys/fs/cgroup";
  // The CPUs the affinity mask allows, 0 when unknown; the machine's CPUs.
  int affinity_cpus = 0;
  int machine_cpus = 1;
};

// The host's own environment, as the process finds it now.
HostEnvironment ReadHostEnvironment();

}  // namespace fragsum
