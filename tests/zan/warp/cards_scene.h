// A dark battle frame full of cards for the cards stage's thread check, its
// golden atlas and its benchmark: a lamp-lit floor under a window light,
// unit cards, prop pairs of crystal glass (one prop drawn as sprites), walls,
// fire actors, smoke and a waterfall sheet, with a fire, a spell light, an
// under picture and the capture's pixel layers.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zan/lift/waterfall_cards.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/scene/scene_pixels_builder.h"
#include "zan/warp/warp_frame.h"

namespace card_test {

// Owns every buffer of the scene; the constructor paints the floor, lifts the cards and fills the
// light layers, then record() wires `s` and `f` to them. Those records hold pointers into this
// very object, so a copied or moved scene needs record() called again before use.
struct CardsScene {
  int32_t w, h;
  scene_test::ScenePixelsBuilder b;
  zan::ScenePixels s;
  zan::WarpFrame f{};
  std::vector<uint8_t> glow, window_lit, card_sun, card_rays;
  std::array<zan::FallGrid, 12> grids;
  zan::FireGlow fire{0, 0, 0, 0, 0, 0};
  zan::SpellLight spell{0, 0, 0, 0, 0, 0, 0, 0};

  CardsScene(int32_t width, int32_t height, int32_t cards) : w(width), h(height), b(width, height) {
    const size_t n = static_cast<size_t>(w) * h;
    b.floor(0, 0, w, h, 60, 16);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        b.paint(b.at(x, y), static_cast<uint8_t>(120 + (x * 5 + y * 3) % 60), static_cast<uint8_t>(90 + (x * 3) % 50),
                static_cast<uint8_t>(60 + (y * 7) % 70));
    b.under_rgb.assign(n * 3, 0);
    b.pixel_layers.assign(n, 0x52);
    b.under_sprites.assign(n, 0);
    // Derived from the floor before any card is painted, so the under picture holds darkened floor
    // where cards will stand.
    for (size_t i = 0; i < n; ++i) {
      b.under_rgb[i * 3] = static_cast<uint8_t>(b.rgb[i * 3] / 2);
      b.under_rgb[i * 3 + 1] = static_cast<uint8_t>(b.rgb[i * 3 + 1] / 2 + 20);
      b.under_rgb[i * 3 + 2] = 40;
    }
    // Cards on a grid of 16 x 24 places.
    const int32_t per_row = std::max(1, (w - 4) / 18);
    for (int32_t k = 0; k < cards; ++k) {
      // Places run left to right, then wrap: at width 240 a row holds 13, so card 13 returns to x
      // 2 at y 28. The modulo folds rows that would pass the bottom back up, so many cards in a
      // low frame overlap.
      const int32_t x0 = 2 + (k % per_row) * 18, y0 = 2 + (k / per_row) * 26 % std::max(h - 26, 1);
      const int kind = k % 8;
      for (int32_t y = y0; y < y0 + 24; ++y)
        for (int32_t x = x0; x < x0 + 16; ++x) {
          const size_t i = b.at(x, y);
          b.paint(i, static_cast<uint8_t>(60 + k * 11 % 150), static_cast<uint8_t>(200 - (y - y0) * 4),
                  static_cast<uint8_t>(40 + (x - x0) * 9));
          if (kind == 1) {  // a prop drawn as sprites
            b.sprite[i] = 1;
            b.pixel_layers[i] = 0x24;
          }
        }
      b.lifted_block(x0, y0, x0 + 16, y0 + 24, 60 + 4 * (y0 + 24) + 2 * x0, 16, kind == 1 || kind == 2, kind == 3);
      // Valid only until the next block is appended, which may move the storage.
      zan::SceneBlock& c = b.blocks.back();
      c.base_row = static_cast<float>(y0 + 24);
      c.flame_x = static_cast<float>(x0 + 8);
      c.flame_y = static_cast<float>(y0);
      // Kinds 1 and 2 of the same group of eight share an id: cards 9 and 10 both get 101.
      if (kind == 1 || kind == 2) c.prop_id = 100 + k / 8;  // a crystal pair
      if (kind == 2) {
        c.base_rows = 4, c.base_dark = 0.4f, c.base_raise = 1;
        c.glow_flame = 1;
      }
      if (kind == 4) c.kind = 1, c.self_lit = 1, c.phase = k;
      if (kind == 5) c.kind = 2, c.phase = k;
      if (kind == 6) c.shade_row = static_cast<float>(y0 + 12), c.shade = 0.6f;
      // Only every second card of kind 7 changes (7, 23, ...); card 15 stays plain. The flame
      // place set above is cleared again here.
      if (kind == 7 && k % 16 == 7) c.kind = 3, c.self_lit = 1, c.phase = 0, c.flame_x = 0, c.flame_y = 0;
    }
    for (zan::FallGrid& g : grids) {
      g.x0 = g.y0 = 0;
      g.columns = w / 2 + 2;
      g.rows = h / 2 + 2;
      g.cells.resize(static_cast<size_t>(g.columns) * g.rows);
      for (size_t i = 0; i < g.cells.size(); ++i) g.cells[i] = {static_cast<float>(i % 7) / 7.0f, 0.9f};
    }
    glow.assign(n, 0);
    window_lit.assign(n, 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const float r = std::hypot(x - w / 3.0f, y - h / 2.0f);
        // Falls by 6 per pixel from 255; the cut at radius 40 keeps the value above 15, so the
        // cast never sees a negative number.
        glow[b.at(x, y)] = r < 40 ? static_cast<uint8_t>(255 - r * 6) : 0;
        if (x > 2 * w / 3) window_lit[b.at(x, y)] = 90;
      }
    // Sized from the atlas mask, hence after the last card is lifted. One texel in three is lit,
    // so neighbours differ.
    card_sun.assign(b.atlas_used.size(), 0);
    card_rays.assign(b.atlas_used.size(), 0);
    for (size_t a = 0; a < card_sun.size(); a += 3) card_sun[a] = 150, card_rays[a] = 40;
    record();
  }

  // Can be called again after a layer changes. The defaults go in first, then the builder's
  // layers, then this scene's own values; another order would overwrite them. Direct edits to `s`,
  // `f`, `fire` or `spell` are lost.
  void record() {
    zan::set_scene_pixels_defaults(s);
    b.record(s);
    s.indoor_dark = 0.45f;
    s.glow = glow.data();
    s.window_light3 = window_lit.data();
    s.sun_units = card_sun.data();
    s.sun_units2 = card_rays.data();
    s.sun_units_size = card_sun.size();
    s.godray_level = 0.8f;
    s.evening = 0.3f;
    s.sunset_grade = 0.2f;
    s.serial = 1234;
    s.falls_record = grids.data();
    s.fade_black = 0.1f;
    fire = zan::FireGlow{static_cast<float>(w / 2 + 60), 24.0f, 60.0f, 60.0f, 1.0f, 0.0f};
    spell = zan::SpellLight{120.0f, 20.0f, 40.0f, 80.0f, 0.8f, 0.3f, 0.6f, 1.0f};
    s.fire_glows = &fire;
    s.fire_glow_count = 1;
    s.spell_lights = &spell;
    s.spell_light_count = 1;
    // Starts from an empty frame, so fields not set below stay at their initial values. `lift` is
    // copied from `s`, which must be filled by then.
    f = zan::WarpFrame{};
    f.scene = &s;
    f.codes = b.codes.data();
    f.rgb = b.rgb.data();
    f.width = w;
    f.height = h;
    f.pixel_count = static_cast<uint64_t>(w) * h;
    f.sprite = b.sprite.data();
    f.lift = s.lift;
  }
};

}  // namespace card_test
