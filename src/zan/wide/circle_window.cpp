// The spell-circle window fitted from the game's HBlank WIN0H table, and
// the smooth opening and closing of the game's dialog boxes on BG3.
//
// Reads the console bus (DMA0 set-up, the work-RAM table, the box
// descriptor), the frame's I/O view and VRAM and the UI shift tables of
// ws_state.h; writes the fit and the box animation state. Guest thread only.
#include "zan/wide/circle_window.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace zan {

// Holds two separate mechanisms. `circle_window_fit` recovers a circle from the per-line window
// table, so that edges can be computed beyond what a table byte holds, and keeps the last good fit
// for `take_circle_window`. `box_anim_update` runs once a frame, classifies the frame tiles on
// BG3, and derives a phase, a step and two pixel rectangles. `box_anim_source` and
// `box_anim_touches_line` only read that result, so the update has to come before them in a frame.
int g_box_anim_phase = 0;
int g_box_anim_step = 0;

namespace {

constexpr uint32_t kDma0Source = gba::kIoBase + gba::kDma0sad;
constexpr uint32_t kDma0Destination = gba::kIoBase + gba::kDma0dad;
constexpr uint32_t kDma0Control = gba::kIoBase + gba::kDma0cntH;
constexpr uint32_t kWin0h = gba::kIoBase + gba::kWin0h;
// The entries take 318 bytes. `refit` accepts sources below offset 0x3FE00 of work RAM, so its
// reads end before offset 0x40000.
constexpr int kTableLines = 159;
constexpr int kMinPoints = 8;

struct CircleFit {
  int state = 0;  // 0 none, 1 fitted, 2 full width
  double cx = 0, cy = 0, r2 = 0;
  int last_line = INT_MAX;  // the first call refits
  float record[3] = {};
  // Counts successful fits, 0 meaning none yet. A failed refit leaves this and `record` alone, so
  // the last good circle stays readable.
  int serial = 0;
};
CircleFit g_fit;

struct Switches {
  bool read = false;
  bool no_circle = false;
  int mode = 2;  // the answer on fitted lines
  bool box_log = false;
};
Switches g_switches;

const Switches& switches() {
  if (!g_switches.read) {
    g_switches.no_circle = env_switch("ZAN_NO_CIRCLE_WINDOW", EnvSwitch::OnWhenSet);
    g_switches.mode = env_switch("ZAN_CIRCLE_WINDOW_MARGINS", EnvSwitch::OnWhenSet) ? 1 : 2;
    g_switches.box_log = env_switch("ZAN_BOX_ANIM_LOG", EnvSwitch::OnUnlessLeadingZero);
    g_switches.read = true;
  }
  return g_switches;
}

// Algebraic least squares: x^2 + y^2 + D x + E y + F = 0 over the points.
bool fit_points(const int (*points)[2], int n, double* cx, double* cy, double* r2) {
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxz = 0, syz = 0, sz = 0;
  for (int i = 0; i < n; ++i) {
    const double x = points[i][0], y = points[i][1], z = x * x + y * y;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    sxz += x * z;
    syz += y * z;
    sz += z;
  }
  // [sxx sxy sx; sxy syy sy; sx sy n] (D E F) = -(sxz syz sz)
  const double a[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, static_cast<double>(n)}};
  const double b[3] = {-sxz, -syz, -sz};
  auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(a);
  // Points on one line make the determinant vanish. The outputs are then left untouched.
  if (std::fabs(d) <= 1e-6) return false;
  double solved[3];
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = c == k ? b[r] : a[r][c];
    // Cramer's rule: column k gives way to the right-hand side. For a circle of radius 5 around
    // (3, 0), D = -6, E = 0 and F = -16, which gives cx = 3 and r2 = 9 + 16 = 25.
    solved[k] = det(m) / d;
  }
  *cx = -solved[0] / 2;
  *cy = -solved[1] / 2;
  *r2 = *cx * *cx + *cy * *cy - solved[2];
  return true;
}

void refit() {
  CircleFit& f = g_fit;
  // Cleared first, so each early return below means no window.
  f.state = 0;
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const uint32_t source = bus->read32(kDma0Source);
  const uint32_t destination = bus->read32(kDma0Destination);
  // Mask 0xB000 covers the enable bit and the two start-timing bits. The unsigned subtraction in
  // the test below also rejects sources under 0x02000000, because they wrap to large values.
  const uint16_t control = bus->read16(kDma0Control);
  // Enabled, HBlank start, from work RAM into WIN0H.
  if (destination != kWin0h || (control & 0xB000) != 0xA000 || source - 0x02000000u >= 0x3FE00u) return;
  int points[2 * kTableLines][2];
  int n = 0, full = 0, bad = 0;
  auto add = [&](int x, int y) {
    points[n][0] = x;
    points[n][1] = y;
    ++n;
  };
  for (int i = 0; i < kTableLines; ++i) {
    const uint16_t entry = bus->read16(source + 2 * static_cast<uint32_t>(i));
    // Entry i belongs to line i - 2, so the points span lines -2 to 156.
    const int left = entry >> 8, right = entry & 0xFF, line = i - 2;
    // Empty or off-screen spans give no points. They don't prevent a circle fit, but a single one
    // rules out the full-width state.
    if (left >= right || left >= 240) {
      ++bad;
    } else if (left == 0) {
      // A left edge of 0 may be the screen's clipping and not the circle, so only the right edge
      // can become a point. An entry of 0x00F0 counts as full and also adds x = 240.
      if (right >= 240) ++full;
      if (right < 250) add(right, line);
    } else {
      add(left, line);
      if (right < 250) add(right, line);
    }
  }
  if (n >= kMinPoints) {
    double cx = 0, cy = 0, r2 = 0;
    // Accepts radii between 4 and 2000 pixels, both exclusive.
    if (fit_points(points, n, &cx, &cy, &r2) && r2 > 16 && r2 < 4000000) {
      f.state = 1;
      f.cx = cx;
      f.cy = cy;
      f.r2 = r2;
      f.record[0] = static_cast<float>(cx);
      f.record[1] = static_cast<float>(cy);
      f.record[2] = static_cast<float>(std::sqrt(r2));
      ++f.serial;
      return;
    }
  }
  // A table open over the whole screen: its right edges (240) are points on
  // one vertical line, which no circle fits.
  if (full > 80 && bad == 0) f.state = 2;
}

// --- Smooth boxes ---

struct BoxAnim {
  // 0 no frame tiles, 1 a strip four columns wide and two rows high, 2 a strip of full width, 3
  // the whole box, 4 anything else or an update that stopped early.
  int seen = 0;
  // Inclusive tile coordinates, border included; `rects` holds pixels with exclusive ends.
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0, anchor = 0;
  BoxAnimRects rects{};
  int ox = 0, oy = 0;
  bool updated = false;
  uint32_t last_frame = 0;
  // What the log printed last.
  bool logged = false;
  int logged_desc[4] = {};
  int logged_bounds[4] = {};
};
BoxAnim g_box;

struct FrameTiles {
  bool found = false;
  int c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

bool frame_tile(uint16_t entry) {
  const unsigned tile = entry & 0x3FFu;
  return tile >= 25 && tile <= 32;
}

FrameTiles find_frame_tiles(uint16_t bgcnt, int first_column, int last_column) {
  FrameTiles t;
  for (int r = 0; r < 32; ++r)
    for (int c = first_column; c <= last_column; ++c) {
      if (!frame_tile(ws_map_entry(bgcnt, c, r))) continue;
      // Rows are scanned downwards, so the first hit already fixes `r0`; the other three bounds
      // can still grow.
      if (!t.found) {
        t = FrameTiles{true, c, c, r, r};
        continue;
      }
      t.c0 = std::min(t.c0, c);
      t.c1 = std::max(t.c1, c);
      t.r1 = std::max(t.r1, r);
    }
  return t;
}

uint16_t io16(uint32_t offset) { return static_cast<uint16_t>(g_ws_io[offset] | (g_ws_io[offset + 1] << 8)); }

void stop() { g_box_anim_phase = 0; }

// Opening runs 0, 1, 2, 3 in `seen` and gives phases 1 then 2; closing runs 3, 2, 1, 0 and gives 3
// then 4. A strip that stays the same keeps its phase. After a 4 nothing starts until a known
// transition appears, so a box first met halfway is not animated.
int new_phase(int seen, int prev, int phase) {
  if (seen == 1) {
    if (prev == 0) return 1;
    if (prev == 2) return 4;
    return phase == 1 || phase == 4 ? phase : 0;
  }
  if (seen == 2) {
    if (prev == 1) return 2;
    if (prev == 3) return 3;
    return phase == 2 || phase == 3 ? phase : 0;
  }
  return 0;
}

// The first min(n/2, 8) and last min(n - n/2, 8) pixels of the span map to
// the source's ends; those between repeat the source's middle.
int slice(int at, int d0, int d1, int s0, int s1, int start, int period) {
  const int n = d1 - d0, head = std::min(n / 2, 8), tail = std::min(n - n / 2, 8), i = at - d0;
  if (i < head) return s0 + i;
  if (i >= n - tail) return s1 - (d1 - at);
  // Reached only for spans over 16 pixels, where `head` is 8, so `i - start` can't be negative.
  // With start 6 and period 4, offsets 8, 9, 10 read source rows 8, 9, 6.
  return s0 + start + (i - start) % period;
}

}  // namespace

int32_t circle_window_fit(int32_t first, int32_t line, int32_t* x0, int32_t* x1) {
  const Switches& sw = switches();
  if (sw.no_circle || first != 0) return 0;
  CircleFit& f = g_fit;
  // A line that doesn't advance is taken as a new frame. Callers should ask in ascending order,
  // since repeating a line reads the whole table again.
  if (line <= f.last_line) refit();
  f.last_line = line;
  if (f.state == 0) return 0;
  if (f.state == 2) {
    if (x0) *x0 = -4096;
    if (x1) *x1 = 4096;
    return 1;
  }
  const double dy = line - f.cy, c = f.r2 - dy * dy;
  int32_t left = 0, right = 0;
  if (c > 0) {
    const double half = std::sqrt(c);
    left = static_cast<int32_t>(std::lround(f.cx - half));
    right = static_cast<int32_t>(std::lround(f.cx + half));
  }
  if (x0) *x0 = left;
  if (x1) *x1 = right;
  return sw.mode;
}

bool circle_fit_latest(float record[3], int* serial) {
  if (g_fit.serial == 0) return false;
  if (record) std::copy(g_fit.record, g_fit.record + 3, record);
  if (serial) *serial = g_fit.serial;
  return true;
}

namespace {
int g_last_taken_serial = 0;
}  // namespace

bool take_circle_window(float* record) {
  float fit[3];
  int serial = 0;
  if (!circle_fit_latest(fit, &serial) || serial == g_last_taken_serial) return false;
  // Marks the fit as taken even when `record` is null, so each serial is handed out once.
  g_last_taken_serial = serial;
  if (record) std::copy(fit, fit + 3, record);
  return true;
}

void box_anim_update() {
  BoxAnim& b = g_box;
  // A second run in the same frame would advance the step twice and compare `seen` with itself.
  // `updated` lets the very first call through whatever the serial.
  if (b.updated && g_ws_frame_serial == b.last_frame) return;
  b.updated = true;
  b.last_frame = g_ws_frame_serial;
  const int prev = b.seen;
  // Stays in place if the update stops early, so the next frame can't mistake older tiles for a
  // transition.
  b.seen = 4;

  gba::GbaBus* bus = current_bus();
  if (!bus || !g_ws_io || !feature_flag(FeatureFlag::smooth_boxes)) return stop();
  const uint8_t* ewram = bus->ewram;
  const uint8_t* pp = ewram + rel::kBoxBlockPointerEwram;
  const uint32_t p = static_cast<uint32_t>(pp[0] | pp[1] << 8 | pp[2] << 16) | static_cast<uint32_t>(pp[3]) << 24;
  // Keeps the four descriptor bytes inside work RAM before the pointer becomes an offset into
  // `ewram`.
  if (p < 0x02000000u || p > 0x0203FFFFu - (rel::kBoxDescriptorOffset + 4)) return stop();
  const uint8_t* desc = ewram + (p - 0x02000000u) + rel::kBoxDescriptorOffset;
  const int x0 = desc[0], w = desc[1], mid = desc[2], h = desc[3];
  // `w` and `h` count the inside only; the border adds one tile on each side, so x0 = 2 and w = 26
  // give x1 = 29.
  const int x1 = x0 + w + 1;
  if (w < 2 || h < 2 || x1 > 31 || mid - h / 2 < 0) return stop();

  const uint16_t bg3cnt = io16(gba::kBg3cnt);
  const FrameTiles t = find_frame_tiles(bg3cnt, x0, x1);
  const Switches& sw = switches();
  if (sw.box_log) {
    const FrameTiles all = find_frame_tiles(bg3cnt, 0, 31);
    const int d[4] = {x0, w, mid, h}, bounds[4] = {all.c0, all.r0, all.c1, all.r1};
    if (!b.logged || !std::equal(d, d + 4, b.logged_desc) || !std::equal(bounds, bounds + 4, b.logged_bounds)) {
      b.logged = true;
      std::copy(d, d + 4, b.logged_desc);
      std::copy(bounds, bounds + 4, b.logged_bounds);
      std::fprintf(stderr, "box_anim: frame %lu desc %d %d %d %d, BG3 frame tiles %d,%d..%d,%d\n",
                   static_cast<unsigned long>(g_ws_frame_serial), x0, w, mid, h, all.c0, all.r0, all.c1, all.r1);
    }
  }

  // The anchor is the upper row of the two-row strip. A whole box with h = 4 on rows 14 to 19
  // gives 14 + 2 = 16, the row its strip uses. With neither shape visible, a running animation
  // keeps its anchor so the box doesn't jump.
  int a;
  if (t.found && t.r1 - t.r0 == 1)
    a = t.r0;
  else if (t.found && t.r1 - t.r0 == h + 1)
    a = t.r0 + h / 2;
  else
    a = g_box_anim_phase != 0 ? b.anchor : mid;
  const int y0 = a - h / 2, y1 = y0 + h + 1;
  if (y0 < 0 || y1 > 31) return stop();

  // The full-width test comes before the four-column one, so a box with w = 2, whose full width is
  // four columns, counts as 2.
  int seen;
  if (!t.found)
    seen = 0;
  else if (t.c0 == x0 && t.c1 == x1 && t.r0 == y0 && t.r1 == y1)
    seen = 3;
  else if (t.c0 == x0 && t.c1 == x1 && t.r0 == a && t.r1 == a + 1)
    seen = 2;
  else if (t.r0 == a && t.r1 == a + 1 && t.c1 - t.c0 == 3)
    seen = 1;
  else
    seen = 4;
  b.seen = seen;

  const int phase = new_phase(seen, prev, g_box_anim_phase);
  // The step restarts with each phase; the sizes below clamp it, so a phase that lasts longer
  // holds its last size.
  g_box_anim_step = phase != g_box_anim_phase ? 0 : g_box_anim_step + 1;
  if (sw.box_log && phase != g_box_anim_phase)
    std::fprintf(stderr, "box_anim: frame %lu phase %d (box %d,%d..%d,%d mid %d)\n",
                 static_cast<unsigned long>(g_ws_frame_serial), phase, x0, y0, x1, y1, mid);
  g_box_anim_phase = phase;
  b.x0 = x0;
  b.x1 = x1;
  b.y0 = y0;
  b.y1 = y1;
  b.anchor = a;
  if (phase == 0) return;

  BoxAnimRects& r = b.rects;
  r.sx0 = t.c0 * 8;
  r.sx1 = t.c1 * 8 + 8;
  r.sy0 = t.r0 * 8;
  r.sy1 = t.r1 * 8 + 8;
  const float full_w = static_cast<float>((x1 - x0) * 8 + 8), full_h = static_cast<float>((y1 - y0) * 8 + 8);
  const int k = g_box_anim_step;
  int width = 0, height = 0, top = 0;
  switch (phase) {
    case 1:
      // Grows from 32 pixels: for a full width of 224, step 0 gives 70 and step 3 gives 186. The
      // full width arrives with phase 2.
      width = static_cast<int>(std::lroundf((std::min(k, 3) + 1) / 5.0f * (full_w - 32))) + 32;
      height = 16;
      top = -8;
      break;
    case 2:
      width = static_cast<int>(full_w);
      height = static_cast<int>(std::lroundf((std::min(k, 4) + 1) / 6.0f * (full_h - 16))) + 16;
      top = -height / 2;
      break;
    case 3:
      width = static_cast<int>(full_w);
      // Shrinks towards the 16-pixel strip: a full height of 48 gives 42 at step 0 and 22 at step
      // 3.
      height = static_cast<int>(full_h) - static_cast<int>(std::lroundf((std::min(k, 3) + 1) / 5.0f * (full_h - 16)));
      top = -height / 2;
      break;
    default:
      width = static_cast<int>(full_w) - static_cast<int>(std::lroundf((std::min(k, 3) + 1) / 5.0f * full_w));
      height = 16;
      top = -8;
      break;
  }
  // Four times the sum of first and exclusive last column is the centre in pixels: columns 2 to 29
  // give 128, so a width of 70 spans 93 to 163.
  r.dx0 = (x0 + x1 + 1) * 4 - width / 2;
  r.dx1 = r.dx0 + width;
  r.dy0 = (y0 + y1 + 1) * 4 + top;
  r.dy1 = r.dy0 + height;

  b.ox = b.oy = 0;
  // The shift is looked up at the frame's top-left tile and applied to the whole box; the bounds
  // keep the lookup within the 30 by 20 tile screen.
  if (g_ws_hud_anchor && g_ws_ui_shift_valid && t.r0 < 20 && t.c0 < 30 && g_ws_ui_occupied[1][t.r0][t.c0]) {
    b.ox = g_ws_ui_hshift[1][t.r0][t.c0];
    b.oy = g_ws_ui_vshift[1][t.r0][t.c0];
  }
}

int box_anim_source(int view_x, int line, int* source_x, int* source_y) {
  if (g_box_anim_phase == 0) return 0;
  const BoxAnimRects& r = g_box.rects;
  const int u = view_x - g_ws_left - g_box.ox, v = line - g_box.oy;
  // The drawn rectangle is tested first because it can overlap the game's own strip. What remains
  // of that strip answers -1, and pixels outside both answer 0. Source coordinates come back
  // without the left margin or the box shift.
  if (u >= r.dx0 && u < r.dx1 && v >= r.dy0 && v < r.dy1) {
    if (source_x) *source_x = slice(u, r.dx0, r.dx1, r.sx0, r.sx1, 8, 8);
    if (source_y) *source_y = slice(v, r.dy0, r.dy1, r.sy0, r.sy1, 6, 4);
    return 1;
  }
  if (u >= r.sx0 && u < r.sx1 && v >= r.sy0 && v < r.sy1) return -1;
  return 0;
}

bool box_anim_touches_line(int line) {
  if (g_box_anim_phase == 0) return false;
  const BoxAnimRects& r = g_box.rects;
  const int v = line - g_box.oy;
  // Lines of the game's own strip count too, since `box_anim_source` answers -1 there even where
  // nothing is drawn.
  return (v >= r.dy0 && v < r.dy1) || (v >= r.sy0 && v < r.sy1);
}

// Doesn't check the phase: after an animation ends these are still its last rectangles.
BoxAnimRects box_anim_rects() { return g_box.rects; }

void circle_window_reset_for_tests() {
  g_fit = CircleFit{};
  g_last_taken_serial = 0;
  g_box = BoxAnim{};
  g_switches = Switches{};
  g_box_anim_phase = 0;
  g_box_anim_step = 0;
}

}  // namespace zan
