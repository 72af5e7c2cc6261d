// Times bookings once on a log: the record of booked logs read, the log
// hashed in one reading with a digest at each recorded length, and the
// record written. The record holds 1,000 logs, each a prefix of the log's
// first MB, so that every one of them is a stop of the reading; the log is
// read once first so that it comes from the page cache, as it does after
// the pre-count of a run.
//
//   bench_booked_logs LOG

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "playerdb/booked_logs.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_booked_logs LOG\n");
    return 2;
  }
  const std::string log = argv[1];
  struct stat st;
  if (::stat(log.c_str(), &st) != 0 || st.st_size <= 0) {
    std::fprintf(stderr, "bench_booked_logs: %s: not a log to read\n", log.c_str());
    return 1;
  }
  const int64_t length = st.st_size;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("bench_booked_logs_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string record = (dir / "booked.dat").string();
  const std::string players = (dir / "players.dat").string();

  // 1,000 prefixes of the log's first MB in the record.
  const int64_t head = std::min<int64_t>(length, 1 << 20);
  for (int i = 1; i <= 1000; ++i) {
    fragsum::BookedLogs booked;
    booked.Load(record, players);
    booked.Match(log, head * i / 1000);
    if (booked.Commit(players, head * i / 1000) != 0) return 1;
  }
  fragsum::Hash128 warm;
  fragsum::HashFilePrefix(log, length, warm);

  for (int round = 0; round < 3; ++round) {
    fragsum::BookedLogs booked;
    const auto t0 = std::chrono::steady_clock::now();
    booked.Load(record, players);
    const auto t1 = std::chrono::steady_clock::now();
    const int64_t from = booked.Match(log, length);
    const auto t2 = std::chrono::steady_clock::now();
    if (booked.WriteSpare(players, length) != 0) return 1;
    const auto t3 = std::chrono::steady_clock::now();
    std::printf("load %.4f s, hash %.3f s (%.2f GB/s, booked from %lld of %lld), write %.4f s\n",
                Seconds(t0, t1), Seconds(t1, t2),
                static_cast<double>(length) / 1e9 / Seconds(t1, t2), static_cast<long long>(from),
                static_cast<long long>(length), Seconds(t2, t3));
  }
  fs::remove_all(dir);
  return 0;
}
