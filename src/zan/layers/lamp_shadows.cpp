// Lamp shadows: in darkened scenes every lifted block casts away from each
// lamp that reaches it (door lights fade with distance), kept by key from
// the previous frame; on map 79 prop groups cast from the ordinary lamps.
#include <algorithm>
#include <cmath>

#include "runtime/env.h"
#include "zan/layers/prop_shadows.h"
#include "zan/layers/shade.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_keys.h"

namespace zan {

namespace {

constexpr int kPropLampMap = 79;

// Read through EnvOnce, so every call works with the same values. A carrier of 0 drops the casts
// it applies to, and a negative prop_k is raised to 0, which leaves prop groups without lamp
// shadows.
struct Switches {
  float soft, door_reach, door_fade, door_full, carrier;
  bool no_prop_lamp_shadows;
  float prop_k;
};
const Switches& switches() {
  static EnvOnce<Switches> s;
  return s.get([] {
    Switches w{};
    w.soft = static_cast<float>(env_double("ZAN_SHADOW_SOFT", 0.06));
    w.door_reach = static_cast<float>(env_double("ZAN_DOOR_SHADOW_REACH", 224.0));
    w.door_fade = static_cast<float>(env_double("ZAN_DOOR_SHADOW_FADE", 240.0));
    w.door_full = static_cast<float>(env_double("ZAN_DOOR_SHADOW_FULL", 64.0));
    w.carrier = std::clamp(static_cast<float>(env_double("ZAN_CARRIER_SHADOW", 0.3)), 0.0f, 1.0f);
    w.no_prop_lamp_shadows = env_switch("ZAN_NO_PROP_LAMP_SHADOWS", EnvSwitch::OnWhenSet);
    w.prop_k = std::max(0.0f, static_cast<float>(env_double("ZAN_PROP_LAMP_SHADOW_K", 2.0)));
    return w;
  });
}

// One block's shadow from one lamp. The strength stays outside the key and is applied only when
// the layer is put together, so a lamp that only changes brightness can reuse its pixels.
struct LampCast {
  uint32_t key = 0;
  float strength = 0.0f;
  std::vector<ShadowPixel> pixels;
};
// Between calls `current` is empty and `previous` holds the casts of the last call that got past
// the early return.
struct LampCastLists {
  std::vector<LampCast> current, previous;
};
LampCastLists g_lamp_casts;

uint32_t mix(uint32_t h, int32_t v) { return fnv1a_step(h, static_cast<uint32_t>(v + 0x10000)); }
// Quantises to quarter units, so tiny movements keep the key: 10.0 and 10.2 both give 47, while
// 10.25 gives 48.
uint32_t mix_float(uint32_t h, float v) { return fnv1a_step(h, static_cast<uint32_t>(static_cast<int32_t>(v * 4.0f + 7.0f))); }

// No cosine lies below -1, so such an edge means the lamp has no cone. Every other lamp is treated
// as directed.
bool ordinary(const LampRecord& lamp) { return lamp.cone_edge < -1.0f; }

struct PropLampState {
  std::vector<uint8_t> mask;
};
PropLampState& prop_state() {
  static thread_local PropLampState s;
  return s;
}

struct PropEmit {
  std::vector<uint8_t>* layer;
  float strength;
};
// Turns the covered share of a square of samples into darkness: radius 1 has 9 samples, so count 3
// at strength 0.5 gives 42.5, rounded to 43. Taking the maximum keeps overlapping shadows from
// adding up.
void emit_lamp(void* context, uint32_t pixel, int32_t count, int32_t radius) {
  const PropEmit& e = *static_cast<PropEmit*>(context);
  const int32_t side = 2 * radius + 1;
  const long value = std::min<long>(
      255, std::lround(e.strength * 255.0f * static_cast<float>(count) / static_cast<float>(side * side)));
  uint8_t& v = (*e.layer)[pixel];
  v = std::max(v, static_cast<uint8_t>(value));
}

}  // namespace

void unit_lamp_shadows(int W, int H, int c0, int r0, int c1, int r1) {
  const Switches& sw = switches();
  g_layer_lamp_shadow.clear();
  g_lamp_casts.current.clear();
  if (!lamp_shadows_on() || g_block_atlas_pending || W <= 0 || H <= 0) {
    // Dropping the old casts here means the next frame that draws shadows casts them all afresh.
    g_lamp_casts.previous.clear();
    return;
  }
  // Heights, layer size and window go into every key, so a change in one of them makes all blocks
  // cast again.
  uint32_t g = g_heights_key;
  for (int32_t v : {W, H, c0, r0, c1, r1}) g = mix(g, v);
  const int32_t columns = g_block_atlas_columns;
  const size_t blocks = std::min(g_block_places.size(), g_scene_blocks.size());
  std::vector<LampCast>& now = g_lamp_casts.current;
  std::vector<LampCast>& before = g_lamp_casts.previous;
  for (size_t i = 0; i < blocks; ++i) {
    const BlockPlace& place = g_block_places[i];
    const SceneBlock& block = g_scene_blocks[i];
    if (!place.casts || block.hidden || columns <= 0) continue;
    // Atlas cells are 32 pixels square: slot 13 with 10 columns starts at column 96, row 32.
    const int32_t ac = (block.slot % columns) * 32, ar = (block.slot / columns) * 32;
    uint32_t u = g;
    for (int32_t v : {place.world_x, place.world_z, place.base_y, place.left, place.top, block.w, block.h}) u = mix(u, v);
    // The block's used bytes are hashed too, since new artwork in the same slot changes the
    // outline while the placement stays equal.
    for (int v = 0; v < block.h; ++v)
      for (int c = 0; c < block.w; ++c) {
        const size_t a = static_cast<size_t>(ar + v) * static_cast<size_t>(g_block_atlas_width) + static_cast<size_t>(ac + c);
        u = fnv1a_step(u, a < g_block_atlas_used.size() ? g_block_atlas_used[a] : 0);
      }
    const float x = static_cast<float>(place.world_x), z = static_cast<float>(place.world_z);
    const float base = static_cast<float>(place.base_y);
    bool carrier = false;
    for (const LampRecord& lamp : g_lamps)
      carrier = carrier || (lamp.carry_radius > 0.0f && std::hypot(lamp.x - x, lamp.z - z) < lamp.carry_radius);

    for (size_t k = 0; k < g_lamps.size(); ++k) {
      const LampRecord& lamp = g_lamps[k];
      float d = 1.0f;
      // A block inside some lamp's carry radius gets weakened shadows from every lamp that has
      // one, not just from the nearest.
      if (carrier && lamp.carry_radius > 0.0f) d = sw.carrier;
      if (d <= 0.0f) continue;
      float lx = lamp.x, lz = lamp.z;
      // A wide lamp shines from the point of its width nearest the block. At the origin with
      // direction (0, 1) and half width 16, a block at x = -40 gives s = 40, clamped to 16, so lx
      // = -16.
      if (lamp.half_width > 0.0f) {
        const float s = std::clamp((x - lamp.x) * (-lamp.dir_z) + (z - lamp.z) * lamp.dir_x, -lamp.half_width,
                                   lamp.half_width);
        lx = lamp.x - lamp.dir_z * s;
        lz = lamp.z + lamp.dir_x * s;
      }
      const float ground = std::hypot(lx - x, lz - z);
      // Skips a block standing at the lamp or carrying it, and keeps the divisions by `ground`
      // below away from zero.
      if (ground < std::max(4.0f, lamp.carry_radius)) continue;
      const float dy = lamp.y - (base + 40.0f);
      const float p = std::sqrt(ground * ground + dy * dy);
      if (p >= lamp.radius) continue;
      float r = std::min(1.0f, (1.0f - p / lamp.radius) * lamp.power);
      const bool directed = !ordinary(lamp);
      if (!directed) {
        if (r <= 0.02f) continue;
        d = std::min(r * lamp.shadow, 1.0f) * d;
      } else {
        // Smooth falloff between the cone's edge and its full part, on the cosine of the angle:
        // edge 0.5, full 0.9 and cosine 0.7 give f = 0.5, which halves r. For directed lamps r
        // only decides whether to cast; it does not scale the strength.
        if (ground >= 1.0f) {
          const float q = (x - lx) * lamp.dir_x + (z - lz) * lamp.dir_z;
          if (q < 1.0f) {
            r = 0.0f;
          } else {
            const float f = std::clamp((q / ground - lamp.cone_edge) / std::max(0.001f, lamp.cone_full - lamp.cone_edge),
                                       0.0f, 1.0f);
            r = r * f * f * (3.0f - 2.0f * f);
          }
        }
        if (r <= 0.02f || lamp.shadow_slope < 0.0f) continue;
        // With the defaults 64 and 224, a block 144 away gets t = 1 - 80 / 160 = 0.5. A reach not
        // above the full distance turns this fade off.
        if (sw.door_reach > sw.door_full) {
          const float t = std::clamp(1.0f - (ground - sw.door_full) / (sw.door_reach - sw.door_full), 0.0f, 1.0f);
          if (t <= 0.02f) continue;
          d = t * d;
        }
      }
      uint32_t key = u;
      for (float v : {lamp.x, lamp.y, lamp.z, lamp.radius, static_cast<float>(k), lamp.shadow_slope, lx, lz})
        key = mix_float(key, v);
      now.push_back(LampCast{key, d, {}});
      LampCast& record = now.back();
      bool reused = false;
      // The swap empties the old entry, so it cannot be matched twice.
      for (LampCast& old : before) {
        if (old.key == key && !old.pixels.empty()) {
          record.pixels.swap(old.pixels);
          reused = true;
          break;
        }
      }
      if (reused) continue;
      take_spare_shadow_pixels(record.pixels);
      const float dx = (lx - x) / ground, dz = (lz - z) / ground;
      // The floors keep shadows finite when the lamp is low or far: 60 above the base at distance
      // 100 gives 0.6, but at distance 500 the 0.12 is raised to 0.2.
      const float slope = directed ? std::max(0.05f, lamp.shadow_slope) : std::max(0.2f, (lamp.y - base) / ground);
      place.cast_block_shadow(block, ac, ar, dx, dz, slope, sw.soft * std::min(lamp.shadow_slope, 1.0f), false, W, H, c0,
                              r0, c1, r1, record.pixels, directed ? sw.door_fade : 0.0f);
    }
  }
  // `now` and `before` are references, so after the swap `before` names this frame's casts and
  // `now` the old ones, whose unclaimed buffers go back to the spares.
  now.swap(before);
  for (LampCast& c : now) spare_shadow_pixels(c.pixels);
  now.clear();

  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  g_layer_lamp_shadow.assign(n, 0);
  for (const LampCast& c : before)
    for (ShadowPixel p : c.pixels) {
      if (shadow_index(p) >= n) continue;
      uint8_t& v = g_layer_lamp_shadow[shadow_index(p)];
      v = std::max(v, static_cast<uint8_t>(std::clamp<long>(
                          std::lround(static_cast<float>(shadow_alpha(p)) * c.strength), 0, 255)));
    }
  // Must follow the block shadows, because it merges into the layer sized and filled above.
  prop_lamp_shadows(W, H, c0, r0, c1, r1, sw.soft);
}

void prop_lamp_shadows(int W, int H, int c0, int r0, int c1, int r1, float softness) {
  const PropShadowCalls& calls = prop_shadow_calls();
  const Switches& sw = switches();
  if (W <= 0 || H <= 0 || calls.scene_map_id() != kPropLampMap || sw.no_prop_lamp_shadows || g_lamps.empty()) return;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  if (g_layer_prop.size() != n || g_layer_surface.size() != n || g_layer_lamp_shadow.size() != n) return;
  PropLampState& s = prop_state();
  const PropGroupsKept kept = scene_props_keep(W, H);
  const prop_shadows_detail::View view{W, H, c0, r0, c1, r1};
  for (size_t gi = 0; gi < kept.groups.size(); ++gi) {
    const PropGroup& g = kept.groups[gi];
    // The row where the group meets the ground: xz 800 and y 40 with r0 + r1 = 0 give 200 - 20 =
    // 180. A top row of 150 then makes the picture 60 high.
    const int32_t foot = g.xz / 4 - g.y / 2 + r0 + r1;
    const int32_t picture = (foot - g.min_row) * 2;
    if (picture <= 0) continue;
    // Built once per group and shared by all its lamps; `gi` must be the group's index, as that is
    // what the map stores.
    prop_shadows_detail::build_group_mask(g, static_cast<int32_t>(gi), kept.map, W, H, s.mask);
    const int32_t centre = (g.min_column + g.max_column + 1) / 2;
    const float e = 2.0f * static_cast<float>(centre - c0 - c1);
    // Solves px + pz = xz and px - pz = e: xz 800 and e 100 give 450 and 350.
    const float px = (static_cast<float>(g.xz) + e) * 0.5f, pz = (static_cast<float>(g.xz) - e) * 0.5f;
    for (const LampRecord& lamp : g_lamps) {
      if (!ordinary(lamp)) continue;
      const float cx = lamp.x - px, cz = lamp.z - pz;
      const float a = std::hypot(cx, cz);
      if (a < 4.0f) continue;
      const float dy = lamp.y - (static_cast<float>(g.y) + static_cast<float>(picture) / 2.0f);
      const float m = std::sqrt(dy * dy + a * a);
      if (m >= lamp.radius) continue;
      // Unlike the strength of directed block casts, this falls with distance: power 1, factor 2,
      // half the radius and shadow 0.5 give 0.5.
      const float strength = std::min(1.0f, lamp.power * sw.prop_k * (1.0f - m / lamp.radius) * lamp.shadow);
      if (strength <= 0.02f) continue;
      prop_shadows_detail::GroupLight light{cx / a, cz / a, std::max(0.2f, (lamp.y - static_cast<float>(g.y)) / a), softness,
                                            false};
      prop_shadows_detail::GroupReach reach;
      if (!prop_shadows_detail::group_reach(g, light, view, reach)) continue;
      PropEmit emit{&g_layer_lamp_shadow, strength};
      prop_shadows_detail::group_samples(g, s.mask, reach, light, view, &emit_lamp, &emit);
    }
  }
}

namespace prop_shadows_detail {
// Reads `previous` because the swap has already moved the latest frame's casts there.
std::vector<float> lamp_cast_strengths() {
  std::vector<float> out;
  for (const LampCast& c : g_lamp_casts.previous) out.push_back(c.strength);
  return out;
}
void forget_lamp_casts() { g_lamp_casts = LampCastLists{}; }
}  // namespace prop_shadows_detail

}  // namespace zan
