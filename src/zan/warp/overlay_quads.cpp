// The game's window light and HUD glow as coloured quads over the scene,
// appended to the weather mesh. The window light's two shapes (per game
// line, or fitted circles) become one-row quads across the whole view,
// optionally placed in the scene at their anchor so they follow the camera;
// the HUD glow's runs of pixels become quads with the glow colour, repeated
// scaled about the HUD centre when the HUD is stretched. Quads go to the
// plain (blended) group or to the second, additive group that follows it.
#include "zan/warp/overlay_quads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Builds extra quads in the shared g_overlay vectors and hands them back through WarpOutput.
// add_overlay_quads first copies the weather mesh in, so later vertex numbers continue from its
// end. It then places the window, cuts each view row into light quads, and merges glow pixels into
// quads that use the same placement when the window is placed. Both painters emit through
// add_light_quad, which keeps the second group's indices in a list of their own. That list is
// joined on last, once no more plain indices can arrive. The output pointers refer to these
// vectors, so they hold only until the vectors next change.
struct OverlaySwitches {
  float glow_alpha = 0.75f;
  bool fixed = false;
};

const OverlaySwitches& switches() {
  static EnvOnce<OverlaySwitches> once;
  return once.get([] {
    OverlaySwitches s;
    // A setting outside 0 to 1 is pulled to the nearer end, so 1.5 acts as 1.
    s.glow_alpha = std::clamp(static_cast<float>(env_double("ZAN_HUD_GLOW_ALPHA", 0.75)), 0.0f, 1.0f);
    s.fixed = env_switch("ZAN_WINDOW_LIGHT_FIXED", EnvSwitch::OnWhenSet);
    return s;
  });
}

uint32_t rgba(int r, int g, int b, int a) {
  // Clamping keeps an oversized channel from spilling into its neighbour's byte: rgba(300, 0, 0,
  // 255) gives 0xFF0000FF.
  const auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(r) | c(g) << 8 | c(b) << 16 | c(a) << 24;
}

// Where game-screen points land in the view: (c + gx - ax) f + anchor_x.
struct Placement {
  // With these defaults a point lands at c + gx, centred but not moved or scaled. f must stay
  // above zero, because line_at_row divides by it and needs rows to grow with the line number.
  float ax = 0.0f, ay = 0.0f, f = 1.0f, anchor_x = 0.0f, anchor_y = 0.0f;
  float x(float c, float gx) const { return (c + gx - ax) * f + anchor_x; }
  float y(float j, float gy) const { return (j + gy - ay) * f + anchor_y; }
};

// Finds where the window's anchor lands under the camera and how much the shape grows there. An
// unplaced window, a flat camera and the fixed switch all end up at c + gx with scale 1.
Placement place_window(const ScenePixels& s, int width, int height, const OverlayCam& cam, float gx, float gy) {
  Placement p;
  if (!s.window_placed) return p;
  p.ax = gx + s.window_anchor[0];
  p.ay = gy + s.window_anchor[1];
  // Setting the target equal to the source cancels the shift, so returning early below leaves the
  // shape where the game drew it.
  p.anchor_x = p.ax;
  p.anchor_y = p.ay;
  if (cam.flat || switches().fixed) return p;
  // The ground under the anchor.
  float o = cam.yref;
  // Searches up to 48 rows down from the anchor for the first pixel with surface 1 and no lift.
  // Each row stepped down adds 2 to the height found: a hit at k = 3 with y = 10 gives o = 16.
  // Without a hit, cam.yref stands in.
  if (s.surface && s.y && width > 0 && height > 0) {
    const int column = std::clamp(static_cast<int>(p.ax + static_cast<float>(cam.view_x)), 0, width - 1);
    const int first = std::max(0, static_cast<int>(p.ay + static_cast<float>(cam.view_y)));
    for (int k = 0; k < 48 && first + k < height; ++k) {
      const size_t i = static_cast<size_t>(first + k) * static_cast<size_t>(width) + static_cast<size_t>(column);
      if (s.surface[i] == 1 && !(s.lift && s.lift[i])) {
        o = static_cast<float>(s.y[i]) + 2.0f * static_cast<float>(k);
        break;
      }
    }
  }
  // D is the anchor's depth, worked back from its view row and ground height. The projection below
  // undoes this: with D equal to cam.dref, t is 1, and at pitch 1 and zoom 1 g comes out as the
  // starting row.
  const float D = 4.0f * (p.ay + static_cast<float>(cam.view_y) - cam.base) + 2.0f * o;
  const float d = cam.K + cam.dref - D;
  // The scale is capped at 4 once d falls to a quarter of cam.K, which also keeps the division
  // away from zero and negative distances.
  float t = d > cam.K / 4.0f ? cam.K / d : 4.0f;
  float g = (cam.dref + (D - cam.dref) * t * cam.pitch) * 0.25f + cam.base - (cam.yref + (o - cam.yref) * t) * 0.5f;
  float L = (p.ax + static_cast<float>(cam.view_x) - cam.cxp) * t + cam.cxp;
  // Zoom acts about the view's own centre, so it must follow the projection; t is multiplied as
  // well so that the shape grows with its position.
  if (cam.zoom != 1.0f) {
    L = (L - cam.cx) * cam.zoom + cam.cx;
    t *= cam.zoom;
    g = (g - cam.cy) * cam.zoom + cam.cy;
  }
  p.anchor_x = L - static_cast<float>(cam.view_x);
  p.anchor_y = g - static_cast<float>(cam.view_y);
  // Only the size is limited here; the anchor computed above keeps its full movement.
  p.f = std::clamp(t, 0.25f, 4.0f);
  return p;
}

// The game line whose band of view rows holds row r.
int line_at_row(const Placement& p, float gy, int r) {
  // Rounds a line's top edge to a row. Line j owns the rows from row_of(j) up to, but not
  // including, row_of(j + 1).
  const auto row_of = [&](int j) { return std::lround(p.y(static_cast<float>(j), gy)); };
  int j = static_cast<int>(std::floor((static_cast<float>(r) - p.anchor_y) / p.f + p.ay - gy));
  while (row_of(j) > r) --j;
  while (row_of(j + 1) <= r) ++j;
  return j;
}

// The span of a shape on game line j (view row r), in game columns.
bool shape_span(const WindowShape& w, const Placement& p, float gy, int j, int r, float* s0, float* s1) {
  if (j >= 0 && j < 160) {
    const int left = w.left[j], right = w.right[j];
    // An empty or reversed span means the shape does not cover this line.
    if (left >= right) return false;
    *s0 = static_cast<float>(left);
    *s1 = static_cast<float>(right);
    if (w.round) {
      const float dy = static_cast<float>(j) + 0.5f - w.cy;
      const float q = w.radius * w.radius - dy * dy;
      const float half = q > 0.0f ? std::sqrt(q) : 0.0f;
      if (left == 0) *s0 = std::min(0.0f, w.cx - half);
      if (right > 239) *s1 = std::max(w.cx + half, static_cast<float>(right));
    }
    return true;
  }
  // A shape that is not round has no data beyond the 160 game lines, so it ends there.
  if (!w.round) return false;
  // Off the game screen: the circle's chord at the line position of the row.
  const float line = (static_cast<float>(r) - p.anchor_y) / p.f + p.ay - gy;
  const float dy = line + 0.5f - w.cy;
  const float q = w.radius * w.radius - dy * dy;
  // Rows beyond the top or bottom of the circle have no chord; the test also stops a NaN.
  if (!(q > 0.0f)) return false;
  const float half = std::sqrt(q);
  *s0 = w.cx - half;
  *s1 = w.cx + half;
  return true;
}

void window_quads(const ScenePixels& s, const Placement& p, float gx, float gy) {
  const uint8_t* sel = s.window_select;
  // With all three selectors zero no region is painted, so the row loop can be skipped.
  if (sel[0] == 0 && sel[1] == 0 && sel[2] == 0) return;
  const int vw = s.vw;
  const uint32_t colour_a =
      rgba(s.window_colour_a[0], s.window_colour_a[1], s.window_colour_a[2], s.window_colour_a[3]);
  const uint32_t colour_b = rgba(s.window_colour_b[0], s.window_colour_b[1], s.window_colour_b[2], 255);
  for (int r = 0; r < s.vh; ++r) {
    // A shape that is off or misses this row keeps the empty span 0 to 0, which no midpoint can
    // fall into.
    float ends[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    for (int k = 0; k < 2; ++k) {
      const WindowShape& w = s.window_shapes[k];
      if (!w.on) continue;
      const int j = line_at_row(p, gy, r);
      float s0 = 0.0f, s1 = 0.0f;
      if (!shape_span(w, p, gy, j, r, &s0, &s1)) continue;
      ends[k][0] = std::clamp(static_cast<float>(std::lround(p.x(s0, gx))), 0.0f, static_cast<float>(vw));
      ends[k][1] = std::clamp(static_cast<float>(std::lround(p.x(s1, gx))), 0.0f, static_cast<float>(vw));
    }
    // Sorting the edges cuts the row into at most five pieces, each wholly inside or outside both
    // shapes. With vw 240, a first shape from 60 to 180 and no second one, the pieces are 0-60,
    // 60-180 and 180-240.
    float cuts[6] = {0.0f, ends[0][0], ends[0][1], ends[1][0], ends[1][1], static_cast<float>(vw)};
    std::sort(cuts, cuts + 6);
    int run_sel = -1;
    float run_start = 0.0f, run_end = 0.0f;
    // Emits the run collected so far. Selector 1 paints colour A and 2 paints colour B; the
    // starting -1 and selector 0 paint nothing.
    const auto finish = [&] {
      if (run_sel == 1)
        add_light_quad(run_start, static_cast<float>(r), run_end, static_cast<float>(r + 1), colour_a,
                       s.window_mode_a != 0);
      else if (run_sel == 2)
        add_light_quad(run_start, static_cast<float>(r), run_end, static_cast<float>(r + 1), colour_b, false);
    };
    for (int k = 0; k < 5; ++k) {
      const float a = cuts[k], b = cuts[k + 1];
      if (!(b > a)) continue;
      const float mid = 0.5f * (a + b);
      // Region 0 is inside the first shape, 1 inside the second only, and 2 outside both. Where
      // the shapes overlap, the first one decides.
      int region = 2;
      if (mid >= ends[0][0] && mid < ends[0][1])
        region = 0;
      else if (mid >= ends[1][0] && mid < ends[1][1])
        region = 1;
      const int sv = sel[region];
      // Neighbouring pieces with the same selector grow one quad; they always touch, because only
      // zero-width pieces are skipped.
      if (sv == run_sel) {
        run_end = b;
        continue;
      }
      finish();
      run_sel = sv;
      run_start = a;
      run_end = b;
    }
    finish();
  }
}

float hud_scale(const ScenePixels& s, float gx, float gy) {
  if (!s.hud_flags[0]) return 1.0f;
  // Staying 8 pixels inside the 240 by 160 game screen keeps the divisors below at 8 or more.
  const float hx = std::clamp(static_cast<float>(s.hud_numbers[0]), gx + 8.0f, gx + 232.0f);
  const float hy = std::clamp(static_cast<float>(s.hud_numbers[1]), gy + 8.0f, gy + 152.0f);
  const float vw = static_cast<float>(s.vw), vh = static_cast<float>(s.vh);
  // Takes the largest stretch needed for the game screen's four edges, scaled about the centre, to
  // reach the view's edges. In a 320 by 160 view with the centre at 160, 80, the sides need 160 /
  // 120 and the result is about 1.33.
  const float m =
      std::max({1.0f, (vh - hy) / (gy + 160.0f - hy), hy / (hy - gy), (vw - hx) / (gx + 240.0f - hx), hx / (hx - gx)});
  return std::min(4.0f, m);
}

void glow_quads(const ScenePixels& s, const Placement& p, bool placed, float gx, float gy) {
  const float alpha_factor = switches().glow_alpha;
  const bool under_window = s.window_on && s.window_mode_a;
  const bool solid = s.hud_flags[1] != 0;
  const float scale = hud_scale(s, gx, gy);
  const bool scaled = s.hud_flags[0] && scale > 1.01f;
  const float hx = static_cast<float>(s.hud_numbers[0]), hy = static_cast<float>(s.hud_numbers[1]);
  const int count = s.hud_glow_count;
  int i = 0;
  while (i < count) {
    GlowPoint first;
    std::memcpy(&first, &s.hud_glow[i], sizeof first);
    int len = 1;
    while (i + len < count) {
      GlowPoint next;
      std::memcpy(&next, &s.hud_glow[i + len], sizeof next);
      // A run needs points that follow each other in the list, one pixel apart on one row and
      // equal in colour.
      if (next.y != first.y || next.x != first.x + len || next.r != first.r || next.g != first.g || next.b != first.b)
        break;
      ++len;
    }
    i += len;
    const int R = first.r, G = first.g, B = first.b;
    const int m = std::max({R, G, B});
    // Black adds no glow, and m is a divisor below.
    if (m == 0) continue;
    uint32_t colour;
    if (under_window) {
      colour = rgba(R * s.window_gain / 16, G * s.window_gain / 16, B * s.window_gain / 16, 255);
    } else if (solid) {
      // Scales by sixteenths and saturates: 200 at hud_eva 8 gives 100, while 255 at 16 gives 4080
      // and so 255.
      const auto ch = [&](int v) { return v * s.hud_eva > 4079 ? 255 : v * s.hud_eva / 16; };
      colour = rgba(ch(R), ch(G), ch(B), 255);
    } else {
      // Brightness moves into alpha and the hue is stretched to full strength: (100, 50, 0) at
      // factor 0.75 becomes (255, 127, 0) with alpha 75.
      colour = rgba(R * 255 / m, G * 255 / m, B * 255 / m,
                    static_cast<int>(std::lround(static_cast<float>(m) * alpha_factor)));
    }
    float x0 = first.x, y0 = first.y, x1 = static_cast<float>(first.x + len), y1 = static_cast<float>(first.y + 1);
    if (placed) {
      // Glow points are already in view coordinates, so gx is not added as in Placement::x.
      // Rounding edges rather than sizes lets neighbouring quads meet without gaps.
      x0 = static_cast<float>(std::lround((x0 - p.ax) * p.f + p.anchor_x));
      y0 = static_cast<float>(std::lround((y0 - p.ay) * p.f + p.anchor_y));
      x1 = static_cast<float>(std::lround((x1 - p.ax) * p.f + p.anchor_x));
      y1 = static_cast<float>(std::lround((y1 - p.ay) * p.f + p.anchor_y));
      // Shrinking can round both edges to the same pixel; such a quad covers nothing and is
      // dropped.
      if (!(x1 > x0) || !(y1 > y0)) continue;
    }
    add_light_quad(x0, y0, x1, y1, colour, under_window || solid);
    if (scaled) {
      const float sx0 = hx + (x0 - hx) * scale, sy0 = hy + (y0 - hy) * scale;
      const float sx1 = hx + (x1 - hx) * scale, sy1 = hy + (y1 - hy) * scale;
      const float cx = 0.5f * (sx0 + sx1), cy = 0.5f * (sy0 + sy1);
      // The enlarged copy is drawn only where its centre leaves the game screen, so it does not
      // double the glow inside it.
      if (cx < gx || cx >= gx + 240.0f || cy < gy || cy >= gy + 160.0f)
        add_light_quad(sx0, sy0, sx1, sy1, colour, false);
    }
  }
}

}  // namespace

// Corners run clockwise from the top left on a screen whose y grows downward. The vertex number is
// taken before anything is pushed, as the indices count from it.
void add_light_quad(float x0, float y0, float x1, float y1, uint32_t colour, bool second_group) {
  const int32_t v = static_cast<int32_t>(g_overlay_rgba.size());
  const auto vertex = [&](float x, float y) {
    g_overlay_xy.push_back(x);
    g_overlay_xy.push_back(y);
    g_overlay_rgba.push_back(colour);
  };
  if (!second_group) {
    vertex(x0, y0);
    vertex(x1, y0);
    vertex(x1, y1);
    vertex(x0, y1);
    for (int32_t k : {v, v + 1, v + 2, v, v + 2, v + 3}) g_overlay_indices.push_back(k);
  } else {
    vertex(x0, y0);
    vertex(x1, y0);
    vertex(x1, y1);
    vertex(x0, y0);
    vertex(x1, y1);
    vertex(x0, y1);
    // These wait in their own list because plain quads may still be added, and the second group
    // must stay in one block.
    for (int32_t k = 0; k < 6; ++k) g_overlay_mode_indices.push_back(v + k);
  }
}

void add_overlay_quads(const ScenePixels& s, WarpOutput* out, int width, int height, const OverlayCam& cam) {
  const bool glow = s.hud_glow && s.hud_glow_count > 0 && !spell_card_lit(s);
  // Returning here leaves the weather mesh in the output untouched.
  if (!glow && !s.window_on) return;
  // 1. The weather mesh first.
  const size_t vertices =
      out->weather_xy && out->weather_rgba ? static_cast<size_t>(std::max(0, out->weather_vertex_count)) : 0;
  g_overlay_xy.assign(out->weather_xy, out->weather_xy + 2 * vertices);
  g_overlay_rgba.assign(out->weather_rgba, out->weather_rgba + vertices);
  const size_t indices = out->weather_indices ? static_cast<size_t>(std::max(0, out->weather_index_count)) : 0;
  g_overlay_indices.assign(out->weather_indices, out->weather_indices + indices);
  g_overlay_mode_indices.clear();
  // 2.
  const float gx = (static_cast<float>(s.vw) - 240.0f) * 0.5f, gy = (static_cast<float>(s.vh) - 160.0f) * 0.5f;
  // 3.
  Placement p;
  // The window is placed before the glow, which reuses p.
  if (s.window_on) {
    p = place_window(s, width, height, cam, gx, gy);
    window_quads(s, p, gx, gy);
  }
  // 4-5.
  if (glow) glow_quads(s, p, s.window_on && s.window_placed, gx, gy);
  // 6.
  out->weather_xy = g_overlay_xy.empty() ? nullptr : g_overlay_xy.data();
  out->weather_rgba = g_overlay_rgba.empty() ? nullptr : g_overlay_rgba.data();
  out->weather_vertex_count = static_cast<int32_t>(g_overlay_rgba.size());
  if (!g_overlay_mode_indices.empty()) {
    // Must be read before the insert: it is the index position where the second group begins.
    out->weather_mode_start = static_cast<int32_t>(g_overlay_indices.size());
    g_overlay_indices.insert(g_overlay_indices.end(), g_overlay_mode_indices.begin(), g_overlay_mode_indices.end());
  }
  out->weather_indices = g_overlay_indices.empty() ? nullptr : g_overlay_indices.data();
  out->weather_index_count = static_cast<int32_t>(g_overlay_indices.size());
}

}  // namespace zan
