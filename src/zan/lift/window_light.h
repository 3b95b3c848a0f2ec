// Window light of a frame: the light grid with its godray shafts (stage
// "grid"), the per-pixel pool, haze and glow layers made from it, the
// "scene.windows" step that keeps them by key and in a small cache, the
// map's own, fixed light, and the guard that swaps the own light's state in
// and out around its builds.
// Reads: the window rows and queries of zan/lift/window_rooms.h, the scene
// getters, the sun model, g_layer_covered / _wx / _wz / _y / _face, the
// shade keys of the roofs-and-shade step (g_heights_key as the cells' key,
// g_window_sun_key as the cells' sun key, g_shadow_map_key).
// Writes: g_window_light, g_window_light_units, g_godray_shafts,
// g_window_haze, g_layer_window_pool / _haze / _glow, g_window_light_present,
// the own light's globals and layers below.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"

namespace zan {

namespace zan_focus_detail {
class SceneBuild;
struct HeightSampler;
}  // namespace zan_focus_detail

// The three window layers of the frame, one byte a pixel; the glow layer is
// empty unless a dark map made a glow grid.
inline std::vector<uint8_t> g_layer_window_pool;
// g_layer_window_haze and g_layer_window_glow are in zan/lift/scene_lift.h.
inline uint8_t g_window_light_present = 0;
// The own light's slope while its pass runs (g_own_light_pass is 1).
inline float g_own_pass_slope = 0.0f;
// 0 while the grid build leaves the window masks out (the torch's grid).
inline uint8_t g_window_masks_on = 1;

// The map's own light.
inline uint8_t g_own_light_on = 0;
inline float g_own_light_dir[2] = {0.0f, 0.0f};
inline float g_own_light_slope = 0.0f;
inline float g_own_light_strength = 0.0f;
inline uint8_t g_own_light_present = 0;
// The own light's pool is g_layer_window_shadow2_copy, of which
// g_layer_window_shadow2 keeps the copy as built (zan/scene.h); its haze is
// g_layer_own_haze (zan/lift/scene_lift.h).

// Grids larger than this raise their slope floor until they fit.
inline constexpr uint64_t kWindowGridCellCap = uint64_t{1} << 25;
// The glow radius in scene units ("ZAN_WIN_GLOW_R", default 48, at least 4).
float window_glow_radius();

// Stage "grid": fills every field of g_window_light but key and valid, and
// g_godray_shafts, from the rows and the light (dx, dz toward the light,
// slope its rise). Stores the cell heights it computes into `cells`.
void build_window_grid(const std::vector<WindowRow>& rows, float dx, float dz, float slope, const CellHeights& cells);

// The frame's pool, haze and glow layers (width x height), the grid rebuilt
// only when its key changed. (base + shift) is the scene's screen offset.
void build_window_light(int width, int height, int base_x, int base_y, int shift_x, int shift_y, float light_dx,
                        float light_dz, const CellHeights& cells);

// What the per-pixel bodies of the stages need of the frame.
struct WindowStageFrame {
  int width = 0, height = 0;
  int offset_x = 0, offset_y = 0;  // base + shift
  float glow_gain = 8.0f;
};
// Body (column, row, pixel index) over the inclusive box; rows in chunks of
// 4 on the row pool when `parallel`. Nothing for an empty box. The body is
// called directly (no std::function made of it, which would allocate).
template <class Body>
void for_each_box_pixel(int width, int column0, int column1, int row0, int row1, bool parallel, const Body& body) {
  if (column1 < column0 || row1 < row0) return;
  auto run_rows = [&](int first, int end) {
    for (int row = first; row < end; ++row) {
      const size_t base = static_cast<size_t>(row) * static_cast<size_t>(width);
      for (int column = column0; column <= column1; ++column) body(column, row, base + static_cast<size_t>(column));
    }
  };
  if (!parallel) {
    run_rows(row0, row1 + 1);
    return;
  }
  row_pool_for(row1 - row0 + 1, 4,
               row_body_with_capture([&](int, int begin, int end) { run_rows(row0 + begin, row0 + end); }));
}
void window_haze_pixel(const WindowStageFrame& frame, uint8_t* layer, int column, int row, size_t index);
void window_glow_at(const WindowStageFrame& frame, uint8_t* layer, int column, int row, size_t index);

// One finished window light of the "scene.windows" cache.
struct WindowLightCacheEntry {
  uint32_t key = 0;
  uint32_t last_use = 0;  // 0 empty
  uint32_t state_key = 0;
  uint8_t state_valid = 0;
  std::vector<float> light, haze, glow;
  int32_t origin_x = 0, origin_z = 0, size_x = 0, size_y = 0, size_z = 0;
  float lit[6] = {};
  uint64_t cells_lit = 0;
  float top_y = 0.0f;
  uint8_t clear_outside_lit = 0;
  std::vector<GodrayShaft> shafts;
  std::vector<uint8_t> pool, haze_layer, glow_layer;
  uint8_t present = 0;
  float haze_density = 0.0f;
  // Set while this entry's light, haze and glow grids are g_window_light's
  // (a hit exchanges them instead of copying megabytes; the entry's own
  // vectors then hold the live state's former grids): the data and sizes
  // they had, which tell whether the live state still holds them.
  uint8_t lent = 0;
  const float* lent_data[3] = {};
  size_t lent_size[3] = {};
};
inline std::array<WindowLightCacheEntry, 8> g_window_light_cache;
inline uint32_t g_window_cache_clock = 0;
struct WindowSeenKeys {
  uint32_t keys[16] = {};
  uint32_t next = 0;
};
inline WindowSeenKeys g_window_seen_keys;
struct WindowKeyMemo {
  uint32_t key = 0;
  uint8_t valid = 0;
};
inline WindowKeyMemo g_window_last_key;
inline WindowKeyMemo g_own_light_key;
inline std::vector<uint8_t> g_window_pool_keep;
inline std::vector<uint8_t> g_window_haze_keep;
inline uint8_t g_window_present_keep = 0;

// What lift_window_memo worked out for the ground under lifted pixels:
// the record being filled and the last call's.
struct LiftWindowMemo {
  uint32_t key = 0;
  int32_t width = 0, height = 0;
  int32_t offset_x = 0, offset_y = 0;
  int32_t column0 = 0, column1 = -1, row0 = 0, row1 = -1;
  std::vector<int32_t> xz;  // 0x80000000 no value
  std::vector<int32_t> y;
  std::vector<uint8_t> pool, haze;
};
inline LiftWindowMemo g_lift_window_memo;
inline LiftWindowMemo g_lift_window_memo_last;

// The key of the frame's window light in "scene.windows".
uint32_t window_step_key(const zan_focus_detail::SceneBuild& build);
// The window half of SceneBuild::lamp_and_window_light: the step
// "scene.windows" and the own light.
void window_light_step(zan_focus_detail::SceneBuild& build);
// The step's window light build, once for the main light and once for the
// own light: filled with the real one; tests watch it with ScopedCalls
// (runtime/scoped_calls.h).
struct WindowStepCalls {
  void (*build_window_light)(int width, int height, int base_x, int base_y, int shift_x, int shift_y, float light_dx,
                             float light_dz, const CellHeights& cells);
};
WindowStepCalls& window_step_calls();

// The scene build's ground-height memo as the window code reads it: a
// CellHeights of the calling thread filled from the memo. `keep` stores the
// heights the window code computed back into the memo.
const CellHeights& window_cell_heights(const zan_focus_detail::HeightSampler& sampler);
void keep_window_cell_heights(const CellHeights& cells, const zan_focus_detail::HeightSampler& sampler);
// Works out every cell height not yet known, so that row bodies on many
// lanes only read the table.
void fill_window_cell_heights(const CellHeights& cells);

// Swaps a second window light in for one scope: g_window_light with the
// given state, the godray shafts set aside (the scope starts with none), a
// flag kept and handed on, g_window_haze kept, g_own_light_pass 1, up to
// four layer pairs exchanged and one layer set aside empty. When the scope
// ends, by return or by an exception, everything goes back: the main light
// is in g_window_light again, the scope's light in the given state, the
// pairs' second halves hold what the scope wrote.
class WindowLightSwap {
 public:
  WindowLightSwap() = default;
  WindowLightSwap(const WindowLightSwap&) = delete;
  WindowLightSwap& operator=(const WindowLightSwap&) = delete;
  ~WindowLightSwap() noexcept { restore(); }

  void arm(WindowLightState& state);
  // The scope's value of `flag` goes to `target` at the end, and `flag`
  // gets back the value it had when this was called.
  void keep_flag(uint8_t* flag, uint8_t* target);
  void keep_flag(bool* flag, bool* target);
  void swap_pair(std::vector<uint8_t>& layer, std::vector<uint8_t>& copy);
  void set_aside(std::vector<uint8_t>& layer);
  // The restore, run once (the destructor does nothing after it); it only
  // exchanges and releases storage, so it cannot throw.
  void restore() noexcept;

 private:
  bool armed_ = false;
  WindowLightState* state_ = nullptr;
  uint8_t* flag_ = nullptr;
  uint8_t* flag_target_ = nullptr;
  uint8_t saved_flag_ = 0;
  bool* bool_flag_ = nullptr;
  bool* bool_target_ = nullptr;
  bool saved_bool_ = false;
  float saved_haze_ = 0.0f;
  std::vector<uint8_t>* held_from_ = nullptr;
  std::vector<uint8_t> held_;
  std::vector<GodrayShaft> shafts_;
  std::array<std::vector<uint8_t>*, 4> pair_layer_{};
  std::array<std::vector<uint8_t>*, 4> pair_copy_{};
  int pair_count_ = 0;
};

}  // namespace zan
