// What the scene pixels fill reads of the lift code, the sprite
// classification, the built-in models, the lamps and the window light: the
// frame's lifted blocks with their atlas, the per-pixel layers those steps
// write with the flags that say they were written this frame, their lists,
// and the window and shutter getters. A step that did not run this frame
// leaves its layers empty and its flags clear. The lifted
// blocks themselves (g_scene_blocks, g_blocks_present, the atlas sizes) and
// the shutter's openness are in zan/scene.h, the ice sprite mask
// (mark_ice_sprite_pixels into g_layer_ice_sprite) in zan/lift/lift.h, the
// sprite parts in zan/lift/oam_parts.h, the sea foam
// in zan/lift/sea_foam.h and the far backdrop in zan/lift/far_share.h.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "zan/lift/oam_parts.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"

namespace zan {

// One corrected pixel of the capture's under picture.
struct UnderPatch {
  uint32_t index;
  uint8_t r, g, b, spare;
};
static_assert(sizeof(UnderPatch) == 8, "an under patch is 8 bytes");

inline std::vector<uint8_t> g_layer_oam_marks;  // units over marked cells
inline bool g_oam_marks_present = false;

// Lamp light: per-lamp tables in the build's lamp order.
inline bool g_lamp_light_on = false;  // glow made this frame
inline float g_lamp_brightness[32] = {};
inline uint8_t g_lamp_kind[32] = {};
inline float g_lamp_screen_x[32] = {};
inline float g_lamp_screen_y[32] = {};
inline float g_lamp_lean_sx[32] = {};
inline float g_lamp_lean_sy[32] = {};
inline uint32_t g_lamp_set_key = 0;

// Flame cards placed this frame: (x, y, z).
inline std::vector<std::array<float, 3>> g_flame_points;

// Lift code results.
inline std::vector<uint8_t> g_layer_under_mark;
inline std::vector<uint8_t> g_layer_under_owner;
inline bool g_under_marks_present = false;
inline std::vector<uint8_t> g_layer_bg0_group;
inline bool g_fire_actor_present = false;
inline float g_fire_actor_x = 0.0f;
inline float g_fire_actor_row = 0.0f;
inline std::vector<uint8_t> g_layer_fire_logs;
inline bool g_fire_logs_present = false;
inline std::vector<uint8_t> g_layer_card;
inline bool g_card_pixels_present = false;
inline std::vector<uint8_t> g_layer_lift_window_pool;
inline std::vector<uint8_t> g_layer_lift_window_haze;
inline bool g_lift_window_present = false;
inline std::vector<uint8_t> g_layer_lift_overlap;
inline bool g_lift_overlap_present = false;
inline std::vector<UnderPatch> g_lift_under_patches;
inline std::vector<UnderPatch> g_model_behind_colours;
inline std::vector<UnderPatch> g_roof_under_patches;
inline const void* g_falls_record = nullptr;
inline bool g_ground_ao_saved = false;  // g_layer_ground_ao holds this frame's

// Units' light from the atlas pass (per block-atlas pixel).
inline bool g_units_glow_any = false;
// Window light on the unit cards (godrays_units), per frame and per atlas
// pixel; the own light's copies are in zan/scene.h.
inline std::vector<uint8_t> g_layer_unit_window_sun;
inline std::vector<uint8_t> g_layer_unit_window_haze;
inline std::vector<uint8_t> g_atlas_unit_window_sun;
inline std::vector<uint8_t> g_atlas_unit_window_haze;
inline bool g_unit_godrays_present = false;

// Window light (the pool, its flag and the own light in
// zan/lift/window_light.h).
inline std::vector<uint8_t> g_layer_window_haze;
inline std::vector<uint8_t> g_layer_window_glow;
inline std::vector<uint8_t> g_layer_own_haze;
inline float g_window_godray_factor = 1.0f;

bool lift_props_on();
bool lift_walls_on();
// The two lift switches as the passes read them: tests put their own in
// place with ScopedCalls (runtime/scoped_calls.h).
struct LiftSwitchCalls {
  bool (*props_on)();
  bool (*walls_on)();
};
LiftSwitchCalls& lift_switch_calls();
bool falls_on();
bool is_ice_sprite_tile(uint16_t attr2);

}  // namespace zan
