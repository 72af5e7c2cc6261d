// Helpers shared by the recogniser tests: a scratch directory, whole-file
// reading and writing, hand-built configurations and level tables.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "base/failure.h"
#include "base/text_file.h"
#include "config/configuration.h"
#include "playerdb/player_database.h"
#include "recognise/level_tables.h"
#include "recognise/recognise_context.h"

namespace fragsum::recognise_test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    std::string name = "fragsum_recog_";
    name += std::to_string(::getpid());
    name += '_';
    name += std::to_string(serial++);
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// The player name "p" followed by the number i.
inline std::string NumberedName(int i) {
  std::string name = "p";
  name += std::to_string(i);
  return name;
}

// The failure number a call raises, 0 when it raises none.
inline int FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// A configuration with `weapons` weapons and `categories` special categories
// and no filters yet.
inline Configuration MakeConfig(int flags, int16_t weapons = 3, int16_t categories = 2) {
  Configuration config;
  config.FeatureFlags = static_cast<int16_t>(flags);
  config.W = weapons;
  config.S = categories;
  config.WeaponList.assign(weapons + 1, "");
  config.SpecialCategory.assign(categories + 1, "");
  return config;
}

// The files a recogniser reaches through its context, owned by the test, and
// the context that points at them.
struct TestRun {
  TextReader log;
  TextWriter page;
  TextWriter showline_out;
  PlayerDatabase players;
  RecogniseContext context;

  TestRun() {
    context.log = &log;
    context.page = &page;
    context.showline_out = &showline_out;
    context.players = &players;
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;
};

// Level tables as the pass sees them: sized at start-up for the counting
// pass, re-created for a level of `players` players in the writing pass.
inline void PrepareTables(const Configuration& config, LevelTables& tables, Pass pass,
                          int16_t players = kMaxPlayers) {
  AllocateTables(config, tables);
  if (pass == Pass::kWriting) ResetLevelTables(config, tables, players);
}

}  // namespace fragsum::recognise_test
