// Reflection rays: one ray's march, the band table and the rays of a whole
// effect with the keep of the previous frame's rays.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/reflect.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Traces what reflecting pixels see and keeps the results for the next frame. block_rays fetches
// the band table from ray_skip, prepares the keep, and spreads rows of blocks over the pool;
// ray_block_rows picks each block's pixel and either copies last frame's ray or calls trace, which
// marches it with reflect_ray_runs. The table and the keep are settled before the workers start,
// and each worker writes just the entries of its own rows. The switches below are read from the
// environment and choose between march rules, shortcuts and logs.
struct RaySwitches {
  bool fixed_view = false;
  bool reach_ends = false;
  bool unit_in_front = false;
  bool sky_at_hit = false;
  bool iface_stops = false;
  bool runs = true;
  bool run_check = false;
  bool half = false;
  bool every_frame = false;
  bool keep_log = false;
};

const RaySwitches& ray_switches() {
  static EnvOnce<RaySwitches> once;
  return once.get([] {
    RaySwitches s;
    s.fixed_view = env_switch("ZAN_ICE_FIXED_VIEW", EnvSwitch::OnWhenSet);
    s.reach_ends = env_switch("ZAN_REFLECT_REACH_ENDS", EnvSwitch::OnWhenSet);
    s.unit_in_front = env_switch("ZAN_ICE_UNIT_IN_FRONT", EnvSwitch::OnWhenSet);
    s.sky_at_hit = env_switch("ZAN_ICE_SKY_AT_HIT", EnvSwitch::OnWhenSet);
    s.iface_stops = env_switch("ZAN_ICE_IFACE_STOPS", EnvSwitch::OnWhenSet);
    s.runs = env_switch("ZAN_RAY_RUNS", EnvSwitch::OnUnlessSetLeadingZero);
    s.run_check = env_switch("ZAN_RAY_RUN_CHECK", EnvSwitch::OnWhenSet);
    s.half = env_switch("ZAN_REFL_HALF", EnvSwitch::OnWhenSet);
    s.every_frame = env_switch("ZAN_REFL_EVERY_FRAME", EnvSwitch::OnWhenSet);
    s.keep_log = env_switch("ZAN_REFL_KEEP_LOG", EnvSwitch::OnWhenSet);
    return s;
  });
}

std::atomic<RowPool*> g_test_pool{nullptr};
std::atomic<int64_t> g_check_rays{0};
std::atomic<int64_t> g_check_bad{0};
std::atomic<uint64_t> g_skip_builds{0};

// One table serves all effects; ray_skip hands out its address, so a rebuild changes what earlier
// callers hold.
RaySkip g_skip;

// Nearest integer, halves away from zero (std::round without the call):
// the fraction v - trunc(v) is exact for the frame's columns.
inline int32_t round_int(float v) {
  // The cast truncates towards zero, so the remainder carries the sign: -2.5 gives -2 with d =
  // -0.5 and ends at -3.
  int32_t i = static_cast<int32_t>(v);
  const float d = v - static_cast<float>(i);
  if (d >= 0.5f) ++i;
  else if (d <= -0.5f) --i;
  return i;
}

// pixel_layers decides alone when present, with code 5 in its low four bits; surface is the
// fallback. With neither layer nothing is sky.
bool sky_pixel(const ScenePixels& s, size_t q) {
  if (s.pixel_layers) return (s.pixel_layers[q] & 15) == 5;
  return s.surface && s.surface[q] == 0;
}

// The geometry of one ray: step length, reach and the column rule.
struct RayPath {
  float f = 0.0f;   // start depth
  float h = 2.0f;   // step length
  int32_t g = 120;  // reach in steps
  int32_t u = 120;  // step limit
  int32_t x = 0;
  bool drift = false;    // the camera moves the column
  bool clamped = false;  // clamped start scale
  float t = 0.0f;        // column drift a step (unclamped form)
  float cxp = 0.0f, K = 0.0f, dref = 0.0f;

  // The column spreads from cxp by the ratio of the start scale to the scale at step v. Unclamped,
  // that ratio is 1 + v x h / d, so the drift is linear: x = 200, cxp = 160, h = 2 and d = 400
  // give t = 0.2 and column 201 at step 5.
  int32_t column(int32_t v) const {
    if (!drift) return x;
    if (!clamped) return round_int(static_cast<float>(x) + static_cast<float>(v) * t);
    const float D = K + dref - (f - static_cast<float>(v) * h);
    // The clamped form is not linear: the column stays at x while D is at most K / 4 and then
    // spreads. With K = 400 and D = 200, x = 200 and cxp = 160 land on 240.
    const float sv = D > K * 0.25f ? K / D : 4.0f;
    return round_int((static_cast<float>(x) - cxp) * 4.0f / sv + cxp);
  }
};

// Derives the step length, reach and drift from the start pixel's depth and the camera. Without a
// camera, or with the fixed view, the defaults stand: steps of 2, a reach of 120 and a straight
// column.
RayPath ray_path(const ScenePixels& s, int32_t x, int32_t y, int32_t width, const WarpCam* cam,
                 const RaySwitches& sw) {
  RayPath r;
  const size_t p = static_cast<size_t>(y) * width + x;
  r.x = x;
  r.f = s.xz ? static_cast<float>(s.xz[p]) : 0.0f;
  if (cam && !sw.fixed_view) {
    const float K = cam->K, dref = cam->dref;
    const float d = K + dref - r.f;
    // Close to the camera K / d would grow without bound or change sign, so the scale is held at 4
    // from d = K / 4 downwards.
    r.clamped = !(d > K * 0.25f);
    const float s0 = r.clamped ? 4.0f : K / d;
    if (s.y) {
      const float sp = r.clamped ? 0.0f : s0 * s0 / K;
      const float y0 = static_cast<float>(s.y[p]);
      const float o = ((r.f - dref) * cam->pitch * 0.25f - (y0 - cam->yref) * 0.5f) * sp + cam->pitch * s0 * 0.25f;
      // A divisor near zero or negative leaves the default step in place.
      if (o > 0.0001f) {
        float q = std::max(0.5f, s0 * 0.5f / o);
        q = std::min(q, 12.0f);
        // q from 0.5 to 12 maps to steps from 0.8 to about 3.4, and q = 2 gives the default 2.
        r.h = q / (0.25f * q + 0.5f);
        // Keeps the depth covered at 240 or less whatever the step: h = 2 gives 120 steps, h = 0.8
        // would give 300 and is cut to 200.
        r.g = std::min(200, static_cast<int32_t>(240.0f / r.h));
      }
    }
    r.drift = true;
    r.cxp = cam->cxp;
    r.K = K;
    r.dref = dref;
    if (!r.clamped) r.t = (static_cast<float>(x) - cam->cxp) * r.h / d;
  }
  // Past the reach a ray may go on up to the top row, because it can still find the sky there;
  // solid hits beyond g are discarded by the march.
  r.u = sw.reach_ends ? r.g : std::max(r.g, y);
  return r;
}

// The last step i in [v, m] whose column equals step v's.
int32_t last_same_column(const RayPath& r, int32_t v, int32_t m) {
  // A clamped ray also has t = 0 and would wrongly count as straight here, so the march asks for
  // run jumps on linear rays alone.
  if (!r.drift || r.t == 0.0f) return m;
  const int32_t cv = r.column(v);
  // The drift is linear: estimate the crossing and settle it on the rule.
  const float to_edge = (static_cast<float>(cv) + (r.t > 0.0f ? 0.5f : -0.5f) - static_cast<float>(r.x)) / r.t;
  // The estimate may be off by rounding, so the loops below move it until it agrees with column().
  // With x = 200, t = 0.2 and v = 1 the edge is at 2.5, so step 2 is the last in column 200.
  int32_t i = std::clamp(static_cast<int32_t>(std::floor(to_edge)), v, m);
  while (i < m && r.column(i + 1) == cv) ++i;
  while (i > v && r.column(i) != cv) --i;
  return i;
}

}  // namespace

// Each step moves one row up and lowers the ray's depth by h. No frame height is passed, so y must
// already lie within the layers. The jumps over runs and bands must leave v and out.row as single
// steps would, since trace can compare the two.
RayHit reflect_ray_runs(const ScenePixels& s, const uint8_t* picture, const uint8_t* mask, int32_t width, int32_t x,
                        int32_t y, const WarpCam* cam, int32_t shift, const int16_t* runs, const RaySkip* bands) {
  const RaySwitches& sw = ray_switches();
  RayHit out{nullptr, 0.0f, nullptr, y};
  if (width < 1 || x < 0 || x >= width || y < 0) return out;
  const RayPath r = ray_path(s, x, y, width, cam, sw);
  const bool polished = s.map_id >= 0 && map_setting(MapSettingKey::polished_floor, static_cast<unsigned>(s.map_id));
  const bool lifted_layers = s.lift && s.block_atlas && s.block_atlas_used && s.blocks;
  const bool linear = !r.drift || !r.clamped;
  // The table records depth, lift and sky but no sprites, so it cannot be used when sprites stop
  // the ray. Linear drift is needed because equal columns at both ends of a band then mean equal
  // columns in between.
  const bool band_jumps = bands && !sw.iface_stops && linear && !bands->band_max_xz.empty();
  const bool run_jumps = runs && linear;
  const float h = r.h;
  int32_t v = 1;
  while (v <= r.u) {
    const int32_t row = y - v;
    if (row < 0) return {nullptr, 0.0f, nullptr, out.row};
    out.row = row;
    const int32_t c = r.column(v) + shift;
    if (c < 0 || c >= width) return {nullptr, 0.0f, nullptr, out.row};
    const float J = r.f - static_cast<float>(v) * h;
    // Row 7 of a band is the first one a climbing ray meets, and v + 6 < u means that all eight
    // steps are allowed.
    if (band_jumps && (row & 7) == 7 && v + 6 < r.u) {
      const size_t bi = static_cast<size_t>(row >> 3) * width + c;
      // The ray's depth is lowest at the band's last step. If even that exceeds the band's largest
      // depth by more than 2, each pixel in the column would be passed. From y = 100 and v = 5 the
      // ray skips rows 95 to 88 and goes on at v = 13.
      if (bands->band_special[bi] == 0 &&
          r.f - static_cast<float>(v + 7) * h > static_cast<float>(bands->band_max_xz[bi]) + 2.0f &&
          r.column(v + 7) == r.column(v)) {
        out.row = y - v - 7;
        v += 8;
        continue;
      }
    }
    const size_t q = static_cast<size_t>(row) * width + c;
    if (mask && mask[q] == 1) {
      if (run_jumps) {
        // m is the step that reaches the top of the run. With y = 100, the run starting at row 80
        // and v = 5, m is 20; a straight ray goes on at step 21. A drifting one stops at its last
        // step in this column, as the run is known for that column alone.
        const int32_t m = std::min(r.u, y - runs[q]);
        if (v < m) {
          const int32_t i = last_same_column(r, v, m);
          out.row = y - i;
          v = i + 1;
          continue;
        }
      }
      ++v;
      continue;
    }
    if (s.ice_sprites && s.ice_sprites[q]) {
      ++v;
      continue;
    }
    if (sw.iface_stops && s.sprite && s.sprite[q]) return {nullptr, 0.0f, nullptr, out.row};
    const uint8_t* colour = picture + q * 3;
    float I = s.xz ? static_cast<float>(s.xz[q]) : 0.0f;
    bool figure = false;
    // Lift codes are block numbers plus one; 0 or a number beyond block_count is treated as an
    // ordinary pixel.
    const int32_t n = lifted_layers ? s.lift[q] : 0;
    const bool lifted = n >= 1 && n <= s.block_count;
    if (lifted) {
      const SceneBlock& b = s.blocks[n - 1];
      const int32_t bx = c - b.x, by = row - b.y;
      bool in_cell = false;
      // Position and slot are checked before the atlas is addressed. Cells are 32 x 32: with 16
      // columns, slot 18 starts at x = 64, y = 32.
      if (bx >= 0 && by >= 0 && bx < b.w && by < b.h && s.block_atlas_columns > 0 && b.slot >= 0 &&
          b.slot < s.block_atlas_columns * (s.block_atlas_height / 32)) {
        const size_t a = static_cast<size_t>((b.slot / s.block_atlas_columns) * 32 + by) * s.block_atlas_width +
                         static_cast<size_t>((b.slot % s.block_atlas_columns) * 32 + bx);
        if (s.block_atlas_used[a]) {
          in_cell = true;
          // A covered pixel takes its colour from the atlas and one depth for the whole block, in
          // place of the picture and the depth layer.
          colour = s.block_atlas + a * 3;
          I = static_cast<float>(b.xz);
          figure = !b.is_prop && !b.per_pixel_depth;
        }
      }
      // Where the block's cell has no pixel, the ray tests the ground behind the block: surface 0
      // there ends it as sky, otherwise the ground's depth counts.
      if (!in_cell && s.ground_xz && s.ground_surface && !sw.unit_in_front) {
        if (s.ground_surface[q] == 0) return {nullptr, 0.0f, colour, out.row};
        I = static_cast<float>(s.ground_xz[q]);
      }
    } else if (sky_pixel(s, q)) {
      return {nullptr, 0.0f, colour, out.row};
    }
    // With J = 100 and h = 2, depths below 98 are passed and 98 to 104 stop the ray. Above 104 a
    // figure is passed too, as the ray runs behind it, while other pixels stop the ray unless the
    // map has a polished floor.
    bool pass = I + 2.0f < J;
    if (!pass) {
      if (figure && !sw.unit_in_front)
        pass = I > J + h + 2.0f;
      else
        pass = polished && I > J + h + 2.0f;
    }
    if (pass) {
      ++v;
      continue;
    }
    // Beyond the reach the march was only looking for sky, so something solid ends it without a
    // hit.
    if (v > r.g) return {nullptr, 0.0f, nullptr, out.row};
    out.hit = colour;
    out.dist = static_cast<float>(v) * h * 0.25f;
    if (!figure || sw.sky_at_hit) return out;
    // Above a figure the sky it stands against is still looked for.
    for (int32_t k = v + 1; k <= r.g; ++k) {
      const int32_t rr = y - k;
      if (rr < 0) return out;
      out.row = rr;
      const int32_t cc = r.column(k) + shift;
      if (cc < 0 || cc >= width) return out;
      const size_t qq = static_cast<size_t>(rr) * width + cc;
      if (sw.iface_stops && s.sprite && s.sprite[qq]) return out;
      // Lifted pixels are skipped here, because the layers below them may say sky where the
      // picture shows a block. The hit stays valid if no sky turns up.
      if ((!s.lift || s.lift[qq] == 0) && sky_pixel(s, qq)) {
        out.sky = picture + qq * 3;
        return out;
      }
    }
    return out;
  }
  return {nullptr, 0.0f, nullptr, out.row};
}

// Tries three ways in order of cost: matching keys return the table at once, matching contents
// just refresh the keys, and anything else rebuilds. It writes the shared table, so it has to run
// before the rays are handed to workers.
const RaySkip* ray_skip(const ScenePixels& s, int32_t width, int32_t height) {
  if (!ray_switches().runs || !s.xz || width < 1 || height < 1) return nullptr;
  RaySkip& k = g_skip;
  const uint32_t generation = g_effect_generation.load(std::memory_order_acquire);
  if (k.width == width && k.height == height && k.generation == generation && k.key_xz == s.xz &&
      k.key_lift == s.lift && k.key_layers == s.pixel_layers && k.key_surface == s.surface && !k.band_max_xz.empty())
    return &k;
  // The table reads the depth codes, the lift codes and the sky layer only.
  const size_t n = static_cast<size_t>(width) * height;
  const uint8_t* sky = s.pixel_layers ? s.pixel_layers : s.surface;
  // A missing layer matches only an empty copy, so a layer that appears or vanishes forces a
  // rebuild.
  const auto same = [n](const auto& kept, const auto* now) {
    return now ? kept.size() == n && std::memcmp(kept.data(), now, n * sizeof *now) == 0 : kept.empty();
  };
  const auto keep = [n](auto& kept, const auto* now) {
    if (now)
      kept.assign(now, now + n);
    else
      kept.clear();
  };
  // The sky bytes mean different things in pixel_layers and surface, so equal bytes are not
  // enough: both tables must have come from the same kind of layer.
  if (k.width == width && k.height == height && !k.band_max_xz.empty() &&
      (k.key_layers != nullptr) == (s.pixel_layers != nullptr) && same(k.seen_xz, s.xz) &&
      same(k.seen_lift, s.lift) && same(k.seen_sky, sky)) {
    k.generation = generation;
    k.key_xz = s.xz;
    k.key_lift = s.lift;
    k.key_layers = s.pixel_layers;
    k.key_surface = s.surface;
    return &k;
  }
  // Rounds up, so a height of 225 gives 29 bands, the last with a single row.
  const int32_t bands = (height + 7) / 8;
  const size_t size = static_cast<size_t>(width) * bands;
  // INT_MIN lets the first pixel of each column set the maximum, negative depths included.
  k.band_max_xz.assign(size, INT_MIN);
  k.band_special.assign(size, 0);
  struct Job {
    const ScenePixels* s;
    RaySkip* k;
    int32_t width, height;
  } job{&s, &k, width, height};
  // Writes just the entries of bands first to end - 1, so chunks can run side by side without
  // locks.
  auto band = [&job](int32_t first, int32_t end) {
    const ScenePixels& sc = *job.s;
    for (int32_t b = first; b < end; ++b) {
      int32_t* mx = &job.k->band_max_xz[static_cast<size_t>(b) * job.width];
      uint8_t* sp = &job.k->band_special[static_cast<size_t>(b) * job.width];
      for (int32_t r = b * 8; r < std::min(job.height, b * 8 + 8); ++r) {
        const size_t row = static_cast<size_t>(r) * job.width;
        for (int32_t c = 0; c < job.width; ++c) {
          const size_t q = row + c;
          mx[c] = std::max(mx[c], sc.xz[q]);
          if ((sc.lift && sc.lift[q]) || sky_pixel(sc, q)) sp[c] = 1;
        }
      }
    }
  };
  if (height > 8 && reflect_detail::pool().workers > 0)
    effect_rows(bands, 1, band);
  else
    band(0, bands);
  k.width = width;
  k.height = height;
  k.generation = generation;
  k.key_xz = s.xz;
  k.key_lift = s.lift;
  k.key_layers = s.pixel_layers;
  k.key_surface = s.surface;
  // The copies are what a later frame with new pointers or a new generation is compared with.
  keep(k.seen_xz, s.xz);
  keep(k.seen_lift, s.lift);
  keep(k.seen_sky, sky);
  g_skip_builds.fetch_add(1, std::memory_order_relaxed);
  return &k;
}

int32_t ray_block_size() { return ray_switches().half ? 2 : 1; }

namespace {

// Compares the colour pointers themselves, so equal colours found at different pixels count as a
// difference.
bool same_result(const RayHit& a, const RayHit& b) {
  return a.hit == b.hit && a.sky == b.sky && a.dist == b.dist && a.row == b.row;
}

struct RayJob {
  const ScenePixels* s;
  const uint8_t* picture;
  const uint8_t* mask;
  int32_t width, height, b, bw;
  const WarpCam* cam;
  RayHit* hits;
  const RayRule* rule;
  RayKeep* keep;  // null: no keep this frame
  const int16_t* runs;
  const RaySkip* bands;
  bool reuse;
  int32_t dx, dy;
  uint32_t parity;
  bool check;
};

// With the check on, the ray is marched again without runs and bands and differences are counted;
// the fast result is returned either way.
RayHit trace(const RayJob& j, int32_t x, int32_t y, size_t p) {
  const int32_t shift = j.rule->shift ? j.rule->shift(j.rule->context, x, y, p) : 0;
  const RayHit fast = reflect_ray_runs(*j.s, j.picture, j.mask, j.width, x, y, j.cam, shift, j.runs, j.bands);
  if (j.check && (j.runs || j.bands)) {
    const RayHit plain = reflect_ray_runs(*j.s, j.picture, j.mask, j.width, x, y, j.cam, shift, nullptr, nullptr);
    const int64_t rays = g_check_rays.fetch_add(1, std::memory_order_relaxed) + 1;
    int64_t bad = g_check_bad.load(std::memory_order_relaxed);
    if (!same_result(fast, plain)) bad = g_check_bad.fetch_add(1, std::memory_order_relaxed) + 1;
    if (rays % 2000000 == 0) {
      std::fprintf(stderr, "zan-persp: ray run check: %ld rays, %ld bad\n", static_cast<long>(rays),
                   static_cast<long>(bad));
      std::fflush(stderr);
    }
  }
  return fast;
}

// None of the eight bytes of `layer` from p is marked: nonzero, or equal to
// `value` when that is not 0 (a missing layer marks nothing).
inline bool unmarked_word(const uint8_t* layer, size_t p, uint8_t value) {
  if (!layer) return true;
  uint64_t word;
  // memcpy allows any alignment, as p need not be a multiple of 8.
  std::memcpy(&word, layer + p, sizeof word);
  if (value == 0) return word == 0;
  constexpr uint64_t ones = 0x0101010101010101ull;
  const uint64_t x = word ^ (ones * value);  // a zero byte where a byte equals value
  // The subtraction sets a byte's top bit when it borrows from a zero byte, and ~x removes bytes
  // whose top bit was set already. With value 5, a byte 5 becomes 0, then 0xFF, and leaves 0x80:
  // marked.
  return ((x - ones) & ~x & (ones << 7)) == 0;
}

void ray_block_rows(const RayJob& j, int32_t first, int32_t end) {
  const uint8_t* w0 = j.rule->only_where[0];
  const uint8_t* w1 = j.rule->only_where[1];
  const bool hinted = w0 || w1;
  for (int32_t by = first; by < end; ++by)
    for (int32_t bx = 0; bx < j.bw; ++bx) {
      // The block's first reflecting pixel in row order stands for it.
      int32_t px = -1, py = -1;
      if (j.b == 1) {
        // One-pixel blocks, the usual case: the pixel itself.
        const size_t q = static_cast<size_t>(by) * j.width + bx;
        // bx + 8 <= bw keeps the eight bytes within the row. Adding 7 plus the loop's own step
        // moves from 16 to 24. A skipped pixel keeps its old entry, as one that fails qualify
        // does.
        if (hinted && bx + 8 <= j.bw && unmarked_word(w0, q, j.rule->only_value) && unmarked_word(w1, q, j.rule->only_value)) {
          bx += 7;
          continue;
        }
        if (!j.rule->qualify(j.rule->context, q)) continue;
        px = bx;
        py = by;
      } else {
        for (int32_t yy = by * j.b; yy < std::min(j.height, by * j.b + j.b) && px < 0; ++yy)
          for (int32_t xx = bx * j.b; xx < std::min(j.width, bx * j.b + j.b); ++xx)
            if (j.rule->qualify(j.rule->context, static_cast<size_t>(yy) * j.width + xx)) {
              px = xx;
              py = yy;
              break;
            }
        if (px < 0) continue;
      }
      const size_t p = static_cast<size_t>(py) * j.width + px;
      RayHit& entry = j.hits[static_cast<size_t>(by) * j.bw + bx];
      if (!j.keep) {
        entry = trace(j, px, py, p);
        continue;
      }
      RayKeep& k = *j.keep;
      RayCell& cell = k.cells[p];
      const int32_t ox = px - j.dx, oy = py - j.dy;
      // Odd sums of row and parity may reuse, so the rows alternate between frames. Requiring
      // state 3 means a copied ray is not copied again, which keeps an error from living on
      // through a chain of copies.
      if (j.reuse && ((static_cast<uint32_t>(py) + j.parity) & 1u) && ox >= 0 && ox < j.width && oy >= 0 &&
          oy < j.height && k.prev_state[static_cast<size_t>(oy) * j.width + ox] == 3) {
        cell = k.prev_cells[static_cast<size_t>(oy) * j.width + ox];
        // The stored row belongs to the previous view, so it moves by the same dy as the pixel.
        cell.row += j.dy;
        k.state[p] = 1;
      } else {
        const RayHit r = trace(j, px, py, p);
        k.state[p] = 3;
        cell.has_hit = r.hit ? 1 : 0;
        cell.has_sky = r.sky ? 1 : 0;
        // Colours are copied as bytes, so a kept ray does not depend on the picture it was traced
        // in.
        if (r.hit) std::memcpy(cell.hit_rgb, r.hit, 3);
        if (r.sky) std::memcpy(cell.sky_rgb, r.sky, 3);
        cell.dist = r.dist;
        cell.row = r.row;
      }
      // These pointers lead into k.cells, which got its size before the loops started; resizing it
      // while the hits are in use would leave them dangling.
      entry.hit = cell.has_hit ? cell.hit_rgb : nullptr;
      entry.sky = cell.has_sky ? cell.sky_rgb : nullptr;
      entry.dist = cell.dist;
      entry.row = cell.row;
    }
}

}  // namespace

// Bad sizes, a missing picture or a missing qualify leave hits as they were. The keep is used with
// one-pixel blocks alone, since its cells are indexed by pixel.
void block_rays(const ScenePixels& s, const uint8_t* picture, const uint8_t* mask, int32_t width, int32_t height,
                const WarpCam* cam, std::vector<RayHit>& hits, const RayRule& rule, RayKeep* keep,
                const int16_t* runs) {
  if (width < 1 || height < 1 || !picture || !rule.qualify) return;
  const RaySwitches& sw = ray_switches();
  const int32_t b = sw.half ? 2 : 1;
  const int32_t bw = (width + b - 1) / b, bh = (height + b - 1) / b;
  const RaySkip* bands = ray_skip(s, width, height);
  hits.resize(static_cast<size_t>(bw) * bh, RayHit{nullptr, 0.0f, nullptr, 0});
  RayJob j{&s,    picture, mask,  width, height, b,     bw,    cam, hits.data(), &rule,
           nullptr, sw.runs ? runs : nullptr, bands, false, 0, 0, 0, sw.run_check};
  // The keep: swap in the previous frame's rays and decide whether this
  // frame may take half of its rays from them.
  const bool use_keep = keep && b == 1 && !sw.every_frame;
  const size_t n = static_cast<size_t>(width) * height;
  if (use_keep) {
    RayKeep& k = *keep;
    j.keep = keep;
    // The change of the view position since the kept frame: this frame's pixel (x, y) was at (x -
    // dx, y - dy).
    j.dx = (s.kx + s.ox) - k.view_x;
    j.dy = (s.ky + s.oy) - k.view_y;
    // Unsigned arithmetic accepts serials 1 to 4 ahead and rejects the same serial, where 0 - 1
    // wraps to a huge number. The size of k.cells is tested before the swap, while it still holds
    // the previous frame.
    j.reuse = k.valid && k.width == width && k.height == height && s.serial - k.serial - 1u <= 3u &&
              std::abs(j.dx) < width / 4 && std::abs(j.dy) < height / 4 && k.cells.size() == n &&
              (!cam || (cam->pitch == k.cam_pitch && cam->cxp == k.cam_cxp && cam->K == k.cam_k));
    std::swap(k.cells, k.prev_cells);
    std::swap(k.state, k.prev_state);
    k.cells.resize(n, RayCell{});
    // States are cleared but the swapped-in cells still hold older rays, so a cell counts only
    // where its state is nonzero.
    k.state.assign(n, 0);
    ++k.frames;
    j.parity = k.frames % 2u;
  }
  const int32_t chunk = std::max(1, row_pool_chunk_small() / b);
  // j lives on this stack and the code below reads the states, so the loop has to be finished when
  // effect_rows returns.
  effect_rows(bh, chunk, [&j](int32_t first, int32_t end) { ray_block_rows(j, first, end); });
  if (!use_keep) return;
  RayKeep& k = *keep;
  long traced = 0, kept = 0;
  if (sw.keep_log) {
    for (size_t i = 0; i < n; ++i) {
      traced += k.state[i] == 3;
      kept += k.state[i] != 0 && k.state[i] != 3;
    }
    k.traced_total += traced;
    k.kept_total += kept;
  }
  // Recorded after the rays, because dx, dy and the reuse test above need the previous frame's
  // values.
  k.view_x = s.kx + s.ox;
  k.view_y = s.ky + s.oy;
  k.serial = s.serial;
  k.width = width;
  k.height = height;
  if (cam) {
    k.cam_pitch = cam->pitch;
    k.cam_cxp = cam->cxp;
    k.cam_k = cam->K;
  }
  k.valid = 1;
  if (sw.keep_log) {
    if (j.dx != 0 || j.dy != 0)
      std::fprintf(stderr, "refl_keep: serial %lu pan %d,%d reuse %d\n", static_cast<unsigned long>(s.serial), j.dx,
                   j.dy, j.reuse ? 1 : 0);
    if (k.frames % 120u == 0)
      std::fprintf(stderr, "refl_keep: traced %ld kept %ld (this picture %ld / %ld)\n",
                   static_cast<long>(k.traced_total), static_cast<long>(k.kept_total), traced, kept);
    std::fflush(stderr);
  }
}

// Saturation up to 0.4 is left alone and 0.9 gets the full strength. At the default 0.75, (100,
// 150, 200) has saturation 0.5, so each channel moves 15 percent towards the grey 142.5 and the
// first becomes about 106.4.
void desaturate_sky(float c[3]) {
  static EnvOnce<float> strength;
  const float k = strength.get([] {
    const char* v = env_text("ZAN_ICE_SKY_DESAT");
    return v ? static_cast<float>(std::atof(v)) : 0.75f;
  });
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  // The test on mx avoids dividing by zero for black.
  const float a = mx > 1.0f ? std::clamp(((mx - mn) / mx - 0.4f) * 2.0f, 0.0f, 1.0f) * k : 0.0f;
  if (a <= 0.0f) return;
  const float l = 0.3f * c[0] + 0.55f * c[1] + 0.15f * c[2];
  for (int i = 0; i < 3; ++i) c[i] += (l - c[i]) * a;
}

float effect_sine(int32_t phase) {
  struct Table {
    float v[256];
    Table() {
      for (int k = 0; k < 256; ++k) v[k] = static_cast<float>(std::sin(6.283185307179586 * k / 256.0));
    }
  };
  static const Table table;
  // Masking the unsigned value wraps negative phases too: -1 reads entry 255.
  return table.v[static_cast<uint32_t>(phase) & 255u];
}

void effect_rows(int32_t rows, int32_t chunk, void (*body)(const void*, int32_t, int32_t), const void* context) {
  if (rows <= 0) return;
  // The chunk is raised to at least 1, and the pool's first callback argument is dropped because
  // the bodies need just their row range.
  reflect_detail::pool().parallel_for(rows, std::max(chunk, 1),
                                      [body, context](int, int first, int end) { body(context, first, end); });
}

namespace reflect_detail {
void set_pool(RowPool* p) { g_test_pool.store(p, std::memory_order_release); }
RowPool& pool() {
  // The acquire pairs with the release in set_pool, so a pool set up before that call is seen
  // complete here.
  RowPool* p = g_test_pool.load(std::memory_order_acquire);
  return p ? *p : row_pool_instance();
}
int64_t check_rays() { return g_check_rays.load(); }
int64_t check_bad() { return g_check_bad.load(); }
uint64_t skip_builds() { return g_skip_builds.load(); }
}  // namespace reflect_detail

}  // namespace zan
