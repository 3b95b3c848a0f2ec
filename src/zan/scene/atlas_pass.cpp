/*
 * Builds the lit sprite cards of a scene: SceneBuild::atlas_pass has the sprites lifted into the
 * block atlas, shifts hanging units to the height of the model above them, runs the shadow and
 * glow steps, sums the lamps' light per atlas pixel, then adds window light and lifts props and
 * walls. The steps share their results through the globals of zan/scene.h, so order matters: the
 * blocks come from lift_sprites, and the light steps must follow the hang shift. Replaceable steps
 * and knobs are called through the table that atlas_pass_calls returns.
 */
#include "zan/scene/atlas_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_light.h"
#include "zan/scene.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"

namespace zan {

namespace {

// fire_floor is the share of a fire lamp's light that a pixel facing away from it still gets,
// fire_strength multiplies that lamp's light, and door_falloff is the exponent on the distance
// fall-off of cone lamps.
struct Switches {
  bool no_hang_anchor, lamp_feet, units_only, no_map_lamps;
  int soft_radius;
  float fire_floor, fire_strength;
  float door_falloff;
};

const Switches& switches() {
  // Filled on the first call and kept, so a later change to the environment has no effect.
  static const Switches s = [] {
    Switches w{};
    w.no_hang_anchor = env_switch("ZAN_NO_HANG_ANCHOR", EnvSwitch::OnWhenSet);
    w.lamp_feet = env_switch("ZAN_UNIT_LAMP_FEET", EnvSwitch::OnWhenSet);
    w.units_only = env_switch("ZAN_UNIT_LAMP_UNITS_ONLY", EnvSwitch::OnWhenSet);
    w.no_map_lamps = env_switch("ZAN_UNIT_LAMP_NO_MAP_LAMPS", EnvSwitch::OnWhenSet);
    w.soft_radius = std::clamp(env_int("ZAN_UNIT_LAMP_SOFT", 3), 0, 16);
    w.fire_floor = 0.5f;
    w.fire_strength = 1.5f;
    if (const char* text = env_text("ZAN_FIRE_UNIT")) {
      float a = 0.0f, b = 0.0f;
      // One number replaces only the floor: "0.3" gives 0.3 and 1.5, "0.3,2" gives 0.3 and 2. Text
      // that does not start with a number leaves both defaults.
      const int got = std::sscanf(text, "%f,%f", &a, &b);
      if (got >= 1) w.fire_floor = a;
      if (got >= 2) w.fire_strength = b;
    }
    // An exponent of zero would keep a cone lamp equally bright right out to its reach.
    w.door_falloff = std::max(0.1f, static_cast<float>(env_double("ZAN_DOOR_FALLOFF", 3.0)));
    return w;
  }();
  return s;
}

uint32_t float_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool plain_block(const SceneBlock& block) {
  return !block.is_prop && !block.per_pixel_depth && !block.is_overlay && !block.is_flame && block.kind == 0;
}

}  // namespace

namespace atlas_detail {

uint32_t lift_window_memo_key(const zan_focus_detail::SceneBuild& build) {
  constexpr uint32_t kPrime = 16777619u;
  // The memo matches ground points across a scroll itself, so its key
  // leaves the camera out.
  uint32_t k = build.terrain_keys[3];
  // Each value is mixed by xor, then multiply, so the order of the mix calls is part of the key.
  const auto mix = [&k](uint32_t v) { k = (k ^ v) * kPrime; };
  mix(float_bits(atlas_pass_calls().shadow_slope()));
  // A sun key or window light key that is not in use counts as 0, so a leftover value cannot
  // change the memo key.
  mix(build.dark_map_windows ? g_window_sun_key : 0u);
  mix(g_card_window_mask.hash);
  mix(float_bits(g_shutter_spread));
  mix(g_window_light.valid ? g_window_light.key : 0u);
  mix(static_cast<uint32_t>(g_godray_shafts.size()));
  mix(float_bits(g_window_haze));
  mix(static_cast<uint32_t>(scene_map_id()));
  // Forcing the lowest bit keeps the key from ever being 0.
  return k | 1u;
}

int unit_lamp_soft_radius() { return switches().soft_radius; }

}  // namespace atlas_detail

// The table is one object for the whole program, returned by reference: a function put into a slot
// is used by the pass and the memo key from then on.
AtlasPassCalls& atlas_pass_calls() {
  static AtlasPassCalls calls{.cover_shade = cover_shade,
                              .cast_prop_shadows = cast_prop_shadows,
                              .unit_lamp_shadows = unit_lamp_shadows,
                              .unit_ao = unit_ao,
                              .unit_glow = unit_glow,
                              .window_sun_shadows = window_sun_shadows,
                              .indoor_dark = knob_indoor_dark,
                              .indoor_lamp = knob_indoor_lamp,
                              .shadow_slope = shadow_slope};
  return calls;
}

namespace zan_focus_detail {

namespace {

// Box blur of a w x h grid, rows then columns, each mean over the entries
// that lie inside the grid.
void box_blur(std::vector<float>& grid, std::vector<float>& temp, int w, int h, int radius) {
  // Only sized here, since the row pass writes each entry before the column pass reads it.
  // Blurring within one grid would feed finished means back into later sums.
  temp.resize(grid.size());
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // The divisor follows the cut window: with w = 10 and radius 3, column 0 averages columns
      // 0..3 over 4 and column 5 averages 2..8 over 7, so edges do not darken.
      const int c0 = std::max(c - radius, 0), c1 = std::min(c + radius, w - 1);
      float sum = 0.0f;
      for (int k = c0; k <= c1; ++k) sum += grid[static_cast<size_t>(r * w + k)];
      temp[static_cast<size_t>(r * w + c)] = sum / static_cast<float>(c1 - c0 + 1);
    }
  }
  for (int c = 0; c < w; ++c) {
    for (int r = 0; r < h; ++r) {
      const int r0 = std::max(r - radius, 0), r1 = std::min(r + radius, h - 1);
      float sum = 0.0f;
      for (int k = r0; k <= r1; ++k) sum += temp[static_cast<size_t>(k * w + c)];
      grid[static_cast<size_t>(r * w + c)] = sum / static_cast<float>(r1 - r0 + 1);
    }
  }
}

}  // namespace

void SceneBuild::atlas_pass() {
  const Switches& sw = switches();
  const size_t frame = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));

  stage_timer_lap(timer, "scene.atlas");
  // Nothing is lifted on this path; clearing the flags keeps the blocks, marks and card pixels of
  // an earlier build from passing for this one's.
  if (!ground_saved || focus_box_only) {
    g_lift_marks_present = false;
    g_blocks_present = false;
    g_card_pixels_present = false;
    return;
  }
  const int units_here = std::clamp(unit_count, 0, kSceneUnits);
  lift_sprites(codes, width, height, screen_x, screen_y, origin_x, origin_y, seats, units_here + seat_extra_count,
               units_here);

  // Raised units hang from the model above them.
  const size_t places = g_block_places.size();
  static thread_local std::vector<int32_t> offsets;
  offsets.assign(places, 0);
  if (!sw.no_hang_anchor && frame > 0 && g_layer_model.size() == frame) {
    static std::vector<int32_t> samples;
    const size_t limit = std::min(places, g_scene_blocks.size());
    for (size_t p = 0; p < limit; ++p) {
      const BlockPlace& place = g_block_places[p];
      // A tall body's upper piece comes just before its lower piece. Only the first piece is
      // measured, because it is the one that touches the model; the lower piece takes over its
      // offset.
      const bool starts =
          place.aloft_no_ground &&
          (p == 0 || !(g_block_places[p - 1].upper_piece && g_block_places[p - 1].aloft_no_ground));
      const SceneBlock& block = g_scene_blocks[p];
      if (!starts || block.w <= 0) continue;
      samples.clear();
      const int columns = g_block_atlas_columns;
      // The heights are sampled in the frame row directly above the block, so a block at the
      // frame's top edge gets no samples and stays where it is.
      if (columns > 0 && block.y - 1 >= 0 && block.y - 1 < height && g_layer_covered.size() == frame &&
          g_layer_y.size() == frame) {
        // With 8 atlas columns, slot 19 starts at row 2 x 32 = 64 and column 3 x 32 = 96.
        const size_t atlas_row = static_cast<size_t>(block.slot / columns) * 32;
        const size_t atlas_col = static_cast<size_t>(block.slot % columns) * 32;
        for (int j = 0; j < block.w; ++j) {
          const size_t a = atlas_row * static_cast<size_t>(g_block_atlas_width) + atlas_col + static_cast<size_t>(j);
          // Columns where the picture's top row is empty do not touch the model and are left out.
          if (a >= g_block_atlas_used.size() || g_block_atlas_used[a] == 0) continue;
          const int fc = block.x + j;
          if (fc < 0 || fc >= width) continue;
          const size_t f = static_cast<size_t>(block.y - 1) * static_cast<size_t>(width) + static_cast<size_t>(fc);
          if (g_layer_model[f] != 0 && g_layer_covered[f] != 0) samples.push_back(g_layer_y[f]);
        }
      }
      if (samples.empty()) continue;
      // The median keeps a few pixels of another surface from pulling the unit away. For an even
      // count it is the upper middle: index 2 of 4 samples.
      std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
      const float median = static_cast<float>(samples[samples.size() / 2]);
      // World height of the block's top row: a screen row is 2 height units, and the 8 undoes the
      // 8 taken off base_y. With foot_y 100, top row 60 and base_y 24 this is 39.5 x 2 + 24 + 8 =
      // 111.
      const float top = (place.foot_y - static_cast<float>(block.y - screen_y) - 0.5f) * 2.0f +
                        static_cast<float>(place.base_y) + 8.0f;
      const int32_t v = std::clamp(static_cast<int32_t>(std::lround(median - top)), -96, 96);
      // The offset goes to the run of blocks that stand at exactly the same place, which are the
      // pieces of one body; the first block elsewhere ends the run.
      for (size_t k = p; k < limit; ++k) {
        const BlockPlace& other = g_block_places[k];
        if (other.world_x != place.world_x || other.world_z != place.world_z || other.base_y != place.base_y) break;
        offsets[k] = v;
      }
    }
    // Applied only after all offsets are known, because the run test above compares unshifted
    // places. Moving x, z and y by the same v leaves the picture where it is: for v = 16 the
    // column keeps X - Z, and the row gains 32 / 4 = 8 and loses 16 / 2 = 8. Only the depth code
    // changes, by 2v = 32.
    for (size_t k = 0; k < limit; ++k) {
      const int32_t v = offsets[k];
      if (v == 0) continue;
      BlockPlace& place = g_block_places[k];
      place.world_x += v;
      place.world_z += v;
      place.base_y += v;
      place.ground_y += v;
      g_scene_blocks[k].xz += 2 * v;
      g_scene_blocks[k].height += v;
    }
    if (!g_layer_lift.empty() && g_layer_lift.size() == g_layer_ground_xz.size() && g_layer_lift.size() == frame &&
        g_layer_xz.size() == frame && g_layer_y.size() == frame && g_layer_surface.size() == frame &&
        g_layer_ground_y.size() == frame && g_layer_ground_surface.size() == frame) {
      const bool warp = capture != nullptr && capture->warp_hook_on;
      // Only the pixels of blocks that hang change: most frames have none,
      // and the lift plane is zero outside the blocks.
      bool hanging = false;
      for (size_t k = 0; k < places && !hanging; ++k) hanging = g_block_places[k].aloft_no_ground;
      const uint8_t* lift_plane = g_layer_lift.data();
      int32_t* xz = g_layer_xz.data();
      int32_t* ys = g_layer_y.data();
      uint8_t* surface = g_layer_surface.data();
      for (size_t i = hanging ? skip_bytes(lift_plane, 0, frame, 0) : frame; i < frame;
           i = skip_bytes(lift_plane, i + 1, frame, 0)) {
        const uint8_t lift = lift_plane[i];
        // The plane holds block index + 1; a 0 would wrap to a huge index and be skipped here as
        // well.
        if (static_cast<size_t>(lift - 1) >= places) continue;
        const size_t k = static_cast<size_t>(lift - 1);
        if (!g_block_places[k].aloft_no_ground) continue;
        // With the warp hook on, the pixels of hanging blocks get the saved ground surface back;
        // otherwise they take the same shift as their block, so pixel and block depths agree.
        if (warp) {
          xz[i] = g_layer_ground_xz[i];
          ys[i] = g_layer_ground_y[i];
          surface[i] = g_layer_ground_surface[i];
        } else {
          xz[i] += 2 * offsets[k];
          ys[i] += offsets[k];
        }
      }
    }
  }

  // These calls come after the hang shift, so what they read from g_block_places is the moved
  // position.
  const AtlasPassCalls& calls = atlas_pass_calls();
  stage_timer_lap(timer, "scene.sun_cast");
  calls.cover_shade(width, height, screen_x, origin_x);
  calls.cast_prop_shadows(width, height, screen_x, screen_y, origin_x, origin_y);
  stage_timer_lap(timer, "scene.lamp_cast");
  calls.unit_lamp_shadows(width, height, screen_x, screen_y, origin_x, origin_y);
  stage_timer_lap(timer, "scene.unit_ao+glow+win");
  calls.unit_ao(width, height, screen_x, screen_y, origin_x, origin_y);
  calls.unit_glow(width, height, screen_x, screen_y, origin_x, origin_y);

  // The units' lamp light, per block-atlas pixel.
  g_block_lamp_light_on = false;
  if (!sw.lamp_feet && calls.indoor_dark() < 1.0f && !lamps.empty() && !g_block_atlas_pending && frame > 0 &&
      g_layer_lift.size() == frame) {
    static std::vector<float> accumulator;
    static std::vector<float> blur;
    const size_t atlas_w = static_cast<size_t>(std::max(g_block_atlas_width, 0));
    const size_t atlas_h = static_cast<size_t>(std::max(g_block_atlas_height, 0));
    g_block_lamp_light.assign(atlas_w * atlas_h, 0);
    // The largest value that stays within 255 once multiplied by the indoor lamp knob: a knob of 2
    // gives 127.5. Below 1 the cap exceeds 255, and the limit at the byte write takes over.
    const float cap = 255.0f / std::max(0.001f, calls.indoor_lamp());
    const int columns = g_block_atlas_columns;
    const size_t limit = std::min(places, g_scene_blocks.size());
    for (size_t k = 0; k < limit; ++k) {
      const BlockPlace& place = g_block_places[k];
      const SceneBlock& block = g_scene_blocks[k];
      // Blocks that cast are always lit; other plain cards join in unless the units-only switch is
      // set.
      const bool lit = place.casts || (!sw.units_only && plain_block(block));
      const int w = block.w, h = block.h;
      if (!lit || w <= 0 || h <= 0) continue;
      accumulator.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0f);
      const float wx = static_cast<float>(place.world_x), wz = static_cast<float>(place.world_z);
      const float base = static_cast<float>(place.base_y) + 8.0f;
      for (size_t i = 0; i < lamps.size(); ++i) {
        const SceneLamp& lamp = lamps[i];
        if (sw.no_map_lamps && lamp.carried) continue;
        const float a = lamp.fire ? sw.fire_floor : 0.5f;
        const float b = lamp.fire ? sw.fire_strength : 1.0f;
        {
          // The card stands upright facing the viewer: n columns right of the foot is n along +X
          // and n along -Z, which moves the column by n and keeps X + Z. This first test uses the
          // block's middle.
          const float n = static_cast<float>(w / 2 + block.x - screen_x) + 0.5f - place.foot_x;
          const float cx = wx + n, cz = wz - n;
          const float cy = (place.foot_y - static_cast<float>(h / 2 + block.y - screen_y) - 0.5f) * 2.0f + base;
          const float dx = cx - lamp.x, dy = cy - lamp.y, dz = cz - lamp.z;
          // A generous bound that skips far lamps before the pixel loop: a 32 x 32 block allows 96
          // units beyond the reach, while its corners lie only about 39 from its middle.
          if (std::sqrt(dx * dx + dy * dy + dz * dz) >= static_cast<float>(w + 2 * h) + lamp.reach) continue;
        }
        const bool cone = lamp.cos_outer >= -1.0f;
        for (int r = 0; r < h; ++r) {
          const float py = (place.foot_y - static_cast<float>(block.y + r - screen_y) - 0.5f) * 2.0f + base;
          for (int c = 0; c < w; ++c) {
            const float n = static_cast<float>(block.x + c - screen_x) + 0.5f - place.foot_x;
            const float px = wx + n, pz = wz - n;
            float lx = lamp.x, lz = lamp.z;
            if (lamp.half_width > 0.0f) {
              // A line lamp runs at right angles to its direction; t is the pixel's position along
              // it, held to the half length, so light comes from the nearest point of the line.
              const float t = std::clamp((pz - lamp.z) * lamp.dir_x - (px - lamp.x) * lamp.dir_z, -lamp.half_width,
                                         lamp.half_width);
              lx = lamp.x - lamp.dir_z * t;
              lz = lamp.z + lamp.dir_x * t;
            }
            const float ex = lx - px, ey = lamp.y - py, ez = lz - pz;
            const float d2 = ex * ex + ey * ey + ez * ez;
            if (d2 >= lamp.reach * lamp.reach) continue;
            const float vis = lamp_visibility_at(*this, static_cast<int>(i), px, std::max(py, 0.0f), pz);
            if (!(vis > 0.0f)) continue;
            const float d = std::sqrt(d2) + 0.001f;
            // The card's normal is (1, 0, 1) / sqrt(2), toward the viewer: a lamp straight ahead
            // gives about 1, one behind the card 0.
            const float facing = std::max(0.0f, (ex + ez) * 0.70710677f / d);
            float f = 1.0f - d / lamp.reach;
            if (cone) {
              // The 0.001 added to d can push f just below zero at the edge of the reach, where a
              // fractional power would give NaN. At half the reach an exponent of 3 turns 0.5 into
              // 0.125.
              if (!(f > 0.0f)) f = 0.0f;
              else if (sw.door_falloff != 1.0f) f = std::pow(f, sw.door_falloff);
            } else if (lamp.soft > 0.0f) {
              // Blends the straight fall-off toward a smooth step by lamp.soft: f = 0.25 becomes
              // 0.156 at soft 1 and about 0.203 at 0.5.
              f = f + ((3.0f - 2.0f * f) * f * f - f) * lamp.soft;
            }
            // The floor a is kept whatever the facing: with a = 0.5 a lamp behind the card gives
            // half the light of one straight ahead.
            float value = ((1.0f - a) * facing + a) * 255.0f * lamp.brightness * b * f * lamp.power;
            if (cone) {
              const float q = std::sqrt(ex * ex + ez * ez);
              // Closer than one unit on the ground the angle means little and q nears zero, so the
              // cone test is skipped and the light kept.
              if (q >= 1.0f) {
                const float s = (px - lx) * lamp.dir_x + (pz - lz) * lamp.dir_z;
                if (s < 1.0f) {
                  value = 0.0f;
                } else {
                  // s / q is the cosine of the angle off the lamp's direction; light is full
                  // inside cos_inner, gone at cos_outer and eased between. The 0.001 guards
                  // against equal cosines.
                  const float u = std::clamp((s / q - lamp.cos_outer) / std::max(0.001f, lamp.cos_inner - lamp.cos_outer),
                                             0.0f, 1.0f);
                  value *= (3.0f - 2.0f * u) * u * u;
                }
              }
            }
            accumulator[static_cast<size_t>(r * w + c)] += vis * value;
          }
        }
      }
      // Capped after all lamps are summed but before the blur, so one overlit pixel cannot spread
      // more than the cap to its neighbours.
      for (float& value : accumulator) value = std::min(value, cap);
      if (sw.soft_radius >= 1) box_blur(accumulator, blur, w, h, sw.soft_radius);
      if (columns <= 0) continue;
      const size_t atlas_row = static_cast<size_t>(block.slot / columns) * 32;
      const size_t atlas_col = static_cast<size_t>(block.slot % columns) * 32;
      for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
          const float value = accumulator[static_cast<size_t>(r * w + c)];
          // Pixels at or below 0.5 keep the 0 from the assign above. Larger values are rounded, so
          // 127.5 is stored as 128.
          if (!(value > 0.5f)) continue;
          const size_t ar = atlas_row + static_cast<size_t>(r), ac = atlas_col + static_cast<size_t>(c);
          if (ar >= atlas_h || ac >= atlas_w) continue;
          g_block_lamp_light[ar * atlas_w + ac] = static_cast<uint8_t>(std::min(value + 0.5f, 255.0f));
          g_block_lamp_light_on = true;
        }
      }
    }
  }

  // Window light on the units, then the map's own light on them: its state
  // and the units' four own layers swapped in for the call.
  const CellHeights& cells = window_cell_heights(height_sampler[0]);
  const uint32_t window_key = atlas_detail::lift_window_memo_key(*this);
  godrays_units(width, height, screen_x, screen_y, origin_x, origin_y, shadow_direction[0], shadow_direction[1], cells,
                window_key);
  g_units_window_lit = false;
  if (g_own_light_on && g_window_light_units.valid) {
    WindowLightSwap swap;
    swap.arm(g_window_light_units);
    swap.keep_flag(&g_unit_godrays_present, &g_units_window_lit);
    swap.swap_pair(g_layer_unit_window_sun, g_layer_unit_own_sun);
    swap.swap_pair(g_layer_unit_window_haze, g_layer_unit_own_haze);
    swap.swap_pair(g_atlas_unit_window_sun, g_atlas_unit_own_sun);
    swap.swap_pair(g_atlas_unit_window_haze, g_atlas_unit_own_haze);
    // Must be set before the second godrays_units call, which works on the map's own light; the
    // swap is undone before window_sun_shadows runs.
    g_own_pass_slope = g_own_light_slope;
    godrays_units(width, height, screen_x, screen_y, origin_x, origin_y, g_own_light_dir[0], g_own_light_dir[1], cells,
                  window_key);
    swap.restore();
  }
  calls.window_sun_shadows(width, height, screen_x, screen_y, origin_x, origin_y);

  stage_timer_lap(timer, "scene.lift");
  const bool lifting = props_lifted || walls_lifted;
  if (lifting && !g_block_atlas_pending) {
    lift_props_and_walls(codes, width, height, props_lifted, walls_lifted, screen_x, screen_y, origin_x, origin_y);
  }
  stage_timer_lap(timer, "lift.over");
  // These two steps run even when neither props nor walls are lifted, as they also serve the unit
  // blocks. The pending flag is tested anew before each step.
  if (!g_block_atlas_pending) over_grow_blocks(codes, width, height);
  if (!g_block_atlas_pending) blocks_under_units(codes, width, height, props_lifted, walls_lifted);
  stage_timer_lap(timer, "lift.winlight");
  if (lifting && !g_block_atlas_pending) {
    // The key is computed afresh here instead of reusing window_key, so it reflects the globals as
    // the steps in between left them.
    lift_window_memo(width, height, screen_x, screen_y, origin_x, origin_y, shadow_direction[0], shadow_direction[1],
                     cells, atlas_detail::lift_window_memo_key(*this));
  }
  keep_window_cell_heights(cells, height_sampler[0]);
}

}  // namespace zan_focus_detail

}  // namespace zan
