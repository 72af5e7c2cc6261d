// Times the pre-count of levels: the log searched for bar bytes and each
// line that holds one tested as a level separator, as a run counts its
// levels before the first pass. Prints the count and the median of RUNS
// passes over the log (after one pass that warms the page cache).
//
//   bench_precount LOG [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/failure.h"
#include "base/text_file.h"
#include "run/level_boundary.h"

int main(int argc, char** argv) {
  using namespace fragsum;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_precount LOG [RUNS]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  std::vector<double> seconds;
  int64_t count = 0;
  int64_t length = 0;
  try {
    for (int i = 0; i <= runs; ++i) {
      TextReader log;
      const auto start = std::chrono::steady_clock::now();
      log.Open(argv[1], EndByteRule::kEndAtLast26);
      count = log.CountLinesWith(kLevelBarByte, IsLevelSeparator);
      length = log.opened_length();
      log.Close();
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (i > 0) seconds.push_back(s);
    }
  } catch (const Failure& failure) {
    std::fprintf(stderr, "bench_precount: failure %d %s\n", failure.number, failure.detail.c_str());
    return 1;
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("%lld separators in %.1f MB: median %.2f ms, %.0f MB/s\n",
              static_cast<long long>(count), length / 1e6, median * 1e3, length / 1e6 / median);
  return 0;
}
