// The scene getters and knobs. A getter answers from the frame capture when
// the calling thread reads it (g_use_capture) and from the running console
// and the capture's live copies otherwise, so one piece of code runs alike
// on the emulation thread and inside a scene build. A knob is a look
// setting read once from a ZAN_ variable, with a default or a rule on the
// current map.
//
// Every getter tests the flag once and takes its whole answer from one
// side. No getter fails or logs: without a console or a valid capture it
// gives its none answer (null, -1, false, no record).
#pragma once
#include <cstdint>

namespace zan {

// The built-in evening of map 98.
struct EveningRecord {
  int32_t map;
  float strength;
  float grade;
  float reserved[2];
};

// The built-in sunset of map 102.
struct SunsetRecord {
  int32_t map;
  float final_elevation;  // degrees
  int32_t length;         // frames
  float evening_strength;
  float grade_strength;
  float sky_strength;
  int32_t trigger;  // a battle unit's sprite byte that starts the sunset
  int32_t reserved0;
  int32_t storm_easing;  // frames
  int32_t reserved1;
};

const uint8_t* scene_ewram();  // 0x40000 bytes, or null
const uint8_t* scene_iwram();  // 0x8000 bytes, or null
int scene_map_id();            // -1 none
// The capture's serial, on every thread.
uint32_t scene_frame_serial();
// a - b on the circle of 256: the low 8 bits sign-extended.
int scroll_delta8(int a, int b);
float scene_persp_sun_tilt();
float scene_persp_sun_turn();
// While set, the tilt and turn (in that order) that the two getters above
// answer on this thread: the roofs-and-shade step asks the sun of a coming
// frame through it.
inline thread_local const float* g_sun_offsets_ahead = nullptr;
float scene_weather();
bool scene_indoor();
float scene_sunset_amount();  // -1 no sunset on this map
float scene_sunset_light();
bool scene_map_wet_floor();
bool scene_map_no_look();
bool scene_map_small_look();
const EveningRecord* scene_evening_record();
const SunsetRecord* scene_sunset_record();
bool scene_sunset_storm_blend();
float scene_evening();
// The sun circling on rain_rises maps in weather; writes its angle (0..360
// degrees) when `angle` is not null.
bool scene_circle_sun(float* angle);

// The evening room of map 77 (its sun is the room's while it applies).
struct EveningRoomRecord {
  int32_t map;
  float darkness;
  float sun_elevation;  // degrees
  float sun_dir_x, sun_dir_z;
};
// The evening-room record while it applies, else null.
const EveningRoomRecord* knob_evening_room();
// The ambient light indoors, 0..1 (1 outdoors and on lit maps).
float knob_indoor_dark();
// The lamp strength indoors.
float knob_indoor_lamp();
// A darkened map's lamp pool and cover (zan/scene/lighting_tables.h).
struct DarkPoolRow;
struct DarkCoverRecord;

float knob_glow();
const DarkPoolRow* knob_dark_pool();
const DarkCoverRecord* knob_dark_cover();
float knob_lamp_palette_from();
// The map's lamp palette matched to the frame's palette, or null.
const int32_t* lamp_palette_for_frame(int map, const uint8_t* palette);
float knob_glow_radius();
float knob_ao();
float knob_bump_sun();
bool knob_night_ship(int map);
// Whether a pass cache stores its result.
bool knob_cache_store_twice(bool decided, bool may);

}  // namespace zan
