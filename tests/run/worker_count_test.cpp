// The threads a run reads levels with, from a host of the test's own: its
// FRAGSUM_THREADS, affinity mask and a fake cgroup folder.
#include "run/worker_count.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

// Two tables of cases pin how a run settles its thread count. The first test writes a cgroup list
// and quota files into a temporary folder named by process id, then checks the CPUs the quota
// allows and the threads that follow from them. The second sets the variable, the affinity mask
// and the machine's CPUs directly and writes no files. Both fill a HostEnvironment by hand for
// each case, so no case inherits fields from the one before.
TEST(WorkerCountTest, QuotaAndAffinityOfAFakeHost) {
  const fs::path base = fs::temp_directory_path() / ("fragsum-worker-count-" + std::to_string(::getpid()));
  struct Case {
    const char* what;
    std::string cgroup_list;                   // "" writes no list at all
    std::map<std::string, std::string> files;  // below the cgroup root
    // Quota over period, rounded up: 250000 / 100000 gives 3. 0 stands for no usable quota.
    int quota_cpus;
  };
  const Case cases[] = {
      {"no list", "", {}, 0},
      {"v2 without a quota", "0::/a/b\n", {{"a/b/cpu.max", "max 100000\n"}}, 0},
      {"v2 quota of the group", "0::/a/b\n", {{"a/b/cpu.max", "200000 100000\n"}}, 2},
      {"v2 part of a CPU counts as one", "0::/a\n", {{"a/cpu.max", "150000 100000\n"}}, 2},
      {"v2 quota of a group above", "0::/a/b\n",
       {{"a/b/cpu.max", "max 100000\n"}, {"a/cpu.max", "300000 100000\n"}}, 3},
      {"v2 the tightest of the groups", "0::/a/b\n",
       {{"a/b/cpu.max", "600000 100000\n"}, {"a/cpu.max", "400000 100000\n"}}, 4},
      {"v2 at the root", "0::/\n", {{"cpu.max", "100000 100000\n"}}, 1},
      {"v2 file missing", "0::/a\n", {}, 0},
      {"v2 file empty", "0::/a\n", {{"a/cpu.max", ""}}, 0},
      {"v2 file of one word", "0::/a\n", {{"a/cpu.max", "200000\n"}}, 0},
      {"v1 cpu,cpuacct", "12:memory:/g\n4:cpu,cpuacct:/g\n",
       {{"cpu,cpuacct/g/cpu.cfs_quota_us", "250000\n"}, {"cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1 cpu alone", "4:cpuacct,cpu:/g\n",
       {{"cpu/g/cpu.cfs_quota_us", "100000\n"}, {"cpu/g/cpu.cfs_period_us", "50000\n"}}, 2},
      {"v1 no quota", "4:cpu,cpuacct:/g\n",
       {{"cpu,cpuacct/g/cpu.cfs_quota_us", "-1\n"}, {"cpu,cpuacct/g/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 not the cpu controller", "4:cpuacct:/g\n",
       {{"cpuacct/g/cpu.cfs_quota_us", "100000\n"}, {"cpuacct/g/cpu.cfs_period_us", "100000\n"}}, 0},
      {"lines that name no group", "garbage\n0::relative\n0::/../a\n0:\n",
       {{"a/cpu.max", "100000 100000\n"}, {"relative/cpu.max", "100000 100000\n"}}, 0},
  };
  for (const Case& c : cases) {
    // Leftovers would change results: the root cpu.max of "v2 at the root" would give the next
    // case, which expects 0, a quota of 1.
    fs::remove_all(base);
    fs::create_directories(base / "root");
    HostEnvironment host;
    host.read = true;
    host.cgroup_list = (base / "cgroup").string();
    host.cgroup_root = (base / "root").string();
    host.affinity_cpus = 8;
    if (!c.cgroup_list.empty()) WriteBytes(host.cgroup_list, c.cgroup_list);
    for (const auto& [name, bytes] : c.files) WriteBytes(base / "root" / name, bytes);
    EXPECT_EQ(QuotaCpus(host), c.quota_cpus) << c.what;
    // Without a quota the 8 CPUs of the mask decide. Every quota in the table is below 8, so a
    // quota found is always the tighter limit.
    EXPECT_EQ(ThreadsToUse(host), ThreadsForCpus(c.quota_cpus > 0 ? c.quota_cpus : 8)) << c.what;
  }
  // EXPECT_EQ does not end the test, so this cleanup also runs after a failed case.
  fs::remove_all(base);
}

TEST(WorkerCountTest, VariableBeforeTheCpusAndTheMachineWithoutAMask) {
  struct Case {
    const char* what;
    const char* threads_text;  // null: not set
    // An affinity of 0 means the mask is unknown, and machine_cpus decides instead.
    int affinity_cpus, machine_cpus;
    int threads;
  };
  const Case cases[] = {
      {"the variable", "5", 2, 2, 5},
      {"the variable past the most", "500", 2, 2, kMostThreads},
      {"a variable of no number takes the CPUs", "x", 6, 16, 6},
      {"an empty variable takes the CPUs", "", 6, 16, 6},
      {"the mask", nullptr, 6, 16, 6},
      {"no mask known: the machine", nullptr, 0, 12, 12},
      {"two CPUs: the run in turn", nullptr, 2, 16, 1},
  };
  for (const Case& c : cases) {
    HostEnvironment host;
    host.read = true;
    // With no list at this path no quota applies, leaving the variable and the CPU counts to
    // decide.
    host.cgroup_list = "/nonexistent/cgroup";
    // Null leaves the field at its default, which keeps "not set" a separate case from the empty
    // string.
    if (c.threads_text != nullptr) host.threads_text = c.threads_text;
    host.affinity_cpus = c.affinity_cpus;
    host.machine_cpus = c.machine_cpus;
    EXPECT_EQ(ThreadsToUse(host), c.threads) << c.what;
  }
}

}  // namespace
}  // namespace fragsum
