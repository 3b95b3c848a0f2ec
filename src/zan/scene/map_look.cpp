/*
 * Picks a map's sky preset, desaturation and edge fade, and builds the per-pixel mask that fades
 * the picture out around the map's known cells. apply_map_look takes its settings from look_for
 * and hashes them with the known cells; when the hash changes it rebuilds a weight table in map
 * pixels, where squared_distance tells how deep each pixel lies inside and edge_weight turns that
 * into a weight. The table is then laid into g_edge_fade_mask at the current scroll. Table and
 * work buffers are shared globals, so two calls must not overlap.
 */
#include "zan/scene/map_look.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/scene.h"
#include "zan/scene/scene_getters.h"

namespace zan {

namespace {

struct LookSwitches {
  // -1 means not set; 0 is a real value that turns a map's own fade off in look_for.
  int edge_fade = -1;
  // -2 means not set, so that -1 can still be given to switch an oval off.
  float round_mode = -2.0f, round_fade = 0.0f, round_scale = 1.0f;
  bool sky_set = false;
  int sky = 0;
  bool desat_set = false;
  float desat = 0.0f;
  bool sprites_out = false;
};

const LookSwitches& switches() {
  static const LookSwitches s = [] {
    LookSwitches r;
    if (const char* t = env_text("ZAN_EDGE_FADE")) r.edge_fade = std::atoi(t);
    // Parts that are absent keep their defaults: "1" alone leaves the fade at 0, and
    // apply_map_look draws no oval without a fade above 0.
    if (const char* t = env_text("ZAN_EDGE_FADE_ROUND")) std::sscanf(t, "%f,%f,%f", &r.round_mode, &r.round_fade, &r.round_scale);
    if (const char* t = env_text("ZAN_SKY")) {
      r.sky_set = true;
      r.sky = std::atoi(t);
    }
    if (const char* t = env_text("ZAN_SKY_DESAT")) {
      r.desat_set = true;
      r.desat = static_cast<float>(std::atof(t));
    }
    r.sprites_out = env_switch("ZAN_EDGE_FADE_SPRITES_OUT", EnvSwitch::OnWhenSet);
    return r;
  }();
  return s;
}

// The fade table over the known cells' box, kept while its key holds.
struct FadeTable {
  uint32_t key = 0;
  std::vector<uint8_t> weights;
  // In map pixels, w wider than the known cells on each side, so left and top can be negative.
  int32_t left = 0, top = 0, width = 0, height = 0;
};
FadeTable g_table;
std::vector<uint8_t> g_inside;
std::vector<double> g_distance;

uint32_t fnv(uint32_t h, uint32_t value) { return (h ^ value) * 0x01000193u; }

// One row or column of the lower envelope of parabolas.
void transform_line(const double* f, int n, double* d, std::vector<int>& v, std::vector<double>& z) {
  // v lists the parabolas of the envelope by position, and parabola v[k] is the lowest from z[k]
  // to z[k + 1]; hence the one extra border. n must be at least 1.
  v.resize(static_cast<size_t>(n));
  z.resize(static_cast<size_t>(n) + 1);
  int k = 0;
  v[0] = 0;
  z[0] = -HUGE_VAL;
  z[1] = HUGE_VAL;
  // Where the parabolas rooted at q and p cross; q is above p, so the divisor is never 0. With f
  // zero at 3 and 1 it gives (9 - 1) / (6 - 2) = 2.
  auto meet = [&](int q, int p) {
    return ((f[q] + static_cast<double>(q) * q) - (f[p] + static_cast<double>(p) * p)) / (2.0 * q - 2.0 * p);
  };
  // A new parabola removes those it undercuts over their whole stretch. Each is added once and
  // removed at most once, so the time grows with n only.
  for (int q = 1; q < n; ++q) {
    double s = meet(q, v[k]);
    while (s <= z[k]) s = meet(q, v[--k]);  // z[0] is minus infinity: stops at 0
    ++k;
    v[k] = q;
    z[k] = s;
    z[k + 1] = HUGE_VAL;
  }
  k = 0;
  for (int q = 0; q < n; ++q) {
    while (z[k + 1] < q) ++k;
    const double dq = q - v[k];
    d[q] = dq * dq + f[v[k]];
  }
}

// Smoothstep for a in 0..1: 0.5 gives 127.5, rounded to 128. Values outside that range would not
// fit the byte.
uint8_t smooth(float a) { return static_cast<uint8_t>(std::lround(255.0f * a * a * (3.0f - 2.0f * a))); }

}  // namespace

namespace map_look_detail {

Look look_for(int map_id) {
  const LookSwitches& sw = switches();
  const int env = sw.edge_fade;
  // Without the switch the width is -1 here, which means no fade.
  Look look{0, 0.0f, env, -1.0f, 1.0f, 0.0f};
  switch (map_id) {
    case 63: look = Look{3, 0.0f, env >= 0 ? env : 32, -1.0f, 1.0f, 0.0f}; break;
    case 64: look = Look{3, 0.0f, env >= 0 ? env : 32, 1.0f, 1.05f, 120.0f}; break;
    case 89: look = Look{2, 0.35f, env >= 0 ? env : 32, -1.0f, 1.0f, 0.0f}; break;
    case 93: look = Look{4, 0.0f, env >= 0 ? env : 32, -1.0f, 1.0f, 0.0f}; break;
    case 98: look = Look{2, 0.0f, env >= 0 ? env : 0, -1.0f, 1.0f, 0.0f}; break;
    default: break;
  }
  if (sw.round_mode > -2.0f) {
    look.oval_mode = sw.round_mode;
    look.oval_fade = sw.round_fade;
    look.oval_scale = sw.round_scale;
  }
  if (sw.sky_set) look.sky_preset = std::clamp(sw.sky, 0, 4);
  if (sw.desat_set) look.sky_desat = sw.desat;
  // Clamped last, so the bounds hold for the table's values and the switch alike.
  look.sky_desat = std::clamp(look.sky_desat, 0.0f, 1.0f);
  return look;
}

void squared_distance(const uint8_t* inside, int width, int height, double* out) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // 1e9 stands for "no outside pixel met yet" and must stay above any squared distance the box can
  // hold.
  for (size_t i = 0; i < count; ++i) out[i] = inside[i] ? 1e9 : 0.0;
  std::vector<double> f(static_cast<size_t>(std::max(width, height))), d(f.size());
  std::vector<int> v;
  std::vector<double> z;
  for (int y = 0; y < height; ++y) {
    double* row = out + static_cast<size_t>(y) * width;
    transform_line(row, width, d.data(), v, z);
    // The result needs its own buffer: transform_line still reads f at earlier positions after it
    // has written d there.
    std::copy(d.begin(), d.begin() + width, row);
  }
  // The squared row distances are the starting heights for the columns, which makes the result
  // exact in two dimensions.
  for (int x = 0; x < width; ++x) {
    for (int y = 0; y < height; ++y) f[y] = out[static_cast<size_t>(y) * width + x];
    transform_line(f.data(), height, d.data(), v, z);
    for (int y = 0; y < height; ++y) out[static_cast<size_t>(y) * width + x] = d[y];
  }
}

int edge_weight(double d2, int w, bool sprites_out) {
  if (d2 <= 0.0) return sprites_out ? 255 : 0;
  // Half a pixel less, to measure to the outside pixel's border and not its centre. With w = 1 and
  // d2 = 1, d is 0.5 and the weight 128.
  const float d = static_cast<float>(std::sqrt(d2)) - 0.5f;
  if (d >= static_cast<float>(w)) return 255;
  return smooth(std::max(d, 0.0f) / static_cast<float>(w));
}

void reset_for_tests() {
  g_table = FadeTable{};
  g_edge_fade_on = false;
  g_sky_preset = 0;
  g_sky_desat = 0.0f;
}

}  // namespace map_look_detail

void apply_map_look(int width, int height, int screen_x, int screen_y, int map_id) {
  using namespace map_look_detail;
  // Cleared before the early returns, so a build without a fade does not use the last mask. The
  // sky values below are set for those builds too.
  g_edge_fade_on = false;
  const Look look = look_for(map_id);
  g_sky_preset = look.sky_preset;
  g_sky_desat = look.sky_desat;
  const FrameCapture& c = g_frame_capture;
  const int w = look.fade_width;
  if (w <= 0 || !c.map_cells_ok || !c.regs_valid || width <= 0 || height <= 0) return;
  const MapSourceCells& cells = c.map_cells;
  const int rows = std::clamp(cells.rows, 0, 256);
  // ox, oy is the map pixel that falls on the frame's (screen_x, screen_y).
  const int ox = cells.origin[0] + scroll_delta8(c.bg0_scroll[0], cells.origin[2]);
  const int oy = cells.origin[1] + scroll_delta8(c.bg0_scroll[1], cells.origin[3]);
  g_edge_fade_mask.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 255);

  const bool oval = look.oval_mode >= 0.0f && look.oval_fade > 0.0f;
  // The key must cover all that shapes the table. sprites_out is left out because it is read once
  // and cannot change.
  uint32_t key = 0x811C9DC5u;
  key = fnv(key, static_cast<uint32_t>(w + 0x10000));
  key = fnv(key, static_cast<uint32_t>(rows + 0x10000));
  key = fnv(key, static_cast<uint32_t>(static_cast<int>(look.oval_mode) + 0x10000));
  key = fnv(key, static_cast<uint32_t>(static_cast<int>(16.0f * look.oval_fade) + 0x10000));
  key = fnv(key, static_cast<uint32_t>(static_cast<int>(1000.0f * look.oval_scale) + 0x10000));
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < 128; ++col) key = fnv(key, cells.known[r][col]);
  }
  FadeTable& t = g_table;
  if (key != t.key || t.weights.empty()) {
    int c0 = 128, c1 = -1, r0 = 256, r1 = -1;
    for (int r = 0; r < rows; ++r) {
      for (int col = 0; col < 128; ++col) {
        if (!cells.known[r][col]) continue;
        c0 = std::min(c0, col);
        c1 = std::max(c1, col);
        r0 = std::min(r0, r);
        r1 = std::max(r1, r);
      }
    }
    // No known cell: no box to fade towards, so no fade this build.
    if (c1 < 0) {
      t = FadeTable{};
      return;
    }
    t.key = key;
    // A cell is 8 pixels. Columns 2 to 4 with w = 32 give left = -16 and width = 24 + 64 = 88.
    t.left = 8 * c0 - w;
    t.top = 8 * r0 - w;
    t.width = 8 * (c1 - c0 + 1) + 2 * w;
    t.height = 8 * (r1 - r0 + 1) + 2 * w;
    const size_t count = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    g_inside.resize(count);
    g_distance.resize(count);
    for (int ty = 0; ty < t.height; ++ty) {
      const int my = t.top + ty;
      for (int tx = 0; tx < t.width; ++tx) {
        const int mx = t.left + tx;
        // The sign tests come before the divisions, since -3 / 8 is 0 and would count as the first
        // cell.
        const bool inside = mx >= 0 && my >= 0 && my < rows * 8 && mx <= 1023 && cells.known[my / 8][mx / 8] != 0;
        g_inside[static_cast<size_t>(ty) * t.width + tx] = inside ? 1 : 0;
      }
    }
    squared_distance(g_inside.data(), t.width, t.height, g_distance.data());
    t.weights.resize(count);
    for (size_t i = 0; i < count; ++i) t.weights[i] = static_cast<uint8_t>(edge_weight(g_distance[i], w, switches().sprites_out));
    if (oval) {
      // Four pixels per cell is half the box's height; a circle uses it for both axes.
      const float R = 4.0f * static_cast<float>(r1 - r0 + 1) * look.oval_scale;
      const float Rx = look.oval_mode >= 1.0f ? 4.0f * static_cast<float>(c1 - c0 + 1) * look.oval_scale : R;
      const float cx = static_cast<float>(4 * (c0 + c1 + 1) - t.left);
      const float cy = static_cast<float>(4 * (r0 + r1 + 1) - t.top);
      for (int ty = 0; ty < t.height; ++ty) {
        for (int tx = 0; tx < t.width; ++tx) {
          const float dx = (static_cast<float>(tx) + 0.5f - cx) / Rx;
          const float dy = (static_cast<float>(ty) + 0.5f - cy) / R;
          // 0 on the rim and beyond, 1 from oval_fade pixels inside it, measured along the rows.
          const float k = std::clamp((R - R * std::sqrt(dx * dx + dy * dy)) / look.oval_fade, 0.0f, 1.0f);
          uint8_t& weight = t.weights[static_cast<size_t>(ty) * t.width + tx];
          // The smaller weight wins, so the oval can only hide more.
          weight = std::min(weight, smooth(k));
        }
      }
    }
  }

  // Compose into the frame: the scroll moves the table under the screen.
  const bool hide_outside = !switches().sprites_out || oval;
  bool any = false;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = &g_edge_fade_mask[static_cast<size_t>(y) * width];
    const int ty = y - screen_y + oy - t.top;
    if (ty < 0 || ty >= t.height) {
      // Pixels beyond the table get what outside pixels have within it: 0, or an untouched 255
      // with sprites_out and no oval.
      if (hide_outside) {
        std::fill(out, out + width, 0);
        any = true;
      }
      continue;
    }
    const uint8_t* table_row = &t.weights[static_cast<size_t>(ty) * t.width];
    for (int x = 0; x < width; ++x) {
      const int tx = x - screen_x + ox - t.left;
      if (tx < 0 || tx >= t.width) {
        if (hide_outside) {
          out[x] = 0;
          any = true;
        }
        continue;
      }
      if (table_row[tx] < 255) {
        out[x] = table_row[tx];
        any = true;
      }
    }
  }
  g_edge_fade_on = any;
}

}  // namespace zan
