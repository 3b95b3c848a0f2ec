// "warp.cards": every lifted block becomes a card textured by its atlas
// cell. The stage gathers what the per-card light needs once a frame, has
// the vapour cards painted on its own thread and the other cards lit two to
// a task on the row pool, and then takes the lifted pixels out of the frame
// picture so that the ground shows where a card now stands.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_pixels.h"
#include "zan/layers/shade.h"
#include "zan/warp/card_light.h"
#include "zan/warp/vapour_cards.h"
#include "zan/warp/warp_cards.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/wetness.h"

namespace zan {

namespace {

struct CardsSwitches {
  float drip_max_sat = 0.15f;
  bool no_crystal = false, hidden_unlit = false, shade_twice = false;
};

const CardsSwitches& cards_switches() {
  static EnvOnce<CardsSwitches> once;
  return once.get([] {
    CardsSwitches s;
    // An unset variable keeps the default of 0.15; text that is not a number reads as 0.
    if (const char* t = env_text("ZAN_DRIP_MAX_SAT")) s.drip_max_sat = std::clamp(static_cast<float>(std::atof(t)), 0.0f, 1.0f);
    s.no_crystal = env_switch("ZAN_NO_CRYSTAL_GLASS", EnvSwitch::OnWhenSet);
    s.hidden_unlit = env_switch("ZAN_PERSP_HIDDEN_UNLIT", EnvSwitch::OnWhenSet);
    s.shade_twice = env_switch("ZAN_PERSP_HIDDEN_SHADE_TWICE", EnvSwitch::OnWhenSet);
    return s;
  });
}

// Replaces the shared row pool while not null. The release store and acquire load make the pool's
// set-up visible to the stage.
std::atomic<RowPool*> g_test_pool{nullptr};
// The block range of each pool task of the last frame. It is sized before the tasks start, and
// each task writes its own slot, so no lock is needed.
std::vector<std::pair<int32_t, int32_t>> g_pool_tasks;

// Per thread (the stage's): the per-block light and the crystal records.
thread_local std::vector<float> t_fire;
// Four floats per block: amount, then red, green and blue. Pool tasks must reach these vectors
// through the job's pointers, because the thread_local names mean other, separate vectors on a
// worker.
thread_local std::vector<float> t_spell;
thread_local std::vector<CrystalRecord> t_crystals;

inline float distance(float x, float y, float z, float X, float Y, float Z) {
  return std::sqrt((x - X) * (x - X) + (y - Y) * (y - Y) + (z - Z) * (z - Z));
}

// Step 3: fire and spell light at each card's world point.
void card_fire_and_spell(const ScenePixels& s) {
  const int32_t count = s.block_count;
  for (int32_t i = 0; i < count; ++i) {
    const SceneBlock& b = s.blocks[i];
    // Self-lit blocks and vapour cards keep the zeros they were assigned.
    if (b.self_lit || b.kind != 0) continue;
    // t is X - Z at the card's middle column and b.xz is X + Z; half their sum and half their
    // difference give the world point.
    const float t = (0.5f * b.w + b.x - s.kx - s.ox) * 2.0f;
    const float X = (b.xz + t) / 2.0f, Z = (b.xz - t) / 2.0f, Y = static_cast<float>(b.height) + 8.0f;
    if (s.fire_glow_count > 0 && s.fire_glows)
      for (int32_t k = 0; k < s.fire_glow_count; ++k) {
        const FireGlow& g = s.fire_glows[k];
        // The falloff is squared: at half the radius a glow adds a quarter of its strength. Glows
        // add up without a cap. Testing the radius against the distance first also keeps a radius
        // of 0 out of the division.
        const float d = distance(X, Y, Z, g.x, g.y, g.z);
        if (g.radius > d) t_fire[i] += g.strength * (1.0f - d / g.radius) * (1.0f - d / g.radius);
      }
    if (s.spell_light_count > 0 && s.spell_lights) {
      float amount = 0.0f, colour[3] = {0, 0, 0};
      for (int32_t k = 0; k < s.spell_light_count; ++k) {
        const SpellLight& l = s.spell_lights[k];
        const float d = distance(X, Y, Z, l.x, l.y, l.z);
        if (!(d < l.radius)) continue;
        // The same falloff weighs each light's colour, so the nearer and stronger lights decide
        // the hue.
        const float w = l.strength * (1.0f - d / l.radius) * (1.0f - d / l.radius);
        amount += w;
        colour[0] += w * l.r;
        colour[1] += w * l.g;
        colour[2] += w * l.b;
      }
      // Turns the weighted sum into a mean colour; without any light in reach the division would
      // be 0 by 0.
      if (amount > 0.0f)
        for (float& c : colour) c /= amount;
      float* out = &t_spell[4 * static_cast<size_t>(i)];
      out[0] = amount;
      out[1] = colour[0];
      out[2] = colour[1];
      out[3] = colour[2];
    }
  }
}

// Step 5: the crystal glass groups, their boxes and their sparkles.
void crystal_records(const WarpFrame& f) {
  // Must run while the lifted pixels are still in f.rgb, since the sparkles are picked by
  // brightness and take_out_lifted overwrites those pixels.
  const ScenePixels& s = *f.scene;
  std::vector<CrystalRecord>& list = t_crystals;
  const int32_t W = f.width, H = f.height;
  // The lift map holds the block's index plus 1, 0 meaning no block. Pixels owned by another block
  // therefore do not count for this one.
  auto shows = [&](int32_t i, size_t p) { return f.lift[p] == static_cast<uint8_t>(i + 1); };
  for (int32_t i = 0; i < s.block_count; ++i) {
    const SceneBlock& b = s.blocks[i];
    if (b.prop_id < 0 || !b.is_prop) continue;
    CrystalRecord* r = nullptr;
    // Blocks with the same prop_id share one record. r is looked up again for each block, because
    // push_back may move the records.
    for (CrystalRecord& e : list)
      if (e.id == b.prop_id) r = &e;
    if (!r) {
      list.push_back(CrystalRecord{});
      r = &list.back();
      r->id = b.prop_id;
    }
    for (int32_t y = std::max(b.y, 0); y < std::min(b.y + b.h, H); ++y)
      for (int32_t x = std::max(b.x, 0); x < std::min(b.x + b.w, W); ++x) {
        if (!shows(i, static_cast<size_t>(y) * W + x)) continue;
        r->first_column = std::min(r->first_column, x);
        r->last_column = std::max(r->last_column, x);
        r->first_row = std::min(r->first_row, y);
        r->last_row = std::max(r->last_row, y);
      }
  }
  for (CrystalRecord& r : list) {
    // No pixel of the group shows, so its box was never filled and there is nowhere to put a
    // sparkle.
    if (r.last_row < r.first_row) continue;
    // Sparkles stay in the upper three quarters of the box: for rows 10 to 50 the last row allowed
    // is 40.
    const int64_t limit = r.first_row + (static_cast<int64_t>(r.last_row) - r.first_row) * 3 / 4;
    // Starting at -1 lets a black pixel, with a sum of 0, still take a place.
    int brightness[3] = {-1, -1, -1};
    for (int32_t i = 0; i < s.block_count; ++i) {
      const SceneBlock& b = s.blocks[i];
      if (b.prop_id != r.id || !b.is_prop) continue;
      for (int32_t y = std::max(b.y, 0); y < std::min(b.y + b.h, H); ++y) {
        if (y > limit) break;
        for (int32_t x = std::max(b.x, 0); x < std::min(b.x + b.w, W); ++x) {
          const size_t p = static_cast<size_t>(y) * W + x;
          if (!shows(i, p)) continue;
          const int v = f.rgb[p * 3] + f.rgb[p * 3 + 1] + f.rgb[p * 3 + 2];
          for (int k = 0; k < 3; ++k) {
            // Equal brightness does not displace, so the pixel found first keeps its place.
            if (v <= brightness[k]) continue;
            // Moves the weaker entries down before inserting: with 300, 200, 100 a new 250 gives
            // 300, 250, 200.
            for (int m = 2; m > k; --m) {
              brightness[m] = brightness[m - 1];
              r.sparkle[m] = r.sparkle[m - 1];
            }
            brightness[k] = v;
            r.sparkle[k] = static_cast<int64_t>(p);
            break;
          }
        }
      }
    }
  }
}

// Steps 7 to 9: the lifted pixels leave the picture.
void take_out_lifted(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  uint8_t* rgb = f.rgb;
  const uint8_t* lift = f.lift;
  const int32_t W = f.width, H = f.height;
  const size_t n = static_cast<size_t>(f.pixel_count);
  const int32_t count = s.block_count;
  const uint8_t* under = s.under_sprites;
  if (s.under && W > 0 && H > 0) {
    // The sky colours are used only when the table has three bytes for each row of this picture;
    // otherwise the under picture serves there too.
    const bool sky_rows = g_sky_row_colours.size() == static_cast<size_t>(H) * 3;
    // Sized before the rows start, as the tasks write through the raw pointer.
    g_card_filled.resize(n);
    uint8_t* filled = g_card_filled.data();
    const size_t w = static_cast<size_t>(W);
    // A row takes its lifted pixels out, then fills its protected pixels
    // from the same row: rows are independent and run on the lanes.
    const uint8_t* const sky_colours = g_sky_row_colours.data();
    const auto rows = [&](int, int first, int end) {
      // Local copies: the byte stores into the picture cannot make these
      // load again for every pixel.
      const uint8_t* const lifted = lift;
      const int32_t blocks_used = count;
      const SceneBlock* const blocks = s.blocks;
      const uint8_t* const sprite = f.sprite;
      const uint8_t* const doubled = f.overlay_lifted ? nullptr : s.double_lifted;
      const uint8_t* const layers = s.pixel_layers;
      const uint8_t* const under_marks = under;
      const uint8_t* const under_picture = s.under;
      const uint8_t* const sky = sky_rows ? sky_colours : nullptr;
      uint8_t* const picture = rgb;
      uint8_t* const card_filled = filled;
      // Lift values above the block count give 0, so they cannot index past the blocks.
      const auto block_of = [=](size_t p) -> int32_t {
        const int32_t v = lifted[p];
        return v >= 1 && v <= blocks_used ? v : 0;
      };
      // A prop's pixel that a sprite or a doubled lift also covers, on layer value 4. The first
      // pass skips it, and the second fills it from its own card's neighbour.
      const auto is_protected = [=](size_t p) {
        const int32_t v = block_of(p);
        return v != 0 && blocks[v - 1].is_prop && ((sprite && sprite[p]) || (doubled && doubled[p])) && layers &&
               (layers[p] & 15) == 4;
      };
      for (int32_t y = first; y < end; ++y) {
        const size_t row = static_cast<size_t>(y) * w, stop = row + w;
        for (size_t p = row; p < stop; ++p) {
          // Eight empty bytes are skipped at once; the loop's own step adds the eighth. The bound
          // keeps the read inside the row.
          if (p + 8 <= stop && eight_zero(lifted + p)) {
            p += 7;
            continue;
          }
          if (!block_of(p) || is_protected(p) || (under_marks && under_marks[p])) continue;
          // The upper four bits tell what lies below; a 5 takes this row's sky colour instead of
          // the under picture.
          const bool backdrop_below = layers && (layers[p] >> 4) == 5;
          if (backdrop_below && sky)
            std::memcpy(picture + p * 3, sky + static_cast<size_t>(y) * 3, 3);
          else
            std::memcpy(picture + p * 3, under_picture + p * 3, 3);
        }
        std::memset(card_filled + row, 0, w);
        // Going right to left, this is the nearest unprotected lifted pixel to the right, and a
        // gap in the lift clears it. The first pass has already been over that pixel, so the copy
        // normally brings ground colour; swapping the passes would copy the card.
        int32_t remembered = -1;
        for (int32_t x = W - 1; x >= 0; --x) {
          const size_t p = row + static_cast<size_t>(x);
          if (x >= 7 && eight_zero(lifted + p - 7)) {
            remembered = -1;
            x -= 7;
            continue;
          }
          const int32_t v = block_of(p);
          if (!v) {
            remembered = -1;
            continue;
          }
          if (!is_protected(p)) {
            remembered = x;
            continue;
          }
          if (under_marks && under_marks[p]) continue;
          if (remembered >= 0) {
            const size_t q = row + static_cast<size_t>(remembered);
            // The source must belong to the same block; a neighbouring card's ground is not
            // borrowed, and the pixel then stays as it was.
            if (block_of(q) == v) {
              std::memcpy(picture + p * 3, picture + q * 3, 3);
              card_filled[p] = 1;
            }
          }
        }
      }
    };
    RowPool* test_pool = g_test_pool.load(std::memory_order_acquire);
    RowPool& pool = test_pool ? *test_pool : row_pool_instance();
    pool.parallel_for(H, row_pool_chunk(), rows);
    return;
  }
  if (W <= 0 || H <= 0) return;
  // Without an under picture: mirror each run's neighbours into it.
  auto usable = [&](int32_t y, int32_t x) {
    if (x < 0 || x >= W) return false;
    const size_t q = static_cast<size_t>(y) * W + x;
    return lift[q] == 0 && !(f.sprite && f.sprite[q]);
  };
  for (int32_t y = 0; y < H; ++y) {
    int32_t x = 0;
    while (x < W) {
      if (lift[static_cast<size_t>(y) * W + x] == 0) {
        ++x;
        continue;
      }
      const int32_t first = x;
      while (x < W && lift[static_cast<size_t>(y) * W + x] != 0) ++x;
      const int32_t last = x - 1;
      for (int32_t c = first; c <= last; ++c) {
        // Reflects the pixel about the nearer end of the run, and about the other end if that
        // source is unusable. In a run from 10 to 14, column 11 tries 8 first and then 18.
        const int32_t a = c - first, e = last - c;
        const int32_t near = a <= e ? first - 1 - a : last + 1 + e;
        const int32_t far = a <= e ? last + 1 + e : first - 1 - a;
        int32_t from = -1;
        if (usable(y, near))
          from = near;
        else if (usable(y, far))
          from = far;
        // With no usable source on either side the pixel keeps its colour.
        if (from >= 0)
          std::memcpy(rgb + (static_cast<size_t>(y) * W + c) * 3, rgb + (static_cast<size_t>(y) * W + from) * 3, 3);
      }
    }
  }
}

}  // namespace

namespace warp_cards_detail {
void set_pool(RowPool* pool) { g_test_pool.store(pool, std::memory_order_release); }
// Empty when the last frame had no lift map or its cards were lit without the pool.
const std::vector<std::pair<int32_t, int32_t>>& pool_tasks() { return g_pool_tasks; }
// Returns the calling thread's own vector, so it shows the stage's amounts only on the thread that
// ran the stage.
const std::vector<float>& fire_amounts() { return t_fire; }
const std::vector<CrystalRecord>& crystal_records() { return t_crystals; }
float drip_max_saturation() { return cards_switches().drip_max_sat; }
}  // namespace warp_cards_detail

void warp_cards(WarpFrame& f) {
  ScenePixels& s = *f.scene;
  // 1. The edge fade's row colours.
  if (s.edge_fade) row_edge_colours(f.codes, f.sprite, f.rgb, f.width, f.height, g_row_edge);
  f.row_edge = g_row_edge.data();
  // Cleared before the early return, so a frame without a lift map does not report the tasks of an
  // older one.
  g_pool_tasks.clear();
  if (!f.lift) return;
  // 2. Vapour cards not used for a few frames leave the store.
  vapour_cache_age(s.serial);
  const int32_t count = s.blocks ? s.block_count : 0;
  const CardsSwitches& sw = cards_switches();
  // 3. Fire and spell light per card (room for every block the lift can
  // name, so that a block coming into view allocates nothing).
  t_fire.reserve(kMostSceneBlocks);
  t_spell.reserve(4 * kMostSceneBlocks);
  // The zeros matter: card_fire_and_spell adds to the fire amounts and skips some blocks entirely.
  t_fire.assign(static_cast<size_t>(std::max(count, 0)), 0.0f);
  t_spell.assign(4 * static_cast<size_t>(std::max(count, 0)), 0.0f);
  t_crystals.clear();
  if (count > 0) card_fire_and_spell(s);
  // 4. The wet state and the drops' colour.
  CardLightJob job;
  job.frame = &f;
  // Wraps after 86400 frames, so the value stays below 1440 and keeps its fine steps as a float.
  job.time = static_cast<float>(s.serial % 86400u) / 60.0f;
  job.fire = t_fire.data();
  job.spell = t_spell.data();
  job.wet = wetness_state(s);
  drip_colour(job.wet.sky, sw.drip_max_sat, job.drip);
  // 5. Crystal glass.
  if (count > 0) crystal_records(f);
  // Taken after the list has stopped growing, since an insertion could move the records and leave
  // the job with a stale pointer.
  job.crystals = t_crystals.data();
  job.crystal_count = static_cast<int32_t>(t_crystals.size());
  job.no_crystal = sw.no_crystal;
  job.hidden_unlit = sw.hidden_unlit;
  job.shade_twice = sw.shade_twice;
  job.shade_soft = card_shade_soft();
  // 6. Vapour cards first, here; then the others, two to a task.
  for (int32_t i = 0; i < count; ++i)
    if (s.blocks[i].kind != 0) light_card(job, i);
  RowPool* test_pool = g_test_pool.load(std::memory_order_acquire);
  RowPool& pool = test_pool ? *test_pool : row_pool_instance();
  // Rounded up so that an odd last block gets its own task: 5 blocks give 0-2, 2-4 and 4-5, with
  // the ends exclusive.
  const int32_t tasks = (count + 1) / 2;
  auto body = [&](int, int first, int end) {
    for (int32_t i = first; i < end; ++i)
      if (s.blocks[i].kind == 0) light_card(job, i);
  };
  // Two blocks or fewer make a single task, which gains nothing from the pool.
  if (pool.workers > 0 && count > 2) {
    g_pool_tasks.resize(static_cast<size_t>(tasks));
    pool.parallel_for(count, 2, [&](int chunk, int first, int end) {
      g_pool_tasks[static_cast<size_t>(chunk)] = {first, end};
      body(chunk, first, end);
    });
  } else {
    // The same pairs in order on this thread; the end is cut to the block count for the last one.
    for (int32_t k = 0; k < tasks; ++k) body(k, 2 * k, std::min(count, 2 * k + 2));
  }
  // 7-9. Lifted pixels out of the picture.
  take_out_lifted(f);
}

}  // namespace zan
