// The shared scene header: the globals the scene passes hand one another
// within a build. Each is a C++ inline variable, so there is one definition
// for the whole program and one initialisation order in every file that
// includes this header (storage is freed at exit in the reverse order).
//
// Per-pixel layers are sized width x height by their writers every frame
// (index y x width + x); a reader checks the size before it uses a layer,
// and a layer of another size counts as absent this frame. Per-cell grids
// hold 96 x 96 entries, cell (x, z) for x, z in -32..63 at index
// (z + 32) x 96 + (x + 32). No lock guards them: they are written and read
// by the scene job's thread and the row workers it drives, within one
// build, and two passes never run at once.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zan/capture/capture.h"

namespace zan {

struct ModelLightGrid;  // zan/lift/model_light_grid.h

// A unit's place in the scene.
struct UnitPlace {
  int32_t x;
  int32_t height;
  int32_t z;
  int32_t depth_key;
  float fade;
  int32_t unit_class;
  int32_t sprite_byte;
  uint8_t valid;
};

// A unit body of the frame's sprites, 32 bytes.
struct UnitBody {
  int32_t x, y, width, height;  // sprite box in the game picture
  int32_t unit;                 // negative: the body belongs to no unit
  uint8_t attributes[5];        // written by the sprite classification
  uint8_t flags;                // bits 0x0C tested by the front claim
  uint8_t reserved[2];
  int32_t link;  // -1 until the classification links the body
};
static_assert(sizeof(UnitBody) == 32, "a unit body is 32 bytes");

constexpr int kSceneUnits = 26;
constexpr int kUnitBodies = 128;

// The last built scene as the build's callers see it.
struct SceneView {
  int32_t width, height;
  int32_t screen_x, screen_y;
  int32_t origin_x, origin_y;
  int32_t box_x, box_y, box_width, box_height;
  UnitPlace units[kSceneUnits];
  int32_t unit_count;
  int32_t moved_unit;
  int32_t moved_count;
  uint8_t cursor_found;
  int32_t cursor_depth, cursor_height;
  uint8_t fall_card_on, fall_card_present;
  int32_t fall_card_scroll[2];
  int32_t fall_card_layers;
  int32_t fall_card_geometry[10];
  uint8_t target_on;
  int32_t target_column, target_foot_row, target_depth, target_height;
};

namespace scene_detail {
SceneView start_scene_view();
std::array<UnitBody, kUnitBodies> start_blobs();
float read_sun_turn();
bool read_onmap_only();
}  // namespace scene_detail

// Switches, read once before main.
// The sun's azimuth offset in degrees (ZAN_PERSP_SUN_TURN); the sun
// controls change it at run time.
inline float g_persp_sun_turn = scene_detail::read_sun_turn();
// Only cells of the game's map whose flag byte has bit 7 set count as map
// cells in the prop and height queries (ZAN_PERSP_ONMAP_ONLY).
inline bool g_persp_onmap_only = scene_detail::read_onmap_only();

// The frame capture; the getters read it on threads that set g_use_capture.
inline FrameCapture g_frame_capture{};
// The frame picture (RGB, 3 bytes a pixel) that fill_scene_pixels fills
// from, set for the duration of its scene build; null outside it.
inline const uint8_t* g_fill_frame_rgb = nullptr;

inline std::array<UnitBody, kUnitBodies> g_blobs = scene_detail::start_blobs();
inline SceneView g_scene_view = scene_detail::start_scene_view();

// Frame geometry shared by the layer encodings. L, T: where the game's
// 240 x 160 screen lies in the frame; OX, OY: the screen place of the top
// corner of map cell (0, 0). A cell is 32 world units, a height level 16.
// Divisions truncate toward zero, as the passes compute them.
inline constexpr int32_t kSceneGrid = 96;  // cells -32..63 each way
inline constexpr int32_t kSceneGridCells = kSceneGrid * kSceneGrid;
// The scene blocks of a frame never number more: the lift plane names a
// pixel's block in one byte.
inline constexpr int32_t kMostSceneBlocks = 255;
constexpr int32_t scene_cell_index(int32_t x, int32_t z) { return (z + 32) * kSceneGrid + (x + 32); }
constexpr bool scene_cell_in_grid(int32_t x, int32_t z) { return x >= -32 && x < 64 && z >= -32 && z < 64; }
// Screen column and row of the world point (X, Z, y).
constexpr int32_t scene_column(int32_t L, int32_t OX, int32_t X, int32_t Z) { return L + OX + (X - Z) / 2; }
constexpr int32_t scene_row(int32_t T, int32_t OY, int32_t X, int32_t Z, int32_t y) { return T + OY + (X + Z) / 4 - y / 2; }
// Depth code X + Z of a point of height y seen on row r; larger is nearer.
// An empty pixel has the ground plane's code, y = 0.
constexpr int32_t scene_depth_code(int32_t r, int32_t T, int32_t OY, int32_t y) { return 4 * (r - T - OY) + 2 * y; }
constexpr int32_t scene_ground_depth(int32_t r, int32_t T, int32_t OY) { return 4 * (r - T - OY); }

// A layer counts only when it holds `per_pixel` elements for every pixel of
// the frame; any other size (empty, or sized for an earlier frame) is absent.
template <class T>
inline bool layer_present(const std::vector<T>& layer, int32_t width, int32_t height, size_t per_pixel = 1) {
  return width > 0 && height > 0 && layer.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * per_pixel;
}
// Sizes a layer to the frame with every element `value` (the allocation is
// kept when large enough).
template <class T>
inline void layer_reset(std::vector<T>& layer, int32_t width, int32_t height, T value, size_t per_pixel = 1) {
  layer.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * per_pixel, value);
}

// Empty values of the layers that are not zero when nothing is there.
inline constexpr uint8_t kLayerUnshaded = 255;  // g_layer_ao, g_layer_back_ao
inline constexpr int16_t kLayerNoCell = -1;     // g_layer_cell
inline constexpr uint8_t kLayerNoProp = 255;    // g_layer_prop
inline constexpr uint32_t kLayerNoPropId = 0xFFFFFFFFu;
inline constexpr uint16_t kLayerNoBlob = 0xFFFF;  // g_layer_blob: top bit set
inline constexpr uint8_t kLayerNoBlobPriority = 255;
inline constexpr uint32_t kLayerNoBg1Shape = 0xFFFFFFFFu;

// Which optional groups a set of terrain layers holds; travels with every
// kept copy of them.
enum TerrainParts : uint32_t {
  kTerrainPartWorld = 1,   // g_layer_wx, g_layer_wz
  kTerrainPartLight = 2,   // g_layer_ao (and g_layer_back_ao with the behind group)
  kTerrainPartBehind = 4,  // g_layer_bxz, g_layer_by, g_layer_back
};

// The terrain layers, in the order the terrain pass keeps them as one group.
// The terrain pass sizes and resets them every computed frame (the light
// and behind groups only when wanted; wx/wz are sized, not reset, by the
// roofs-and-shade step); the roof, box, model, cut-out and lift code then
// draw over them. Reset values and dump suffixes in the comments.
inline std::vector<int32_t> g_layer_xz;       // 4 (r - T - OY) on row r; ".xz": depth code X + Z
inline std::vector<int32_t> g_layer_y;        // 0; ".y": height in height units
inline std::vector<uint8_t> g_layer_covered;  // 0; 1 where a terrain, roof, box or model surface was drawn
inline std::vector<uint8_t> g_layer_surface;  // 0 none, 1 top, 2 side, 3 attached to a unit
inline std::vector<uint8_t> g_layer_face;     // 0; ".face": 0 top, 1 wall facing +X, 2 facing +Z, more by pass
inline std::vector<uint8_t> g_layer_ao;       // 255 unshaded; ".ao": light factor
inline std::vector<uint8_t> g_layer_top_mark;  // 0
inline std::vector<int8_t> g_layer_slope;      // 0, 0; two a pixel: normal x, z scaled by 127
inline std::vector<int16_t> g_layer_cell;      // -1; grid index of the surface's cell
inline std::vector<int16_t> g_layer_wx;        // 0 when grown; ".wx": world X
inline std::vector<int16_t> g_layer_wz;        // 0 when grown; ".wz": world Z
inline std::vector<int32_t> g_layer_bxz;       // 0; ".bxz": depth code of the surface behind
inline std::vector<int32_t> g_layer_by;        // 0; ".by": its height
inline std::vector<uint8_t> g_layer_back;      // 0; ".back": its surface kind
inline std::vector<uint8_t> g_layer_back_ao;   // 255; its light factor
// Sizes the terrain layers for a frame of width x height and resets them
// (top = T, origin_y = OY, for the depth code of empty pixels). The light
// and behind groups are reset when `parts` asks for them and emptied
// otherwise, so a group left from an earlier frame of the same size cannot
// pass for this frame's; g_layer_wx and g_layer_wz are left alone.
void reset_terrain_layers(int32_t width, int32_t height, int32_t top, int32_t origin_y, uint32_t parts);

inline std::vector<uint8_t> g_layer_roof;  // 1 where a closed roof or the roof outline was drawn
inline std::vector<uint8_t> g_layer_awning;  // 1 open roof over BG1, 2 over BG0
inline std::vector<uint8_t> g_layer_cutout_mark;  // 1 where a cut-out took the pixel
inline std::vector<uint8_t> g_layer_stand;        // 1 in the rows under a top stand's card

// Props, sprites and lifting.
inline std::vector<uint8_t> g_layer_prop;      // 255 not a prop pixel
inline std::vector<uint32_t> g_layer_prop_id;  // 0xFFFFFFFF none
inline std::vector<uint8_t> g_layer_flame;     // card number + 1
inline std::vector<uint8_t> g_layer_sprite;
// Unit-body number of a sprite pixel; 0xFFFF (read signed: -1) none.
inline std::vector<uint16_t> g_layer_blob;
inline std::vector<uint8_t> g_layer_blob_prio;  // priority of the body pixel chosen, 255 none
// 1 where the rest pass gave a sprite pixel the depth of a nearby unit;
// read only while g_unit_parts_marked says this build marked any.
inline std::vector<uint8_t> g_layer_unit_part;
inline bool g_unit_parts_marked = false;
inline std::vector<uint8_t> g_layer_lift;  // ".lift": lifted block number + 1
inline std::vector<uint8_t> g_layer_model;  // ".model"
inline std::vector<uint8_t> g_layer_model_code;
// The model's surface normal, three signed bytes a pixel (normal x 127).
inline std::vector<int8_t> g_layer_model_normal;
inline std::vector<int32_t> g_layer_base_xz;
inline std::vector<int32_t> g_layer_base_y;
inline std::vector<uint8_t> g_layer_base_surface;
inline std::vector<int32_t> g_layer_ground_xz;
inline std::vector<int32_t> g_layer_ground_y;
inline std::vector<uint8_t> g_layer_ground_surface;
inline std::vector<uint8_t> g_layer_ground_ao;
inline std::vector<uint8_t> g_layer_ground_mask;
inline std::vector<uint8_t> g_layer_rgb;  // ".rgb": 3 bytes a pixel
inline std::vector<uint8_t> g_layer_overlay_lifted;
// 1 on sprite pixels of the game's map cursor box.
inline std::vector<uint8_t> g_layer_cursor_box;
inline std::vector<uint8_t> g_layer_cursor_flat;
inline std::vector<uint8_t> g_layer_overlay;
inline std::vector<uint8_t> g_layer_ice_sprite;
inline std::vector<uint8_t> g_layer_oam_object;  // 255 none
inline std::vector<uint8_t> g_layer_oam_mark;
inline std::vector<uint8_t> g_layer_unit_cut;
inline std::vector<uint8_t> g_layer_block_id;  // block number + 1
inline std::vector<uint8_t> g_layer_hang_anchor;
inline std::vector<uint8_t> g_layer_sprite_lift;
inline std::vector<uint8_t> g_layer_sprite_block;
inline std::vector<uint8_t> g_edge_fade_mask;  // 255 visible, 0 hidden
inline std::vector<uint8_t> g_layer_water_frame;

// Light and shade.
inline std::vector<uint8_t> g_layer_glow;  // ".glow"
inline std::vector<uint8_t> g_layer_lamp_index;  // 0..31
inline std::vector<uint8_t> g_layer_lamp_second;
inline std::vector<uint8_t> g_layer_lamp_mix;
inline std::vector<uint8_t> g_layer_lamp_shadow;
inline std::vector<uint8_t> g_block_lamp_light;  // per block-atlas pixel
inline std::vector<uint8_t> g_layer_unit_glow;
inline std::vector<uint8_t> g_layer_unit_glow_colour;  // colour byte of the strongest source
// The units' godrays of the map's own light (the main ones are
// g_layer_unit_window_sun and its kin in zan/lift/scene_lift.h).
inline std::vector<uint8_t> g_layer_unit_own_sun;
inline std::vector<uint8_t> g_layer_unit_own_haze;
inline std::vector<uint8_t> g_atlas_unit_own_sun;  // per block-atlas pixel
inline std::vector<uint8_t> g_atlas_unit_own_haze;
// The own light's pool as built, and the copy of it that carries the units'
// shadows each frame (the window pool itself is g_layer_window_pool).
inline std::vector<uint8_t> g_layer_window_shadow2;
inline std::vector<uint8_t> g_layer_window_shadow2_copy;
inline std::vector<uint8_t> g_win_light_a;
inline std::vector<uint8_t> g_win_light_b;
inline std::vector<uint8_t> g_win_light_c;
inline std::vector<uint8_t> g_win_light_d;
inline std::vector<uint8_t> g_win_shade_a;
inline std::vector<uint8_t> g_win_shade_b;
inline std::vector<uint8_t> g_layer_window_lift;
inline std::vector<uint8_t> g_layer_window_mark;
inline std::vector<uint8_t> g_layer_model_light;  // 3 bytes a pixel

// A scene lamp.
struct LampRecord {
  float x, y, z;
  float radius, power, shadow;
  float dir_x, dir_z;
  float cone_full, cone_edge;  // cosines; an edge below -1 is an ordinary lamp
  float half_width;            // of the light's line, 0 a point
  float shadow_slope;          // directed lamps; below 0 no shadows
  float carry_radius;          // above 0: carried by a unit
};

inline std::vector<LampRecord> g_lamps;

// The frame's sun shadow map (cells of 4 world units, counted from -1024),
// replaced only by the roofs-and-shade step. A grid counts only while it
// holds cols x rows cells. -32768 in a height or top cell: no shadow.
inline bool g_shadows_on = false;
inline int32_t g_shadow_map_cols = 0, g_shadow_map_rows = 0;
inline int32_t g_shadow_map_x0 = 0, g_shadow_map_z0 = 0;
inline std::vector<int16_t> g_shadow_map_height;  // shaded up to this height, no floor
inline std::vector<uint16_t> g_shadow_map_reach;     // world units to the obstacle, 0 none
inline std::vector<uint8_t> g_shadow_map_soft_zone;  // 1 near a shadow edge
inline uint32_t g_shadow_map_key = 0;
// The cell levels raised to the model's cell tops (96 x 96), and the shade
// key they were made under, for the shadow casters.
inline int32_t g_cell_tops[96 * 96] = {};
inline uint32_t g_heights_key = 0;

// Other lists and grids of the frame's scene.
// The current map's model light grid or null, stored by "setup.cells".
inline const ModelLightGrid* g_model_light_grid = nullptr;
inline std::vector<uint8_t> g_block_atlas;  // RGB, 32 x 32 a block
inline std::vector<uint8_t> g_block_atlas_used;
// Depth-of-field blur per atlas pixel, sized with g_block_atlas_used.
inline std::vector<uint8_t> g_block_atlas_blur;
inline std::vector<int32_t> g_lamp_cell_grid;  // 96 x 96
// A shadow band: shaded from the floor cell up to (not including) the top.
inline std::vector<int16_t> g_shadow_map_top;
inline std::vector<int16_t> g_shadow_map_floor;
inline std::vector<int16_t> g_shade_map;
inline std::vector<uint8_t> g_layer_roof_aux;
inline std::vector<uint64_t> g_roof_spans;
inline std::vector<uint32_t> g_layer_bg1_shape;  // 0xFFFFFFFF none
inline std::vector<uint8_t> g_cutout_cells;       // 96 x 96
inline std::vector<uint8_t> g_cutout_marks;
inline std::vector<uint8_t> g_cutout_wall_marks;
inline std::vector<uint32_t> g_prop_spread_queue;
inline std::vector<float> g_flame_cols;
inline std::vector<float> g_flame_rows;
// World (x, z) of the frame's fire actors.
inline std::vector<std::array<int32_t, 2>> g_fire_points;
inline std::vector<int64_t> g_wall_runs;
inline std::vector<int32_t> g_unit_foot_rows;  // per unit place, -100000 none
inline std::vector<uint64_t> g_unit_feet;
inline std::vector<uint8_t> g_strike_visit;
inline std::vector<uint32_t> g_strike_region;
inline std::vector<uint32_t> g_strike_queue;
inline std::vector<uint32_t> g_strike_component;
inline std::vector<uint8_t> g_scene_pixels_scratch;
inline std::string g_viewer_text;

// Lifted blocks: upright cards of at most 32 x 32 frame pixels whose
// colours lie in one 32 x 32 slot of the block atlas: column (slot mod
// g_block_atlas_columns) x 32, row (slot div g_block_atlas_columns) x 32.
// A block's pixels carry the mark index + 1 in g_layer_lift.
struct SceneBlock {
  int32_t x, y;  // frame position of the top-left pixel
  int32_t w, h;
  int32_t slot;
  int32_t xz;      // depth code of the card
  int32_t height;  // world height of the card's base
  float shade_row = 1e9f;
  float shade = 1.0f;
  uint8_t is_prop = 0;
  int32_t spire_size = 0;
  int32_t spire[4] = {-1, 0, 0, 0};
  uint8_t per_pixel_depth = 0;
  float base_row = 0.0f;
  float base_rows = 0.0f, base_dark = 0.0f, base_raise = 0.0f;
  uint8_t cell_flag = 0;
  float centre_x = 0.0f, centre_z = 0.0f;
  float statue_light = 0.0f, statue_top = 0.0f, statue_bottom = 0.0f;
  int32_t statue_lamp = 0;
  float fade = 1.0f;
  uint8_t has_card = 0;
  int32_t order = 1 << 30;
  float alpha_scale = 1.0f;
  int32_t kind = 0;  // 0 plain, 1 fire or flame, 2 smoke, 3 waterfall
  uint8_t self_lit = 0;
  uint8_t glow_flame = 0;
  int32_t prop_id = -1;
  uint8_t is_overlay = 0;
  float flame_x = 0.0f, flame_y = 0.0f;
  int32_t phase = 0;
  uint8_t is_flame = 0;
  float flame_heat = 1.0f, flame_width = 1.0f;
  int32_t flame_palette = 0;
  uint8_t hidden = 0;  // casts no shadow
  // A flame card's bottom row, centre column and top row on the screen.
  float flame_bottom = 0.0f, flame_centre = 0.0f, flame_top = 0.0f;
};
inline constexpr int32_t kSceneBlockKindFlame = 1;

// Where a unit body's block stands; entry i belongs to block i.
struct BlockPlace {
  uint8_t casts;  // a unit's body: takes part in unit shadows and light
  int32_t world_x, world_z;
  int32_t base_y;          // the unit's height minus 8
  float foot_x, foot_y;    // frame position of the foot, box origin not added
  int32_t left, top;
  int32_t ground_y;        // ground height under the unit
  float alpha;
  uint8_t upper_piece;     // upper piece of a body taller than 32 pixels
  uint8_t aloft_no_ground; // raised above its ground

  // Appends to `out` the pixels the block's picture shades for one light
  // (direction dx, dz toward it, slope, softness k; `skip_shaded`: not on
  // pixels in the sun's shadow; `fade` > 0: the shadow fades out that far
  // behind the block). Atlas column and row: the block's slot in the atlas.
  // Defined with the shadow casters (zan/layers/prop_shadows.h).
  void cast_block_shadow(const SceneBlock& block, int32_t atlas_column, int32_t atlas_row, float dx, float dz,
                         float slope, float k, bool skip_shaded, int32_t width, int32_t height, int32_t c0, int32_t r0,
                         int32_t c1, int32_t r1, std::vector<uint32_t>& out, float fade) const;
};

// One lamp of the frame (88 bytes, the records of SceneBuild::lamps).
struct SceneLamp {
  float x, y, z;
  float brightness;
  uint8_t kind;
  float reach;
  float power;
  float halo;
  uint8_t carried;  // carried by a unit (a lamp of the map's own table)
  float lean_x, lean_z;
  float dir_x, dir_z;
  float cos_inner, cos_outer;  // below -1: no cone
  float half_width;            // a line lamp's half length, 0 a point
  float shadow_fade;
  float ring;
  uint8_t fire;
  float sway_x, sway_z;
  float soft;
};
static_assert(sizeof(SceneLamp) == 88, "a scene lamp is 88 bytes");

// One window light's grids and numbers.
struct WindowLightState {
  uint32_t key = 0;
  uint8_t valid = 0;
  std::vector<float> light, haze, glow;
  int32_t origin_x = 0, origin_z = 0;
  int32_t size_x = 0, size_y = 0, size_z = 0;
  float lit_x0 = 1e9f, lit_x1 = -1e9f, lit_y0 = 1e9f, lit_y1 = -1e9f, lit_z0 = 1e9f, lit_z1 = -1e9f;
  uint64_t cells_lit = 0;
  float top_y = 0.0f;
  // Set by the grid build: `light` holds nothing outside the lit cells' box
  // and `haze` nothing past their far corner, so the next build clears only
  // those. 0: the grids may hold anything anywhere.
  uint8_t clear_outside_lit = 0;
};

inline std::vector<SceneBlock> g_scene_blocks;
inline std::vector<BlockPlace> g_block_places;
inline int32_t g_block_atlas_width = 0;
inline int32_t g_block_atlas_height = 0;
inline int32_t g_block_atlas_columns = 0;
inline bool g_blocks_present = false;
inline bool g_lift_marks_present = false;
// Set when the sprite lifting starts; cleared once the atlas is sized for
// the frame. While set, the later lifting steps of the frame do nothing.
inline bool g_block_atlas_pending = false;
inline bool g_overlay_lifted_used = false;

// Unit bodies of the sprite classification.
inline int32_t g_body_count = 0;
inline uint8_t g_body_cursor_piece[kUnitBodies] = {};
inline uint8_t g_body_ice[kUnitBodies] = {};

// Window light and the second, fixed window light of some maps.
inline WindowLightState g_window_light;
inline WindowLightState g_window_light_units;
// The own light's globals are in zan/lift/window_light.h.
inline float g_shutter_open = 1.0f;
// The cells' sun key of the roofs-and-shade step (dark maps with windows).
inline uint32_t g_window_sun_key = 0;

}  // namespace zan
