/*
 * Finishes a frame's per-pixel depth, height and surface layers once the units and props have
 * their places, then publishes the scene view. The saved ground is restored first; the cursor box
 * and then the strike overlay overwrite it where they claim pixels. A sprite byte of 1 marks a
 * pixel still without a place, and each step that places one clears that byte, so the order of the
 * steps decides who gets it. The last step searches the pixels left over, together with the action
 * layers, for the unit being struck.
 */
#include "zan/scene/rest_pass.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/lift.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/proplight_pass.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_build.h"

namespace zan {

namespace {

struct Switches {
  bool cursor_box_undrawn, weather_in_hand, no_fall_card, overlay_mesh;
};

// Read once, on the first call; later changes to the environment have no effect.
const Switches& switches() {
  static const Switches s{env_switch("ZAN_CURSOR_BOX_UNDRAWN", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_WEATHER_IN_HAND", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_NO_FALL_CARD", EnvSwitch::OnWhenSet),
                          env_switch("ZAN_PERSP_OVERLAY_MESH", EnvSwitch::OnWhenSet)};
  return s;
}

constexpr int kFallCardMap = 88;
// Progress of a pixel through the strike flood: not reached, collected in a region, waiting for a
// place from a neighbour, placed, and merged into a component. Each step tests for exactly one
// state, which stops a pixel from being queued twice.
constexpr uint8_t kUnseen = 0, kInRegion = 1, kFreeOfAttached = 2, kPlaced = 3, kGrouped = 4;

// A unit place's column and foot row on the frame.
struct UnitSpot {
  int column, foot_row;
};

}  // namespace

// Hands out a reference to the one table, so an entry replaced through it stays replaced for later
// passes.
RestPassCalls& rest_pass_calls() {
  static RestPassCalls calls{.mark_ice_sprite_pixels = mark_ice_sprite_pixels};
  return calls;
}

namespace zan_focus_detail {

void SceneBuild::rest_pass() {
  const Switches& sw = switches();
  stage_timer_lap(timer, "scene.rest");
  const size_t frame = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  const auto top = [this](size_t i) { return proplight_detail::pixel_top_code(codes, capture, i); };
  // Guards the indexing of these layers by frame position; if one has another size, the steps that
  // write them are skipped.
  const bool geometry = frame > 0 && g_layer_xz.size() == frame && g_layer_y.size() == frame &&
                        g_layer_surface.size() == frame && g_layer_sprite.size() == frame && codes != nullptr;
  const int count = std::clamp(unit_count, 0, kSceneUnits);
  // Projects a place to the frame: x 40, z 8 and height 24 give column 16 and row 12 - 8 = 4,
  // before the origin and screen offsets are added.
  const auto spot = [this](const UnitPlace& u) {
    return UnitSpot{(u.x - u.z) / 2 + origin_x + screen_x, (u.x + u.z) / 4 - (u.height - 8) / 2 + origin_y + screen_y};
  };

  // The saved ground goes back under the sprite pixels nothing took.
  if (ground_saved && !focus_box_only && geometry && g_layer_ground_xz.size() == frame &&
      g_layer_ground_y.size() == frame && g_layer_ground_surface.size() == frame) {
    // Each pixel on its own: chunks of rows run on the lanes.
    const size_t row_w = static_cast<size_t>(width);
    const uint8_t* sprite = g_layer_sprite.data();
    int32_t* xz = g_layer_xz.data();
    int32_t* ys = g_layer_y.data();
    uint8_t* surface = g_layer_surface.data();
    const int32_t* ground_xz = g_layer_ground_xz.data();
    const int32_t* ground_y = g_layer_ground_y.data();
    const uint8_t* ground_surface = g_layer_ground_surface.data();
    const auto ground_rows = [&](int, int first, int end) {
      for (size_t i = static_cast<size_t>(first) * row_w, stop = static_cast<size_t>(end) * row_w; i < stop; ++i) {
        // The sprite byte is left as it is, so a restored pixel can still be claimed by the cursor
        // box or the strike overlay below.
        if (sprite[i] == 0 || top(i) != 4) continue;
        xz[i] = ground_xz[i];
        ys[i] = ground_y[i];
        surface[i] = ground_surface[i];
      }
    };
    row_pool_for(height, row_pool_chunk(), row_body_with_capture(ground_rows));
  }

  g_layer_cursor_box.assign(frame, 0);
  // Left empty unless a flat piece is found; range_line_mask takes a size other than the frame's
  // as no flat cursor.
  g_layer_cursor_flat.clear();
  g_cursor_box_used = false;
  if (cursor_found) rest_pass_calls().mark_ice_sprite_pixels(codes, width, height, screen_x, screen_y);

  // The cursor box: its pieces lie flat at the cursor's height.
  bool box_drawn = sw.cursor_box_undrawn || !g_bodies_classified;
  // Once bodies are classified, at least one must be a cursor piece, or the box step is skipped
  // and the sprites near the cursor keep their places. Without classification the box is taken as
  // drawn.
  for (int b = 0; !box_drawn && b < std::min(g_body_count, kUnitBodies); ++b) box_drawn = g_body_cursor_piece[b] != 0;
  if (cursor_found && box_drawn && geometry) {
    const int r0 = origin_y + cursor_row + screen_y;
    const int c0 = origin_x + cursor_column + screen_x;
    const bool blobs = g_bodies_classified && g_layer_blob.size() == frame;
    const bool ice = g_layer_ice_sprite.size() == frame;
    const bool warp = capture != nullptr && capture->warp_hook_on;
    // With the cursor at row 100 and column 120, the window is rows 36 to 111 and columns 104 to
    // 135, clipped to the frame.
    const int row1 = std::min(height, r0 + 12), col1 = std::min(width, c0 + 16);
    for (int r = std::max(r0 - 64, 0); r < row1; ++r) {
      for (int c = std::max(c0 - 16, 0); c < col1; ++c) {
        const size_t p = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
        if (g_layer_sprite[p] != 1) continue;
        const int b = blobs && g_layer_blob[p] < kUnitBodies ? g_layer_blob[p] : -1;
        if (!sw.weather_in_hand && ((b >= 0 && g_body_ice[b] != 0) || (ice && g_layer_ice_sprite[p] != 0))) continue;
        // A pixel with no known body is judged by position: from 16 rows above the cursor row
        // downward it is a flat piece, higher up it is not.
        const bool piece = b >= 0 ? g_body_cursor_piece[b] != 0 : r >= r0 - 16;
        if (piece) {
          if (g_layer_cursor_flat.empty()) g_layer_cursor_flat.assign(frame, 0);
          g_layer_y[p] = cursor_height;
          // Solves the projection row = depth / 4 - height / 2 for depth, so that each row lies on
          // the cursor's plane. Height 16 and 10 rows below the origin give 32 + 40 = 72, and 72 /
          // 4 - 8 is 10 again.
          g_layer_xz[p] = 2 * cursor_height + 4 * (r - screen_y - origin_y);
          g_layer_surface[p] = 1;
          g_layer_sprite[p] = 0;
          g_layer_cursor_flat[p] = 1;
        } else if (warp) {
          // Only marked here: the sprite byte stays 1, and the target search below uses this mask
          // to leave the box out.
          g_layer_cursor_box[p] = 1;
          g_cursor_box_used = true;
        } else {
          // One depth and height for all these pixels makes them stand upright at the cursor,
          // unlike the flat pieces, whose depth changes by row.
          g_layer_xz[p] = cursor_depth;
          g_layer_y[p] = cursor_height;
          g_layer_surface[p] = 2;
          g_layer_sprite[p] = 0;
        }
      }
    }
  }

  // The strike overlay: every region of sprite pixels gets a place.
  g_overlay_used = false;
  g_overlay_lifted_used = false;
  g_lift_overlap_present = false;  // the overlap plane is sized afresh by this frame's first overlap
  // In lift mode the placed pixels go to lift_pixels_to_blocks instead of being marked in the
  // overlay layer.
  const bool lift_mode = !sw.overlay_mesh && g_block_atlas_columns >= 1 && g_layer_lift.size() == frame &&
                         g_layer_ground_xz.size() == g_layer_lift.size();
  const auto mark_overlay = [frame, lift_mode](uint32_t v) {
    if (lift_mode) return;
    // The layer is cleared on the first mark only, so its contents belong to this frame only while
    // g_overlay_used is set.
    if (!g_overlay_used) {
      g_layer_overlay.assign(frame, 0);
      g_overlay_used = true;
    }
    g_layer_overlay[v] = 1;
  };
  if (capture != nullptr && capture->strike_on && count > 0 && geometry) {
    std::vector<uint8_t>& visit = g_strike_visit;
    std::vector<uint32_t>& region = g_strike_region;
    std::vector<uint32_t>& queue = g_strike_queue;
    std::vector<uint32_t>& component = g_strike_component;
    visit.assign(frame, kUnseen);
    const uint32_t w = static_cast<uint32_t>(width);
    // Visits the 5 x 5 square round pixel p, row by row, clipped to the frame.
    const auto around = [this, w](uint32_t p, auto&& body) {
      const int pc = static_cast<int>(p % w), pr = static_cast<int>(p / w);
      for (int r = std::max(pr - 2, 0); r <= std::min(pr + 2, height - 1); ++r) {
        for (int c = std::max(pc - 2, 0); c <= std::min(pc + 2, width - 1); ++c) {
          body(static_cast<uint32_t>(r) * w + static_cast<uint32_t>(c));
        }
      }
    };
    for (size_t s = 0; s < frame; ++s) {
      if (visit[s] != kUnseen || top(s) != 4) continue;
      region.clear();
      region.push_back(static_cast<uint32_t>(s));
      visit[s] = kInRegion;
      int min_c = width, max_c = -1, min_r = height, max_r = -1;
      bool attached = false;
      // The region grows while it is walked, so it is indexed and p is copied: push_back may move
      // the storage. A reach of two pixels also joins parts with a one-pixel gap, such as columns
      // 10 and 12.
      for (size_t k = 0; k < region.size(); ++k) {
        const uint32_t p = region[k];
        const int pc = static_cast<int>(p % w), pr = static_cast<int>(p / w);
        min_c = std::min(min_c, pc);
        max_c = std::max(max_c, pc);
        min_r = std::min(min_r, pr);
        max_r = std::max(max_r, pr);
        // A sprite byte other than 1 means the pixel already has a place, from an earlier pass or
        // from the cursor box above.
        if (g_layer_sprite[p] != 1) attached = true;
        around(p, [&](uint32_t q) {
          if (visit[q] != kUnseen || top(q) != 4) return;
          visit[q] = kInRegion;
          region.push_back(q);
        });
      }
      if (attached) {
        queue.clear();
        for (const uint32_t m : region) {
          visit[m] = g_layer_sprite[m] == 1 ? kFreeOfAttached : kPlaced;
          if (visit[m] == kPlaced) queue.push_back(m);
        }
        // Spreads breadth first from the placed pixels, so a waiting pixel takes the depth and
        // height of a placed one that is fewest steps away.
        for (size_t k = 0; k < queue.size(); ++k) {
          const uint32_t u = queue[k];
          around(u, [&](uint32_t v) {
            if (visit[v] != kFreeOfAttached) return;
            visit[v] = kPlaced;
            g_layer_xz[v] = g_layer_xz[u];
            g_layer_y[v] = g_layer_y[u];
            g_layer_surface[v] = 3;
            g_layer_sprite[v] = 0;
            mark_overlay(v);
            queue.push_back(v);
          });
        }
        // Neighbours may have inherited from different seeds, which would tear one effect across
        // depths. The queue now holds all placed pixels of the region; touching ones with surface
        // 3 are joined and take the values of the first in the queue. If that has depth 400 and a
        // neighbour 408, both end at 400.
        for (size_t k = 0; k < queue.size(); ++k) {
          const uint32_t p = queue[k];
          if (visit[p] != kPlaced || g_layer_surface[p] != 3) continue;
          visit[p] = kGrouped;
          component.clear();
          component.push_back(p);
          const int32_t xz = g_layer_xz[p], y = g_layer_y[p];
          for (size_t j = 0; j < component.size(); ++j) {
            around(component[j], [&](uint32_t v) {
              if (visit[v] != kPlaced || g_layer_surface[v] != 3) return;
              visit[v] = kGrouped;
              g_layer_xz[v] = xz;
              g_layer_y[v] = y;
              component.push_back(v);
            });
          }
          if (lift_mode) lift_pixels_to_blocks(&width, &height, component, xz, y);
        }
        continue;
      }
      // During a hold a region with no placed pixel stays unplaced, and its pixels still count as
      // action in the target search below.
      if (capture->strike_hold) continue;
      const int cm = (min_c + max_c) / 2;
      int best = -1;
      long best_distance = 0;
      for (int u = 0; u < count; ++u) {
        const UnitSpot at = spot(units[u]);
        if (max_c < at.column - 32 || min_c > at.column + 32 || max_r < at.foot_row - 64 || min_r > at.foot_row + 8) continue;
        // Measures from the region's bottom middle to a point 16 rows above the unit's feet. For a
        // unit at column 80, foot row 100, and a region over columns 70 to 98 with bottom row 90,
        // dx is -4, dy is -6 and the distance 52. On a tie the lower unit index wins.
        const long dx = at.column - cm, dy = at.foot_row - 16 - max_r;
        const long distance = dx * dx + dy * dy;
        if (best < 0 || distance < best_distance) {
          best = u;
          best_distance = distance;
        }
      }
      if (best < 0) continue;
      const UnitPlace& unit = units[best];
      for (const uint32_t m : region) {
        g_layer_xz[m] = unit.x + unit.z;
        g_layer_y[m] = unit.height;
        g_layer_surface[m] = 3;
        g_layer_sprite[m] = 0;
        mark_overlay(m);
      }
      if (lift_mode) lift_pixels_to_blocks(&width, &height, region, unit.x + unit.z, unit.height);
    }
  }

  viewer_hud_text();

  SceneView& view = g_scene_view;
  view.width = width;
  view.height = height;
  view.screen_x = screen_x;
  view.screen_y = screen_y;
  view.origin_x = origin_x;
  view.origin_y = origin_y;
  view.box_x = box_x;
  view.box_y = box_y;
  view.box_width = box_w;
  view.box_height = box_h;
  for (int u = 0; u < count; ++u) view.units[u] = units[u];
  view.unit_count = unit_count;
  view.moved_unit = moved_unit;
  view.moved_count = moved_count;
  view.cursor_found = cursor_found;
  view.cursor_depth = cursor_depth;
  view.cursor_height = cursor_height;
  // The view outlives the frame, so both flags are cleared before the map test; otherwise a card
  // would linger on other maps.
  view.fall_card_on = 0;
  view.fall_card_present = 0;

  if (!sw.no_fall_card && map_id == kFallCardMap && capture != nullptr && capture->game_mark) {
    const uint32_t dispcnt = static_cast<uint32_t>(capture->display_regs & 0xFFFFu);
    view.fall_card_present = 1;
    // The card is on only with bit 15 set and at least one of bits 10 and 11. 0x8400 gives on with
    // layers 1; 0x0C00 gives off with layers 3.
    view.fall_card_on = (dispcnt & 0x8000u) != 0 && (dispcnt & 0x0C00u) != 0 ? 1 : 0;
    view.fall_card_scroll[0] = capture->bg2_yscroll;
    view.fall_card_scroll[1] = capture->bg3_yscroll;
    view.fall_card_layers = static_cast<int32_t>((dispcnt >> 10) & 3u);
    const int32_t x = screen_x + origin_x, y = screen_y + origin_y;
    const int32_t geometry_numbers[10] = {x - 272, x - 192, x - 384, y + 136, y + 176, y + 192, 864, 1024, 1088, 160};
    std::copy(std::begin(geometry_numbers), std::end(geometry_numbers), view.fall_card_geometry);
  }

  // The strike target: the unit under the action on screen.
  view.target_on = 0;
  if (capture != nullptr && capture->strike_hold && count > 0 && codes != nullptr && frame > 0) {
    const int r0 = std::max(box_y, 0), r1 = std::min(box_y + box_h, height);
    const int c0 = std::max(box_x, 0), c1 = std::min(box_x + box_w, width);
    const bool sprites = g_layer_sprite.size() == frame;
    const bool box_mask = g_cursor_box_used && g_layer_cursor_box.size() == frame;
    int min_c = width, max_c = -1, min_r = height, max_r = -1;
    for (int r = r0; r < r1; ++r) {
      for (int c = c0; c < c1; ++c) {
        const size_t p = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
        const int low = codes[p] & 15, high = codes[p] >> 4;
        // Action is layer 2 or 3 on top, or directly beneath a sprite. The raw code byte is used
        // here, without the layer mask that pixel_top_code applies.
        bool action = low == 2 || low == 3 || (low == 4 && (high == 2 || high == 3));
        if (!action && sprites && g_layer_sprite[p] == 1) action = !(box_mask && g_layer_cursor_box[p] != 0);
        if (!action) continue;
        min_c = std::min(min_c, c);
        max_c = std::max(max_c, c);
        min_r = std::min(min_r, r);
        max_r = std::max(max_r, r);
      }
    }
    if (max_c >= 0) {
      const int cm = (min_c + max_c) / 2, rm = (min_r + max_r) / 2;
      int best = -1, best_dx = 0, best_dy = 0;
      for (int u = 0; u < count; ++u) {
        const UnitSpot at = spot(units[u]);
        // Units whose feet are above the middle of the action are passed over.
        if (at.foot_row < rm) continue;
        const int dx = std::abs(at.column - cm), dy = std::abs(at.foot_row - max_r);
        // Column distance decides and foot row distance only breaks ties: 6 columns and 40 rows
        // off beats 7 columns and 0 rows.
        if (best < 0 || dx < best_dx || (dx == best_dx && dy < best_dy)) {
          best = u;
          best_dx = dx;
          best_dy = dy;
        }
      }
      // A unit 24 columns off is still accepted; at 25 the target stays off.
      if (best >= 0 && best_dx <= 24) {
        const UnitSpot at = spot(units[best]);
        view.target_on = 1;
        view.target_column = at.column;
        view.target_foot_row = at.foot_row;
        view.target_depth = units[best].x + units[best].z;
        // Takes off the same 8 as the foot row projection, so target depth / 4 - target height / 2
        // matches the target foot row, offsets aside.
        view.target_height = units[best].height - 8;
      }
    }
  }
}

}  // namespace zan_focus_detail

}  // namespace zan
