// Weak defaults of the game-layer features the frame driver calls that are
// not in this build yet, each declared in its owner's header. None fakes a
// result: a step or installer does nothing, a query gives the answer for
// "nothing there", and a graphics-unit callback answers "draw as the console
// would". A feature that lands deletes its defaults here (a weak definition
// in a static library can hide the real one).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zan/capture/capture.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/actions.h"
#include "zan/hooks/ghost.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/a7_decode.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/tile_edit.h"
#include "zan/versus/versus.h"
#include "zan/warp/warp.h"

#define WEAK __attribute__((weak))

namespace zan {

// Unit records and lists.
WEAK void sheet_probe_frame() {}
WEAK void unit_list_frame(uint32_t) {}
WEAK void shop_buy_install() {}
WEAK bool shop_buy_waiting() { return false; }

// Scene pixels: no shading, nothing lifted, no focus hook.
WEAK bool scene_shading_on() { return false; }
WEAK bool lift_on() { return false; }
WEAK void set_focus_hook(bool) {}

// The sun without per-map records, sunset or turns: the settings'
// elevation (45 with cast shadows off) toward the default direction, with
// the user's tilt and turn.
namespace {
float default_elevation() {
  const float degrees = settings_sun_degrees();
  return degrees > 0.0f ? degrees : 45.0f;
}
float tilted_elevation() { return std::clamp(default_elevation() + g_persp_sun_tilt, 5.0f, 175.0f); }
}  // namespace
WEAK float sun_elevation() { return default_elevation(); }
WEAK void sun_direction(float* x, float* z) {
  const float length = std::sqrt(0.585f * 0.585f + 0.811f * 0.811f);
  float dx = 0.585f / length, dz = -0.811f / length;
  if (g_persp_sun_turn != 0.0f) {
    const float a = g_persp_sun_turn * 3.1415927f / 180.0f;
    const float s = std::sin(a), c = std::cos(a);
    const float rx = dx * c - dz * s, rz = dx * s + dz * c;
    dx = rx;
    dz = rz;
  }
  *x = dx;
  *z = dz;
}
WEAK float shadow_elevation() {
  const float e = tilted_elevation();
  return std::min(std::min(180.0f - e, e), g_persp_sun_tilt == 0.0f ? 85.0f : 89.0f);
}
WEAK void shadow_direction(float* x, float* z) {
  sun_direction(x, z);
  if (tilted_elevation() > 90.0f) {
    *x = -*x;
    *z = -*z;
  }
}
WEAK float sun_elevation_clamped() { return tilted_elevation(); }
WEAK float sun_drop() { return 0.0f; }
WEAK int sun_turn() { return 1; }

// Perspective warp: no camera and no renderer; the overscan stays as the
// caller set it (none).
WEAK uint8_t g_warp_row_trim[kWarpRowTrimLines] = {};
WEAK void install_spell_camera_trace() {}
WEAK void update_camera_look(bool) {}
WEAK bool strike_camera_hold() { return false; }
WEAK bool strike_camera_on() { return false; }
WEAK bool spell_camera_on() { return false; }
WEAK bool warp_frame_hook_on() { return false; }
WEAK bool flat_grid_hook_on() { return false; }
WEAK void snapshot_camera_look() {}
WEAK float snap_strike_blend() { return 0.0f; }
WEAK float snap_look_angle(bool) { return 0.0f; }
WEAK void set_warp_frame_hook(bool) {}
WEAK void set_flat_grid_hook(bool) {}
WEAK void warp_overscan(int, int, int*) {}
WEAK bool warp_row_trim(int, int, const int*, uint8_t*, int) { return false; }
WEAK bool rain_shown() { return false; }
WEAK bool snow_shown() { return false; }
WEAK bool rain_mockup_on() { return false; }
WEAK bool snow_mockup_on() { return false; }

// Page painter: no A7 decoder, so the game decodes its own streams.
WEAK bool a7_decode(const uint8_t*, size_t, uint32_t, uint32_t, std::vector<uint8_t>*) { return false; }

// In-game menu: it never holds the game and draws nothing.
WEAK void menu_install_hooks() {}
WEAK void menu_test_frame() {}
WEAK void menu_hold_frame() {}
WEAK int menu_holds_game() { return 0; }
WEAK int menu_frame_overlay(MenuPicture*, int, int32_t, int32_t) { return 0; }
WEAK bool menu_art_window(uint32_t*, int, int, int, int, int, int) { return false; }
WEAK int menu_art_text(uint32_t*, int, int, const char*, int, int) { return 0; }
WEAK int menu_art_text_width(const char*) { return 0; }

// Versus play, the computer army and the numbered states.
WEAK void states_install() {}
WEAK void ai_army_install() {}
WEAK void vs_bot_install() {}
WEAK void vs_install() {}
WEAK void states_test_frame() {}
WEAK void ai_army_frame(uint32_t) {}
WEAK void vs_bot_frame(uint32_t) {}
WEAK void vs_frame() {}

}  // namespace zan
