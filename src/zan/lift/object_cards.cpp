/*
 * Moves the pixels of scene-object sprites from the unit's depth onto a vertical plane of constant
 * x, or down to the ground layers. For each flagged object it finds the lowest tile number among
 * its parts, claims the parts in the 64 tiles from there, and rewrites the depth layers where
 * g_layer_blob names one of those parts. Opaque texels of the claimed plane parts are also
 * collected as points, from which rebuild_card_mask makes the window mask. The parts and
 * g_layer_blob must therefore be filled before the call.
 */
#include "zan/lift/object_cards.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "runtime/env.h"
#include "zan/data/game_state.h"
#include "zan/lift/oam_parts.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/scene.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/scene_getters.h"

namespace zan {

// Written by the sprite lifting each frame the object cards run; read by the
// OBJ y-remap hook on the game's thread.
std::atomic<uint32_t> g_card_objy_rule{0};

namespace {

struct DecalPoint {
  float z, y;
};

// Needs at least one point, as the bounds start from points[0]. Replaces the whole mask, so the
// last card with points in a call is the one that stays.
void rebuild_card_mask(const std::vector<DecalPoint>& points, float plane) {
  float min_z = points[0].z, max_z = points[0].z, min_y = points[0].y, max_y = points[0].y;
  for (const DecalPoint& p : points) {
    min_z = std::min(min_z, p.z);
    max_z = std::max(max_z, p.z);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  WindowMask mask;
  // The margin leaves room for the two cells filled below each point. For z from 10.4 to 20.2 the
  // origin is 8 and the width 21 - 8 + 3 = 16.
  mask.origin_u = static_cast<int32_t>(std::floor(min_z)) - 2;
  mask.origin_y = static_cast<int32_t>(std::floor(min_y)) - 2;
  mask.width = static_cast<int32_t>(std::ceil(max_z)) - mask.origin_u + 3;
  mask.height = static_cast<int32_t>(std::ceil(max_y)) - mask.origin_y + 3;
  mask.cells.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
  for (const DecalPoint& p : points) {
    const int Z = static_cast<int>(std::lround(p.z)) - mask.origin_u;
    const int Y = static_cast<int>(std::lround(p.y)) - mask.origin_y;
    // Neighbouring sprite pixels lie two units apart in both z and y, so each point fills a 2x2
    // square to leave no gaps.
    for (int row = Y - 2; row <= Y - 1; ++row) {
      for (int col = Z - 2; col <= Z - 1; ++col) {
        if (row < 0 || row >= mask.height || col < 0 || col >= mask.width) continue;
        mask.cells[static_cast<size_t>(row) * static_cast<size_t>(mask.width) + static_cast<size_t>(col)] = 1;
      }
    }
  }
  mask.map = scene_map_id();
  mask.plane = plane;
  // FNV-1a over the cells, then the origin mixed in, so the same shape at another place hashes
  // differently. Map and plane are not part of the hash.
  uint32_t hash = 0x811c9dc5u;
  for (const uint8_t v : mask.cells) hash = (hash ^ v) * 16777619u;
  mask.hash = (hash ^ static_cast<uint32_t>(mask.origin_u * 131 + mask.origin_y)) * 16777619u;
  g_card_window_mask = std::move(mask);
}

}  // namespace

void scene_object_cards(int W, int H, int box_x, int box_y, int origin_x, int origin_y, const UnitPlace* units,
                        int count, const uint8_t* obj_tiles, uint8_t* carded, uint32_t* rule) {
  static EnvOnce<bool> off, keep_decals;
  if (off.get([] { return env_switch("ZAN_SCENE_OBJECT_CARD", EnvSwitch::OnWhenSet); })) return;
  const size_t frame = static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(std::max(H, 0));
  if (count <= 0 || frame == 0 || g_layer_ground_xz.size() != frame || g_layer_ground_y.size() != frame ||
      g_layer_ground_surface.size() != frame) {
    return;
  }
  const bool layers_ok = g_layer_xz.size() == frame && g_layer_y.size() == frame && g_layer_surface.size() == frame &&
                         g_layer_blob.size() == frame;
  const bool one_d = (g_frame_capture.display_regs & 0x40) != 0;
  const int parts_total = std::clamp(g_blob_count, 0, kOamParts);
  // Static to keep its storage between calls; this makes the function unfit for concurrent calls.
  static std::vector<DecalPoint> points;
  for (int k = 0; k < count && k < kSceneUnits; ++k) {
    const UnitPlace& unit = units[k];
    if (!object_card_flag(unit) || g_unit_aloft[k]) continue;
    carded[k] = 1;
    const SceneObjectCardRow* row = object_card_of(unit);
    const uint8_t front = row ? static_cast<uint8_t>(row->depth_mark) : 0;
    if (front) g_card_front_xz = unit.x + unit.z;
    const float plane = row ? row->card_x : -1.0f;
    const int span = row ? row->tile_span : 0;
    // One past the highest tile number, so it doubles as the sign that the object owns no part
    // besides feet shadows.
    int lowest = 1024;
    for (int l = 0; l < parts_total; ++l) {
      const OamPart& p = g_oam_parts[static_cast<size_t>(l)];
      if (p.owner == k && !is_feet_part(p)) lowest = std::min(lowest, p.attr2 & 0x3FF);
    }
    const bool claim = row != nullptr && plane >= 0.0f && lowest != 1024;
    if (claim && span > 0 && !keep_decals.get([] { return env_switch("ZAN_KEEP_OBJECT_DECALS", EnvSwitch::OnWhenSet); }) &&
        map_has_windows() && godrays_strength() > 0.0f && (g_shadows_on || dark_map_windows())) {
      *rule = static_cast<uint32_t>(lowest + 64) | static_cast<uint32_t>(lowest + span) << 11 |
              static_cast<uint32_t>(scene_map_id()) << 22;
    }
    points.clear();
    for (int l = 0; l < parts_total; ++l) {
      OamPart& p = g_oam_parts[static_cast<size_t>(l)];
      bool on_plane;
      if (claim) {
        const int tile = p.attr2 & 0x3FF;
        if (tile < lowest || tile > lowest + 63) continue;
        p.owner = k;  // the card's tiles are the card's, whoever took them
        // Tiles past the span belong to the card but go to the ground; a span below 1 puts them
        // all on the plane.
        on_plane = span < 1 || tile < lowest + span;
        if (on_plane && obj_tiles != nullptr) {
          for (int r = 0; r < p.h; ++r) {
            for (int c = 0; c < p.w; ++c) {
              if (obj_texel(obj_tiles, 0x8000, p.attr0, p.attr1, p.attr2, p.w, p.h, one_d, r, c,
                            ObjTexelRule::kPartWrap) == 0) {
                continue;
              }
              // Inverts the screen projection with x fixed to the plane. For plane 100 and R = 10,
              // z is 80 and D, which is x + z, is 180; (100 - 80) / 2 gives back 10.
              const float R = static_cast<float>(p.x + c - origin_x);
              const float D = 2.0f * plane - 2.0f * R;
              points.push_back({plane - 2.0f * R, (D * 0.25f + static_cast<float>(origin_y - (p.y + r))) * 2.0f});
            }
          }
        }
      } else {
        if (p.owner != k) continue;
        on_plane = true;
      }
      // Claims, points and the rule do not depend on the pixel layers, so they are done even when
      // those have the wrong size.
      if (!layers_ok) continue;
      const bool laid = on_plane && plane >= 0.0f;
      const int c0 = std::max(p.x + box_x, 0), c1 = std::min(p.x + box_x + p.w, W);
      const int r0 = std::max(p.y + box_y, 0), r1 = std::min(p.y + box_y + p.h, H);
      for (int fy = r0; fy < r1; ++fy) {
        for (int fx = c0; fx < c1; ++fx) {
          const size_t q = static_cast<size_t>(fy) * static_cast<size_t>(W) + static_cast<size_t>(fx);
          // Touches only pixels the part layer gives to this part; where another sprite covers it,
          // that sprite's depth stays.
          if (static_cast<int16_t>(g_layer_blob[q]) != l) continue;
          // Allocated at the first card pixel, which also clears marks left in the layer while the
          // flag was down.
          if (!g_card_pixels_present || g_layer_card.size() != frame) {
            g_layer_card.assign(frame, 0);
            g_card_pixels_present = true;
          }
          if (laid) {
            // The same plane formula as for the points, in frame coordinates, so box_x and box_y
            // are taken off again.
            const float D = 2.0f * plane - 2.0f * static_cast<float>(fx - box_x - origin_x);
            g_layer_xz[q] = static_cast<int32_t>(std::lround(D));
            g_layer_y[q] = static_cast<int32_t>(std::lround((static_cast<float>(box_y + origin_y) + D * 0.25f -
                                                              static_cast<float>(fy)) * 2.0f));
            g_layer_surface[q] = 2;
          } else {
            g_layer_xz[q] = g_layer_ground_xz[q];
            g_layer_y[q] = g_layer_ground_y[q];
            g_layer_surface[q] = g_layer_ground_surface[q];
          }
          if (g_layer_sprite.size() == frame) g_layer_sprite[q] = 0;
          // Offset by one so that 0 keeps meaning no card.
          g_layer_card[q] = static_cast<uint8_t>(front + 1);
        }
      }
    }
    if (!points.empty()) rebuild_card_mask(points, plane);
  }
}

}  // namespace zan
