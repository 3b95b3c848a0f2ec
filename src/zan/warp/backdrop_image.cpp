// "warp.backdrop" and "warp.under": the image drawn behind the mesh (the
// view box with every placed pixel showing its row's sky, sprites replaced
// by the picture under them, darkened indoors), and the sprite pixels that
// are not drawn as cards taken out of the mesh's texture.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/env.h"
#include "zan/capture/capture.h"
#include "zan/scene.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

struct BackdropSwitches {
  bool holes, nearest_row;
};

const BackdropSwitches& switches() {
  static EnvOnce<BackdropSwitches> once;
  return once.get([] {
    BackdropSwitches s{};
    s.holes = env_switch("ZAN_PERSP_HOLES", EnvSwitch::OnWhenSet);
    s.nearest_row = env_switch("ZAN_SKY_NEAREST_ROW", EnvSwitch::OnWhenSet);
    return s;
  });
}

// The per-pixel terms of the backdrop image. The layers are held by value:
// a row takes a copy of its own, so the byte stores into the image cannot
// make the compiler load them again for every pixel.
struct Terms {
  const uint8_t* codes;
  const uint8_t* place_surface;
  const uint8_t* model_code;
  const uint8_t* sprite_layer;
  const uint8_t* lift;
  const uint8_t* under_sprites;
  const uint8_t* under;
  const uint8_t* pixel_layers;
  int sky_preset;
  int mask;
  Terms(const ScenePixels& s, const WarpFrame& f, int layer_mask)
      : codes(f.codes),
        place_surface(f.place_surface),
        model_code(s.model_code),
        sprite_layer(f.sprite),
        lift(f.lift),
        under_sprites(s.under_sprites),
        under(s.under),
        pixel_layers(s.pixel_layers),
        sky_preset(s.sky_preset),
        mask(layer_mask) {}
  bool taken_over(size_t p) const {
    const int top = codes[p] & 15, below = codes[p] >> 4;
    return top < 4 && (mask >> top & 1) && below != 5;
  }
  bool hole(size_t p) const { return (place_surface && place_surface[p]) || (model_code && model_code[p] > 2); }
  bool sprite(size_t p) const { return sprite_layer && sprite_layer[p]; }
  bool lifted_over_sky(size_t p) const { return sky_preset != 0 && lift && lift[p] && (codes[p] >> 4) == 5; }
  bool under_replaceable(size_t p) const {
    return (sprite(p) || (under_sprites && under_sprites[p])) && under && pixel_layers && (pixel_layers[p] & 15) == 4;
  }
  bool sky(size_t p) const { return !hole(p) && !sprite(p) && !taken_over(p) && !lifted_over_sky(p); }
};

}  // namespace

void build_backdrop_image(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  const BackdropSwitches& sw = switches();
  const int32_t vw = std::max(f.view_w, 0), vh = std::max(f.view_h, 0);
  const size_t area = static_cast<size_t>(vw) * static_cast<size_t>(vh);
  g_backdrop_rgb.resize(area * 3);
  g_row_first_sky.assign(static_cast<size_t>(vh), -1);
  if (area == 0) return;
  const Terms terms{s, f, capture_layer_mask()};
  const auto frame_index = [&](int32_t r, int32_t x) {
    return static_cast<size_t>(f.view_y + r) * static_cast<size_t>(f.width) + static_cast<size_t>(f.view_x + x);
  };
  // Rows run on the lanes: first each row's first sky pixel, then the rows
  // of the image (which look at other rows' first sky pixels only).
  const size_t row_w = static_cast<size_t>(vw);
  par_runs(vw, area, [&](size_t begin, size_t end) {
    const Terms t = terms;
    for (int32_t r = static_cast<int32_t>(begin / row_w); r < static_cast<int32_t>(end / row_w); ++r)
      for (int32_t x = 0; x < vw; ++x)
        if (t.sky(frame_index(r, x))) {
          g_row_first_sky[static_cast<size_t>(r)] = x;
          break;
        }
  });
  const bool rows_from_backdrop = !sw.nearest_row && s.row_backdrop && s.sky_preset == 0;
  const bool smoothed = g_sky_row_colours.size() >= static_cast<size_t>(f.view_y + vh) * 3;
  const float m = s.indoor_dark;
  uint32_t dark = 256;
  if (m < 1.0f) {
    const float white = std::clamp(s.backdrop_white, 0.0f, 1.0f);
    dark = static_cast<uint32_t>(std::lround(256.0f * (white * (1.0f - m) + m)));
  }
  const auto image_row = [&](int32_t r) {
    const Terms t = terms;
    uint8_t u[3] = {0, 0, 0};
    const int32_t own = g_row_first_sky[static_cast<size_t>(r)];
    if (own >= 0) {
      std::memcpy(u, f.rgb + frame_index(r, own) * 3, 3);
    } else {
      for (int32_t d = 1; d < vh; ++d) {
        int32_t from = -1;
        if (r - d >= 0 && g_row_first_sky[static_cast<size_t>(r - d)] >= 0)
          from = r - d;
        else if (r + d < vh && g_row_first_sky[static_cast<size_t>(r + d)] >= 0)
          from = r + d;
        if (from < 0) continue;
        std::memcpy(u, f.rgb + frame_index(from, g_row_first_sky[static_cast<size_t>(from)]) * 3, 3);
        break;
      }
      if (rows_from_backdrop) {
        const size_t row = static_cast<size_t>(f.view_y + r) * 3;
        std::memcpy(u, smoothed ? &g_sky_row_colours[row] : s.row_backdrop + row, 3);
      }
    }
    uint8_t* out = &g_backdrop_rgb[static_cast<size_t>(r) * static_cast<size_t>(vw) * 3];
    const size_t first = frame_index(r, 0);
    const uint8_t* rgb = f.rgb;
    const bool holes = sw.holes;
    for (int32_t x = 0; x < vw; ++x, out += 3) {
      const size_t p = first + static_cast<size_t>(x);
      const uint8_t* own_colour = rgb + p * 3;
      if (t.hole(p)) {
        if (holes) {
          out[0] = 255, out[1] = 0, out[2] = 255;
        } else {
          std::memcpy(out, u, 3);
        }
        continue;
      }
      const bool over_sky = t.lifted_over_sky(p);
      if (t.under_replaceable(p)) {
        if (over_sky || edge_sprite_stays_flat(s, t.codes, t.under_sprites, p))
          std::memcpy(out, u, 3);
        else
          std::memcpy(out, t.under + p * 3, 3);
      } else if (over_sky) {
        std::memcpy(out, u, 3);
      } else {
        std::memcpy(out, own_colour, 3);
      }
      // The running sky colour follows the visible sky.
      if (!t.sprite(p) && !t.taken_over(p) && !over_sky) std::memcpy(u, own_colour, 3);
    }
    if (m < 1.0f) {
      uint8_t* row = &g_backdrop_rgb[static_cast<size_t>(r) * row_w * 3];
      for (size_t i = 0; i < row_w * 3; ++i) row[i] = static_cast<uint8_t>((row[i] * dark + 128) >> 8);
    }
  };
  par_runs(vw, area, [&](size_t begin, size_t end) {
    for (int32_t r = static_cast<int32_t>(begin / row_w); r < static_cast<int32_t>(end / row_w); ++r) image_row(r);
  });
}

namespace {

// What a row of remove_under_sprites reads. Each row works on its own copy:
// the byte stores into the picture cannot make the compiler load these
// again for every pixel.
struct UnderSprites {
  const ScenePixels* s;
  const uint8_t* codes;
  const uint8_t* under_mark;
  const uint8_t* layers;
  const uint8_t* under;
  const uint8_t* lifted;  // the double-lifted pixels, when the overlay does not hold them
  const uint8_t* lift;
  const uint8_t* sprite_layer;
  const uint8_t* card_filled;  // null when unknown
  const SceneBlock* blocks;
  int32_t block_count;
  bool under_picture;
  uint8_t* rgb;
  size_t w;

  bool marked(size_t p) const { return under_mark && under_mark[p]; }
  int32_t lifted_value(size_t p) const { return lift ? static_cast<int32_t>(lift[p]) : 0; }
  bool sprite(size_t p) const { return sprite_layer && sprite_layer[p]; }
  // Sprites over the under picture take it.
  bool from_under(size_t p) const {
    return under_picture && sprite(p) && !marked(p) && lifted_value(p) == 0 && (layers[p] & 15) == 4 &&
           !edge_sprite_stays_flat(*s, codes, under_mark, p);
  }
  bool bad(size_t p) const {
    const int32_t v = lifted_value(p);
    if (v >= 1 && v <= block_count && blocks && blocks[v - 1].is_prop) {
      return (sprite(p) || (lifted && lifted[p])) && under_picture && (layers[p] & 15) == 4 &&
             !(card_filled && card_filled[p]);
    }
    if (!sprite(p) || marked(p) || v != 0) return false;
    if (under_picture && (layers[p] & 15) == 4) return false;  // taken from the under picture
    return !edge_sprite_stays_flat(*s, codes, under_mark, p);
  }
  // Eight pixels with no sprite and nothing lifted are neither taken from
  // the under picture nor bad: one word of each layer says so.
  static bool none(const uint8_t* layer, size_t p) {
    if (!layer) return true;
    uint64_t word;
    std::memcpy(&word, layer + p, sizeof word);
    return word == 0;
  }
  void row_pass(size_t first) const {
    const size_t stop = first + w;
    if (under_picture)
      for (size_t p = first; p < stop; ++p) {
        if (p + 8 <= stop && none(sprite_layer, p)) {
          p += 7;
          continue;
        }
        if (from_under(p)) std::memcpy(rgb + p * 3, under + p * 3, 3);
      }
    size_t leading = 0;
    const uint8_t* good = nullptr;
    for (size_t p = first; p < stop; ++p) {
      if (p + 8 <= stop && none(sprite_layer, p) && none(lift, p)) {
        p += 7;
        good = rgb + p * 3;
        continue;
      }
      if (!bad(p)) {
        good = rgb + p * 3;
        continue;
      }
      if (good)
        std::memcpy(rgb + p * 3, good, 3);
      else
        ++leading;
    }
    if (leading == 0 || leading == w) return;
    const uint8_t* first_good = rgb + (first + leading) * 3;
    for (size_t p = first; p < first + leading; ++p) std::memcpy(rgb + p * 3, first_good, 3);
  }
};

}  // namespace

void remove_under_sprites(WarpFrame& f) {
  const ScenePixels& s = *f.scene;
  if (f.width < 1 || f.height < 1) return;
  const size_t w = static_cast<size_t>(f.width), n = w * static_cast<size_t>(f.height);
  const UnderSprites rows{&s,
                          f.codes,
                          s.under_sprites,
                          s.pixel_layers,
                          s.under,
                          f.overlay_lifted ? nullptr : s.double_lifted,
                          f.lift,
                          f.sprite,
                          g_card_filled.size() == n ? g_card_filled.data() : nullptr,
                          s.blocks,
                          s.block_count,
                          s.under && s.pixel_layers,
                          f.rgb,
                          w};
  // Each row reads and writes its own pixels only: the rows run on the lanes.
  par_runs(f.width, n, [&rows, w](size_t begin, size_t end) {
    const UnderSprites local = rows;
    for (size_t first = begin; first < end; first += w) local.row_pass(first);
  });
}

}  // namespace zan
