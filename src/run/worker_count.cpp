#include "run/worker_count.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fragsum {

namespace {

// The CPUs the affinity mask allows; the machine's count when unknown.
int AffinityCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The CPUs the cgroup's quota gives: cgroup v2 cpu.max ("max 100000" or
// "200000 100000"), else v1 cpu.cfs_quota_us over cpu.cfs_period_us; 0 when
// there is no quota or it cannot be read.
int QuotaCpus() {
  std::ifstream groups("/proc/self/cgroup");
  std::string entry;
  while (std::getline(groups, entry)) {
    // "0::/path" is the v2 group; "N:cpu,cpuacct:/path" a v1 controller.
    const size_t first = entry.find(':');
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    const std::string path = entry.substr(second + 1);
    if (controllers.empty()) {
      std::istringstream max(FirstLineOf("/sys/fs/cgroup" + path + "/cpu.max"));
      std::string quota;
      long long period = 0;
      if (max >> quota >> period && quota != "max") {
        if (int cpus = CpusOfQuota(std::atoll(quota.c_str()), period)) return cpus;
      }
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
      const std::string quota = FirstLineOf(std::string(root) + path + "/cpu.cfs_quota_us");
      const std::string period = FirstLineOf(std::string(root) + path + "/cpu.cfs_period_us");
      if (quota.empty() || period.empty()) continue;
      if (int cpus = CpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()))) return cpus;
    }
  }
  return 0;
}

}  // namespace

int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  const long long cpus = (quota + period - 1) / period;
  return static_cast<int>(std::min<long long>(cpus, kMostThreads));
}

int ThreadsForCpus(int cpus) {
  // Two threads are the run's own and one reader: the reader's level is
  // handed over and carried out again, which costs more than it gains.
  if (cpus <= 2) return 1;
  return std::min(cpus, kMostThreads);
}

int ThreadsFromText(std::string_view text) {
  if (text.empty()) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = std::min(n * 10 + (c - '0'), kMostThreads + 1);
  }
  return std::min(n, kMostThreads);
}

int ThreadsToUse() {
  if (const char* text = std::getenv("FRAGSUM_THREADS")) {
    if (int n = ThreadsFromText(text)) return n;
  }
  int cpus = AffinityCpus();
  if (int quota = QuotaCpus()) cpus = std::min(cpus, quota);
  return ThreadsForCpus(cpus);
}

}  // namespace fragsum
