// The sun step: units and lifted props cast their blocks' shadows, flat
// prop groups their pictures' shadows, into g_layer_ao. Every shadow is
// keyed by what it depends on and taken over from the previous frame while
// its key holds; group shadows are moved with the view, and after a sun
// move the new ones are spread over frames.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/far_share.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_keys.h"

namespace zan {

namespace {

using prop_shadows_detail::GroupLight;
using prop_shadows_detail::GroupReach;
using prop_shadows_detail::View;

// Settings read from environment variables. `serial` and `by_view` change how the work is done and
// how shadows are recognised, `soft` and `hidden_units_cast` change the picture, and the log flags
// write to stderr.
struct Switches {
  bool no_prop_shadows;
  float soft;
  bool hidden_units_cast, by_view, empty_recast, log, serial;
  int spread;
  bool spread_log;
};
const Switches& switches() {
  static EnvOnce<Switches> s;
  return s.get([] {
    Switches w{};
    w.no_prop_shadows = env_switch("ZAN_NO_PROP_SHADOWS", EnvSwitch::OnWhenSet);
    w.soft = static_cast<float>(env_double("ZAN_SHADOW_SOFT", 0.06));
    w.hidden_units_cast = env_switch("ZAN_HIDDEN_UNITS_CAST", EnvSwitch::OnWhenSet);
    w.by_view = env_switch("ZAN_PROP_SHADOW_BY_VIEW", EnvSwitch::OnWhenSet);
    w.empty_recast = env_switch("ZAN_PROP_SHADOW_EMPTY_RECAST", EnvSwitch::OnWhenSet);
    w.log = env_switch("ZAN_PROP_SHADOW_LOG", EnvSwitch::OnWhenSet);
    w.serial = env_switch("ZAN_PROP_SHADOW_SERIAL", EnvSwitch::OnWhenSet);
    // Spreading needs a value of at least 2, so 0 or 1 turns it off. Text that does not start with
    // a number is read by atof as 0 and turns it off too, while unset or empty text keeps the 3.
    w.spread = 3;
    if (const char* t = env_text("ZAN_PROP_SHADOW_SPREAD"); t != nullptr && t[0] != '\0')
      w.spread = std::max(0, static_cast<int>(std::atof(t)));
    w.spread_log = env_switch("ZAN_PROP_SHADOW_SPREAD_LOG", EnvSwitch::OnUnlessLeadingZero);
    return w;
  });
}

// The offset is added while the value is still signed, so small negatives hash as small positives:
// -1 becomes 65535. The sum must not pass the int32_t range.
uint32_t mix(uint32_t h, int32_t v) { return fnv1a_step(h, static_cast<uint32_t>(v + 0x10000)); }

// What `keys` and `spread_keys` were last worked out for. prop_step compares these fields with the
// present frame and hashes the groups again when one differs.
struct MaskRecord {
  bool stored = false;
  bool trusted = false;
  uint64_t generation = 0;
  uint32_t key_base = 0, old_key_base = 0;
  int32_t width = 0, height = 0, vx = 0, vy = 0, count = 0;
};
// The key base under which no group was left waiting with an old shadow, and the heights key of
// that moment. While a spread is under way it stays put, so that old shadows can still be found by
// it.
struct SpreadRecord {
  bool armed = false;
  uint32_t key_base = 0, heights_key = 0;
};

// The step's per-thread state, kept between frames.
struct StepState {
  // Both spans are views, not copies. prop_step sets them anew at its start, and they are read
  // until its casts are done.
  std::span<const PropGroup> groups;  // the kept groups and map, read in place
  std::span<const int32_t> map;
  std::vector<std::vector<uint8_t>> masks;
  // One flag per group, cleared each step: 1 once the mask of that index belongs to this frame's
  // group.
  std::vector<uint8_t> mask_built;
  std::vector<uint32_t> keys, spread_keys;
  MaskRecord mask_record;
  SpreadRecord spread_record;
  std::vector<int32_t> cast_list;
  // Per group, the earlier shadow that may be moved, or null. The pointers lead into
  // g_prop_sun_casts.previous, so that list must not be resized while the casts run.
  std::vector<const SunCast*> remembered;
};
// Each thread has its own state, so a worker must go through Frame::s: calling state() on a lane
// would give it a different, unfilled one.
StepState& state() {
  static thread_local StepState s;
  return s;
}

// What the workers of one frame's prop step read.
struct Frame {
  StepState* s = nullptr;
  View view;
  GroupLight light;
  // The hash bases of the group keys: kp for the present sun, ko for the one before it, 0 when
  // nothing is being spread.
  uint32_t kp = 0, ko = 0;
  bool spreading = false, by_view = false;
  int32_t vx = 0, vy = 0;
};
// The jobs are plain function pointers without a context and find their data here, so two prop
// steps must not run at once.
Frame* g_frame = nullptr;  // set by the step around its parallel loops

// Builds a group's mask on first need. With reused keys no mask has been built beforehand, and
// then just the groups that are cast pay for one. A lane writes the entries of its own index
// alone, so no lock is needed.
void ensure_mask(Frame& f, int32_t i) {
  StepState& s = *f.s;
  if (s.mask_built[static_cast<size_t>(i)]) return;
  prop_shadows_detail::build_group_mask(s.groups[static_cast<size_t>(i)], i, s.map, f.view.width, f.view.height,
                                        s.masks[static_cast<size_t>(i)]);
  s.mask_built[static_cast<size_t>(i)] = 1;
}

uint32_t group_key(const Frame& f, uint32_t base, const PropGroup& g, const std::vector<uint8_t>& mask) {
  uint32_t h = base;
  int32_t col = g.min_column, row = g.min_row;
  // Taking the view offset away keeps the key the same when a group moves with the view: column
  // 100 at vx 40 and column 105 at vx 45 both hash as 60. With by_view the base already holds the
  // size and the bounds, and raw columns are hashed.
  if (!f.by_view) {
    h = mix(h, f.view.width);
    h = mix(h, f.view.height);
    col -= f.vx;
    row -= f.vy;
  }
  for (int32_t v : {g.xz, g.y, col, row, g.max_column - g.min_column + 1, g.max_row - g.min_row + 1}) h = mix(h, v);
  // The mask bytes are hashed too, so a group whose picture changes inside the same bounds gets a
  // new key.
  for (uint8_t b : mask) h = fnv1a_step(h, b);
  return h;
}

// Turns a count out of a square of (2 * radius + 1) squared samples into an alpha: 4 of 9 at
// radius 1 gives 113. The division cuts, so 1 of 289 at radius 8 gives 0 and the pixel is left out
// of the list.
void emit_sun(void* context, uint32_t pixel, int32_t count, int32_t radius) {
  const int32_t side = 2 * radius + 1;
  const uint32_t alpha = static_cast<uint32_t>(count * 255 / (side * side));
  if (alpha == 0) return;
  static_cast<std::vector<ShadowPixel>*>(context)->push_back(shadow_pixel(alpha, pixel));
}

// Fills the record of one group, either by shifting the remembered shadow or by sampling the mask.
// It runs on the lanes and writes just its own record and mask. If group_reach returns false the
// record stays empty.
void cast_group_shadow(int32_t i) {
  Frame& f = *g_frame;
  StepState& s = *f.s;
  ensure_mask(f, i);
  const PropGroup& g = s.groups[static_cast<size_t>(i)];
  SunCast& record = g_prop_sun_casts.current[static_cast<size_t>(i)];
  GroupReach reach;
  if (!prop_shadows_detail::group_reach(g, f.light, f.view, reach)) return;
  if (const SunCast* old = s.remembered[static_cast<size_t>(i)]) {
    const bool empty = reach.row1 < reach.row0 || reach.col1 < reach.col0;
    // The reach is compared in view-relative pixels. With width 100 and an old vx of 40 the stored
    // columns are -40 to 59. At vx 30 a reach of 60 to 80 becomes 30 to 50 and fits, while 80 to
    // 95 becomes 50 to 65 and needs a new cast.
    const bool inside = reach.col0 - f.vx >= old->col_lo && reach.col1 - f.vx <= old->col_hi &&
                        reach.row0 - f.vy >= old->row_lo && reach.row1 - f.vy <= old->row_hi;
    if (empty || inside) {
      const int32_t W = f.view.width, H = f.view.height;
      const int32_t mx = f.vx - old->vx, my = f.vy - old->vy;
      // The casts list their pixels row by row: the row is worked out
      // again only when a pixel leaves the one before.
      int32_t old_row = 0, row_start = 0, row_end = 0;
      for (ShadowPixel p : old->pixels) {
        const int32_t index = static_cast<int32_t>(shadow_index(p));
        // The row range starts out empty, so the first pixel always sets it.
        if (index < row_start || index >= row_end) {
          old_row = index / W;
          row_start = old_row * W;
          row_end = row_start + W;
        }
        const int32_t col = index - row_start + mx, row = old_row + my;
        // Tested before the index is formed: a column past the edge would otherwise land in the
        // neighbouring row.
        if (col < 0 || col >= W || row < 0 || row >= H) continue;
        record.pixels.push_back(shadow_pixel(shadow_alpha(p), static_cast<uint32_t>(row * W + col)));
      }
      record.col_lo = old->col_lo;
      record.col_hi = old->col_hi;
      record.row_lo = old->row_lo;
      record.row_hi = old->row_hi;
      // The counters are shared by the lanes but order nothing, so relaxed increments are enough.
      g_sun_cast_moved.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  // Reached when no earlier shadow is remembered or the reach leaves its stored bounds. The
  // samples arrive through emit_sun, which appends to this record's pixels.
  g_sun_cast_cast.fetch_add(1, std::memory_order_relaxed);
  prop_shadows_detail::group_samples(g, s.masks[static_cast<size_t>(i)], reach, f.light, f.view, &emit_sun,
                                     &record.pixels);
}

// Returns the first match not yet taken. Two groups with equal keys therefore take over separate
// records instead of sharing one. With non_empty, a shadow that came out empty does not count as
// found and is cast again.
SunCast* find_previous(std::vector<SunCast>& list, uint32_t key, bool non_empty) {
  for (SunCast& c : list)
    if (!c.taken && c.key == key && (!non_empty || !c.pixels.empty())) return &c;
  return nullptr;
}

// Swaps the pixels instead of copying them and marks the old record as used. The key, vx and vy
// are not copied: both callers have checked that the view offset is equal, and the key is theirs
// to set.
void take_over(SunCast& record, SunCast& old) {
  record.pixels.swap(old.pixels);
  record.col_lo = old.col_lo;
  record.col_hi = old.col_hi;
  record.row_lo = old.row_lo;
  record.row_hi = old.row_hi;
  old.taken = true;
}

// Runs the job over the whole range on the calling thread or in chunks on the row pool. A job must
// accept an empty range, since an inline run with count 0 still calls it.
void run_range(int count, int chunk, bool inline_run, void (*job)(int first, int end)) {
  if (inline_run) {
    job(0, count);
    return;
  }
  row_pool_for(count, chunk, row_body_with_capture([job](int, int first, int end) { job(first, end); }));
}

// Works out the keys, then decides on the calling thread for each group whether its shadow is
// reused as it is, kept from the old sun or cast, and lastly runs the casts. On return
// g_prop_sun_casts.previous holds this frame's shadows, which cast_prop_shadows draws.
void prop_step(const Switches& sw, int W, int H, int c0, int r0, int c1, int r1, uint32_t kb, float dx, float dz,
               float slope) {
  StepState& s = state();
  const PropGroupsKept kept = scene_props_keep(W, H);
  s.groups = kept.groups;
  s.map = kept.map;
  const int32_t n = static_cast<int32_t>(s.groups.size());
  Frame f;
  f.s = &s;
  f.view = View{W, H, c0, r0, c1, r1};
  f.light = GroupLight{dx, dz, slope, sw.soft, true};
  f.by_view = sw.by_view;
  f.vx = c0 + c1;
  f.vy = r0 + r1;
  f.kp = sw.by_view ? kb : g_shadow_map_key;
  const SpreadRecord& sr = s.spread_record;
  // Spreading starts when the shadow map key has changed but the heights have not. After a change
  // of heights every group without a usable shadow is cast in the same frame.
  f.spreading = sw.spread >= 2 && !sw.by_view && sr.armed && sr.key_base != f.kp && sr.heights_key == g_heights_key;
  f.ko = f.spreading ? sr.key_base : 0;
  g_frame = &f;

  const MaskRecord& mr = s.mask_record;
  // When nothing the keys depend on has changed, hashing all the mask bytes is skipped. The two
  // size checks protect the indexing further down.
  const bool valid = !sw.serial && g_scene_props_trusted && mr.stored && mr.trusted &&
                     mr.generation == g_scene_props_counters.generation && mr.key_base == f.kp && mr.old_key_base == f.ko &&
                     mr.width == W && mr.height == H && mr.vx == f.vx && mr.vy == f.vy && mr.count == n &&
                     s.keys.size() == static_cast<size_t>(n) && s.spread_keys.size() == static_cast<size_t>(n);
  // The masks never shrink in number, and each gets the room of the
  // largest, rounded up: the groups and their bounds change as the view
  // moves, and the masks are built on the lanes.
  if (s.masks.size() < static_cast<size_t>(n)) s.masks.resize(static_cast<size_t>(n));
  // Cleared even when the keys are reused: a mask from an earlier frame is not taken as still
  // right.
  s.mask_built.assign(static_cast<size_t>(n), 0);
  size_t largest = 0;
  for (const PropGroup& g : s.groups)
    largest = std::max(largest, static_cast<size_t>(std::max(g.max_column - g.min_column + 1, 0)) *
                                    static_cast<size_t>(std::max(g.max_row - g.min_row + 1, 0)));
  if (largest > 0) {
    // For a largest mask of 1000 pixels the room is 1500 rounded up to 2048, so small growth needs
    // no new allocation.
    const size_t room = std::bit_ceil(largest + largest / 2);
    for (std::vector<uint8_t>& mask : s.masks)
      if (mask.capacity() < largest) mask.reserve(room);
  }
  if (!valid) {
    s.keys.assign(static_cast<size_t>(n), 0);
    s.spread_keys.assign(static_cast<size_t>(n), 0);
    run_range(n, 4, n < 8 || sw.serial, &prepare_group_shadows);
    s.mask_record = MaskRecord{true, g_scene_props_trusted, g_scene_props_counters.generation, f.kp, f.ko, W, H, f.vx,
                               f.vy, n};
  }

  std::vector<SunCast>& current = g_prop_sun_casts.current;
  std::vector<SunCast>& previous = g_prop_sun_casts.previous;
  // Sized before the lanes start, so the references they hold into the list stay good.
  current.resize(static_cast<size_t>(n));
  // Rounded up: 10 groups at a spread of 3 give 4 casts a frame. Reused shadows cost nothing.
  int budget = f.spreading ? (n + sw.spread - 1) / sw.spread : n;
  int kept_old = 0;
  s.cast_list.clear();
  s.remembered.assign(static_cast<size_t>(n), nullptr);
  for (int32_t i = 0; i < n; ++i) {
    SunCast& record = current[static_cast<size_t>(i)];
    record.key = s.keys[static_cast<size_t>(i)];
    record.pixels.clear();
    record.vx = f.vx;
    record.vy = f.vy;
    // The view's own pixel range, made relative to its offset: width 100 at vx 40 gives -40 to 59.
    // cast_group_shadow tests later reaches against it.
    record.col_lo = -f.vx;
    record.col_hi = W - 1 - f.vx;
    record.row_lo = -f.vy;
    record.row_hi = H - 1 - f.vy;
    record.taken = false;
    if (sw.log && i == 0) {
      const long still = g_sun_cast_still.load(), moved = g_sun_cast_moved.load(), cast = g_sun_cast_cast.load();
      const long all = still + moved + cast;
      if (all > 0 && all % 2000 <= 59) {
        std::fprintf(stderr, "prop_shadows: still %ld moved %ld cast %ld\n", still, moved, cast);
        std::fflush(stderr);
      }
    }
    SunCast* found = find_previous(previous, record.key, sw.empty_recast);
    // With the same key and the same view offset the stored pixel indices still hold, and the list
    // is taken as it is.
    if (found != nullptr && found->vx == f.vx && found->vy == f.vy) {
      g_sun_cast_still.fetch_add(1, std::memory_order_relaxed);
      take_over(record, *found);
      continue;
    }
    // The budget is spent, so the shadow of the old sun stands in. Its pixels are not moved, hence
    // the demand for an equal view offset. A group without such a shadow is cast all the same, and
    // the budget may then drop below zero.
    if (f.spreading && budget < 1) {
      SunCast* old = nullptr;
      for (SunCast& c : previous)
        if (!c.taken && c.key == s.spread_keys[static_cast<size_t>(i)] && c.vx == f.vx && c.vy == f.vy) {
          old = &c;
          break;
        }
      if (old != nullptr) {
        // The old shadow keeps its old key: the group is still waiting for
        // its cast, and the next frame must find it the same way.
        take_over(record, *old);
        record.key = old->key;
        ++kept_old;
        continue;
      }
    }
    // A record remembered here differs from this frame in vx or vy, while take_over is used just
    // for equal ones. Its pixels are therefore still there when the lanes read them, and several
    // groups may share it.
    s.remembered[static_cast<size_t>(i)] = found;
    // Done here, on the calling thread, so that the lanes do not have to reach into the shared
    // spare lists.
    take_spare_shadow_pixels(record.pixels);
    s.cast_list.push_back(i);
    --budget;
  }
  if (sw.spread_log && (f.spreading || !s.cast_list.empty())) {
    std::fprintf(stderr, "prop-spread: props %d cast %zu kept-old %d spreading %d\n", n, s.cast_list.size(), kept_old,
                 f.spreading ? 1 : 0);
    std::fflush(stderr);
  }
  // The base moves on once no group waits. With 10 groups and 4 casts a frame, the first frame
  // keeps 6 old shadows, the second 2 and the third none. Moving it sooner would change the spread
  // keys, and the waiting shadows would no longer be found.
  if (kept_old == 0) s.spread_record = SpreadRecord{!sw.by_view, f.kp, g_heights_key};

  const int casts = static_cast<int>(s.cast_list.size());
  run_range(casts, 2, sw.serial || casts < 4, [](int first, int end) {
    for (int j = first; j < end; ++j) cast_group_shadow(g_frame->s->cast_list[static_cast<size_t>(j)]);
  });
  g_frame = nullptr;
  // The new shadows become `previous`, for drawing now and for lookup next frame. What is left in
  // `current` is last frame's, and its pixel lists go back to the spares.
  current.swap(previous);
  for (SunCast& c : current) spare_shadow_pixels(c.pixels);
}

}  // namespace

// The job that fills the keys of a range of groups. It needs g_frame set and both key lists
// already sized. Spread keys stay 0 when nothing is being spread.
void prepare_group_shadows(int first, int end) {
  Frame& f = *g_frame;
  StepState& s = *f.s;
  for (int i = first; i < end; ++i) {
    ensure_mask(f, i);
    const PropGroup& g = s.groups[static_cast<size_t>(i)];
    const std::vector<uint8_t>& mask = s.masks[static_cast<size_t>(i)];
    s.keys[static_cast<size_t>(i)] = group_key(f, f.kp, g, mask);
    if (f.spreading) s.spread_keys[static_cast<size_t>(i)] = group_key(f, f.ko, g, mask);
  }
}

// Returns the one shared table by reference, so an entry replaced through it takes effect in the
// next cast_prop_shadows call.
PropShadowCalls& prop_shadow_calls() {
  static PropShadowCalls calls{.shadow_strength = zan::shadow_strength,
                               .shadow_direction = zan::shadow_direction,
                               .shadow_elevation = zan::shadow_elevation,
                               .shadow_slope = zan::shadow_slope,
                               .knob_ao = zan::knob_ao,
                               .knob_glow = zan::knob_glow,
                               .scene_map_id = zan::scene_map_id,
                               .window_shadows_on = zan::window_shadows_on,
                               .model_shadow_plane = zan::model_shadow_plane};
  return calls;
}

// Collects the unit shadows, then the prop shadows, merges both into g_sun_cast_mask and darkens
// g_layer_ao by it. The early returns leave the stored shadows and the mask as they were.
void cast_prop_shadows(int W, int H, int c0, int r0, int c1, int r1) {
  const PropShadowCalls& calls = prop_shadow_calls();
  const Switches& sw = switches();
  const float strength = calls.shadow_strength();
  const bool units = unit_shadows_on() && g_shadows_on && strength > 0.0f && !g_block_places.empty();
  const bool props = !sw.no_prop_shadows && g_shadows_on && strength > 0.0f;
  if (!units && !props) return;
  if (W <= 0 || H <= 0) return;
  // Every lane's summed-area table takes its first room on the first cast,
  // whichever lanes that frame's casts reach.
  static bool lanes_ready = false;
  if (!lanes_ready) {
    row_pool_each_lane(prop_shadows_detail::summed_area_room);
    lanes_ready = true;
  }
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_ao.size() != n) return;

  float dx = 0.0f, dz = 0.0f;
  calls.shadow_direction(&dx, &dz);
  // The elevation is in degrees: 45 gives a slope of about 1, and 30 about 0.58.
  const float slope = std::tan(calls.shadow_elevation() * 3.1415927f / 180.0f);

  // This base holds the view bounds, so unit shadows are recast whenever the view moves. Groups
  // use it just with by_view.
  uint32_t kb = g_shadow_map_key;
  for (int32_t v : {W, H, c0, r0, c1, r1}) kb = mix(kb, v);

  // Units.
  std::vector<SunCast>& now = g_unit_sun_casts.current;
  std::vector<SunCast>& before = g_unit_sun_casts.previous;
  now.clear();
  const bool lift_sized = g_layer_lift.size() == n;
  const int32_t columns = g_block_atlas_columns;
  struct PendingCast {
    size_t record, block;
    int32_t atlas_column, atlas_row;
  };
  static std::vector<PendingCast> pending;  // one step at a time
  pending.clear();
  if (units) {
    const size_t blocks = std::min(g_block_places.size(), g_scene_blocks.size());
    for (size_t i = 0; i < blocks; ++i) {
      const BlockPlace& place = g_block_places[i];
      const SceneBlock& block = g_scene_blocks[i];
      // The column count is tested here because the slot is divided by it below.
      if (!place.casts || block.hidden || columns <= 0) continue;
      if (!sw.hidden_units_cast && lift_sized && !block_shows_in_lift(i, block, W, H)) continue;
      // Atlas cells are 32 pixels wide and high: slot 10 in an atlas of 8 columns starts at column
      // 64, row 32.
      const int32_t ac = (block.slot % columns) * 32, ar = (block.slot / columns) * 32;
      uint32_t key = kb;
      for (int32_t v : {place.world_x, place.world_z, place.base_y, place.left, place.top, block.w, block.h}) key = mix(key, v);
      // The alpha enters the key in steps of 1/256, so 0.5 counts as 128 and a smaller change may
      // keep the old shadow.
      key = mix(key, static_cast<int32_t>(256.0f * place.alpha));
      // The used flags of the block's picture go into the key, so a changed outline is cast anew.
      // A place past the end of the atlas counts as 0.
      for (int v = 0; v < block.h; ++v)
        for (int u = 0; u < block.w; ++u) {
          const size_t a = static_cast<size_t>(ar + v) * static_cast<size_t>(g_block_atlas_width) + static_cast<size_t>(ac + u);
          key = fnv1a_step(key, a < g_block_atlas_used.size() ? g_block_atlas_used[a] : 0);
        }
      now.push_back(SunCast{});
      SunCast& record = now.back();
      record.key = key;
      bool reused = false;
      // The swap leaves the old list empty, and the test for pixels then keeps a second unit with
      // the same key from taking it. A unit whose shadow came out empty is cast again every frame.
      for (SunCast& old : before) {
        if (old.key == key && !old.pixels.empty()) {
          record.pixels.swap(old.pixels);
          reused = true;
          break;
        }
      }
      if (reused) continue;
      take_spare_shadow_pixels(record.pixels);
      // The record is kept as an index, because a later push_back may move the records in memory.
      pending.push_back(PendingCast{now.size() - 1, i, ac, ar});
    }
    // Each new cast fills its own record: they run on the lanes when there
    // are enough to outweigh waking them (a pan recasts every unit; a
    // still frame only the few whose picture changed).
    const auto cast = [&](int, int first, int end) {
      for (int k = first; k < end; ++k) {
        const PendingCast& job = pending[static_cast<size_t>(k)];
        const BlockPlace& place = g_block_places[job.block];
        SunCast& record = now[job.record];
        place.cast_block_shadow(g_scene_blocks[job.block], job.atlas_column, job.atlas_row, dx, dz, slope, sw.soft, true,
                                W, H, c0, r0, c1, r1, record.pixels, 0.0f);
        // A faded unit throws a fainter shadow: a pixel alpha of 200 at a place alpha of 0.5
        // becomes 100.
        if (place.alpha < 1.0f) {
          for (ShadowPixel& p : record.pixels)
            p = shadow_pixel(static_cast<uint32_t>(std::lround(static_cast<float>(shadow_alpha(p)) * place.alpha)),
                             shadow_index(p));
        }
      }
    };
    const int casts = static_cast<int>(pending.size());
    if (sw.serial || casts < 8)
      cast(0, 0, casts);
    else
      row_pool_for(casts, 1, row_body_with_capture(cast));
  }
  // From here `previous` holds this frame's unit shadows. Without units it ends up empty, so no
  // old shadow is drawn.
  now.swap(before);
  for (SunCast& c : now) spare_shadow_pixels(c.pixels);
  now.clear();

  // Props.
  if (props && g_layer_prop.size() == n && g_layer_surface.size() == n) {
    prop_step(sw, W, H, c0, r0, c1, r1, kb, dx, dz, slope);
  } else {
    // The drawing below reads this list, so shadows left in it would still show after the props
    // are gone.
    g_prop_sun_casts.previous.clear();
  }

  // The held lists get the room too: they go back to the pool when the
  // view moves.
  size_t longest = 0;
  for (const std::vector<SunCast>* list : {&g_unit_sun_casts.previous, &g_prop_sun_casts.previous})
    for (const SunCast& c : *list) longest = std::max(longest, c.pixels.size());
  top_up_spare_shadow_pixels(g_unit_sun_casts.previous.size() + g_prop_sun_casts.previous.size(), longest);
  const size_t room = shadow_list_room();
  for (std::vector<SunCast>* list : {&g_unit_sun_casts.previous, &g_prop_sun_casts.previous})
    for (SunCast& c : *list)
      if (c.pixels.capacity() != 0 && c.pixels.capacity() < room) c.pixels.reserve(room);

  // The frame's mask, and the light factor under it.
  g_sun_cast_mask.assign(n, 0);
  for (const std::vector<SunCast>* list : {&g_unit_sun_casts.previous, &g_prop_sun_casts.previous})
    for (const SunCast& c : *list)
      for (ShadowPixel p : c.pixels) {
        if (shadow_index(p) >= n) continue;
        uint8_t& m = g_sun_cast_mask[shadow_index(p)];
        // Where shadows overlap the darkest one counts, not the sum: 100 and 180 give 180.
        m = std::max(m, static_cast<uint8_t>(shadow_alpha(p)));
      }
  // The factor of each mask value, worked out as the pixel loop did; the
  // product is not negative, so rounding half away from zero is adding a
  // half in double (exact for a float) and cutting.
  float factor[256];
  // Mask 0 gives a factor of 1, which is why the loop below can pass over such pixels. At strength
  // 0.5 a mask of 255 gives 0.5, and a light value of 201 becomes 100.5, stored as 101.
  for (int m = 0; m < 256; ++m) factor[m] = 1.0f - strength * static_cast<float>(m) / 255.0f;
  const uint8_t* mask = g_sun_cast_mask.data();
  uint8_t* ao = g_layer_ao.data();
  // Most of the frame is out of every shadow: passed over eight bytes at a time.
  for (size_t i = skip_bytes(mask, 0, n, 0); i < n; i = skip_bytes(mask, i + 1, n, 0)) {
    const uint8_t m = mask[i];
    const float v = static_cast<float>(ao[i]) * factor[m];
    ao[i] = static_cast<uint8_t>(v > 0.0f ? static_cast<long>(static_cast<double>(v) + 0.5) : std::lround(v));
  }
}

namespace prop_shadows_detail {
void forget_lamp_casts();
// Makes the next step start from nothing: no shadow is found and, with the spread record unarmed,
// every group is cast at once. Only the calling thread's StepState is reset. The state and the
// lists go together because `remembered` points into them, so this must not run during a step.
void forget_sun_records() {
  forget_lamp_casts();
  state() = StepState{};
  g_unit_sun_casts = SunCastLists{};
  g_prop_sun_casts = SunCastLists{};
  g_spare_shadow_pixels.clear();
  g_longest_shadow_cast = 0;
  g_sun_cast_mask.clear();
  g_sun_cast_still = 0;
  g_sun_cast_moved = 0;
  g_sun_cast_cast = 0;
}
}  // namespace prop_shadows_detail

}  // namespace zan
