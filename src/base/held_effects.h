// Effects held back in the order they were asked for, to be carried out later
// or dropped as a whole.
//
// A level read ahead by another thread must not touch the outside before its
// turn: the levels before it may fail and end the run there. So its writers
// are put on hold: each operation they are asked for (lines of OUT.txt and
// showline.tmp, bookings in the player file, progress lines, the work files
// of its report) is recorded here, tagged with the writer it was meant for,
// and carried out on the run's writers at the level's turn, one by one in
// the same order, so every byte and every failure comes out as if nothing
// had been held. Files written ahead instead (a level's page) are tracked
// by how far they have come (kShown). Beyond a bound the effects go on in a
// nameless file, so memory stays flat on a long level.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "base/little_endian.h"

namespace fragsum {

// Where a held effect goes: the writers that hold what they are asked for,
// and the run itself. The one list of them for every layer.
enum class HeldSink : uint8_t {
  kPage,          // the level's page
  kShowline,      // showline.tmp
  kOut,           // <prefix>OUT.txt
  kPlayers,       // the bookings in the player file
  kKilldataCopy,  // killdata.tmp as a report read ahead wrote it
  kTempdataCopy,  // tempdata.tmp alike
  kLevelData,     // the level's JSON file
  kRun,           // the run: progress lines and stop points
};

// What a held effect does.
// kRoomWrite: bytes formed in place (TextWriter::Room), held with the room
// that was asked for in front, so that they are carried out alike.
// kWriteLine: the bytes and a line end, written as TextWriter::WriteLine
// writes them (which is as two writes).
// kProgress: a progress line (see EncodeProgress); kStopPoint: the point
// before a line where the run in turn looks for a stop signal.
enum class EffectKind : uint8_t {
  kCreate,
  kWrite,
  kClose,
  kBooking,
  kProgress,
  kRoomWrite,
  kWriteLine,
  kStopPoint,
  // The bytes a file written ahead holds by now (64 bits): what the run in
  // turn would have written of it at this point (see HeldEffects::TrackShown).
  kShown,
};

// A progress line among held effects: its level and line number, 6 bytes.
struct HeldProgress {
  int16_t level = 0;
  float line = 0;
};
constexpr size_t kHeldProgressSize = 6;
inline void EncodeProgress(const HeldProgress& progress, char* out) {
  PutI16(out, progress.level);
  PutU32(out + 2, std::bit_cast<uint32_t>(progress.line));
}
inline HeldProgress DecodeProgress(std::string_view bytes) {
  return HeldProgress{GetI16(bytes.data()), std::bit_cast<float>(GetU32(bytes.data() + 2))};
}

class HeldEffects {
 public:
  HeldEffects() = default;
  ~HeldEffects() {
    if (spill_fd_ >= 0) ::close(spill_fd_);
  }
  HeldEffects(const HeldEffects&) = delete;
  HeldEffects& operator=(const HeldEffects&) = delete;

  void Add(HeldSink sink, EffectKind op, std::string_view bytes) {
    NoteShown();
    // A long write (a name's HTML form can be hundreds of megabytes) is held
    // as writes of a piece each, which carry out the same bytes: memory stays
    // bounded where the effects spill, and no effect outgrows its size field.
    // A long line is held so too, its line end as one more write.
    const bool line = op == EffectKind::kWriteLine && bytes.size() > kPiece;
    if (line) op = EffectKind::kWrite;
    while (op == EffectKind::kWrite && bytes.size() > kPiece) {
      AddOne(sink, op, {}, bytes.substr(0, kPiece));
      bytes.remove_prefix(kPiece);
    }
    AddOne(sink, op, {}, bytes);
    if (line) AddOne(sink, op, {}, "\r\n");
  }
  // One effect of the bytes of `head` followed by those of `bytes`.
  void Add(HeldSink sink, EffectKind op, std::string_view head, std::string_view bytes) {
    NoteShown();
    AddOne(sink, op, head, bytes);
  }

  // From now on, before each effect held, a kShown effect of `sink` records
  // written() when it has changed: the file of `sink` is written ahead, not
  // held, and the effects tell how much of it the run in turn would have
  // written by then. Null ends it.
  void TrackShown(HeldSink sink, std::function<uint64_t()> written) {
    shown_sink_ = sink;
    shown_ = std::move(written);
    if (shown_) last_shown_ = shown_();
  }

  bool Empty() const { return log_.empty() && spilled_ == 0; }
  // The bytes held in memory.
  size_t Bytes() const { return log_.size(); }
  // The bytes held in all, in memory and in the file.
  uint64_t Total() const { return static_cast<uint64_t>(spilled_) + log_.size(); }
  void Clear() {
    log_.clear();
    spilled_ = 0;
  }

  // From now on, whenever `at` bytes are held in memory they go on into a
  // file of their own in the folder `dir` (nameless: nothing remains of it
  // once the effects are gone). False from then on when that file could not
  // be made or written: the effects held since are lost.
  void SpillInto(const std::string* dir, size_t at) {
    // The name is kept: the effects may be carried out by another thread
    // after the one that held them, and its state, are gone.
    spill_dir_name_ = *dir;
    spill_dir_ = &spill_dir_name_;
    spill_at_ = at;
    log_.reserve(at);
  }
  bool SpillFailed() const { return spill_failed_; }
  // Whether some of the effects went on into the file.
  bool Spilled() const { return spilled_ > 0; }
  // A test switch: reading the spilled effects back fails as on a disk that
  // cannot be read.
  void FailReadBackForTest(bool fail) { fail_read_back_ = fail; }
  // Takes `buffer` to hold the effects in memory (it may hold memory to be
  // used again), and gives it back, leaving none: for effects held one
  // after the other in the same memory.
  void UseBuffer(std::string buffer) {
    log_ = std::move(buffer);
    log_.clear();
  }
  std::string ReleaseBuffer() {
    std::string buffer = std::move(log_);
    log_ = std::string();
    return buffer;
  }

  // Calls apply(sink, op, bytes) for every effect in the order they were
  // added. The effects are left as they are; Clear() drops them. A spilled
  // part that cannot be read back is a failure: the host's error, or
  // failure 62 when the file has fewer bytes than were written to it.
  template <typename Apply>
  void ForEach(Apply apply) const {
    if (spilled_ > 0) {
      // The file is read a chunk at a time; an effect that does not fit
      // in the rest of the chunk starts the next one.
      size_t capacity = kReadChunk;
      std::unique_ptr<char[]> chunk(new char[capacity]);
      size_t begin = 0, end = 0;  // the bytes of chunk not yet applied
      int64_t read = 0;           // bytes of the file read so far
      for (;;) {
        size_t need = kHeader;
        uint32_t size = 0;
        if (end - begin >= kHeader) {
          size = GetU32(&chunk[begin + 2]);
          need = kHeader + size;
        }
        if (end - begin >= need) {
          apply(static_cast<HeldSink>(chunk[begin]), static_cast<EffectKind>(chunk[begin + 1]),
                std::string_view(&chunk[begin + kHeader], size));
          begin += need;
          continue;
        }
        if (read >= spilled_) break;
        std::memmove(&chunk[0], &chunk[begin], end - begin);
        end -= begin;
        begin = 0;
        if (need > capacity) {
          std::unique_ptr<char[]> larger(new char[need]);
          std::memcpy(&larger[0], &chunk[0], end);
          chunk = std::move(larger);
          capacity = need;
        }
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(capacity - end), spilled_ - read));
        ssize_t n;
        do {
          n = fail_read_back_ ? (errno = EIO, -1) : ::pread(spill_fd_, &chunk[end], want, read);
        } while (n < 0 && errno == EINTR);
        if (n < 0) FailForErrno(errno, false, SpillFileName());
        if (n == 0) Fail(kReadPastEnd, SpillFileName());
        end += static_cast<size_t>(n);
        read += n;
      }
    }
    size_t at = 0;
    while (at < log_.size()) {
      const uint32_t size = GetU32(&log_[at + 2]);
      apply(static_cast<HeldSink>(log_[at]), static_cast<EffectKind>(log_[at + 1]),
            std::string_view(log_).substr(at + kHeader, size));
      at += kHeader + size;
    }
  }

 private:
  static constexpr size_t kHeader = 2 + 4;  // sink, kind, size (32 bits)
  static constexpr size_t kReadChunk = size_t{1} << 20;
  // The largest write held as one effect.
  static constexpr size_t kPiece = size_t{1} << 20;

  void NoteShown() {
    if (!shown_) return;
    const uint64_t shown = shown_();
    if (shown == last_shown_) return;
    last_shown_ = shown;
    char bytes[8];
    PutU64(bytes, shown);
    AddOne(shown_sink_, EffectKind::kShown, {}, std::string_view(bytes, sizeof bytes));
  }

  void AddOne(HeldSink sink, EffectKind op, std::string_view head, std::string_view bytes) {
    const uint32_t size = static_cast<uint32_t>(head.size() + bytes.size());
    char header[kHeader];
    header[0] = static_cast<char>(sink);
    header[1] = static_cast<char>(op);
    PutU32(header + 2, size);
    // Spilled before the memory would grow past the bound.
    if (spill_dir_ != nullptr && log_.size() + kHeader + size > spill_at_ && !log_.empty()) {
      Spill();
    }
    log_.append(header, kHeader);
    log_.append(head);
    log_.append(bytes);
    if (spill_dir_ != nullptr && log_.size() >= spill_at_) Spill();
  }

  // How a failure names the spill file, which has no name of its own.
  std::string SpillFileName() const {
    const std::string dir = spill_dir_ == nullptr || spill_dir_->empty() ? "." : *spill_dir_;
    return "the nameless file in " + dir + " that holds a level's effects";
  }

  void Spill() {
    if (spill_fd_ < 0 && !spill_failed_) {
      const std::string& dir = *spill_dir_;
      spill_fd_ = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      spill_failed_ = spill_fd_ < 0;
    }
    size_t written = 0;
    while (!spill_failed_ && written < log_.size()) {
      const ssize_t n = ::pwrite(spill_fd_, log_.data() + written, log_.size() - written,
                                 spilled_ + static_cast<int64_t>(written));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) spill_failed_ = true;
      if (n > 0) written += static_cast<size_t>(n);
    }
    spilled_ += static_cast<int64_t>(log_.size());
    log_.clear();
  }

  std::string log_;
  HeldSink shown_sink_ = HeldSink::kPage;
  std::function<uint64_t()> shown_;
  uint64_t last_shown_ = 0;
  std::string spill_dir_name_;
  const std::string* spill_dir_ = nullptr;
  size_t spill_at_ = 0;
  int spill_fd_ = -1;
  int64_t spilled_ = 0;  // bytes of effects in the file, before those in log_
  bool spill_failed_ = false;
  bool fail_read_back_ = false;
};

}  // namespace fragsum
