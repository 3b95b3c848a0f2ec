// A dark map with most lights at once, for the golden picture, the thread
// comparison and the benchmark: a patterned floor at ambient 0.4 with two
// lamps (a warm one and a blue one, with leaned glow and a second-glow mix),
// a window light with rays, range cells and a cursor, occlusion, a fire with
// a flare, a spell light, evening warmth and the sunset grade.
#pragma once
#include <cmath>
#include <cstring>

#include "zan/warp/light.h"
#include "zan/warp/light_fixture.h"

namespace light_test {

struct LitDarkMap {
  DarkMap d{48, 32, 0.4f};
  zan::FireGlow fire{0, 0, 0, 0, 0, 0};
  zan::SpellLight spell{0, 0, 0, 0, 0, 0, 0, 0};

  LitDarkMap() {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool mortar = x % 8 == 0 || y % 6 == 0;
        const uint8_t v = mortar ? 50 : static_cast<uint8_t>(140 + (x * 7 + y * 13) % 40);
        d.b.paint(d.at(x, y), v, static_cast<uint8_t>(v + (x % 3) * 10), static_cast<uint8_t>(v - 20));
      }
    d.lamp(0, 10, 8, 0, 0, 24, 18, 0);
    d.lamp(1, 36, 10, 24, 0, 48, 20, 0, 1);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 48; ++x) {
        const size_t i = d.at(x, y);
        const float lx = x < 24 ? 10.0f : 36.0f, ly = x < 24 ? 8.0f : 10.0f;
        const float r = std::sqrt((x - lx) * (x - lx) + (y - ly) * (y - ly));
        d.glow[i] = r < 14 ? static_cast<uint8_t>(255 - r * 18) : 0;
      }
    d.lamp_lean_x[0] = 2.0f;
    d.lamp_lean_y[0] = -1.0f;
    d.lamp_gain[1] = 0.8f;
    d.lamp_pair.assign(d.n, 1);
    d.lamp_share.assign(d.n, 0);
    for (int x = 18; x < 30; ++x)
      for (int y = 0; y < 20; ++y) d.lamp_share[d.at(x, y)] = static_cast<uint8_t>((x - 18) * 20);
    DarkMap::layer(d.ao, d.n, 255);
    for (int x = 0; x < 48; ++x) d.ao[d.at(x, 31)] = d.ao[d.at(x, 30)] = 150;
    DarkMap::layer(d.window_pool, d.n);
    DarkMap::layer(d.window_rays, d.n);
    DarkMap::layer(d.window_lit, d.n);
    for (int y = 20; y < 30; ++y)
      for (int x = 2; x < 14; ++x) {
        d.window_pool[d.at(x, y)] = 200;
        d.window_lit[d.at(x, y)] = 120;
        if ((x + y) % 4 == 0) d.window_rays[d.at(x, y)] = 90;
      }
    DarkMap::layer(d.range, d.n);
    d.cells.resize(d.n);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 48; ++x) {
        d.cells[d.at(x, y)] = static_cast<int16_t>((y / 4 + 32) * 96 + (x / 4 + 32));
        if (x >= 28 && x < 40 && y >= 22) d.range[d.at(x, y)] = 1;
      }
    d.b.sprite_box(20, 22, 24, 30);
    zan::ScenePixels& s = d.record();
    s.godray_level = 0.9f;
    s.godray_colour[0] = 1.0f, s.godray_colour[1] = 0.78f, s.godray_colour[2] = 0.48f;
    s.palette_dim = 1.0f;
    s.evening = 0.3f;
    s.sunset_grade = 0.2f;
    s.ky = -19;
    // The fire stands on pixel (4, 2)'s floor point, its flare at (8, 3).
    fire = zan::FireGlow{62, 16, 54, 6, 0.8f, 3.0f};
    s.fire_glows = &fire;
    s.fire_glow_count = 1;
    spell = zan::SpellLight{90, 16, 80, 8, 0.6f, 0.3f, 0.5f, 1.0f};
    s.spell_lights = &spell;
    s.spell_light_count = 1;
    s.viewer_cell = 36 * 96 + 40;
    const int32_t box[4] = {6, 4, 9, 7};
    std::memcpy(s.viewer_numbers, box, sizeof box);
  }

  void light() { zan::apply_lighting(d.s, d.codes(), nullptr, d.rgb(), d.n, true); }
};

}  // namespace light_test
