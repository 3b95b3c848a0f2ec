// Lamps of indoor and night maps: the frame's lamp list (pots, statues and
// fire pots on map cells, lamps carried by units, chandeliers, ceiling lamps
// and doorway light), the per-lamp visibility grids that cache whether a
// point sees its lamp, and the glow sources of carried lamps.
//
// `SceneBuild::setup_lamps` ("setup.lamps") reads the captured cell table,
// the terrain records of the cartridge, the unit places and the scene cell
// heights; it writes `SceneBuild::lamps`, `lamp_rebuild`, `light_changed`,
// `lamp_skip`, g_lamp_points, g_lamps, g_lamp_cell_grid, the screen arrays
// of zan/lift/scene_lift.h, g_glow_layer_key and g_lamp_vis_grids.
// `SceneBuild::lamp_and_window_light` (lamp half) reads the lamps and the
// terrain, roof and model layers; it writes g_layer_glow,
// g_lamp_index_layer, g_lamp_kind_layer, g_lamp_mix_layer and
// g_lamp_light_on. `SceneBuild::glow_pass` ("scene.glow") writes
// g_glow_sources.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zan/scene.h"

namespace zan {

namespace zan_focus_detail {
class SceneBuild;
}

// One entry of g_lamp_points per scene lamp, in list order.
struct LampPoint {
  float x, y, z;
  float reach, power, brightness;
  uint32_t kind;
};

// A carried lamp that makes the lifted sprites around it glow.
struct GlowSource {
  float x, y, z;
  float reach, power, halo;
  uint32_t lamp;  // index in SceneBuild::lamps
};

// Built-in lamp tables (both releases).
struct PotLampRow {
  int32_t map, col, row, height;
};
struct MapLampRow {
  int32_t map;
  float ref_x, ref_z;
  float offset_x, offset_y, offset_z;
  float reach, power, halo;
  uint8_t kind;
  int32_t link;  // -2 every unit in an id range, -1 the unit nearest the reference, else a unit id
  int32_t max_id;
  float flicker;
  int32_t excluded_id;
  float flicker_speed;
  float soft;
};
struct ChandelierRow {
  int32_t map;
  float x, y, z, reach, power;
  int32_t kind;
  uint8_t steady;
  float ring;  // negative: the default ring
  uint8_t fire;
  uint8_t needs_flame;
};
struct DoorLightRow {
  int32_t map;
  float x, y, z, dir_x, dir_z, reach, power, angle, width, fade, kind;
};
struct CeilLampRow {
  float x, y, z, reach, power, kind, steady, ring;
};

extern const PotLampRow kPotLamps[3];
extern const MapLampRow kMapLamps[5];
extern const ChandelierRow kChandeliers[38];
extern const DoorLightRow kDoorLights[6];

// Cube bytes of a visibility grid: 0 not known yet, else 1 + round(254 v).
// Stored sparsely in 16 x 16 x 16 bricks made on first write (a far-reaching
// lamp's box is hundreds of MiB, of which a frame touches a few), installed
// by compare-and-swap so that row workers filling one grid agree; the loser
// of a race frees its brick. Bytes are relaxed single-byte atomics: every
// writer of a cube stores the same value.
class LampVisCells {
 public:
  static constexpr int kBrick = 16;
  static constexpr size_t kBrickBytes = kBrick * kBrick * kBrick;

  LampVisCells() = default;
  ~LampVisCells();
  LampVisCells(LampVisCells&& other) noexcept;
  LampVisCells& operator=(LampVisCells&& other) noexcept;
  LampVisCells(const LampVisCells&) = delete;
  LampVisCells& operator=(const LampVisCells&) = delete;

  // An empty set of cubes for a box of size_x x size_y x size_z.
  void reset(int32_t size_x, int32_t size_y, int32_t size_z);
  // Cubes the set stands for (size x x size z x size y), 0 when empty.
  size_t size() const { return cube_count; }
  uint8_t get(int32_t ix, int32_t iy, int32_t iz) const;
  void set(int32_t ix, int32_t iy, int32_t iz, uint8_t value);
  // Calls visit(ix, iy, iz, byte) for every non-zero cube.
  template <class Visit>
  void for_each_known(Visit visit) const;
  // Bytes held by bricks and the brick table.
  size_t bytes_held() const;

 private:
  void release();
  int32_t size_x = 0, size_y = 0, size_z = 0;
  int32_t bricks_x = 0, bricks_y = 0, bricks_z = 0;
  size_t cube_count = 0;
  std::atomic<uint8_t*>* bricks = nullptr;  // bricks_x x bricks_y x bricks_z slots
  std::atomic<size_t> brick_count{0};
};

// One scene lamp's box of 4-unit cubes around it.
struct LampVisGrid {
  int32_t origin_x = 0, origin_z = 0;  // first cube, world / 4
  int32_t size_x = 0, size_z = 0;
  int32_t size_y = 0;  // cubes upward from height 0
  LampVisCells cells;
  uint32_t key = 0;
  float lamp_x = 0.0f, lamp_y = 0.0f, lamp_z = 0.0f, reach = 0.0f;
  uint8_t kept = 0;
};

inline std::vector<LampPoint> g_lamp_points;
inline std::vector<GlowSource> g_glow_sources;
inline std::vector<LampVisGrid> g_lamp_vis_grids;
inline uint32_t g_glow_layer_key = 0;
// Counts the visibility cubes thrown away (every LampVisCells::reset), so
// that what was lit from them can tell it is no longer current.
inline uint64_t g_lamp_vis_resets = 0;
// The lamp-light layers under the names the scene pixels fill reads.
inline std::vector<uint8_t>& g_lamp_index_layer = g_layer_lamp_index;
inline std::vector<uint8_t>& g_lamp_kind_layer = g_layer_lamp_second;
inline std::vector<uint8_t>& g_lamp_mix_layer = g_layer_lamp_mix;

// The grid step: one grid per lamp of `build.lamps` with grid top `top` (in
// height steps), keeping unchanged grids when reuse is on.
void lamp_vis_grids_step(const zan_focus_detail::SceneBuild& build, int top);
// Visibility (0..1) of lamp n from the centre of cube (ix, iy, iz) of its grid.
float lamp_visibility_compute(const zan_focus_detail::SceneBuild& build, int lamp, int ix, int iy, int iz);
// lamp_visibility_at, which also sets *inexact (when not null) where it
// computed the value afresh and the cube's byte, read on later calls, gives
// a different one (the rings' ninths).
float lamp_visibility_noting(const zan_focus_detail::SceneBuild& build, int lamp, float x, float y, float z,
                             bool* inexact);
// The check and count of the grids (ZAN_LAMP_VIS_CHECK, ZAN_LAMP_VIS_LOG).
void lamp_vis_check_step(const zan_focus_detail::SceneBuild& build);

namespace lamp_detail {
// The parsed entry lists (process-wide, made once).
const std::vector<MapLampRow>& map_lamp_rows();
const std::vector<CeilLampRow>& ceil_lamp_rows();
const std::vector<DoorLightRow>& door_light_rows();
// Parsers of the lists' texts (null: none), for the tests.
std::vector<MapLampRow> parse_map_lamps(const char* text);
std::vector<CeilLampRow> parse_ceil_lamps(const char* text);
std::vector<DoorLightRow> parse_door_lights(const char* text);
// The map-71 door-light level and the grids' counters back to their start.
void reset_for_tests();
void reset_vis_for_tests();
float door_light_level();
// Counters of the visibility check: pictures, kept, emptied, checked, bad.
void vis_counters(long out[5]);
// Counters of the lamp-light parallel check: checks, differences.
void par_check_counters(long out[2]);
// The lamp half of SceneBuild::lamp_and_window_light with its rows as the
// switches and lamps say, or always serial or pooled (benchmarks).
// Only `as_set` keeps its result for the next frame's pan.
enum class LampRows { as_set, serial, pooled };
void lamp_light(zan_focus_detail::SceneBuild& build, LampRows rows);
// Counters of the keep: runs that could keep, runs lit from the kept
// result, its checks (ZAN_LAMP_KEEP_CHECK) and checks with a difference.
void keep_counters(long out[4]);
// Drops the kept result and zeroes the counters.
void forget_keep();
}  // namespace lamp_detail

// The lamps' questions to their neighbours, once a frame: the song-start
// counts (map 71's doorway), whether window rooms are lit, and the night
// ship's light. Filled with the real ones; tests answer them with
// ScopedCalls (runtime/scoped_calls.h).
struct LampCalls {
  uint32_t (*song_start_count)(uint32_t song);
  bool (*window_rooms_lit)();
  bool (*ship_light_on)(int map);
};
LampCalls& lamp_calls();

template <class Visit>
void LampVisCells::for_each_known(Visit visit) const {
  if (!bricks) return;
  for (int32_t bz = 0; bz < bricks_z; ++bz)
    for (int32_t by = 0; by < bricks_y; ++by)
      for (int32_t bx = 0; bx < bricks_x; ++bx) {
        const uint8_t* brick = bricks[(static_cast<size_t>(bz) * bricks_y + by) * bricks_x + bx].load(std::memory_order_acquire);
        if (!brick) continue;
        for (int k = 0; k < static_cast<int>(kBrickBytes); ++k) {
          const uint8_t b = brick[k];
          if (b == 0) continue;
          const int32_t ix = bx * kBrick + (k % kBrick), iy = by * kBrick + (k / kBrick) % kBrick,
                        iz = bz * kBrick + k / (kBrick * kBrick);
          if (ix < size_x && iy < size_y && iz < size_z) visit(ix, iy, iz, b);
        }
      }
}

}  // namespace zan
