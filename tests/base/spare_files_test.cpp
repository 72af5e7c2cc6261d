// Spare files renamed into place: a rename that fails puts back the files
// renamed before it, with the old files kept as links or, where links are not
// to be had, as copies with their permission bits; nothing kept is left.
#include "base/spare_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/failure.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SpareFilesTest, FailedRenamePutsBackTheFilesBeforeIt) {
  const fs::path dir = fs::temp_directory_path() / ("fragsum-spare-files-" + std::to_string(::getpid()));
  for (const bool copies : {false, true}) {
    for (int failing = 0; failing <= 3; ++failing) {
      SCOPED_TRACE(std::string(copies ? "copies" : "links") + ", rename " + std::to_string(failing));
      fs::remove_all(dir);
      fs::create_directories(dir);
      // Two old files and a place that is empty.
      Write(dir / "a.htm", "old a");
      ASSERT_EQ(::chmod((dir / "a.htm").c_str(), 0640), 0);
      Write(dir / "b.dat", "old b");
      {
        SpareFiles spares;
        if (copies) spares.CopyKeptFilesForTest();
        spares.FailRenameForTest(failing);
        for (const char* name : {"a.htm", "c.json", "b.dat"}) {
          const std::string place = (dir / name).string();
          spares.Add(place + ".new", place);
          Write(place + ".new", std::string("new ") + name);
        }
        bool failed = false;
        try {
          spares.RenameAll();
        } catch (const Failure& failure) {
          failed = true;
          EXPECT_EQ(failure.number, kPermissionDenied);
        }
        EXPECT_EQ(failed, failing < 3);
      }
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
      if (failing < 3) {
        EXPECT_EQ(names, (std::set<std::string>{"a.htm", "b.dat"}));
        EXPECT_EQ(Bytes(dir / "a.htm"), "old a");
        EXPECT_EQ(Bytes(dir / "b.dat"), "old b");
        struct stat st;
        ASSERT_EQ(::stat((dir / "a.htm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
      } else {
        EXPECT_EQ(names, (std::set<std::string>{"a.htm", "b.dat", "c.json"}));
        EXPECT_EQ(Bytes(dir / "a.htm"), "new a.htm");
        EXPECT_EQ(Bytes(dir / "c.json"), "new c.json");
      }
    }
  }
  fs::remove_all(dir);
}

TEST(SpareFilesTest, SparesOfTwoFoldersPlacedSideBySideArePutBackTogether) {
  // Two folders of 100 spares each, half of them over old files, and a step
  // between them and a last file: a rename that fails anywhere puts back
  // every spare placed, in both folders, and names its own place.
  const fs::path dir =
      fs::temp_directory_path() / ("fragsum-spare-folders-" + std::to_string(::getpid()));
  for (const int failing : {0, 57, 100, 163, 199, 200, -1}) {
    SCOPED_TRACE("rename " + std::to_string(failing));
    fs::remove_all(dir);
    std::vector<std::string> places;
    for (const char* folder : {"pages", "players"}) {
      fs::create_directories(dir / folder);
      for (int n = 0; n < 100; ++n) {
        places.push_back((dir / folder / (std::to_string(n) + ".htm")).string());
        if (n % 2 == 0) Write(places.back(), "old " + places.back());
      }
    }
    places.push_back((dir / "last.dat").string());
    bool stepped = false;
    bool failed = false;
    {
      SpareFiles spares;
      spares.SetThreads(4);
      spares.FailRenameForTest(failing);
      for (size_t i = 0; i < places.size(); ++i) {
        if (i + 1 == places.size()) spares.AddStep([&stepped] { stepped = true; });
        spares.Add(places[i] + ".new", places[i]);
        Write(places[i] + ".new", "new " + places[i]);
      }
      try {
        spares.RenameAll();
      } catch (const Failure& failure) {
        failed = true;
        EXPECT_EQ(failure.number, kPermissionDenied);
        ASSERT_GE(failing, 0);
        EXPECT_NE(failure.detail.find(places[static_cast<size_t>(failing)]), std::string::npos)
            << failure.detail;
      }
    }
    EXPECT_EQ(failed, failing >= 0);
    EXPECT_EQ(stepped, failing < 0 || failing == 200);
    for (size_t i = 0; i < places.size(); ++i) {
      const bool renamed = failing < 0;
      const bool had_old = i < 200 && i % 100 % 2 == 0;
      if (renamed) {
        EXPECT_EQ(Bytes(places[i]), "new " + places[i]);
      } else if (had_old) {
        EXPECT_EQ(Bytes(places[i]), "old " + places[i]);
      } else {
        EXPECT_FALSE(fs::exists(places[i])) << places[i];
      }
      EXPECT_FALSE(fs::exists(places[i] + ".new")) << places[i];
      EXPECT_FALSE(fs::exists(SpareFiles::KeptPathOf(places[i]))) << places[i];
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fragsum
