// The built-in light of indoor and night maps: how dark a map is and how
// strong its lamps are (with the evening room of map 77), pools of light,
// the dark cover of map 91, and the lamp palettes that make a map's art glow
// warm under lamplight, following the game's palette fades. The lookups read
// the current map through the scene getters (capture or live by the calling
// thread's g_use_capture).
#pragma once
#include <cstdint>

#include "zan/scene/scene_getters.h"

namespace zan {

struct DarkMapRow {
  int32_t map;
  float darkness;    // ambient light indoors, 0..1
  float lamp_level;
  float reach;       // factor on the glow radius of pot lamps
};
static_assert(sizeof(DarkMapRow) == 16);

static_assert(sizeof(EveningRoomRecord) == 20);

// An ellipse of light about a centre (world x, z), full inside the soft
// fraction of its radii; its plane is shifted by 8 x lift rows.
struct DarkPoolRow {
  int32_t map;
  float centre_x, centre_z;
  float radius_x, radius_z;
  float light;
  float soft;
  int32_t lift;
};
static_assert(sizeof(DarkPoolRow) == 32);

// Pixels whose two diagonal coordinates lie strictly between the bounds and
// whose height is below the limit are darkened to `light`, fading back over
// `edge` toward the second high bound.
struct DarkCoverRecord {
  int32_t map;
  float low_a, low_b;
  float high_a, high_b;
  float height_limit;
  float light;
  float edge;
};
static_assert(sizeof(DarkCoverRecord) == 32);

// A colour of the map's art (RGB555, red in the low bits) and its lamp colour.
struct LampPaletteRow {
  int32_t map;
  uint16_t from, to;
};
static_assert(sizeof(LampPaletteRow) == 8);

extern const DarkMapRow kDarkMaps[30];
extern const EveningRoomRecord kEveningRoom;
extern const DarkPoolRow kDarkPools[2];
extern const DarkCoverRecord kDarkCover;
extern const LampPaletteRow kLampPalettes[62];

// A lamp-palette table: 32768 entries by RGB555 colour, each -1 (no lamp
// colour) or 0x00BBGGRR.
constexpr int kLampPaletteEntries = 32768;

// With knob_evening_room, knob_indoor_dark and knob_indoor_lamp (declared
// beside the other knobs):
const DarkMapRow* knob_dark_map();
const DarkPoolRow* knob_dark_pool();
const DarkCoverRecord* knob_dark_cover();
const int32_t* knob_lamp_palette(int map);
// `palette` is the frame's 256-colour BG palette (512 bytes, RGB555 little
// endian) or null. Called from the scene build's thread only.
const int32_t* lamp_palette_for_frame(int map, const uint8_t* palette);
float knob_lamp_palette_from();

namespace lighting_detail {
// The lamp-palette state back to its start (tests).
void reset_lamp_palettes_for_tests();
// How often the faded table was rebuilt (tests, benchmarks).
uint64_t faded_rebuilds();
}  // namespace lighting_detail

}  // namespace zan
