// How many threads a run reads levels with.
#pragma once

#include <string_view>

#include "run/host_environment.h"

namespace fragsum {

// The threads to read levels with on `host`: FRAGSUM_THREADS when it holds
// a whole number from 1 on, else by the CPUs the process may use (its
// affinity mask, cut to the cgroup's CPU quota; see ThreadsForCpus). At
// least 1, at most kMostThreads.
int ThreadsToUse(const HostEnvironment& host);

// The CPUs the cgroup quotas of `host` give, the tightest of them: cgroup v2
// cpu.max of the process's group and of each group above it, or v1
// cpu.cfs_quota_us over cpu.cfs_period_us; 0 when there is none or none can
// be read.
int QuotaCpus(const HostEnvironment& host);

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
