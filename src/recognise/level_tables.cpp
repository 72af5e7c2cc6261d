// Sizing, re-creating and bounds-checked access of the level tables.
//
// Before the writing pass the tables are sized once: the player table and
// the player totals for MaxPlayers, since the counting pass registers up to
// that many players in any level; the kill matrix and the special tally,
// which the counting pass never touches, with a placeholder player bound of
// 3. At each level start of the writing pass everything is re-created for the
// level's own player count.
#include "recognise/level_tables.h"

#include <cstddef>

#include "base/failure.h"

namespace fragsum {

namespace {

constexpr int16_t kPlaceholderPlayerBound = 3;

// Re-creates `table` with `size` elements of `value`. A table that must grow
// gives up its old storage first, so the old and the new one never have to
// fit in memory together.
template <typename Table, typename Value>
void Recreate(Table& table, size_t size, const Value& value) {
  if (size > table.capacity()) Table().swap(table);
  table.assign(size, value);
}

size_t KillIndex(const LevelTables& tables, int killer, int weapon, int victim) {
  if (killer < 0 || killer > tables.P || victim < 0 || victim > tables.P || weapon < 0 ||
      weapon > tables.W) {
    Fail(kBadIndex);
  }
  size_t index = (static_cast<size_t>(killer) * (tables.W + 1) + weapon) * (tables.P + 1) + victim;
  if (index >= tables.KillMatrix.size()) Fail(kBadIndex);
  return index;
}

size_t TallyIndex(const LevelTables& tables, int player, int category) {
  if (player < 0 || player > tables.P || category < 0 || category > tables.S) Fail(kBadIndex);
  size_t index = static_cast<size_t>(player) * (tables.S + 1) + category;
  if (index >= tables.SpecialTally.size()) Fail(kBadIndex);
  return index;
}

size_t TotalsIndex(const LevelTables& tables, int player) {
  if (player < 0 || static_cast<size_t>(player) >= tables.PlayerTotals.size()) Fail(kBadIndex);
  return static_cast<size_t>(player);
}

void ClearLeaderTable(LevelTables& tables) {
  for (AwardSlot& slot : tables.LeaderTable) {
    slot.value = 0;
    slot.holders.clear();
  }
}

}  // namespace

void PlayerIndex::Add(std::string_view name, int16_t row) {
  if (row < 1 || row > kMaxPlayers) Fail(kBadIndex);
  names_[row].assign(name);
  size_t slot = Hash(name) & kMask;
  while (slots_[slot] != 0) slot = (slot + 1) & kMask;
  slots_[slot] = row;
  ++count_;
}

int16_t& LevelTables::Kill(int killer, int weapon, int victim) {
  return KillMatrix[KillIndex(*this, killer, weapon, victim)];
}

int16_t LevelTables::Kill(int killer, int weapon, int victim) const {
  return KillMatrix[KillIndex(*this, killer, weapon, victim)];
}

int16_t& LevelTables::Tally(int player, int category) {
  return SpecialTally[TallyIndex(*this, player, category)];
}

int16_t LevelTables::Tally(int player, int category) const {
  return SpecialTally[TallyIndex(*this, player, category)];
}

std::array<int32_t, 4>& LevelTables::Totals(int player) {
  return PlayerTotals[TotalsIndex(*this, player)];
}

const std::array<int32_t, 4>& LevelTables::Totals(int player) const {
  return PlayerTotals[TotalsIndex(*this, player)];
}

void AllocateTables(const Configuration& config, LevelTables& tables) {
  const int16_t p = kPlaceholderPlayerBound;
  tables.P = p;
  tables.W = config.W;
  tables.S = config.S;
  tables.PlayerCount = 0;
  tables.player_index.clear();

  const size_t players = kMaxPlayers + 1;
  const size_t weapons = static_cast<size_t>(config.W) + 1;
  const size_t categories = static_cast<size_t>(config.S) + 1;
  Recreate(tables.PlayerTable, players, std::array<std::string, 2>{});
  Recreate(tables.PlayerTotals, players, std::array<int32_t, 4>{});
  Recreate(tables.KillMatrix, (p + 1) * weapons * (p + 1), int16_t{0});

  // The special and weapon tallies exist only with their feature bits.
  if (config.Has(kSpecialFilters)) {
    Recreate(tables.SpecialTally, (p + 1) * categories, int16_t{0});
    Recreate(tables.SpecialAward, categories, AwardSlot{});
  } else {
    tables.SpecialTally.clear();
    tables.SpecialAward.clear();
  }
  if (config.Has(kWeaponStats)) {
    Recreate(tables.WeaponAward, weapons, std::array<AwardSlot, 5>{});
  } else {
    tables.WeaponAward.clear();
  }
  ClearLeaderTable(tables);
}

void ResetLevelTables(const Configuration& config, LevelTables& tables, int16_t P) {
  tables.P = P;
  tables.W = config.W;
  tables.S = config.S;
  tables.PlayerCount = 0;
  tables.player_index.clear();

  const size_t players = static_cast<size_t>(P) + 1;
  const size_t weapons = static_cast<size_t>(config.W) + 1;
  const size_t categories = static_cast<size_t>(config.S) + 1;
  Recreate(tables.KillMatrix, players * weapons * players, int16_t{0});
  Recreate(tables.WeaponAward, weapons, std::array<AwardSlot, 5>{});
  ClearLeaderTable(tables);
  Recreate(tables.SpecialAward, categories, AwardSlot{});
  Recreate(tables.PlayerTable, players, std::array<std::string, 2>{});
  Recreate(tables.PlayerTotals, players, std::array<int32_t, 4>{});
  Recreate(tables.SpecialTally, players * categories, int16_t{0});
}

}  // namespace fragsum
