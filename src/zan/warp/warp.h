// What the frame driver asks of the perspective warp: the camera, the
// renderers it puts into the scene-renderer slot, and the overscan and
// per-row reach the camera needs.
#pragma once
#include <cstdint>

namespace zan {

// Lines of the per-row reach table: the view's height plus the overscan
// above and below it never exceeds this.
constexpr int kWarpRowTrimLines = 512;
extern uint8_t g_warp_row_trim[kWarpRowTrimLines];

// Chains the spell-camera trace into the runtime's instruction trace once.
void install_spell_camera_trace();
void update_camera_look(bool perspective);
// True while the strike camera's hold counter runs.
bool strike_camera_hold();
// Install or remove the warp-frame / flat-grid renderer.
void set_warp_frame_hook(bool on);
void set_flat_grid_hook(bool on);
// Fills overscan[4] (left, right, top, bottom) the camera needs.
void warp_overscan(int view_width, int view_height, int* overscan);
// Fills the per-row reach table; false before the first warp frame.
bool warp_row_trim(int view_width, int view_height, const int* overscan, uint8_t* table, int total_lines);

// The game layer drew its own rain / snow in the last warp frame, and the
// rain / snow mock-up switch is on; the sprite hooks then hide the game's
// drops.
bool rain_shown();
bool snow_shown();
bool rain_mockup_on();
bool snow_mockup_on();

}  // namespace zan
