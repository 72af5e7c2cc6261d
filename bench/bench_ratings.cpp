// Times the ratings page on a full player file: 32,767 records, names with
// glyph bytes and HTML characters, ratings with many ties. Each round reads
// the file, sorts the records and writes html/ratings.htm through the page
// writer, as the end of a run does; the best and the median of 20 rounds are
// shown, for the page on disk and on /dev/null.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/text_file.h"
#include "html/ratings_page.h"
#include "playerdb/player_database.h"

namespace {

constexpr int kRecords = 32767;
constexpr int kRounds = 20;

void AppendFixed32(std::string& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("fragsum_bench_ratings_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "players.dat").string();

  std::mt19937 random(1997);
  std::uniform_int_distribution<int> rating(900, 1400);
  std::uniform_int_distribution<int> count(0, 5000);
  std::uniform_int_distribution<int> day(1, 5000);
  std::string bytes;
  bytes.reserve(static_cast<size_t>(kRecords) * 36);
  for (int i = 0; i < kRecords; ++i) {
    std::string name = "\x90<" + std::to_string(i) + ">&\xC1\xC2\x05Player";
    name.resize(20, ' ');
    bytes += name;
    AppendFixed32(bytes, count(random));
    AppendFixed32(bytes, count(random));
    AppendFixed32(bytes, rating(random));
    AppendFixed32(bytes, day(random));
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const fragsum::DateTextParts run_date = fragsum::SplitDateText("12-21-2010");
  // The page on disk, and on /dev/null to show the share of the disk.
  const std::string page_path = (dir / "ratings.htm").string();
  for (const std::string& target : {page_path, std::string("/dev/null")}) {
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
      auto start = std::chrono::steady_clock::now();
      std::vector<fragsum::PlayerFileRecord> records = fragsum::ReadPlayerFile(path);
      fragsum::TextWriter page;
      page.Create(target);
      fragsum::WriteRatingsPage(page, records, "<BODY>", run_date);
      page.Close();
      times.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("ratings page of %d records to %s: best %.2f ms, median %.2f ms\n", kRecords,
                target == page_path ? "disk" : "/dev/null", times.front() * 1e3,
                times[times.size() / 2] * 1e3);
  }
  std::printf("page %llu bytes\n", static_cast<unsigned long long>(fs::file_size(page_path)));
  fs::remove_all(dir);
  return 0;
}
