// Rooms lit through their windows: the map window table with its colours
// and per-map questions, the window torch and map 71's shutters, the
// window masks, and the point queries of window light and haze that the
// window light build, the units' godrays and the lift memo share.
// Reads: the scene getters (map, indoor, serial), the capture's layer
// mask and serial, g_pixel_layers, g_window_light, g_godray_shafts,
// g_model_light_grid, g_card_window_mask and the scene layers
// g_layer_covered, g_layer_wx, g_layer_wz, g_layer_y, g_layer_face.
// Writes: the shutter globals (shutter_state), the masks it keeps, and the
// cell heights it computes into a CellHeights table.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zan {

// One window in a back wall. Fields in record order.
struct WindowRow {
  int32_t map;
  float plane;   // x of the wall when x_wall, else z
  float u0, u1;  // the opening along the wall: z for an x wall, else x
  float y0, y1;  // bottom and top of the opening
  uint8_t x_wall;
  float beam;      // tan of the beam's half angle; 0 no beam
  float strength;  // of a beam and its shafts
  int32_t panes_across, panes_down;  // both 0: a round-arched top
  float own_elevation;  // degrees; above 0 an own-light row
  float own_dx, own_dz;
  float own_strength;
  float pool_soft;  // soft edge of a non-beam pool; 0 the pane pattern
  float pool_peak;  // 0 no scaling
};

inline constexpr int kMapWindowCount = 31;
extern const WindowRow kMapWindows[kMapWindowCount];

struct WindowColourRow {
  int32_t map;
  float r, g, b;
  float haze;
};
extern const WindowColourRow kWindowColours[12];
inline constexpr float kDefaultWindowColour[3] = {1.0f, 0.78f, 0.48f};
inline constexpr float kDefaultWindowHaze = 0.05f;

// 1 while the window light works on a map's own, fixed light.
inline int g_own_light_pass = 0;

// The built-in rows then those of "ZAN_MAP_WINDOWS"; made once.
const std::vector<WindowRow>& map_windows();
// Copies of the map's rows that belong to the current pass (own-light rows
// only in the own-light pass, every other row only outside it); the second
// form fills the caller's list, keeping its storage.
std::vector<WindowRow> window_rows_for_map(int map);
void window_rows_for_map(int map, std::vector<WindowRow>& rows);
// The map's (r, g, b) of window light and godrays.
const float* window_light_colour(int map);
// The map's haze density of kWindowColours, or the default.
float window_haze_of_map(int map);
float godrays_strength();  // 0 off
bool map_has_windows();
// True on maps with windows while cast shadows are off (ZAN_WINDOW_ROOMS_LIT
// turns it off): such rooms are lit by day, never read as indoor.
bool window_rooms_lit();
// The current map has a window row lit without a light direction of its own.
bool map_has_lit_windows();
bool window_shadows_on();
bool dark_map_windows();
// A row's beam, widened by the shutters on map 71.
float window_beam(const WindowRow& row);

// A map's flickering window torch.
struct WindowTorch {
  int32_t map;
  float turn_amp;       // degrees
  float elevation_amp;  // degrees
  float light_amp;
  int32_t period;  // frames; below 1 counts as 1
};
// Set while the window light reads the sun for its cache key and light.
inline thread_local bool g_no_torch_flicker = false;
// The current map's torch, or null.
const WindowTorch* window_torch();
// The torch's three flicker waves for the current frame, each -1..1.
void window_torch_flicker(const WindowTorch* torch, float* o1, float* o2, float* o3);

struct DarkMapRow;
enum class MapSettingKey : int;

// What the window code asks of the scene getters, the settings, the
// lighting tables and the sun model, once a step or an object, never per
// pixel: filled with the real ones; tests script them with ScopedCalls
// (runtime/scoped_calls.h).
struct WindowCalls {
  int (*scene_map_id)();
  bool (*scene_indoor)();
  float (*settings_sun_degrees)();
  bool (*unit_shadows_on)();
  bool (*map_setting)(MapSettingKey key, unsigned map);
  const DarkMapRow* (*knob_dark_map)();
  float (*shadow_slope)();
  void (*shadow_direction)(float* x, float* z);
  const WindowTorch* (*window_torch)();
};
WindowCalls& window_calls();

// Map 71's shutters as the frame's picture shows them.
inline float g_shutter_shown = 1.0f;
inline float g_shutter_spread = 1.0f;
inline float g_shutter_lightning = 0.0f;
// g_shutter_open lives in zan/scene.h beside the window light state.
// Once a frame: recognises the shutter picture in `rgb` (3 bytes a pixel)
// and lightning from bright BG1 pixels; (x1 + x2, y1 + y2) is the screen
// offset of the scene's projection.
void shutter_state(const uint8_t* rgb, const uint8_t* codes, int width, int height, int x1, int y1, int x2, int y2);
// The godray level of a shown openness.
float shutter_light_curve(float x);

// Where a window is blocked: 1-unit cells in a plane x = plane, z across and
// y down the rows.
struct WindowMask {
  int32_t map = 0;
  float plane = 0.0f;
  int32_t origin_u = 0, origin_y = 0;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> cells;  // (y - origin_y) x width + (z - origin_u); 1 blocked
  uint32_t hash = 0;
};
struct WindowBlocker {
  int32_t map;
  float plane;
  float u0, u1, y0, y1;
};
extern const WindowBlocker kWindowBlockers[5];
// Built by the object cards from the opaque pixels of a card's sprite.
inline WindowMask g_card_window_mask;
// The map's mask (the card mask first), kept for the process; the empty
// mask for maps without blockers. Not safe against concurrent first calls:
// the window light build asks for every row's map before it fans out.
const WindowMask& window_mask_for_map(int map);
// How blocked the mask is at (u, y) in cell units, bilinear between the
// cells' centres; outside the mask nothing blocks.
float window_mask_sample(const WindowMask& mask, float u, float y);

// The scene's map-cell heights in 16-unit steps for cells -32..63, index
// (cz + 32) x 96 + (cx + 32), kUnknownCellHeight not yet computed. Readers
// store what they compute, also through a const reference.
// floor(v) as an int for v well inside the int range (callers range-check
// v first); the ray marches' cell lookups use it in place of std::floor.
inline int floor_small(float v) {
  const int i = static_cast<int>(v);
  return v < static_cast<float>(i) ? i - 1 : i;
}

// The limits-table value a ray step meets at (x, z): limits[cell] for the
// table cell (floor(x / 32), floor(z / 32)) of -32..63, -infinity outside the
// table (a point there is never blocked), as the step would look it up
// with floor_small. The last cell's bounds are kept, so that the steps of a
// ray, whose x and z only grow or only fall, look the table up again only
// when they leave a cell. x / 32 is exact but for the tiniest x, so inside
// [32 c, 32 c + 32) the cell is c; the bounds of cell -1 end short of 0,
// where a tiny negative x may divide to -0 and floor to cell 0.
// A ray may take another value than -infinity for the points outside.
class RayCellLimit {
 public:
  explicit RayCellLimit(const float* limits, float outside = -std::numeric_limits<float>::infinity())
      : limits_(limits), outside_(outside) {}
  float at(float x, float z) {
    if (!(x >= x0_ && x < x1_ && z >= z0_ && z < z1_)) enter(x, z);
    return limit_;
  }

 private:
  static float cell_end(int c) { return c == -1 ? -0x1p-100f : 32.0f * static_cast<float>(c + 1); }
  void enter(float x, float z) {
    const float fx = x / 32.0f, fz = z / 32.0f;
    if (fx >= -32.0f && fx < 64.0f && fz >= -32.0f && fz < 64.0f) {
      const int cx = floor_small(fx), cz = floor_small(fz);
      limit_ = limits_[static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32)];
      x0_ = 32.0f * static_cast<float>(cx);
      x1_ = cell_end(cx);
      z0_ = 32.0f * static_cast<float>(cz);
      z1_ = cell_end(cz);
    } else {
      limit_ = outside_;
      x0_ = z0_ = 1.0f;
      x1_ = z1_ = 0.0f;
    }
  }
  const float* limits_;
  float outside_;
  float x0_ = 1.0f, x1_ = 0.0f, z0_ = 1.0f, z1_ = 0.0f;
  float limit_ = 0.0f;
};

struct ModelLightGrid;
struct CellHeights {
  static constexpr int32_t kUnknown = static_cast<int32_t>(0x80000000u);
  mutable std::vector<int32_t> table = std::vector<int32_t>(96 * 96, kUnknown);
  int32_t (*compute)(const void* context, int cx, int cz) = nullptr;
  const void* context = nullptr;
  uint8_t model_first = 0;  // the model light grid's heights come first
  // Once every height is known (window_ground_limits): 16 x each cell's
  // height as the ground test of the window queries compares it, with the
  // model grid `limits_grid` first where model_first, so that the long ray
  // marches of the queries read one float a step. Whoever refills the
  // table clears limits_ready.
  mutable std::vector<float> limits;
  mutable const ModelLightGrid* limits_grid = nullptr;
  mutable uint8_t limits_model_first = 0;
  mutable uint8_t limits_ready = 0;
  // The limits hold for the model grid `grid` and the current model_first.
  bool limits_hold(const ModelLightGrid* grid) const {
    return limits_ready && limits_grid == grid && limits_model_first == model_first;
  }
};
// Makes the ground limits of `cells` for the current model light grid;
// every unknown height is worked out first.
void window_ground_limits(const CellHeights& cells);

// One visible beam of window light.
struct GodrayShaft {
  float x, y, z;     // origin, just inside the window
  float dx, dy, dz;  // unit direction
  float length;
  float width;   // radius at the origin
  float spread;  // radius growth per unit
  float strength;
  float fade;
  // The box outside which the shaft gives a point no light (its Gaussian is
  // below what a float holds): the segment's box grown by the Gaussian's
  // reach. Set by godray_shaft_box; `boxed` 0: none, every point is worked
  // out.
  float box[6] = {};  // x0, x1, y0, y1, z0, z1
  float boxed = 0.0f;
  // The haze query's numbers of the direction alone, k = (dx + dy + dz) /
  // sqrt 3 and q = 1 - k k, set by godray_shaft_box; `haze_set` 0: worked
  // out at each query.
  float haze_k = 0.0f, haze_q = 0.0f;
  float haze_set = 0.0f;
};
inline std::vector<GodrayShaft> g_godray_shafts;
// Sets the shaft's box when its numbers make the skip exact, and the haze
// query's numbers of its direction.
void godray_shaft_box(GodrayShaft& s);
// The frame's haze density, set by the window light build.
inline float g_window_haze = 0.0f;

// Signed distance of wall point (u, y) to the nearest edge of the opening
// or a glazing bar; positive on glass.
float window_bar_distance(const WindowRow& row, float u, float y);
// Light through the opening at (u, y) for a ray that met the wall at t.
float window_opening_light(const WindowRow& row, float u, float y, float t);
// The same for a beam row (beam b above 0) in two parts, so that a ray
// along which (u, y) stays fixed works out the edge distance once: the
// signed distance of (u, y) to the opening, then the light at t.
float window_beam_edge(const WindowRow& row, float u, float y);
inline float window_beam_light(float b, float edge, float t) {
  const float v = (b * t - edge) / (1.5f + 0.01f * t + 0.6f * b * t) + 0.5f;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
// Light of `rows` reaching (x, y, z) from the light (dx, dz, slope).
float window_light_at(const std::vector<WindowRow>& rows, float x, float y, float z, float dx, float dz,
                      float slope, const CellHeights& cells);
// One pixel of the window pool stage.
struct WindowPoolJob {
  const std::vector<WindowRow>* rows;
  const float* dx;
  const float* dz;
  const float* slope;
  const CellHeights* cells;
  uint8_t* layer;
  std::atomic<bool>* any;  // set when a pixel was written
};
void window_light_pixel(const WindowPoolJob& job, size_t index);
float shaft_haze_at(float x, float y, float z);
float window_haze_at(float x, float y, float z);
// The pixel box (grown by 3) of a scene box; may be empty.
void box_screen_rect(float x0, float x1, float y0, float y1, float z0, float z1, int width, int height, int ox1,
                     int oy1, int ox2, int oy2, int* column0, int* column1, int* row0, int* row1);

}  // namespace zan
