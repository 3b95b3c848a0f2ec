/*
 * Sets the light factors of prop pixels, darkens the ground round their feet, and gives sprite
 * pixels the depth of the figure or prop they belong to. SceneBuild::proplight_pass does this in
 * five stages over the shared g_layer arrays, and their order counts: the contact spots need the
 * ground mask of the first stage, the classification gets the sprite marks and seats of the third,
 * and the last spreads props over sprite pixels still marked free. A layer whose size does not
 * match the frame turns off the work that needs it. Loops on the row pool write only to their own
 * band's part of each array.
 */
#include "zan/scene/proplight_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "zan/layers/cutouts.h"
#include "zan/lift/lift.h"
#include "zan/lift/oam_parts.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/byte_scan.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/round_half.h"

namespace zan {

namespace {

struct Switches {
  bool lift_ground_unshaded, spot_any_group, persp_no_sprites, no_unit_seats, prop_front_all, one_foot_no_sprites,
      depth_xyz;
};

const Switches& switches() {
  // The values fill the struct by position, so a new switch must go at the same place in both
  // lists.
  static const Switches s{env_switch("ZAN_LIFT_GROUND_UNSHADED", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_SPOT_ANY_GROUP", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_PERSP_NO_SPRITES", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_NO_UNIT_SEATS", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_PROP_FRONT_ALL", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_ONE_FOOT_NO_SPRITES", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_DEPTH_XYZ", EnvSwitch::OnWhenSet)};
  return s;
}

// The pass's scratch, one set per building thread, kept between frames.
struct ThreadScratch {
  std::vector<uint32_t> front;
  std::vector<uint32_t> slots;  // the front's first pixels, each band in its own rows' part
  std::vector<int32_t> slot_counts;
  std::vector<UnitPlace> order;
};
ThreadScratch& scratch() {
  // Only the building thread may ask for this: a pool thread would get an empty set of its own.
  // Loops on the pool are therefore handed pointers into it.
  static thread_local ThreadScratch s;
  return s;
}

// Marks a cell of the height sampler's cache that has not been sampled yet.
constexpr uint32_t kEmptyHeight = 0x80000000u;
constexpr int kOneFootKey = 19;
constexpr int kSeatFixMap = 78;
// The seats array must have room for these behind the units.
constexpr int kMaxExtraFigures = 8;

// What the prop AO of a pixel needs of the frame.
struct PropShade {
  bool shaded = false;
  // The light factor in full cast shade; 255 means no darkening.
  uint8_t level = 255;  // S
  // Darkening near the foot: full strength up to `reach` rows above it, then fading out over
  // `rows` more.
  float rows = 0.0f, darkness = 0.0f, reach = 0.0f;
  int width = 0;
  int screen_x = 0, screen_y = 0, origin_x = 0, origin_y = 0;
  bool cards = false;  // g_layer_prop_id sized: card lift applies
  float soft = 0.0f;   // card_shade_soft(), read once a pass
};

// The light factor of one prop pixel, 255 being full light: cast shade first, then the darkening
// towards the foot. The world place comes back from depth = x + z and s = x - z: depth 100 at 10
// columns right of the origin gives s = 20, x = 60, z = 40.
uint8_t prop_ao(const PropShade& p, size_t i, int32_t depth, int32_t height, uint32_t prop_id) {
  const int c = static_cast<int>(i % static_cast<size_t>(p.width));
  const int r = static_cast<int>(i / static_cast<size_t>(p.width));
  const int32_t s = 2 * (c - p.screen_x - p.origin_x);
  const int32_t x = (depth + s) / 2;
  const int32_t z = (depth - s) / 2;
  // The frame row this place projects to: depth 100 at height 8 gives 25 - 4 = 21, plus the
  // offsets.
  float g = static_cast<float>(depth) * 0.25f - static_cast<float>(height) * 0.5f + static_cast<float>(p.origin_y + p.screen_y);

  long w = 255;
  if (p.shaded) {
    const float f = shade_cut_at(x, z, height, g);
    const float soft = p.soft;
    const float h = static_cast<float>(p.level) / 255.0f;
    const float row = static_cast<float>(r);
    float result;
    // f is the row where the shade begins, and 1e8 or more stands for no shade at all.
    if (f >= 1e8f || h >= 1.0f) {
      result = 255.0f;
    } else if (!(soft > 0.0f)) {
      result = row > f ? 255.0f * h : 255.0f;
    } else {
      // The soft border is `soft` rows high and centred on f. On row f itself t is 0.5, so h = 0.5
      // gives 255 * 0.75, about 191.
      const float t = (row - f) / soft + 0.5f;
      if (!(t > 0.0f)) result = 255.0f;
      else if (t >= 1.0f) result = 255.0f * h;
      else result = 255.0f * (1.0f - t * t * (3.0f - 2.0f * t) * (1.0f - h));
    }
    w = round_half_away_long(result);  // inline: lroundf is a call per pixel
  }

  if (p.cards) {
    // The caller's 0xFFFFFFFF for "no id" turns into -1 here and fails the test below.
    const int32_t id = static_cast<int32_t>(prop_id);
    if (id >= 0 && static_cast<size_t>(id) < g_cutout_cards.size() && g_cutout_cards[static_cast<size_t>(id)].column >= 0) {
      const CutoutCard& card = g_cutout_cards[static_cast<size_t>(id)];
      const float k = static_cast<float>(card.column);
      const float off = std::min(std::fabs(static_cast<float>(c) + 0.5f - k), 16.0f);
      // Moves the foot row to follow the card's slanted sides: a flat width of 24 seen 4 columns
      // from the card's column, with a step of 0, puts it (24 - 8) / 4 = 4 rows lower.
      g += (static_cast<float>(card.flat_width) - 2.0f * off) * 0.25f -
           static_cast<float>(c < card.column ? card.left_step : card.right_step) * 0.5f;
    }
  }

  if (p.rows > 0.0f && p.darkness > 0.0f) {
    // Rows between the pixel and the foot row, positive above it. Pixels below the foot have a
    // negative u and take the full darkness.
    const float u = g - static_cast<float>(r);
    if (u >= p.reach + p.rows) return static_cast<uint8_t>(std::clamp<long>(w, 0, 255));
    float k = p.darkness;
    if (u > p.reach) {
      // Falls off with the square: reach 4, rows 8 and u = 8 give q = 0.5 and a quarter of the
      // darkness.
      const float q = 1.0f - (u - p.reach) / p.rows;
      k = p.darkness * q * q;
    }
    const float v = 1.0f - k;
    if (v < 1.0f) w = round_half_away_long(static_cast<float>(w) * v);
  }
  return static_cast<uint8_t>(std::clamp<long>(w, 0, 255));
}

bool sized(size_t size, size_t n) { return n > 0 && size == n; }

// Eight pixel-layer bytes at once: 1 in each byte whose low four bits are 4
// (a sprite on top), else 0.
uint64_t sprite_marks(uint64_t layers) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t t = (layers & 0x0F0F0F0F0F0F0F0Full) ^ 0x0404040404040404ull;  // 0 where the code is 4
  // Adding 0x7F to the low seven bits sets a byte's top bit unless they are all 0, and never
  // carries into the next byte. A byte 0x14 gives t = 0, then 0x7F, inverted 0x80, shifted 1; a
  // byte 0x05 ends as 0.
  return ~(((t & kLow7) + kLow7) | t | kLow7) >> 7;
}

// The contact spots' darkening of one band of rows, kept for a still
// camera: each pixel a spot reaches and its factor, in the order the spots
// reach it. A band takes its list back while the frame's numbers, the
// groups and the band's rows of every layer the spots read are as they
// were; else it makes the list again as it darkens, when the numbers are
// the last frame's (a moving camera keeps nothing). One keep per building
// thread, as the scratch.
struct SpotEntry {
  uint32_t p;
  float factor;
};
struct SpotKeep {
  std::vector<int32_t> key;  // the last frame's numbers, then each group's five
  // Built afresh each frame and swapped with `key` when they differ, so neither has to be
  // allocated again.
  std::vector<int32_t> key_now;
  // Copies of the layers as they were when a band's list was made; a band's rows mean something
  // only while its band_kept is 1.
  std::vector<uint8_t> ground_mask, covered, base_surface, surface, prop;
  std::vector<int32_t> base_xz, base_y, xz, y;
  std::vector<std::vector<SpotEntry>> bands;
  // Bytes and not vector<bool>, because bands on different threads set their own entries at the
  // same time and packed bits would share storage.
  std::vector<uint8_t> band_kept;
};
SpotKeep& spot_keep() {
  static thread_local SpotKeep k;
  return k;
}

template <class T>
bool same_rows(const std::vector<T>& kept, const T* now, size_t begin, size_t end) {
  // begin and end are pixel indexes into the whole layer, so both arrays must hold at least `end`
  // entries.
  return std::memcmp(kept.data() + begin, now + begin, (end - begin) * sizeof(T)) == 0;
}
template <class T>
void keep_rows(std::vector<T>& kept, const T* now, size_t begin, size_t end) {
  std::memcpy(kept.data() + begin, now + begin, (end - begin) * sizeof(T));
}

}  // namespace

namespace proplight_detail {
int32_t depth_key(int32_t x, int32_t height, int32_t z) {
  if (switches().depth_xyz) return x + z + height;
  // The place on the floor decides first and the height breaks ties, as long as heights stay
  // within 0..1023: x + z = 100 at height 8 gives 102408, below the 103424 of 101 at height 0. The
  // shift is done unsigned so that negative sums are well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(x + z) << 10) + height;
}
}  // namespace proplight_detail

ProplightPassCalls& proplight_pass_calls() {
  // Handed out by reference, so a caller can put other functions in their place; the pass looks
  // them up at each use.
  static ProplightPassCalls calls{.classify_oam_objects = classify_oam_objects, .scene_props_keep = scene_props_keep};
  return calls;
}

namespace zan_focus_detail {

void SceneBuild::proplight_pass() {
  const Switches& sw = switches();
  ThreadScratch& tls = scratch();
  const size_t n = pixel_count > 0 ? static_cast<size_t>(pixel_count) : 0;
  // The loops index by row * width, so a pixel count that differs from width * height turns all
  // frame work off.
  const bool frame_ok = n > 0 && width > 0 && height > 0 && n == static_cast<size_t>(width) * static_cast<size_t>(height);
  const bool ao_sized = frame_ok && sized(g_layer_ao.size(), n);
  const bool glow_sized = frame_ok && sized(g_layer_glow.size(), n);
  const bool geometry = frame_ok && sized(g_layer_xz.size(), n) && sized(g_layer_y.size(), n) &&
                        sized(g_layer_surface.size(), n);
  const bool props = frame_ok && sized(g_layer_prop.size(), n);
  const bool prop_ids = frame_ok && sized(g_layer_prop_id.size(), n);

  // Stage 1: AO and glow of the prop pixels.
  stage_timer_lap(timer, "scene.proplight");
  PropShade shade;
  shade.shaded = prop_shade_on() && ao_sized;
  // A shadow strength of 0.4 gives 255 * 0.6 = 153. The clamp keeps a strength outside 0..1 from
  // wrapping in the byte.
  shade.level = shade.shaded ? static_cast<uint8_t>(std::clamp<long>(std::lroundf(255.0f * (1.0f - zan::shadow_strength())), 0, 255))
                             : 255;
  // Without a sized AO layer rows and darkness stay 0, which keeps stage 2 from running as well.
  if (ao_sized) prop_base_shade(&shade.rows, &shade.darkness, &shade.reach);
  shade.width = width;
  shade.screen_x = screen_x;
  shade.screen_y = screen_y;
  shade.origin_x = origin_x;
  shade.origin_y = origin_y;
  shade.cards = prop_ids;
  shade.soft = card_shade_soft();

  // An empty mask means "not in use" from here on, while a filled one starts with no pixel marked.
  if (props_lifted && !sw.lift_ground_unshaded && frame_ok && g_layer_base_surface.size() == n) {
    g_layer_ground_mask.assign(n, 0);
  } else {
    g_layer_ground_mask.clear();
  }
  const bool mask = !g_layer_ground_mask.empty();

  if (props) {
    // The layers as plain pointers: the loop's byte stores would otherwise
    // make every vector's data be loaded again for each pixel. Each pixel
    // writes only its own bytes, so bands of rows run on the pool.
    const uint8_t* prop = g_layer_prop.data();
    const uint8_t* flame = g_layer_flame.data();
    const size_t flames = g_layer_flame.size();
    uint8_t* ground_mask = g_layer_ground_mask.data();
    uint8_t* ao = g_layer_ao.data();
    uint8_t* glow = g_layer_glow.data();
    const int32_t* xz = g_layer_xz.data();
    const int32_t* ys = g_layer_y.data();
    const uint32_t* prop_id = g_layer_prop_id.data();
    const uint8_t* layers = g_pixel_layers;
    const size_t W = static_cast<size_t>(width);
    const bool lifted = props_lifted;
    const uint8_t* frame_codes = codes;
    const FrameCapture* frame_capture = capture;
    row_pool_for(height, row_pool_chunk(), row_body_with_capture([&](int, int first_row, int end_row) {
      const size_t end = static_cast<size_t>(end_row) * W;
      for (size_t i = skip_bytes(prop, static_cast<size_t>(first_row) * W, end, 255); i < end;
           i = skip_bytes(prop, i + 1, end, 255)) {
        // The flame layer may be empty or shorter than the frame, so the index is tested before
        // the read.
        const bool under_flame = i < flames && flame[i] != 0;
        if (lifted &&
            (layers ? layers[i] & 15 : proplight_detail::pixel_top_code(frame_codes, frame_capture, i)) == 1) {
          // Such a pixel shows ground in front of a lifted prop. It gets no prop shade; the mark
          // makes stage 2 shade it by the base layers' depth and height.
          if (mask && !under_flame) ground_mask[i] = 1;
          continue;
        }
        if (under_flame) {
          if (ao_sized) ao[i] = 255;
        } else if (ao_sized && geometry) {
          ao[i] = prop_ao(shade, i, xz[i], ys[i], prop_ids ? prop_id[i] : 0xFFFFFFFFu);
        }
        if (glow_sized) glow[i] = 0;
      }
    }));
  }

  // Stage 2: contact spots round the feet of prop groups.
  stage_timer_lap(timer, "proplight.spots");
  if (shade.rows > 0.0f && shade.darkness > 0.0f && ao_sized && geometry && props &&
      g_layer_covered.size() == n) {
    // Without all three base layers, masked pixels get no contact spot.
    const bool base_ok = g_layer_base_xz.size() == n && g_layer_base_y.size() == n && g_layer_base_surface.size() == n;
    // Each band of rows lays every group's spot over its own rows, in group
    // order, so overlapping spots darken a pixel in the same order as one
    // pass over all rows would.
    const std::vector<PropGroup>& groups = proplight_pass_calls().scene_props_keep(width, height).groups;
    SpotKeep& keep = spot_keep();
    const int chunk = row_pool_chunk();
    // Rounded up so that a last, shorter band counts: 160 rows in chunks of 24 make 7.
    const int chunks = (height + chunk - 1) / chunk;
    // The numbers the lists follow, and each group's.
    std::vector<int32_t>& key = keep.key_now;
    key.clear();
    int32_t darkness_bits;
    // The float goes in by its bits, so the smallest change of darkness makes a new key.
    std::memcpy(&darkness_bits, &shade.darkness, sizeof darkness_bits);
    for (const int32_t v : {width, height, chunk, screen_x, screen_y, origin_x, origin_y, darkness_bits,
                            mask ? 1 : 0, base_ok ? 1 : 0, sw.spot_any_group ? 1 : 0})
      key.push_back(v);
    for (const PropGroup& group : groups)
      for (const int32_t v : {group.min_column, group.max_column, group.max_row, group.xz, group.y}) key.push_back(v);
    // Lists are made from the second frame with equal numbers and replayed from the third; a frame
    // whose numbers changed only darkens.
    const bool held = keep.key == key;
    if (!held) {
      keep.key.swap(key);
      // Every list belongs to the old numbers now, so none may be replayed.
      keep.band_kept.assign(static_cast<size_t>(chunks), 0);
    } else if (keep.bands.size() != static_cast<size_t>(chunks) || keep.covered.size() != n) {
      // Reached on the first held frame after a change of size, when all band_kept flags are still
      // 0, so the unfilled copies are not compared.
      keep.bands.resize(static_cast<size_t>(chunks));
      for (std::vector<uint8_t>* v : {&keep.ground_mask, &keep.covered, &keep.base_surface, &keep.surface, &keep.prop})
        v->resize(n);
      for (std::vector<int32_t>* v : {&keep.base_xz, &keep.base_y, &keep.xz, &keep.y}) v->resize(n);
    }
    row_pool_for(height, chunk, row_body_with_capture([&](int k, int first_row, int end_row) {
      // Plain pointers in the body's own locals, as in stage 1: the byte
      // stores into the light factors would otherwise reload every layer's
      // data (or a captured pointer) for each pixel.
      const uint8_t* const ground_mask = g_layer_ground_mask.data();
      const uint8_t* const covered = g_layer_covered.data();
      const uint8_t* const base_surface = g_layer_base_surface.data();
      const int32_t* const base_xz = g_layer_base_xz.data();
      const int32_t* const base_y = g_layer_base_y.data();
      const uint8_t* const surface = g_layer_surface.data();
      const uint8_t* const prop = g_layer_prop.data();
      const int32_t* const xz = g_layer_xz.data();
      const int32_t* const ys = g_layer_y.data();
      uint8_t* const ao = g_layer_ao.data();
      const float darkness = shade.darkness;
      const bool on_mask = mask, base_layers = base_ok;
      const int view_x = screen_x + origin_x;
      // The frame's numbers in locals too: the byte stores into the light
      // factors could otherwise change them, so each would be read again
      // for every pixel.
      const size_t frame_width = static_cast<size_t>(width);
      const bool any_group = sw.spot_any_group;
      const size_t begin = static_cast<size_t>(first_row) * frame_width, end = static_cast<size_t>(end_row) * frame_width;
      std::vector<SpotEntry>* list = held ? &keep.bands[static_cast<size_t>(k)] : nullptr;
      // Only layers the spots read are compared and copied. The others may be empty, and reading a
      // band's rows from them would run past their end.
      const bool masks = on_mask, bases = on_mask && base_layers;
      // The flag is tested first because the copies hold nothing useful without it. Since each
      // band checks only its own rows, something moving in one band leaves the other lists in use.
      if (list && keep.band_kept[static_cast<size_t>(k)] && same_rows(keep.covered, covered, begin, end) &&
          same_rows(keep.surface, surface, begin, end) && same_rows(keep.prop, prop, begin, end) &&
          same_rows(keep.xz, xz, begin, end) && same_rows(keep.y, ys, begin, end) &&
          (!masks || same_rows(keep.ground_mask, ground_mask, begin, end)) &&
          (!bases || (same_rows(keep.base_surface, base_surface, begin, end) &&
                      same_rows(keep.base_xz, base_xz, begin, end) && same_rows(keep.base_y, base_y, begin, end)))) {
        // The light factors themselves need no comparison: the list holds multipliers, applied to
        // whatever stage 1 wrote this frame. Rounding after each one, as the full path does, gives
        // the same bytes.
        for (const SpotEntry& e : *list) {
          const float v = round_half_away(static_cast<float>(ao[e.p]) * e.factor);
          ao[e.p] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
        }
        return;
      }
      keep.band_kept[static_cast<size_t>(k)] = 0;
      if (list) list->clear();
      for (const PropGroup& group : groups) {
        // The middle of the group's columns, counting both ends: 10 to 13 gives 12.
        const float mc = static_cast<float>(group.min_column + group.max_column + 1) * 0.5f;
        // Twice the distance from the origin's column is x - z, which together with group.xz
        // yields the spot's centre below.
        const float s = (mc - static_cast<float>(screen_x) - static_cast<float>(origin_x)) * 2.0f;
        const int wc = static_cast<int>(std::lroundf(s * 0.5f));
        // The frame row of the group's foot, by the same projection as in prop_ao.
        const int a = group.xz / 4 - group.y / 2 + origin_y + screen_y;
        // A group whose lowest pixel ends more than 4 rows above its foot row gets no spot.
        if (!any_group && group.max_row < a - 4) continue;
        const float cx = (static_cast<float>(group.xz) + s) * 0.5f;
        const float cz = (static_cast<float>(group.xz) - s) * 0.5f;
        // The box is somewhat larger than the spot, whose radius of 22.627417 world units covers
        // 16 columns to each side and 8 rows up and down. The band's bounds keep a spot that
        // crosses bands from being laid twice.
        const int row0 = std::max({a - 13, 0, first_row}), row1 = std::min({a + 13, height - 1, end_row - 1});
        const int mid = origin_x + wc + screen_x;
        const int col0 = std::max(mid - 17, 0), col1 = std::min(mid + 17, width - 1);
        const int32_t group_y = group.y;
        for (int row = row0; row <= row1; ++row) {
          const size_t row_start = static_cast<size_t>(row) * frame_width;
          for (int col = col0; col <= col1; ++col) {
            const size_t p = row_start + static_cast<size_t>(col);
            int32_t depth, y;
            if (on_mask && ground_mask[p] == 1) {
              if (!base_layers || covered[p] == 0 || base_surface[p] != 1) continue;
              depth = base_xz[p];
              y = base_y[p];
            } else {
              // Elsewhere only bare ground takes a spot: covered, surface 1 and no prop on it.
              if (covered[p] == 0 || surface[p] != 1 || prop[p] != 255) continue;
              depth = xz[p];
              y = ys[p];
            }
            // Keeps the spot on the level the group stands on, so that higher or lower ground
            // beside it stays unchanged.
            if (std::abs(y - group_y) > 2) continue;
            const float s2 = 2.0f * static_cast<float>(col - view_x);
            const float px = (static_cast<float>(depth) + s2) * 0.5f - cx;
            const float pz = (static_cast<float>(depth) - s2) * 0.5f - cz;
            const float d2 = px * px + pz * pz;
            // A cheap test before the square root. The radius squared is 512, so this lets
            // slightly more through and the test on dist decides.
            if (d2 > 517.12f) continue;
            const float dist = std::sqrt(d2) / 22.627417f;
            if (dist >= 1.0f) continue;
            const float e = 1.0f - dist;
            // Smoothstep from the rim inwards: at the centre the factor is 1 - darkness, halfway
            // out e = 0.5 and it is 1 - darkness / 2, so 0.8 for a darkness of 0.4.
            const float factor = 1.0f - (3.0f - 2.0f * e) * e * e * darkness;
            if (list) list->push_back({static_cast<uint32_t>(p), factor});
            // Rounded inline: the library's lroundf is a call per pixel.
            const float v = round_half_away(static_cast<float>(ao[p]) * factor);
            ao[p] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
          }
        }
      }
      if (!list) return;
      keep_rows(keep.covered, covered, begin, end);
      keep_rows(keep.surface, surface, begin, end);
      keep_rows(keep.prop, prop, begin, end);
      keep_rows(keep.xz, xz, begin, end);
      keep_rows(keep.y, ys, begin, end);
      if (masks) keep_rows(keep.ground_mask, ground_mask, begin, end);
      if (bases) {
        keep_rows(keep.base_surface, base_surface, begin, end);
        keep_rows(keep.base_xz, base_xz, begin, end);
        keep_rows(keep.base_y, base_y, begin, end);
      }
      // Set last, once the list and all copies of this band agree.
      keep.band_kept[static_cast<size_t>(k)] = 1;
    }));
  }

  // Stage 3: sprite pixels, the saved ground, seats.
  stage_timer_lap(timer, "proplight.iface");
  ground_saved = capture != nullptr && (capture->warp_hook_on || capture->flat_hook_on) && !sw.persp_no_sprites;
  if (ground_saved && frame_ok) {
    // Only entries under sprite pixels are written below; after a resize to the same size the
    // others keep older values.
    g_layer_ground_xz.resize(n, 0);
    g_layer_ground_y.resize(n, 0);
    g_layer_ground_surface.resize(n, 0);
  }
  if (frame_ok) {
    if (g_layer_sprite.size() != n) g_layer_sprite.assign(n, 0);
    const bool save = ground_saved && geometry && g_layer_ground_xz.size() == n;
    const uint8_t* layers = g_pixel_layers;
    uint8_t* sprites = g_layer_sprite.data();
    int32_t* ground_xz = g_layer_ground_xz.data();
    int32_t* ground_y = g_layer_ground_y.data();
    uint8_t* ground_surface = g_layer_ground_surface.data();
    const int32_t* xz = g_layer_xz.data();
    const int32_t* ys = g_layer_y.data();
    const uint8_t* surface = g_layer_surface.data();
    const size_t W = static_cast<size_t>(width);
    const uint8_t* frame_codes = codes;
    const FrameCapture* frame_capture = capture;
    row_pool_for(height, row_pool_chunk(), row_body_with_capture([&](int, int first_row, int end_row) {
      const size_t begin = static_cast<size_t>(first_row) * W, end = static_cast<size_t>(end_row) * W;
      // The marks first, in a loop of their own that the compiler can
      // widen; then the saved ground of the (few) sprite pixels.
      if (layers) {
        size_t i = begin;
        for (; i + 8 <= end; i += 8) {
          uint64_t word;
          // memcpy allows any alignment, and byte order does not matter because each mark stays in
          // its own byte.
          std::memcpy(&word, layers + i, sizeof word);
          word = sprite_marks(word);
          std::memcpy(sprites + i, &word, sizeof word);
        }
        for (; i < end; ++i) sprites[i] = (layers[i] & 15) == 4 ? 1 : 0;
      } else {
        for (size_t i = begin; i < end; ++i)
          sprites[i] = proplight_detail::pixel_top_code(frame_codes, frame_capture, i) == 4 ? 1 : 0;
      }
      if (!save) return;
      // Must come before the loop over the units, which overwrites the depth, height and surface
      // of sprite pixels.
      for (size_t i = skip_bytes(sprites, begin, end, 0); i < end; i = skip_bytes(sprites, i + 1, end, 0)) {
        ground_xz[i] = xz[i];
        ground_y[i] = ys[i];
        ground_surface[i] = surface[i];
      }
    }));
  }

  const int count = std::clamp(unit_count, 0, kSceneUnits);
  if (geometry && frame_ok) {
    // Farther places first, so a nearer one overwrites them; equal keys keep
    // the game's order so builds repeat.
    // An insertion sort: stable like std::stable_sort, without its buffer.
    tls.order.assign(units, units + count);
    // Only a strictly smaller key moves forward, which is what keeps equal keys in order.
    for (size_t i = 1; i < tls.order.size(); ++i) {
      const UnitPlace place = tls.order[i];
      size_t j = i;
      for (; j > 0 && place.depth_key < tls.order[j - 1].depth_key; --j) tls.order[j] = tls.order[j - 1];
      tls.order[j] = place;
    }
    for (const UnitPlace& place : tls.order) {
      // f and m are the figure's foot row and middle column: x = 100, z = 60, height 8 give row 40
      // and column 20 before the offsets. The box covers 32 rows above f, 8 from f down, and 12
      // columns to each side.
      const int f = (place.x + place.z) / 4 - (place.height - 8) / 2 + origin_y + screen_y;
      const int m = (place.x - place.z) / 2 + origin_x + screen_x;
      const int row1 = std::min(height, f + 8), col1 = std::min(width, m + 12);
      for (int row = std::max(f - 32, 0); row < row1; ++row) {
        for (int col = std::max(m - 12, 0); col < col1; ++col) {
          const size_t i = static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col);
          if (proplight_detail::pixel_top_code(codes, capture, i) != 4) continue;
          g_layer_xz[i] = place.x + place.z;
          g_layer_y[i] = place.height;
          g_layer_surface[i] = 2;
          // Stage 5 claims only pixels marked 1, so clearing the mark holds props back from the
          // figure.
          g_layer_sprite[i] = 0;
        }
      }
    }
  }

  // A copy, so the corrections below leave the units as they were.
  for (int j = 0; j < count; ++j) seats[j] = units[j];
  const int map = scene_map_id();
  if (!sw.no_unit_seats && map == kSeatFixMap) {
    for (int j = 0; j < count; ++j) {
      UnitPlace& seat = seats[j];
      // The sign tests are needed because -5 / 32 is 0 as well. The cell meant is x 0..31, z
      // 96..127.
      if (seat.height == 32 && seat.x >= 0 && seat.z >= 0 && seat.x / 32 == 0 && seat.z / 32 == 3) {
        // The figure stays at the same place in the frame: 24 less height moves it 12 rows down,
        // 48 less x + z moves it 12 rows up, and x - z is unchanged. Only its place in the world
        // differs.
        seat.height = 8;
        seat.x -= 24;
        seat.z -= 24;
      }
    }
  }

  seat_extra_count = 0;
  if (iwram != nullptr) {
    const uint32_t first = rel::kTaskListIwram;
    const uint32_t end = first + rel::kTaskCount * rel::kTaskSize;
    for (uint32_t slot = first; slot < end && seat_extra_count < kMaxExtraFigures; slot += rel::kTaskSize) {
      const uint8_t* task = iwram + slot;
      // Put together byte by byte, low byte first, so neither alignment nor the host's byte order
      // matters.
      const uint32_t routine = static_cast<uint32_t>(task[0]) | static_cast<uint32_t>(task[1]) << 8 |
                               static_cast<uint32_t>(task[2]) << 16 | static_cast<uint32_t>(task[3]) << 24;
      if (routine != rel::kExtraFigureRoutine) continue;
      const auto s16 = [task](int offset) {
        // The cast through int16_t restores the sign: bytes FF FF read as -1.
        return static_cast<int32_t>(static_cast<int16_t>(task[offset] | task[offset + 1] << 8));
      };
      const int32_t x = s16(8), h = s16(10) + 8, z = s16(12);
      bool seen = false;
      // Tasks at exactly the same place count once, so copies do not use up the few extra seats.
      for (int k = 0; k < seat_extra_count; ++k) {
        const UnitPlace& other = seats[count + k];
        if (other.x == x && other.height == h && other.z == z) seen = true;
      }
      if (seen) continue;
      // Extra figures follow directly behind the units, so seats[count] is the first of them.
      seats[count + seat_extra_count] = UnitPlace{x, h, z, proplight_detail::depth_key(x, h, z), 1.0f, -1, -1, 1};
      ++seat_extra_count;
    }
  }

  std::fill(std::begin(g_seat_high), std::end(g_seat_high), false);
  std::fill(std::begin(g_seat_raised), std::end(g_seat_raised), false);
  const HeightSampler& sampler = height_sampler[0];
  // Heights sampled here are written back into the sampler's cache, hence the cast away from
  // const.
  int32_t* memo = const_cast<int32_t*>(static_cast<const int32_t*>(sampler.cache));
  for (int j = 0; j < count && j < kSeatFlags; ++j) {
    const int32_t x = seats[j].x, y = seats[j].height, z = seats[j].z;
    if (x >= -1024 && z >= -1024 && (x >> 5) <= 63 && (z >> 5) <= 63) {
      // The cache is 96 cells wide and starts at cell -32 on both axes: cell (0, 0) is entry 32 *
      // 96 + 32 = 3104. The range test above keeps the index within it.
      const int index = ((z >> 5) + 32) * 96 + (x >> 5) + 32;
      int32_t value = -1;
      if (memo != nullptr && static_cast<uint32_t>(memo[index]) != kEmptyHeight) {
        value = memo[index];
      } else if (sampler.sample != nullptr) {
        value = sampler.sample(sampler.context, x >> 5, z >> 5);
        if (memo != nullptr) memo[index] = value;
      }
      // Height above the ground, which counts in steps of 16; an unknown ground of -1 is taken as
      // 0. y = 300 over a value of 4 gives 236, and with y above 256 the seat is high.
      const int32_t t = y - 16 * std::max(value, 0);
      g_seat_high[j] = y > 256 && t > 128;
      g_seat_raised[j] = !g_seat_high[j] && t > 96;
    } else {
      // Outside the cached cells the ground is unknown, so the height alone decides.
      g_seat_high[j] = y > 256;
      g_seat_raised[j] = 96 < y && y <= 256;
    }
  }

  for (int j = 0; j < kSeatFlags; ++j) {
    g_unit_in_sky[j] = j < count && g_seat_high[j] ? 1 : 0;
    g_unit_aloft[j] = j < count && g_seat_raised[j] ? 1 : 0;
  }

  // Stage 4: the OAM classification joins sprite pixels into bodies.
  stage_timer_lap(timer, "proplight.claim");
  if (!focus_box_only) {
    // Empty layers go in as null. The marks handed over are those left after the units took their
    // pixels.
    proplight_pass_calls().classify_oam_objects(
        codes, width, height, screen_x, screen_y, origin_x, origin_y, seats, count, seat_extra_count, cursor_found,
        origin_x + cursor_column, origin_y + cursor_row, g_layer_xz.empty() ? nullptr : g_layer_xz.data(),
        g_layer_y.empty() ? nullptr : g_layer_y.data(), g_layer_surface.empty() ? nullptr : g_layer_surface.data(),
        g_layer_sprite.empty() ? nullptr : g_layer_sprite.data());
  }

  // Stage 5: props claim the free sprite pixels drawn over them.
  stage_timer_lap(timer, "proplight.front");
  if (g_pixel_layers == nullptr || !props || !geometry || g_layer_sprite.size() != n) return;
  const bool one_foot = map_setting(kOneFootKey, static_cast<unsigned>(map));
  std::vector<uint32_t>& front = tls.front;
  front.clear();
  // Each pixel joins the front at most once (a prop pixel at the start, or
  // when it takes a prop), so room for the frame is room enough and a
  // moving camera never grows the list.
  if (front.capacity() < n) front.reserve(n);
  if (sw.prop_front_all) {
    for (size_t i = 0; i < n; ++i) {
      if (g_layer_prop[i] != 255 && g_layer_sprite[i] == 0) front.push_back(static_cast<uint32_t>(i));
    }
  } else {
    // The front starts as the free prop pixels next to a sprite pixel over
    // no prop. Each band of rows lists its own in pixel order, in its part
    // of `slots`; the lists join in band order.
    const uint8_t* prop = g_layer_prop.data();
    const uint8_t* sprite = g_layer_sprite.data();
    const uint8_t* layers = g_pixel_layers;
    const int32_t W = width, H = height;
    const auto sprite_over_no_prop = [=](size_t q) { return sprite[q] == 1 && prop[q] == 255 && (layers[q] & 15) == 4; };
    const int chunk = row_pool_chunk();
    const int chunks = (H + chunk - 1) / chunk;
    // A band writes from its first row's offset and lists each of its pixels at most once, so its
    // entries cannot run into the next band's part.
    tls.slots.resize(n);
    tls.slot_counts.resize(static_cast<size_t>(chunks));
    uint32_t* slots = tls.slots.data();
    int32_t* counts = tls.slot_counts.data();
    row_pool_for(H, chunk, [&](int k, int first_row, int end_row) {
      uint32_t* out = slots + static_cast<size_t>(first_row) * static_cast<size_t>(W);
      int32_t count = 0;
      for (int32_t r = first_row; r < end_row; ++r) {
        const size_t row = static_cast<size_t>(r) * static_cast<size_t>(W), row_end = row + static_cast<size_t>(W);
        for (size_t i = skip_bytes(prop, row, row_end, 255); i < row_end; i = skip_bytes(prop, i + 1, row_end, 255)) {
          const int32_t c = static_cast<int32_t>(i - row);
          if (sprite[i] != 0) continue;
          // Neighbours may lie in another band. No layer is written during this step, so the
          // result does not depend on how the bands are run.
          if ((c > 0 && sprite_over_no_prop(i - 1)) || (c + 1 < W && sprite_over_no_prop(i + 1)) ||
              (r > 0 && sprite_over_no_prop(i - static_cast<size_t>(W))) ||
              (r + 1 < H && sprite_over_no_prop(i + static_cast<size_t>(W)))) {
            out[count++] = static_cast<uint32_t>(i);
          }
        }
      }
      counts[k] = count;
    });
    for (int k = 0; k < chunks; ++k) {
      // Relies on band k starting at row k * chunk, the same offset its entries were written from.
      const uint32_t* from = slots + static_cast<size_t>(k) * static_cast<size_t>(chunk) * static_cast<size_t>(W);
      front.insert(front.end(), from, from + counts[k]);
    }
  }
  if (front.empty()) return;

  const bool blobs = g_bodies_classified && g_layer_blob.size() == n && !sw.one_foot_no_sprites && one_foot;
  // The list grows while it is walked, so it is read by index and p is copied: push_back may move
  // the storage. First in, first out means a sprite pixel takes the prop that reaches it in the
  // fewest steps.
  for (size_t k = 0; k < front.size(); ++k) {
    const uint32_t p = front[k];
    const int c = static_cast<int>(p % static_cast<uint32_t>(width));
    const int r = static_cast<int>(p / static_cast<uint32_t>(width));
    const int dc[4] = {1, -1, 0, 0};
    const int dr[4] = {0, 0, 1, -1};
    for (int d = 0; d < 4; ++d) {
      const int nc = c + dc[d], nr = r + dr[d];
      if (nc < 0 || nc >= width || nr < 0 || nr >= height) continue;
      const uint32_t q = static_cast<uint32_t>(nr) * static_cast<uint32_t>(width) + static_cast<uint32_t>(nc);
      if (g_layer_prop[q] != 255 || g_layer_sprite[q] != 1 || (g_pixel_layers[q] & 15) != 4) continue;
      // Pixels with 1 in the high four bits can be claimed at once. The others need a classified
      // body that belongs to no unit and has one of the 0x0C flags, and only on maps with the
      // one-foot setting.
      if ((g_pixel_layers[q] >> 4) != 1) {
        if (!blobs) continue;
        const uint16_t b = g_layer_blob[q];
        // Higher values name no body in g_blobs, so they must be dropped before the lookup.
        if (b > 127) continue;
        const UnitBody& body = g_blobs[b];
        if (body.unit >= 0 || (body.flags & 0x0C) == 0) continue;
        g_layer_sprite[q] = 0;
      }
      // Having a prop now also keeps the pixel from being claimed a second time, which bounds the
      // list and ends the walk.
      g_layer_prop[q] = g_layer_prop[p];
      if (prop_ids) g_layer_prop_id[q] = g_layer_prop_id[p];
      g_layer_xz[q] = g_layer_xz[p];
      g_layer_y[q] = g_layer_y[p];
      g_layer_surface[q] = g_layer_surface[p];
      if (!props_lifted) {
        // Shaded with the depth and height just copied but at its own row and column, so it
        // continues the prop's shade.
        if (ao_sized) g_layer_ao[q] = prop_ao(shade, q, g_layer_xz[q], g_layer_y[q], prop_ids ? g_layer_prop_id[q] : 0xFFFFFFFFu);
        if (glow_sized) g_layer_glow[q] = 0;
      }
      front.push_back(q);
    }
  }
}

}  // namespace zan_focus_detail

}  // namespace zan
