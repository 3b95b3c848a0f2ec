// "warp.flat": the flat mask, the spell card, the fall card and the moved
// overlay. During a spell the whole scene is drawn as one flat card placed
// where the perspective camera puts its anchor; on the fall scene it is a
// card through three projected points, tinted like the lit ground and bent
// along its top edge. Pixels the driver took out under the under mark come
// back as an overlay, shifted with their box's projected centre.
#include "zan/warp/flat_cards.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/warp/edge_paint.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_frame.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Sorts the view pixels into scene and interface, then lets a spell card or a fall card take the
// scene pixels over. warp_flat sets the order: flat mask, front mask as its inverse, spell card,
// fall card only when no spell card was made, and last the overlay of moved pixels and debug text.
// The front mask must be derived before the cards run, because they clear each flat mask entry
// they take. The steps share the g_ buffers, and WarpOutput receives pointers into them, so those
// pointers hold only until a buffer is resized.
struct FlatSwitches {
  bool spell_flat, sprites_as_bg, one_tint, plane, glow_over_any;
};

const FlatSwitches& switches() {
  static EnvOnce<FlatSwitches> once;
  return once.get([] {
    FlatSwitches s{};
    s.spell_flat = env_switch("ZAN_PERSP_SPELL_FLAT", EnvSwitch::OnWhenSet);
    s.sprites_as_bg = env_switch("ZAN_SPELL_CARD_SPRITES_AS_BG", EnvSwitch::OnWhenSet);
    s.one_tint = env_switch("ZAN_FALL_CARD_ONE_TINT", EnvSwitch::OnWhenSet);
    s.plane = env_switch("ZAN_FALL_CARD_PLANE", EnvSwitch::OnWhenSet);
    s.glow_over_any = env_switch("ZAN_GLOW_OVER_ANY", EnvSwitch::OnWhenSet);
    return s;
  });
}

// The 3 x 5 font: bit 14 - 3 r - k is the pixel of glyph row r, column k.
struct Glyph {
  char c;
  uint16_t bits;
};
constexpr Glyph kFont[43] = {
    {' ', 0x0000}, {'+', 0x05D0}, {'/', 0x12A4}, {'.', 0x0002}, {'(', 0x2922}, {')', 0x224A}, {'-', 0x01C0},
    {'0', 0x7B6F}, {'1', 0x2C97}, {'2', 0x73E7}, {'3', 0x73CF}, {'4', 0x5BC9}, {'5', 0x79CF}, {'6', 0x79EF},
    {'7', 0x7249}, {'8', 0x7BEF}, {'9', 0x7BCF}, {'A', 0x2BED}, {'B', 0x6BAE}, {'C', 0x3923}, {'D', 0x6B6E},
    {'E', 0x79A7}, {'F', 0x79A4}, {'G', 0x396B}, {'H', 0x5BED}, {'I', 0x7497}, {'J', 0x126A}, {'K', 0x5BAD},
    {'L', 0x4927}, {'M', 0x5FED}, {'N', 0x6B6D}, {'O', 0x2B6A}, {'P', 0x6BA4}, {'Q', 0x2B73}, {'R', 0x6BAD},
    {'S', 0x388E}, {'T', 0x7492}, {'U', 0x5B6F}, {'V', 0x5B6A}, {'W', 0x5BFD}, {'X', 0x5AAD}, {'Y', 0x5A92},
    {'Z', 0x72A7},
};

int glyph_bits(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return g.bits;
  // -1 tells a character without a glyph from the space, whose bits are 0. There are no lower-case
  // letters in the table.
  return -1;
}

// Bit of the layer below in the blend unit's second-target bits.
inline bool second_target(int below, int targets) {
  // Each branch yields the bit numbered `below`: 2 gives 4, 4 gives 16, 5 gives 32.
  const int bit = below == 5 ? 32 : below == 4 ? 16 : 1 << below;
  return (targets & bit) != 0;
}

// Brings a difference of 9-bit scroll positions into -256..255, the shorter way round: 300 becomes
// -212.
inline int32_t wrap9(int32_t v) { return ((v + 256) & 511) - 256; }

inline int32_t round_half_away(float v) { return static_cast<int32_t>(std::lround(v)); }

// Steps 2 and 4 write `out` only when a card was made.
bool spell_card(WarpFrame& f, WarpOutput* out) {
  const ScenePixels& s = *f.scene;
  // The whole card hangs on this one point, so its scale holds for each pixel of the card.
  const CardPoint a = card_project(f.cam, static_cast<float>(s.cursor_unit_x), static_cast<float>(s.cursor_unit_y),
                                   static_cast<float>(s.cursor_unit_depth), static_cast<float>(s.cursor_unit_height));
  const size_t area = static_cast<size_t>(f.view_area);
  g_card_mask.assign(area, 0);
  const bool as_bg = switches().sprites_as_bg;
  bool moved = false;
  for (int32_t o = 0; o < f.view_h; ++o)
    for (int32_t x = 0; x < f.view_w; ++x) {
      const size_t v = static_cast<size_t>(o) * static_cast<size_t>(f.view_w) + static_cast<size_t>(x);
      if (!g_flat_mask[v]) continue;
      const size_t p =
          static_cast<size_t>(f.view_y + o) * static_cast<size_t>(f.width) + static_cast<size_t>(f.view_x + x);
      g_card_mask[v] = as_bg ? 1 : (f.codes[p] & 15) == 4 ? 2 : 1;
      // Clearing the entry hands the pixel from the flat mask to the card. The front mask was
      // built earlier and is not changed by this.
      g_flat_mask[v] = 0;
      moved = true;
    }
  // Without a scene pixel `out` stays untouched, and the false result lets warp_flat try the fall
  // card instead.
  if (!moved) return false;
  const float vx = static_cast<float>(f.view_x), vy = static_cast<float>(f.view_y);
  out->card_mask = g_card_mask.data();
  // The first pair is the anchor's place in the unmoved picture, the second its projected place,
  // both counted from the view's corner.
  out->card_anchor[0] = static_cast<float>(s.cursor_unit_x) - vx;
  out->card_anchor[1] = static_cast<float>(s.cursor_unit_y) - vy;
  out->card_anchor[2] = a.x - vx;
  out->card_anchor[3] = a.y - vy;
  // card_project returns its scale without the zoom, so the zoom has to be multiplied in here.
  out->card_scale = f.cam.zoom * a.scale;
  return true;
}

// Takes over every flat mask pixel, but writes `out` only when at least one of them lands on the
// card. The scroll references in g_fall_tint are updated in either case and carry over to the next
// call.
void fall_card(WarpFrame& f, WarpOutput* out) {
  const ScenePixels& s = *f.scene;
  const FlatSwitches& sw = switches();
  FallTint& tint = g_fall_tint;
  const int32_t* g = s.fall_card_geometry;  // three columns, three rows, three depths, the foot row
  CardPoint pt[3];
  for (int i = 0; i < 3; ++i)
    pt[i] = card_project(f.cam, static_cast<float>(g[i]), static_cast<float>(g[3 + i]), static_cast<float>(g[6 + i]),
                         static_cast<float>(g[9]));
  const float mean_scale = (pt[0].scale + pt[1].scale + pt[2].scale) / 3.0f;
  const size_t area = static_cast<size_t>(f.view_area);
  g_card_mask.assign(area, 0);
  const bool tint_on = tint.on && !sw.one_tint;
  // 128 stands for a factor of 1, the same scale as base_tint: a factor of 1.5 at half fade gives
  // 1.5 * 0.5 * 128 = 96.
  g_card_tint.assign(area * 3, 128);
  const float L = 1.0f - std::clamp(s.fade_black, 0.0f, 1.0f);
  uint8_t base_tint[3];
  // The lower bound keeps the tint at 1 or more, even at full black where the product is 0.
  for (int k = 0; k < 3; ++k)
    base_tint[k] = static_cast<uint8_t>(std::clamp(tint.factors[k] * L * 128.0f + 0.5f, 1.0f, 255.0f));
  // Scroll offsets of BG2 and BG3 against the scroll the measure was taken at.
  if (s.fall_card_frame & ~tint.layers) tint.ref_scroll[0] = tint.ref_scroll[1] = -1;
  // A layer bit that was not set at the last call has just dropped both references, so the offsets
  // start again from 0.
  tint.layers = s.fall_card_frame;
  int32_t offset[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    // A negative reference means none is taken yet: this call's position becomes the reference and
    // the offset stays 0. Later calls measure against it, so reference 10 and position 500 give
    // 22, not -490.
    if (tint.ref_scroll[k] < 0)
      tint.ref_scroll[k] = s.fall_card_pos[k];
    else
      offset[k] = wrap9(tint.ref_scroll[k] - s.fall_card_pos[k]);
  }
  // A backdrop of another size does not match this view and must not be indexed with v, so the
  // fill below is skipped.
  const bool backdrop = g_backdrop_rgb.size() == area * 3;
  bool any = false;
  for (int32_t o = 0; o < f.view_h; ++o) {
    int32_t fill = -2;  // the row's fill pixel: -2 not searched yet, -1 none
    for (int32_t n = 0; n < f.view_w; ++n) {
      const size_t v = static_cast<size_t>(o) * static_cast<size_t>(f.view_w) + static_cast<size_t>(n);
      if (!g_flat_mask[v]) continue;
      const int32_t x = f.view_x + n, y = f.view_y + o;
      const size_t p = static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(x);
      // This has to come before the fill search: with its flat entry cleared and its card entry
      // still 0, the pixel itself qualifies, so the search ends at column n at the latest.
      g_flat_mask[v] = 0;
      if (f.place_surface && f.place_surface[p] == 0 && backdrop) {
        if (fill == -2) {
          fill = -1;
          for (int32_t m = 0; m < f.view_w; ++m) {
            const size_t q = static_cast<size_t>(o) * static_cast<size_t>(f.view_w) + static_cast<size_t>(m);
            const size_t qp = static_cast<size_t>(y) * static_cast<size_t>(f.width) + static_cast<size_t>(f.view_x + m);
            // Candidates are pixels of surface 0 that are neither waiting in the flat mask nor
            // already on the card. The first one found serves the rest of the row.
            if (!g_flat_mask[q] && !g_card_mask[q] && f.place_surface[qp] == 0) {
              fill = m;
              break;
            }
          }
        }
        if (fill >= 0) {
          const uint8_t* c =
              &g_backdrop_rgb[(static_cast<size_t>(o) * static_cast<size_t>(f.view_w) + static_cast<size_t>(fill)) * 3];
          // memmove, because the fill pixel can be this very pixel and source and target are then
          // the same bytes.
          std::memmove(&g_backdrop_rgb[v * 3], c, 3);
          std::memcpy(f.rgb + p * 3, &g_backdrop_rgb[v * 3], 3);
        }
      }
      uint8_t* t = &g_card_tint[v * 3];
      if (tint_on) std::memcpy(t, base_tint, 3);
      const int top = f.codes[p] & 15;
      if (top != 2 && top != 3) {
        // Pixels whose top layer is not 2 or 3 go on the card without the edge ramp and keep the
        // uniform tint.
        g_card_mask[v] = 2;
        any = true;
        continue;
      }
      if (tint_on) {
        // Texel coordinates count from the card's first point and the picture's own origin. The
        // row also takes the scroll offset of its layer, so the tint follows the layer as it
        // scrolls.
        const int32_t tx = x - g[0] - tint.x0;
        const int32_t ty = y - offset[top - 2] - g[3] - tint.y0;
        if (tx >= 0 && ty >= 0 && tx < tint.width && ty < tint.height &&
            tint.picture.size() >= static_cast<size_t>(tint.width) * static_cast<size_t>(tint.height) * 3) {
          const uint8_t* texel =
              &tint.picture[(static_cast<size_t>(ty) * static_cast<size_t>(tint.width) + static_cast<size_t>(tx)) * 3];
          // A first channel of 0 marks a texel without a measured tint; the pixel then keeps
          // base_tint.
          if (texel[0] != 0)
            for (int k = 0; k < 3; ++k)
              t[k] = static_cast<uint8_t>(std::max(1.0f, std::min(255.0f, texel[k] * L + 0.5f)));
        }
      }
      // Distance to the nearest side of the 240 x 160 picture at (ox, oy): 0 on the outermost
      // pixels, negative outside.
      const int32_t dx = std::min(x - s.ox, s.ox + 239 - x), dy = std::min(y - s.oy, s.oy + 159 - y);
      const int32_t d = std::min(dx, dy);
      // A pixel outside the picture has already left the flat mask and gets no card entry either.
      if (d < 0) continue;
      // The outer 12 pixels ramp up: d = 0 gives 19 and d = 11 gives 235. Further in the value is
      // 2, which the ramp cannot produce, so the two stay distinct.
      g_card_mask[v] = static_cast<uint8_t>(d <= 11 ? (d + 1) * 255 / 13 : 2);
      any = true;
    }
  }
  if (!any) return;
  const float vx = static_cast<float>(f.view_x), vy = static_cast<float>(f.view_y);
  out->card_mask = g_card_mask.data();
  out->card_anchor[0] = static_cast<float>(g[0]) - vx;
  out->card_anchor[1] = static_cast<float>(g[3]) - vy;
  out->card_anchor[2] = pt[0].x - vx;
  out->card_anchor[3] = pt[0].y - vy;
  out->card_scale = f.cam.zoom * mean_scale;
  const float x1 = static_cast<float>(g[0]), x2 = static_cast<float>(g[1]), x3 = static_cast<float>(g[2]);
  const float y1 = static_cast<float>(g[3]), y2 = static_cast<float>(g[4]), y3 = static_cast<float>(g[5]);
  // Twice the signed area of the triangle of the three source points. When it is under 64 the
  // points are too nearly in line to solve for a plane, and the card keeps only its anchor and
  // mean scale.
  const float D = (y3 - y1) * (x2 - x1) - (x3 - x1) * (y2 - y1);
  if (std::fabs(D) >= 64.0f) {
    const float X1 = pt[0].x, X2 = pt[1].x, X3 = pt[2].x, Y1 = pt[0].y, Y2 = pt[1].y, Y3 = pt[2].y;
    // Cramer's rule for the 2 x 2 matrix that takes offsets from point 1 to projected offsets.
    // Putting in point 2 gives back exactly X2 - X1 and Y2 - Y1, and likewise for point 3.
    const float a = ((y3 - y1) * (X2 - X1) - (y2 - y1) * (X3 - X1)) / D;
    const float b = ((x2 - x1) * (X3 - X1) - (x3 - x1) * (X2 - X1)) / D;
    const float c = ((y3 - y1) * (Y2 - Y1) - (y2 - y1) * (Y3 - Y1)) / D;
    const float d = ((x2 - x1) * (Y3 - Y1) - (x3 - x1) * (Y2 - Y1)) / D;
    out->card_plane = 1;
    out->card_matrix[0] = a, out->card_matrix[1] = b, out->card_matrix[2] = c, out->card_matrix[3] = d;
    // Both outer points must lie at least 8 columns from the first, as the slopes below divide by
    // these distances.
    if (!sw.plane && std::abs(g[1] - g[0]) >= 8 && std::abs(g[2] - g[0]) >= 8) {
      // Columns are borders rather than pixels, hence one more than the view is wide.
      g_card_columns.resize(static_cast<size_t>(f.view_w) + 1);
      const float slope2 = (y2 - y1) / (x2 - x1), slope3 = (y3 - y1) / (x3 - x1);
      for (int32_t j = 0; j <= f.view_w; ++j) {
        const float t = static_cast<float>(j) - (x1 - vx);
        // Picks the arm of the edge that runs towards point 2, whichever side that is. At t = 0
        // both arms meet in point 1.
        const bool side2 = x2 > x1 ? t >= 0.0f : t <= 0.0f;
        const float slope = side2 ? slope2 : slope3;
        // The edge point at offset (t, slope * t) goes through the matrix; only its projected x is
        // kept.
        g_card_columns[static_cast<size_t>(j)] = (X1 - vx) + a * t + b * slope * t;
      }
      out->card_columns = g_card_columns.data();
    }
  }
  if (tint_on) out->card_tint = g_card_tint.data();
  // The uniform colour is set even when the per-pixel tint is handed out too. Here 1 means
  // unchanged, not 128.
  for (int k = 0; k < 3; ++k) out->card_colour[k] = L * tint.factors[k];
}

}  // namespace

// At depth dref the scale is 1 and, before the zoom, the point comes back where it was; greater
// depths grow. With K = 400 and a depth 200 beyond dref the divisor is 200 and the scale 2.
CardPoint card_project(const WarpCam& cam, float x, float y, float depth, float row) {
  const float denom = cam.dref + cam.K - depth;
  // The cap at 4 also catches a zero or negative divisor, for points level with the camera or
  // behind it, given a positive K.
  const float s = denom > cam.K * 0.25f ? cam.K / denom : 4.0f;
  float X = (x - cam.cxp) * s + cam.cxp;
  // The foot is projected from its depth and height, and then the distance between y and the
  // foot's unprojected row is added, scaled. A point above its foot thus keeps its relative place.
  float Y = ((depth - cam.dref) * s * cam.pitch + cam.dref) * 0.25f + cam.base -
            (cam.yref + (row - cam.yref) * s) * 0.5f + (y - (depth * 0.25f + cam.base - row * 0.5f)) * s;
  // The zoom works about (cx, cy) and moves only the position; the returned scale leaves it out,
  // so callers multiply it in.
  if (cam.zoom != 1.0f) {
    X = (X - cam.cx) * cam.zoom + cam.cx;
    Y = (Y - cam.cy) * cam.zoom + cam.cy;
  }
  return CardPoint{X, Y, s};
}

void build_flat_mask(const ScenePixels& s, const uint8_t* codes, const uint8_t* mark, int32_t width, int32_t view_x,
                     int32_t view_y, int32_t view_w, int32_t view_h) {
  // Negative view sizes count as empty, so the product below cannot wrap to a huge size.
  const int32_t vw = std::max(view_w, 0), vh = std::max(view_h, 0);
  g_flat_mask.resize(static_cast<size_t>(vw) * static_cast<size_t>(vh));
  const bool lit = spell_card_lit(s);
  const bool over_any = switches().glow_over_any;
  // Whether a pixel is interface depends on its code byte alone.
  bool interface_code[256];
  // Deciding all 256 codes once leaves a single table lookup per pixel in the loop below.
  for (int code = 0; code < 256; ++code) {
    const int top = code & 15, below = code >> 4;
    if (top == 2 || top == 3) {
      // A code above 95 has a lower half of 6 or more, so no layer from 0 to 5 lies below it. With
      // a lit spell card the target bits are ignored and only field_bg makes layers 2 and 3
      // interface.
      interface_code[code] = top == s.field_bg || (!lit && (s.hud_targets >> top & 1) &&
                                                   (code > 95 || over_any || second_target(below, s.hud_second_targets)));
    } else {
      // Top 4 over layer 2 or 3 is the one mix that can be scene here; other codes in this branch
      // are interface.
      interface_code[code] =
          top != 4 || (below != 2 && below != 3) || below == s.field_bg || (!lit && (s.hud_targets >> below & 1));
    }
  }
  // Every view pixel is its own: the rows run on the lanes. The layers
  // through local pointers, as the byte stores could alias their vectors.
  const size_t row_w = static_cast<size_t>(vw);
  uint8_t* flat = g_flat_mask.data();
  const uint8_t* sprite = s.sprite;
  par_runs(vw, g_flat_mask.size(), [&](size_t begin, size_t end) {
    // The divisions rely on runs that begin and end on whole rows.
    for (int32_t o = static_cast<int32_t>(begin / row_w); o < static_cast<int32_t>(end / row_w); ++o) {
      const size_t row = static_cast<size_t>(view_y + o) * static_cast<size_t>(width) + static_cast<size_t>(view_x);
      uint8_t* out = flat + static_cast<size_t>(o) * row_w;
      for (int32_t x = 0; x < vw; ++x) {
        const size_t p = row + static_cast<size_t>(x);
        uint8_t value = 1;
        // A sprite pixel over an interface code still counts as scene, unless the mark covers it
        // or the edge rule keeps it flat.
        if (interface_code[codes[p]])
          value = sprite && sprite[p] && !(mark && mark[p]) && !edge_sprite_stays_flat(s, codes, mark, p) ? 1 : 0;
        out[x] = value;
      }
    }
  });
}

void draw_text_grid(const char* text, int width, int height) {
  if (!text || width <= 0 || height <= 0) return;
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Buffers that are too small make the call do nothing; they are not grown here.
  if (g_moved_mask.size() < area || g_moved_rgb.size() < area * 3) return;
  int lines = 1, longest = 0, run = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      ++lines;
      run = 0;
    } else {
      longest = std::max(longest, ++run);
    }
  }
  const auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    g_moved_mask[i] = 1;
    g_moved_rgb[i * 3] = r, g_moved_rgb[i * 3 + 1] = g, g_moved_rgb[i * 3 + 2] = b;
  };
  // A character cell is 4 x 7 pixels: the glyph, one column and two rows of gap. Two lines with at
  // most 2 characters give a box over columns 2..12 and rows 2..18.
  if (width > 2)
    for (int y = 2; y <= 7 * lines + 4 && y < height; ++y)
      for (int x = 2; x <= 4 * longest + 4 && x < width; ++x) put(x, y, 16, 16, 24);
  int line = 0, place = 0;
  for (const char* c = text; *c; ++c) {
    if (*c == '\n') {
      ++line;
      place = 0;
      continue;
    }
    // Counted before the glyph is looked up, so the first character starts at column 4 and an
    // unknown one still takes up its cell.
    ++place;
    const int bits = glyph_bits(*c);
    if (bits <= 0) continue;
    const int x0 = 4 * place, y0 = 7 * line + 4;
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 3; ++k)
        if ((bits >> (14 - 3 * r - k) & 1) && x0 + k < width && y0 + r < height) put(x0 + k, y0 + r, 255, 240, 120);
  }
}

void warp_flat(WarpFrame& f, WarpOutput* out) {
  const ScenePixels& s = *f.scene;
  const FlatSwitches& sw = switches();
  build_flat_mask(s, f.codes, f.under, f.width, f.view_x, f.view_y, f.view_w, f.view_h);
  g_front_mask.resize(g_flat_mask.size());
  uint8_t* front = g_front_mask.data();
  const uint8_t* flat = g_flat_mask.data();
  par_runs(f.view_w, g_flat_mask.size(), [front, flat](size_t begin, size_t end) {
    size_t v = begin;
    // Eight bytes a step: a byte's top bit after the add is set when it is
    // not zero.
    for (; v + 8 <= end; v += 8) {
      uint64_t word;
      std::memcpy(&word, flat + v, sizeof word);
      // Adding 7F to the low seven bits reaches at most FE, so nothing carries into the next byte.
      // The OR brings in bytes such as 80, whose low bits are all 0.
      const uint64_t low = 0x7F7F7F7F7F7F7F7Full;
      const uint64_t set = (((word & low) + low) | word) >> 7 & 0x0101010101010101ull;
      word = set ^ 0x0101010101010101ull;
      std::memcpy(front + v, &word, sizeof word);
    }
    for (; v < end; ++v) front[v] = flat[v] ? 0 : 1;
  });
  // spell_card leaves `out` alone when it makes no card, so the old mask pointer has to be cleared
  // first.
  out->card_mask = nullptr;
  bool spell = false;
  if (s.spell_card && !sw.spell_flat) spell = spell_card(f, out);
  // Neutral values for a spell card or no card at all; they must be set before fall_card, which
  // overwrites them.
  out->card_plane = 0;
  out->card_colour[0] = out->card_colour[1] = out->card_colour[2] = 1.0f;
  out->card_columns = nullptr;
  out->card_tint = nullptr;
  if (s.fall_card_flag && !spell) fall_card(f, out);
  // The debug text: an empty text draws nothing.
  const char* text = s.viewer_text;
  if (text && !*text) text = nullptr;
  if (g_under_pixels.empty() && !text) {
    f.flat_overlay = 0;
    return;
  }
  const size_t area = static_cast<size_t>(std::max<int64_t>(f.view_area, 0));
  g_moved_mask.assign(area, 0);
  g_moved_rgb.assign(area * 3, 0);
  if (!g_under_pixels.empty()) {
    // The middle of an inclusive box, with halves rounded up: 10 and 13 give 12.
    const int32_t cx = (f.under_x0 + f.under_x1 + 1) / 2, cy = (f.under_y0 + f.under_y1 + 1) / 2;
    const CardPoint c = card_project(f.cam, static_cast<float>(cx), static_cast<float>(cy),
                                     static_cast<float>(s.cursor_depth), static_cast<float>(s.cursor_height));
    // One whole-pixel shift serves the entire box, so the overlay is moved but not scaled.
    // Subtracting the view's corner turns frame coordinates into view coordinates.
    const int32_t dx = round_half_away(c.x - static_cast<float>(cx)) - f.view_x;
    const int32_t dy = round_half_away(c.y - static_cast<float>(cy)) - f.view_y;
    for (const UnderPixel& u : g_under_pixels) {
      const int32_t x = u.x + dx, y = u.y + dy;
      if (x < 0 || y < 0 || x >= f.view_w || y >= f.view_h) continue;
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(f.view_w) + static_cast<size_t>(x);
      g_moved_mask[i] = 1;
      g_moved_rgb[i * 3] = u.r, g_moved_rgb[i * 3 + 1] = u.g, g_moved_rgb[i * 3 + 2] = u.b;
    }
  }
  // Drawn after the moved pixels, so the text box covers them where they meet.
  if (text) draw_text_grid(text, f.view_w, f.view_h);
  f.flat_overlay = 1;
}

}  // namespace zan
