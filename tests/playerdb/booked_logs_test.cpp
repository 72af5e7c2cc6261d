// plrdata/booked.dat on its own: matching a log against the recorded ones,
// and the limit of the logs kept.
#include "playerdb/booked_logs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fragsum {
namespace {

namespace fs = std::filesystem;

class BookedLogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("fragsum-booked-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void WriteLog(const std::string& bytes) const {
    std::ofstream(dir_ / "log", std::ios::binary) << bytes;
  }

  // One run with bookings once over `log`: load, match, commit the whole log
  // (players.dat stays empty). Returns the length matched.
  int64_t Book(const std::string& log) {
    WriteLog(log);
    BookedLogs booked;
    EXPECT_EQ(booked.Load(Path("booked.dat"), Path("players.dat")), "");
    const int64_t from = booked.Match(Path("log"), static_cast<int64_t>(log.size()));
    EXPECT_EQ(booked.Commit(Path("players.dat"), static_cast<int64_t>(log.size())), 0);
    return from;
  }

  fs::path dir_;
};

TEST_F(BookedLogsTest, LongestRecordedPrefixIsMatched) {
  EXPECT_EQ(Book("abc\r\n"), 0);
  EXPECT_EQ(Book("abc\r\ndef\r\n"), 5);
  EXPECT_EQ(Book("abc\r\ndef\r\n"), 10);
  EXPECT_EQ(Book("abc\r\ndef\r\nghi"), 10);
  EXPECT_EQ(Book("abc\r\nxyz\r\n"), 0);  // the grown entry went with its growth
  EXPECT_EQ(Book("abc"), 0);             // shorter than every recorded log
  EXPECT_EQ(Book(""), 0);
}

// The bookings end after the log's last line end: what follows it can be a
// line the engine is still writing.
TEST_F(BookedLogsTest, WholeLinesEndAtTheLastLineEnd) {
  const std::string long_line(200 * 1024, 'x');  // longer than a block read back
  struct Case {
    std::string log;
    size_t whole;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 0},
      {"abc\r\ndef\r\n", 10},
      {"abc\r\nNomad was na", 5},
      {"abc\ndef", 4},
      {"abc\r", 4},  // its LF, when it comes, goes with it
      // A last byte 26 can be a name's gold digit, its line not finished.
      {"abc\r\ndef\x1a", 5},
      {"abc\r\n\x1a", 5},
      {"abc\r\n" + long_line, 5},
      {long_line, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.substr(0, 20));
    WriteLog(c.log);
    EXPECT_EQ(WholeLinesLength(Path("log"), static_cast<int64_t>(c.log.size())),
              static_cast<int64_t>(c.whole));
  }
}

// The log is hashed from the reads a reader shows, whatever their pattern
// (overlapping, with a gap, none at all); what they leave out Match reads.
TEST_F(BookedLogsTest, HashesTheReadsItIsShown) {
  const std::string log = "abc\r\ndef\r\nghi\r\njkl\r\n";
  struct Read {
    int64_t offset;
    size_t size;
  };
  const std::vector<std::vector<Read>> patterns = {
      {},
      {{0, log.size()}},
      {{0, 7}, {4, 9}, {13, 7}},
      {{0, 3}, {6, 4}, {10, 10}},  // a gap after the third byte
      {{0, 10}},
  };
  for (const auto& reads : patterns) {
    SCOPED_TRACE(reads.size());
    fs::remove(dir_ / "booked.dat");
    Book(log.substr(0, 5));
    Book(log.substr(0, 10));
    BookedLogs booked;
    EXPECT_EQ(booked.Load(Path("booked.dat"), Path("players.dat")), "");
    booked.StartHashing();
    for (const Read& r : reads) booked.Read(r.offset, log.data() + r.offset, r.size);
    WriteLog(log);
    EXPECT_EQ(booked.Match(Path("log"), static_cast<int64_t>(log.size())), 10);
    // The log's own hash was right: recorded, it is matched whole.
    EXPECT_EQ(booked.Commit(Path("players.dat"), static_cast<int64_t>(log.size())), 0);
    EXPECT_EQ(Book(log), static_cast<int64_t>(log.size()));
  }
}

TEST_F(BookedLogsTest, KeepsTheLastThousandLogs) {
  for (int i = 0; i <= 1000; ++i) EXPECT_EQ(Book("log " + std::to_string(i) + "\r\n"), 0);
  BookedLogs booked;
  EXPECT_EQ(booked.Load(Path("booked.dat"), Path("players.dat")), "");
  EXPECT_EQ(booked.entries().size(), BookedLogs::kMaxLogs);
  EXPECT_EQ(Book("log 0\r\n"), 0);  // the oldest went
  EXPECT_EQ(Book("log 2\r\n"), 7);
  EXPECT_EQ(Book("log 1000\r\n"), 10);
}

}  // namespace
}  // namespace fragsum
