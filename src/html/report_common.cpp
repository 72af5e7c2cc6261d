#include "html/report_common.h"

#include "base/number_forms.h"

namespace fragsum {

void AddHolder(AwardSlot& slot, std::string_view name) {
  if (!slot.names.empty()) slot.names += ", ";
  slot.names += name;
}

void OfferHighest(AwardSlot& slot, int16_t value, std::string_view name) {
  if (value == slot.value) {
    AddHolder(slot, name);
  } else if (value > slot.value) {
    slot.value = value;
    slot.names.assign(name);
  }
}

void OfferLowest(AwardSlot& slot, int16_t value, std::string_view name) {
  if (value == slot.value) {
    AddHolder(slot, name);
  } else if (value < slot.value) {
    slot.value = value;
    slot.names.assign(name);
  }
}

KillCounts::KillCounts(const LevelTables& tables, int P, int W)
    : base_(tables.KillMatrix.data()),
      weapon_stride_(static_cast<size_t>(tables.W) + 1),
      killer_stride_(static_cast<size_t>(tables.P) + 1) {
  if (P < 0 || W < 0 || P > tables.P || W > tables.W ||
      tables.KillMatrix.size() <
          (static_cast<size_t>(tables.P) + 1) * killer_stride_ * weapon_stride_) {
    Fail(kBadIndex);
  }
}

int16_t EfficiencyPercent(float part, float whole) {
  if (whole == 0.0f) return 0;
  float share = ToFloat(part / whole);
  float percent = ToFloat(share * 100.0f);
  return RoundToInt16(percent);
}

}  // namespace fragsum
