// Weak defaults of the scene steps that are not in this build yet. Each does
// nothing: the build's layers stay as the earlier steps left them. A step
// that lands deletes its default here (a weak definition in a static library
// can hide the real one).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "console/le_bytes.h"
#include "zan/data/game_state.h"
#include "zan/lift/lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

#define WEAK __attribute__((weak))

namespace zan::zan_focus_detail {

WEAK void SceneBuild::cell_setup() {}
WEAK void SceneBuild::roofs_and_shade() {}
WEAK void SceneBuild::setup_lamps() {}
// No terrain drawn: the layers are sized and empty.
WEAK void SceneBuild::terrain_pass() { reset_terrain_layers(width, height, screen_y, origin_y, 0); }
WEAK void SceneBuild::glow_pass() {}
WEAK void SceneBuild::lamp_and_window_light() {}
WEAK void SceneBuild::roofs_pass() {}
WEAK void SceneBuild::roof_boxes_keep() {}
WEAK void SceneBuild::model_pass() {}
WEAK void SceneBuild::propbase_pass() {}
WEAK void SceneBuild::cutouts_pass() {}
WEAK void SceneBuild::bg1_shapes_pass() {}
WEAK void SceneBuild::spread_pass() {}

// Cell queries: no prop classes, no heights.
WEAK int SceneBuild::record_prop_kind(int) { return 0; }
WEAK int SceneBuild::cell_height(int, int, uint8_t* prop_flag) {
  if (prop_flag) *prop_flag = 0;
  return -1;
}

}  // namespace zan::zan_focus_detail

namespace zan {

// Lighting tables: no evening room.
WEAK const EveningRoomRecord* knob_evening_room() { return nullptr; }

// Window light: no torch, no lit windows.
WEAK const WindowTorch* window_torch() { return nullptr; }
WEAK void window_torch_flicker(const WindowTorch*, float* a, float* b, float* c) { *a = *b = *c = 0.0f; }
WEAK bool map_has_lit_windows() { return false; }

// Lighting knobs: an unlit map at full lamp strength.
WEAK float knob_indoor_dark() { return 0.0f; }
WEAK float knob_indoor_lamp() { return 1.0f; }

// Shading: no groups; casters do nothing.
WEAK void scene_props_keep(std::vector<PropGroup>& out, int, int, PropsKeepState&) { out.clear(); }
WEAK void cover_shade(int, int, int, int, int, int) {}
WEAK void cast_prop_shadows(int, int, int, int, int, int) {}
WEAK void unit_lamp_shadows(int, int, int, int, int, int) {}
WEAK void unit_ao(int, int, int, int, int, int) {}
WEAK void unit_glow(int, int, int, int, int, int) {}
WEAK void window_sun_shadows(int, int, int, int, int, int) {}
WEAK void viewer_cell_flags(int, uint8_t* out) { std::fill(out, out + 96 * 96, uint8_t{0}); }

// Lifting: no sprite picture to lift, no bodies, nothing in window light.
WEAK void classify_oam_objects(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int, int, uint8_t, int,
                               int, int32_t*, int32_t*, uint8_t*, uint8_t*) {}
WEAK void mark_ice_sprite_pixels(const uint8_t*, int width, int height, int, int) {
  g_layer_ice.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)), 0);
}
WEAK void lift_sprites(const uint8_t*, int, int, int, int, int, int, const UnitPlace*, int, int) {
  g_lift_skipped = true;
  g_blocks_present = false;
}
WEAK void lift_props_and_walls(const uint8_t*, int, int, bool, bool, int, int, int, int) {}
WEAK void over_grow_blocks(const uint8_t*, int, int) {}
WEAK void blocks_under_units(const uint8_t*, int, int, bool, bool) {}
WEAK void lift_pixels_to_blocks(const int32_t*, const int32_t*, const std::vector<uint32_t>&, int, int) {}
WEAK void lift_window_memo(int, int, int, int, int, int, float, float, const zan_focus_detail::HeightSampler*,
                           uint32_t) {}
WEAK void godrays_units(int, int, int, int, int, int, float, float, const zan_focus_detail::HeightSampler*) {
  g_units_in_window_light = 0;
}
WEAK float lamp_visibility_at(const zan_focus_detail::SceneBuild&, int, float, float, float) { return 1.0f; }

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
