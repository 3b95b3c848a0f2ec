// The scene pixels record: everything the warp renderer's passes need to
// know about one presented frame besides its picture. The frame callback
// zeroes a record, sets its defaults (`set_scene_pixels_defaults`), puts the
// capture's saved pixels back (`restore_saved_pixels`) and fills it
// (`fill_scene_pixels`); it draws only when the fill answers true.
//
// Every pointer is borrowed: from the scene layers, the lift code's lists,
// the capture, built-in tables or buffers kept by the fill. They stay valid
// until the next scene build or the next fill on the same thread. A
// per-pixel layer is handed over only when it holds exactly w x h elements.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct SceneBlock;

// A warm point light (world units); disc_radius is a screen radius, 0 none.
struct FireGlow {
  float x, y, z, radius, strength, disc_radius;
};

// A coloured light of a spell effect; r, g, b scaled so the largest is 1.
struct SpellLight {
  float x, y, z, radius, strength, r, g, b;
};

// One ice streak in frame pixels.
struct IceStreak {
  int32_t x, top, bottom;
};

// A lamp of the frame's lamp list: place in map units (x, height, z), its
// reach, power and a second strength, and its colour kind.
struct LampLight {
  float x, height, z, radius, power, factor;
  int32_t kind;
};

// One of the game's two window shapes, in game-screen coordinates: the span
// of each game line (left below right: the line has one) and, when `round`,
// the circle fitted to it.
struct WindowShape {
  uint8_t on, round;
  float cx, cy, radius;
  uint8_t left[160], right[160];
};

// One HUD glow pixel: the layout of the `hud_glow` records.
struct GlowPoint {
  int16_t x, y;
  uint8_t r, g, b, spare;
};
static_assert(sizeof(GlowPoint) == 8, "a glow record is 8 bytes");

struct ScenePixels {
  // Geometry.
  int32_t w, h;
  int32_t ox, oy;
  int32_t kx, ky;
  int32_t vx, vy, vw, vh;
  const int32_t* xz;
  const int32_t* y;
  const uint8_t* surface;
  const uint8_t* sprite;
  const uint8_t* cursor;
  const uint8_t* double_lifted;
  int32_t cursor_depth, cursor_height;
  uint8_t cursor_unit_on;
  uint8_t fall_card_flag, fall_card_on;
  int32_t fall_card_pos[2];
  int32_t fall_card_frame;
  int32_t fall_card_geometry[10];
  int32_t cursor_unit_x, cursor_unit_y;
  int32_t cursor_unit_depth, cursor_unit_height;
  // Reflections.
  const uint8_t* water_mask;  // 0 none, 1 water surface, 2 dry surface
  const uint8_t* ice_mask;
  const uint8_t* ice_top_mask;
  const uint8_t* ice_sprites;
  const IceStreak* ice_streaks;
  int32_t ice_streak_count;
  uint32_t serial;
  // Sky.
  const uint8_t* edge_fade;
  int32_t sky_preset;
  float sky_desat;
  float sky_light;
  float sky_dim_applied;
  float sky_dim;
  float palette_warmth;
  // Lifted blocks and models.
  const uint8_t* lift;
  const uint8_t* under_unit;
  const uint8_t* under_unit_id;
  const uint8_t* bg0_over_group;
  const uint8_t* model_code;
  const uint8_t* model_water;
  int32_t model_flags;
  const uint8_t* recolour_mask;
  const int32_t* recolour_pairs;
  uint32_t recolour_count;
  const uint8_t* falls_model;
  const void* falls_record;
  const uint8_t* far_mask;
  float far_share;
  const uint8_t* unlit_mask;
  const void* foam_list;
  int32_t foam_count;
  const uint8_t* foam_oam;
  float foam_aspect;
  // Light.
  const uint8_t* ao;
  const uint8_t* ground_ao;
  const uint8_t* glow;
  const uint8_t* lamp_id;
  const uint8_t* lamp_pair;
  const uint8_t* lamp_share;
  const float* lamp_gain;
  uint32_t lamp_key;
  const float* lamp_x;
  const float* lamp_y;
  const float* lamp_span;
  const float* lamp_mid;
  const uint8_t* lamp_flag;
  float glow_strength;
  const uint8_t* window_light;
  const void* window_light2;
  float godray_level;
  float godray_colour[3];
  const uint8_t* unit_window_shadow;
  const void* unit_window_shadow2;
  float godray_units;
  float window_colour[3];
  float window_white_cap;
  const void* unit_window_light;
  const void* unit_window_light2;
  uint64_t unit_window_light_size;
  const uint8_t* window_light3;
  float evening;
  float sunset_grade;
  float indoor_dark;
  const uint8_t* fire_logs;
  float fire_logs_shade;
  uint8_t fire_ground_on;
  float fire_x, fire_y;
  float fire_ground[3];
  float dark_pool[7];
  float dark_cover[7];
  const int32_t* lamp_palette;
  float lamp_palette_from;
  float bump_sun;
  uint8_t wet_floor;
  uint8_t wet_floor_map;
  uint8_t wet_floor_own;
  float wet_floor_numbers[6];
  float wet_floor_depth;
  float indoor_lamp;
  const uint8_t* range_mask;
  const uint8_t* lamp_shadow;
  const void* window_memo;
  const void* window_memo2;
  const uint8_t* unit_glow;
  const uint8_t* unit_glow_colour;
  const void* unit_lamp_lit;
  uint64_t unit_lamp_lit_size;
  const void* sun_units;
  const void* sun_units2;
  uint64_t sun_units_size;
  const int32_t* ground_xz;
  const int32_t* ground_y;
  const uint8_t* ground_surface;
  const uint8_t* under;  // 3 bytes a pixel
  const uint8_t* pixel_layers;
  const uint8_t* row_backdrop;  // 3 bytes a row
  // Cell viewer.
  int32_t viewer_cell;
  uint8_t viewer_numbers[16];
  const int16_t* cells;
  const char* viewer_text;  // stored last, with release order
  // Lifted blocks and their atlas.
  const SceneBlock* blocks;
  int32_t block_count;
  const uint8_t* block_atlas;
  const uint8_t* block_atlas_used;
  const uint8_t* block_atlas_blur;
  int32_t block_atlas_width, block_atlas_height, block_atlas_columns;
  // The game's fades and blends.
  float fade_black, fade_white;
  float sprite_darken, sprite_brighten;
  float palette_dim;
  float under_white, backdrop_white;
  float weather_level;
  int32_t weather_step;
  uint8_t circle_window_on;
  float circle_window_x, circle_window_y, circle_window_r;
  int32_t weather_step2;
  uint8_t game_flag;
  int32_t map_id;
  int32_t map_load_count;
  uint8_t scroll_set;
  int32_t scroll[2];
  const uint8_t* lag_palette;  // the background palette while the capture asks for palette lag
  uint8_t sunset_step;         // the sunset has run its course (amount 1)
  int32_t field_bg;
  int32_t hud_targets;
  int32_t hud_second_targets;
  const uint64_t* hud_glow;
  int32_t hud_glow_count;
  uint8_t hud_flags[2];
  int32_t hud_eva;
  int32_t hud_numbers[2];
  uint8_t field_colour[3];
  int32_t field_eva, field_evb;
  int32_t field_second_targets;
  const FireGlow* fire_glows;
  int32_t fire_glow_count;
  const SpellLight* spell_lights;
  int32_t spell_light_count;
  const uint8_t* circle_mask;
  int32_t circle_x0, circle_y0;
  int32_t circle_box[4];
  uint8_t circle_rgb[3];
  int32_t circle_eva, circle_evb;
  // Sprite pixels that the under picture replaces (non-zero), or null; no
  // producer fills it yet.
  const uint8_t* under_sprites;
  // The spell card is on (with the strike target: `cursor_unit_on`); its
  // anchor is the target's column, foot row, depth and height.
  uint8_t spell_card;
  // The scene's lamps, kept from the frame's scene build (null and 0 none).
  const LampLight* lamp_lights;
  int32_t lamp_light_count;
  // The game's window light: the two shapes, what is drawn inside shape 0,
  // inside shape 1 and outside (0 nothing, 1 colour A, 2 colour B), colour
  // A with its alpha and its blend group (set: the second, additive group),
  // the glow's gain under the light in sixteenths, colour B (opaque), and
  // whether the light is placed in the scene at its anchor.
  uint8_t window_on;
  WindowShape window_shapes[2];
  uint8_t window_select[3];
  uint8_t window_colour_a[4];
  uint8_t window_mode_a;
  int32_t window_gain;
  uint8_t window_colour_b[3];
  uint8_t window_placed;
  float window_anchor[2];
};

// The lamps of the last scene build, as the scene record hands them on.
inline std::vector<LampLight> g_lamp_lights;

// Zeroes every field and sets the record's defaults.
void set_scene_pixels_defaults(ScenePixels& p);

// Builds the frame's scene (or takes the build already made for it) and
// fills `p`. False when there is no scene; `p` is then as the caller set it.
bool fill_scene_pixels(const uint8_t* codes, int w, int h, ScenePixels& p, const uint8_t* rgb);

// While the scene build runs, g_fill_frame_rgb (zan/scene.h) is the frame
// picture the fill is filling from.

// Writes the capture's saved pixels back into `rgb` (3 bytes a pixel) when
// the list was made for a w x h frame.
void restore_saved_pixels(uint8_t* rgb, int w, int h);

// Water cells of the map on the 96 x 96 cell grid (1 water); true when any.
bool map_cell_flags(int map, uint8_t cells[9216]);

// The guest address of the first of 26 battle entries from `first` standing
// at world (x, z), or 0. `ewram` is the 0x40000-byte EWRAM image; a table
// that does not lie wholly inside it gives 0.
uint32_t find_unit_record(const uint8_t* ewram, uint32_t first, int x, int z, uint32_t skip, bool need_in_use);

// Point lights of the frame; both keep their lists in statics.
void fire_glow_params(ScenePixels& p);
void spell_light(int w, int h, ScenePixels& p);

// Fixed fire lamps: a row gives a glow when its strength is above 0.
struct FireGlowLamp {
  int32_t map;
  float x, y, z;
  float strength, radius;
};
extern const FireGlowLamp kFireGlowLamps[28];

// Ice floor: cells, the frame mask and the top faces of lifted blocks on ice.
struct IceFloorRect {
  int32_t map, first_x, first_z, last_x, last_z;
};
extern const IceFloorRect kIceFloorRects[11];
inline thread_local uint8_t g_ice_cells[9216] = {};
inline std::vector<uint8_t> g_ice_mask;
inline std::vector<uint8_t> g_ice_top_mask;
inline bool g_ice_top_marked = false;
const uint8_t* ice_floor_mask(const uint8_t* codes, int w, int h, const uint8_t* rgb);

// The move-range highlight (1) and the cursor laid flat (2).
inline std::vector<uint8_t> g_range_mask;
const uint8_t* range_line_mask(const uint8_t* codes, int w, int h, const uint8_t* rgb);

// The AO layer darkened inside the floor holes of map 100, or null.
inline std::vector<uint8_t> g_floor_hole_ao;
const uint8_t* floor_hole_ao(const uint8_t* codes, const uint8_t* rgb, int w, int h);

// How far the game has darkened its background palette: 1 undimmed.
float sky_dim(const ScenePixels& p);

namespace scene_pixels_detail {
// The palette banks used by the game's BG map buffer, -1 without one.
int bg_map_banks(const std::vector<uint8_t>& ewram);
// The map number in the capture's EWRAM copy, -1 without one.
int captured_map();
// The top layer of pixel i: the capture's per-pixel layer map when there is
// one, else the layer code with a background the scene renderer took over
// (its bit in `mask`) replaced by the layer below it.
inline int top_layer(const uint8_t* codes, const uint8_t* pixel_layers, int32_t mask, size_t i) {
  if (pixel_layers) return pixel_layers[i] & 15;
  const int low = codes[i] & 15;
  return low < 4 && (mask >> low & 1) ? codes[i] >> 4 : low;
}
// The fill's per-frame products, each writing its own fields of `p`.
void make_water_mask(ScenePixels& p, const uint8_t* codes);
void make_ice_streaks(ScenePixels& p);
float palette_warmth();
void make_unlit_and_foam(ScenePixels& p);
void make_far_backdrop(ScenePixels& p);
void make_model_recolour(ScenePixels& p);
void make_under_patches(ScenePixels& p);
// Times the hole factors were recomputed (they only change with the holes).
uint64_t hole_recomputes();
// The sky dimming's state back to its start.
void sky_dim_reset();
// The ice streak slots back to their start.
void ice_streaks_reset();
}  // namespace scene_pixels_detail

}  // namespace zan
