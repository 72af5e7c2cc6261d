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

}  // namespace
}  // namespace fragsum
