// Effects held back in the order they were asked for, to be carried out later
// or dropped as a whole.
//
// While the report of one level is written on another thread, the run reads
// the next level ahead. What that level does to the outside (its page, its
// lines in OUT.txt and showline.tmp, its bookings in the player file, its
// progress lines) must not happen before the report is done, since a report
// that fails ends the run there. So the writers are put on hold: each
// operation they are asked for is recorded here, tagged with the writer it was
// meant for, and replayed on the real writers once the report has succeeded,
// one by one in the same order, so every byte and every failure comes out as
// if nothing had been held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fragsum {

enum class HeldOp : uint8_t { kCreate, kWrite, kClose, kBook, kProgress };

class HeldEffects {
 public:
  void Add(uint8_t sink, HeldOp op, std::string_view bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    char header[kHeader];
    header[0] = static_cast<char>(sink);
    header[1] = static_cast<char>(op);
    std::memcpy(header + 2, &size, sizeof size);
    log_.append(header, kHeader);
    log_.append(bytes);
  }

  bool Empty() const { return log_.empty(); }
  size_t Bytes() const { return log_.size(); }
  void Clear() { log_.clear(); }

  // Calls apply(sink, op, bytes) for every effect in the order they were
  // added. The log is left as it is; Clear() drops it.
  template <typename Apply>
  void ForEach(Apply apply) const {
    size_t at = 0;
    while (at < log_.size()) {
      uint32_t size;
      std::memcpy(&size, &log_[at + 2], sizeof size);
      apply(static_cast<uint8_t>(log_[at]), static_cast<HeldOp>(log_[at + 1]),
            std::string_view(log_).substr(at + kHeader, size));
      at += kHeader + size;
    }
  }

 private:
  static constexpr size_t kHeader = 2 + sizeof(uint32_t);
  std::string log_;
};

}  // namespace fragsum
