// The coding of held effects: the fixed little-endian form of a progress
// line, and how far a file written ahead had come, in order among the rest,
// the same from memory and from the spill file.
#include "base/held_effects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/little_endian.h"

namespace fragsum {
namespace {

TEST(HeldEffectsTest, ProgressLineHasAFixedLittleEndianForm) {
  char bytes[kHeldProgressSize];
  EncodeProgress(HeldProgress{0x0102, 1.0f}, bytes);
  EXPECT_EQ(std::string(bytes, sizeof bytes), std::string("\x02\x01\x00\x00\x80\x3f", 6));
  for (const HeldProgress& p : {HeldProgress{0, 0.0f}, HeldProgress{-1, 1e7f},
                                HeldProgress{32767, 16777216.0f}, HeldProgress{5, 0.1f}}) {
    EncodeProgress(p, bytes);
    const HeldProgress back = DecodeProgress(std::string_view(bytes, sizeof bytes));
    EXPECT_EQ(back.level, p.level);
    EXPECT_EQ(back.line, p.line);
  }
}

// What ForEach gives, one text an effect: "kind:bytes", kShown as its number.
std::vector<std::string> Effects(const HeldEffects& held) {
  std::vector<std::string> seen;
  held.ForEach([&](HeldSink, EffectKind kind, std::string_view bytes) {
    if (kind == EffectKind::kShown) {
      seen.push_back("shown:" + std::to_string(GetU64(bytes.data())));
    } else {
      seen.push_back(std::to_string(static_cast<int>(kind)) + ":" + std::string(bytes));
    }
  });
  return seen;
}

TEST(HeldEffectsTest, HowFarAFileWrittenAheadCameStandsBeforeTheNextEffect) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in memory");
    HeldEffects held;
    if (spill) held.SpillInto(&dir, 16);
    uint64_t written = 10;  // the header, before the tracking begins
    held.TrackShown(HeldSink::kPage, [&] { return written; });
    held.Add(HeldSink::kOut, EffectKind::kWriteLine, "a");  // nothing written since
    written = 25;
    held.Add(HeldSink::kOut, EffectKind::kWriteLine, "b");
    held.Add(HeldSink::kRun, EffectKind::kStopPoint, {});  // unchanged: no mark
    written = 40;
    held.Add(HeldSink::kPage, EffectKind::kClose, {});
    held.TrackShown(HeldSink::kPage, nullptr);
    written = 99;
    held.Add(HeldSink::kOut, EffectKind::kWriteLine, "c");
    EXPECT_EQ(held.Spilled(), spill);
    const std::vector<std::string> expected = {"6:a", "shown:25", "6:b", "7:", "shown:40", "2:", "6:c"};
    EXPECT_EQ(Effects(held), expected);
  }
}

}  // namespace
}  // namespace fragsum
