// plrdata/players.dat: the players kept from run to run.
//
// The file is a plain sequence of 36-byte records, no header, no trailer.
// Record n (counted from 1) starts at byte 36 * (n - 1). A record holds the
// player's name, its first 20 raw console bytes padded with blanks (byte 32),
// then four 32-bit signed little-endian numbers: kills (suicides included),
// deaths (suicides included), the rating (1000 for a new player, never set
// below 1000 by a death) and the day number of the run that last changed it.
// A name owns the first record whose name field equals its padded form, so
// names equal in their first 20 bytes, or differing only in trailing blanks,
// share a record. Records are never moved or removed: the file only grows.
// Record numbers are 16-bit, so the file holds at most 32767 players. A
// partial record at the end of the file (a torn write) counts as past the
// end: the next new name is written over it.
//
// The whole records are read once when the file opens and kept in memory with
// an index of their name fields; bookings change the records in memory. When
// the file closes (also when a failure ends the run) the records, followed by
// any bytes of the file beyond them, are written to players.dat.new beside
// it, synced to disk, given the file's permission bits and renamed over
// players.dat: a run that dies or a machine that loses power while it writes
// leaves the old file or the new one, never a mix. A run that is stopped
// drops its bookings and leaves the file as it was. The run at its finish
// writes the new file alone (WriteSpare) and renames it together with the
// other files it puts in place. A record kept in step with this file
// (plrdata/booked.dat) is put in place just before it: when a failure ends
// the run, the record's spare is written and renamed in between this file's
// spare and its rename.

#include "playerdb/player_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/failure.h"
#include "base/little_endian.h"
#include "base/number_forms.h"
#include "base/spare_files.h"
#include "playerdb/file_io.h"

namespace fragsum {

namespace {

constexpr int kRecordSize = 36;
constexpr int kNameSize = 20;
constexpr int32_t kMaxRecords = 32767;
constexpr int32_t kStartRating = 1000;
constexpr int32_t kRatingFloor = 1000;
// Twice the most records there can be, a power of two: the index never fills
// beyond half.
constexpr size_t kIndexSlots = 65536;

// The name field of a name: its first 20 bytes, padded with blanks.
void PadName(std::string_view name, char* key) {
  size_t n = std::min(name.size(), static_cast<size_t>(kNameSize));
  std::memcpy(key, name.data(), n);
  std::memset(key + n, ' ', kNameSize - n);
}

size_t HashName(const char* key) {
  uint64_t a, b;
  uint32_t c;
  std::memcpy(&a, key, 8);
  std::memcpy(&b, key + 8, 8);
  std::memcpy(&c, key + 16, 4);
  uint64_t h = a * 0x9E3779B97F4A7C15ull;
  h ^= (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
  h ^= (c + 0x165667B19E3779F9ull) * 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

// The share of a rating that one kill moves: rating / 200, rounded half to
// even, as a 16-bit value (failure 6 beyond it).
int16_t RatingShare(int32_t rating) { return RoundToInt16(static_cast<double>(rating) / 200.0); }

// The share a suicide loses: the same quotient with no 16-bit limit (a 32-bit
// rating over 200 always fits in 32 bits).
int64_t SuicideShare(int32_t rating) {
  return static_cast<int64_t>(RoundHalfEven(static_cast<double>(rating) / 200.0));
}

}  // namespace

DateTextParts SplitDateText(const std::string& date_text) {
  // Characters 1-2, 4-5 and 7-10; a short text gives empty (zero) parts.
  auto part = [&date_text](size_t position, size_t count) -> float {
    if (position > date_text.size()) return 0.0f;
    return static_cast<float>(TextValue(std::string_view(date_text).substr(position - 1, count)));
  };
  DateTextParts parts;
  parts.month = part(1, 2);
  parts.day = part(4, 2);
  parts.year = part(7, 4);
  return parts;
}

float TodayDayNumber(const std::string& date_text) {
  DateTextParts parts = SplitDateText(date_text);
  return (parts.month - 1.0f) * 31.0f + parts.day + (parts.year - 1997.0f) * 366.0f;
}

std::vector<PlayerFileRecord> ReadPlayerFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) FailForOwnFileErrno(errno, false, path);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int err = errno;
    ::close(fd);
    FailForErrno(err, false, path);
  }
  int64_t whole = std::min<int64_t>(static_cast<int64_t>(info.st_size) / kRecordSize, kMaxRecords);
  std::string bytes(static_cast<size_t>(whole) * kRecordSize, '\0');
  ssize_t got = ReadAt(fd, bytes.data(), bytes.size(), 0);
  int err = errno;
  ::close(fd);
  if (got < 0) FailForErrno(err, false, path);
  // A file that shrank since fstat holds only what could be read.
  size_t count = static_cast<size_t>(got) / kRecordSize;
  std::vector<PlayerFileRecord> records(count);
  for (size_t i = 0; i < count; ++i) {
    const char* in = bytes.data() + i * kRecordSize;
    PlayerFileRecord& record = records[i];
    std::memcpy(record.name.data(), in, kNameSize);
    record.kills = GetI32(in + 20);
    record.deaths = GetI32(in + 24);
    record.rating = GetI32(in + 28);
    record.day = GetI32(in + 32);
  }
  return records;
}

PlayerDatabase::~PlayerDatabase() { CloseQuietly(); }

void PlayerDatabase::Open(const std::string& path, float today) {
  if (fd_ >= 0) Close();
  // Opened for writing although the bookings go to a new file: a file the
  // user may not write is refused here, before the writing pass.
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) FailForOwnFileErrno(errno, true, path);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    int err = errno;
    ::close(fd);
    FailForErrno(err, false, path);
  }
  created_ = created;
  mode_ = static_cast<unsigned>(info.st_mode) & 07777;
  int64_t whole = static_cast<int64_t>(info.st_size) / kRecordSize;
  size_t wanted = static_cast<size_t>(std::min<int64_t>(whole, kMaxRecords)) * kRecordSize;
  io_buffer_.resize(wanted);
  ssize_t got = ReadAt(fd, io_buffer_.data(), wanted, 0);
  if (got < 0) {
    int err = errno;
    ::close(fd);
    FailForErrno(err, false, path);
  }
  // A file that shrank since fstat holds only what could be read.
  if (static_cast<size_t>(got) < wanted) whole = got / kRecordSize;

  fd_ = fd;
  path_ = path;
  today_ = today;
  booked_count_ = 0;
  booked_through_ = 0;
  double day = RoundHalfEven(static_cast<double>(today));
  day_fits_ =
      day >= std::numeric_limits<int32_t>::min() && day <= std::numeric_limits<int32_t>::max();
  day_ = day_fits_ ? static_cast<int32_t>(day) : 0;

  int32_t count = static_cast<int32_t>(std::min<int64_t>(whole, kMaxRecords));
  full_ = whole >= kMaxRecords;
  records_.clear();
  records_.reserve(kMaxRecords);
  index_.assign(kIndexSlots, 0);
  changed_ = false;
  for (int32_t i = 0; i < count; ++i) {
    const char* in = io_buffer_.data() + static_cast<size_t>(i) * kRecordSize;
    Record record;
    std::memcpy(record.name, in, kNameSize);
    record.kills = GetI32(in + 20);
    record.deaths = GetI32(in + 24);
    record.rating = GetI32(in + 28);
    record.day = GetI32(in + 32);
    records_.push_back(record);
    // Only the first record of a name field is ever found.
    if (LookUp(record.name) == 0) AddToIndex(i + 1);
  }
}

void PlayerDatabase::Close() {
  if (fd_ < 0) return;
  std::string failed_path;
  int err = WriteOut(failed_path);
  if (::close(fd_) != 0 && err == 0) {
    err = errno;
    failed_path = path_;
  }
  Reset();
  if (err != 0) FailForErrno(err, true, failed_path);
}

void PlayerDatabase::CloseQuietly() {
  if (fd_ < 0) return;
  std::string failed_path;
  WriteOut(failed_path);
  ::close(fd_);
  Reset();
}

bool PlayerDatabase::WriteSpare() {
  if (fd_ < 0 || !changed_) return false;
  const int err = WriteSpareFile();
  if (err != 0) FailForErrno(err, true, spare_path());
  return true;
}

void PlayerDatabase::CloseWithoutWriting() {
  if (fd_ < 0) return;
  ::close(fd_);
  Reset();
}

void PlayerDatabase::Abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  if (created_) ::unlink(path_.c_str());
  Reset();
}

bool PlayerDatabase::IsOpen() const { return fd_ >= 0; }

void PlayerDatabase::Reset() {
  fd_ = -1;
  records_.clear();
  index_.clear();
  changed_ = false;
  created_ = false;
  full_ = false;
}

int32_t PlayerDatabase::LookUp(const char* key) const {
  size_t mask = index_.size() - 1;
  for (size_t slot = HashName(key) & mask;; slot = (slot + 1) & mask) {
    int32_t r = index_[slot];
    if (r == 0) return 0;
    if (std::memcmp(records_[static_cast<size_t>(r - 1)].name, key, kNameSize) == 0) return r;
  }
}

void PlayerDatabase::AddToIndex(int32_t record_number) {
  size_t mask = index_.size() - 1;
  size_t slot = HashName(records_[static_cast<size_t>(record_number - 1)].name) & mask;
  while (index_[slot] != 0) slot = (slot + 1) & mask;
  index_[slot] = record_number;
}

int32_t PlayerDatabase::Append(const Record& record) {
  records_.push_back(record);
  int32_t r = static_cast<int32_t>(records_.size());
  AddToIndex(r);
  MarkChanged();
  return r;
}

int32_t PlayerDatabase::Day() const {
  if (!day_fits_) Fail(kOverflow, path_ + ": day number out of range");
  return day_;
}

PlayerDatabase::Record PlayerDatabase::NewRecord(const char* key) const {
  Record record;
  std::memcpy(record.name, key, kNameSize);
  record.kills = 0;
  record.deaths = 0;
  record.rating = kStartRating;
  record.day = Day();
  return record;
}

// Replaces the file by one that holds the bookings, when there are any.
// Returns 0, or the host error with the file it concerns in `failed_path`;
// the old file is then left as it was.
int PlayerDatabase::WriteOut(std::string& failed_path) {
  if (!changed_) return 0;
  const std::string new_path = spare_path();
  int err = WriteSpareFile();
  if (err != 0) {
    failed_path = new_path;
    return err;
  }
  if (companion_) err = companion_(new_path);
  if (err != 0) {
    ::unlink(new_path.c_str());
    failed_path = new_path;
    return err;
  }
  if (::rename(new_path.c_str(), path_.c_str()) != 0) {
    err = errno;
    ::unlink(new_path.c_str());
    failed_path = path_;
    return err;
  }
  changed_ = false;
  SyncFolderOf(path_);
  return 0;
}

// Writes players.dat.new whole, with the file's permission bits, and syncs
// it. Returns 0, or the host error (the new file is then removed).
int PlayerDatabase::WriteSpareFile() {
  const std::string new_path = spare_path();
  // A new file left by a run that died is removed first; creating the file
  // exclusively never writes through whatever else stands under that name.
  if (::unlink(new_path.c_str()) != 0 && errno != ENOENT) return errno;
  int fd = ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int err = WriteNewFile(fd);
  if (err == 0 && ::fchmod(fd, mode_) != 0) err = errno;
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(new_path.c_str());
  return err;
}

// Writes every record, then the bytes of the old file beyond them (records
// past the 32767th, or a partial record no booking wrote over), into `fd`.
int PlayerDatabase::WriteNewFile(int fd) {
  io_buffer_.resize(records_.size() * kRecordSize);
  char* out = io_buffer_.data();
  for (const Record& record : records_) {
    std::memcpy(out, record.name, kNameSize);
    PutI32(out + 20, record.kills);
    PutI32(out + 24, record.deaths);
    PutI32(out + 28, record.rating);
    PutI32(out + 32, record.day);
    out += kRecordSize;
  }
  int64_t written = 0;
  // Writes `size` bytes at the end of the new file, stopping where the test
  // hook says.
  auto put = [&](const char* data, size_t size) {
    bool stop = write_stop_ >= 0 && written + static_cast<int64_t>(size) > write_stop_;
    if (stop) size = static_cast<size_t>(write_stop_ - written);
    int e = WriteAt(fd, data, size, static_cast<off_t>(written));
    written += static_cast<int64_t>(size);
    return e != 0 ? e : stop ? ENOSPC : 0;
  };
  int err = put(io_buffer_.data(), io_buffer_.size());
  if (err != 0) return err;

  struct stat info;
  if (::fstat(fd_, &info) != 0) return errno;
  off_t offset = static_cast<off_t>(io_buffer_.size());
  io_buffer_.resize(size_t{1} << 16);
  while (offset < info.st_size) {
    ssize_t n = ReadAt(fd_, io_buffer_.data(), io_buffer_.size(), offset);
    if (n < 0) return errno;
    if (n == 0) break;
    err = put(io_buffer_.data(), static_cast<size_t>(n));
    if (err != 0) return err;
    offset += n;
  }
  return 0;
}

int16_t PlayerDatabase::FindPlayerRecord(std::string_view name) {
  if (fd_ < 0) Fail(kFileNotOpen, "players file not open");
  PadName(name, killer_key_);
  int32_t r = LookUp(killer_key_);
  if (r != 0) return static_cast<int16_t>(r);
  if (full_ || records_.size() >= static_cast<size_t>(kMaxRecords)) {
    Fail(kOverflow, path_ + ": more than 32767 players");
  }
  return static_cast<int16_t>(Append(NewRecord(killer_key_)));
}

// Every new value is worked out and checked before anything changes, so a
// booking that fails leaves the file as it was.
void PlayerDatabase::ApplyHeld(std::string_view booking) {
  const int64_t line_start = GetI64(booking.data());
  booking.remove_prefix(8);
  const bool same_name = booking[0] != 0;
  const size_t size = static_cast<unsigned char>(booking[1]);
  booking.remove_prefix(2);
  RecordKill(booking.substr(0, size), booking.substr(size), same_name, line_start);
}

void PlayerDatabase::RecordKill(std::string_view killer, std::string_view victim,
                                int64_t line_start) {
  RecordKill(killer, victim, killer == victim, line_start);
}

void PlayerDatabase::RecordKill(std::string_view killer, std::string_view victim, bool same_name,
                                int64_t line_start) {
  if (held_ != nullptr) {
    // The line's start, whether the names are one, the killer's length, the
    // killer, then the victim. A booking looks at a name's first kNameSize
    // bytes alone, so only those are held: a long name is not held again
    // for every kill.
    killer = killer.substr(0, kNameSize);
    victim = victim.substr(0, kNameSize);
    held_booking_.clear();
    PutI64(held_booking_, line_start);
    held_booking_ += static_cast<char>(same_name ? 1 : 0);
    held_booking_ += static_cast<char>(killer.size());
    held_booking_.append(killer);
    held_booking_.append(victim);
    held_->Add(sink_, EffectKind::kBooking, held_booking_);
    return;
  }
  Book(killer, victim, same_name);
  ++booked_count_;
  if (line_start >= 0) booked_through_ = std::max(booked_through_, line_start + 1);
}

void PlayerDatabase::Book(std::string_view killer, std::string_view victim, bool same_name) {
  if (fd_ < 0) Fail(kFileNotOpen, "players file not open");
  PadName(killer, killer_key_);
  PadName(victim, victim_key_);
  int32_t rk = LookUp(killer_key_);
  int32_t rv = same_name ? rk : LookUp(victim_key_);
  bool new_killer = rk == 0;
  bool new_victim = rv == 0;
  // New names get the next record numbers, the killer's first; a new victim
  // whose name field is the killer's shares the killer's new record.
  int32_t next = static_cast<int32_t>(records_.size()) + 1;
  if (new_killer) rk = next++;
  if (new_victim) {
    if (std::memcmp(killer_key_, victim_key_, kNameSize) == 0) {
      rv = rk;
    } else {
      rv = next++;
    }
  }
  if ((new_killer || new_victim) && (full_ || next - 1 > kMaxRecords)) {
    Fail(kOverflow, path_ + ": more than 32767 players");
  }
  int32_t day = Day();

  if (rk == rv) {
    // A suicide, or a kill between two names of one record: the record takes
    // both the kill and the death. For a suicide the rating loses its share;
    // for two names of one record the share of a kill is won and lost again.
    Record record = new_killer ? NewRecord(killer_key_) : records_[static_cast<size_t>(rk - 1)];
    int64_t share = same_name ? SuicideShare(record.rating) : RatingShare(record.rating);
    int64_t rating = record.rating;
    if (!same_name) rating = Check32(rating + share);
    rating = Check32(rating - share);
    record.kills = Check32(static_cast<int64_t>(record.kills) + 1);
    record.deaths = Check32(static_cast<int64_t>(record.deaths) + 1);
    record.rating = static_cast<int32_t>(std::max<int64_t>(rating, kRatingFloor));
    record.day = day;
    if (new_killer) {
      Append(record);
    } else {
      records_[static_cast<size_t>(rk - 1)] = record;
      MarkChanged();
    }
    return;
  }

  Record k = new_killer ? NewRecord(killer_key_) : records_[static_cast<size_t>(rk - 1)];
  Record v = new_victim ? NewRecord(victim_key_) : records_[static_cast<size_t>(rv - 1)];
  int64_t share = RatingShare(v.rating);
  k.kills = Check32(static_cast<int64_t>(k.kills) + 1);
  v.deaths = Check32(static_cast<int64_t>(v.deaths) + 1);
  k.rating = Check32(k.rating + share);
  v.rating = static_cast<int32_t>(std::max<int64_t>(Check32(v.rating - share), kRatingFloor));
  k.day = day;
  v.day = day;
  if (new_killer) {
    Append(k);
  } else {
    records_[static_cast<size_t>(rk - 1)] = k;
    MarkChanged();
  }
  if (new_victim) {
    Append(v);
  } else {
    records_[static_cast<size_t>(rv - 1)] = v;
    MarkChanged();
  }
}

}  // namespace fragsum
