/*
 * Redraws the frame's sprites as upright blocks: their texels are decoded again from tile and
 * palette memory into slots of the block atlas, and the frame pixels they replace are marked.
 * lift_sprites empties the frame's lists and layers, fills a LiftContext, hands the scene objects
 * to the card step, then gathers the remaining sprite parts by owner and cuts a body into pieces
 * that lift_body_piece draws. Painted map flames and waterfall cards follow. Results pass through
 * globals such as g_scene_blocks, g_block_places, g_layer_lift and g_body_groups. The sprite parts
 * and g_layer_blob have to be ready before the call.
 */
#include "zan/lift/sprite_lift.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/data/game_state.h"
#include "zan/layers/shade.h"
#include "zan/layers/sun_model.h"
#include "zan/lift/block_atlas.h"
#include "zan/lift/lift.h"
#include "zan/lift/object_cards.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/waterfall_cards.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/enhancements.h"

namespace zan {

namespace {

// Bodies stop being lifted once g_scene_blocks holds this many entries; the map flames added later
// have a higher limit of their own.
constexpr int kBodyBlocks = 32;
// Parts of one owner beyond this count are not drawn, though they still widen the body's bounds.
constexpr int kBodyParts = 16;
constexpr uint8_t kNoLayer = 255;

// Switches and tuning values from the environment, read once and then kept, so a later change to a
// variable has no effect on them.
struct Switches {
  bool no_blob_join, no_fire_actors, high_units_cast, priority_cut, blob_no_top, debug;
  float fire_heat, fire_width;
  int fire_palette;
  bool map_flame_set;
  float map_flame[3];  // lift, width, heat
};

const Switches& switches() {
  static EnvOnce<Switches> once;
  return once.get([] {
    Switches s{};
    s.no_blob_join = env_switch("ZAN_NO_BLOB_JOIN", EnvSwitch::OnWhenSet);
    s.no_fire_actors = env_switch("ZAN_NO_FIRE_ACTORS", EnvSwitch::OnWhenSet);
    s.high_units_cast = env_switch("ZAN_HIGH_UNITS_CAST", EnvSwitch::OnWhenSet);
    s.priority_cut = env_switch("ZAN_UNIT_PRIORITY_CUT", EnvSwitch::OnWhenSet);
    s.blob_no_top = env_switch("ZAN_BLOB_NO_TOP", EnvSwitch::OnWhenSet);
    s.debug = env_switch("ZAN_SPRITE_DEBUG", EnvSwitch::OnWhenSet);
    s.fire_heat = std::clamp(static_cast<float>(env_double("ZAN_FIRE_HEAT", 0.7)), 0.3f, 1.0f);
    s.fire_width = std::clamp(static_cast<float>(env_double("ZAN_FIRE_WIDTH", 0.7)), 0.3f, 1.0f);
    s.fire_palette = env_int("ZAN_FIRE_PALETTE", 1);
    if (const char* text = env_text("ZAN_MAP_FLAME")) {
      float a = 0, b = 0, c = 0;
      // All three numbers are needed; with fewer, the values from the map flame table stay in use.
      if (std::sscanf(text, "%f,%f,%f", &a, &b, &c) == 3) {
        s.map_flame_set = true;
        s.map_flame[0] = a;
        s.map_flame[1] = b;
        s.map_flame[2] = c;
      }
    }
    return s;
  });
}

// The frame's top layer at pixel i: 0..3 a map layer covers it, 4 sprites,
// above 4 other layers, 255 none.
int top_layer_at(const LiftContext& c, size_t i) {
  // 255 has to be tested before the mask, which would turn it into 15.
  if (c.pixel_layers != nullptr) return c.pixel_layers[i] == kNoLayer ? kNoLayer : (c.pixel_layers[i] & 15);
  const uint8_t byte = c.codes[i];
  if (byte == kNoLayer) return kNoLayer;
  const int low = byte & 15;
  if (low >= 4) return low;
  // A map layer whose bit is set in layer_mask gives way to the layer below it: code 0x42 yields 4
  // with bit 2 set and 2 with it clear.
  return (c.layer_mask >> low & 1) ? byte >> 4 : low;
}

// Widens five bits to eight by repeating the top bits below, so that 31 becomes 255 and 0 stays 0;
// 16 becomes 132.
uint8_t channel8(int c5) { return static_cast<uint8_t>((c5 << 3) | (c5 >> 2)); }

// A unit that takes part in shadows (scene objects never do).
bool unit_casts(const LiftContext& c, int k) {
  const UnitPlace& u = c.units[k];
  // The sky and aloft flags are read only for indexes below 64. A flagged unit still casts below
  // height 257.
  const bool high = k < 64 && (g_unit_in_sky[k] || g_unit_aloft[k]);
  return c.high_units_cast || k > 63 || !high || u.height < 257;
}

// The shade-map height over the unit's point, or false without one.
bool shade_height_at(int x, int z, int height, int32_t* out) {
  if (!g_shadows_on || x < -1024 || z < -1024 || g_shadow_map_cols <= 0 || g_shadow_map_rows <= 0) return false;
  // Cells are 4 units wide and counted from world -1024. The early test for smaller coordinates
  // keeps the shifted value from being negative. At x = 0 the column is 256 - g_shadow_map_x0.
  const int64_t column = ((x + 1024) >> 2) - g_shadow_map_x0, row = ((z + 1024) >> 2) - g_shadow_map_z0;
  if (column < 0 || column >= g_shadow_map_cols || row < 0 || row >= g_shadow_map_rows) return false;
  const size_t cells = static_cast<size_t>(g_shadow_map_cols) * static_cast<size_t>(g_shadow_map_rows);
  const size_t i = static_cast<size_t>(row * g_shadow_map_cols + column);
  if (g_shadow_map_height.size() != cells) return false;
  int32_t h = g_shadow_map_height[i];
  if (g_shadow_map_top.size() == cells && g_shadow_map_floor.size() == cells) {
    const int16_t top = g_shadow_map_top[i];
    // A unit between floor and top stands under something, so the shade reaches at least up to
    // top: with floor 40, top 60 and height 50 the result is 60 or more. -32768 means no value,
    // both here and in the height map.
    if (top != -32768 && height >= g_shadow_map_floor[i] && height < top) h = std::max<int32_t>(h, top);
  }
  if (h == -32768) return false;
  *out = h;
  return true;
}

}  // namespace

// Unpacks four 16-bit display registers from one word, lowest first: display control, blend
// control, blend weights and brightness. Weights run from 0 to 16; once bit 4 is set the value
// counts as 16, whatever the lower bits hold.
ObjColourEffects obj_colour_effects(uint64_t display_regs, int32_t window_ctl) {
  const uint32_t dispcnt = display_regs & 0xFFFF, bldcnt = (display_regs >> 16) & 0xFFFF;
  const uint32_t bldalpha = (display_regs >> 32) & 0xFFFF, bldy = (display_regs >> 48) & 0xFFFF;
  ObjColourEffects e{};
  e.evy = (bldy & 0x10) ? 16 : static_cast<int>(bldy & 0x1F);
  e.blend_mode = static_cast<int>((bldcnt >> 6) & 3);
  e.obj_first = (bldcnt & 0x10) != 0;
  e.eva = (bldalpha & 0x10) ? 16 : static_cast<int>(bldalpha & 0x1F);
  e.evb = (bldalpha & 0x1000) ? 16 : static_cast<int>((bldalpha >> 8) & 0x1F);
  // Blend control bit 7 is set for modes 2 and 3, brighten and darken, so alpha blending never
  // counts as a fade.
  e.fade_applies = e.evy > 0 && e.obj_first && (bldcnt & 0x80) != 0;
  // With a window switched on, the fade also needs the effects bit for the area outside the
  // windows. A window_ctl of -1 is read as all bits clear, which turns the fade off here.
  if (e.fade_applies && (dispcnt & 0xE000) != 0) {
    const uint32_t winout = window_ctl == -1 ? 0u : (static_cast<uint32_t>(window_ctl) >> 16) & 0xFFFF;
    e.fade_applies = (winout & 0x20) != 0;
  }
  return e;
}

// Fades toward white in mode 2 and toward black in mode 3; other modes leave the levels as they
// are. Red 10 with evy 8 becomes 10 + ((21 * 8 + 8) >> 4) = 21 or 10 - ((10 * 8 + 7) >> 4) = 5.
// Green is computed with six bits, bit 15 being its lowest, and that extra bit is dropped in the
// result.
uint16_t obj_fade_colour(uint16_t colour, int mode, int evy) {
  int r = colour & 31, g = ((colour >> 5) & 31) << 1 | (colour >> 15), b = (colour >> 10) & 31;
  if (mode == 2) {
    r += ((31 - r) * evy + 8) >> 4;
    b += ((31 - b) * evy + 8) >> 4;
    g += ((63 - g) * evy + 8) >> 4;
  } else if (mode == 3) {
    r -= (r * evy + 7) >> 4;
    b -= (b * evy + 7) >> 4;
    g -= (g * evy + 7) >> 4;
  }
  return static_cast<uint16_t>(r | (g >> 1) << 5 | b << 10);
}

// Draws one piece of a unit into its atlas slot. left to right and top to bottom are half-open
// ranges in box coordinates, which box_x and box_y turn into frame coordinates. For a pixel it
// finds the winning part, asks the frame's layers whether the unit may show there, then applies
// fade, blending and shade. Frame pixels where the unit is behind a side face are appended to
// hidden. The used flags are set here but not cleared.
void lift_body_piece(const LiftContext& c, int k, const int* parts, int part_count, int left, int right, int top,
                     int bottom, int block, int slot_x, int slot_y, float shade_row, float shade,
                     std::vector<uint32_t>& hidden) {
  const UnitPlace& unit = c.units[k];
  const size_t frame = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
  const size_t atlas_w = static_cast<size_t>(g_block_atlas_width);
  // Layers whose size does not match the frame are left out of the work, which also keeps the
  // indexing below within them.
  const bool surfaces = g_layer_surface.size() == frame;
  const bool lift_plane = g_layer_lift.size() == frame;
  const bool blobs = g_layer_blob.size() == frame;
  const bool marks = g_layer_under_mark.size() == frame && g_layer_under_owner.size() == frame;
  const bool cards = g_card_pixels_present && g_layer_card.size() == frame;
  const float soft = card_shade_soft();
  // A shade_row of 1e9 stands for no shade line.
  const bool shaded = shade_row < 1e8f && shade < 1.0f;
  // Colour index 1 near the foot is the game's flat shadow blob: it stays on
  // the ground while the unit casts a shadow of its own.
  const bool keep_blob = k < c.unit_count && c.shadows_wanted && unit_casts(c, k);
  // The unit's foot projected into box coordinates, 8 below its height. With x = 100, z = 60,
  // height = 24 and origin_y = 0 the row is 40 - 8 = 32.
  const int foot_row = (unit.x + unit.z) / 4 + c.origin_y - (unit.height - 8) / 2;
  const int foot_x = c.origin_x + (unit.x - unit.z) / 2;
  const float f = unit.fade;
  // The parts that cross a row, once a row, in the given order, each with
  // its texel row's address worked out (obj_texel's steps, split between
  // the row and the column).
  struct RowPart {
    int32_t part, x0, x1, prio, w, base, row_offset;
    bool eight_bit, flip_x;
  };
  // The list only grows, so crossing_count and not its size tells how many entries belong to the
  // current row.
  static thread_local std::vector<RowPart> row_parts;
  if (row_parts.size() < static_cast<size_t>(part_count)) row_parts.resize(static_cast<size_t>(part_count));
  const uint8_t* const tiles = c.tiles;
  for (int r = top; r < bottom; ++r) {
    int crossing_count = 0;
    for (int n = 0; n < part_count; ++n) {
      const OamPart& p = g_oam_parts[static_cast<size_t>(parts[n])];
      if (r < p.y || r >= p.y + p.h) continue;
      RowPart& rp = row_parts[static_cast<size_t>(crossing_count++)];
      int row = r - p.y;
      if (p.attr1 & 0x2000) row = p.h - 1 - row;
      rp.part = parts[n];
      rp.x0 = p.x;
      rp.x1 = p.x + p.w;
      rp.prio = (p.attr2 >> 10) & 3;
      rp.w = p.w;
      rp.eight_bit = (p.attr0 & 0x2000) != 0;
      rp.flip_x = (p.attr1 & 0x1000) != 0;
      // The distance between tile rows, in 32-byte steps. In one-dimensional mapping a part's rows
      // follow each other, and an 8-bit tile takes two steps; otherwise a row is 32 steps. For a
      // 4-bit part 32 wide in one-dimensional mapping, row 9 lies 4 tiles on, at byte 4 of the
      // tile.
      const int stride = c.one_d ? (rp.eight_bit ? 2 * p.w / 8 : p.w / 8) : 32;
      rp.base = (p.attr2 & 0x3FF) + (row / 8) * stride;
      rp.row_offset = (row % 8) * (rp.eight_bit ? 8 : 4);
    }
    if (crossing_count == 0 || tiles == nullptr) continue;
    for (int col = left; col < right; ++col) {
      int winner = -1, index = 0, prio = 4;
      for (int n = 0; n < crossing_count; ++n) {
        const RowPart& rp = row_parts[static_cast<size_t>(n)];
        if (col < rp.x0 || col >= rp.x1) continue;
        int x = col - rp.x0;
        if (rp.flip_x) x = rp.w - 1 - x;
        int t;
        if (rp.eight_bit) {
          // Addresses wrap within the 32768 bytes of sprite tiles, so a part that starts near the
          // end can't read past them.
          t = tiles[static_cast<size_t>((rp.base + (x / 8) * 2) * 32 + rp.row_offset + x % 8) % 32768];
        } else {
          const size_t byte = static_cast<size_t>((rp.base + x / 8) % 1024) * 32 + static_cast<size_t>(rp.row_offset + (x % 8) / 2);
          // The left one of two pixels is in the low half of the byte.
          t = (x & 1) ? tiles[byte] >> 4 : tiles[byte] & 15;
        }
        // Index 0 is transparent and lets a part further back win.
        if (t == 0) continue;
        // The lower priority number wins. On a tie the earlier part stays, so the caller must pass
        // the parts in ascending order.
        if (winner < 0 || rp.prio < prio) {
          winner = rp.part;
          index = t;
          prio = rp.prio;
        }
      }
      if (winner < 0) continue;
      const OamPart& part = g_oam_parts[static_cast<size_t>(winner)];
      const int fx = c.box_x + col, fy = c.box_y + r;
      // Pixels outside the frame skip the layer tests but are still drawn, so a body at the edge
      // of the screen keeps its whole shape in the atlas.
      const bool in_frame = fx >= 0 && fx < c.width && fy >= 0 && fy < c.height;
      const size_t fi = in_frame ? static_cast<size_t>(fy) * static_cast<size_t>(c.width) + static_cast<size_t>(fx) : 0;
      const uint8_t* backdrop = nullptr;
      if (in_frame) {
        const int layer = top_layer_at(c, fi);
        if (layer != kNoLayer) {
          if (layer < 4) {
            if (c.priority_cut) continue;
            // A map layer in front hides the unit, except where its surface is a side face: there
            // the unit stands behind an upright wall.
            if (!surfaces || g_layer_surface[fi] != 2) continue;
            // Behind a side face: drawn, and a seed of the under-unit marks.
            if (marks) {
              g_layer_under_mark[fi] = 1;
              // The owner is the block number plus 1, because 0 means no owner.
              g_layer_under_owner[fi] = static_cast<uint8_t>(block + 1);
              g_under_marks_present = true;
            }
            hidden.push_back(static_cast<uint32_t>(fi));
          } else if (layer > 4) {
            continue;
          }
          // Card value 1 takes the pixel from any unit; value 2 does so only from units whose x +
          // z is less than the card's front.
          if (cards && (g_layer_card[fi] == 1 || (g_layer_card[fi] == 2 && unit.x + unit.z < g_card_front_xz))) continue;
          if (layer == 4) {
            const int blob = blobs ? static_cast<int16_t>(g_layer_blob[fi]) : -1;
            // The blob layer names the sprite part seen at this pixel. If that part belongs to
            // this unit, the frame pixel is claimed for the block. Otherwise something else shows
            // there, and the under picture serves as the backdrop for a semi-transparent part.
            if (blob >= 0 && blob < g_blob_count && g_oam_parts[static_cast<size_t>(blob)].owner == k) {
              if (lift_plane) g_layer_lift[fi] = static_cast<uint8_t>(block + 1);
            } else if (c.under != nullptr) {
              backdrop = c.under + 3 * fi;
            }
          }
        } else if (cards && (g_layer_card[fi] == 1 || (g_layer_card[fi] == 2 && unit.x + unit.z < g_card_front_xz))) {
          continue;
        }
      }
      const bool eight_bit = (part.attr0 & 0x2000) != 0;
      // A 4-bit part adds its palette bank from the top bits of attr2. Sprite colours fill the
      // second half of palette memory, two bytes each with the low byte first: index 3 in bank 2
      // is entry 35, at byte 0x246.
      const int entry = eight_bit ? index : index + 16 * (part.attr2 >> 12);
      const size_t pal = 0x200 + 2 * static_cast<size_t>(entry & 0xFF);
      uint16_t colour = static_cast<uint16_t>(c.palette[pal] | c.palette[pal + 1] << 8);
      const int mode = (part.attr0 >> 10) & 3;
      // Semi-transparent parts, mode 1, are left out of the fade; they blend below instead.
      if (c.effects.fade_applies && mode == 0) colour = obj_fade_colour(colour, c.effects.blend_mode, c.effects.evy);
      float rgb[3] = {static_cast<float>(channel8(colour & 31)), static_cast<float>(channel8((colour >> 5) & 31)),
                      static_cast<float>(channel8((colour >> 10) & 31))};
      // The weights are sixteenths and may add up to more than 16, hence the limit of 255. With
      // both at 8, a sprite value of 200 over a backdrop of 100 gives 150.
      if (mode == 1 && backdrop != nullptr) {
        for (int ch = 0; ch < 3; ++ch) {
          const int v = (c.effects.evb * backdrop[ch] + c.effects.eva * static_cast<int>(rgb[ch]) + 8) >> 4;
          rgb[ch] = static_cast<float>(std::min(255, v));
        }
      }
      // A unit that is fading mixes with the picture beneath it; f = 1 leaves its colour
      // unchanged.
      if (f < 1.0f && c.under != nullptr && in_frame) {
        const uint8_t* u = c.under + 3 * fi;
        for (int ch = 0; ch < 3; ++ch) rgb[ch] = std::round(rgb[ch] * f + static_cast<float>(u[ch]) * (1.0f - f));
      }
      if (shaded) {
        float factor = 1.0f;
        if (soft <= 0.0f) {
          if (static_cast<float>(r) > shade_row) factor = shade;
        } else {
          const float t = (static_cast<float>(r) - shade_row) / soft + 0.5f;
          if (t >= 1.0f) factor = shade;
          else if (t > 0.0f) factor = 1.0f - t * t * (3.0f - 2.0f * t) * (1.0f - shade);
        }
        if (factor < 1.0f) {
          for (float& v : rgb) v = std::round(v * factor);
        }
      }
      const size_t a = atlas_w * static_cast<size_t>(slot_y + r - top) + static_cast<size_t>(slot_x + col - left);
      if (a >= g_block_atlas_used.size()) continue;
      for (int ch = 0; ch < 3; ++ch) g_block_atlas[3 * a + static_cast<size_t>(ch)] = static_cast<uint8_t>(rgb[ch]);
      bool used = true;
      if (keep_blob && index == 1) {
        // The blob covers the rows from foot_row - 7 down and a strip 8 columns wide in the row
        // above. Its colour is still written to the atlas; only the used flag is withheld.
        if (r >= foot_row - 7) used = false;
        else if (r == foot_row - 8 && col >= foot_x - 4 && col <= foot_x + 3 && !c.blob_no_top) used = false;
      }
      if (used) g_block_atlas_used[a] = 1;
    }
  }
}

// Runs once a frame. Indexes below unit_count are units and the rest up to object_count are scene
// objects, which do not cast. The lists are emptied before the first early return, so a frame that
// can't be lifted leaves no blocks from the one before.
void lift_sprites(const uint8_t* codes, int W, int H, int box_x, int box_y, int origin_x, int origin_y,
                  const UnitPlace* units, int object_count, int unit_count) {
  const Switches& sw = switches();
  const size_t frame = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));

  // Start of the frame.
  g_scene_blocks.clear();
  g_block_places.clear();
  g_fire_points.clear();
  g_blocks_present = false;
  g_lift_ao_swapped = false;
  // The log layer exists only when logs are to be darkened; the flame code below checks its size
  // before writing.
  if (fire_logs_shade() < 1.0f) g_layer_fire_logs.assign(frame, 0);
  else g_layer_fire_logs.clear();
  g_layer_lift.assign(frame, 0);
  g_layer_under_mark.assign(frame, 0);
  g_layer_under_owner.assign(frame, 0);
  g_fire_logs_present = false;
  g_fire_actor_present = false;
  // Swapping with an empty vector gives the pixel memory back, which clear on its own would not
  // do.
  for (BodyGroup& group : g_body_groups) std::vector<uint32_t>().swap(group.pixels);
  g_body_groups.clear();
  g_under_marks_present = false;
  g_block_atlas_pending = true;
  g_card_pixels_present = false;
  const bool shadows_wanted = unit_shadows_cast() || lamp_shadows_on() || window_shadows_on();

  const FrameCapture& cap = g_frame_capture;
  // These sizes cover what lift_body_piece reads: tile addresses wrap at 0x8000, and palette
  // entries end at 0x400.
  if (!cap.valid || !cap.video_valid || cap.blocks[2].size() < 0x400 || cap.blocks[3].size() < 0x8000 ||
      cap.blocks[4].size() < 0x400 || codes == nullptr) {
    return;
  }
  const ObjColourEffects effects = obj_colour_effects(cap.display_regs, cap.window_ctl);
  if (effects.blend_mode == 1 && effects.obj_first) return;  // sprites blend into the picture: leave them flat
  if (!size_block_atlas(W)) return;
  const auto start = std::chrono::steady_clock::now();

  LiftContext c{};
  c.codes = codes;
  c.width = W;
  c.height = H;
  c.box_x = box_x;
  c.box_y = box_y;
  c.origin_x = origin_x;
  c.origin_y = origin_y;
  c.units = units;
  c.object_count = object_count;
  c.unit_count = unit_count;
  c.tiles = cap.blocks[3].data();
  c.palette = cap.blocks[4].data();
  // Readers of the under picture test for null, so a missing or wrongly sized one only switches
  // off the mixing with it.
  c.under = cap.under_valid && cap.under.size() == frame * 3 ? cap.under.data() : nullptr;
  c.pixel_layers = g_pixel_layers;
  c.layer_mask = cap.layer_mask;
  c.one_d = (cap.display_regs & 0x40) != 0;
  c.effects = effects;
  c.shadows_wanted = shadows_wanted;
  c.priority_cut = sw.priority_cut;
  c.blob_no_top = sw.blob_no_top;
  c.high_units_cast = sw.high_units_cast;

  // Object cards first: carded objects are not lifted as bodies.
  uint8_t carded[kSceneUnits] = {};
  uint32_t rule = 0;
  scene_object_cards(W, H, box_x, box_y, origin_x, origin_y, units, object_count, c.tiles, carded, &rule);
  g_card_objy_rule.store(rule, std::memory_order_relaxed);

  const int map = scene_map_id();
  const bool effects_on = feature_flag(FeatureFlag::special_effects);
  const bool ground_ok = g_layer_ground_xz.size() == frame && g_layer_ground_y.size() == frame &&
                         g_layer_ground_surface.size() == frame && g_layer_xz.size() == frame &&
                         g_layer_y.size() == frame && g_layer_surface.size() == frame;
  const bool blobs = g_layer_blob.size() == frame;
  const float strength = shadow_strength();
  static thread_local std::vector<uint32_t> hidden;
  const int parts_total = std::clamp(g_blob_count, 0, kOamParts);

  for (int k = 0; k < object_count; ++k) {
    if (static_cast<int>(g_scene_blocks.size()) >= kBodyBlocks) break;
    if ((k < kSceneUnits && carded[k]) || parts_total == 0) continue;
    const UnitPlace& unit = units[k];
    int kept[kBodyParts];
    int count = 0, members = 0;
    int min_x = 0x100000, min_y = 0x100000, max_x = -0x100000, max_y = -0x100000;
    bool semi = true, window = false;
    // The body's own parts come first, because the bounds they give decide below whether a feet
    // part may join.
    for (int l = 0; l < parts_total; ++l) {
      const OamPart& p = g_oam_parts[static_cast<size_t>(l)];
      if (p.owner != k || is_feet_part(p)) continue;
      if (count < kBodyParts) kept[count++] = l;
      ++members;
      min_x = std::min(min_x, p.x);
      min_y = std::min(min_y, p.y);
      max_x = std::max(max_x, p.x + p.w);
      max_y = std::max(max_y, p.y + p.h);
      // semi stays true only while the parts met here have bit 0x400 set, and it later gives the
      // whole block an alpha. A part with 0x800 marks a window shape, and the body is then not
      // lifted.
      if (!(p.attr0 & 0x400)) semi = false;
      if (p.attr0 & 0x800) window = true;
    }
    for (int l = 0; l < parts_total; ++l) {
      OamPart& p = g_oam_parts[static_cast<size_t>(l)];
      if (p.owner != k || !is_feet_part(p)) continue;
      const int gx0 = std::min(min_x, p.x), gy0 = std::min(min_y, p.y);
      const int gx1 = std::max(max_x, p.x + p.w), gy1 = std::max(max_y, p.y + p.h);
      // A feet part joins as long as the combined bounds stay within 32 by 32, or when the owner
      // has no other parts. A body 32 high whose blob ends 2 rows lower would come to 34, so that
      // blob is set aside.
      if (members > 0 && !sw.no_blob_join && (gx1 - gx0 > 32 || gy1 - gy0 > 32)) {
        // The blob would stretch the body: it stays on the ground as the
        // unit's flat shadow.
        p.owner = -1;
        // Remembers whose blob this is once the owner is erased, so that the block loop below can
        // still claim its pixels.
        g_part_blob_unit[l] = k;
        if (ground_ok && blobs) {
          const int c0 = std::max(p.x + box_x, 0), c1 = std::min(p.x + box_x + p.w, W);
          const int r0 = std::max(p.y + box_y, 0), r1 = std::min(p.y + box_y + p.h, H);
          for (int rr = r0; rr < r1; ++rr) {
            for (int cc = c0; cc < c1; ++cc) {
              const size_t q = static_cast<size_t>(rr) * static_cast<size_t>(W) + static_cast<size_t>(cc);
              // Only pixels where this very part is seen go back to the ground's position, height
              // and surface; other sprites that overlap the rectangle keep theirs.
              if (static_cast<int16_t>(g_layer_blob[q]) != l) continue;
              g_layer_xz[q] = g_layer_ground_xz[q];
              g_layer_y[q] = g_layer_ground_y[q];
              g_layer_surface[q] = g_layer_ground_surface[q];
              if (g_layer_sprite.size() == frame) g_layer_sprite[q] = 0;
            }
          }
        }
        continue;
      }
      if (count < kBodyParts) kept[count++] = l;
      ++members;
      min_x = gx0;
      min_y = gy0;
      max_x = gx1;
      max_y = gy1;
    }
    // Feet parts were appended last. Sorting restores the part order that decides ties in
    // lift_body_piece and puts the lowest index into kept[0], which supplies the block's order.
    std::sort(kept, kept + count);
    const int w = max_x - min_x, h = max_y - min_y;
    if (count < 1 || window) continue;
    if (w <= 32) {
      if (w <= 0 || h > 64) continue;  // a body taller than 48 may reach 64
    } else if (w > 64 || h > 64) {
      continue;
    }
    // Bodies up to 32 wide make one column and those up to 64 make two: a width of 48 gives two
    // columns of 24.
    const int columns = (w + 31) / 32;
    const bool two_pieces = h > 32;
    const int x = unit.x, z = unit.z, height = unit.height;
    int32_t shade_h = 0;
    float shade_row = 1e9f, shade = 1.0f;
    // The shade matters only when it reaches above the feet, which are 8 below height. The line
    // rises one row for 2 units: at height 24 the feet are at 16, so a shade height of 26 puts it
    // 5 rows above the foot row.
    if (shade_height_at(x, z, height, &shade_h) && height - 8 < shade_h) {
      shade_row = static_cast<float>((x + z) / 4 + origin_y - (height - 8) / 2) -
                  static_cast<float>(shade_h - height + 8) * 0.5f;
      shade = 1.0f - strength;
    }
    const bool fire_kind = (map == 63 || map == 64) && unit.sprite_byte == 116;
    bool full = false;
    for (int i = 0; i < columns && !full; ++i) {
      const int left = min_x + (i * w) / columns, right = min_x + ((i + 1) * w) / columns;
      for (int piece = 0; piece < (two_pieces ? 2 : 1); ++piece) {
        // The block's index in the list is also its atlas slot and, plus 1, its number in
        // g_layer_lift. It therefore has to be read before the push at the end of the loop.
        const int b = static_cast<int>(g_scene_blocks.size());
        if (b >= kBodyBlocks) {
          full = true;
          break;
        }
        const bool upper = two_pieces && piece == 0;
        // The lower piece takes exactly 32 rows and the upper one the rest: a body 40 high splits
        // into 8 and 32.
        const int top = two_pieces ? (upper ? min_y : max_y - 32) : min_y;
        const int bottom = two_pieces ? (upper ? max_y - 32 : max_y) : max_y;
        const int slot_x = kBlockSlot * (b % g_block_atlas_columns), slot_y = kBlockSlot * (b / g_block_atlas_columns);
        // The scratch list is shared by all pieces and has to be emptied first; the group below
        // takes a copy.
        hidden.clear();
        lift_body_piece(c, k, kept, count, left, right, top, bottom, b, slot_x, slot_y,
                        shade_row < 1e8f ? shade_row : 1e9f, shade, hidden);
        if (!hidden.empty()) {
          BodyGroup group;
          group.pixels = hidden;
          // The group's box is the piece grown by 64 pixels on all sides and held inside the
          // frame.
          group.min_x = std::max(0, box_x + left - 64);
          group.min_y = std::max(0, box_y + top - 64);
          group.max_x = std::min(W - 1, box_x + right + 64);
          group.max_y = std::min(H - 1, box_y + bottom + 64);
          group.xz = x + z;
          group.height = height;
          group.owner = k;
          group.block = b;
          g_body_groups.push_back(std::move(group));
        }
        // Only a lower piece does this, since it is the one with the feet. With two columns, the
        // second overwrites the first one's number.
        if (!upper && shadows_wanted && k < unit_count && blobs) {
          // The unit's own shadow replaces the game's flat blob.
          for (int l = 0; l < parts_total; ++l) {
            if (g_part_blob_unit[l] != k) continue;
            const OamPart& p = g_oam_parts[static_cast<size_t>(l)];
            const int c0 = std::max(p.x + box_x, 0), c1 = std::min(p.x + box_x + p.w, W);
            const int r0 = std::max(p.y + box_y, 0), r1 = std::min(p.y + box_y + p.h, H);
            for (int rr = r0; rr < r1; ++rr) {
              for (int cc = c0; cc < c1; ++cc) {
                const size_t q = static_cast<size_t>(rr) * static_cast<size_t>(W) + static_cast<size_t>(cc);
                if (static_cast<int16_t>(g_layer_blob[q]) == l && top_layer_at(c, q) == 4) {
                  g_layer_lift[q] = static_cast<uint8_t>(b + 1);
                }
              }
            }
          }
        }
        SceneBlock block{};
        block.x = box_x + left;
        block.y = box_y + top;
        block.w = right - left;
        block.h = bottom - top;
        block.slot = b;
        block.xz = x + z;
        block.height = height;
        // Moves the line from box rows to frame rows and keeps 1e9 as the mark for none.
        block.shade_row = shade_row < 1e8f ? static_cast<float>(box_y) + shade_row : 1e9f;
        block.shade = shade;
        block.fade = unit.fade;
        block.order = g_oam_parts[static_cast<size_t>(kept[0])].oam_index;
        if (fire_kind && !sw.no_fire_actors && effects_on) {
          block.kind = 1;
          block.self_lit = 1;
          block.is_flame = 1;
          block.base_row = static_cast<float>((x + z) / 4 + origin_y + box_y - height / 2);
          block.flame_x = static_cast<float>((x - z) / 2 + origin_x + box_x);
          block.flame_y = static_cast<float>(box_y + top);
          // The phase depends on position alone, so it stays the same from frame to frame while
          // the fire does not move. x + z = 160 at height 24 gives 1432 & 1023 = 409.
          block.phase = ((x + z) * 7 + height * 13) & 1023;
          block.flame_heat = sw.fire_heat;
          block.flame_width = sw.fire_width;
          block.flame_palette = sw.fire_palette;
          g_fire_actor_present = true;
          g_fire_actor_x = block.flame_x;
          g_fire_actor_row = block.base_row;
          // The flame card covers its whole rectangle; the burning logs
          // (darker pixels) go back to the ground picture.
          const size_t atlas_w = static_cast<size_t>(g_block_atlas_width);
          for (int v = 0; v < block.h; ++v) {
            for (int u = 0; u < block.w; ++u) {
              const size_t a = atlas_w * static_cast<size_t>(slot_y + v) + static_cast<size_t>(slot_x + u);
              // Empty pixels become used so that the card fills its rectangle. Of the drawn ones,
              // those with a red value over 229 stay, and the others are taken out as logs.
              if (g_block_atlas_used[a] == 0) {
                g_block_atlas_used[a] = 1;
                continue;
              }
              if (g_block_atlas[3 * a] > 229) continue;
              g_block_atlas_used[a] = 0;
              const int fx = block.x + u, fy = block.y + v;
              if (fx < 0 || fx >= W || fy < 0 || fy >= H) continue;
              const size_t q = static_cast<size_t>(fy) * static_cast<size_t>(W) + static_cast<size_t>(fx);
              // Only a pixel that this block claimed may be released; one held by another block
              // stays as it is.
              if (g_layer_lift[q] != b + 1) continue;
              g_layer_lift[q] = 0;
              if (g_layer_fire_logs.size() == frame) {
                g_layer_fire_logs[q] = 1;
                g_fire_logs_present = true;
              }
            }
          }
        }
        block.has_card = has_object_card(unit) ? 1 : 0;
        BlockPlace place{};
        place.casts = k < unit_count ? unit_casts(c, k) : 0;
        place.world_x = x;
        place.world_z = z;
        place.base_y = height - 8;
        place.foot_x = static_cast<float>(origin_x + (x - z) / 2);
        place.foot_y = static_cast<float>((x + z) / 4 + origin_y - (height - 8) / 2);
        place.left = left;
        place.top = top;
        // -100000 means that no ground was recorded under the unit; its own height is then used.
        const bool has_ground = k < static_cast<int>(g_unit_fly_ground.size()) &&
                                g_unit_fly_ground[static_cast<size_t>(k)] != -100000;
        place.ground_y = has_ground ? g_unit_fly_ground[static_cast<size_t>(k)] : height;
        // A wholly semi-transparent body takes its sprite weight as alpha: a weight of 8 with no
        // fade gives 0.5.
        place.alpha = (semi ? static_cast<float>(effects.eva) / 16.0f : 1.0f) * unit.fade;
        place.upper_piece = upper ? 1 : 0;
        place.aloft_no_ground = k < unit_count && k < 64 && g_unit_aloft[k] && !has_ground ? 1 : 0;
        // This also applies with special effects off: such a fire is then drawn as a plain body
        // but still lights itself and casts no shadow.
        if (fire_kind && !sw.no_fire_actors) {
          block.self_lit = 1;
          place.casts = 0;
          g_fire_points.push_back({x, z});
        }
        // Body blocks go into both lists together, while the map flames below add to
        // g_scene_blocks alone.
        g_scene_blocks.push_back(block);
        g_block_places.push_back(place);
      }
    }
  }

  // The flames painted into the map's art.
  if (effects_on) {
    for (const MapFlameRow& row : kMapFlames) {
      if (row.map != map) continue;
      if (g_scene_blocks.size() > 253) break;
      const float sx = (row.x - row.z) * 0.5f + static_cast<float>(box_x + origin_x);
      const float sy = 0.25f * (row.x + row.z) - 0.5f * row.y + static_cast<float>(box_y + origin_y);
      // Centres the card on the flame's column and starts it 27 rows above the base.
      const int bx = static_cast<int>(std::lround(sx)) - 16, by = static_cast<int>(std::lround(sy)) - 27;
      // Flames out of view are dropped before alloc_block is called, so they ask for no slot.
      if (bx < -31 || by < -31 || bx >= W || by >= H) continue;
      const float lift = sw.map_flame_set ? static_cast<float>(static_cast<int>(sw.map_flame[0])) : static_cast<float>(row.lift);
      int ax = 0, ay = 0;
      SceneBlock block{};
      block.slot = alloc_block(&ax, &ay, 1, false);
      block.x = bx;
      block.y = by;
      block.w = block.h = kBlockSlot;
      block.xz = static_cast<int32_t>(std::lround(row.x + row.z));
      block.height = static_cast<int32_t>(std::lround(row.y));
      block.base_row = sy;
      block.flame_x = sx;
      block.flame_y = sy - lift;
      block.phase = static_cast<int32_t>(row.x * 7.0f + row.z * 13.0f) & 1023;
      // The environment's three numbers are lift, width and heat in that order, so heat is the
      // last entry.
      block.flame_heat = sw.map_flame_set ? sw.map_flame[2] : row.heat;
      block.flame_width = sw.map_flame_set ? sw.map_flame[1] : row.width;
      block.flame_palette = row.palette;
      block.kind = 1;
      block.self_lit = 1;
      block.is_flame = 1;
      g_scene_blocks.push_back(block);
    }
  }

  waterfall_cards(W, H, box_x, box_y, origin_x, origin_y);
  // Set after the waterfall step, so that blocks it adds are counted too.
  g_blocks_present = !g_scene_blocks.empty();
  if (sw.debug) {
    long lifted = 0;
    for (const uint8_t v : g_layer_lift) lifted += v != 0;
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "[sprites] blocks=%zu lifted=%ld bldcnt=%04x %.0f us\n", g_scene_blocks.size(), lifted,
                 static_cast<unsigned>((cap.display_regs >> 16) & 0xFFFF), us);
    for (const SceneBlock& b : g_scene_blocks) {
      std::fprintf(stderr, "   slot %d at (%d,%d) %dx%d xz=%d y=%d\n", b.slot, b.x, b.y, b.w, b.h, b.xz, b.height);
    }
  }
}

}  // namespace zan
