// The sun of the scene being built: where it stands and how dark cast
// shadows are. Stateless queries over the current scene, read through the
// scene getters, so a thread that reads the frame capture (g_use_capture)
// sees the captured frame and any other thread the live game. Safe on any
// thread: the switches are read once under the statics' own guard and the
// override slots are per thread.
#pragma once
#include <cstdint>

namespace zan {

struct SunRecord {
  int32_t map;
  float elevation;     // degrees above the horizon
  float dir_x, dir_z;  // toward the sun on the ground; not of unit length
};

// The built-in per-map suns, searched in order (first match wins).
inline constexpr int kSunRecordCount = 19;
extern const SunRecord kSunRecords[kSunRecordCount];

// Set to 1 by the roofs-and-shade step around one shadow_slope call to learn
// the slope of the next sunset step (for the shadow map built ahead).
inline thread_local int32_t g_sun_steps_ahead = 0;

// The map's sun: the tile editor's override, the evening room's, or the
// built-in row; null without a map or a row. A pointer to an override stays
// valid until the next call on the same thread.
const SunRecord* map_sun_record();
int sun_turn();                 // 1..999
float sun_drop();               // degrees dropped with the turns
float sun_elevation();          // degrees, before the user's tilt
float sun_elevation_clamped();  // with the tilt, 5..175
float shadow_elevation();       // folded past the zenith, at most 89
float shadow_slope();           // tan(shadow_elevation)
float shadow_strength();        // 0..1
void sun_direction(float* x, float* z);     // unit vector toward the sun
void shadow_direction(float* x, float* z);  // reversed past the zenith

// The sun as the sun offsets and the evening strength ask it, once a request
// or a frame: filled with the real queries above; tests set the sun with
// ScopedCalls (runtime/scoped_calls.h).
struct SunModelCalls {
  int (*turn)();
  float (*drop)();
  float (*elevation)();
  float (*elevation_clamped)();
  float (*shadow_elevation)();
  void (*direction)(float* x, float* z);
  void (*shadow_direction)(float* x, float* z);
};
SunModelCalls& sun_model_calls();

struct TileEditSun;
struct EveningRoomRecord;
struct WindowTorch;

// What the sun model asks of the tile editor, the lighting tables and the
// window light, a few times a frame: filled with the real ones; tests
// script them with ScopedCalls.
struct SunModelNeighbours {
  bool (*tile_edit_sun)(int map, TileEditSun* out);
  const EveningRoomRecord* (*knob_evening_room)();
  bool (*map_has_lit_windows)();
  const WindowTorch* (*window_torch)();
  void (*window_torch_flicker)(const WindowTorch* torch, float* o1, float* o2, float* o3);
};
SunModelNeighbours& sun_model_neighbours();

}  // namespace zan
