// The model's evidence about the frame's BG1 art (tile marks, rope sums) and
// the placement of model samples on the frame's own pixels.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/env.h"
#include "zan/lift/model_pass_stages.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"

namespace zan::model_pass_detail {

namespace {

// Rounds down for negative values too: -1 gives -1, -8 gives -1 and -9 gives -2. Plain division
// would put pixels -7 to 7 all in tile 0.
int floor_div8(int32_t v) { return v >= 0 ? v / 8 : -((-v + 7) / 8); }

// Base layer as the tile marks read it; -1 skips the pixel.
int tile_layer(const SceneBuild& scene, size_t i, bool* sprite_top) {
  *sprite_top = false;
  // In the capture's layer map a low nibble of 4 is a sprite and the high nibble is the layer
  // below it, so BG1 art under a sprite can still be recognised.
  if (g_pixel_layers) {
    const int byte = g_pixel_layers[i];
    if ((byte & 15) == 4) {
      *sprite_top = true;
      return byte >> 4;
    }
    return byte & 15;
  }
  const int byte = scene.codes ? scene.codes[i] : 0;
  const int low = byte & 15;
  // From the code byte alone, a sprite on top is reported as layer 0. Both callers test for layer
  // 1, so such a pixel does not count as BG1.
  if (low >= 4) {
    if (low == 4) *sprite_top = true;
    return low == 4 ? 0 : low;
  }
  // A background whose bit is set in the layer mask is looked through to the high nibble. If a
  // sprite lies there, no background is known and the pixel gives -1.
  if (scene.capture && ((scene.capture->layer_mask >> low) & 1)) {
    const int below = byte >> 4;
    if (below == 4) {
      *sprite_top = true;
      return -1;
    }
    return below;
  }
  return low;
}

// Adds the scroll and removes the screen offset before dividing, so the tile borders follow the
// scrolled BG1 picture and not the frame edge.
int32_t tile_x(const ModelFrame& f, int32_t col) { return floor_div8(col + g_pic_scroll_x - f.scene->screen_x); }
int32_t tile_y(const ModelFrame& f, int32_t row) { return floor_div8(row + g_pic_scroll_y - f.scene->screen_y); }

// The marks cover the grid rectangle's tiles; a pixel outside them, or an empty table, counts as
// unmarked.
bool tile_marked(const ModelFrame& f, const std::vector<uint8_t>& tiles, int32_t col, int32_t row) {
  const ModelTileMarks& t = g_model_tile_marks;
  if (tiles.empty()) return false;
  const int32_t tx = tile_x(f, col) - t.tx0, ty = tile_y(f, row) - t.ty0;
  if (tx < 0 || ty < 0 || tx >= t.columns || ty >= t.rows) return false;
  return tiles[static_cast<size_t>(ty) * t.columns + tx] != 0;
}

// Each table has an extra zero row and column, so a rectangle's sum takes four reads with no edge
// case. S counts the map's set pixels; C counts the pixels whose whole 5 x 5 window is set, and is
// built from S, so S must be complete first.
void summed_tables(RopeSums& rs, std::vector<int32_t>& S, std::vector<int32_t>& C) {
  const int32_t RW = rs.width, RH = rs.height, stride = RW + 1;
  S.assign(static_cast<size_t>(stride) * (RH + 1), 0);
  C.assign(static_cast<size_t>(stride) * (RH + 1), 0);
  for (int32_t y = 0; y < RH; ++y)
    for (int32_t x = 0; x < RW; ++x)
      S[(y + 1) * stride + x + 1] =
          rs.map[static_cast<size_t>(y) * RW + x] + S[y * stride + x + 1] + S[(y + 1) * stride + x] - S[y * stride + x];
  // The bounds are half open and clipped to the map: x = 1 gives columns 0 to 3, four instead of
  // five.
  auto window = [&](const std::vector<int32_t>& T, int32_t x, int32_t y) {
    const int32_t xa = std::max(0, x - 2), xb = std::min(RW, x + 3), ya = std::max(0, y - 2), yb = std::min(RH, y + 3);
    return T[yb * stride + xb] - T[ya * stride + xb] - T[yb * stride + xa] + T[ya * stride + xa];
  };
  for (int32_t y = 0; y < RH; ++y)
    for (int32_t x = 0; x < RW; ++x) {
      // More than 24 means all 25 pixels. A window clipped at the border holds at most 20, so its
      // centre is never solid.
      const int32_t d = window(S, x, y) > 24 ? 1 : 0;
      C[(y + 1) * stride + x + 1] = d + C[y * stride + x + 1] + C[(y + 1) * stride + x] - C[y * stride + x];
    }
}

}  // namespace

// Needs the grid's mask from build_grid, and must run before place_stage, which reads the tile
// marks, the solid sums and the tile parts and appends to the rope list emptied here.
void tiles_stage(ModelFrame& f) {
  const SceneBuild& scene = *f.scene;
  const ModelGrid& g = g_model_grid;
  ModelTileMarks& t = g_model_tile_marks;
  // Tile marks over the grid rectangle.
  if (f.rect_empty()) {
    // Zero columns and rows make the mark tables empty, so no mark of an earlier frame survives.
    t.columns = t.rows = 0;
  } else {
    t.tx0 = tile_x(f, f.left);
    t.ty0 = tile_y(f, f.top);
    t.columns = std::max(0, tile_x(f, f.right) - t.tx0 + 1);
    t.rows = std::max(0, tile_y(f, f.bottom) - t.ty0 + 1);
  }
  const size_t tiles = static_cast<size_t>(t.columns) * static_cast<size_t>(t.rows);
  t.a.assign(tiles, 0);
  // place_stage takes an empty B table to mean that the model has no cover faces.
  if (g.any_cover) t.b.assign(tiles, 0);
  else t.b.clear();
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const int64_t cell = f.cell_of(col, row);
      if (cell < 0) continue;
      const uint8_t m = g.mask[static_cast<size_t>(cell)];
      if (!(m & kModelCellMain)) continue;
      bool mark_a, mark_b;
      // A tile face without the second flag marks A, and also B when it is no cover. Other faces
      // can mark B only, and only if they are no cover.
      if ((m & kModelCellTile) && !(m & kModelCellSecond)) {
        mark_a = true;
        mark_b = g.any_cover && !(m & kModelCellCover);
      } else if (g.any_cover && !(m & kModelCellCover)) {
        mark_a = false;
        mark_b = true;
      } else {
        continue;
      }
      bool sprite = false;
      // The sprite flag is ignored here: BG1 known to lie under a sprite is still evidence for its
      // tile.
      if (tile_layer(scene, static_cast<size_t>(row) * f.w + col, &sprite) != 1) continue;
      const size_t at = static_cast<size_t>(tile_y(f, row) - t.ty0) * t.columns + (tile_x(f, col) - t.tx0);
      // One matching pixel marks the whole 8 x 8 tile.
      if (mark_a) t.a[at] = 1;
      if (mark_b) t.b[at] = 1;
    }
  }

  // Rope sums.
  static const bool ropes_any = env_set("ZAN_MODEL_ROPES_ANY");
  RopeSums& rs = g_rope_sums;
  // The margin of 4 is two reaches of 2: place_stage asks about window centres up to 2 pixels from
  // a pixel, and each window reaches 2 pixels further.
  const int32_t rx0 = std::max(0, f.left - 4), ry0 = std::max(0, f.top - 4);
  const int32_t rx1 = std::min(f.w - 1, f.right + 4), ry1 = std::min(f.h - 1, f.bottom + 4);
  const int32_t RW = f.rect_empty() ? 0 : std::max(0, rx1 - rx0 + 1), RH = f.rect_empty() ? 0 : std::max(0, ry1 - ry0 + 1);
  if (!ropes_any && RW > 0 && RH > 0) {
    rs.x0 = rx0, rs.y0 = ry0, rs.width = RW, rs.height = RH;
    rs.map.assign(static_cast<size_t>(RW) * RH, 0);
    for (int32_t y = 0; y < RH; ++y) {
      for (int32_t x = 0; x < RW; ++x) {
        const int32_t col = rx0 + x, row = ry0 + y;
        const int64_t cell = f.cell_of(col, row);
        // Pixels on a main face stay 0, so the sums see only BG1 that lies beside the model.
        if (cell >= 0 && (g.mask[static_cast<size_t>(cell)] & kModelCellMain)) continue;
        bool sprite = false;
        const int layer = tile_layer(scene, static_cast<size_t>(row) * f.w + col, &sprite);
        rs.map[static_cast<size_t>(y) * RW + x] = layer == 1 && !sprite ? 1 : 0;
      }
    }
    static const bool keep = [] {
      return env_switch("ZAN_MODEL_ROPE_SUMS_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
    }();
    static const bool check = env_on("ZAN_MODEL_ROPE_SUMS_CHECK");
    const size_t table = static_cast<size_t>(RW + 1) * (RH + 1);
    // The tables depend on nothing but the map and its size, so an equal map can reuse them even
    // if the rectangle has moved. The sizes are compared as well because a 10 x 20 and a 20 x 10
    // map can hold the same bytes.
    const bool kept = keep && rs.kept_width == RW && rs.kept_height == RH && rs.kept_map == rs.map &&
                      rs.bg1_sums.size() == table && rs.solid_sums.size() == table;
    if (!kept) {
      summed_tables(rs, rs.bg1_sums, rs.solid_sums);
    } else if (check) {
      // The check builds separate tables, so the kept ones are compared and not replaced.
      static std::vector<int32_t> S, C;
      summed_tables(rs, S, C);
      ++rs.checks;
      if (S != rs.bg1_sums || C != rs.solid_sums) ++rs.bad;
      if (rs.checks % 300 == 0)
        std::fprintf(stderr, "[model-rope-sums] %ld kept sums checked, %ld bad\n", rs.checks, rs.bad);
    }
    // The swap must follow summed_tables, which reads rs.map. It keeps this frame's map without a
    // copy and leaves the old storage to be refilled next frame.
    rs.map.swap(rs.kept_map);
    rs.kept_width = RW;
    rs.kept_height = RH;
  }

  // Tile parts.
  std::fill(std::begin(f.tile_parts), std::end(f.tile_parts), uint8_t{0});
  // One tile face is enough to mark its whole part.
  for (int32_t i = 0; i < f.model->face_count; ++i)
    if (f.model->faces[i].flags & kModelFaceTile) f.tile_parts[f.model->faces[i].part] = 1;
  g_model_rope_pixels.clear();
  static const bool hanging = env_set("ZAN_MODEL_ROPE_NEAR_HANGING");
  f.rope_hanging = hanging;
}

// For each pixel this chooses the buffer to show (fb), the buffer behind it (behind, -1 for none)
// and a cover code, then writes them. `bits` is 1 while the pixel counts as BG1 art on a main
// face, and `show` says that the main face was chosen, which the cover rules require.
void place_stage(ModelFrame& f) {
  SceneBuild& scene = *f.scene;
  const ModelGrid& g = g_model_grid;
  const FrameCapture* cap = scene.capture;
  static const bool ropes_any = env_set("ZAN_MODEL_ROPES_ANY");
  static const bool art_any = env_set("ZAN_MODEL_BG1_ART_ANY");
  static const bool over_off = env_set("ZAN_MODEL_OVER_OFF");
  static const bool ropes_on_solids = env_set("ZAN_ROPES_ON_SOLIDS");
  const bool back_sized = g_layer_back.size() == f.n && g_layer_bxz.size() == f.n && g_layer_by.size() == f.n;
  const bool back_ao = g_layer_back_ao.size() == f.n;
  float under_d = 0.0f;
  // Here the table's depth only switches the recording on; the value itself is not used.
  for (const ModelUnderDepth& row : kModelUnderDepth)
    if (row.map == f.map) under_d = row.depth;
  std::vector<uint8_t>& under = model_under_depth;
  if (under_d > 0.0f) under.assign(f.n, 0);
  const RopeSums& rs = g_rope_sums;
  // Without tables that fit the current rectangle the solid count stays 0, so no BG1 pixel is
  // rejected as part of a solid area.
  const bool sums = !ropes_any && rs.solid_sums.size() == static_cast<size_t>(rs.width + 1) * (rs.height + 1) &&
                    rs.kept_width == rs.width && rs.width > 0;
  const bool tiles_b = !g_model_tile_marks.b.empty();
  const bool under_rgb = cap && cap->under_valid && cap->under.size() == 3 * f.n;

  auto colour = [&](size_t i) -> const uint8_t* { return f.rgb ? f.rgb + 3 * i : nullptr; };

  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t i = static_cast<size_t>(row) * f.w + col;
      const int L = base_layer(scene, i);
      if (L == 4) continue;
      // The open sea keeps the sea plane.
      if (f.sea_on && (L == 0 || L == 1)) {
        // Mask value 1 keeps the sea outright. Value 2 keeps it only where the colour is clearly
        // blue: (40, 90, 120) passes, since 120 exceeds both 80 and 100. Under a sprite the colour
        // comes from the under picture when that is valid, as the frame shows the sprite there.
        const uint8_t sea = cap->bg2_mask[i];
        if (sea == 1) continue;
        if (sea == 2 && f.rgb) {
          const uint8_t* px = top_layer(scene, i) == 4 && under_rgb ? &cap->under[3 * i] : f.rgb + 3 * i;
          if (px[2] > px[0] + 40 && px[2] > px[1] + 10) continue;
        }
      }
      const int64_t cell_index = f.cell_of(col, row);
      if (cell_index < 0) continue;
      const size_t cell = static_cast<size_t>(cell_index);
      const uint8_t m = g.mask[cell];
      if (!(m & (kModelCellMain | kModelCellUnder))) continue;
      const ModelSample* s = &g.samples[cell * 4];
      const bool has0 = m & kModelCellMain, has1 = s[1].part >= 0, has3 = s[3].part >= 0;
      // Entry state.
      int fb = -1, bits = 0;
      bool show = false;
      if (L == 1 && has0) {
        if (s[0].no_bg1) continue;
        fb = 0, show = true, bits = 1;
      } else if (L == 1) {
        if (ropes_any) {
          fb = 2, show = false;
        } else {
          int32_t n = 0;
          if (sums) {
            // Counts solid windows centred within 2 pixels, which is above 0 exactly when this
            // pixel belongs to some full 5 x 5 block of the map. A line up to 4 pixels wide holds
            // no such block and gives 0.
            const int32_t x = col - rs.x0, y = row - rs.y0, stride = rs.width + 1;
            const int32_t xa = std::clamp(x - 2, 0, rs.width), xb = std::clamp(x + 3, 0, rs.width);
            const int32_t ya = std::clamp(y - 2, 0, rs.height), yb = std::clamp(y + 3, 0, rs.height);
            const auto& C = rs.solid_sums;
            n = C[yb * stride + xb] - C[ya * stride + xb] - C[yb * stride + xa] + C[ya * stride + xa];
          }
          bool near = false;
          const int32_t cc = static_cast<int32_t>(cell % g.width), cr = static_cast<int32_t>(cell / g.width);
          for (int32_t dr = -2; dr <= 2 && !near; ++dr) {
            for (int32_t dc = -2; dc <= 2 && !near; ++dc) {
              const int32_t c2 = cc + dc, r2 = cr + dr;
              if (c2 < 0 || r2 < 0 || c2 >= g.width || r2 >= g.height) continue;
              // Looks for a main face of a tile part within 2 cells in each direction.
              const int16_t part = g.samples[(static_cast<size_t>(r2) * g.width + c2) * 4].part;
              near = part >= 0 && f.tile_parts[part & 255];
            }
          }
          // Normally solid art is left alone, a thin line near a tile part is set aside, and any
          // other thin line goes on the under buffer. With the hanging switch, lines near a tile
          // part go on the under buffer too, even where the art is solid.
          if (!f.rope_hanging) {
            if (n > 0) continue;
            if (near) {
              g_model_rope_pixels.push_back(static_cast<int64_t>(i));
              continue;
            }
            fb = 2, show = false;
          } else {
            if (n > 0 && !near) continue;
            fb = 2, show = false;
          }
        }
      } else if (has0) {
        bool decided = false;
        // BG1 has drawn art on tile faces in this tile, so a pixel of another layer is taken as
        // not belonging to the main face. It is skipped, unless a cover has an uncovered face
        // below it to use instead.
        if (s[0].tile && !s[0].second && tile_marked(f, g_model_tile_marks.a, col, row)) {
          if (!(s[0].cover && has1)) continue;
          fb = 1, show = false, decided = true;
        }
        if (!decided) {
          // An art face waits for BG1 pixels, so another layer does not show it unless it is a
          // cover with a face below.
          show = art_any || !s[0].art;
          if (show) {
            fb = 0, bits = 0;
          } else if (s[0].cover && has1) {
            show = true, fb = 0, bits = 0;
          } else {
            continue;
          }
        }
      } else {
        continue;
      }

      // Covers.
      int behind = -1;
      uint8_t code = 0;
      const bool cover_case = !over_off && show && s[0].cover && has1;
      bool colour_rules = false;
      if (cover_case) {
        // `bits` stays 1 only where the tile also has BG1 on a face that is no cover; then a face
        // behind is kept just for marked parts. Otherwise the uncovered buffer is behind and
        // `bits` drops to 0.
        if (bits == 1 && tiles_b && tile_marked(f, g_model_tile_marks.b, col, row)) {
          behind = model_part_marked(f.map, s[0].part) ? 1 : -1;
        } else {
          behind = 1;
          bits = 0;
        }
        colour_rules = !ropes_on_solids && f.rgb && back_sized;
        if (!colour_rules) {
          // Without the colour rules (no picture or behind layers, or ropes on solids).
          if (s[0].second) {
            if (bits == 1 || L % 2 == 0) {
              fb = 1, behind = -1;
            } else if (fb != 0) {
              behind = -1;
            }
          } else if (fb != 0) {
            behind = -1;
          } else if (mast_on_deck(f.map, s[0].part) && L % 2 == 0 && bits == 0) {
            code = 2, behind = 1;
          }
        }
      } else if (!over_off && !ropes_on_solids && f.rgb && show && s[0].cover && s[0].second) {
        // This takes covers that have the second flag but no uncovered face below; the colour can
        // still decide between main and open.
        colour_rules = true;
      }
      if (colour_rules) {
        // Covers by the frame colour.
        const uint8_t* px = colour(i);
        if (s[0].second && has3) {
          // Blue below four fifths of red means a warm colour, which shows the open face: (200,
          // 150, 100) gives 500 < 800. With (100, 110, 120), 600 is not below 400 and the main
          // face stays.
          if (px[2] * 5 < px[0] * 4) {
            fb = 3, behind = -1, code = 0;
          } else {
            fb = 0;
            if (s[3].cover && L % 2 == 1) {
              code = 1;
            } else {
              behind = 3;
              code = L != 1 ? 2 : (bits == 1 ? 2 : 1);
            }
          }
        } else if (L == 1) {
          fb = 0;
        } else {
          fb = 0, code = 3;
          if (f.sea_on && L % 2 == 0 && cap->bg2_mask[i] == 2) {
            code = 1;
            for (int d = 1; d <= 6 && code == 1; ++d) {
              // Searches outwards one pixel at a time, so the nearest pixel with mask value 1
              // lends its colour; at equal distance the order is left, right, below, above. If
              // none lies within 6 pixels, code 1 stays but no colour is added.
              const int32_t probes[4][2] = {{col - d, row}, {col + d, row}, {col, row + d}, {col, row - d}};
              bool found = false;
              for (const auto& q : probes) {
                if (q[0] < 0 || q[1] < 0 || q[0] >= f.w || q[1] >= f.h) continue;
                const size_t j = static_cast<size_t>(q[1]) * f.w + q[0];
                if (cap->bg2_mask[j] != 1) continue;
                const uint8_t* c = f.rgb + 3 * j;
                g_model_behind_colours.push_back({static_cast<uint32_t>(i), c[0], c[1], c[2], 0});
                found = true;
                break;
              }
              if (found) break;
            }
          }
        }
      }
      const ModelSample& sf = s[fb];
      // Height slack of non-BG1 pixels.
      if (L != 1 && g_layer_covered[i] && static_cast<float>(g_layer_y[i]) > sf.height + f.slack) continue;
      if (under_d > 0.0f && g_layer_covered[i]) {
        // Must be taken before write_sample puts the model's height in place of the terrain's.
        // Terrain at 40 over a sample at 12 records 28; terrain below the sample records 0.
        const float d = static_cast<float>(g_layer_y[i]) - sf.height;
        under[i] = static_cast<uint8_t>(std::clamp(d, 0.0f, 255.0f));
      }
      // Behind layers.
      if (back_sized) {
        // Codes 1 and 2 need something behind them, as does plain BG1 on a tile face. Elsewhere
        // the entry is cleared, so nothing stale remains.
        const bool wants = code == 1 || code == 2 || (L == 1 && code == 0 && sf.tile);
        if (!wants) {
          g_layer_back[i] = 0;
        } else if (behind >= 0) {
          const ModelSample& b = s[behind];
          const float r = static_cast<float>(row - f.orow);
          // The position joins the row from the map origin with the height: row 50 and height 8
          // give 200 + 16 = 216.
          g_layer_bxz[i] = round_away(4.0f * r + 2.0f * b.height);
          g_layer_by[i] = round_away(b.height);
          // Gives 1 for a top face and 2 for a side, leaving 0 to mean that nothing is behind.
          g_layer_back[i] = static_cast<uint8_t>(2 - b.top);
          // Scales the missing light by the shadow strength: light 0.5 at strength 0.4 gives 0.8,
          // stored as 204.
          if (back_ao && f.shade_on)
            g_layer_back_ao[i] =
                static_cast<uint8_t>(round_away((1.0f - (1.0f - b.light) * scene.shadow_strength) * 255.0f));
        } else if (g_layer_covered[i] && g_layer_surface[i]) {
          // With no model face behind, the pixel's present terrain becomes the layer behind. This
          // copy has to come before write_sample overwrites those layers.
          g_layer_bxz[i] = g_layer_xz[i];
          g_layer_by[i] = g_layer_y[i];
          g_layer_back[i] = g_layer_surface[i];
          if (back_ao && g_layer_ao.size() == f.n) g_layer_back_ao[i] = g_layer_ao[i];
        } else {
          g_layer_back[i] = 0;
        }
      }
      if (code) set_model_code(f, i, code);
      write_sample(f, i, col, row, sf);
    }
  }
}

}  // namespace zan::model_pass_detail
