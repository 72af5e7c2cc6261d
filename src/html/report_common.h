// Helpers shared by the sections of the level report: the award offering
// rules, the efficiency percentages in 4-byte float, and checked table access.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Forces a value through a 4-byte float, so that no wider intermediate
// survives between two steps of a computation.
inline float ToFloat(float value) {
  volatile float stored = value;
  return stored;
}

// Appends `name` to an award's list of holders, after ", " when the list
// already holds a name.
void AddHolder(AwardSlot& slot, std::string_view name);

// Offers a player to an award slot. A value equal to the slot's value adds
// the player to its holders; a better value (higher, or lower for
// OfferLowest) makes the player the only holder.
void OfferHighest(AwardSlot& slot, int16_t value, std::string_view name);
void OfferLowest(AwardSlot& slot, int16_t value, std::string_view name);

// part / whole x 100 in 4-byte float: the quotient rounded to a float, the
// product rounded to a float, then rounded to the integer, halves to even.
// 0 when whole is 0.
int16_t EfficiencyPercent(float part, float whole);

// Element `index` of `list`, failure 9 when it lies outside the list.
template <typename T>
T& Element(std::vector<T>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) Fail(kBadIndex);
  return list[index];
}
template <typename T>
const T& Element(const std::vector<T>& list, int index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) Fail(kBadIndex);
  return list[index];
}

// The HTML name of player p (PlayerTable column 1).
inline const std::string& HtmlName(const LevelTables& tables, int p) {
  return Element(tables.PlayerTable, p)[1];
}

}  // namespace fragsum
