// The window light build: keeps the light grid under the key of its inputs
// and paints the frame's pool ("patch"), haze and glow layers from it, the
// stages fanned out over rows, with a serial twin and a check.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

constexpr uint32_t kPrime = 16777619u;

bool set(const char* name) { return env_text(name) != nullptr; }
bool serial_switch() {
  static const bool v = set("ZAN_WIN_SERIAL");
  return v;
}
bool check_switch() {
  static const bool v = set("ZAN_WIN_PAR_CHECK");
  return v;
}
bool time_switch() {
  static const bool v = set("ZAN_GODRAYS_TIME");
  return v;
}
float glow_gain() {
  static const float v = [] {
    const char* text = env_text("ZAN_WIN_GLOW");
    if (!text) return 8.0f;
    const float g = static_cast<float>(std::atof(text));
    return g < 0.0f ? 0.0f : g;
  }();
  return v;
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The floor-plane point of a pixel at height `floor_y`.
void floor_point(const WindowStageFrame& f, int column, int row, float floor_y, float* x, float* y, float* z) {
  const float d = static_cast<float>(column - f.offset_x);
  const float e = 4.0f * static_cast<float>(row - f.offset_y);
  *x = d + e / 2.0f;
  *z = e / 2.0f - d;
  *y = floor_y;
}

// The pixel's scene point: the surface drawn there, or the floor-plane
// point of the pixel at height `floor_y`.
void pixel_point(const WindowStageFrame& f, int column, int row, size_t i, float floor_y, float lift, float* x,
                 float* y, float* z) {
  if (i < g_layer_covered.size() && g_layer_covered[i] && i < g_layer_wx.size() && i < g_layer_y.size() &&
      i < g_layer_wz.size()) {
    *x = g_layer_wx[i];
    *z = g_layer_wz[i];
    *y = static_cast<float>(g_layer_y[i]) + lift;
    const uint8_t face = i < g_layer_face.size() ? g_layer_face[i] : 0;
    if (face == 1) *x += 0.5f;
    if (face == 2) *z += 0.5f;
    return;
  }
  floor_point(f, column, row, floor_y, x, y, z);
}

// The layers of pixel_point, read without a size test a pixel when every
// one holds the frame's pixels (`sized`).
struct PointLayers {
  explicit PointLayers(size_t n)
      : sized(g_layer_covered.size() >= n && g_layer_wx.size() >= n && g_layer_wz.size() >= n &&
              g_layer_y.size() >= n && g_layer_face.size() >= n),
        covered(g_layer_covered.data()),
        wx(g_layer_wx.data()),
        wz(g_layer_wz.data()),
        y(g_layer_y.data()),
        face(g_layer_face.data()) {}
  // pixel_point of a sized frame.
  void point(const WindowStageFrame& f, int column, int row, size_t i, float floor_y, float lift, float* p) const {
    if (covered[i]) {
      p[0] = wx[i];
      p[2] = wz[i];
      p[1] = static_cast<float>(y[i]) + lift;
      if (face[i] == 1) p[0] += 0.5f;
      if (face[i] == 2) p[2] += 0.5f;
      return;
    }
    floor_point(f, column, row, floor_y, &p[0], &p[1], &p[2]);
  }
  bool sized;
  const uint8_t* covered;
  const int16_t* wx;
  const int16_t* wz;
  const int32_t* y;
  const uint8_t* face;
};

// Whether two scene points have the same bits.
[[gnu::always_inline]] inline bool same_point(const float* a, const float* b) {
  uint32_t x[3], y[3];
  std::memcpy(x, a, sizeof x);
  std::memcpy(y, b, sizeof y);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

struct CheckCounters {
  long checks = 0;
  long differing = 0;
};
CheckCounters g_check;

// One stage's per-pixel answers of the last frame, for a camera move that
// only shifts the picture: a pixel whose scene point has the same bits as
// the point of the old pixel one shift away takes that pixel's answer
// instead of working it out again. The key holds everything else the
// per-point answer reads, so a kept answer is the one the point would get.
struct ShiftMemo {
  struct Frame {
    bool valid = false;
    uint64_t key = 0;
    int offset_x = 0, offset_y = 0;
    int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    std::vector<float> points;      // x, y, z per box pixel (NaN: no point)
    std::vector<uint16_t> answers;  // the layer byte, 0x100 when the light was above 0
    bool holds(int c, int r) const { return valid && c >= c0 && c <= c1 && r >= r0 && r <= r1; }
    size_t at(int c, int r) const {
      return static_cast<size_t>(r - r0) * static_cast<size_t>(c1 - c0 + 1) + static_cast<size_t>(c - c0);
    }
  };
  Frame old, now;
};
ShiftMemo g_patch_memo, g_haze_memo, g_glow_memo;
uint64_t g_grid_builds = 0;

uint64_t fold(uint64_t h, const void* bytes, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  return h;
}
template <class T>
uint64_t fold_value(uint64_t h, const T& v) {
  return fold(h, &v, sizeof v);
}

// Runs a stage over the box through its memo: `point(c, r, i, xyz)` gives
// the pixel's scene point (false: none, the answer is 0), `answer(xyz, i)`
// works the answer out. Writes each answer's byte to `layer` and sets
// `any` when some answer had light above 0.
template <class Point, class Answer>
void shift_memo_stage(ShiftMemo& memo, uint64_t key, int width, int offset_x, int offset_y, int c0, int c1, int r0,
                      int r1, uint8_t* layer, std::atomic<bool>* any, Point point, Answer answer) {
  ShiftMemo::Frame& now = memo.now;
  const ShiftMemo::Frame& old = memo.old;
  now.valid = false;
  now.key = key;
  now.offset_x = offset_x;
  now.offset_y = offset_y;
  now.c0 = c0;
  now.c1 = c1;
  now.r0 = r0;
  now.r1 = r1;
  const bool empty = c1 < c0 || r1 < r0;
  const size_t box = empty ? 0 : static_cast<size_t>(c1 - c0 + 1) * static_cast<size_t>(r1 - r0 + 1);
  // Both frames get room for twice the box when one lacks it, so that the
  // frames after a still spell and a box grown by the move allocate nothing.
  if (now.answers.capacity() < box || memo.old.answers.capacity() < box) {
    for (ShiftMemo::Frame* frame : {&memo.now, &memo.old}) {
      frame->points.reserve(6 * box);
      frame->answers.reserve(2 * box);
    }
  }
  now.points.resize(3 * box);
  now.answers.resize(box);
  const bool usable = old.valid && old.key == key;
  const int sx = offset_x - old.offset_x, sy = offset_y - old.offset_y;
  const float no_point = std::nanf("");
  std::atomic<bool> lit{false};
  // A row at a time: the old row one shift away and the columns it holds
  // are worked out once a row, and a chunk reports its light once.
  auto rows = [&](int, int first, int end) {
    bool chunk_lit = false;
    for (int r = r0 + first; r < r0 + end; ++r) {
      const size_t base = static_cast<size_t>(r) * static_cast<size_t>(width);
      float* points = now.points.data() + 3 * now.at(c0, r);
      uint16_t* answers = now.answers.data() + now.at(c0, r);
      const int old_row = r - sy;
      const bool row_held = usable && old_row >= old.r0 && old_row <= old.r1 && old.c0 <= old.c1;
      const int held0 = row_held ? std::max(c0, old.c0 + sx) : c1 + 1;
      const int held1 = row_held ? std::min(c1, old.c1 + sx) : c0 - 1;
      const float* old_points = row_held ? old.points.data() + 3 * old.at(old.c0, old_row) : nullptr;
      const uint16_t* old_answers = row_held ? old.answers.data() + old.at(old.c0, old_row) : nullptr;
      // The row's points first (NaN: no point; a real point is finite).
      for (int c = c0; c <= c1; ++c) {
        float* p = points + 3 * static_cast<size_t>(c - c0);
        if (!point(c, r, base + static_cast<size_t>(c), p)) p[0] = p[1] = p[2] = no_point;
      }
      // Then the answers, a block of columns at a time: a held block whose
      // points all have the old bits takes the old answers at once (an old
      // pixel without a point had the answer 0, as a new one gets), any
      // other block goes pixel by pixel.
      constexpr int kBlock = 32;
      for (int b0 = c0; b0 <= c1; b0 += kBlock) {
        const int b1 = std::min(c1, b0 + kBlock - 1);
        if (b0 >= held0 && b1 <= held1) {
          const size_t k0 = static_cast<size_t>(b0 - sx - old.c0);
          const size_t count = static_cast<size_t>(b1 - b0 + 1);
          if (std::memcmp(old_points + 3 * k0, points + 3 * static_cast<size_t>(b0 - c0), 3 * count * sizeof(float)) ==
              0) {
            uint16_t* a = answers + (b0 - c0);
            std::memcpy(a, old_answers + k0, count * sizeof(uint16_t));
            uint16_t lit_bits = 0;
            for (size_t j = 0; j < count; ++j) {
              if (a[j] & 0xFF) layer[base + static_cast<size_t>(b0) + j] = static_cast<uint8_t>(a[j]);
              lit_bits |= a[j];
            }
            chunk_lit = chunk_lit || (lit_bits & 0x100) != 0;
            continue;
          }
        }
        for (int c = b0; c <= b1; ++c) {
          const size_t i = base + static_cast<size_t>(c);
          const float* p = points + 3 * static_cast<size_t>(c - c0);
          uint16_t& a = answers[c - c0];
          if (std::isnan(p[0])) {
            a = 0;
            continue;
          }
          if (c >= held0 && c <= held1) {
            const size_t k = static_cast<size_t>(c - sx - old.c0);
            if (same_point(old_points + 3 * k, p)) {
              a = old_answers[k];
              if (a & 0xFF) layer[i] = static_cast<uint8_t>(a);
              chunk_lit = chunk_lit || (a & 0x100) != 0;
              continue;
            }
          }
          a = answer(p, i);
          if (a & 0xFF) layer[i] = static_cast<uint8_t>(a);
          chunk_lit = chunk_lit || (a & 0x100) != 0;
        }
      }
    }
    if (chunk_lit) lit.store(true, std::memory_order_relaxed);
  };
  if (!empty) row_pool_for(r1 - r0 + 1, 4, row_body_with_capture(rows));
  now.valid = true;
  std::swap(memo.old, memo.now);
  if (any && lit.load()) any->store(true, std::memory_order_relaxed);
}

}  // namespace

void window_haze_pixel(const WindowStageFrame& f, uint8_t* layer, int column, int row, size_t index) {
  float x, y, z;
  pixel_point(f, column, row, index, 0.0f, 0.0f, &x, &y, &z);
  const float v = window_haze_at(x, y, z);
  if (v > 0.0f) layer[index] = static_cast<uint8_t>(std::lroundf(v * 255.0f));
}

namespace {
// The glow at a scene point: its layer byte, 0x100 when above 0; 0 none.
uint16_t glow_answer(const WindowStageFrame& f, float x, float y, float z) {
  const WindowLightState& st = g_window_light;
  const float gx = x / 4.0f - static_cast<float>(st.origin_x) - 0.5f;
  const float gy = y / 4.0f - 0.5f;
  const float gz = z / 4.0f - static_cast<float>(st.origin_z) - 0.5f;
  const float fi = std::floor(gx), fj = std::floor(gy), fk = std::floor(gz);
  if (fi < -1.0f || fj < -1.0f || fk < -1.0f || fi >= static_cast<float>(st.size_x) ||
      fj >= static_cast<float>(st.size_y) || fk >= static_cast<float>(st.size_z))
    return 0;
  const int i = static_cast<int>(fi), j = static_cast<int>(fj), k = static_cast<int>(fk);
  const float ax = gx - fi, ay = gy - fj, az = gz - fk;
  const size_t sx = static_cast<size_t>(st.size_x), sy = static_cast<size_t>(st.size_y);
  auto at = [&](int a, int b, int c) -> float {
    if (a < 0 || c < 0 || a >= st.size_x || c >= st.size_z || b >= st.size_y) return 0.0f;
    if (b < 0) b = 0;  // the bottom layer holds below its centre
    const size_t idx = (static_cast<size_t>(c) * sy + static_cast<size_t>(b)) * sx + static_cast<size_t>(a);
    return idx < st.glow.size() ? st.glow[idx] : 0.0f;
  };
  float sum = 0.0f;
  for (int corner = 0; corner < 8; ++corner) {
    const int a = corner & 1, b = corner >> 1 & 1, c = corner >> 2 & 1;
    const float w = (a ? ax : 1 - ax) * (b ? ay : 1 - ay) * (c ? az : 1 - az);
    sum += w * at(i + a, j + b, k + c);
  }
  const float g = std::min(sum * f.glow_gain, 1.0f);
  return g > 0.0f ? static_cast<uint16_t>(0x100 | static_cast<uint8_t>(std::lroundf(g * 255.0f))) : 0;
}
}  // namespace

void window_glow_at(const WindowStageFrame& f, uint8_t* layer, int column, int row, size_t index) {
  float x, y, z;
  pixel_point(f, column, row, index, 2.0f, 2.0f, &x, &y, &z);
  const uint16_t a = glow_answer(f, x, y, z);
  if (a) layer[index] = static_cast<uint8_t>(a);
}

void build_window_light(int width, int height, int base_x, int base_y, int shift_x, int shift_y, float light_dx,
                        float light_dz, const CellHeights& cells) {
  // 1-2.
  const int64_t t0 = now_ns();
  const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  g_layer_window_pool.assign(n, 0);
  g_layer_window_haze.assign(n, 0);
  g_layer_window_glow.clear();
  g_window_light_present = 0;

  // 3-5.
  const int map = window_calls().scene_map_id();
  const bool own_pass = g_own_light_pass == 1;
  g_window_haze = own_pass ? 0.04f : window_haze_of_map(map);
  static std::vector<WindowRow> rows;  // one build at a time; read by row bodies too
  window_rows_for_map(map, rows);
  const bool dark = dark_map_windows();

  // 6-7.
  bool lets_in = false;
  for (const WindowRow& r : rows) lets_in = lets_in || (r.x_wall ? light_dx < -0.0001f : light_dz < -0.0001f);
  if (!lets_in) return;
  if (!dark && !g_shadows_on) return;

  // 8. The grid's light and key. g_heights_key is the cells' key and
  // g_window_sun_key the cells' sun key of the roofs-and-shade step.
  const uint32_t map_term = static_cast<uint32_t>(map + 1);
  float slope, grid_dx = light_dx, grid_dz = light_dz, grid_slope;
  uint32_t key;
  uint8_t masks = 1;
  if (own_pass) {
    slope = g_own_pass_slope;
    grid_slope = slope;
    key = (map_term ^ g_heights_key) * kPrime ^ 0x27D4EB2Fu;
  } else {
    slope = window_calls().shadow_slope();
    grid_slope = slope;
    const uint32_t base =
        dark ? (map_term ^ g_window_sun_key) * kPrime ^ 0x5BD1E995u : (map_term ^ g_shadow_map_key) * kPrime;
    if (window_calls().window_torch() != nullptr) {
      // The grid follows the torch's steady light; the pool keeps its flicker.
      g_no_torch_flicker = true;
      window_calls().shadow_direction(&grid_dx, &grid_dz);
      grid_slope = window_calls().shadow_slope();
      g_no_torch_flicker = false;
      key = (map_term ^ g_heights_key) * kPrime ^ 0x1B873593u;
      masks = 0;
    } else {
      const uint32_t spread = static_cast<uint32_t>(static_cast<int64_t>(g_shutter_spread * 1000.0f));
      key = (spread ^ g_card_window_mask.hash ^ base) * kPrime;
    }
  }

  // 9.
  WindowLightState& st = g_window_light;
  bool rebuilt = false;
  if (!st.valid || st.key != key) {
    g_window_masks_on = masks;
    build_window_grid(rows, grid_dx, grid_dz, grid_slope, cells);
    g_window_masks_on = 1;
    ++g_grid_builds;
    st.key = key;
    st.valid = 1;
    rebuilt = true;
  }

  // 10-11.
  const int64_t t1 = now_ns();
  if (st.cells_lit == 0) return;
  const bool parallel = !serial_switch();
  if (parallel) {
    fill_window_cell_heights(cells);
    for (const WindowRow& r : rows) window_mask_for_map(r.map);
  }

  WindowStageFrame frame;
  frame.width = width;
  frame.height = height;
  frame.offset_x = base_x + shift_x;
  frame.offset_y = base_y + shift_y;
  frame.glow_gain = glow_gain();

  // 12. Patch.
  std::atomic<bool> any{false};
  auto patch = [&](uint8_t* layer, bool par, std::atomic<bool>* flag) {
    int c0, c1, r0, r1;
    box_screen_rect(st.lit_x0 - 4, st.lit_x1 + 4, st.lit_y0 - 4, st.lit_y1 + 4, st.lit_z0 - 4, st.lit_z1 + 4, width,
                    height, base_x, base_y, shift_x, shift_y, &c0, &c1, &r0, &r1);
    const WindowPoolJob job{&rows, &light_dx, &light_dz, &slope, &cells, layer, flag};
    for_each_box_pixel(width, c0, c1, r0, r1, par, [&job](int, int, size_t i) { window_light_pixel(job, i); });
  };
  // The key of everything the per-point answers read besides the point: the
  // grid and its shafts, the light, the rows, the cells (all worked out
  // above when parallel) and the model grid.
  uint64_t memo_key = 0xCBF29CE484222325ull;
  if (parallel) {
    memo_key = fold_value(memo_key, st.key);
    memo_key = fold_value(memo_key, g_grid_builds);
    for (float v : {light_dx, light_dz, slope, g_window_haze, frame.glow_gain, g_shutter_spread})
      memo_key = fold_value(memo_key, v);
    for (int v : {map, own_pass ? 1 : 0, width, height, static_cast<int>(cells.model_first)})
      memo_key = fold_value(memo_key, v);
    memo_key = fold_value(memo_key, g_model_light_grid);
    memo_key = fold_value(memo_key, g_card_window_mask.hash);
    memo_key = fold(memo_key, rows.data(), rows.size() * sizeof(WindowRow));
    memo_key = fold(memo_key, cells.table.data(), cells.table.size() * sizeof(int32_t));
    memo_key = fold(memo_key, g_godray_shafts.data(), g_godray_shafts.size() * sizeof(GodrayShaft));
  }
  const int memo_x = frame.offset_x, memo_y = frame.offset_y;
  const PointLayers layers(n);
  if (parallel) {
    int c0, c1, r0, r1;
    box_screen_rect(st.lit_x0 - 4, st.lit_x1 + 4, st.lit_y0 - 4, st.lit_y1 + 4, st.lit_z0 - 4, st.lit_z1 + 4, width,
                    height, base_x, base_y, shift_x, shift_y, &c0, &c1, &r0, &r1);
    uint8_t* layer = g_layer_window_pool.data();
    shift_memo_stage(
        g_patch_memo, memo_key, width, memo_x, memo_y, c0, c1, r0, r1, layer, &any,
        [&layers](int, int, size_t i, float* p) {
          if (layers.sized) {
            if (!layers.covered[i]) return false;
            float x = layers.wx[i], z = layers.wz[i];
            if (layers.face[i] == 1) x += 0.5f;
            if (layers.face[i] == 2) z += 0.5f;
            p[0] = x;
            p[1] = static_cast<float>(layers.y[i]);
            p[2] = z;
            return true;
          }
          if (i >= g_layer_covered.size() || !g_layer_covered[i]) return false;
          float x = g_layer_wx[i], z = g_layer_wz[i];
          const uint8_t face = i < g_layer_face.size() ? g_layer_face[i] : 0;
          if (face == 1) x += 0.5f;
          if (face == 2) z += 0.5f;
          p[0] = x;
          p[1] = static_cast<float>(g_layer_y[i]);
          p[2] = z;
          return true;
        },
        [&](const float* p, size_t) -> uint16_t {
          const float v = window_light_at(rows, p[0], p[1], p[2], light_dx, light_dz, slope, cells);
          return v > 0.0f ? static_cast<uint16_t>(0x100 | static_cast<uint8_t>(std::lround(255.0f * v))) : 0;
        });
  } else {
    patch(g_layer_window_pool.data(), parallel, &any);
  }
  const int64_t t2 = now_ns();

  // 14. Haze.
  auto haze = [&](uint8_t* layer, bool par) {
    int c0, c1, r0, r1;
    box_screen_rect(st.lit_x0, st.lit_x1, st.lit_y0, st.lit_y1, st.lit_z0, st.lit_z1, width, height, base_x, base_y,
                    shift_x, shift_y, &c0, &c1, &r0, &r1);
    for_each_box_pixel(width, c0, c1, r0, r1, par,
                       [&](int c, int r, size_t i) { window_haze_pixel(frame, layer, c, r, i); });
  };
  if (parallel) {
    int c0, c1, r0, r1;
    box_screen_rect(st.lit_x0, st.lit_x1, st.lit_y0, st.lit_y1, st.lit_z0, st.lit_z1, width, height, base_x, base_y,
                    shift_x, shift_y, &c0, &c1, &r0, &r1);
    shift_memo_stage(
        g_haze_memo, memo_key, width, memo_x, memo_y, c0, c1, r0, r1, g_layer_window_haze.data(), nullptr,
        [&](int c, int r, size_t i, float* p) {
          if (layers.sized)
            layers.point(frame, c, r, i, 0.0f, 0.0f, p);
          else
            pixel_point(frame, c, r, i, 0.0f, 0.0f, &p[0], &p[1], &p[2]);
          return true;
        },
        [](const float* p, size_t) -> uint16_t {
          const float v = window_haze_at(p[0], p[1], p[2]);
          return v > 0.0f ? static_cast<uint16_t>(0x100 | static_cast<uint8_t>(std::lroundf(v * 255.0f))) : 0;
        });
  } else {
    haze(g_layer_window_haze.data(), parallel);
  }

  // 15. Glow.
  const bool glow_on = !st.glow.empty();
  auto glow = [&](uint8_t* layer, bool par) {
    const float m = 1.5f * window_glow_radius();
    int c0, c1, r0, r1;
    box_screen_rect(st.lit_x0 - m, st.lit_x1 + m, 0.0f, st.lit_y1 + m, st.lit_z0 - m, st.lit_z1 + m, width, height,
                    base_x, base_y, shift_x, shift_y, &c0, &c1, &r0, &r1);
    for_each_box_pixel(width, c0, c1, r0, r1, par,
                       [&](int c, int r, size_t i) { window_glow_at(frame, layer, c, r, i); });
  };
  if (glow_on) {
    g_layer_window_glow.assign(n, 0);
    if (parallel) {
      const float m = 1.5f * window_glow_radius();
      int c0, c1, r0, r1;
      box_screen_rect(st.lit_x0 - m, st.lit_x1 + m, 0.0f, st.lit_y1 + m, st.lit_z0 - m, st.lit_z1 + m, width, height,
                      base_x, base_y, shift_x, shift_y, &c0, &c1, &r0, &r1);
      shift_memo_stage(
          g_glow_memo, memo_key, width, memo_x, memo_y, c0, c1, r0, r1, g_layer_window_glow.data(), nullptr,
          [&](int c, int r, size_t i, float* p) {
            if (layers.sized)
              layers.point(frame, c, r, i, 2.0f, 2.0f, p);
            else
              pixel_point(frame, c, r, i, 2.0f, 2.0f, &p[0], &p[1], &p[2]);
            return true;
          },
          [&](const float* p, size_t) { return glow_answer(frame, p[0], p[1], p[2]); });
    } else {
      glow(g_layer_window_glow.data(), parallel);
    }
  }

  // 16. The check: each stage again serially, compared byte for byte.
  if (check_switch() && parallel) {
    static thread_local std::vector<uint8_t> scratch;
    auto compare = [&](const char* name, const std::vector<uint8_t>& layer) {
      size_t diff = 0;
      for (size_t i = 0; i < n; ++i) diff += scratch[i] != layer[i];
      ++g_check.checks;
      if (diff > 0) ++g_check.differing;
      if (diff > 0 || g_check.checks % 600 == 1) {
        std::fprintf(stderr, "win-par-check: %s: %zu of %zu pixels differ (%ld checks, %ld with a difference)\n", name,
                     diff, n, g_check.checks, g_check.differing);
        std::fflush(stderr);
      }
    };
    std::atomic<bool> scratch_any{false};
    scratch.assign(n, 0);
    patch(scratch.data(), false, &scratch_any);
    compare("patch", g_layer_window_pool);
    scratch.assign(n, 0);
    haze(scratch.data(), false);
    compare("haze", g_layer_window_haze);
    if (glow_on) {
      scratch.assign(n, 0);
      glow(scratch.data(), false);
      compare("glow", g_layer_window_glow);
    }
  }

  // 17.
  bool present = any.load();
  for (size_t i = 0; i < n && !present; ++i) present = g_layer_window_haze[i] != 0;
  for (size_t i = 0; i < g_layer_window_glow.size() && !present; ++i) present = g_layer_window_glow[i] != 0;
  g_window_light_present = present ? 1 : 0;

  // 18.
  if (time_switch()) {
    const double ms = 1e-6;
    std::fprintf(stderr, "godrays: map %d, %zu cells lit%s: grid %.2f ms, patch %.2f ms, haze %.2f ms\n", map,
                 static_cast<size_t>(st.cells_lit), rebuilt ? " (rebuilt)" : "", static_cast<double>(t1 - t0) * ms,
                 static_cast<double>(t2 - t1) * ms, static_cast<double>(now_ns() - t2) * ms);
    std::fflush(stderr);
  }
}

}  // namespace zan
