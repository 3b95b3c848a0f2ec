// The BG1 shapes pass: every connected shape of opaque BG1 pixels (the view
// and its margins) stands up as a card on the cells it stands on.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/layers/bg1_shapes.h"
#include "zan/scene.h"
#include "zan/scene/cells.h"
#include "zan/scene/scene_getters.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

// Stands connected areas of opaque BG1 up as cards by flood-filling a map that is wider than the
// view by this margin on each side. The inputs are settled first and their key feeds the run's
// cache key, so a replayed hit returns before a map is filled or traced. Otherwise each shape
// passes through tracing, row statistics, the foot search with its two fallbacks, cell marks and
// pixel writes. The stages share one scratch set, refilled per shape. Subtracting the margin turns
// a map coordinate into a scene coordinate.
constexpr int kMargin = 64;
constexpr int kNoFootMarksMap = 57;

// `cut` keeps the pass from using the served cells, turning `under_light` off empties the light
// mask, and `log` adds printing without changing the result.
struct Switches {
  bool cut, under_light, log;
};
const Switches& switches() {
  static EnvOnce<Switches> s;
  return s.get([] {
    return Switches{env_switch("ZAN_BG1_PROPS_CUT", EnvSwitch::OnWhenSet),
                    env_switch("ZAN_BG1_PROPS_UNDER_LIGHT", EnvSwitch::OnUnlessSetLeadingZero),
                    env_switch("ZAN_BG1_PROPS_LOG", EnvSwitch::OnWhenSet)};
  });
}

// Both ends are inclusive scene columns, so a row has no gap exactly when `count` equals right -
// left + 1.
struct RowSpan {
  int32_t left, right, count;
};

// The run's scratch, one set per building thread, reused between frames.
struct Scratch {
  std::vector<uint8_t> visited;
  std::vector<uint32_t> stack;
  std::vector<uint32_t> component;  // map indices, in tracing order
  std::vector<RowSpan> spans;
  std::vector<uint8_t> mask;
  std::vector<int32_t> lowest;  // per box column, -1 none
  std::vector<ShapeFoot> feet;
  bg1_shapes_detail::RunRecord run;
};
// The buffers keep their capacity between runs and also their old contents, so each has to be
// cleared or assigned before it is read.
Scratch& scratch() {
  static thread_local Scratch s;
  return s;
}

ShapeFoot foot_of(const CellAnchor& a, int32_t bottom) { return ShapeFoot{a.sx, a.sy, a.col, a.row, a.ground, a.depth, bottom}; }

// Cell (-32, -32) is index 0, one column adds 1 and one row adds kSceneGrid; a column or row
// outside -32..63 would land on another cell or outside the grid.
int32_t cell_index(int32_t col, int32_t row) { return (row + 32) * kSceneGrid + col + 32; }

}  // namespace

namespace zan_focus_detail {

void SceneBuild::bg1_shapes_pass() {
  using namespace bg1_shapes_detail;
  stage_timer_lap(timer, "scene.bg1_shapes");
  if (!bg1_props) return;
  const Switches& sw = switches();
  const size_t n = pixel_count > 0 ? static_cast<size_t>(pixel_count) : 0;
  // Cleared ahead of the cache lookup, so that a replay, like a full run, starts from a layer
  // without shape numbers.
  g_layer_bg1_shape.assign(n, kLayerNoBg1Shape);
  const int w = std::max(width, 0), h = std::max(height, 0);

  // The lead of the frame's BG1 scroll over the scroll the cells were
  // served at.
  const FrameCapture* cap = capture;
  const bool cells_ok = cap != nullptr && cap->map_cells_ok != 0;
  int lead_x = 0, lead_y = 0;
  if (cells_ok) {
    lead_x = scroll_delta8(cap->bg1_scroll[0], cap->map_cells.origin[2]);
    lead_y = scroll_delta8(cap->bg1_scroll[1], cap->map_cells.origin[3]);
  }
  // The served cells count as usable while the scroll has moved at most 16 pixels from where they
  // were served, and when there is at least one whole tile: 8 x 8 pixels at 4 bits are 32 bytes.
  const bool bg1on = !sw.cut && cells_ok && cap->regs_valid != 0 && cap->bg1_tiles.size() >= 32 && lead_x >= -16 &&
                     lead_x <= 16 && lead_y >= -16 && lead_y <= 16;
  Bg1MapInputs in;
  in.codes = codes;
  in.w = w;
  in.h = h;
  // With a cell origin of 100, a lead of 3 and screen_x 20 the offset is 83, so scene column 20 is
  // BG1 map column 103.
  in.offx = (cap != nullptr ? cap->map_cells.origin[0] : 0) + lead_x - screen_x;
  in.offy = (cap != nullptr ? cap->map_cells.origin[1] : 0) + lead_y - screen_y;
  in.bg1on = bg1on;
  // The mask 12 keeps bits 2 and 3, which are the BG2 and BG3 bits that `under_light` tests by
  // layer number.
  in.light_mask = sw.under_light && cap != nullptr ? (cap->glow_layers & 12) : 0;
  in.cells = cap != nullptr ? &cap->map_cells : nullptr;
  in.rows = cells_ok ? std::clamp(cap->map_cells.rows, 0, 256) : 0;
  in.tiles = cap != nullptr ? &cap->bg1_tiles : nullptr;
  const int32_t M = in.light_mask;

  stage_timer_lap(timer, "bg1.setup");
  const uint64_t map_key = bg1_map_key(in);
  if (sw.log && bg1on && codes != nullptr) {
    long total = 0, agree = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if ((codes[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] & 15) != 1) continue;
        ++total;
        if (tile_opaque(cap->map_cells, in.rows, cap->bg1_tiles, x + in.offx, y + in.offy)) ++agree;
      }
    }
    std::fprintf(stderr, "bg1_shape: map agrees on %ld of %ld scene BG1 pixels (lead %d,%d)\n", agree, total, lead_x,
                 lead_y);
    std::fflush(stderr);
  }

  stage_timer_lap(timer, "bg1.fill");
  build_anchors(*this);
  stage_timer_lap(timer, "bg1.middles");
  // The anchor list has just been rebuilt, so the first query of this run has to sort the index
  // again; later queries share the flag and reuse that order.
  uint8_t sorted = 0;
  const std::vector<CellAnchor>& anchor_list = anchors();

  Scratch& s = scratch();
  const uint64_t key = pass_key(*this, map_key);
  bool replayed = false;
  const int hit = cache_lookup(key, s.run, n, &replayed);
  if (replayed) return;

  // The shapes.
  build_bg1_opaque_map(in, map_key);
  const std::vector<uint8_t>& map = opaque_map();
  const int stride = w + 2 * kMargin;
  const int map_rows = h + 2 * kMargin;
  s.visited.assign(map.size(), 0);
  uint32_t shape_number = 0;
  // The sun's ground direction, negated and projected to the screen, where a column is (X - Z) / 2
  // and a row (X + Z) / 4. A sun of (0.6, -0.2) gives sdx -0.4 and sdy -0.1.
  const float sdx = (sun_dz - sun_dx) * 0.5f;
  const float sdy = -(sun_dx + sun_dz) * 0.25f;
  // If a layer has the wrong size or the codes are absent, the shapes are still traced, but all
  // their pixels go to the hidden list instead of the layers.
  const bool writable = n > 0 && n == static_cast<size_t>(w) * static_cast<size_t>(h) && codes != nullptr &&
                        g_layer_xz.size() == n && g_layer_y.size() == n && g_layer_surface.size() == n &&
                        g_layer_prop.size() == n && g_layer_prop_id.size() == n;
  const bool one_foot = map_id >= 0 && map_setting(MapSettingKey::one_foot, static_cast<unsigned>(map_id));
  const int base_x = screen_x + origin_x, base_y = screen_y + origin_y;
  const zan_focus_detail::HeightSampler& sampler = height_sampler[0];
  auto ground_of = [&sampler](int c, int r) {
    return sampler.cache != nullptr && sampler.sample != nullptr ? sampler.at(c, r) : -1;
  };

  for (int my = 0; my < map_rows; ++my) {
    const int y = my - kMargin;
    for (int mx = 0; mx < stride; ++mx) {
      const int x = mx - kMargin;
      const size_t seed = static_cast<size_t>(my) * static_cast<size_t>(stride) + static_cast<size_t>(mx);
      if (s.visited[seed] || !map[seed]) continue;
      // A margin can start a shape only if the projected sun direction admits that side; with sdx
      // -0.4 the right margin does and the left does not. A rejected seed stays unvisited, so a
      // shape that reaches into the view is still traced whole, margin pixels included, from its
      // first pixel there.
      if (x >= w && !(sdx <= -0.15)) continue;
      if (x < 0 && !(sdx >= 0.15)) continue;
      if (y >= h && !(sdy <= 0.15)) continue;
      if (y < 0 && !(sdy >= -0.15)) continue;

      // Trace the shape.
      s.component.clear();
      s.stack.clear();
      // Pixels are marked when pushed, not when popped, so none can enter the stack twice through
      // different neighbours. Diagonal neighbours count as connected.
      s.visited[seed] = 1;
      s.stack.push_back(static_cast<uint32_t>(seed));
      int left = x, right = x, top = y, bottom = y;
      while (!s.stack.empty()) {
        const uint32_t p = s.stack.back();
        s.stack.pop_back();
        s.component.push_back(p);
        const int px = static_cast<int>(p % static_cast<uint32_t>(stride)), py = static_cast<int>(p / static_cast<uint32_t>(stride));
        left = std::min(left, px - kMargin);
        right = std::max(right, px - kMargin);
        top = std::min(top, py - kMargin);
        bottom = std::max(bottom, py - kMargin);
        for (int dy = -1; dy <= 1; ++dy) {
          const int qy = py + dy;
          if (qy < 0 || qy >= map_rows) continue;
          for (int dx = -1; dx <= 1; ++dx) {
            const int qx = px + dx;
            if ((dx == 0 && dy == 0) || qx < 0 || qx >= stride) continue;
            const size_t q = static_cast<size_t>(qy) * static_cast<size_t>(stride) + static_cast<size_t>(qx);
            if (s.visited[q] || !map[q]) continue;
            s.visited[q] = 1;
            s.stack.push_back(static_cast<uint32_t>(q));
          }
        }
      }

      // Row statistics.
      const int rows = bottom - top + 1;
      const int box_w = right - left + 1;
      // The extreme start values never survive to the width sums: a connected shape moves at most
      // one row per step, so each row from top to bottom holds a pixel.
      s.spans.assign(static_cast<size_t>(rows), RowSpan{INT32_MAX, INT32_MIN, 0});
      s.mask.assign(static_cast<size_t>(rows) * static_cast<size_t>(box_w), 0);
      s.lowest.assign(static_cast<size_t>(box_w), -1);
      for (uint32_t p : s.component) {
        const int px = static_cast<int>(p % static_cast<uint32_t>(stride)) - kMargin;
        const int py = static_cast<int>(p / static_cast<uint32_t>(stride)) - kMargin;
        RowSpan& span = s.spans[static_cast<size_t>(py - top)];
        span.left = std::min(span.left, px);
        span.right = std::max(span.right, px);
        span.count += 1;
        s.mask[static_cast<size_t>(py - top) * static_cast<size_t>(box_w) + static_cast<size_t>(px - left)] = 1;
        int32_t& low = s.lowest[static_cast<size_t>(px - left)];
        low = std::max(low, py);
      }
      int solid = 0, widest = 0;
      for (const RowSpan& span : s.spans) {
        const int width_of_row = span.right - span.left + 1;
        if (span.count == width_of_row) ++solid;
        widest = std::max(widest, width_of_row);
      }
      // A plain solid bar, widest at its foot, is the map's art (a ledge or
      // a board), not a standing prop.
      const RowSpan& last = s.spans.back();
      // A skipped bar, such as 5 unbroken rows whose last is the widest, stays marked as visited
      // and uses up no shape number.
      if (rows >= 3 && rows <= 12 && solid == rows && last.right - last.left + 1 == widest) continue;

      // Feet among the anchors under the shape.
      s.feet.clear();
      for (uint32_t at : bg1_anchors_between(sorted, left - 2, right + 2)) {
        const CellAnchor& a = anchor_list[at];
        if (a.sy < top || a.sy > bottom + 4) continue;
        // The window is 7 columns by 8 rows, from 6 rows above the anchor to 1 below, clipped to
        // the box so that the mask index stays in range.
        const int c0 = std::max(a.sx - 3, left), c1 = std::min(a.sx + 3, right);
        if (c0 > c1) continue;
        const int r0 = std::max(a.sy - 6, top), r1 = std::min(a.sy + 1, bottom);
        int count = 0;
        for (int r = r0; r <= r1; ++r)
          for (int c = c0; c <= c1; ++c)
            count += s.mask[static_cast<size_t>(r - top) * static_cast<size_t>(box_w) + static_cast<size_t>(c - left)];
        int32_t low = -1;
        for (int c = std::max(a.sx - 2, left); c <= std::min(a.sx + 2, right); ++c)
          low = std::max(low, s.lowest[static_cast<size_t>(c - left)]);
        // At least 3 shape pixels must lie in the window, and the shape must end near the anchor:
        // for an anchor on row 100, the lowest row within 2 columns has to be 96 to 105.
        if (count < 3 || low < a.sy - 4 || low > a.sy + 5) continue;
        const ShapeFoot foot = foot_of(a, low);
        bool near = false;
        // Candidates within 5 columns of each other share one foot, the one lowest on the screen.
        // A candidate between two feet can replace both; the merge after the sort then drops the
        // duplicate.
        for (ShapeFoot& f : s.feet) {
          if (std::abs(f.sx - foot.sx) > 5) continue;
          near = true;
          if (foot.sy > f.sy) f = foot;
        }
        if (!near) s.feet.push_back(foot);
      }
      std::stable_sort(s.feet.begin(), s.feet.end(), [](const ShapeFoot& a, const ShapeFoot& b) { return a.sx < b.sx; });
      // Neighbours up to 19 columns apart whose bottoms differ by at most 2 rows become one foot.
      // The index stays put after an erase, so the merged foot is compared with the next one too.
      for (size_t i = 1; i < s.feet.size();) {
        ShapeFoot& l = s.feet[i - 1];
        const ShapeFoot& r = s.feet[i];
        if (r.sx - l.sx <= 19 && std::abs(r.bottom - l.bottom) <= 2) {
          // The foot whose bottom is closest to 4 rows under its anchor wins: bottom 104 on row
          // 100 scores 0 and beats bottom 105 on row 96, which scores 5. The copy must precede the
          // erase, which ends the reference `r`.
          if (std::abs(r.bottom - r.sy - 4) < std::abs(l.bottom - l.sy - 4)) l = r;
          s.feet.erase(s.feet.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
          ++i;
        }
      }

      float cx = 0.0f, by = 0.0f;
      if (s.feet.empty()) {
        // The ground under the middle of the shape's foot rows.
        double sum = 0.0;
        long count = 0;
        // Averages the pixel centres of the two lowest rows. The bottom row has at least one
        // pixel, so the count cannot be zero.
        for (uint32_t p : s.component) {
          const int py = static_cast<int>(p / static_cast<uint32_t>(stride)) - kMargin;
          if (py < bottom - 1) continue;
          sum += static_cast<double>(static_cast<int>(p % static_cast<uint32_t>(stride)) - kMargin) + 0.5;
          ++count;
        }
        cx = static_cast<float>(sum / static_cast<double>(count));
        by = static_cast<float>(bottom + 1);
        // Each level puts this screen point on a different cell: a is X - Z and b is X + Z, and 8
        // screen rows make one level. The first cell whose ground equals the tried level wins, so
        // the highest one is taken. At 16 rows below the base and level 2, a = 0 and b = 128 give
        // cell (2, 2).
        for (int g = 63; g >= -16; --g) {
          const float a = (cx - static_cast<float>(base_x)) * 2.0f;
          const float b = (by - static_cast<float>(base_y) + 8.0f * static_cast<float>(g)) * 4.0f;
          const int col = static_cast<int>(std::floor((a + b) / 64.0f));
          const int row = static_cast<int>(std::floor((b - a) / 64.0f));
          if (col < -32 || col > 63 || row < -32 || row > 63) continue;
          if (ground_of(col, row) != g) continue;
          s.feet.push_back(ShapeFoot{static_cast<int32_t>(cx), static_cast<int32_t>(by), col, row, g,
                                     static_cast<int32_t>(std::lround(b)), 0});
          break;
        }
      }
      if (s.feet.empty()) {
        // The nearest anchor within 12 pixels.
        const int ix = static_cast<int>(cx), iy = static_cast<int>(by);
        // Squared distances are compared, and 145 with a strict test admits up to 144, which is
        // exactly 12 pixels.
        long best = 145;
        int chosen = -1;
        for (uint32_t at : bg1_anchors_between(sorted, ix - 12, ix + 12)) {
          const CellAnchor& a = anchor_list[at];
          const long d = static_cast<long>(a.sx - ix) * (a.sx - ix) + static_cast<long>(a.sy - iy) * (a.sy - iy);
          if (d < best) {
            best = d;
            chosen = static_cast<int>(at);
          }
        }
        if (chosen >= 0) s.feet.push_back(foot_of(anchor_list[static_cast<size_t>(chosen)], 0));
      }

      if (sw.log) {
        std::fprintf(stderr, "bg1_shape: n %zu box %d,%d-%d,%d feet", s.component.size(), left, top, right, bottom);
        for (const ShapeFoot& f : s.feet) std::fprintf(stderr, " %d,%d@%d,%d h%d", f.sx, f.sy, f.col, f.row, f.ground);
        std::fputs("\n", stderr);
        std::fflush(stderr);
      }
      // A shape without a foot has no depth to give, so it writes nothing, hides nothing and takes
      // no number.
      if (s.feet.empty()) continue;

      if (one_foot && s.feet.size() > 1) {
        const int middle = (left + right + 1) / 2;
        size_t best = 0;
        // The strict comparison leaves a tie with the leftmost foot, since the feet are sorted by
        // column.
        for (size_t i = 1; i < s.feet.size(); ++i)
          if (std::abs(s.feet[i].sx - middle) < std::abs(s.feet[best].sx - middle)) best = i;
        const ShapeFoot keep = s.feet[best];
        s.feet.assign(1, keep);
      }

      // Cell marks: a mostly solid shape narrowing to its top (a creature,
      // a flame) stands on nothing the units would walk round.
      const int k = rows >= 6 ? rows / 3 : 1;
      long top_width = 0;
      for (int r = 0; r < k; ++r) top_width += s.spans[static_cast<size_t>(r)].right - s.spans[static_cast<size_t>(r)].left + 1;
      const bool narrows = 4L * solid >= 3L * rows && 20L * top_width < 11L * k * widest;
      if (!narrows && map_id != kNoFootMarksMap) {
        for (const ShapeFoot& f : s.feet) {
          const int32_t cell = cell_index(f.col, f.row);
          g_cell_prop_flag[static_cast<size_t>(cell)] = 1;
          // Recorded beside the pixel writes, because a replay skips this code and needs the cells
          // to set the same marks.
          s.run.cells.push_back(cell);
        }
      }

      // The pixels.
      const uint32_t number = shape_number++;
      for (uint32_t p : s.component) {
        const int px = static_cast<int>(p % static_cast<uint32_t>(stride)) - kMargin;
        const int py = static_cast<int>(p / static_cast<uint32_t>(stride)) - kMargin;
        const ShapeFoot* foot = nullptr;
        // Feet more than 2 rows above the pixel are passed over, then the nearest by column wins
        // and a tie goes to the lower foot. This splits a wide shape into one card per foot.
        for (const ShapeFoot& f : s.feet) {
          if (f.sy < py - 2) continue;
          if (foot == nullptr || std::abs(px - f.sx) < std::abs(px - foot->sx) ||
              (std::abs(px - f.sx) == std::abs(px - foot->sx) && f.sy > foot->sy))
            foot = &f;
        }
        // Pixels hanging below all the feet take the nearest by rows plus columns; the feet are
        // not empty here, so a foot is always found.
        if (foot == nullptr) {
          for (const ShapeFoot& f : s.feet) {
            if (foot == nullptr ||
                std::abs(py - f.sy) + std::abs(px - f.sx) < std::abs(py - foot->sy) + std::abs(px - foot->sx))
              foot = &f;
          }
        }
        const int32_t cell = cell_index(foot->col, foot->row);
        const int32_t height_units = 16 * foot->ground;
        bool shown = false;
        if (writable && px >= 0 && px < w && py >= 0 && py < h) {
          const size_t i = static_cast<size_t>(py) * static_cast<size_t>(w) + static_cast<size_t>(px);
          if (codes_decide(codes[i], M)) {
            g_layer_xz[i] = foot->depth;
            g_layer_y[i] = height_units;
            g_layer_surface[i] = 2;
            g_layer_prop[i] = 0;
            // The prop id is the foot's cell, not the shape number, which has its own layer;
            // shapes on the same cell therefore share an id.
            g_layer_prop_id[i] = static_cast<uint32_t>(cell);
            g_layer_bg1_shape[i] = number;
            s.run.writes.push_back(ShapePixelWrite{static_cast<int32_t>(i), foot->depth, height_units, cell,
                                                   static_cast<int32_t>(number)});
            shown = true;
          }
        }
        // Covered pixels and those outside the view end up here with their own coordinates, which
        // may be negative or beyond the view's size.
        if (!shown)
          g_hidden_prop_pixels.push_back(
              HiddenPropPixel{static_cast<int32_t>(number), cell, px, py, foot->depth, height_units});
      }
    }
  }

  cache_finish(key, hit, s.run);
}

}  // namespace zan_focus_detail

}  // namespace zan
