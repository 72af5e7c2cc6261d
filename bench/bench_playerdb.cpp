// Times the player file on a long run: 1,000,000 kills booked among 5,000
// names, 2,500 of them already among the 30,000 records of the file, so that
// the file ends with 32,500 records.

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

#include "playerdb/player_database.h"

namespace {

constexpr int kFileRecords = 30000;
constexpr int kKnownNames = 2500;
constexpr int kNewNames = 2500;
constexpr int kKills = 1000000;

std::string FileName(int i) { return "Player" + std::to_string(100000 + i); }

void AppendFixed32(std::string& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

double Seconds(std::chrono::steady_clock::time_point from,
               std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("fragsum_bench_playerdb_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string path = (dir / "players.dat").string();

  {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(kFileRecords) * 36);
    for (int i = 0; i < kFileRecords; ++i) {
      std::string name = FileName(i);
      name.resize(20, ' ');
      bytes += name;
      AppendFixed32(bytes, i % 50);
      AppendFixed32(bytes, i % 70);
      AppendFixed32(bytes, 1000 + i % 400);
      AppendFixed32(bytes, 300);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Every twelfth name of the file plays, next to 2,500 newcomers.
  std::vector<std::string> names;
  for (int i = 0; i < kKnownNames; ++i) names.push_back(FileName(i * 12));
  for (int i = 0; i < kNewNames; ++i) names.push_back("Newcomer [" + std::to_string(i) + "]");

  std::mt19937 random(1997);
  std::vector<int> order(names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), random);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(names.size()) - 1);
  // The first kills pair off every name once, so every newcomer is booked;
  // the rest are drawn at random (a killer drawn as its own victim is a
  // suicide).
  std::vector<std::pair<int, int>> kills;
  kills.reserve(kKills);
  for (size_t i = 0; i + 1 < order.size(); i += 2) kills.emplace_back(order[i], order[i + 1]);
  while (kills.size() < static_cast<size_t>(kKills)) kills.emplace_back(pick(random), pick(random));

  auto t0 = std::chrono::steady_clock::now();
  fragsum::PlayerDatabase db;
  db.Open(path, fragsum::TodayDayNumber("12-21-1997"));
  auto t1 = std::chrono::steady_clock::now();
  for (const auto& [killer, victim] : kills) db.RecordKill(names[killer], names[victim]);
  auto t2 = std::chrono::steady_clock::now();
  db.Close();
  auto t3 = std::chrono::steady_clock::now();

  const auto size = fs::file_size(path);
  std::printf("open %.3f s, %d bookings %.3f s, close %.3f s; file %llu records\n", Seconds(t0, t1),
              kKills, Seconds(t1, t2), Seconds(t2, t3), static_cast<unsigned long long>(size / 36));
  fs::remove_all(dir);
  return size == static_cast<uintmax_t>(kFileRecords + kNewNames) * 36 ? 0 : 1;
}
