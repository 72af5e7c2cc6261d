/*
 * Keeps each award as a best value plus the players tied at it, spells or compares their names,
 * and sets up bounds-proven access to the kill matrix. Holders stay in offer order, and a player
 * offered twice at the best value is listed twice. Slots hold player numbers, so names are looked
 * up only when written or compared.
 */
#include "html/report_common.h"

#include "base/number_forms.h"

namespace fragsum {

void AddHolder(AwardSlot& slot, int16_t player) { slot.holders.push_back(player); }

void OfferHighest(AwardSlot& slot, int16_t value, int16_t player) {
  if (value == slot.value) {
    AddHolder(slot, player);
  } else if (value > slot.value) {
    slot.value = value;
    slot.holders.assign(1, player);
  }
}

void OfferLowest(AwardSlot& slot, int16_t value, int16_t player) {
  if (value == slot.value) {
    AddHolder(slot, player);
  } else if (value < slot.value) {
    slot.value = value;
    slot.holders.assign(1, player);
  }
}

void WriteHolderNames(TextWriter& page, const LevelTables& tables, const AwardSlot& slot) {
  for (size_t i = 0; i < slot.holders.size(); ++i) {
    if (i > 0) page.Write(", ");
    page.Write(HtmlName(tables, slot.holders[i]));
  }
}

bool HolderNamesAre(const LevelTables& tables, const AwardSlot& slot, std::string_view text) {
  constexpr std::string_view kJoin = ", ";
  size_t at = 0;
  for (size_t i = 0; i < slot.holders.size(); ++i) {
    if (i > 0) {
      // Every earlier piece matched in full, so `at` never passes the end of `text` and substr
      // cannot throw.
      if (text.substr(at, kJoin.size()) != kJoin) return false;
      at += kJoin.size();
    }
    const std::string& name = HtmlName(tables, slot.holders[i]);
    if (text.substr(at, name.size()) != name) return false;
    at += name.size();
  }
  return at == text.size();
}

KillCounts::KillCounts(const LevelTables& tables, int P, int W)
    : base_(tables.KillMatrix.data()),
      weapon_stride_(static_cast<size_t>(tables.W) + 1),
      killer_stride_(static_cast<size_t>(tables.P) + 1) {
  // With tables.P = 2 and tables.W = 3 the matrix needs 3 * 3 * 4 = 36 counts; killer 2, weapon 3,
  // victim 2 is the last, (2 * 4 + 3) * 3 + 2 = 35.
  if (P < 0 || W < 0 || P > tables.P || W > tables.W ||
      tables.KillMatrix.size() <
          (static_cast<size_t>(tables.P) + 1) * killer_stride_ * weapon_stride_) {
    Fail(kBadIndex);
  }
}

// 1 of 8 gives 12.5 and so 12; 3 of 8 gives 37.5 and so 38.
int16_t EfficiencyPercent(float part, float whole) {
  if (whole == 0.0f) return 0;
  float share = ToFloat(part / whole);
  float percent = ToFloat(share * 100.0f);
  return RoundToInt16(percent);
}

}  // namespace fragsum
