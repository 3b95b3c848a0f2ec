// What the frame driver asks of the perspective warp: the camera, the
// renderers it puts into the scene-renderer slot, and the overscan and
// per-row reach the camera needs.
#pragma once
#include <atomic>
#include <cstdint>

namespace zan {

struct ScenePixels;

// Lines of the per-row reach table: the view's height plus the overscan
// above and below it never exceeds this.
constexpr int kWarpRowTrimLines = 512;
extern uint8_t g_warp_row_trim[kWarpRowTrimLines];

// Chains the spell-camera trace into the runtime's function-entry hook,
// once per process; the trace calls the hook it replaced first.
void install_spell_camera_trace();
void spell_camera_trace(uint32_t pc);
// Once a frame on the emulation thread: hold counters, strike blend, eased
// look and the sun stick.
void update_camera_look(bool perspective);
// True while the strike camera's hold counter runs.
bool strike_camera_hold();
// Strike blend above 0 or the strike flag set; a spell-camera counter runs.
bool strike_camera_on();
bool spell_camera_on();
// The warp renderer, resp. the flat grid, is in the scene-renderer slot.
bool warp_frame_hook_on();
bool flat_grid_hook_on();
// Takes this frame's camera snapshot (strike blend, look yaw and pitch),
// and the snapshot's values: the blend 0..1, the yaw (false) or pitch (true).
void snapshot_camera_look();
float snap_strike_blend();
float snap_look_angle(bool pitch);
// The snapshot as the under-unit marks read it, once a pass: filled with the
// real accessors; tests turn the camera with ScopedCalls
// (runtime/scoped_calls.h).
struct CameraSnapCalls {
  float (*strike_blend)();
  float (*look_angle)(bool pitch);
};
CameraSnapCalls& camera_snap_calls();
// Install or remove the warp-frame / flat-grid renderer.
void set_warp_frame_hook(bool on);
void set_flat_grid_hook(bool on);
// Fills overscan[4] (left, right, top, bottom) the camera needs.
void warp_overscan(int view_width, int view_height, int* overscan);
// Fills the per-row reach table; false before the first warp frame. A reach
// that does not fit a byte is stored as 255, which the graphics unit reads
// as "no trim".
bool warp_row_trim(int view_width, int view_height, const int* overscan, uint8_t* table, int total_lines);

// Projection numbers of one camera state.
struct CameraConstants {
  float K;      // perspective constant
  float pitch;  // vertical squeeze
  float zoom;   // 1..2.5
  float shift;  // horizontal shift of the centre in pixels
};
CameraConstants persp_camera_constants(float strike_blend, float yaw, float pitch, float half_width,
                                       float half_height);
// The camera states of the next frames: 1 record while the camera rests,
// else 10 (blend -2/14..+2/14, each with the current look and its target).
int camera_samples(float half_width, float half_height, CameraConstants out[10]);
// The pan offset of the frame from the game's camera scroll (renderer thread).
void pan_smooth(const ScenePixels& scene, float* dx, float* dy);

// Camera state shared by the emulation thread (writer) and the renderer
// (reader): each value is read and written whole.
inline std::atomic<float> g_strike_blend{0.0f};
inline std::atomic<bool> g_strike_on{false};
inline std::atomic<float> g_look_yaw{0.0f}, g_look_pitch{0.0f};
inline std::atomic<float> g_look_yaw_target{0.0f}, g_look_pitch_target{0.0f};
inline std::atomic<int32_t> g_spell_hold{0};
inline std::atomic<float> g_camera_snap[3] = {};  // strike blend, look yaw, look pitch

// The renderer's reference height (renderer thread, read by the row trim).
inline std::atomic<float> g_yref{0.0f};
inline std::atomic<bool> g_yref_ready{false};

namespace warp_camera_detail {
// Every camera, margin and pan state back to its start (the install
// once-flag and the chained hook included).
void reset_for_tests();
int32_t strike_hold();
int32_t cast_hold();
}  // namespace warp_camera_detail

// The game layer drew its own rain / snow in the last warp frame, and the
// rain / snow mock-up switch is on; the sprite hooks then hide the game's
// drops.
bool rain_shown();
bool snow_shown();
bool rain_mockup_on();
bool snow_mockup_on();

}  // namespace zan
