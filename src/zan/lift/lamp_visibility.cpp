// Lamp visibility grids: per lamp a box of 4-unit cubes whose bytes cache
// whether the cube's centre sees the lamp, filled on first use and kept
// across frames while the lamp and the scene heights stay the same.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/env.h"
#include "zan/lift/lamps.h"
#include "zan/lift/lift.h"
#include "zan/lift/model_light_grid.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

// Grids are rebuilt first from the lamp list: a lamp that matches an old grid takes over its
// cubes, the others start with unknown ones. Lookups then turn a world point into a cube, read its
// byte, and on a zero march rays from the cube's centre to the lamp through the model cubes and
// cell columns and store the answer. Lookups find the grid by the lamp's index in the build's
// list, so the grid step has to run before them. The check step recomputes cubes that were taken
// over, counts mismatches and then clears the marks it relied on.
constexpr uint32_t kPrime = 16777619u;
// Stands for "a model light grid is in use" in the grid key.
constexpr uint32_t kModelGridKey = 0x4D4C4731u;

bool keep_switch() {
  // The variable is read once per process; changing it later has no effect.
  static const bool on = [] {
    return env_switch("ZAN_LAMP_VIS_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
  }();
  return on;
}
bool on_switch(const char* name) {
  return env_switch(name, EnvSwitch::OnUnlessLeadingZero);
}
bool check_switch() {
  static const bool on = on_switch("ZAN_LAMP_VIS_CHECK");
  return on;
}
bool log_switch() {
  static const bool on = on_switch("ZAN_LAMP_VIS_LOG");
  return on;
}

struct VisCounters {
  long pictures = 0, kept = 0, emptied = 0, checked = 0, bad = 0;
};
VisCounters g_counters;

// Rounds down rather than toward zero, so -1 with step 4 gives -1, not 0, and cubes on both sides
// of the origin stay equally wide.
int floor_div(float value, float step) { return static_cast<int>(std::floor(value / step)); }

}  // namespace

// --- sparse cube bytes ---

LampVisCells::~LampVisCells() { release(); }

// The members take their defaults first, so the assignment's release() finds null bricks and frees
// nothing.
LampVisCells::LampVisCells(LampVisCells&& other) noexcept { *this = std::move(other); }

LampVisCells& LampVisCells::operator=(LampVisCells&& other) noexcept {
  if (this == &other) return *this;
  // Must come before the sizes are overwritten, because release() counts the slots from the old
  // brick dimensions.
  release();
  size_x = other.size_x;
  size_y = other.size_y;
  size_z = other.size_z;
  bricks_x = other.bricks_x;
  bricks_y = other.bricks_y;
  bricks_z = other.bricks_z;
  cube_count = other.cube_count;
  bricks = other.bricks;
  // An atomic cannot be moved, so the count is copied. The move as a whole is not atomic: no other
  // thread may use either object meanwhile.
  brick_count.store(other.brick_count.load(std::memory_order_relaxed), std::memory_order_relaxed);
  // Ownership has passed on; without this both destructors would free the same bricks.
  other.bricks = nullptr;
  other.size_x = other.size_y = other.size_z = 0;
  other.bricks_x = other.bricks_y = other.bricks_z = 0;
  // With size() now 0, a grid whose cubes were taken cannot match a second lamp in
  // lamp_vis_grids_step.
  other.cube_count = 0;
  other.brick_count.store(0, std::memory_order_relaxed);
  return *this;
}

// Frees the bricks and their table but leaves the sizes as they were, so callers that go on using
// the object set them anew.
void LampVisCells::release() {
  if (bricks) {
    const size_t slots = static_cast<size_t>(bricks_x) * bricks_y * bricks_z;
    for (size_t i = 0; i < slots; ++i) delete[] bricks[i].load(std::memory_order_relaxed);
    delete[] bricks;
    bricks = nullptr;
  }
  brick_count.store(0, std::memory_order_relaxed);
}

void LampVisCells::reset(int32_t sx, int32_t sy, int32_t sz) {
  release();
  // Counted on each call, even when the new box turns out empty.
  ++g_lamp_vis_resets;
  size_x = std::max(sx, 0);
  size_y = std::max(sy, 0);
  size_z = std::max(sz, 0);
  cube_count = static_cast<size_t>(size_x) * size_y * size_z;
  // Rounds up so that a partly filled brick at the edge gets a slot: 35 cubes need 3 bricks.
  bricks_x = (size_x + kBrick - 1) / kBrick;
  bricks_y = (size_y + kBrick - 1) / kBrick;
  bricks_z = (size_z + kBrick - 1) / kBrick;
  const size_t slots = static_cast<size_t>(bricks_x) * bricks_y * bricks_z;
  // An empty box keeps a null table, which get() and set() would dereference; callers test size()
  // first.
  if (slots == 0) return;
  bricks = new std::atomic<uint8_t*>[slots];
  // A null slot stands for a brick whose cubes are all still unknown.
  for (size_t i = 0; i < slots; ++i) bricks[i].store(nullptr, std::memory_order_relaxed);
}

// Indexes are not checked and must lie inside the box. Both the slot and the byte run x first,
// then y, then z: ix 35 is brick 2, offset 3.
uint8_t LampVisCells::get(int32_t ix, int32_t iy, int32_t iz) const {
  const size_t slot = (static_cast<size_t>(iz / kBrick) * bricks_y + iy / kBrick) * bricks_x + ix / kBrick;
  // Pairs with the release in set(), so a reader that sees the pointer also sees the brick's
  // zeroed bytes.
  uint8_t* brick = bricks[slot].load(std::memory_order_acquire);
  if (!brick) return 0;
  const size_t at = (static_cast<size_t>(iz % kBrick) * kBrick + iy % kBrick) * kBrick + ix % kBrick;
  return std::atomic_ref<uint8_t>(brick[at]).load(std::memory_order_relaxed);
}

void LampVisCells::set(int32_t ix, int32_t iy, int32_t iz, uint8_t value) {
  const size_t slot = (static_cast<size_t>(iz / kBrick) * bricks_y + iy / kBrick) * bricks_x + ix / kBrick;
  uint8_t* brick = bricks[slot].load(std::memory_order_acquire);
  if (!brick) {
    // The trailing parentheses zero the bytes, which marks the brick's other cubes as unknown.
    uint8_t* fresh = new uint8_t[kBrickBytes]();
    uint8_t* expected = nullptr;
    // On failure the exchange puts the winner's pointer into expected, and the write below goes to
    // that brick.
    if (bricks[slot].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel, std::memory_order_acquire)) {
      brick = fresh;
      brick_count.fetch_add(1, std::memory_order_relaxed);
    } else {
      delete[] fresh;
      brick = expected;
    }
  }
  const size_t at = (static_cast<size_t>(iz % kBrick) * kBrick + iy % kBrick) * kBrick + ix % kBrick;
  std::atomic_ref<uint8_t>(brick[at]).store(value, std::memory_order_relaxed);
}

size_t LampVisCells::bytes_held() const {
  if (!bricks) return 0;
  const size_t slots = static_cast<size_t>(bricks_x) * bricks_y * bricks_z;
  // The pointer table counts in full even when no brick exists; each brick made adds 4096 bytes.
  return slots * sizeof(std::atomic<uint8_t*>) + brick_count.load(std::memory_order_relaxed) * kBrickBytes;
}

// --- the grid step ---

void lamp_vis_grids_step(const zan_focus_detail::SceneBuild& build, int top) {
  const uint32_t g = g_model_light_grid ? kModelGridKey : 0u;
  // A change of shade key, map, grid top or model grid use alters the key, and then no old grid
  // matches. The unsigned products simply wrap.
  const uint32_t key = ((((build.shade_key ^ static_cast<uint32_t>(build.map_id)) * kPrime ^ static_cast<uint32_t>(top)) *
                             kPrime ^
                         g) *
                        kPrime);
  std::vector<LampVisGrid> old;
  // The old grids move aside so that their cubes can be taken over one by one; those left are
  // freed when the function returns.
  old.swap(g_lamp_vis_grids);
  g_lamp_vis_grids.resize(build.lamps.size());
  const bool keep = keep_switch();
  for (size_t i = 0; i < build.lamps.size(); ++i) {
    const SceneLamp& lamp = build.lamps[i];
    LampVisGrid& grid = g_lamp_vis_grids[i];
    // Reach in cubes, rounded up. For reach 30 at x 50, r is 8, the origin is 12 - 9 = 3 and the
    // width is 19, so the lamp sits in the middle cube, index 9.
    const int r = static_cast<int>(std::ceil(lamp.reach / 4.0f));
    grid.origin_x = floor_div(lamp.x, 4.0f) - (r + 1);
    grid.origin_z = floor_div(lamp.z, 4.0f) - (r + 1);
    grid.size_x = grid.size_z = 2 * r + 3;
    // A height step is 16 units or four cubes; eight more cubes leave 32 units above the top. A
    // top of 5 gives 28 cubes.
    grid.size_y = 4 * top + 8;
    grid.key = key;
    grid.lamp_x = lamp.x;
    grid.lamp_y = lamp.y;
    grid.lamp_z = lamp.z;
    grid.reach = lamp.reach;
    const size_t cubes = static_cast<size_t>(std::max(grid.size_x, 0)) * std::max(grid.size_z, 0) * std::max(grid.size_y, 0);
    bool found = false;
    // A lamp with a ring starts with unknown cubes each time, so kept grids hold only the bytes 1
    // and 255, which the check step counts on.
    if (keep && lamp.ring <= 0.0f) {
      for (LampVisGrid& was : old) {
        // Floats are compared bit by bit, so the slightest movement drops the cubes. Depth needs
        // no test of its own since size_z equals size_x.
        if (was.cells.size() == cubes && cubes > 0 && was.key == key &&
            std::memcmp(&was.lamp_x, &grid.lamp_x, sizeof(float)) == 0 &&
            std::memcmp(&was.lamp_y, &grid.lamp_y, sizeof(float)) == 0 &&
            std::memcmp(&was.lamp_z, &grid.lamp_z, sizeof(float)) == 0 &&
            std::memcmp(&was.reach, &grid.reach, sizeof(float)) == 0 && was.origin_x == grid.origin_x &&
            was.origin_z == grid.origin_z && was.size_x == grid.size_x && was.size_y == grid.size_y) {
          grid.cells = std::move(was.cells);
          grid.kept = 1;
          found = true;
          break;
        }
      }
    }
    if (!found) grid.cells.reset(grid.size_x, grid.size_y, grid.size_z);
  }
}

// --- the rays ---

namespace {

struct RayScene {
  const int32_t* heights;  // 96 x 96 scene cell heights or null
  const ModelLightGrid* model;
  // Distance from the ray's start, in units, within which model cubes do not block.
  float skip;
  bool skip_columns;
};

// Takes cells -32 to 63 on both axes, shifted by 32 into a 96 x 96 table: cell (-32, -31) is entry
// 96. A model height of 0 or more wins over the scene's; with neither table the answer is -1.
int32_t column_top(const RayScene& scene, int cx, int cz) {
  const size_t at = static_cast<size_t>(cz + 32) * 96 + static_cast<size_t>(cx + 32);
  if (scene.model && scene.model->heights.size() == 96u * 96u && scene.model->heights[at] >= 0) return scene.model->heights[at];
  return scene.heights ? scene.heights[at] : -1;
}

// Tests points between the ends only, about 4 units apart: a ray of 30 units is cut into 7 parts
// and tested at 6 points. The first hit ends the walk.
bool ray_clear(const RayScene& scene, float sx, float sy, float sz, float ex, float ey, float ez) {
  const float dx = ex - sx, dy = ey - sy, dz = ez - sz;
  const int n = static_cast<int>(std::sqrt(dx * dx + dy * dy + dz * dz) / 4.0f);
  // Below 8 units there is no point between the ends to test.
  if (n < 2) return true;
  const int scx = floor_div(sx, 32.0f), scz = floor_div(sz, 32.0f);
  const int ecx = floor_div(ex, 32.0f), ecz = floor_div(ez, 32.0f);
  const ModelLightGrid* m = scene.model;
  for (int s = 1; s < n; ++s) {
    const float f = static_cast<float>(s) / static_cast<float>(n);
    const float qx = sx + dx * f, qy = sy + dy * f, qz = sz + dz * f;
    const int cx = floor_div(qx, 32.0f), cz = floor_div(qz, 32.0f);
    // Outside the height table nothing blocks; this also keeps the index in column_top() in range.
    if (cx < -32 || cx > 63 || cz < -32 || cz > 63) continue;
    // Model cubes count only beyond the skip distance and not at the last point before the lamp: 4
    // * (n - s) must exceed 6, so n - s is at least 2.
    if (m && scene.skip < 4.0f * static_cast<float>(s) && 4 * (n - s) > 6) {
      const int mx = floor_div(qx, 4.0f) - m->origin_x, my = floor_div(qy, 4.0f) - m->origin_y,
                mz = floor_div(qz, 4.0f) - m->origin_z;
      if (mx >= 0 && my >= 0 && mz >= 0 && mx < m->size_x && my < m->size_y && mz < m->size_z) {
        const size_t at = (static_cast<size_t>(mz) * m->size_y + my) * m->size_x + mx;
        if (at < m->occupancy.size() && m->occupancy[at] != 0) return false;
      }
    }
    // The columns of the cells holding the ray's two ends never block, or a raised cell could hide
    // the lamp standing on it.
    if (scene.skip_columns || (cx == scx && cz == scz) || (cx == ecx && cz == ecz)) continue;
    // Column tops are in steps of 16 units; a point exactly level with the top still passes.
    if (16.0f * static_cast<float>(column_top(scene, cx, cz)) > qy) return false;
  }
  return true;
}

}  // namespace

// Works from the grid's origin alone and neither reads nor writes the cached bytes, so the check
// step can use it to test them.
float lamp_visibility_compute(const zan_focus_detail::SceneBuild& build, int lamp, int ix, int iy, int iz) {
  if (lamp < 0 || static_cast<size_t>(lamp) >= g_lamp_vis_grids.size() || static_cast<size_t>(lamp) >= build.lamps.size())
    return 1.0f;
  const LampVisGrid& grid = g_lamp_vis_grids[static_cast<size_t>(lamp)];
  const SceneLamp& l = build.lamps[static_cast<size_t>(lamp)];
  RayScene scene{build.height_grid, g_model_light_grid, build.lamp_skip, false};
  // On map 60 with a model grid, the model cubes alone decide.
  scene.skip_columns = scene.model && scene_map_id() == 60;
  // Turns a cube index into the world position of its centre: origin 3 plus index 9 gives 4 * 12 +
  // 2 = 50.
  const float cx = static_cast<float>(4 * (grid.origin_x + ix) + 2);
  const float cy = static_cast<float>(4 * iy + 2);
  const float cz = static_cast<float>(4 * (grid.origin_z + iz) + 2);
  const int centre = ray_clear(scene, cx, cy, cz, l.x, l.y, l.z) ? 1 : 0;
  if (!(l.ring > 0.0f)) return static_cast<float>(centre);
  // A ring lamp is sampled at its centre and at eight points 45 degrees apart at the same height.
  // Five clear rays give 5/9, a soft edge instead of a hard one.
  int clear = centre;
  for (int k = 0; k < 8; ++k) {
    const double angle = k * 3.14159265358979323846 / 4.0;
    const float rx = l.x + l.ring * static_cast<float>(std::cos(angle));
    const float rz = l.z + l.ring * static_cast<float>(std::sin(angle));
    if (ray_clear(scene, cx, cy, cz, rx, l.y, rz)) ++clear;
  }
  return static_cast<float>(clear) / 9.0f;
}

float lamp_visibility_at(const zan_focus_detail::SceneBuild& build, int lamp, float x, float y, float z) {
  return lamp_visibility_noting(build, lamp, x, y, z, nullptr);
}

float lamp_visibility_noting(const zan_focus_detail::SceneBuild& build, int lamp, float x, float y, float z,
                             bool* inexact) {
  if (lamp < 0 || static_cast<size_t>(lamp) >= g_lamp_vis_grids.size()) return 1.0f;
  LampVisGrid& grid = g_lamp_vis_grids[static_cast<size_t>(lamp)];
  const int ix = floor_div(x, 4.0f) - grid.origin_x;
  const int iy = floor_div(y, 4.0f);
  const int iz = floor_div(z, 4.0f) - grid.origin_z;
  // Points outside the box count as fully lit, not dark; callers have to limit the light by reach
  // themselves.
  if (ix < 0 || iy < 0 || iz < 0 || ix >= grid.size_x || iz >= grid.size_z || iy >= grid.size_y) return 1.0f;
  if (grid.cells.size() == 0) return 1.0f;
  const uint8_t b = grid.cells.get(ix, iy, iz);
  if (b != 0) return static_cast<float>(b - 1) / 254.0f;
  const float v = lamp_visibility_compute(build, lamp, ix, iy, iz);
  // Adding 1 keeps 0 free for unknown. For 5/9, 254 * v is 141.1, so 142 is stored and later reads
  // give 141/254, a little under the value returned now.
  const uint8_t stored = static_cast<uint8_t>(1 + std::lround(254.0f * v));
  grid.cells.set(ix, iy, iz, stored);
  if (inexact && static_cast<float>(stored - 1) / 254.0f != v) *inexact = true;
  return v;
}

// --- check and log ---

void lamp_vis_check_step(const zan_focus_detail::SceneBuild& build) {
  if (!(check_switch() || log_switch()) || !build.glow_on) return;
  if (check_switch()) {
    for (size_t i = 0; i < g_lamp_vis_grids.size() && i < build.lamps.size(); ++i) {
      const LampVisGrid& grid = g_lamp_vis_grids[i];
      if (!grid.kept) continue;
      // Visits only cubes already filled; unknown ones have nothing to compare.
      grid.cells.for_each_known([&](int ix, int iy, int iz, uint8_t b) {
        ++g_counters.checked;
        const float v = lamp_visibility_compute(build, static_cast<int>(i), ix, iy, iz);
        const uint8_t again = static_cast<uint8_t>(1 + std::lround(254.0f * v));
        // Without a ring the visibility is 0 or 1, so a byte other than 1 or 255 is bad even when
        // it matches.
        if (again != b || (again != 1 && again != 255)) ++g_counters.bad;
      });
    }
  }
  for (LampVisGrid& grid : g_lamp_vis_grids) {
    if (grid.kept)
      ++g_counters.kept;
    else
      ++g_counters.emptied;
    // Cleared only after the check above has used it.
    grid.kept = 0;
  }
  ++g_counters.pictures;
  // Totals run from the start, not from the last print.
  if (g_counters.pictures % 300 == 0) {
    std::fprintf(stderr, "[lamp-vis] %ld pictures: %ld grids kept, %ld emptied; check %ld cubes, %ld bad\n",
                 g_counters.pictures, g_counters.kept, g_counters.emptied, g_counters.checked, g_counters.bad);
    std::fflush(stderr);
  }
}

namespace lamp_detail {
void vis_counters(long out[5]) {
  out[0] = g_counters.pictures;
  out[1] = g_counters.kept;
  out[2] = g_counters.emptied;
  out[3] = g_counters.checked;
  out[4] = g_counters.bad;
}
void reset_vis_for_tests() {
  g_counters = VisCounters{};
  // Swapping with an empty vector also gives back the storage, which clear() would keep.
  std::vector<LampVisGrid>().swap(g_lamp_vis_grids);
}
}  // namespace lamp_detail

}  // namespace zan
