// The edge fade's sprite test, the surface-kind debug view and the ring lens.
#include "zan/warp/edge_paint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"

namespace zan {

namespace {

// Decides which sprite pixels the edge fade leaves flat, recolours pixels by surface kind for
// debugging, and bends the picture around a ring. These jobs are independent, but the sprite test
// and the lens take their settings from one static set of environment values reached through
// switches(). The sprite test also asks spell_card_lit whether the card's light counts. The lens
// copies the picture into the shared g_lens_source before writing, so two lens calls must not
// overlap in time.
struct EdgeSwitches {
  bool iface_flat, spell_no_light, spell_flat, no_ring_lens;
  float strength, band;
};

const EdgeSwitches& switches() {
  static EnvOnce<EdgeSwitches> once;
  return once.get([] {
    EdgeSwitches s{};
    s.iface_flat = env_switch("ZAN_EDGE_FADE_IFACE_FLAT", EnvSwitch::OnWhenSet);
    s.spell_no_light = env_switch("ZAN_SPELL_CARD_NO_LIGHT", EnvSwitch::OnWhenSet);
    s.spell_flat = env_switch("ZAN_PERSP_SPELL_FLAT", EnvSwitch::OnWhenSet);
    s.no_ring_lens = env_switch("ZAN_NO_RING_LENS", EnvSwitch::OnWhenSet);
    s.strength = 0.22f;
    s.band = 16.0f;
    // Present numbers replace the defaults; one number changes the strength alone.
    if (const char* v = env_text("ZAN_RING_LENS")) std::sscanf(v, "%f,%f", &s.strength, &s.band);
    return s;
  });
}

}  // namespace

bool spell_card_lit(const ScenePixels& scene) {
  const EdgeSwitches& s = switches();
  return scene.spell_card && !s.spell_no_light && !s.spell_flat;
}

bool edge_sprite_stays_flat(const ScenePixels& scene, const uint8_t* codes, const uint8_t* mark, size_t p) {
  if (switches().iface_flat) return false;
  if (!scene.edge_fade || scene.edge_fade[p] == 255) return false;
  if (!scene.sprite || !scene.sprite[p] || (mark && mark[p])) return false;
  // The low four bits must be 4 and the high four become `below`: 0x54 gives 5 and stays flat at
  // once, while 0x24 and 0x34 go on to the field_bg and hud_targets tests.
  const uint8_t code = codes[p];
  if ((code & 15) != 4) return false;
  const int below = code >> 4;
  if (below != 2 && below != 3) return true;
  if (below == scene.field_bg) return true;
  // hud_targets is a bit set indexed by below, so a value of 8 admits 3 but not 2.
  return !spell_card_lit(scene) && (scene.hud_targets >> below & 1);
}

void paint_surface_kinds(const uint8_t* surface, const int32_t* xz, const uint8_t* sprite, const uint8_t* mark,
                         uint8_t* rgb, size_t n, const uint8_t* keep) {
  for (size_t i = 0; i < n; ++i) {
    if (keep && keep[i]) continue;
    const bool s = (xz[i] >> 3 & 1) != 0;
    // A mark outranks a sprite, and either array may be null. Kind 3 ignores this value, its blue
    // being fixed at 255.
    const uint8_t m = mark && mark[i] ? 255 : sprite && sprite[i] ? 128 : 0;
    uint8_t r, g, b;
    switch (surface[i]) {
      case 3:
        r = s ? 40 : 0, g = 0, b = 255;
        break;
      case 2:
        r = s ? 255 : 160, g = 0, b = m;
        break;
      case 1:
        r = s ? 40 : 0, g = s ? 255 : 160, b = m;
        break;
      default:
        r = s ? 40 : 0, g = 0, b = m;
        break;
    }
    rgb[i * 3] = r;
    rgb[i * 3 + 1] = g;
    rgb[i * 3 + 2] = b;
  }
}

void ring_lens(const ScenePixels& scene, uint8_t* rgb, int width, int height) {
  const EdgeSwitches& s = switches();
  const float r = scene.circle_window_r;
  if (!scene.circle_window_on || s.no_ring_lens || !(r >= 2.0f) || width <= 0 || height <= 0) return;
  const float t = s.band;
  const float cx = scene.circle_window_x, cy = scene.circle_window_y;
  const int y0 = std::max(0, static_cast<int>(cy - r - t));
  const int y1 = std::min(height - 1, static_cast<int>(cy + r + t) + 1);
  const int x0 = std::max(0, static_cast<int>(cx - r - t));
  const int x1 = std::min(width - 1, static_cast<int>(cx + r + t) + 1);
  if (x0 > x1 || y0 > y1) return;
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  g_lens_source.resize(bytes);
  std::memcpy(g_lens_source.data(), rgb, bytes);
  const uint8_t* src = g_lens_source.data();
  // Without the clamp, radius 10 and band 16 would square -6 into 36 and leave a disc of radius 6
  // unbent.
  const float inner_r = std::max(r - t, 0.0f);
  const float inner = inner_r * inner_r, outer = (r + t) * (r + t);
  const float k = std::min(r / 24.0f, 1.0f) * s.strength;
  // Keeps the right and lower neighbours inside the picture: at width 320 sx stops near 318.999,
  // so p10 reads column 319 at most.
  const float max_x = static_cast<float>(width) - 1.001f, max_y = static_cast<float>(height) - 1.001f;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const float ddx = static_cast<float>(x) - cx, ddy = static_cast<float>(y) - cy;
      const float d2 = ddx * ddx + ddy * ddy;
      if (!(d2 > inner && d2 < outer)) continue;
      // q is 0 on the ring and nears 1 or -1 at the band's rims, where f squared fades smoothly to
      // zero and leaves no seam. On a ring of radius 24 or more at the default strength sh is
      // 0.22, so a pixel 40 columns from the centre samples 8.8 columns further out.
      const float q = (std::sqrt(d2) - r) / t;
      const float f = 1.0f - q * q;
      const float sh = k * f * f;
      const float sx = std::clamp(static_cast<float>(x) + sh * ddx, 0.0f, max_x);
      const float sy = std::clamp(static_cast<float>(y) + sh * ddy, 0.0f, max_y);
      const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
      const float fx = sx - static_cast<float>(ix), fy = sy - static_cast<float>(iy);
      const uint8_t* p00 = src + (static_cast<size_t>(iy) * width + ix) * 3;
      const uint8_t* p10 = p00 + 3;
      const uint8_t* p01 = p00 + static_cast<size_t>(width) * 3;
      const uint8_t* p11 = p01 + 3;
      uint8_t* out = rgb + (static_cast<size_t>(y) * width + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const float top = p00[c] + (p10[c] - p00[c]) * fx;
        const float bottom = p01[c] + (p11[c] - p01[c]) * fx;
        out[c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5f);
      }
    }
  }
}

}  // namespace zan
