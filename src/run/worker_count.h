// How many threads a run reads levels with.
#pragma once

#include <string_view>

namespace fragsum {

// The threads to read levels with: FRAGSUM_THREADS when it holds a whole
// number from 1 on, else the CPUs the process may use (its affinity mask,
// cut to the cgroup's CPU quota). At least 1, at most kMostThreads.
int ThreadsToUse();

constexpr int kMostThreads = 64;

// The threads to read levels with on `cpus` CPUs: 1, the run in turn, on two
// CPUs or fewer; else one a CPU, at most kMostThreads.
int ThreadsForCpus(int cpus);

// The number in a FRAGSUM_THREADS value, 0 when it holds none (not a whole
// number from 1 on); numbers above kMostThreads, however long, give
// kMostThreads.
int ThreadsFromText(std::string_view text);

// The CPUs a quota of `quota` microseconds in each `period` gives, rounded
// up; 0 when there is no quota.
int CpusOfQuota(long long quota, long long period);

}  // namespace fragsum
