// Helpers shared by the sections of the level report: the award offering
// rules, the efficiency percentages in 4-byte float, checked table access,
// the kill counts read with their bounds proven once, and number lines
// formed in place.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "base/number_forms.h"
#include "base/text_file.h"
#include "recognise/level_tables.h"

namespace fragsum {

// Forces a value through a 4-byte float, so that no wider intermediate
// survives between two steps of a computation.
inline float ToFloat(float value) {
  volatile float stored = value;
  return stored;
}

// Appends player `player` to an award's holders.
void AddHolder(AwardSlot& slot, int16_t player);

// Offers a player to an award slot. A value equal to the slot's value adds
// the player to its holders; a better value (higher, or lower for
// OfferLowest) makes the player the only holder.
void OfferHighest(AwardSlot& slot, int16_t value, int16_t player);
void OfferLowest(AwardSlot& slot, int16_t value, int16_t player);

// Writes the HTML names of an award's holders, joined by ", ", with no line
// end: each name straight from the player table.
void WriteHolderNames(TextWriter& page, const LevelTables& tables, const AwardSlot& slot);

// True when the holders' HTML names joined by ", " spell exactly `text`.
bool HolderNamesAre(const LevelTables& tables, const AwardSlot& slot, std::string_view text);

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

// Writes one page line `head` + the HTML name of player p + `tail`. The name
// is written where it is held rather than copied into a line of its own: a
// name can be many megabytes long.
inline void WriteNameLine(TextWriter& page, std::string_view head, const LevelTables& tables,
                          int p, std::string_view tail) {
  page.Write(head);
  page.Write(HtmlName(tables, p));
  page.WriteLine(tail);
}

// The kill counts of killers and victims 0..P under weapons 0..W, read
// without a check on each access: making the view proves once that the
// kill matrix holds them all (failure 9 when it does not).
class KillCounts {
 public:
  KillCounts(const LevelTables& tables, int P, int W);

  // The counts of `killer` with `weapon`, indexed by victim 0..P.
  const int16_t* Victims(int killer, int weapon) const {
    return base_ + (static_cast<size_t>(killer) * weapon_stride_ + weapon) * killer_stride_;
  }

 private:
  const int16_t* base_;
  size_t weapon_stride_;  // weapons per killer in the matrix
  size_t killer_stride_;  // victims per (killer, weapon)
};

enum class NumberForm { kBare, kPrint };

// Writes one page line: `head`, `value` in bare or print form, `tail` and
// CR LF, formed in place in the page's buffer.
inline void WriteNumberLine(TextWriter& page, std::string_view head, int64_t value, NumberForm form,
                            std::string_view tail) {
  // Sign position, 20 digits, trailing blank, CR LF.
  constexpr size_t kNumberRoom = 1 + 20 + 1 + 2;
  const size_t size = head.size() + tail.size() + kNumberRoom;
  if (size > TextWriter::kRoomLimit) {
    std::string long_line(head);
    if (form == NumberForm::kPrint) {
      AppendIntPrint(long_line, value);
    } else {
      AppendIntBare(long_line, value);
    }
    long_line += tail;
    page.WriteLine(long_line);
    return;
  }
  char* out = page.Room(size);
  std::memcpy(out, head.data(), head.size());
  out += head.size();
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  if (form == NumberForm::kPrint) *out++ = value < 0 ? '-' : ' ';
  out = std::to_chars(out, out + 20, magnitude).ptr;
  if (form == NumberForm::kPrint) *out++ = ' ';
  std::memcpy(out, tail.data(), tail.size());
  out += tail.size();
  *out++ = '\r';
  *out++ = '\n';
  page.Commit(out);
}

}  // namespace fragsum
