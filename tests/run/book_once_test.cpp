// Bookings once: whole runs over the example log, run again, grown, cut,
// changed, failed and stopped part way, with plrdata/booked.dat damaged or
// gone. What players.dat holds is compared with the file a single run over
// the log gives in a fresh folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_in_folder.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(FRAGSUM_SOURCE_DIR) / "examples";
constexpr int kExampleKills = 1678;  // kills and suicides of the example log

// The offset just after the end of the line that holds `offset`.
size_t LineEndAfter(const std::string& log, size_t offset) { return log.find('\n', offset) + 1; }

class BookOnceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("fragsum-bookonce-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_);
    example_log_ = ReadBytes(kExamples / "qconsole.log");
  }
  void TearDown() override { fs::remove_all(base_); }

  // A fresh folder with the example configuration (bookings once on).
  fs::path Folder(const std::string& name) {
    const fs::path dir = base_ / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(kExamples / "fragsum.ini", dir / "fragsum.ini");
    return dir;
  }

  // Runs over `log` in `dir`; returns the status, the screen's last line in
  // last_line_, stderr in err_.
  int RunOver(const fs::path& dir, const std::string& log, RunEnvironment env = {}) {
    WriteBytes(dir / "qconsole.log", log);
    CapturedStream err;
    const FolderRun run = RunInFolder(dir, "", env, err.get());
    std::string text = run.screen;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    last_line_ = text.substr(text.rfind('\n') + 1);
    err_ = err.Text();
    return run.status;
  }

  // players.dat after one run over each of `logs` in turn in a fresh folder.
  std::string PlayersAfter(const std::vector<std::string>& logs) {
    const fs::path dir = Folder("reference");
    for (const std::string& log : logs) EXPECT_EQ(RunOver(dir, log), 0);
    return ReadBytes(dir / "plrdata/players.dat");
  }

  static std::string Counts(int booked, int already) {
    return "Kills booked: " + std::to_string(booked) + "; already booked: " +
           std::to_string(already);
  }

  fs::path base_;
  std::string example_log_;
  std::string last_line_;
  std::string err_;
};

TEST_F(BookOnceTest, SameLogTwiceBooksOnceAndWritesTheSamePages) {
  const fs::path dir = Folder("work");
  ASSERT_EQ(RunOver(dir, example_log_), 0);
  EXPECT_EQ(last_line_, Counts(kExampleKills, 0));
  EXPECT_EQ(err_, "");  // the first run in a folder has nothing to say
  const auto first = FilesBelow(dir);

  ASSERT_EQ(RunOver(dir, example_log_), 0);
  EXPECT_EQ(last_line_, Counts(0, kExampleKills));
  EXPECT_EQ(err_, "");
  auto second = FilesBelow(dir);
  // Only the record changes (it notes the run); pages, OUT.txt and
  // players.dat are the same bytes.
  EXPECT_NE(second["plrdata/booked.dat"], "");
  second["plrdata/booked.dat"] = first.at("plrdata/booked.dat");
  EXPECT_EQ(second, first);
  EXPECT_EQ(first.at("html/level3.htm"),
            ReadBytes(fs::path(FRAGSUM_SOURCE_DIR) /
                      "tests/golden/cases/example/expected/html/level3.htm"));
}

// A log that grew since it was booked books only the lines that start at or
// after the length booked: at a level boundary, inside a level, inside a
// line and in two steps. The engine writes a kill line in pieces, so a run
// can see the start of one: a last line without its line end is booked by
// the run that sees it whole, neither lost nor booked as a broken name.
TEST_F(BookOnceTest, GrownLogBooksOnlyItsNewLines) {
  const std::string& log = example_log_;
  const size_t level4 = log.find("\x02the Grisly Grotto");
  ASSERT_NE(level4, std::string::npos);
  const size_t kill = log.find(" was ax-murdered by ", level4);
  ASSERT_NE(kill, std::string::npos);
  const size_t kill_start = log.rfind('\n', kill) + 1;
  const size_t chat = log.find("\x01", kill);  // a speech line, no kill
  ASSERT_NE(chat, std::string::npos);
  const std::string whole = PlayersAfter({log});
  struct Case {
    const char* name;
    std::vector<size_t> cuts;
  };
  const Case cases[] = {
      {"at a level's title line", {log.rfind('\n', level4 - 1) + 1}},
      {"inside a level, after a kill line", {LineEndAfter(log, kill)}},
      {"inside a level, before a kill line", {kill_start}},
      {"inside a speech line", {chat + 3}},
      {"inside a kill line", {kill + 6}},
      {"inside a kill line, in the killer's name", {LineEndAfter(log, kill) - 4}},
      {"in two steps", {kill_start, LineEndAfter(log, chat)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder("work");
    int booked = 0;
    for (size_t cut : c.cuts) {
      ASSERT_EQ(RunOver(dir, log.substr(0, cut)), 0);
      booked += std::stoi(last_line_.substr(last_line_.find(':') + 1));
    }
    ASSERT_EQ(RunOver(dir, log), 0);
    EXPECT_EQ(last_line_, Counts(kExampleKills - booked, booked));
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), whole);
  }
}

// Byte 26 is a gold digit in a name, and ends the log only as its last byte:
// a run over a log whose unfinished last line ends in one (or is one) reads
// the log without it, and books up to the last line end all the same. The
// line the engine then finishes, with the byte 26 inside, is booked by the
// run that reads it whole; one byte 26 just after a line end leaves every
// kill booked once. With the levels in turn and side by side.
TEST_F(BookOnceTest, LastLineEndingInByte26IsBookedWhenItIsWhole) {
  const std::string separator = "\x1d" + std::string(35, '\x1e') + "\x1f\r\n";
  const std::string log = separator + "\x02the Slipgate Complex\r\n" + separator +
                          "\x02the Necropolis\r\nZed was ax-murdered by Al\r\n";
  struct Case {
    const char* name;
    std::string cut;    // the unfinished end of the first run's log
    std::string rest;   // what the engine writes after it
    int booked_first;   // kills the first run books
  };
  const Case cases[] = {
      {"a name ending in byte 26", "Bo\x1a", " was ax-murdered by Al\r\n", 1},
      {"a name that is byte 26", "\x1a", " was ax-murdered by Al\r\n", 1},
      {"a name beginning with byte 26", "\x1a", "Bo was ax-murdered by Al\r\n", 1},
      {"byte 26 inside the kill line", "Bo\x1a was ax-murdered by Al", "\r\n", 1},
      {"nothing after byte 26", "\x1a", "", 1},
  };
  for (const int threads : {1, 8}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
      const std::string whole = log + c.cut + c.rest;
      const std::string reference = PlayersAfter({whole});
      RunEnvironment env;
      env.threads = threads;
      const fs::path dir = Folder("work");
      ASSERT_EQ(RunOver(dir, log + c.cut, env), 0);
      EXPECT_EQ(last_line_, Counts(c.booked_first, 0));
      ASSERT_EQ(RunOver(dir, whole, env), 0);
      const int kills = c.rest.empty() ? 1 : 2;
      EXPECT_EQ(last_line_, Counts(kills - c.booked_first, c.booked_first));
      EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), reference);
      ASSERT_EQ(RunOver(dir, whole, env), 0);
      EXPECT_EQ(last_line_, Counts(0, kills));
    }
  }
}

// A log that does not begin with the bytes of a booked one is booked whole
// and recorded beside it: the booked log still books nothing.
TEST_F(BookOnceTest, OtherLogsAreBookedWhole) {
  std::string changed = example_log_;
  const size_t kill = changed.find(" was ax-murdered by ");
  changed[kill - 1] ^= 0x20;  // one byte of a name in the booked part
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"cut shorter", example_log_.substr(0, example_log_.size() / 2)},
      {"changed in its booked part", changed},
      {"another log", example_log_.substr(example_log_.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder("work");
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    ASSERT_EQ(RunOver(dir, c.log), 0);
    EXPECT_EQ(last_line_.find("; already booked: 0"), last_line_.size() - 19) << last_line_;
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    EXPECT_EQ(last_line_, Counts(0, kExampleKills));
    ASSERT_EQ(RunOver(dir, c.log), 0);
    EXPECT_EQ(last_line_.find("Kills booked: 0;"), 0u) << last_line_;
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), PlayersAfter({example_log_, c.log}));
  }
}

// A run that fails or is stopped part way leaves the record in step with
// players.dat: running the log again afterwards gives what one clean run
// gives, whatever the failure kept of the bookings.
TEST_F(BookOnceTest, FailedOrStoppedRunRecordsOnlyWhatItBooked) {
  const std::string whole = PlayersAfter({example_log_});
  const std::string half = example_log_.substr(0, LineEndAfter(example_log_, example_log_.size() / 2));
  struct Case {
    const char* name;
    bool grown;  // the failing run is over the whole log after its first half was booked
    std::function<void(const fs::path&, RunEnvironment&)> fault;
    int status;
  };
  const Case cases[] = {
      {"a page that cannot be written", false,
       [](const fs::path& dir, RunEnvironment&) { fs::create_directories(dir / "html/level5.htm"); },
       1},
      {"a page that cannot be written, grown log", true,
       [](const fs::path& dir, RunEnvironment&) { fs::create_directories(dir / "html/level5.htm"); },
       1},
      {"a full disk as players.dat is written", true,
       [](const fs::path&, RunEnvironment& env) { env.players_write_stop = 100; }, 1},
      {"SIGTERM", true,
       [](const fs::path&, RunEnvironment& env) {
         env.at_level_start = [](int level) {
           if (level == 4) ::raise(SIGTERM);
         };
       },
       143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder("work");
    if (c.grown) {
      ASSERT_EQ(RunOver(dir, half), 0);
    }
    RunEnvironment env;
    c.fault(dir, env);
    EXPECT_EQ(RunOver(dir, example_log_, env), c.status);
    fs::remove_all(dir / "html/level5.htm");
    EXPECT_FALSE(fs::exists(dir / "plrdata/booked.dat.new"));
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), whole);
  }
}

// The record is renamed in before players.dat: a run that dies between the
// two renames leaves the new record beside the old players.dat, and the
// next run books what the dead run's players.dat would have held.
TEST_F(BookOnceTest, RecordAheadOfPlayersFileIsTakenBack) {
  const std::string half = example_log_.substr(0, LineEndAfter(example_log_, example_log_.size() / 2));
  const fs::path dir = Folder("work");
  ASSERT_EQ(RunOver(dir, half), 0);
  const std::string players_half = ReadBytes(dir / "plrdata/players.dat");
  ASSERT_EQ(RunOver(dir, example_log_), 0);
  const std::string players_whole = ReadBytes(dir / "plrdata/players.dat");
  WriteBytes(dir / "plrdata/players.dat", players_half);
  ASSERT_EQ(RunOver(dir, example_log_), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players_whole);
  EXPECT_NE(last_line_, Counts(0, kExampleKills));
}

// A record that is damaged, missing beside a players.dat with bookings, or
// written for another players.dat (booked into by a run without bookings
// once) is read as empty, said on stderr, and the log booked whole.
TEST_F(BookOnceTest, DamagedOrStaleRecordIsReadAsEmpty) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> harm;
    const char* said;
  };
  const Case cases[] = {
      {"a byte changed",
       [](const fs::path& dir) {
         std::string bytes = ReadBytes(dir / "plrdata/booked.dat");
         bytes[70] ^= 1;
         WriteBytes(dir / "plrdata/booked.dat", bytes);
       },
       "plrdata/booked.dat: damaged; read as empty"},
      {"cut short",
       [](const fs::path& dir) {
         const std::string bytes = ReadBytes(dir / "plrdata/booked.dat");
         WriteBytes(dir / "plrdata/booked.dat", bytes.substr(0, bytes.size() - 1));
       },
       "plrdata/booked.dat: damaged; read as empty"},
      {"missing", [](const fs::path& dir) { fs::remove(dir / "plrdata/booked.dat"); },
       "plrdata/booked.dat: missing, though"},
      // Deleted after the first run, players.dat is missing as it was before
      // that run: its bookings are gone all the same, and that is said.
      {"players.dat deleted", [](const fs::path& dir) { fs::remove(dir / "plrdata/players.dat"); },
       "plrdata/booked.dat: does not go with"},
      {"players.dat deleted after a later run",
       [this](const fs::path& dir) {
         ASSERT_EQ(RunOver(dir, example_log_), 0);
         fs::remove(dir / "plrdata/players.dat");
       },
       "plrdata/booked.dat: does not go with"},
      {"players.dat booked into without the record",
       [](const fs::path& dir) {
         std::string bytes = ReadBytes(dir / "plrdata/players.dat");
         bytes[20] ^= 1;
         WriteBytes(dir / "plrdata/players.dat", bytes);
       },
       "plrdata/booked.dat: does not go with"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = Folder("work");
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    c.harm(dir);
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    if (*c.said == '\0') {
      EXPECT_EQ(err_, "");
    } else {
      EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
      EXPECT_NE(err_.find("so this log is booked whole\n"), std::string::npos) << err_;
    }
    EXPECT_EQ(last_line_, Counts(kExampleKills, 0));
    // The record is whole again: the next run books nothing.
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    EXPECT_EQ(err_, "");
    EXPECT_EQ(last_line_, Counts(0, kExampleKills));
  }
}

// A FIFO in the place of the record or of players.dat, with no writer: the
// run does not wait for one (it would wait for ever, deaf to Ctrl-C, holding
// the folder); it ends with failure 75 at the finish and books nothing.
TEST_F(BookOnceTest, FifoInThePlaceOfTheRecordOrThePlayersFileDoesNotHoldTheRun) {
  for (const char* name : {"plrdata/booked.dat", "plrdata/players.dat"}) {
    SCOPED_TRACE(name);
    const fs::path dir = Folder("work");
    ASSERT_EQ(RunOver(dir, example_log_.substr(0, LineEndAfter(example_log_, 60000))), 0);
    const std::string players = ReadBytes(dir / "plrdata/players.dat");
    fs::remove(dir / name);
    ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(RunOver(dir, example_log_));
    int status = 0;
    for (int i = 0; ::waitpid(child, &status, WNOHANG) == 0; ++i) {
      if (i == 1000) {
        ADD_FAILURE() << "the run still waits after ten seconds";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        break;
      }
      ::usleep(10000);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(fs::is_fifo(dir / name));
    if (std::string(name) == "plrdata/booked.dat") {
      EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players);
    }
  }
}

// A record that is there but cannot be read (a disk that gives an I/O error)
// is no record read as empty: the run fails, books nothing, leaves
// players.dat and the record as they were, and the run after it books only
// what the record does not hold.
TEST_F(BookOnceTest, RecordThatCannotBeReadFailsTheRunAndBooksNothing) {
  const fs::path dir = Folder("work");
  const std::string first = example_log_.substr(0, LineEndAfter(example_log_, 60000));
  ASSERT_EQ(RunOver(dir, first), 0);
  const std::string players = ReadBytes(dir / "plrdata/players.dat");
  const std::string record = ReadBytes(dir / "plrdata/booked.dat");
  RunEnvironment env;
  env.bookings_record_read_fails = true;
  EXPECT_EQ(RunOver(dir, example_log_, env), 1);
  EXPECT_EQ(err_, "fragsum: " + (dir / "plrdata/booked.dat").string() + ": Input/output error\n");
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), players);
  EXPECT_EQ(ReadBytes(dir / "plrdata/booked.dat"), record);
  ASSERT_EQ(RunOver(dir, example_log_), 0);
  EXPECT_EQ(err_, "");
  EXPECT_EQ(ReadBytes(dir / "plrdata/players.dat"), PlayersAfter({first, example_log_}));
}

// Without the section, or without the player file, nothing is recorded and
// every run books the log again.
TEST_F(BookOnceTest, OffWithoutTheSectionOrThePlayerFile) {
  const std::string ini = ReadBytes(kExamples / "fragsum.ini");
  std::string no_players = ini;
  no_players.replace(no_players.find("flags=1023"), 10, "flags=767");
  for (const std::string& config : {ini.substr(0, ini.find("****bookonce")), no_players}) {
    const fs::path dir = Folder("work");
    WriteBytes(dir / "fragsum.ini", config);
    ASSERT_EQ(RunOver(dir, example_log_), 0);
    EXPECT_EQ(last_line_.find("DONE!"), 0u) << last_line_;
    EXPECT_FALSE(fs::exists(dir / "plrdata/booked.dat"));
  }
}

}  // namespace
}  // namespace fragsum
