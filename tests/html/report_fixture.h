// A hand-built level for the page frame and level report tests: the
// configuration, the level tables and the level list of one level, with its
// files in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "html/level_report.h"
#include "html/page_frame.h"
#include "recognise/level_tables.h"

namespace fragsum {

class TempDir {
 public:
  TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("fragsum_html_" + std::to_string(random()) + "_" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadExpected(const std::string& name) {
  return ReadWholeFile(std::string(FRAGSUM_SOURCE_DIR) + "/tests/html/expected/" + name);
}

// Joins lines with CR LF ends, as the page writer ends every line.
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Runs `write` on a page file in `dir` and returns what it wrote.
template <typename Write>
std::string CapturePage(const TempDir& dir, Write write) {
  const std::string path = dir.str() + "/capture.htm";
  TextWriter page;
  page.Create(path);
  write(page);
  page.Close();
  return ReadWholeFile(path);
}

constexpr const char* kBodyTag = "<BODY BGCOLOR=#000000 TEXT=#C0C0C0 LINK=#FFFF00>";

struct LevelSetup {
  Configuration config;
  LevelTables tables;
  LevelList levels;
  TextWriter page;
  TempDir dir;
  int level = 0;  // 0-based index of the level being reported

  // `level_names` are the levels of the log; `level` is the one reported,
  // played by the players with the given HTML names.
  LevelSetup(int flags, std::vector<std::string> weapons, std::vector<std::string> categories,
             std::vector<std::string> level_names, int level_index,
             std::vector<std::string> html_names)
      : level(level_index) {
    config.FeatureFlags = static_cast<int16_t>(flags);
    config.W = static_cast<int16_t>(weapons.size());
    config.WeaponList.push_back("");
    for (auto& weapon : weapons) config.WeaponList.push_back(weapon);
    config.S = static_cast<int16_t>(categories.size());
    config.SpecialCategory = categories;
    config.SpecialCategory.push_back("");
    config.BodyTag = kBodyTag;

    levels.PageFilePrefix = "dm";
    levels.LevelCount = static_cast<int16_t>(level_names.size());
    for (auto& name : level_names) levels.LevelTable.push_back({name, 0});
    levels.LevelTable.push_back({});
    const auto P = static_cast<int16_t>(html_names.size());
    levels.LevelTable[level].player_count = P;

    AllocateTables(config, tables);
    ResetLevelTables(config, tables, P);
    for (int p = 1; p <= P; ++p) {
      tables.PlayerTable[p][0] = "raw" + std::to_string(p);
      tables.PlayerTable[p][1] = html_names[p - 1];
    }
    tables.PlayerCount = P;
  }

  std::string Path(const std::string& name) const { return JoinPath(dir.str(), name); }

  // Writes the level's page as the driver does: the page header, the speech
  // lines, then, once the level has ended, the report of the level with its
  // important messages. The tables go to the finished level. Returns the
  // page file's bytes.
  std::string WritePage(std::vector<std::string> speech = {},
                        std::vector<std::string> showline = {}) {
    page.Create(Path("page.htm"));
    WritePageHeader(page, config, levels, static_cast<int16_t>(level + 1));
    for (auto& line : speech) page.WriteLine(line);
    FinishedLevel finished;
    finished.tables = std::move(tables);
    finished.LevelIndex = static_cast<int16_t>(level + 1);
    finished.levels = &levels;
    for (auto& line : showline) finished.showline.Add(line);
    finished.work_dir = dir.str();
    WriteLevelReport(config, finished, page);
    page.Close();
    return ReadWholeFile(Path("page.htm"));
  }
};

}  // namespace fragsum
