// plrdata/booked.dat: the logs whose kills players.dat holds.
//
// The file is a header of 64 bytes, a list of entries of 24 bytes, and a
// check of 16 bytes; every number is little-endian.
//
//   header   0  8 bytes "FSBOOKED"
//            8  version, 32 bits: 1
//           12  count of entries, 32 bits (at most 1001)
//           16  the players.dat hash before the last commit, 128 bits
//           32  the players.dat hash after the last commit, 128 bits
//           48  the entry the last entry replaces, 32 bits (its index,
//               or 0xFFFFFFFF for none)
//           52  1 when the last entry is the pending one (below), else 0
//           56  8 bytes 0
//   entry    0  the length of a booked log, 64 bits
//            8  the hash of those bytes, 128 bits (low half first)
//   check       the hash of every byte before it, 128 bits
//
// Hashes are XXH3 128-bit, their low 64 bits first. Entries go oldest first.
//
// players.dat and this record are each replaced by renaming a spare over
// them, this record first: between the two renames, and after a kill -9 or
// a full disk there, this record is newer than players.dat. So the last
// entry, the log the last run booked, is pending: it holds once players.dat
// is the file it was written with (the "after" hash), and is dropped while
// players.dat is still the file before it (the "before" hash). Once it holds,
// the entry it replaces (the same log, booked to a shorter length) goes, and
// so do the oldest entries beyond 1,000. A players.dat that is neither file
// (deleted, or changed by a run without this record) has bookings this
// record does not know: the record is read as empty. So is a record with
// entries beside no players.dat at all, though the file before the last
// commit may have been missing too (the folder's first booking run): a
// players.dat deleted after that run holds none of its bookings either. So
// is a record whose check does not match (damaged), and a missing one.

#include "playerdb/booked_logs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/failure.h"
#include "base/little_endian.h"
#include "base/spare_files.h"
#include "playerdb/file_io.h"

namespace fragsum {

namespace {

constexpr char kMagic[8] = {'F', 'S', 'B', 'O', 'O', 'K', 'E', 'D'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 64;
constexpr size_t kEntrySize = 24;
constexpr size_t kCheckSize = 16;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr size_t kMaxEntries = BookedLogs::kMaxLogs + 1;  // the pending one besides
constexpr size_t kReadSize = size_t{1} << 20;

void PutHash(std::string& out, const Hash128& h) {
  PutU64(out, h.low);
  PutU64(out, h.high);
}
Hash128 GetHash(const char* in) { return {GetU64(in), GetU64(in + 8)}; }

Hash128 FromXxh(XXH128_hash_t h) { return {h.low64, h.high64}; }

struct XxhState {
  XxhState() : state(XXH3_createState()) {
    if (state == nullptr) Fail(kOutOfMemory, "out of memory");
    XXH3_128bits_reset(state);
  }
  ~XxhState() { XXH3_freeState(state); }
  XxhState(const XxhState&) = delete;
  XxhState& operator=(const XxhState&) = delete;
  XXH3_state_t* state;
};

// Hashes the file at `fd` from its start, up to `limit` bytes. Returns the
// bytes read: fewer when the file is shorter; -1 with errno set on a read
// error.
int64_t HashFile(int fd, int64_t limit, XXH3_state_t* state) {
  std::unique_ptr<char[]> buf(new char[kReadSize]);
  int64_t done = 0;
  while (done < limit) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(kReadSize), limit - done);
    const ssize_t n = ReadAt(fd, buf.get(), static_cast<size_t>(want), static_cast<off_t>(done));
    if (n < 0) return -1;
    if (n == 0) break;
    XXH3_128bits_update(state, buf.get(), static_cast<size_t>(n));
    done += n;
  }
  return done;
}

// Opens a file of plrdata for reading without following a link and without
// waiting: a FIFO put there would hold the run at its open for ever. Only a
// plain file is opened; anything else gives -1 with errno EISDIR or EINVAL.
int OpenPlainFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

// Whether an open by OpenPlainFile failed because something other than a
// plain file stands there (a folder, a FIFO, a link). The run puts no file
// in such a place: it fails when it comes to replace it, so reading the
// record as empty until then books nothing twice.
bool NotAPlainFile(int err) { return err == EISDIR || err == EINVAL || err == ELOOP; }

// Whether nothing stands at `path`.
bool PlainFileMissing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

bool HashFilePrefix(const std::string& path, int64_t length, Hash128& hash) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  XxhState xxh;
  const int64_t got = HashFile(fd, length, xxh.state);
  ::close(fd);
  if (got != length) return false;
  hash = FromXxh(XXH3_128bits_digest(xxh.state));
  return true;
}

bool HashWholeFile(const std::string& path, Hash128& hash) {
  const int fd = OpenPlainFile(path);
  if (fd < 0 && errno == ENOENT) {
    hash = FromXxh(XXH3_128bits(nullptr, 0));
    return true;
  }
  if (fd < 0) return false;
  XxhState xxh;
  const int64_t got = HashFile(fd, INT64_MAX, xxh.state);
  ::close(fd);
  if (got < 0) return false;
  hash = FromXxh(XXH3_128bits_digest(xxh.state));
  return true;
}

int64_t WholeLinesLength(const std::string& path, int64_t length) {
  if (length <= 0) return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FailForErrno(errno, false, path);
  // Read back from the end, a block at a time: a line end is near it.
  constexpr int64_t kBlock = 64 * 1024;
  std::unique_ptr<char[]> buf(new char[kBlock]);
  int64_t end = length;
  int64_t whole = 0;
  while (end > 0) {
    const int64_t from = std::max<int64_t>(0, end - kBlock);
    const size_t want = static_cast<size_t>(end - from);
    const ssize_t n = ReadAt(fd, buf.get(), want, static_cast<off_t>(from));
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      FailForErrno(err, false, path);
    }
    // A log that shrank since it was opened has no whole lines to add.
    if (static_cast<size_t>(n) != want) break;
    size_t i = want;
    while (i > 0 && buf[i - 1] != '\r' && buf[i - 1] != '\n') --i;
    if (i > 0) {
      whole = from + static_cast<int64_t>(i);
      break;
    }
    end = from;
  }
  ::close(fd);
  return whole;
}

std::string BookedLogs::Load(const std::string& path, const std::string& players_path) {
  path_ = path;
  entries_.clear();
  matched_ = -1;
  log_length_ = -1;
  hashed_ = 0;
  if (state_ != nullptr) {
    XXH3_freeState(state_);
    state_ = nullptr;
  }
  if (!HashWholeFile(players_path, players_before_)) {
    if (!NotAPlainFile(errno)) FailForErrno(errno, false, players_path);
    return players_path + " cannot be read to check it against " + path;
  }
  const int fd = OpenPlainFile(path);
  if (fd < 0) {
    // No record and no bookings yet: the first run in the folder.
    if (errno == ENOENT && players_before_ == FromXxh(XXH3_128bits(nullptr, 0))) return {};
    if (errno == ENOENT) return path + ": missing, though " + players_path + " holds bookings";
    if (!NotAPlainFile(errno)) FailForErrno(errno, false, path);
    return path + ": " + std::strerror(errno);
  }
  const size_t most = kHeaderSize + kMaxEntries * kEntrySize + kCheckSize;
  // One byte more than the largest record shows a file too long.
  std::string bytes(most + 1, '\0');
  ssize_t n = -1;
  if (fail_read_) {
    errno = EIO;
  } else {
    n = ReadAt(fd, bytes.data(), bytes.size(), 0);
  }
  if (n < 0) {
    const int err = errno;
    ::close(fd);
    FailForErrno(err, false, path);
  }
  const size_t got = static_cast<size_t>(n);
  ::close(fd);
  bytes.resize(got);

  const std::string damaged = path + ": damaged";
  if (got < kHeaderSize + kCheckSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetU32(bytes.data() + 8) != kVersion) {
    return damaged;
  }
  const uint64_t count = GetU32(bytes.data() + 12);
  if (count > kMaxEntries || got != kHeaderSize + count * kEntrySize + kCheckSize) return damaged;
  const size_t body = got - kCheckSize;
  if (!(FromXxh(XXH3_128bits(bytes.data(), body)) == GetHash(bytes.data() + body))) return damaged;
  const Hash128 before = GetHash(bytes.data() + 16);
  const Hash128 after = GetHash(bytes.data() + 32);
  const uint64_t replaces = GetU32(bytes.data() + 48);
  const uint64_t pending = GetU32(bytes.data() + 52);
  if (pending > 1 || (pending == 1 && count == 0) ||
      (replaces != kNone && (pending == 0 || replaces + 1 >= count))) {
    return damaged;
  }
  std::vector<Entry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    const char* in = bytes.data() + kHeaderSize + i * kEntrySize;
    const uint64_t length = GetU64(in);
    if (length > static_cast<uint64_t>(INT64_MAX)) return damaged;
    entries.push_back({static_cast<int64_t>(length), GetHash(in + 8)});
  }

  if (players_before_ == after) {
    // The last commit went through: its entry takes the place of the one it
    // replaces, and the oldest beyond the limit go.
    if (replaces != kNone) entries.erase(entries.begin() + static_cast<ptrdiff_t>(replaces));
    if (entries.size() > kMaxLogs) entries.erase(entries.begin(), entries.end() - kMaxLogs);
  } else if (players_before_ == before && !(count > 0 && PlainFileMissing(players_path))) {
    // players.dat is still the file before the last commit, whose bookings
    // never reached it.
    if (pending == 1) entries.pop_back();
  } else {
    // A missing players.dat beside a record of bookings was deleted (or
    // its first run was killed before renaming it in): either way it holds
    // none of the bookings the record knows.
    return path + ": does not go with " + players_path +
           " (changed since the last run that booked into it)";
  }
  entries_ = std::move(entries);
  return {};
}

BookedLogs::~BookedLogs() {
  if (state_ != nullptr) XXH3_freeState(state_);
}

void BookedLogs::StartHashing() {
  if (state_ == nullptr) {
    state_ = XXH3_createState();
    if (state_ == nullptr) Fail(kOutOfMemory, "out of memory");
  }
  XXH3_128bits_reset(state_);
  hashed_ = 0;
  matched_ = -1;
  stops_.clear();
  for (const Entry& entry : entries_) stops_.push_back(entry.length);
  std::sort(stops_.begin(), stops_.end());
  stops_.erase(std::unique(stops_.begin(), stops_.end()), stops_.end());
  next_stop_ = 0;
}

void BookedLogs::Read(int64_t offset, const char* bytes, size_t size) {
  // Only what continues the bytes hashed so far; the rest is read by Match.
  if (state_ == nullptr || offset > hashed_ || offset + static_cast<int64_t>(size) <= hashed_) {
    return;
  }
  const size_t skip = static_cast<size_t>(hashed_ - offset);
  Hash(bytes + skip, size - skip);
}

void BookedLogs::Hash(const char* bytes, size_t size) {
  while (size > 0) {
    size_t take = size;
    if (next_stop_ < stops_.size()) {
      take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size),
                                                   stops_[next_stop_] - hashed_));
    }
    XXH3_128bits_update(state_, bytes, take);
    hashed_ += static_cast<int64_t>(take);
    bytes += take;
    size -= take;
    // At a recorded length: the entries of that length whose hash is this
    // one are logs the log begins with; the longest is kept.
    while (next_stop_ < stops_.size() && stops_[next_stop_] == hashed_) {
      const Hash128 hash = FromXxh(XXH3_128bits_digest(state_));
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].length == hashed_ && entries_[i].hash == hash) {
          matched_ = static_cast<int>(i);
        }
      }
      ++next_stop_;
    }
  }
}

int64_t BookedLogs::Match(const std::string& log_path, int64_t length) {
  log_path_ = log_path;
  log_length_ = length;
  if (length < 0) return 0;  // a stream: nothing known of its bytes before
  if (state_ == nullptr || hashed_ > length) StartHashing();
  if (hashed_ < length) {
    // The bytes no reading showed (all of them when none did).
    const int fd = ::open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailForErrno(errno, false, log_path);
    std::unique_ptr<char[]> buf(new char[kReadSize]);
    while (hashed_ < length) {
      const size_t want =
          static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kReadSize), length - hashed_));
      const ssize_t n = ReadAt(fd, buf.get(), want, static_cast<off_t>(hashed_));
      if (n < 0) {
        const int err = errno;
        ::close(fd);
        FailForErrno(err, false, log_path);
      }
      // A log that shrank since it was opened is what could be read.
      if (n == 0) break;
      Hash(buf.get(), static_cast<size_t>(n));
    }
    ::close(fd);
  }
  log_length_ = hashed_;
  log_hash_ = FromXxh(XXH3_128bits_digest(state_));
  return matched_ < 0 ? 0 : entries_[static_cast<size_t>(matched_)].length;
}

int BookedLogs::WriteSpare(const std::string& players_now, int64_t through) {
  Hash128 after;
  if (!HashWholeFile(players_now, after)) return errno != 0 ? errno : EIO;

  // The entry of this run: the log booked through `through` bytes.
  bool add = log_length_ >= 0 && through > 0;
  Entry entry;
  if (add) {
    entry.length = std::min(through, log_length_);
    if (entry.length == log_length_) {
      entry.hash = log_hash_;
    } else if (matched_ >= 0 && entry.length == entries_[static_cast<size_t>(matched_)].length) {
      entry.hash = entries_[static_cast<size_t>(matched_)].hash;
    } else if (!HashFilePrefix(log_path_, entry.length, entry.hash)) {
      return errno != 0 ? errno : EIO;
    }
  }
  const size_t count = entries_.size() + (add ? 1 : 0);
  std::string bytes(kMagic, sizeof kMagic);
  PutU32(bytes, kVersion);
  PutU32(bytes, static_cast<uint32_t>(count));
  PutHash(bytes, players_before_);
  PutHash(bytes, after);
  PutU32(bytes, add && matched_ >= 0 ? static_cast<uint32_t>(matched_) : kNone);
  PutU32(bytes, add ? 1 : 0);
  PutU64(bytes, 0);
  for (const Entry& e : entries_) {
    PutU64(bytes, static_cast<uint64_t>(e.length));
    PutHash(bytes, e.hash);
  }
  if (add) {
    PutU64(bytes, static_cast<uint64_t>(entry.length));
    PutHash(bytes, entry.hash);
  }
  PutHash(bytes, FromXxh(XXH3_128bits(bytes.data(), bytes.size())));

  // A spare left by a run that died is removed first; creating it exclusively
  // never writes through whatever else stands under that name.
  const std::string spare = spare_path();
  if (::unlink(spare.c_str()) != 0 && errno != ENOENT) return errno;
  const int fd = ::open(spare.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = WriteAt(fd, bytes.data(), bytes.size(), 0);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(spare.c_str());
  return err;
}

int BookedLogs::Commit(const std::string& players_now, int64_t through) {
  int err = WriteSpare(players_now, through);
  if (err != 0) return err;
  if (::rename(spare_path().c_str(), path_.c_str()) != 0) {
    err = errno;
    ::unlink(spare_path().c_str());
    return err;
  }
  SyncFolderOf(path_);
  return 0;
}

}  // namespace fragsum
