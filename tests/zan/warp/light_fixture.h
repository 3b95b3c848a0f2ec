// A dark battle map built by hand for the light tests: a floor of ground
// pixels (map layer BG0, code 0x50) with an even colour, the record's
// defaults, and light layers a test switches on one by one: the glow of a
// few lamps, window light, range cells, occlusion, lamp shadow.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"

namespace light_test {

struct DarkMap {
  scene_test::ScenePixelsBuilder b;
  size_t n;
  std::vector<uint8_t> glow, lamp_id, lamp_pair, lamp_share, ao, range, lamp_shadow, window_pool, window_rays,
      window_lit, window2_pool, window2_rays, fire_logs, lit_as_map, cells_mask;
  std::vector<int16_t> cells;
  float lamp_gain[32], lamp_x[32], lamp_y[32], lamp_lean_x[32], lamp_lean_y[32];
  uint8_t lamp_kind[32];
  zan::ScenePixels s;

  // A w x h frame: every pixel map ground of colour (r, g, b), depth codes
  // growing down and across, height 16; ambient darkness `dark`.
  DarkMap(int32_t w, int32_t h, float dark = 0.5f, uint8_t r = 100, uint8_t g = 100, uint8_t bl = 100)
      : b(w, h), n(static_cast<size_t>(w) * h) {
    b.floor(0, 0, w, h, 100, 16, 0);
    for (size_t i = 0; i < n; ++i) b.paint(i, r, g, bl);
    for (int k = 0; k < 32; ++k) {
      lamp_gain[k] = 1.0f;
      lamp_x[k] = lamp_y[k] = lamp_lean_x[k] = lamp_lean_y[k] = 0.0f;
      lamp_kind[k] = 0;
    }
    zan::set_scene_pixels_defaults(s);
    b.record(s);
    s.indoor_dark = dark;
    s.glow_strength = 1.0f;
  }
  size_t at(int32_t x, int32_t y) const { return b.at(x, y); }
  uint8_t* px(int32_t x, int32_t y) { return &b.rgb[at(x, y) * 3]; }

  // One lamp (source `k`) at frame (x, y) whose glow `amount` covers the box.
  DarkMap& lamp(int k, float x, float y, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t amount,
                uint8_t kind = 0) {
    if (glow.empty()) {
      glow.assign(n, 0);
      lamp_id.assign(n, 0);
    }
    lamp_x[k] = x;
    lamp_y[k] = y;
    lamp_kind[k] = kind;
    for (int32_t r = y0; r < y1; ++r)
      for (int32_t c = x0; c < x1; ++c) {
        glow[at(c, r)] = amount;
        lamp_id[at(c, r)] = static_cast<uint8_t>(k);
      }
    return *this;
  }
  static std::vector<uint8_t>& layer(std::vector<uint8_t>& v, size_t n, uint8_t fill = 0) {
    if (v.empty()) v.assign(n, fill);
    return v;
  }

  template <typename T>
  static const T* or_null(const std::vector<T>& v) {
    return v.empty() ? nullptr : v.data();
  }
  // Points the record at the layers set so far (the builder's included).
  zan::ScenePixels& record() {
    b.record(s);
    s.glow = or_null(glow);
    s.lamp_id = or_null(lamp_id);
    s.lamp_pair = or_null(lamp_pair);
    s.lamp_share = or_null(lamp_share);
    s.lamp_gain = lamp_gain;
    s.lamp_x = lamp_x;
    s.lamp_y = lamp_y;
    s.lamp_span = lamp_lean_x;
    s.lamp_mid = lamp_lean_y;
    s.lamp_flag = lamp_kind;
    s.ao = or_null(ao);
    s.range_mask = or_null(range);
    s.lamp_shadow = or_null(lamp_shadow);
    s.window_light = or_null(window_pool);
    s.window_light2 = or_null(window_rays);
    s.window_light3 = or_null(window_lit);
    s.unit_window_shadow = or_null(window2_pool);
    s.unit_window_shadow2 = or_null(window2_rays);
    s.fire_logs = or_null(fire_logs);
    s.unlit_mask = or_null(lit_as_map);
    s.cells = or_null(cells);
    return s;
  }
  uint8_t* rgb() { return b.rgb.data(); }
  const uint8_t* codes() const { return b.codes.data(); }
};

}  // namespace light_test
