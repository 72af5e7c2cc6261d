// The tables shared by the recognisers and the level report: the per-level
// tables, re-created at each level start of the writing pass, and the award
// tallies of the level report.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"

namespace fragsum {

constexpr int16_t kMaxPlayers = 100;

// Player names of one level (column 0 of PlayerTable) to their player numbers,
// for the lookups of FindOrAddPlayer: an open-addressed table of at most
// kMaxPlayers names in twice as many slots and more, so that a lookup is one
// hash and, as a rule, one compare.
class PlayerIndex {
 public:
  // The player number of `name`, 0 when it is not in the index.
  int16_t Find(std::string_view name) const {
    for (size_t slot = Hash(name) & kMask;; slot = (slot + 1) & kMask) {
      const int16_t row = slots_[slot];
      if (row == 0 || names_[row] == name) return row;
    }
  }
  // Adds `name`, not in the index yet, as player number `row` (1..kMaxPlayers).
  void Add(std::string_view name, int16_t row);
  void clear() {
    if (count_ == 0) return;
    slots_.fill(0);
    count_ = 0;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  static constexpr size_t kSlots = 256;
  static constexpr size_t kMask = kSlots - 1;
  static_assert(kSlots >= 2 * (kMaxPlayers + 1));

  // Eight bytes at a time, each mixed in by a multiply.
  static uint64_t Hash(std::string_view name) {
    uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, name.data() + i, 8);
      h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    uint64_t word = 0;
    std::memcpy(&word, name.data() + i, name.size() - i);
    h = (h ^ word) * 0x94D049BB133111EBull;
    return h ^ (h >> 29);
  }

  std::array<int16_t, kSlots> slots_{};  // player numbers, 0 for a free slot
  std::array<std::string, kMaxPlayers + 1> names_;
  size_t count_ = 0;
};

// A best value and every player who shares it, by player number in the order
// they were offered. The page names them by their HTML names joined by ", ";
// the slot keeps only the numbers, so that a long name is held once, in the
// player table, however many awards it wins.
struct AwardSlot {
  int16_t value = 0;
  std::vector<int16_t> holders;
};

// One level of the log: its title and the players found in the counting pass.
struct LevelEntry {
  std::string name;
  int16_t player_count = 0;
};

struct LevelTables {
  int16_t P = 0;  // player bound: rows 0..P
  int16_t W = 0;  // weapon bound: 0..W
  int16_t S = 0;  // category bound: 0..S

  int16_t PlayerCount = 0;
  // Row p: column 0 the raw name as cut from the log, column 1 its HTML form.
  std::vector<std::array<std::string, 2>> PlayerTable;
  // Row p: 0 suicides not by a weapon, 1 ping sum, 2 ping samples, 3 unused.
  std::vector<std::array<int32_t, 4>> PlayerTotals;
  // (killer, weapon, victim), flat: ((k * (W + 1)) + w) * (P + 1) + v.
  std::vector<int16_t> KillMatrix;
  // (player, category), flat: p * (S + 1) + c.
  std::vector<int16_t> SpecialTally;

  // Award tallies: weapon w = 1..W, columns 0..4; categories 0..S.
  std::vector<std::array<AwardSlot, 5>> WeaponAward;
  std::vector<AwardSlot> SpecialAward;
  AwardSlot LeaderTable[8];

  // Whether FindOrAddPlayer forms the HTML form (column 1) of a new name;
  // the counting pass only counts players and never shows a name.
  bool html_names = true;

  // Name (column 0) to player number, for the lookups of FindOrAddPlayer.
  PlayerIndex player_index;

  // Element access with the bounds check of failure 9.
  int16_t& Kill(int killer, int weapon, int victim);
  int16_t Kill(int killer, int weapon, int victim) const;
  int16_t& Tally(int player, int category);
  int16_t Tally(int player, int category) const;
  std::array<int32_t, 4>& Totals(int player);
  const std::array<int32_t, 4>& Totals(int player) const;
};

// Sizes the tables once at the start of the run, from the counts of the
// counting phase: the player table for MaxPlayers, the rest with a
// placeholder player bound.
void AllocateTables(const Configuration& config, LevelTables& tables);

// Re-creates the per-level tables for a level of P players (writing pass).
void ResetLevelTables(const Configuration& config, LevelTables& tables, int16_t P);

}  // namespace fragsum
