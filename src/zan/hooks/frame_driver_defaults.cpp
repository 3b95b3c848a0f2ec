// Weak defaults of the game-layer features the frame driver calls that are
// not in this build yet, each declared in its owner's header. None fakes a
// result: a step or installer does nothing, a query gives the answer for
// "nothing there", and a graphics-unit callback answers "draw as the console
// would". A feature that lands deletes its defaults here (a weak definition
// in a static library can hide the real one).
#include <cstdint>

#include "zan/capture/capture.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/actions.h"
#include "zan/hooks/auto_win.h"
#include "zan/hooks/cutscene_staging.h"
#include "zan/hooks/debug_probes.h"
#include "zan/hooks/fast_actions.h"
#include "zan/hooks/fast_load.h"
#include "zan/hooks/frame_diagnostics.h"
#include "zan/hooks/ghost.h"
#include "zan/hooks/hd_audio.h"
#include "zan/hooks/rumble.h"
#include "zan/hooks/stick_cursor.h"
#include "zan/menu/menu.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/tile_edit.h"
#include "zan/versus/versus.h"
#include "zan/warp/warp.h"

#define WEAK __attribute__((weak))

namespace zan {

// Unit records and lists.
WEAK void set_rom_image(const uint8_t*, uint32_t) {}
WEAK void sheet_probe_frame() {}
WEAK void unit_list_frame(uint32_t) {}
WEAK void shop_buy_install() {}
WEAK void song_tie_install() {}
WEAK bool acting_unit_in_action() { return false; }
WEAK bool objy_rule_applies(uint32_t) { return false; }

// Scene capture: nothing is captured.
WEAK void capture_frame() {}
WEAK void set_view_scroll(uint16_t, uint16_t) {}

// Scene pixels: no shading, nothing lifted, no focus hook.
WEAK bool scene_shading_on() { return false; }
WEAK bool lift_on() { return false; }
WEAK void set_focus_hook(bool) {}

// Perspective warp: no camera and no renderer; the overscan stays as the
// caller set it (none).
WEAK uint8_t g_warp_row_trim[kWarpRowTrimLines] = {};
WEAK void install_spell_camera_trace() {}
WEAK void update_camera_look(bool) {}
WEAK bool strike_camera_hold() { return false; }
WEAK void set_warp_frame_hook(bool) {}
WEAK void set_flat_grid_hook(bool) {}
WEAK void warp_overscan(int, int, int*) {}
WEAK bool warp_row_trim(int, int, const int*, uint8_t*, int) { return false; }
WEAK bool rain_shown() { return false; }
WEAK bool snow_shown() { return false; }
WEAK bool rain_mockup_on() { return false; }
WEAK bool snow_mockup_on() { return false; }

// In-game menu: it never holds the game and draws nothing.
WEAK void menu_install_hooks() {}
WEAK void menu_test_frame() {}
WEAK void menu_hold_frame() {}
WEAK int menu_holds_game() { return 0; }
WEAK int menu_frame_overlay(MenuPicture*, int, int32_t, int32_t) { return 0; }

// Versus play, the computer army and the numbered states.
WEAK void states_install() {}
WEAK void ai_army_install() {}
WEAK void vs_bot_install() {}
WEAK void vs_install() {}
WEAK void states_test_frame() {}
WEAK void ai_army_frame(uint32_t) {}
WEAK void vs_bot_frame(uint32_t) {}
WEAK void vs_frame() {}

// Game hooks of later features.
WEAK void gulls_install() {}
WEAK void gulls_set_margin(int) {}
WEAK void gulls_frame() {}
WEAK void rumble_install() {}
WEAK void rumble_tick() {}
WEAK void rumble_frame(const uint8_t*) {}
WEAK void stick_cursor_install() {}
WEAK void auto_win_install() {}
WEAK void auto_win_frame() {}
WEAK void fast_load_install() {}
WEAK void fast_load_frame() {}
WEAK void fast_load_save_memo() {}
WEAK void fast_actions_install() {}
WEAK void ghost_install() {}
WEAK void terrain_probe_install(const uint8_t*, uint32_t) {}
WEAK void debug_probes_frame(uint64_t) {}
WEAK void ws_register_probe(const FrameInfo&) {}
WEAK void frame_diagnostics(const FrameInfo&) {}
WEAK void actions_install() {}
WEAK void viewer_frame() {}
WEAK void sound_place_frame() {}

// Tile editor and edit panel.
WEAK void tile_edit_install() {}
WEAK void tile_edit_frame(uint32_t) {}
WEAK void edit_panel_frame(uint32_t) {}

}  // namespace zan
