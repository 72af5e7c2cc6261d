#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace fragsum {

// Sums by a 64-bit key in one open table: the kill cells of a night run to
// hundreds of thousands, and a node map would allocate and chase a node for
// each. A key added with a count of 0 is still there, as in a map.
class KeySums {
 public:
  KeySums() { Resize(1024); }
  void Add(uint64_t key, int64_t count) {
    size_t at = Slot(key);
    while (used_[at] && keys_[at] != key) at = (at + 1) & mask_;
    if (!used_[at]) {
      if (2 * (size_ + 1) > keys_.size()) {
        Resize(2 * keys_.size());
        Add(key, count);
        return;
      }
      used_[at] = 1;
      keys_[at] = key;
      sums_[at] = 0;
      ++size_;
    }
    sums_[at] += count;
  }
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (size_t at = 0; at < keys_.size(); ++at) {
      if (used_[at]) visit(keys_[at], sums_[at]);
    }
  }

 private:
  size_t Slot(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Resize(size_t slots) {
    std::vector<uint64_t> keys = std::move(keys_);
    std::vector<int64_t> sums = std::move(sums_);
    std::vector<char> used = std::move(used_);
    keys_.assign(slots, 0);
    sums_.assign(slots, 0);
    used_.assign(slots, 0);
    mask_ = slots - 1;
    shift_ = 64;
    for (size_t n = slots; n > 1; n >>= 1) --shift_;
    size_ = 0;
    for (size_t at = 0; at < keys.size(); ++at) {
      if (!used[at]) continue;
      size_t to = Slot(keys[at]);
      while (used_[to]) to = (to + 1) & mask_;
      used_[to] = 1;
      keys_[to] = keys[at];
      sums_[to] = sums[at];
      ++size_;
    }
  }
  std::vector<uint64_t> keys_;
  std::vector<int64_t> sums_;
  std::vector<char> used_;
  size_t mask_ = 0, size_ = 0;
  int shift_ = 64;  // the top bits of the mixed key pick the slot
};

}  // namespace fragsum
