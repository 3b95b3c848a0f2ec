// The model joins: pixels the placement left unmatched (outlines, ropes,
// small BG1 holes, cover pixels known only from a neighbour, unit sprites
// standing on an over face) take a neighbouring model pixel's values, and
// the cover codes are settled.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "zan/lift/model_pass_stages.h"
#include "zan/lift/oam_parts.h"
#include "zan/lift/props_and_walls.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene.h"
#include "zan/scene/cutout_tables.h"
#include "zan/scene/focus_cam.h"

namespace zan::model_pass_detail {

namespace {

using Pair = std::pair<size_t, size_t>;

// Works on one frame's layers. Most steps first list pairs of target and source pixel and copy
// them afterwards, so a pixel filled in one pass can't serve as a source within that pass.
struct Joins {
  ModelFrame& f;
  const SceneBuild& scene;
  bool back, back_ao, ao, face, cell;
  // Tables indexed by part number, which must lie in 0..255. One flagged face marks its whole
  // part.
  uint8_t art[256] = {}, set_a[256] = {}, set_b[256] = {}, set_c[256] = {};
  std::vector<Pair> pairs;

  explicit Joins(ModelFrame& frame) : f(frame), scene(*frame.scene) {
    // The behind layers are used together or not at all: a missing or wrongly sized one turns all
    // three off, so later code can index them freely.
    back = g_layer_back.size() == f.n && g_layer_bxz.size() == f.n && g_layer_by.size() == f.n;
    back_ao = g_layer_back_ao.size() == f.n;
    ao = f.shade_on && g_layer_ao.size() == f.n;
    face = g_layer_face.size() == f.n;
    cell = g_layer_cell.size() == f.n;
    for (int32_t i = 0; i < f.model->face_count; ++i) {
      const ModelFace& m = f.model->faces[i];
      if (m.flags & kModelFaceArt) art[m.part] = 1;
      // Set A holds parts with a NoThird or Under face and set C those with a NoThird face, so C
      // lies within A. Set B holds parts that must not fill holes, such as part 0 of map 2.
      if (m.flags & (kModelFaceNoThird | kModelFaceUnder)) set_a[m.part] = 1;
      if (m.flags & kModelFaceNoFillSource) set_b[m.part] = 1;
      if (m.flags & kModelFaceNoThird) set_c[m.part] = 1;
    }
  }

  bool in_frame(int32_t col, int32_t row) const { return col >= 0 && row >= 0 && col < f.w && row < f.h; }
  size_t at(int32_t col, int32_t row) const { return static_cast<size_t>(row) * f.w + col; }
  bool model_px(size_t i) const { return g_layer_model[i] != 0; }
  // The layer stores part + 1, with 0 for no model. Ask model_px first, or the result is -1 and
  // can't index the tables.
  int part(size_t i) const { return g_layer_model[i] - 1; }
  uint8_t code(size_t i) const { return f.code_written ? g_layer_model_code[i] : 0; }
  // Dark means a low colour sum with blue at least as strong as red: (60, 60, 80) passes, (80, 60,
  // 60) doesn't. It needs f.rgb, which joins_stage checks before the steps that use it.
  bool dark(size_t i, int limit = 214) const {
    const uint8_t* c = f.rgb + 3 * i;
    return c[0] + c[1] + c[2] <= limit && c[2] >= c[0];
  }

  // p takes q's values; p's own surface moves behind when q shows a cover.
  void copy(size_t p, size_t q) {
    if (back_ao || back) {
      if (back) {
        // This must come before the copies below, which overwrite p's own surface. It is kept for
        // a base-layer 1 pixel that has one, if q has something behind it; otherwise p ends with
        // nothing behind.
        if (base_layer(scene, p) == 1 && g_layer_back[q] != 0 && g_layer_covered[p] && g_layer_surface[p]) {
          g_layer_bxz[p] = g_layer_xz[p];
          g_layer_by[p] = g_layer_y[p];
          g_layer_back[p] = g_layer_surface[p];
          if (back_ao && g_layer_ao.size() == f.n) g_layer_back_ao[p] = g_layer_ao[p];
        } else {
          g_layer_back[p] = 0;
        }
      }
    }
    g_layer_xz[p] = g_layer_xz[q];
    g_layer_y[p] = g_layer_y[q];
    g_layer_surface[p] = g_layer_surface[q];
    g_layer_model[p] = g_layer_model[q];
    for (size_t k = 0; k < 3; ++k) g_layer_model_normal[3 * p + k] = g_layer_model_normal[3 * q + k];
    if (face) g_layer_face[p] = g_layer_face[q];
    if (f.wxwz_on) {
      g_layer_wx[p] = g_layer_wx[q];
      g_layer_wz[p] = g_layer_wz[q];
    }
    if (ao) g_layer_ao[p] = g_layer_ao[q];
    g_layer_covered[p] = 1;
    // p's values no longer come from the cell it was assigned to, so that link is cut.
    if (cell) g_layer_cell[p] = -1;
  }
  void apply() {
    // In the lists built here no pixel is both target and source, so the order of the copies
    // doesn't change what is read.
    for (const Pair& pq : pairs) copy(pq.first, pq.second);
    pairs.clear();
  }

  void over_buffer();
  void gaps();
  void ropes();
  void holes();
  void cover_codes();
  void behind_sources();
};

// Handles the first unit with an object card. It marks the visible pixels of the chosen sprites,
// then gives the marked ones the model's over surface, from their own cell or one close by.
void Joins::over_buffer() {
  const ModelGrid& g = g_model_grid;
  if (!g.any_over) return;
  const SceneBuild& s = scene;
  const SceneObjectCardRow* card = nullptr;
  const UnitPlace* object = nullptr;
  for (int k = 0; k < s.unit_count && k < kSceneUnits && !card; ++k) {
    if (!object_card_flag(s.units[k])) continue;
    card = object_card_of(s.units[k]);
    object = &s.units[k];
  }
  if (!card) return;
  const int32_t limit = card->model_width, row_offset = card->model_offset, t0 = object->unit_class;
  const FrameCapture* cap = s.capture;
  if (!(limit >= 1 || t0 >= 0) || !cap || !cap->valid || !g_use_capture) return;
  static std::vector<uint8_t> priority;
  // 255 stands for no sprite yet and loses to any real priority, which is 0 to 3.
  priority.assign(f.n, 255);
  g_model_over_mask.assign(f.n, 0);
  g_model_over_flag = limit > 0;
  // The grid's row projection in whole numbers, with the height lowered by 8. With x + z = 160,
  // height 24 and no origin or offset, it gives 40 - 8 = 32.
  const int32_t feet = (object->x + object->z) / 4 + s.origin_y - (object->height - 8) / 2 - row_offset;
  const std::vector<uint8_t>& oam = cap->blocks[2];
  const std::vector<uint8_t>& tiles = cap->blocks[3];
  // On the GBA, bit 6 of the display control register selects one-dimensional tile mapping for
  // objects, which decides where a sprite's later tile rows are found.
  const bool one_d = (cap->display_regs & 0x40) != 0;
  // An object entry takes 8 bytes, the first six of them its three attributes. The size test ends
  // the loop early on a short block.
  for (int e = 0; e < 128 && oam.size() >= static_cast<size_t>(e + 1) * 8; ++e) {
    if (!cap->obj_drawn[e]) continue;
    const uint8_t* entry = oam.data() + static_cast<size_t>(e) * 8;
    const uint16_t a0 = static_cast<uint16_t>(entry[0] | entry[1] << 8);
    const uint16_t a1 = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    const uint16_t a2 = static_cast<uint16_t>(entry[4] | entry[5] << 8);
    const int shape = a0 >> 14, size = a1 >> 14;
    // Leaves out rotated or scaled and hidden objects, object-window ones and the forbidden shape
    // 3, which has no row in the size table.
    if ((a0 & 0x0300) || ((a0 >> 10) & 3) == 2 || shape == 3) continue;
    const int h = kObjSizes[0][shape * 4 + size], w = kObjSizes[1][shape * 4 + size];
    const int tile = a2 & 0x3FF, prio = (a2 >> 10) & 3;
    uint8_t mark;
    // Without a width limit, the tile's row of 16 must equal the unit class. With one, tiles from
    // the limit upwards are marked, except a 16x16 part placed exactly at the feet row.
    if (limit < 1) mark = (tile >> 4) == t0 ? 1 : 0;
    else if (tile < limit) mark = 0;
    else mark = !(w == 16 && h == 16) ? 1 : (cap->obj_y[e] != feet ? 1 : 0);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const int32_t col = cap->obj_x[e] + s.screen_x + c, row = cap->obj_y[e] + s.screen_y + r;
        if (!in_frame(col, row)) continue;
        const size_t i = at(col, row);
        // A lower number is in front, and at equal priority the earlier entry stays, as on the
        // hardware. Pixels whose top layer isn't 4 are left alone.
        if (priority[i] <= prio || top_layer(s, i) != 4) continue;
        if (obj_texel(tiles.data(), tiles.size(), a0, a1, a2, w, h, one_d, r, c, ObjTexelRule::kPartWrap) == 0) continue;
        priority[i] = static_cast<uint8_t>(prio);
        // A mark of 0 is written too, so an unmarked sprite in front clears the mark of one behind
        // it.
        g_model_over_mask[i] = mark;
      }
    }
  }
  const bool under = cap->under_valid && cap->under.size() == 3 * f.n;
  for (int32_t row = 0; row < f.h; ++row) {
    for (int32_t col = 0; col < f.w; ++col) {
      const size_t i = at(col, row);
      if (!g_model_over_mask[i]) continue;
      const ModelSample* found = nullptr;
      const int64_t own = f.cell_of(col, row);
      if (own >= 0 && g.over_samples[static_cast<size_t>(own)].part >= 0) {
        found = &g.over_samples[static_cast<size_t>(own)];
      } else if (f.rgb && under && !std::equal(f.rgb + 3 * i, f.rgb + 3 * i + 3, cap->under.data() + 3 * i)) {
        // The pixel's own cell has no over surface, but its colour differs from the under picture.
        // It then looks one and two pixels away: below, above, right, left.
        for (int d = 1; d <= 2 && !found; ++d) {
          const int32_t probes[4][2] = {{col, row + d}, {col, row - d}, {col + d, row}, {col - d, row}};
          for (const auto& q : probes) {
            const int64_t c2 = f.cell_of(q[0], q[1]);
            if (c2 >= 0 && g.over_samples[static_cast<size_t>(c2)].part >= 0) {
              found = &g.over_samples[static_cast<size_t>(c2)];
              break;
            }
          }
        }
      }
      // Clearing the mark means that the finished mask covers just the pixels that received an
      // over sample.
      if (!found) {
        g_model_over_mask[i] = 0;
        continue;
      }
      // The surface found so far goes to the behind layers before write_sample replaces it.
      if (back) {
        if (g_layer_covered[i] && g_layer_surface[i]) {
          g_layer_bxz[i] = g_layer_xz[i];
          g_layer_by[i] = g_layer_y[i];
          g_layer_back[i] = g_layer_surface[i];
          if (back_ao && g_layer_ao.size() == f.n) g_layer_back_ao[i] = g_layer_ao[i];
        } else {
          g_layer_back[i] = 0;
        }
      }
      write_sample(f, i, col, row, *found);
      g_model_over_any = true;
    }
  }
}

// Gives dark unmatched pixels at the model's rim, such as outlines, the values of an adjoining
// model pixel.
void Joins::gaps() {
  static const bool art_any = env_set("ZAN_MODEL_BG1_ART_ANY");
  const ModelGrid& g = g_model_grid;
  const float ms = g.any_cover ? f.slack : 4.0f;
  // The near list runs row by row: visit only the cells of the frame's rows.
  const int64_t first_row = std::max<int64_t>(0, -static_cast<int64_t>(g.row0 + f.orow));
  // Skips straight to the first cell on the frame. If row0 + orow is -5, the search starts at grid
  // row 5, index 5 * width.
  const auto begin = std::lower_bound(g.near_cells.begin(), g.near_cells.end(),
                                      static_cast<uint64_t>(first_row) * static_cast<uint64_t>(g.width),
                                      [](uint32_t a, uint64_t b) { return a < b; });
  for (auto it = begin; it != g.near_cells.end(); ++it) {
    const uint32_t cell = *it;
    const int32_t col = static_cast<int32_t>(cell % g.width) + g.col0 + f.ocol;
    const int32_t row = static_cast<int32_t>(cell / g.width) + g.row0 + f.orow;
    // The list is sorted by row, so everything after this cell lies below the frame as well.
    if (row >= f.h) break;
    if (!in_frame(col, row)) continue;
    const size_t p = at(col, row);
    if (model_px(p) || !dark(p)) continue;
    const int L = base_layer(scene, p);
    if (L != 0 && L != 1) continue;
    int32_t top = INT32_MIN;
    for (const PixelStep& d : kNeighbours8) {
      if (!in_frame(col + d.dx, row + d.dy)) continue;
      const size_t q = at(col + d.dx, row + d.dy);
      if (model_px(q)) top = std::max(top, g_layer_y[q]);
    }
    for (const PixelStep& d : kNeighbours8) {
      if (!in_frame(col + d.dx, row + d.dy)) continue;
      const size_t q = at(col + d.dx, row + d.dy);
      if (!model_px(q)) continue;
      // With covers in the model, neighbours more than 8 below the highest one are passed over, so
      // an outline joins the upper surface.
      if (g.any_cover && g_layer_y[q] < top - 8) continue;
      if (g_layer_surface[p] && static_cast<float>(g_layer_y[p]) > static_cast<float>(g_layer_y[q]) + ms) continue;
      if (art_any || (L == 0 && art[part(q)])) pairs.push_back({p, q});
      // The first neighbour that passes the height tests decides, even if its part then fails the
      // art test; no later one is tried.
      break;
    }
  }
  apply();
}

void Joins::ropes() {
  static constexpr PixelStep kOrder[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  // Each round can grow the match by one pixel, as filled pixels become sources in the next. A
  // rope is thus followed for at most three pixels from a tile part.
  for (int round = 0; round < 3; ++round) {
    for (int64_t index : g_model_rope_pixels) {
      const size_t p = static_cast<size_t>(index);
      if (model_px(p)) continue;
      const int32_t col = static_cast<int32_t>(p % f.w), row = static_cast<int32_t>(p / f.w);
      for (const PixelStep& d : kOrder) {
        if (!in_frame(col + d.dx, row + d.dy)) continue;
        const size_t q = at(col + d.dx, row + d.dy);
        if (model_px(q) && f.tile_parts[part(q)]) {
          pairs.push_back({p, q});
          break;
        }
      }
    }
    if (pairs.empty()) break;
    apply();
  }
}

// Collects connected base-layer 1 pixels without a model inside the frame's rectangle, and fills a
// region if it is small and mostly bounded by usable model pixels.
void Joins::holes() {
  static const bool no_gaps = env_set("ZAN_MODEL_NO_GAPS");
  if (no_gaps || f.rect_empty()) return;
  const int32_t RW = f.right - f.left + 1, RH = f.bottom - f.top + 1;
  static std::vector<uint8_t> visited;
  static std::vector<size_t> region, open;
  visited.assign(static_cast<size_t>(RW) * RH, 0);
  auto inside = [&](int32_t col, int32_t row) { return col >= f.left && col <= f.right && row >= f.top && row <= f.bottom; };
  auto seen = [&](int32_t col, int32_t row) -> uint8_t& {
    return visited[static_cast<size_t>(row - f.top) * RW + (col - f.left)];
  };
  auto hole_px = [&](size_t i) { return !model_px(i) && base_layer(scene, i) == 1; };
  for (int32_t row0 = f.top; row0 <= f.bottom; ++row0) {
    for (int32_t col0 = f.left; col0 <= f.right; ++col0) {
      if (seen(col0, row0) || !hole_px(at(col0, row0))) continue;
      region.clear();
      region.push_back(at(col0, row0));
      seen(col0, row0) = 1;
      bool border = false;
      long touching = 0, touching_open = 0, other = 0;
      // The region is its own queue and grows during the loop. It is walked by index because
      // push_back may move the storage.
      for (size_t k = 0; k < region.size(); ++k) {
        const int32_t col = static_cast<int32_t>(region[k] % f.w), row = static_cast<int32_t>(region[k] / f.w);
        for (const PixelStep& d : kNeighbours4) {
          const int32_t c2 = col + d.dx, r2 = row + d.dy;
          if (!inside(c2, r2)) {
            // A region that reaches the rectangle's edge isn't enclosed and is left unfilled, but
            // it is still walked to the end so that all its pixels count as visited.
            border = true;
            continue;
          }
          const size_t q = at(c2, r2);
          if (hole_px(q)) {
            if (!seen(c2, r2)) {
              seen(c2, r2) = 1;
              region.push_back(q);
            }
          } else if (model_px(q) && !set_b[part(q)]) {
            // Counts contacts, not pixels: a neighbour that touches two pixels of the hole counts
            // twice.
            ++touching;
            if (!set_a[part(q)]) ++touching_open;
          } else {
            ++other;
          }
        }
      }
      // Up to 12 pixels need no contact outside set A, larger holes need one. A hole of 20 with 10
      // usable contacts against 8 others is filled if at least one of the 10 is open.
      if (border || region.size() > 150 || touching < other || (region.size() > 12 && touching_open < 1)) continue;
      open = region;
      // Fills from the rim inwards, one layer per round, as pixels filled by apply become sources
      // for the next. A round without pairs ends the loop, which would otherwise not finish.
      while (!open.empty()) {
        std::vector<size_t> left;
        for (size_t p : open) {
          const int32_t col = static_cast<int32_t>(p % f.w), row = static_cast<int32_t>(p / f.w);
          bool paired = false;
          for (const PixelStep& d : kNeighbours4) {
            if (!in_frame(col + d.dx, row + d.dy)) continue;
            const size_t q = at(col + d.dx, row + d.dy);
            if (model_px(q) && !set_b[part(q)]) {
              pairs.push_back({p, q});
              paired = true;
              break;
            }
          }
          if (!paired) left.push_back(p);
        }
        if (pairs.empty()) break;
        apply();
        open.swap(left);
      }
    }
  }
}

// The passes build on each other: code 2 spreads from existing codes, code 3 goes to set-C pixels
// still at 0, and the last two passes revise code 3.
void Joins::cover_codes() {
  const bool back_ok = back;
  // Cover codes from a neighbour.
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t p = at(col, row);
      if (code(p) != 0 || !model_px(p) || set_c[part(p)] || !dark(p)) continue;
      // A pixel that already has a surface behind it keeps it; taking a cover here would overwrite
      // that.
      if (back_ok && g_layer_back[p] != 0) continue;
      for (const PixelStep& d : kNeighbours8) {
        if (!in_frame(col + d.dx, row + d.dy)) continue;
        const size_t q = at(col + d.dx, row + d.dy);
        if (code(q) != 0) {
          pairs.push_back({p, q});
          break;
        }
      }
    }
  }
  for (const Pair& pq : pairs) {
    const size_t p = pq.first;
    // p's own values are read before copy, which replaces them and may clear the behind layer.
    // They are then written back as the surface behind the cover.
    const int32_t xz = g_layer_xz[p], y = g_layer_y[p];
    const uint8_t surface = g_layer_surface[p], a = g_layer_ao.size() == f.n ? g_layer_ao[p] : uint8_t{255};
    copy(p, pq.second);
    g_layer_model_code[p] = 2;
    if (back_ok) {
      g_layer_bxz[p] = xz;
      g_layer_by[p] = y;
      g_layer_back[p] = surface;
      if (back_ao) g_layer_back_ao[p] = a;
    }
  }
  pairs.clear();
  // Code 3 on BG0 pixels of set-C parts.
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t p = at(col, row);
      if (code(p) != 0 || !model_px(p) || !set_c[part(p)] || base_layer(scene, p) != 0) continue;
      g_layer_model_code[p] = 3;
      if (back_ok) g_layer_back[p] = 0;
    }
  }
  // Dark code-3 pixels take a higher neighbour at once.
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t p = at(col, row);
      if (code(p) != 3 || !model_px(p) || !set_c[part(p)] || !dark(p, 229)) continue;
      for (const PixelStep& d : kNeighbours8) {
        if (!in_frame(col + d.dx, row + d.dy)) continue;
        const size_t q = at(col + d.dx, row + d.dy);
        // The neighbour must be uncoded, outside set C and more than 16 higher: 40 against 20
        // passes, 36 against 20 doesn't.
        if (code(q) != 0 || !model_px(q) || set_c[part(q)] || !(g_layer_y[q] > g_layer_y[p] + 16)) continue;
        // Copied straight away, so p, now with code 0 and the neighbour's part, can be the source
        // for pixels later in the scan.
        copy(p, q);
        g_layer_model_code[p] = 0;
        break;
      }
    }
  }
  // Code 4: a nearer open model surface along the row.
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t p = at(col, row);
      if (code(p) != 3) continue;
      for (int d = 1; d <= 96; ++d) {
        int64_t hit = -1;
        // Left is tried before right at the same distance, so it wins a tie.
        for (int32_t c2 : {col - d, col + d}) {
          if (c2 < 0 || c2 >= f.w) continue;
          const size_t q = at(c2, row);
          if (model_px(q) && !set_c[part(q)]) {
            hit = static_cast<int64_t>(q);
            break;
          }
        }
        if (hit < 0) continue;
        // The closest hit alone decides: a smaller x + z than p's turns the code into 4, otherwise
        // it stays 3 and the search ends.
        if (g_layer_xz[static_cast<size_t>(hit)] < g_layer_xz[p]) g_layer_model_code[p] = 4;
        break;
      }
    }
  }
}

// Looks for a pixel whose colour can stand for what is behind each code 2 pixel, in stages from
// strict to loose, and records that colour for the pixel.
void Joins::behind_sources() {
  static const bool mast_switch = env_set("ZAN_MAST_ON_DECK");
  // Elsewhere the value is -1, which matches no model pixel, since their parts start at 0.
  const int marked_part = f.map == 90 && !mast_switch ? 5 : -1;
  // Two columns left and one row down is the projection of a move by 4 along world z.
  const PixelStep along = {-2, 1};
  auto source_ok = [&](size_t p, int32_t col, int32_t row, bool height_test) {
    if (!in_frame(col, row)) return false;
    const size_t s = at(col, row);
    if (code(s) != 0 || !model_px(s) || set_c[part(s)] || part(s) == marked_part) return false;
    const int L = base_layer(scene, s);
    if (L != 0 && L != 1) return false;
    if (dark(s)) return false;
    // Heights may differ by up to 12, which keeps the source on about the same surface as p.
    return !height_test || std::abs(g_layer_y[s] - g_layer_y[p]) < 13;
  };
  for (int32_t row = f.top; row <= f.bottom; ++row) {
    for (int32_t col = f.left; col <= f.right; ++col) {
      const size_t p = at(col, row);
      if (code(p) != 2) continue;
      int64_t s = -1;
      auto take = [&](int32_t c2, int32_t r2) {
        // The first hit stays: once s is set, further calls do nothing, so the order of the calls
        // is the order of preference.
        if (s < 0 && source_ok(p, c2, r2, true)) s = static_cast<int64_t>(at(c2, r2));
      };
      // Stage 1: the marked part looks along its own line first.
      if (model_px(p) && part(p) == marked_part) {
        for (int k = 1; k <= 10 && s < 0; ++k) {
          take(col + k * along.dx, row + k * along.dy);
          take(col - k * along.dx, row - k * along.dy);
        }
        for (int d = 1; d <= 10 && s < 0; ++d) {
          take(col - d, row);
          take(col + d, row);
        }
      }
      // Stage 2.
      for (int d = 1; d <= 3 && s < 0; ++d) {
        take(col, row + d);
        take(col, row - d);
        take(col - d, row);
        take(col + d, row);
      }
      // Stage 3.
      for (int d = 1; d <= 12 && s < 0; ++d) {
        // The wider search drops the height test and also accepts pixels without a model, as long
        // as they are uncoded and not dark.
        const int32_t probes[4][2] = {{col, row + d}, {col, row - d}, {col - d, row}, {col + d, row}};
        for (const auto& q : probes) {
          if (!in_frame(q[0], q[1])) continue;
          const size_t c = at(q[0], q[1]);
          if (code(c) != 0 || dark(c)) continue;
          const int layer = g_pixel_layers ? top_layer(scene, c) : base_layer(scene, c);
          if (layer == 5) {
            // On layer 5 there is no surface to record, so p changes to code 3 with nothing behind
            // it and takes just the colour.
            g_layer_model_code[p] = 3;
            if (back) g_layer_back[p] = 0;
            s = static_cast<int64_t>(c);
            break;
          }
          if (model_px(c)) {
            if (source_ok(p, q[0], q[1], false)) {
              s = static_cast<int64_t>(c);
              break;
            }
            continue;
          }
          const int L = base_layer(scene, c);
          if ((L == 0 || L == 1) && g_layer_surface[c] != 0) {
            if (back) {
              g_layer_by[p] = g_layer_y[c];
              // The inverse projection, x + z = 4 * row + 2 * y, at p's own row and the source's
              // height. A height of 40 at row 50 gives 280.
              g_layer_bxz[p] = 2 * g_layer_y[c] + 4 * (row - f.orow);
              g_layer_back[p] = g_layer_surface[c];
              if (back_ao && g_layer_ao.size() == f.n) g_layer_back_ao[p] = g_layer_ao[c];
            }
            s = static_cast<int64_t>(c);
            break;
          }
        }
      }
      // Without a source no colour is recorded, and p keeps its code 2.
      if (s >= 0) {
        const uint8_t* c = f.rgb + 3 * static_cast<size_t>(s);
        g_model_behind_colours.push_back({static_cast<uint32_t>(p), c[0], c[1], c[2], 0});
      }
    }
  }
}

}  // namespace

// Order matters: pixels matched by gaps and ropes count as model pixels when holes judges a
// region's rim. The cover steps come last and need both codes and colours, while gaps needs
// colours alone.
void joins_stage(ModelFrame& f) {
  Joins j(f);
  j.over_buffer();
  if (f.rgb) j.gaps();
  j.ropes();
  j.holes();
  if (!f.code_written || !f.rgb) return;
  j.cover_codes();
  j.behind_sources();
}

}  // namespace zan::model_pass_detail
