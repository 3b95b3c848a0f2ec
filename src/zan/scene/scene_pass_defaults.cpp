// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include <atomic>
#include <cstdint>

#include "console/le_bytes.h"
#include "zan/data/game_state.h"
#include "zan/scene/scene_build.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

WEAK void SceneBuild::cell_setup() {}
WEAK void SceneBuild::roofs_and_shade() {}
WEAK void SceneBuild::setup_lamps() {}
WEAK void SceneBuild::terrain_pass() {}
WEAK void SceneBuild::glow_pass() {}
WEAK void SceneBuild::lamp_and_window_light() {}
WEAK void SceneBuild::roofs_pass() {}
WEAK void SceneBuild::roof_boxes_keep() {}
WEAK void SceneBuild::model_pass() {}
WEAK void SceneBuild::propbase_pass() {}
WEAK void SceneBuild::cutouts_pass() {}
WEAK void SceneBuild::bg1_shapes_pass() {}
WEAK void SceneBuild::spread_pass() {}
WEAK void SceneBuild::proplight_pass() {}
WEAK void SceneBuild::atlas_pass() {}
WEAK void SceneBuild::rest_pass() {}

}  // namespace zan::zan_focus_detail

namespace zan {

// The unit lookup of the scene pixels code, to its contract, so the battle
// readers answer before that code lands; the table must lie in EWRAM.
WEAK uint32_t find_unit_record(const uint8_t* ewram, uint32_t first, int x, int z, uint32_t skip,
                               bool need_in_use) {
  constexpr uint32_t kBase = 0x02000000, kEnd = 0x02040000;
  if (!ewram || first < kBase || uint64_t{first} + kBattleEntryCount * kBattleEntrySize > kEnd) return 0;
  auto u16 = [&](uint32_t a) { return gba::le16(ewram + (a - kBase)); };
  for (uint32_t k = 0; k < kBattleEntryCount; ++k) {
    const uint32_t entry = first + k * kBattleEntrySize;
    if (entry == skip) continue;
    if (need_in_use && ewram[entry + 0x0B - kBase] == 0) continue;
    if (static_cast<int16_t>(u16(entry + 0x10)) != x || static_cast<int16_t>(u16(entry + 0x14)) != z) continue;
    const uint32_t unit = gba::le32(ewram + (entry - kBase));
    if (unit >= kBase && uint64_t{unit} + 104 <= kEnd) return entry;
  }
  return 0;
}

// No card lifting pass: no OBJ y-remap rule.
WEAK std::atomic<uint32_t> g_card_objy_rule{0};

}  // namespace zan
