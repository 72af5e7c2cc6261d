/*
 * Books kills through PlayerDatabase and compares the file it leaves, byte for byte, with records
 * built by hand from Rec. A typical case writes a starting file, opens the database on path_ with
 * a day number, books, closes, and then reads the file back; the reading comes after the database
 * is closed or destroyed. The cases rest on 36-byte records: a 20-byte name field padded with
 * blanks, then kills, deaths, rating and day. On a kill a 200th of the victim's rating passes to
 * the killer, and the victim's rating is then raised to 1000 if it is below that. The last test
 * replaces the hand-built records with ScanModel, a slow scan of the same format that is given the
 * same bookings as the database.
 */
#include "playerdb/player_database.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/held_effects.h"

namespace fragsum {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();

// Four bytes, least significant first.
std::string Le32(int32_t value) {
  // The shifts work on an unsigned copy, so a negative value gives its two's complement bytes: -1
  // becomes four 0xff bytes, and 362 (0x16a) becomes 6a 01 00 00.
  uint32_t v = static_cast<uint32_t>(value);
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

// One record as the file holds it; `name` is the whole 20-byte name field.
std::string Rec(const std::string& name, int32_t kills, int32_t deaths, int32_t rating,
                int32_t day) {
  // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
  // cannot stand in a function that returns a string. A field of another length would shift the
  // numbers behind it and every record after it.
  EXPECT_EQ(name.size(), 20u) << "name field must be 20 bytes: [" << name << "]";
  return name + Le32(kills) + Le32(deaths) + Le32(rating) + Le32(day);
}

// The failure number a call raises, 0 when it raises none.
int FailureOf(const std::function<void()>& call) {
  // Only Failure is caught. An exception of another type passes through and fails the test that
  // made the call.
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

class PlayerDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter gives each fixture of this process its own directory, and the process id keeps
    // test processes running side by side apart.
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("fragsum_playerdb_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    // A process id can come round again, so a directory left by an earlier run is removed first;
    // otherwise a test that expects no players.dat could find one.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "players.dat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void WriteFile(const std::string& bytes) {
    // The stream is local, so its destructor flushes and closes the file before the caller opens a
    // database on it.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string ReadFile() {
    // A file that cannot be opened reads as an empty string, so a comparison with "" holds for a
    // missing file as well as for an empty one.
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  std::string path_;
};

// The day number is (month - 1) * 31 + day + (year - 1997) * 366. For 12-21-1997 that is 341 + 21
// + 0 = 362, and for 01-01-1998 it is 0 + 1 + 366 = 367. Numbers can be skipped between months,
// but later dates get higher ones. An empty text reads as month, day and year 0, hence the -31.
TEST(TodayDayNumberTest, MonthsOf31DaysAndYearsOf366) {
  struct Case {
    const char* date;
    float expected;
  };
  const Case cases[] = {
      {"12-21-1997", 362.0f},
      {"01-01-1998", 367.0f},
      {"01-01-1997", 1.0f},
      {"02-01-1997", 32.0f},
      {"12-31-1999", 1104.0f},  // 11 * 31 + 31 + 2 * 366
      // A short text: the missing year reads as 0.
      {"12-21", 341.0f + 21.0f - 1997.0f * 366.0f},
      {"", -31.0f - 1997.0f * 366.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(TodayDayNumber(c.date), c.expected) << c.date;
}

// Both names are new and start at 1000. The share is 1000 / 200 = 5, so the killer ends at 1005,
// while the victim's 995 is raised back to 1000.
TEST_F(PlayerDatabaseTest, NewFileGetsKillerFirstThenVictim) {
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  EXPECT_TRUE(db.IsOpen());
  db.RecordKill("Killer", "Victim");
  EXPECT_EQ(db.FindPlayerRecord("Killer"), 1);
  EXPECT_EQ(db.FindPlayerRecord("Victim"), 2);
  db.Close();
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadFile(), Rec("Killer              ", 1, 0, 1005, 362) +
                            Rec("Victim              ", 0, 1, 1000, 362));
}

// Held bookings keep a name's first 20 bytes and whether the names were one:
// carried out, they give the file the bookings made at once give, for names
// longer than the field that agree in it (a kill, not a suicide), the
// suicide of a long name whose rating stands above the floor, and short
// names.
TEST_F(PlayerDatabaseTest, HeldBookingsOfLongNamesBookAsBookingsMadeAtOnce) {
  const std::string long_a = std::string(25, 'a') + std::string(1000, 'x');
  const std::string long_b = std::string(25, 'a') + std::string(1000, 'y');
  // The order lets a confusion of kill and suicide show in the file. After two kills of Baron the
  // long name stands at 1010; the kill of long_b by long_a wins and loses 5 on one record and
  // leaves 1010, while the suicide of long_a takes 5 and leaves 1005.
  const std::pair<std::string, std::string> kills[] = {
      {long_a, "Baron"}, {long_a, "Baron"}, {long_a, long_b}, {long_a, long_a},
      {"Baron", long_b},  {long_b, "Baron"}, {"Baron", "Baron"}};
  PlayerDatabase at_once;
  at_once.Open(path_, 362.0f);
  for (const auto& [killer, victim] : kills) at_once.RecordKill(killer, victim);
  at_once.Close();
  const std::string expected = ReadFile();
  // The second database must start without a file, as the first did, or its bookings would add to
  // those already there.
  fs::remove(path_);

  HeldEffects held;
  PlayerDatabase later;
  later.Open(path_, 362.0f);
  later.Hold(&held, HeldSink::kPlayers);
  for (const auto& [killer, victim] : kills) later.RecordKill(killer, victim);
  size_t held_bytes = 0;
  held.ForEach([&](HeldSink, EffectKind, std::string_view bytes) { held_bytes += bytes.size(); });
  // The bound is 50 bytes a booking, 350 for the seven. A single long name has 1025 bytes, so one
  // kept whole would already break it.
  EXPECT_LE(held_bytes, std::size(kills) * (8 + 2 + 2 * 20));  // no name beyond its field
  // Holding is switched off before the held bytes are handed to ApplyHeld, so the bookings go to
  // the database and not to the sink being walked.
  later.Hold(nullptr, HeldSink::kPlayers);
  held.ForEach([&](HeldSink, EffectKind, std::string_view bytes) { later.ApplyHeld(bytes); });
  later.Close();
  EXPECT_EQ(ReadFile(), expected);
}

// Looking a name up is not a read-only call: an unknown name gets a record at once, with zero
// counters, a rating of 1000 and the day given to Open. The second lookup of "A" finds that record
// and adds none.
TEST_F(PlayerDatabaseTest, FindPlayerRecordAppendsANewName) {
  PlayerDatabase db;
  db.Open(path_, 367.0f);
  EXPECT_EQ(db.FindPlayerRecord("A"), 1);
  EXPECT_EQ(db.FindPlayerRecord("B"), 2);
  EXPECT_EQ(db.FindPlayerRecord("A"), 1);
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("A                   ", 0, 0, 1000, 367) +
                            Rec("B                   ", 0, 0, 1000, 367));
}

TEST_F(PlayerDatabaseTest, KillMovesTheVictimsShareOfRating) {
  struct Case {
    int32_t killer_before, victim_before, killer_after, victim_after;
  };
  const Case cases[] = {
      {1000, 1000, 1005, 1000},    // 5: the victim stays at the floor
      {1000, 1100, 1006, 1094},    // 5.5 rounds to 6
      {1000, 1300, 1006, 1294},    // 6.5 rounds to 6
      {1000, 900, 1004, 1000},     // 4.5 rounds to 4; 896 is raised to 1000
      {1000, 1099, 1005, 1094},    // 5.495 gives 5
      {1000, 1101, 1006, 1095},    // 5.505 gives 6
      {50000, 2000, 50010, 1990},  // the killer has no cap
      {1000, -400, 998, 1000},     // -2 from a rating below zero
  };
  for (const Case& c : cases) {
    WriteFile(Rec("Killer              ", 3, 4, c.killer_before, 100) +
              Rec("Victim              ", 7, 8, c.victim_before, 100));
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    db.RecordKill("Killer", "Victim");
    db.Close();
    EXPECT_EQ(ReadFile(), Rec("Killer              ", 4, 4, c.killer_after, 362) +
                              Rec("Victim              ", 7, 9, c.victim_after, 362))
        << "victim at " << c.victim_before;
  }
}

// One record takes both counters, and the share is only subtracted, never won: 2000 - 10 = 1990.
// The floor applies afterwards, so a rating of 900 rises to 1000 by a suicide.
TEST_F(PlayerDatabaseTest, SuicideBooksKillAndDeathAndLosesTheShare) {
  struct Case {
    int32_t before, after;
  };
  const Case cases[] = {
      {1000, 1000},  // 995 is raised to 1000
      {2000, 1990},
      {1100, 1094},
      {900, 1000},
      {7000000, 6965000},  // the share 35000 of a suicide has no 16-bit limit
      {6553500, 6520732},  // 32767.5 rounds to 32768
  };
  for (const Case& c : cases) {
    WriteFile(Rec("Self                ", 2, 3, c.before, 100));
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    db.RecordKill("Self", "Self");
    db.Close();
    EXPECT_EQ(ReadFile(), Rec("Self                ", 3, 4, c.after, 362)) << "rating " << c.before;
  }
}

TEST_F(PlayerDatabaseTest, SuicideOfANewPlayer) {
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("Lonely", "Lonely");
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Lonely              ", 1, 1, 1000, 362));
}

TEST_F(PlayerDatabaseTest, NamesEqualInTheirFirst20BytesShareARecord) {
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  // The names differ only after their 20th byte, so the second kill finds the first one's record:
  // 1000 + 5 + 5 = 1010.
  db.RecordKill("ABCDEFGHIJKLMNOPQRSTuvw", "Other");
  db.RecordKill("ABCDEFGHIJKLMNOPQRSTxyz", "Other");
  EXPECT_EQ(db.FindPlayerRecord("ABCDEFGHIJKLMNOPQRST"), 1);
  db.Close();
  // Other: 1000 - 5 is raised to 1000 both times.
  EXPECT_EQ(ReadFile(), Rec("ABCDEFGHIJKLMNOPQRST", 2, 0, 1010, 362) +
                            Rec("Other               ", 0, 2, 1000, 362));
}

TEST_F(PlayerDatabaseTest, TrailingBlanksShareARecord) {
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  // Blanks at the end look the same as the padding of the field, so "Bob" and "Bob  " are one
  // name. A blank in front shifts the letters and makes another.
  EXPECT_EQ(db.FindPlayerRecord("Bob"), 1);
  EXPECT_EQ(db.FindPlayerRecord("Bob  "), 1);
  EXPECT_EQ(db.FindPlayerRecord(" Bob"), 2);
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Bob                 ", 0, 0, 1000, 362) +
                            Rec(" Bob                ", 0, 0, 1000, 362));
}

TEST_F(PlayerDatabaseTest, NameBytesAreKeptRaw) {
  // The length is passed because the name holds a NUL byte, at which a plain C string would end.
  // Bytes such as 0x1a and 0x00 must reach the file unchanged, followed by 13 blanks.
  const std::string name("\x80\xff\x01Q\x1a\x00z", 7);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill(name, name);
  db.Close();
  EXPECT_EQ(ReadFile(), Rec(name + std::string(13, ' '), 1, 1, 1000, 362));
}

// With two records of the same name, the lower one owns it. The second Twin keeps its counters and
// even its day 5, which shows that it was not touched.
TEST_F(PlayerDatabaseTest, FirstRecordOfANameFieldIsTheOneBooked) {
  WriteFile(Rec("Other               ", 0, 0, 1000, 5) +
            Rec("Twin                ", 1, 1, 1000, 5) +
            Rec("Twin                ", 9, 9, 1000, 5));
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  EXPECT_EQ(db.FindPlayerRecord("Twin"), 2);
  db.RecordKill("Twin", "Other");
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Other               ", 0, 1, 1000, 362) +
                            Rec("Twin                ", 2, 1, 1005, 362) +
                            Rec("Twin                ", 9, 9, 1000, 5));
}

TEST_F(PlayerDatabaseTest, NewKillerIsAppendedBeforeNewVictim) {
  WriteFile(Rec("Old                 ", 1, 2, 1200, 50));
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  // Old's 1200 gives a share of 6, leaving Old at 1194; the next kill brings 5, hence the 1199
  // expected below. Only NewKiller is appended here, since Old has a record.
  db.RecordKill("NewKiller", "Old");  // t = 6
  db.RecordKill("Old", "NewVictim");  // t = 5
  db.RecordKill("Second", "Third");   // both new: killer first
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Old                 ", 2, 3, 1199, 362) +
                            Rec("NewKiller           ", 1, 0, 1006, 362) +
                            Rec("NewVictim           ", 0, 1, 1000, 362) +
                            Rec("Second              ", 1, 0, 1005, 362) +
                            Rec("Third               ", 0, 1, 1000, 362));
}

// The second run must start from the ratings and record numbers the first one left: A is still
// record 1 at 1005, B is record 2, and only C is appended.
TEST_F(PlayerDatabaseTest, FileIsKeptFromRunToRun) {
  {
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    db.RecordKill("A", "B");
    db.Close();
  }
  {
    PlayerDatabase db;
    db.Open(path_, 367.0f);
    db.RecordKill("B", "C");  // B gains 5 from C at 1000
    db.RecordKill("A", "A");  // 1005 / 200 = 5.025 gives 5
    db.Close();
  }
  EXPECT_EQ(ReadFile(), Rec("A                   ", 2, 1, 1000, 367) +
                            Rec("B                   ", 1, 1, 1005, 367) +
                            Rec("C                   ", 0, 1, 1000, 367));
}

// The file has 36 + 10 bytes, so one whole record. The new name becomes record 2 at offset 36 and
// covers the ten torn bytes; appending at the file's end instead would put every later record off
// the 36-byte grid.
TEST_F(PlayerDatabaseTest, TornLastRecordIsOverwrittenByTheNextNewName) {
  const std::string torn = "TornTornTo";  // 10 bytes of an unfinished record
  WriteFile(Rec("Old                 ", 1, 1, 1200, 10) + torn);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("Old", "New");
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Old                 ", 2, 1, 1205, 362) +
                            Rec("New                 ", 0, 1, 1000, 362));
}

// With no new record to cover them, the torn bytes are written back behind the last whole record.
TEST_F(PlayerDatabaseTest, TornLastRecordStaysWhenNoNameIsAdded) {
  const std::string torn = "TornTornTo";
  WriteFile(Rec("Old                 ", 1, 1, 1200, 10) + torn);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("Old", "Old");  // 1200 - 6
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Old                 ", 2, 2, 1194, 362) + torn);
}

// The strings differ, so this is a kill and not a suicide, although both names lead to one record.
// A rating of 1300 therefore stays, where a suicide would leave 1294.
TEST_F(PlayerDatabaseTest, TwoNamesOfOneRecordBookBothKillAndDeath) {
  struct Case {
    int32_t before, after;
  };
  // The share is won and lost on the same record: the rating stands, but a
  // rating below the floor is raised to it as for any victim.
  const Case cases[] = {{1300, 1300}, {2000, 2000}, {900, 1000}};
  for (const Case& c : cases) {
    WriteFile(Rec("ABCDEFGHIJKLMNOPQRST", 5, 6, c.before, 10));
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    db.RecordKill("ABCDEFGHIJKLMNOPQRSTa", "ABCDEFGHIJKLMNOPQRSTb");
    db.Close();
    EXPECT_EQ(ReadFile(), Rec("ABCDEFGHIJKLMNOPQRST", 6, 7, c.after, 362)) << c.before;
  }
}

// Neither name has a record at first, yet they need just one between them. The second kill, with
// the names exchanged, must find it again.
TEST_F(PlayerDatabaseTest, TwoNewNamesOfOneRecordMakeOneRecord) {
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("Bob", "Bob ");
  db.RecordKill("Bob ", "Bob");
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Bob                 ", 2, 2, 1000, 362));
}

// A booking is made whole or not at all. The file must come back unchanged, so the range checks
// come before any counter, rating or day is altered and before a new killer gets a record. For the
// killer's rating, the limit less 4 plus a share of 5 is one too many.
TEST_F(PlayerDatabaseTest, CounterPastItsRangeIsOverflowAndBooksNothing) {
  struct Case {
    const char* what;
    std::string file;
    const char* killer;
    const char* victim;
  };
  const std::string vic = Rec("Vic                 ", 0, 0, 1000, 1);
  const Case cases[] = {
      {"kills", Rec("Max                 ", kMax32, 0, 1000, 1) + vic, "Max", "Vic"},
      {"deaths of a victim, killer new", Rec("Max                 ", 0, kMax32, 1000, 1), "New",
       "Max"},
      {"suicide kills", Rec("Max                 ", kMax32, 0, 1000, 1), "Max", "Max"},
      {"suicide deaths", Rec("Max                 ", 0, kMax32, 1000, 1), "Max", "Max"},
      {"killer rating", Rec("Max                 ", 0, 0, kMax32 - 4, 1) + vic, "Max", "Vic"},
      // 6553500 / 200 = 32767.5 rounds to 32768, beyond 16 bits.
      {"share", Rec("Max                 ", 0, 0, 6553500, 1), "New", "Max"},
      // Two names of one record make a kill, whose share stays 16-bit.
      {"share of two names of one record", Rec("ABCDEFGHIJKLMNOPQRST", 0, 0, 7000000, 1),
       "ABCDEFGHIJKLMNOPQRSTa", "ABCDEFGHIJKLMNOPQRSTb"},
      {"shared record", Rec("ABCDEFGHIJKLMNOPQRST", kMax32, 0, 1000, 1), "ABCDEFGHIJKLMNOPQRSTa",
       "ABCDEFGHIJKLMNOPQRSTb"},
  };
  for (const Case& c : cases) {
    WriteFile(c.file);
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    EXPECT_EQ(FailureOf([&] { db.RecordKill(c.killer, c.victim); }), kOverflow) << c.what;
    db.CloseQuietly();
    EXPECT_EQ(ReadFile(), c.file) << c.what;
  }
}

// The share of a kill may be at most 32767, and this is the highest victim rating that stays
// within it. The victim keeps 6553499 - 32767 = 6520732 and the new killer gets 1000 + 32767 =
// 33767.
TEST_F(PlayerDatabaseTest, LargestShareStillFits) {
  // 6553499 / 200 = 32767.495 gives 32767.
  WriteFile(Rec("Rich                ", 0, 0, 6553499, 1));
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("New", "Rich");
  db.Close();
  EXPECT_EQ(ReadFile(), Rec("Rich                ", 0, 1, 6520732, 362) +
                            Rec("New                 ", 1, 0, 33767, 362));
}

// A file of `count` records named P00001, P00002, ...
std::string NumberedRecords(int count) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(count) * 36);
  char number[16];
  for (int i = 1; i <= count; ++i) {
    // Five digits with leading zeros keep the names distinct and of one length for every count
    // used here, and record i starts at byte 36 * (i - 1).
    std::snprintf(number, sizeof number, "P%05d", i);
    std::string name = number;
    name.resize(20, ' ');
    bytes += Rec(name, 0, 0, 1000, 1);
  }
  return bytes;
}

// A full file still takes bookings for the names it has; only a new name overflows, whether it
// kills, dies or is merely looked up. P00001 ends with one kill and no death, so the failed
// bookings left nothing on the known player either.
TEST_F(PlayerDatabaseTest, NoMoreThan32767Records) {
  const std::string file = NumberedRecords(32767);
  WriteFile(file);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  EXPECT_EQ(db.FindPlayerRecord("P32767"), 32767);
  db.RecordKill("P00001", "P32767");
  EXPECT_EQ(FailureOf([&] { db.RecordKill("P00001", "Newcomer"); }), kOverflow);
  EXPECT_EQ(FailureOf([&] { db.RecordKill("Newcomer", "P00001"); }), kOverflow);
  EXPECT_EQ(FailureOf([&] { db.FindPlayerRecord("Newcomer"); }), kOverflow);
  db.Close();
  std::string expected = file;
  expected.replace(0, 36, Rec("P00001              ", 1, 0, 1005, 362));
  // Record 32767 begins at 36 * 32766, the bytes of the 32766 records before it.
  expected.replace(36 * 32766, 36, Rec("P32767              ", 0, 1, 1000, 362));
  EXPECT_EQ(ReadFile(), expected);
}

TEST_F(PlayerDatabaseTest, BytesBeyondTheLastUsableRecordAreWrittenBack) {
  // Records past the 32767th and a partial record are never read, but the
  // new file that replaces the old one keeps them byte for byte.
  const std::string file = NumberedRecords(32769) + "partial";
  WriteFile(file);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  // The suicide loses 5 and is raised to 1000 again, so only the counters and the day of record 2
  // change, at bytes 36 to 71.
  db.RecordKill("P00002", "P00002");
  db.Close();
  std::string expected = file;
  expected.replace(36, 36, Rec("P00002              ", 1, 1, 1000, 362));
  EXPECT_EQ(ReadFile(), expected);
}

TEST_F(PlayerDatabaseTest, ReadPlayerFileGivesTheWholeRecordsAsTheFileHoldsThem) {
  WriteFile(
      Rec("Ann                 ", 3, -2, 1005, 362) +
      Rec("\x90<b>\x01 Bob\xff          ", kMax32, 0, std::numeric_limits<int32_t>::min(), -1) +
      std::string(20, 'x'));  // a torn record at the end is none
  // The reader hands out what the file holds without applying the rules of the bookings: negative
  // deaths, a rating far below the floor and bytes that are no text all come through as they are.
  std::vector<PlayerFileRecord> records = ReadPlayerFile(path_);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::string(records[0].name.data(), 20), "Ann                 ");
  EXPECT_EQ(records[0].kills, 3);
  EXPECT_EQ(records[0].deaths, -2);
  EXPECT_EQ(records[0].rating, 1005);
  EXPECT_EQ(records[0].day, 362);
  EXPECT_EQ(std::string(records[1].name.data(), 20), "\x90<b>\x01 Bob\xff          ");
  EXPECT_EQ(records[1].kills, kMax32);
  EXPECT_EQ(records[1].rating, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(records[1].day, -1);

  // Records past the 32767th are none either, as for the bookings.
  WriteFile(NumberedRecords(32767) + Rec("Extra               ", 1, 1, 1, 1));
  records = ReadPlayerFile(path_);
  ASSERT_EQ(records.size(), 32767u);
  EXPECT_EQ(std::string(records.back().name.data(), 20), "P32767              ");

  WriteFile("");
  EXPECT_TRUE(ReadPlayerFile(path_).empty());
  fs::remove(path_);
  // A missing file raises a failure, while an empty one is a valid list of no records. The test
  // does not fix which failure number it is.
  EXPECT_NE(FailureOf([&] { ReadPlayerFile(path_); }), 0);
}

// Two new names need two records and just the 32767th is free, so the room for both is checked
// together. The suicide that follows needs a single record and can take that last place.
TEST_F(PlayerDatabaseTest, TwoNewNamesWithRoomForOneAddNeither) {
  const std::string file = NumberedRecords(32766);
  WriteFile(file);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  EXPECT_EQ(FailureOf([&] { db.RecordKill("NewA", "NewB"); }), kOverflow);
  db.RecordKill("NewA", "NewA");
  db.Close();
  EXPECT_EQ(ReadFile(), file + Rec("NewA                ", 1, 1, 1000, 362));
}

// A failure undoes only its own booking. A and B keep the kill booked before it, and A has no
// death from the kill by Max that overflowed.
TEST_F(PlayerDatabaseTest, BookingsBeforeAFailureAreKept) {
  WriteFile(Rec("Max                 ", kMax32, 0, 1000, 1));
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.RecordKill("A", "B");
  EXPECT_EQ(FailureOf([&] { db.RecordKill("Max", "A"); }), kOverflow);
  db.CloseQuietly();  // what the error handler does
  EXPECT_EQ(ReadFile(), Rec("Max                 ", kMax32, 0, 1000, 1) +
                            Rec("A                   ", 1, 0, 1005, 362) +
                            Rec("B                   ", 0, 1, 1000, 362));
}

TEST_F(PlayerDatabaseTest, DayIsRoundedHalfToEven) {
  struct Case {
    float today;
    int32_t day;
  };
  const Case cases[] = {{362.5f, 362}, {363.5f, 364}, {362.25f, 362}, {362.75f, 363}};
  for (const Case& c : cases) {
    // The file is removed for each case so that A is new each time and gets its day from this
    // run's Open; a record found by a lookup alone keeps the day it had.
    fs::remove(path_);
    PlayerDatabase db;
    db.Open(path_, c.today);
    db.FindPlayerRecord("A");
    db.Close();
    EXPECT_EQ(ReadFile(), Rec("A                   ", 0, 0, 1000, c.day)) << c.today;
  }
}

// Open accepts a day of 3e9, which is above the 32-bit limit of 2147483647; the failure comes when
// the first booking has to store it.
TEST_F(PlayerDatabaseTest, DayBeyond32BitsIsOverflow) {
  PlayerDatabase db;
  db.Open(path_, 3e9f);
  EXPECT_EQ(FailureOf([&] { db.RecordKill("A", "B"); }), kOverflow);
  db.Close();
  EXPECT_EQ(ReadFile(), "");
}

// The directory plrdata was not created, and Open does not create it. After the failure the object
// counts as closed.
TEST_F(PlayerDatabaseTest, OpenInAMissingDirectoryFails) {
  PlayerDatabase db;
  const std::string path = (dir_ / "plrdata" / "players.dat").string();
  EXPECT_EQ(FailureOf([&] { db.Open(path, 362.0f); }), kPathNotFound);
  EXPECT_FALSE(db.IsOpen());
}

// The inner scope ends the database's life before the file is read: its destructor must write the
// bookings just as Close does.
TEST_F(PlayerDatabaseTest, ClosingWithoutCloseKeepsTheBookings) {
  {
    PlayerDatabase db;
    db.Open(path_, 362.0f);
    db.RecordKill("A", "B");
  }
  EXPECT_EQ(ReadFile(), Rec("A                   ", 1, 0, 1005, 362) +
                            Rec("B                   ", 0, 1, 1000, 362));
}

TEST_F(PlayerDatabaseTest, OpenNeverTruncates) {
  const std::string file = Rec("Old                 ", 1, 2, 1003, 4);
  WriteFile(file);
  PlayerDatabase db;
  db.Open(path_, 362.0f);
  db.Close();
  EXPECT_EQ(ReadFile(), file);
}

// The file as the record-by-record scan keeps it: a name owns the first
// record whose name field matches, found by reading from record 1; a new name
// is written at the first record that cannot be read whole. Two names of one
// record book both the kill and the death on it.
class ScanModel {
 public:
  std::string bytes;
  int32_t day = 0;

  int32_t Find(std::string_view name) {
    // The same form as in the file: cut to 20 bytes, then padded with blanks. This is what makes
    // "Bob" and "Bob " equal, and long names that share their first 20 bytes.
    std::string key(name.substr(0, 20));
    key.resize(20, ' ');
    int32_t r = 1;
    // Only whole records are compared. With 46 bytes, record 2 would need 72, so the loop stops at
    // r = 2 and the new name is put at offset 36, over the torn end.
    while (static_cast<size_t>(36 * r) <= bytes.size()) {
      if (bytes.compare(static_cast<size_t>(36 * (r - 1)), 20, key) == 0) return r;
      ++r;
    }
    Put(r, {key, 0, 0, 1000, day});
    return r;
  }

  void Kill(std::string_view killer, std::string_view victim) {
    if (killer == victim) {
      int32_t r = Find(killer);
      Fields f = Get(r);
      f.kills += 1;
      f.deaths += 1;
      f.rating = std::max(f.rating - Share(f.rating), 1000);
      f.day = day;
      Put(r, f);
      return;
    }
    // The killer is looked up before the victim because a lookup can append: with both names new,
    // the killer must get the lower record number.
    int32_t rk = Find(killer);
    int32_t rv = Find(victim);
    Fields k = Get(rk);
    Fields v = Get(rv);
    int32_t t = Share(v.rating);
    // Get returns copies, so on a shared record the two writes at the end would each start from
    // the old values and the second would wipe out the kill. This branch puts both counters on one
    // copy; the share cancels out, and only the floor can change the rating.
    if (rk == rv) {
      k.kills += 1;
      k.deaths += 1;
      k.rating = std::max(k.rating + t - t, 1000);
      k.day = day;
      Put(rk, k);
      return;
    }
    k.kills += 1;
    v.deaths += 1;
    k.rating += t;
    // The share was taken from the victim's rating before this change, and both sides use that one
    // value. The model checks no ranges, so its input must stay clear of the overflow limits.
    v.rating = std::max(v.rating - t, 1000);
    k.day = v.day = day;
    Put(rk, k);
    Put(rv, v);
  }

 private:
  struct Fields {
    std::string name;
    int32_t kills, deaths, rating, day;
  };
  static int32_t Share(int32_t rating) {
    // Dividing by 200.0 keeps the fraction; an integer division would drop it and turn 5.5 into 5
    // instead of 6. The ties go to even in the default rounding mode.
    return static_cast<int32_t>(std::nearbyint(rating / 200.0));  // ties to even
  }
  static int32_t Int(const std::string& b, size_t at) {
    uint32_t v = 0;
    // The bytes are taken from the highest down, each through unsigned char, since a char of 0x80
    // or more could otherwise be sign-extended and spoil the bytes above it.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return static_cast<int32_t>(v);
  }
  Fields Get(int32_t r) {
    size_t at = static_cast<size_t>(36 * (r - 1));
    return {bytes.substr(at, 20), Int(bytes, at + 20), Int(bytes, at + 24), Int(bytes, at + 28),
            Int(bytes, at + 32)};
  }
  void Put(int32_t r, const Fields& f) {
    size_t at = static_cast<size_t>(36 * (r - 1));
    // The text grows only for a record beyond its whole ones: a torn end of 46 bytes becomes 72,
    // and the replacement below then covers all 36 bytes of the record.
    if (bytes.size() < at + 36) bytes.resize(at + 36);
    bytes.replace(at, 36, Rec(f.name, f.kills, f.deaths, f.rating, f.day));
  }
};

TEST_F(PlayerDatabaseTest, SameBytesAsTheRecordScanOverManyBookings) {
  // Names that collide in every way the name field allows.
  const std::vector<std::string> names = {"Bob",
                                          "Bob ",
                                          "Bob  ",
                                          " Bob",
                                          "bob",
                                          "ABCDEFGHIJKLMNOPQRST",
                                          "ABCDEFGHIJKLMNOPQRSTa",
                                          "ABCDEFGHIJKLMNOPQRSTb",
                                          "Twin",
                                          "Old",
                                          "x",
                                          std::string("\x80\x00\xff", 3),
                                          "Ranger",
                                          "Eliminator",
                                          "ABCDEFGHIJKLMNOPQRS",
                                          "a very long player name indeed"};
  ScanModel model;
  // The start has a duplicate name, a rating below the floor and a torn end, so the first run
  // meets all three along with the colliding names.
  model.bytes = Rec("Old                 ", 40, 3, 1500, 7) +
                Rec("Twin                ", 1, 1, 900, 7) +
                Rec("Twin                ", 9, 9, 2000, 7) + "partial";
  WriteFile(model.bytes);
  // The seed is fixed to make a failure repeatable. Database and model get the same picks, so the
  // comparison does not depend on which names are drawn.
  std::mt19937 random(20);
  std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
  const float days[] = {362.0f, 367.0f, 367.5f};
  for (float today : days) {
    // The model takes a whole day, so it is rounded here as the database rounds its own: 367.5
    // becomes 368.
    model.day = static_cast<int32_t>(std::nearbyint(today));
    PlayerDatabase db;
    db.Open(path_, today);
    for (int i = 0; i < 3000; ++i) {
      const std::string& killer = names[pick(random)];
      // Every seventh booking is certain to be a suicide; the others are one only when the same
      // name is drawn twice.
      const std::string& victim = i % 7 == 0 ? killer : names[pick(random)];
      db.RecordKill(killer, victim);
      model.Kill(killer, victim);
      if (i % 500 == 0) {
        const std::string& name = names[pick(random)];
        // Both lookups can append, so they are made on both sides, which keeps the two in step as
        // well as comparing the record numbers.
        EXPECT_EQ(db.FindPlayerRecord(name), model.Find(name)) << name;
      }
    }
    db.Close();
    // ASSERT ends the test at the first difference, because the next run opens the file this one
    // left and would only repeat the error.
    ASSERT_EQ(ReadFile(), model.bytes) << "after the run of day " << today;
  }
}

}  // namespace
}  // namespace fragsum
