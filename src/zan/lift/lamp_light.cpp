// Lamp light: every lamp of the frame lights the pixels of its screen
// rectangle by distance, facing and cached visibility, with door-light
// cones, halos, torch softening on the night ship and the mix of lamp
// kinds. Then "scene.glow" gathers the glow sources of carried lamps.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/lift/lamps.h"
#include "zan/lift/window_light.h"
#include "zan/lift/lift.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/models.h"
#include "zan/lift/scene_lift.h"
#include "zan/scene/layer_copy.h"
#include "zan/scene/row_pool.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_keys.h"
#include "zan/scene/stage_timer.h"
#include "zan/settings/map_settings.h"

namespace zan {

namespace {

bool is_set(const char* name) { return env_text(name) != nullptr; }

struct LightSwitches {
  bool no_mix = is_set("ZAN_LAMP_NO_MIX");
  int torch_soft = 3;
  bool coarse_face = is_set("ZAN_LAMP_COARSE_FACE");
  bool art_light_card = is_set("ZAN_FX_ART_LIGHT_CARD");
  bool serial = is_set("ZAN_LAMP_SERIAL");
  bool par_check = is_set("ZAN_LAMP_PAR_CHECK");
  bool round_terrain_face = is_set("ZAN_ROUND_TERRAIN_FACE");
  float round_out = 4.0f;
  float door_falloff = 3.0f;
  LightSwitches() {
    if (const char* v = env_text("ZAN_TORCH_SOFT")) torch_soft = std::clamp(std::atoi(v), 0, 8);
    if (const char* v = env_text("ZAN_ROUND_OUT")) round_out = std::clamp(static_cast<float>(std::atof(v)), 0.0f, 16.0f);
    if (const char* v = env_text("ZAN_DOOR_FALLOFF")) door_falloff = std::max(static_cast<float>(std::atof(v)), 0.1f);
  }
};
const LightSwitches& light_switches() {
  static const LightSwitches s;
  return s;
}

long g_par_checks = 0, g_par_differences = 0;

// Counts one check and says how it went on the first, every 300th and any
// that differed.
void count_check(const char* name, bool same, long& checks, long& differences) {
  ++checks;
  if (!same) ++differences;
  if (!same || checks % 300 == 1) {
    std::fprintf(stderr, "%s: %s (%ld checks, %ld with a difference)\n", name, same ? "the same" : "DIFFERENT", checks,
                 differences);
    std::fflush(stderr);
  }
}

inline void add_saturating(uint8_t& to, long value) { to = static_cast<uint8_t>(std::min<long>(255, to + value)); }

// What one lamp's rows write into.
struct LightOut {
  uint8_t* glow;
  uint8_t* index;
  uint8_t* best;
  uint8_t* channels;  // 7 a pixel, or null
  float* sum;         // torch softening: light sum and lit sum, or null
  float* lit;
  bool added;
  // Or null; else per pixel kTouchedLit where the pixel took light and
  // kTouchedRedo where a visibility it read was new and will read back
  // otherwise (what the keep for the next frame must know).
  uint8_t* touched;
};

constexpr uint8_t kTouchedLit = 1, kTouchedRedo = 2;

struct LightInputs {
  const zan_focus_detail::SceneBuild* build;
  int width, height, ox, oy, map;
  bool round_light, art_card;
  int torch;
  const uint8_t* covered;
  const int16_t* wx;
  const int16_t* wz;
  const int32_t* y;
  const uint8_t* face;
  const int8_t* slope;
  const int8_t* normal;
  const uint8_t* model;
  const uint8_t* back;
  const int32_t* by;
  const int32_t* bxz;
};

// The per-lamp row body over rows [first, end) and columns [c0, c1].
void lamp_light_rows(const LightInputs& in, const SceneLamp& lamp, int number, float reach, int c0, int c1, int first,
                     int end, LightOut& out) {
  const LightSwitches& sw = light_switches();
  const bool door = lamp.cos_outer >= -1.0f;
  const uint8_t slot = static_cast<uint8_t>(std::min(number, 31));
  const int channel = std::min<int>(lamp.kind, 6);
  for (int row = first; row < end; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const size_t pos = static_cast<size_t>(row) * in.width + col;
      float px, py, pz;
      float nx = 0.0f, ny = 1.0f, nz = 0.0f;
      bool rounded = false;
      const bool covered = in.covered && in.covered[pos] != 0 && in.wx && in.wz && in.y;
      if (!covered) {
        const int a = 2 * (col - in.ox), b = 4 * (row - in.oy);
        const int gx = (a + b) / 2, gz = (b - a) / 2;
        if (gx < -1024 || gx >= 2048 || gz < -1024 || gz >= 2048) continue;
        px = static_cast<float>(gx);
        pz = static_cast<float>(gz);
        py = 0.0f;
      } else {
        px = in.wx[pos];
        pz = in.wz[pos];
        py = static_cast<float>(in.y[pos]);
        if (in.art_card && in.model[pos] != 0 && in.back[pos] != 0 && model_part_marked(in.map, in.model[pos] - 1)) {
          const float a = 2.0f * static_cast<float>(col - in.ox), b = static_cast<float>(in.bxz[pos]);
          px = (a + b) / 2.0f;
          pz = (b - a) / 2.0f;
          py = static_cast<float>(in.by[pos]);
        }
        const uint8_t face = in.face ? in.face[pos] : 0;
        const bool model_pixel = in.round_light && face != 0 && in.normal && in.model && in.model[pos] != 0;
        if (model_pixel) {
          const int mx = in.normal[3 * pos], my = in.normal[3 * pos + 1], mz = in.normal[3 * pos + 2];
          if (std::abs(mx) > 10 && std::abs(mz) > 10) {
            nx = static_cast<float>(mx) / 127.0f;
            ny = static_cast<float>(my) / 127.0f;
            nz = static_cast<float>(mz) / 127.0f;
            rounded = true;
          }
        } else if (!sw.round_terrain_face && !sw.coarse_face && face != 0 && in.slope) {
          const int sx = in.slope[2 * pos], sz = in.slope[2 * pos + 1];
          if (std::abs(sx) > 10 && std::abs(sz) > 10) {
            nx = static_cast<float>(sx) / 127.0f;
            ny = 0.0f;
            nz = static_cast<float>(sz) / 127.0f;
            rounded = true;
          }
        }
        if (rounded) {
          px += sw.round_out * nx;
          py += sw.round_out * ny;
          pz += sw.round_out * nz;
        } else if (face == 1) {
          px += 0.5f;
          nx = 1.0f;
          ny = 0.0f;
        } else if (face == 2) {
          pz += 0.5f;
          nz = 1.0f;
          ny = 0.0f;
        }
      }
      float lx = lamp.x, lz = lamp.z;
      if (lamp.half_width > 0.0f) {
        const float s = std::clamp((px - lamp.x) * -lamp.dir_z + (pz - lamp.z) * lamp.dir_x, -lamp.half_width,
                                   lamp.half_width);
        lx += -lamp.dir_z * s;
        lz += lamp.dir_x * s;
      }
      const float dx = lx - px, dy = lamp.y - py, dz = lz - pz;
      const float d2 = dx * dx + dy * dy + dz * dz;
      if (d2 >= reach * reach) continue;
      const float dist = std::sqrt(d2) + 0.001f;
      const float c = (dx * nx + dy * ny + dz * nz) / dist;
      if (c <= 0.0f) continue;
      const float k = rounded ? std::min(1.0f, c / 0.35f) : 1.0f;
      bool inexact = false;
      const float v = lamp_visibility_noting(*in.build, number, px, py, pz, out.touched ? &inexact : nullptr);
      if (inexact) out.touched[pos] |= kTouchedRedo;
      if (v <= 0.0f && in.torch <= 0) continue;
      float f = 1.0f - dist / reach;
      if (door) {
        if (f <= 0.0f)
          f = 0.0f;
        else if (sw.door_falloff != 1.0f)
          f = std::pow(f, sw.door_falloff);
      } else if (lamp.soft > 0.0f) {
        f = f + (f * f * (3.0f - 2.0f * f) - f) * lamp.soft;
      }
      float intensity = (0.65f * c + 0.35f) * lamp.power * 255.0f * f * k;
      if (door) {
        const float gx = px - lx, gz = pz - lz;
        const float g = std::sqrt(gx * gx + gz * gz);
        if (g >= 1.0f) {
          const float e = gx * lamp.dir_x + gz * lamp.dir_z;
          if (e < 1.0f) continue;
          const float t = std::clamp((e / g - lamp.cos_outer) / std::max(0.001f, lamp.cos_inner - lamp.cos_outer), 0.0f, 1.0f);
          intensity *= t * t * (3.0f - 2.0f * t);
        }
      }
      if (in.torch > 0 && intensity > 0.0f) {
        out.sum[pos] += intensity;
        out.lit[pos] += v * intensity;
        out.added = true;
        if (out.touched) out.touched[pos] |= kTouchedLit;
      }
      const long b = std::lround(v * intensity);
      if (b > 0) {
        if (in.torch <= 0) add_saturating(out.glow[pos], b);
        if (out.channels) add_saturating(out.channels[7 * pos + static_cast<size_t>(channel)], b);
        if (b > out.best[pos]) {
          out.best[pos] = static_cast<uint8_t>(std::min<long>(b, 255));
          out.index[pos] = slot;
        }
        out.added = true;
        if (out.touched) out.touched[pos] |= kTouchedLit;
      }
    }
  }
}

// The halo disc of a lamp: depth, visibility and softening do not apply.
// Its pixel box; false when the lamp has none.
bool halo_box(const LightInputs& in, const SceneLamp& lamp, int* c0, int* c1, int* r0, int* r1) {
  const float radius = lamp.halo;
  if (!(radius > 0.0f)) return false;
  const float hx = (lamp.x - lamp.z) / 2.0f + static_cast<float>(in.ox);
  const float hy = (lamp.x + lamp.z) / 4.0f - lamp.y / 2.0f + static_cast<float>(in.oy);
  const int reach = static_cast<int>(std::ceil(radius));
  *r0 = std::max(0, static_cast<int>(hy) - reach);
  *r1 = std::min(in.height - 1, static_cast<int>(hy) + reach);
  *c0 = std::max(0, static_cast<int>(hx) - reach);
  *c1 = std::min(in.width - 1, static_cast<int>(hx) + reach);
  return true;
}

// The halo's rows [first, end) over columns [c0, c1].
void lamp_halo_rows(const LightInputs& in, const SceneLamp& lamp, int number, int c0, int c1, int first, int end,
                    LightOut& out) {
  const float radius = lamp.halo;
  const float hx = (lamp.x - lamp.z) / 2.0f + static_cast<float>(in.ox);
  const float hy = (lamp.x + lamp.z) / 4.0f - lamp.y / 2.0f + static_cast<float>(in.oy);
  const int channel = std::min<int>(lamp.kind, 6);
  for (int row = first; row < end; ++row) {
    for (int col = c0; col <= c1; ++col) {
      const float d = std::hypot(static_cast<float>(col) + 0.5f - hx, static_cast<float>(row) + 0.5f - hy) / radius;
      if (!(d < 1.0f)) continue;
      const size_t pos = static_cast<size_t>(row) * in.width + col;
      const long b = std::lround(255.0f * (1.0f - d) * (1.0f - d));
      add_saturating(out.glow[pos], b);
      if (out.channels && b > 0) add_saturating(out.channels[7 * pos + static_cast<size_t>(channel)], b);
      if (b > out.best[pos]) {
        out.best[pos] = static_cast<uint8_t>(std::min<long>(b, 255));
        out.index[pos] = static_cast<uint8_t>(std::min(number, 31));
      }
      out.added = true;
      if (out.touched) out.touched[pos] |= kTouchedLit;
    }
  }
}

// A lamp's two pixel boxes: its light and its halo (empty boxes have
// first > last).
struct LampBoxes {
  int c0 = 0, c1 = -1, r0 = 0, r1 = -1;
  int halo_c0 = 0, halo_c1 = -1, halo_r0 = 0, halo_r1 = -1;
};

LampBoxes lamp_boxes(const LightInputs& in, const SceneLamp& lamp) {
  LampBoxes b;
  const int u = static_cast<int>(std::ceil(lamp.reach)) + 2;
  const int cx = static_cast<int>((lamp.x - lamp.z) / 2.0f) + in.ox;
  const int cy = static_cast<int>((lamp.x + lamp.z) / 4.0f - lamp.y / 2.0f) + in.oy;
  b.c0 = std::max(0, cx - u);
  b.c1 = std::min(in.width - 1, cx + u);
  b.r0 = std::max(0, cy - u);
  b.r1 = std::min(in.height - 1, cy + u);
  if (b.c0 > b.c1) b.r1 = b.r0 - 1;
  if (!halo_box(in, lamp, &b.halo_c0, &b.halo_c1, &b.halo_r0, &b.halo_r1)) b.halo_r1 = b.halo_r0 - 1;
  return b;
}

void light_lamps(const LightInputs& in, const std::vector<SceneLamp>& lamps, bool parallel, LightOut& out) {
  if (!parallel) {
    for (size_t i = 0; i < lamps.size(); ++i) {
      const SceneLamp& lamp = lamps[i];
      const int number = static_cast<int>(i);
      const LampBoxes b = lamp_boxes(in, lamp);
      if (b.r0 <= b.r1) lamp_light_rows(in, lamp, number, lamp.reach, b.c0, b.c1, b.r0, b.r1 + 1, out);
      if (b.halo_r0 <= b.halo_r1) lamp_halo_rows(in, lamp, number, b.halo_c0, b.halo_c1, b.halo_r0, b.halo_r1 + 1, out);
    }
    return;
  }
  // Every pixel takes its lamps in lamp order, each lamp's light then its
  // halo, as the loop above gives it; so the rows of all lamps run as one
  // loop, each row through the lamps in order, and chunks own their rows.
  static std::vector<LampBoxes> boxes;  // one build at a time; read by the row bodies
  boxes.resize(lamps.size());
  int first_row = in.height, last_row = -1;
  for (size_t i = 0; i < lamps.size(); ++i) {
    const LampBoxes& b = boxes[i] = lamp_boxes(in, lamps[i]);
    if (b.r0 <= b.r1) first_row = std::min(first_row, b.r0), last_row = std::max(last_row, b.r1);
    if (b.halo_r0 <= b.halo_r1) first_row = std::min(first_row, b.halo_r0), last_row = std::max(last_row, b.halo_r1);
  }
  if (first_row > last_row) return;
  std::atomic<bool> added{false};
  const LightOut base = out;
  row_pool_for(last_row - first_row + 1, 4, row_body_with_capture([&, base](int, int first, int end) {
                 LightOut mine = base;
                 mine.added = false;
                 for (int row = first_row + first; row < first_row + end; ++row)
                   for (size_t i = 0; i < lamps.size(); ++i) {
                     const SceneLamp& lamp = lamps[i];
                     const LampBoxes& b = boxes[i];
                     const int number = static_cast<int>(i);
                     if (row >= b.r0 && row <= b.r1)
                       lamp_light_rows(in, lamp, number, lamp.reach, b.c0, b.c1, row, row + 1, mine);
                     if (row >= b.halo_r0 && row <= b.halo_r1)
                       lamp_halo_rows(in, lamp, number, b.halo_c0, b.halo_c1, row, row + 1, mine);
                   }
                 if (mine.added) added.store(true, std::memory_order_relaxed);
               }));
  if (added.load(std::memory_order_relaxed)) out.added = true;
}

// Torch softening: the shadowed share of the light, averaged over a small
// window of like surfaces along rows then columns, so that shadow edges on
// the ship's hull do not flicker with the torch.
void torch_soften(const LightInputs& in, int r, std::vector<float>& sum, std::vector<float>& lit) {
  static std::vector<float> ratio, half;
  static std::vector<int32_t> counts;
  const int w = in.width, h = in.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  ratio.assign(n, 1.0f);
  half.assign(n, 0.0f);
  for (size_t i = 0; i < n; ++i)
    if (sum[i] > 0.0f) ratio[i] = lit[i] / sum[i];
  auto like = [&](size_t x, size_t j) {
    if (j == x) return true;
    if (!(sum[j] > 0.0f)) return false;
    const uint8_t cx = in.covered ? in.covered[x] : 0, cj = in.covered ? in.covered[j] : 0;
    if (cx != cj) return false;
    if (cx == 0) return true;
    const int32_t* xz = g_layer_xz.size() == n ? g_layer_xz.data() : nullptr;
    if (xz && std::abs(xz[x] - xz[j]) > 12) return false;
    if (in.y && std::abs(in.y[x] - in.y[j]) > 8) return false;
    return true;
  };
  // One pass over lines of `length` pixels `step` apart, from `src` into `dst`.
  auto pass = [&](const std::vector<float>& src, std::vector<float>& dst, int lines, int length, size_t line_step,
                  size_t step) {
    counts.assign(static_cast<size_t>(length) + 1, 0);
    for (int line = 0; line < lines; ++line) {
      const size_t start = static_cast<size_t>(line) * line_step;
      for (int x = 0; x < length; ++x) counts[x + 1] = counts[x] + (src[start + x * step] < 1.0f ? 1 : 0);
      for (int x = 0; x < length; ++x) {
        const size_t at = start + x * step;
        if (!(sum[at] > 0.0f)) {
          dst[at] = src[at];
          continue;
        }
        const int lo = std::max(0, x - r), hi = std::min(length, x + r + 1);
        if (counts[hi] - counts[lo] == 0) {
          dst[at] = 1.0f;
          continue;
        }
        float total = 0.0f;
        int taken = 0;
        for (int j = lo; j < hi; ++j) {
          const size_t other = start + j * step;
          if (!like(at, other)) continue;
          total += src[other];
          ++taken;
        }
        dst[at] = total / static_cast<float>(taken);
      }
    }
  };
  pass(ratio, half, h, w, static_cast<size_t>(w), 1);
  pass(half, ratio, w, h, 1, static_cast<size_t>(w));
  for (size_t i = 0; i < n; ++i)
    if (sum[i] > 0.0f) add_saturating(g_layer_glow[i], std::lround(sum[i] * ratio[i]));
}

template <class T>
bool sized(const std::vector<T>& v, size_t n) {
  return v.size() == n;
}

// The kind mix of pixels [first, end): where a second kind of lamp lights a
// pixel, which one and how much of the light it gives.
void kind_mix(const std::vector<SceneLamp>& lamps, const uint8_t* channels, size_t first, size_t end) {
  for (size_t pos = first; pos < end; ++pos) {
    if (g_layer_glow[pos] == 0 || g_layer_lamp_index[pos] >= lamps.size()) continue;
    const uint8_t* ch = &channels[7 * pos];
    const int own = std::min<int>(lamps[g_layer_lamp_index[pos]].kind, 6);
    int other = -1;
    for (int k = 0; k < 7; ++k)
      if (k != own && ch[k] > 0 && (other < 0 || ch[k] > ch[other])) other = k;
    if (other < 0 || ch[own] == 0) continue;
    g_layer_lamp_second[pos] = static_cast<uint8_t>(other);
    g_layer_lamp_mix[pos] = static_cast<uint8_t>(ch[other] * 255 / (ch[other] + ch[own]));
  }
}

// --- the keep ---
//
// A pixel's lamp light depends on its own inputs (the layers LightInputs
// points at) and on where it is relative to the view offset, never on its
// neighbours (torch softening aside). So after a pan the last run's result,
// moved with the view, holds for every pixel whose moved inputs are
// unchanged; only the exposed strips, the changed pixels, the halo discs
// (whose float centre does not move exactly) and the pixels that read a
// visibility for the first time are lit again.

struct KeptInputs {
  std::vector<uint8_t> covered, face, model, back;
  std::vector<int16_t> wx, wz;
  std::vector<int32_t> y, by, bxz;
  std::vector<int8_t> slope, normal;
};

struct LampKeep {
  bool valid = false;
  uint64_t key = 0;
  int ox = 0, oy = 0, width = 0, height = 0;
  KeptInputs inputs;
  std::vector<uint8_t> glow, index, second, mix, touched;
  std::vector<LampBoxes> boxes;  // at the kept offset
};
LampKeep g_keep;
long g_keep_runs = 0, g_keep_shifts = 0, g_keep_checks = 0, g_keep_differences = 0;

// Per-pixel scratch of the keep, kept between frames.
std::vector<uint8_t> g_redo;
std::vector<uint8_t> g_touched;
std::vector<LampBoxes> g_boxes;

bool keep_on() {
  static const bool on = env_switch("ZAN_LAMP_KEEP", EnvSwitch::OnUnlessSetLeadingZero);
  return on;
}
bool keep_check() {
  static const bool on = env_switch("ZAN_LAMP_KEEP_CHECK", EnvSwitch::OnUnlessLeadingZero);
  return on;
}

uint64_t mix_float(uint64_t h, float f) { return key64_mix(h, std::bit_cast<uint32_t>(f)); }

// Everything but the view offset and the per-pixel inputs that the lamp
// rows and the visibility grids read.
uint64_t keep_key(const LightInputs& in, const zan_focus_detail::SceneBuild& build, const std::vector<SceneLamp>& lamps,
                  bool mix) {
  uint64_t h = kKey64Start;
  for (int64_t v : {static_cast<int64_t>(in.width), static_cast<int64_t>(in.height), static_cast<int64_t>(in.map),
                    static_cast<int64_t>(scene_map_id()), static_cast<int64_t>(in.round_light),
                    static_cast<int64_t>(in.art_card), static_cast<int64_t>(mix)})
    h = key64_mix_int(h, v);
  const void* present[] = {in.covered, in.wx, in.wz, in.y, in.face, in.slope, in.normal, in.model, in.back, in.by, in.bxz};
  for (const void* p : present) h = key64_mix(h, p != nullptr ? 1 : 0);
  for (int part = 0; part < 256; ++part) h = key64_mix_int(h, model_part_marked(in.map, part));
  h = key64_mix(h, lamps.size());
  for (const SceneLamp& l : lamps) {
    for (float f : {l.x, l.y, l.z, l.reach, l.power, l.halo, l.dir_x, l.dir_z, l.cos_inner, l.cos_outer, l.half_width,
                    l.ring, l.soft})
      h = mix_float(h, f);
    h = key64_mix(h, l.kind);
  }
  h = key64_mix(h, g_lamp_vis_grids.size());
  for (const LampVisGrid& g : g_lamp_vis_grids) {
    for (int32_t v : {g.origin_x, g.origin_z, g.size_x, g.size_y, g.size_z}) h = key64_mix_int(h, v);
    h = key64_mix(h, g.key);
    h = key64_mix(h, g.cells.size());
  }
  h = key64_mix(h, g_lamp_vis_resets);
  h = mix_float(h, build.lamp_skip);
  h = key64_mix(h, reinterpret_cast<uintptr_t>(build.height_grid));
  h = key64_mix(h, reinterpret_cast<uintptr_t>(g_model_light_grid));
  return h;
}

// Marks the pixels [x0, x1) of row r whose inputs differ from the kept ones
// at (c - dx, r - dy).
template <class T>
void mark_changed(const T* now, const std::vector<T>& kept, size_t per, int W, int r, int dx, int dy, int x0, int x1,
                  uint8_t* redo) {
  if (!now) return;
  const T* a = now + (static_cast<size_t>(r) * W + x0) * per;
  const T* b = kept.data() + (static_cast<size_t>(r - dy) * W + (x0 - dx)) * per;
  const size_t count = static_cast<size_t>(x1 - x0) * per;
  if (std::memcmp(a, b, count * sizeof(T)) == 0) return;
  for (int c = x0; c < x1; ++c) {
    const size_t k = static_cast<size_t>(c - x0) * per;
    if (std::memcmp(a + k, b + k, per * sizeof(T)) != 0) redo[static_cast<size_t>(r) * W + c] = 1;
  }
}

// Row r of a kept layer moved by (dx, dy) into `out` (sized W x H); 0
// outside. [x0, x1) and [y0, y1) are the columns and rows the kept layer
// covers after the move.
void shift_row(uint8_t* out, const std::vector<uint8_t>& kept, int W, int r, int dx, int dy, int x0, int x1, int y0,
               int y1) {
  uint8_t* row = out + static_cast<size_t>(r) * W;
  if (r < y0 || r >= y1 || x1 <= x0) {
    std::memset(row, 0, static_cast<size_t>(W));
    return;
  }
  std::memset(row, 0, static_cast<size_t>(x0));
  std::memcpy(row + x0, kept.data() + static_cast<size_t>(r - dy) * W + (x0 - dx), static_cast<size_t>(x1 - x0));
  std::memset(row + x1, 0, static_cast<size_t>(W - x1));
}

void mark_box(uint8_t* redo, int W, int H, int c0, int c1, int r0, int r1) {
  c0 = std::max(c0, 0);
  c1 = std::min(c1, W - 1);
  r0 = std::max(r0, 0);
  r1 = std::min(r1, H - 1);
  if (c0 > c1) return;
  for (int r = r0; r <= r1; ++r) std::memset(redo + static_cast<size_t>(r) * W + c0, 1, static_cast<size_t>(c1 - c0 + 1));
}

// Row r of the pixels lit again after a move by (dx, dy): the exposed
// columns, the changed pixels and those whose visibility was inexact.
void mark_row(const LightInputs& in, const LampKeep& k, uint8_t* redo, int W, int r, int dx, int dy, int x0, int x1,
              int y0, int y1) {
  const KeptInputs& ki = k.inputs;
  uint8_t* row = redo + static_cast<size_t>(r) * W;
  if (r < y0 || r >= y1) {
    std::memset(row, 1, static_cast<size_t>(W));
    return;
  }
  std::memset(row, 1, static_cast<size_t>(x0));
  std::memset(row + x0, 0, static_cast<size_t>(x1 - x0));
  std::memset(row + x1, 1, static_cast<size_t>(W - x1));
  mark_changed(in.covered, ki.covered, 1, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.wx, ki.wx, 1, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.wz, ki.wz, 1, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.y, ki.y, 1, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.face, ki.face, 1, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.slope, ki.slope, 2, W, r, dx, dy, x0, x1, redo);
  mark_changed(in.model, ki.model, 1, W, r, dx, dy, x0, x1, redo);
  // The rows read the normals only with round light, and the behind
  // layers only on model pixels; the model bytes compared equal above.
  if (in.round_light) mark_changed(in.normal, ki.normal, 3, W, r, dx, dy, x0, x1, redo);
  if (in.model && (in.back || in.by || in.bxz)) {
    const uint8_t* model = in.model + static_cast<size_t>(r) * W;
    for (int c = x0; c < x1;) {
      if (model[c] == 0) {
        ++c;
        continue;
      }
      int e = c;
      while (e < x1 && model[e] != 0) ++e;
      mark_changed(in.back, ki.back, 1, W, r, dx, dy, c, e, redo);
      mark_changed(in.by, ki.by, 1, W, r, dx, dy, c, e, redo);
      mark_changed(in.bxz, ki.bxz, 1, W, r, dx, dy, c, e, redo);
      c = e;
    }
  }
  const uint8_t* was = k.touched.data() + static_cast<size_t>(r - dy) * W + (x0 - dx);
  for (int c = x0; c < x1; ++c)
    if (was[c - x0] & kTouchedRedo) row[c] = 1;
}

// The lamp light from the kept result when the key holds and the view moved
// less than half the frame; false (nothing written) otherwise. A pixel's
// marks, moved result and new light read its own row only (the halo boxes
// aside, marked between the two loops), so with `parallel` chunks of rows
// run on the lanes.
bool light_from_keep(const LightInputs& in, const std::vector<SceneLamp>& lamps, uint64_t key, bool parallel,
                     std::vector<uint8_t>& best, std::vector<uint8_t>& channels, LightOut& out) {
  const LampKeep& k = g_keep;
  const int W = in.width, H = in.height;
  const int dx = in.ox - k.ox, dy = in.oy - k.oy;
  if (!k.valid || k.key != key || k.width != W || k.height != H || std::abs(dx) >= W / 2 || std::abs(dy) >= H / 2)
    return false;
  const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H);
  const int x0 = std::max(dx, 0), x1 = std::min(W, W + dx), y0 = std::max(dy, 0), y1 = std::min(H, H + dy);
  const auto rows_loop = [&](const auto& body) {
    if (parallel)
      row_pool_for(H, row_pool_chunk(), row_body_with_capture(body));
    else
      body(0, 0, H);
  };

  // 1. The pixels lit again: exposed, changed, halos, first visibilities.
  g_redo.resize(n);
  uint8_t* redo = g_redo.data();
  const auto mark_rows = [&](int, int first, int end) {
    for (int r = first; r < end; ++r) mark_row(in, k, redo, W, r, dx, dy, x0, x1, y0, y1);
  };
  rows_loop(mark_rows);
  g_boxes.resize(lamps.size());
  for (size_t i = 0; i < lamps.size(); ++i) {
    const LampBoxes& b = g_boxes[i] = lamp_boxes(in, lamps[i]);
    if (b.halo_r0 <= b.halo_r1) mark_box(redo, W, H, b.halo_c0, b.halo_c1, b.halo_r0, b.halo_r1);
    const LampBoxes& was = k.boxes[i];
    if (was.halo_r0 <= was.halo_r1)
      mark_box(redo, W, H, was.halo_c0 + dx, was.halo_c1 + dx, was.halo_r0 + dy, was.halo_r1 + dy);
  }

  // 2. The kept result moved with the view, then 3. the runs lit again,
  // each pixel through the lamps in order as the full run gives it; row
  // by row.
  for (std::vector<uint8_t>* layer : {&g_layer_glow, &g_layer_lamp_index, &g_layer_lamp_second, &g_layer_lamp_mix, &g_touched})
    layer->resize(n);
  best.resize(n);
  if (!channels.empty()) channels.resize(7 * n);
  out.glow = g_layer_glow.data();
  out.index = g_layer_lamp_index.data();
  out.best = best.data();
  out.channels = channels.empty() ? nullptr : channels.data();
  out.touched = g_touched.data();
  uint8_t* const second = g_layer_lamp_second.data();
  uint8_t* const mix = g_layer_lamp_mix.data();
  std::atomic<bool> added{false};
  const LightOut shared = out;
  const auto light_rows = [&](int, int first, int end) {
    LightOut mine = shared;
    bool lit = false;
    for (int r = first; r < end; ++r) {
      shift_row(mine.glow, k.glow, W, r, dx, dy, x0, x1, y0, y1);
      shift_row(mine.index, k.index, W, r, dx, dy, x0, x1, y0, y1);
      shift_row(second, k.second, W, r, dx, dy, x0, x1, y0, y1);
      shift_row(mix, k.mix, W, r, dx, dy, x0, x1, y0, y1);
      shift_row(mine.touched, k.touched, W, r, dx, dy, x0, x1, y0, y1);
      const uint8_t* row = redo + static_cast<size_t>(r) * W;
      const size_t base = static_cast<size_t>(r) * W;
      for (int c = 0; c < W;) {
        if (!row[c]) {
          const void* next = std::memchr(row + c, 1, static_cast<size_t>(W - c));
          if (!next) break;
          c = static_cast<int>(static_cast<const uint8_t*>(next) - row);
        }
        int e = c;
        while (e < W && row[e]) ++e;
        const size_t start = base + c, count = static_cast<size_t>(e - c);
        for (uint8_t* layer : {mine.glow, mine.index, mine.best, mine.touched, second, mix})
          std::memset(layer + start, 0, count);
        if (mine.channels) std::memset(mine.channels + 7 * start, 0, 7 * count);
        for (size_t i = 0; i < lamps.size(); ++i) {
          const LampBoxes& b = g_boxes[i];
          const int number = static_cast<int>(i);
          if (r >= b.r0 && r <= b.r1 && std::max(c, b.c0) <= std::min(e - 1, b.c1))
            lamp_light_rows(in, lamps[i], number, lamps[i].reach, std::max(c, b.c0), std::min(e - 1, b.c1), r, r + 1,
                            mine);
          if (r >= b.halo_r0 && r <= b.halo_r1 && std::max(c, b.halo_c0) <= std::min(e - 1, b.halo_c1))
            lamp_halo_rows(in, lamps[i], number, std::max(c, b.halo_c0), std::min(e - 1, b.halo_c1), r, r + 1, mine);
        }
        if (mine.channels) kind_mix(lamps, mine.channels, start, start + count);
        c = e;
      }
      // Whether any pixel is lit: once one is found, no more looking.
      if (!lit && !added.load(std::memory_order_relaxed)) {
        const uint8_t* touched = mine.touched + base;
        for (int c = 0; c < W && !lit; ++c) lit = (touched[c] & kTouchedLit) != 0;
      }
    }
    if (lit) added.store(true, std::memory_order_relaxed);
  };
  rows_loop(light_rows);
  out.added = added.load(std::memory_order_relaxed);
  return true;
}

// Keeps this run's inputs and result for the next frame.
void keep_store(const LightInputs& in, const std::vector<SceneLamp>& lamps, uint64_t key) {
  LampKeep& k = g_keep;
  const size_t n = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
  LayerCopies copies;
  // Every input keeps room for the whole view even while it is absent, so
  // that an input that appears later (and the frames that take the keep
  // over) allocate nothing.
  const auto add = [&copies](auto& to, const auto* from, size_t count) {
    to.reserve(count);
    if (!from) {
      to.clear();
      return;
    }
    to.resize(count);
    copies.add_bytes(to.data(), from, count * sizeof(*from));
  };
  KeptInputs& ki = k.inputs;
  add(ki.covered, in.covered, n);
  add(ki.wx, in.wx, n);
  add(ki.wz, in.wz, n);
  add(ki.y, in.y, n);
  add(ki.face, in.face, n);
  add(ki.slope, in.slope, 2 * n);
  add(ki.normal, in.round_light ? in.normal : nullptr, 3 * n);
  add(ki.model, in.model, n);
  add(ki.back, in.back, n);
  add(ki.by, in.by, n);
  add(ki.bxz, in.bxz, n);
  copies.add(k.glow, g_layer_glow);
  copies.add(k.index, g_layer_lamp_index);
  copies.add(k.second, g_layer_lamp_second);
  copies.add(k.mix, g_layer_lamp_mix);
  copies.add(k.touched, g_touched);
  copies.run();
  g_redo.reserve(n);
  g_boxes.reserve(lamps.size());
  k.boxes.resize(lamps.size());
  for (size_t i = 0; i < lamps.size(); ++i) k.boxes[i] = lamp_boxes(in, lamps[i]);
  k.key = key;
  k.ox = in.ox;
  k.oy = in.oy;
  k.width = in.width;
  k.height = in.height;
  k.valid = true;
}

}  // namespace

namespace lamp_detail {
void par_check_counters(long out[2]) {
  out[0] = g_par_checks;
  out[1] = g_par_differences;
}

void lamp_light(zan_focus_detail::SceneBuild& build, LampRows rows) {
  const LightSwitches& sw = light_switches();
  const std::vector<SceneLamp>& lamps = build.lamps;
  const int width = build.width, height = build.height, map_id = build.map_id;
  const int w = std::max(width, 0), h = std::max(height, 0);
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  g_lamp_light_on = false;
  static std::vector<uint8_t> best;
  thread_local std::vector<uint8_t> channels;

  // 1. The inputs.
  LightInputs in{};
  in.build = &build;
  in.width = w;
  in.height = h;
  in.ox = build.screen_x + build.origin_x;
  in.oy = build.screen_y + build.origin_y;
  in.map = map_id;
  in.torch = lamp_calls().ship_light_on(map_id) ? sw.torch_soft : 0;
  in.round_light = map_setting(MapSettingKey::round_light, static_cast<unsigned>(map_id)) && !sw.coarse_face;
  in.art_card = !sw.art_light_card && sized(g_layer_model, n) && sized(g_layer_back, n) && sized(g_layer_bxz, n) &&
                sized(g_layer_by, n);
  in.covered = sized(g_layer_covered, n) ? g_layer_covered.data() : nullptr;
  in.wx = sized(g_layer_wx, n) ? g_layer_wx.data() : nullptr;
  in.wz = sized(g_layer_wz, n) ? g_layer_wz.data() : nullptr;
  in.y = sized(g_layer_y, n) ? g_layer_y.data() : nullptr;
  in.face = sized(g_layer_face, n) ? g_layer_face.data() : nullptr;
  in.slope = sized(g_layer_slope, 2 * n) ? g_layer_slope.data() : nullptr;
  in.normal = sized(g_layer_model_normal, 3 * n) ? g_layer_model_normal.data() : nullptr;
  in.model = sized(g_layer_model, n) ? g_layer_model.data() : nullptr;
  in.back = in.art_card ? g_layer_back.data() : nullptr;
  in.by = in.art_card ? g_layer_by.data() : nullptr;
  in.bxz = in.art_card ? g_layer_bxz.data() : nullptr;

  // 2. Fill the model's part marks here, before workers read them.
  model_part_marked(map_id, 0);

  // 3. The keep: a pan lights only what it cannot take over. Torch
  // softening mixes neighbours, and the parallel check wants the full run.
  const bool keeping = keep_on() && rows == LampRows::as_set && in.torch <= 0 && !sw.par_check && n > 0;
  const uint64_t key = keeping ? keep_key(in, build, lamps, !sw.no_mix) : 0;
  if (!keeping && rows == LampRows::as_set) g_keep.valid = false;
  if (keeping) {
    ++g_keep_runs;
    if (!sw.no_mix) channels.resize(7 * n);
    else channels.clear();
    LightOut out{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, nullptr};
    const bool ring = std::any_of(lamps.begin(), lamps.end(), [](const SceneLamp& l) { return l.ring > 0.0f; });
    if (light_from_keep(in, lamps, key, !sw.serial && !ring, best, channels, out)) {
      ++g_keep_shifts;
      g_lamp_light_on = out.added;
      if (keep_check()) {
        const std::vector<uint8_t> glow = g_layer_glow, index = g_layer_lamp_index, second = g_layer_lamp_second,
                                   mix = g_layer_lamp_mix;
        const bool on = g_lamp_light_on;
        g_keep.valid = false;
        lamp_light(build, LampRows::serial);
        const bool same = glow == g_layer_glow && index == g_layer_lamp_index && second == g_layer_lamp_second &&
                          mix == g_layer_lamp_mix && on == g_lamp_light_on;
        count_check("lamp-keep-check", same, g_keep_checks, g_keep_differences);
        // The kept result stays the scene's, as without the check.
        g_layer_glow = glow;
        g_layer_lamp_index = index;
        g_layer_lamp_second = second;
        g_layer_lamp_mix = mix;
        g_lamp_light_on = on;
      }
      keep_store(in, lamps, key);
      return;
    }
  }

  // 4. The full run.
  layer_reset<uint8_t>(g_layer_glow, w, h, 0);
  layer_reset<uint8_t>(g_layer_lamp_index, w, h, 0);
  best.assign(n, 0);
  channels.assign(sw.no_mix ? 0 : 7 * n, 0);
  if (keeping) g_touched.assign(n, 0);
  static std::vector<float> sum, lit;
  if (in.torch > 0) {
    sum.assign(n, 0.0f);
    lit.assign(n, 0.0f);
  }
  LightOut out{g_layer_glow.data(), g_layer_lamp_index.data(), best.data(), channels.empty() ? nullptr : channels.data(),
               in.torch > 0 ? sum.data() : nullptr, in.torch > 0 ? lit.data() : nullptr, false,
               keeping ? g_touched.data() : nullptr};
  const bool ring = std::any_of(lamps.begin(), lamps.end(), [](const SceneLamp& l) { return l.ring > 0.0f; });
  const bool serial_rows = rows == LampRows::serial || (rows == LampRows::as_set && (sw.serial || ring));
  if (serial_rows) {
    light_lamps(in, lamps, false, out);
  } else {
    light_lamps(in, lamps, true, out);
    if (sw.par_check && rows == LampRows::as_set) {
      const std::vector<uint8_t> glow_p = g_layer_glow, index_p = g_layer_lamp_index, best_p = best, channels_p = channels;
      const std::vector<float> sum_p = in.torch > 0 ? sum : std::vector<float>{};
      const std::vector<float> lit_p = in.torch > 0 ? lit : std::vector<float>{};
      std::fill(g_layer_glow.begin(), g_layer_glow.end(), 0);
      std::fill(g_layer_lamp_index.begin(), g_layer_lamp_index.end(), 0);
      std::fill(best.begin(), best.end(), 0);
      std::fill(channels.begin(), channels.end(), 0);
      if (in.torch > 0) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        std::fill(lit.begin(), lit.end(), 0.0f);
      }
      LightOut serial = out;
      serial.added = false;
      light_lamps(in, lamps, false, serial);
      bool same = glow_p == g_layer_glow && index_p == g_layer_lamp_index && best_p == best && channels_p == channels;
      if (in.torch > 0) same = same && sum_p == sum && lit_p == lit;
      count_check("lamp-par-check", same, g_par_checks, g_par_differences);
      out.added = serial.added;
    }
  }
  // 5.
  g_lamp_light_on = out.added;
  // 6.
  if (in.torch > 0) torch_soften(in, in.torch, sum, lit);
  // 7. The kind mix.
  layer_reset<uint8_t>(g_layer_lamp_second, w, h, 0);
  layer_reset<uint8_t>(g_layer_lamp_mix, w, h, 0);
  if (!channels.empty()) kind_mix(lamps, channels.data(), 0, n);
  // 8. The best buffer keeps its storage for the next frame; the keep
  // takes this run's inputs and result.
  if (keeping) keep_store(in, lamps, key);
}

void keep_counters(long out[4]) {
  out[0] = g_keep_runs;
  out[1] = g_keep_shifts;
  out[2] = g_keep_checks;
  out[3] = g_keep_differences;
}

void forget_keep() {
  g_keep.valid = false;
  g_keep_runs = g_keep_shifts = g_keep_checks = g_keep_differences = 0;
}

}  // namespace lamp_detail

namespace zan_focus_detail {

void SceneBuild::lamp_and_window_light() {
  if (lamp_rebuild) lamp_detail::lamp_light(*this, lamp_detail::LampRows::as_set);
  window_light_step(*this);
}

void SceneBuild::glow_pass() {
  stage_timer_lap(timer, "scene.glow");
  if (!g_model_light_grid) scene_build_steps().lamp_and_window_light(*this);
  g_glow_sources.clear();
  const size_t count = std::min<size_t>(lamps.size(), 32);
  for (size_t i = 0; i < count; ++i) {
    const SceneLamp& l = lamps[i];
    if (l.carried) g_glow_sources.push_back(GlowSource{l.x, l.y, l.z, l.reach, l.power, l.halo, static_cast<uint32_t>(i)});
  }
}

}  // namespace zan_focus_detail

}  // namespace zan
