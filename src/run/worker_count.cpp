#include "run/worker_count.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace fragsum {

namespace {

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The CPUs of a cgroup v2 cpu.max file ("max 100000" or "200000 100000");
// 0 for no quota or none to be read.
int CpusOfCpuMax(const std::string& path) {
  std::istringstream max(FirstLineOf(path));
  std::string quota;
  long long period = 0;
  if (!(max >> quota >> period) || quota == "max") return 0;
  return CpusOfQuota(std::atoll(quota.c_str()), period);
}

// The smaller of two CPU counts where 0 means no limit.
int Tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

}  // namespace

int CpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return 0;
  // Adding period - 1 rounds up: 250000 over 100000 becomes 349999 / 100000 = 3.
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
    // Capping at 65 in each step keeps the product small (65 * 10 + 9 = 659), so a long digit
    // string can't overflow, while later characters are still checked.
    n = std::min(n * 10 + (c - '0'), kMostThreads + 1);
  }
  return std::min(n, kMostThreads);
}

int QuotaCpus(const HostEnvironment& host) {
  std::ifstream groups(host.cgroup_list);
  std::string entry;
  int cpus = 0;
  while (std::getline(groups, entry)) {
    // "0::/path" is the v2 group; "N:cpu,cpuacct:/path" a v1 controller.
    const size_t first = entry.find(':');
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1);
    std::string path = entry.substr(second + 1);
    if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
    if (controllers.empty()) {
      // The quota of every group from this one up holds.
      for (;;) {
        cpus = Tighter(cpus, CpusOfCpuMax(host.cgroup_root + path + "/cpu.max"));
        if (path == "/") break;
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
      }
      continue;
    }
    std::istringstream names(controllers);
    std::string name;
    bool cpu = false;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* mount : {"/cpu,cpuacct", "/cpu"}) {
      const std::string folder = host.cgroup_root + mount + path;
      const std::string quota = FirstLineOf(folder + "/cpu.cfs_quota_us");
      const std::string period = FirstLineOf(folder + "/cpu.cfs_period_us");
      if (quota.empty() || period.empty()) continue;
      cpus = Tighter(cpus, CpusOfQuota(std::atoll(quota.c_str()), std::atoll(period.c_str())));
    }
  }
  return cpus;
}

int ThreadsToUse(const HostEnvironment& host) {
  if (host.threads_text) {
    if (int n = ThreadsFromText(*host.threads_text)) return n;
  }
  int cpus = host.affinity_cpus > 0 ? host.affinity_cpus : host.machine_cpus;
  cpus = Tighter(cpus, QuotaCpus(host));
  return ThreadsForCpus(cpus);
}

}  // namespace fragsum
