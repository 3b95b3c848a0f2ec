/*
 * Recovers the own colours of HUD pixels that BG2 or BG3 alpha-blends over the picture in BG mode
 * 0, and finds the point a radial glow spreads from. A separate pass samples vivid BG2 pixels in
 * BG mode 1, so one frame never fills both lists. The glow path picks layers from the blend
 * registers, unblends, repairs clipped colours, fills gaps at sprites, sorts, and searches for the
 * apex, in that order. The capture's registers, camera flags, window light and circle must be set
 * beforehand. The held apex and the previous found flag carry over between frames.
 */
#include "zan/capture/hud_glow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/capture/capture.h"

namespace zan {

namespace {

// Bounds the linear duplicate check made for unclipped pixels; once full, further colours are
// ignored, so the earliest in scan order win.
constexpr size_t kColourSetSize = 64;

// Looks at presence, not value: a switch set to 0 still counts as on.
bool set_on(const char* name) { return env_text(name) != nullptr; }
// Default on; a value whose first character is 0 turns it off.
bool on_unless_zero(const char* name) {
  const char* text = env_text(name);
  return !text || text[0] != '0';
}

struct GlowSwitches {
  bool off = set_on("ZAN_NO_HUD_GLOW");
  bool zero_glow = set_on("ZAN_ZERO_GLOW_HUD");
  bool no_reach = set_on("ZAN_NO_HUD_GLOW_REACH");
  bool reach_in_action = set_on("ZAN_HUD_GLOW_REACH_IN_ACTION");
  bool log = set_on("ZAN_HUD_GLOW_LOG");
  bool no_hold = set_on("ZAN_HUD_GLOW_NO_HOLD");
  bool bake = on_unless_zero("ZAN_HUD_BAKE");
  bool add = on_unless_zero("ZAN_HUD_GLOW_ADD");
};
// The environment is read once, on the first call; later changes to it have no effect.
const GlowSwitches& switches() {
  static const GlowSwitches s;
  return s;
}

// Thread-local temporaries, kept between frames.
struct GlowScratch {
  // Indexes into glow_pixels. They hold only while that list is merely appended to, so they must
  // be used up before the sort.
  std::vector<uint32_t> bright;
  // Distinct unblended colours as 0xRRGGBB, from pixels that did not clip.
  std::vector<uint32_t> colours;
  // One entry per view pixel: the index of its glow pixel, or -1.
  std::vector<int32_t> index_map;
  std::vector<int32_t> index_map2;
  std::vector<uint8_t> occupancy;
  std::vector<int32_t> samples;  // x, y pairs of the reach search
  std::vector<uint32_t> offsets;  // per sample: its half and three-quarter offsets
};

// Run-long, emulation thread only.
float g_held_apex[2] = {-100.0f, -100.0f};
// Cleared at the start of each capture and set again only by a successful reach search, so a frame
// that leaves early ends the hold.
bool g_prev_found = false;

// The mask clears bits 32 to 55, the three colour bytes, and keeps the coordinates below and the
// pad byte above.
uint64_t with_colour(uint64_t record, const int rgb[3]) {
  record &= 0xFF000000FFFFFFFFull;
  for (int ch = 0; ch < 3; ++ch) record |= static_cast<uint64_t>(rgb[ch] & 0xFF) << (32 + 8 * ch);
  return record;
}

int colour_channel(uint32_t colour, int channel) { return static_cast<int>(colour >> (16 - 8 * channel) & 0xFF); }

void fill_index_map(std::vector<int32_t>& map, const std::vector<uint64_t>& pixels, int w, int h) {
  map.assign(static_cast<size_t>(w) * h, -1);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int x = glow_x(pixels[i]), y = glow_y(pixels[i]);
    if (x >= 0 && y >= 0 && x < w && y < h) map[static_cast<size_t>(y) * w + x] = static_cast<int32_t>(i);
  }
}

}  // namespace

// Keeps every second pixel of every second row, in view coordinates with the margins included.
void capture_spell_pixels(FrameCapture& c, const CaptureSource& s) {
  c.spell_pixels.clear();
  if (!c.spell_camera || (static_cast<uint16_t>(c.display_regs) & 7) != 1 || !s.composed || !s.picture || !s.tags)
    return;
  const int w = static_cast<int>(240 + s.margins[0] + s.margins[1]);
  const int h = static_cast<int>(160 + s.margins[2] + s.margins[3]);
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const size_t i = static_cast<size_t>(y) * w + x;
      // The low nibble of a tag names the layer on top; 2 is BG2.
      if ((s.tags[i] & 0x0F) != 2) continue;
      const uint8_t* p = s.picture + i * 3;
      const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
      // Bright and colourful: the channel spread must be at least 30% of the highest channel. With
      // high 200, low may be at most 140, as 60 * 10 = 200 * 3.
      if (high > 119 && (high - low) * 10 >= high * 3) c.spell_pixels.push_back(spell_pixel(x, y, p));
    }
}

void capture_hud_glow(FrameCapture& c, const CaptureSource& s) {
  const GlowSwitches& sw = switches();
  c.glow_pixels.clear();
  c.glow_bake.clear();
  // Full strength is the value left behind by every exit taken before the blend is accepted.
  c.glow_eva = 16;
  c.glow_layers = 0;
  c.glow_found = 0;
  c.glow_added = 0;
  const bool prev_found = g_prev_found;
  g_prev_found = false;

  const uint16_t dispcnt = static_cast<uint16_t>(c.display_regs);
  const uint16_t bldcnt = static_cast<uint16_t>(c.display_regs >> 16);
  const uint16_t bldalpha = static_cast<uint16_t>(c.display_regs >> 32);
  // The coefficient has five bits and 16 is full strength, so bit 4 alone decides: 16 to 31 all
  // give 16.
  const int eva = (bldalpha & 0x10) ? 16 : (bldalpha & 0x0F);
  const int evb = (bldalpha & 0x1000) ? 16 : ((bldalpha >> 8) & 0x0F);
  // Enable bits 8 to 11 of DISPCNT move down onto the first-target bits of BLDCNT; 0x0C keeps BG2
  // and BG3 if they are both enabled and blended.
  int layers = (dispcnt >> 8) & bldcnt & 0x0C;
  if (c.drop_bg2) layers &= ~0x04;
  const bool light_on = c.window_light.on != 0;

  // Run on every exit, early ones included, so the panel's layer is reported under window light
  // even when no pixel is collected.
  auto finish = [&] {
    if (light_on && c.panel_layer >= 0 && c.panel_layer < 4) c.glow_layers |= 1 << c.panel_layer;
  };
  // BG mode 0 with colour effect 1, alpha blending.
  const bool blend_mode0 = (dispcnt & 7) == 0 && ((bldcnt >> 6) & 3) == 1;
  if (sw.off || !c.warp_hook_on || !blend_mode0) return finish();
  if (!sw.zero_glow && layers && evb && eva == 0) {
    // Every other enabled layer and the backdrop are second targets: the
    // HUD layer is blended in at zero strength, still its layers.
    const int enabled_others = (dispcnt >> 8 & 0x03) | (dispcnt >> 8 & 0x10);
    // Second-target bits: 0 to 3 the BG layers, 4 OBJ, 5 the backdrop.
    const int second = bldcnt >> 8 & 0x3F;
    if ((second & enabled_others) == enabled_others && (second & 0x20)) {
      c.glow_layers = layers;
      return finish();
    }
  }
  // A zero `eva` must not get past here, since the unblending divides by it.
  if (!eva || !layers || !evb || !s.composed || !s.picture || !s.tags || !s.under) return finish();

  const int w = static_cast<int>(240 + s.margins[0] + s.margins[1]);
  const int h = static_cast<int>(160 + s.margins[2] + s.margins[3]);
  const int big_w = w + static_cast<int>(s.overscan[0] + s.overscan[1]);
  const int big_h = h + static_cast<int>(s.overscan[2] + s.overscan[3]);
  // The picture and tags have view size, the lower picture has the overscan around it. Its size
  // must match the captured frame, or the offsets below would address the wrong pixels.
  if (w <= 0 || h <= 0 || big_w != c.frame_size[0] || big_h != c.frame_size[1]) return finish();
  c.glow_layers = layers;
  c.glow_eva = eva;
  const bool in_action = c.spell_camera || c.strike_hold || c.strike_on;
  const bool bake = sw.bake && in_action;
  c.glow_added = bake && sw.add ? 1 : 0;

  thread_local GlowScratch scratch;
  GlowScratch& t = scratch;
  t.bright.clear();
  t.colours.clear();
  // Index in the lower picture of the view's top left pixel.
  const size_t lower_at = static_cast<size_t>(s.overscan[2]) * big_w + s.overscan[0];

  // Pixel pass: unblend every HUD pixel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const int code = s.tags[i] & 0x0F;
      if ((code != 2 && code != 3) || !(layers >> code & 1)) continue;
      // Pixels of the window-light panel and of the magic circle are left out, as the capture
      // describes those separately.
      if ((light_on && code == c.panel_layer) || (c.circle_on && code == 2)) continue;
      const uint8_t* p = s.picture + i * 3;
      const size_t lower_index = lower_at + static_cast<size_t>(y) * big_w + x;
      // The high nibble of a tag is the layer underneath. Over layer 1 in action frames the pixel
      // is kept as drawn, addressed by its place in the lower picture, and never unblended.
      if (bake && (s.tags[i] >> 4) == 1) {
        c.glow_bake.push_back(baked_pixel(static_cast<int32_t>(lower_index), p));
        continue;
      }
      const uint8_t* lower = s.under + lower_index * 3;
      uint8_t own[3];
      // Inverts the blend p = (eva * own + evb * lower) / 16. With p 120, lower 80 and both
      // weights 8, own = (1920 - 640) / 8 = 160. Rounding and clipping can push the result out of
      // range, hence the clamp.
      for (int ch = 0; ch < 3; ++ch) own[ch] = static_cast<uint8_t>(std::clamp((16 * p[ch] - evb * lower[ch]) / eva, 0, 255));
      // 248 is the top 5-bit level shifted to 8 bits. A channel up there may have been cut off by
      // the blend, so its unblended value is only a lower bound.
      const bool bright = p[0] > 247 || p[1] > 247 || p[2] > 247;
      // Nearly black results add nothing visible and are dropped, unless clipping may have hidden
      // their real colour.
      if (std::max({own[0], own[1], own[2]}) > 7 || bright) c.glow_pixels.push_back(glow_pixel(x, y, own));
      else continue;
      if (bright) {
        t.bright.push_back(static_cast<uint32_t>(c.glow_pixels.size() - 1));
      } else if (t.colours.size() < kColourSetSize) {
        const uint32_t colour = static_cast<uint32_t>(own[0]) << 16 | own[1] << 8 | own[2];
        if (std::find(t.colours.begin(), t.colours.end(), colour) == t.colours.end()) t.colours.push_back(colour);
      }
    }

  // Colour recovery for bright pixels, whose blend clipped.
  if (!light_on) {
    // Takes the darkest collected colour that reaches the pixel's lower bound in every channel,
    // with 8 levels of tolerance. For own 200,100,40 the colour 205,98,36 fits and beats
    // 255,255,255. Without a fit the pixel keeps its unblended colour.
    for (uint32_t index : t.bright) {
      uint64_t& g = c.glow_pixels[index];
      int best = -1, best_sum = 0;
      for (size_t k = 0; k < t.colours.size(); ++k) {
        bool fits = true;
        for (int ch = 0; ch < 3; ++ch) fits = fits && colour_channel(t.colours[k], ch) + 8 >= glow_channel(g, ch);
        const int sum = colour_channel(t.colours[k], 0) + colour_channel(t.colours[k], 1) + colour_channel(t.colours[k], 2);
        if (fits && (best < 0 || sum < best_sum)) {
          best = static_cast<int>(k);
          best_sum = sum;
        }
      }
      if (best < 0) continue;
      const int rgb[3] = {colour_channel(t.colours[best], 0), colour_channel(t.colours[best], 1),
                          colour_channel(t.colours[best], 2)};
      g = with_colour(g, rgb);
    }
  } else if (!t.bright.empty()) {
    fill_index_map(t.index_map, c.glow_pixels, w, h);
    // Runs in scan order, so the left and upper neighbours read below already have their repaired
    // colours and these spread right and down.
    for (uint32_t index : t.bright) {
      uint64_t& g = c.glow_pixels[index];
      const int x = glow_x(g), y = glow_y(g);
      const uint8_t* p = s.picture + (static_cast<size_t>(y) * w + x) * 3;
      bool saturated[3];
      int own[3];
      for (int ch = 0; ch < 3; ++ch) {
        saturated[ch] = p[ch] > 247;
        own[ch] = glow_channel(g, ch);
      }
      // Starting from the pixel's own colour leaves it unchanged when no colour and no neighbour
      // offers more.
      int base[3] = {own[0], own[1], own[2]};
      long best_score = -1;
      for (uint32_t colour : t.colours) {
        bool dropped = false;
        long distance = 0;
        for (int ch = 0; ch < 3; ++ch) {
          const int k = colour_channel(colour, ch);
          // A clipped channel can only rule a colour out, for being too dark; the exact channels
          // measure how close it is.
          if (saturated[ch])
            dropped = dropped || k + 8 < own[ch];
          else
            distance += 4 * std::abs(own[ch] - k);
        }
        if (dropped) continue;
        // The channel sum is at most 765, below 1024, so it only decides between equal distances,
        // in favour of the darker colour.
        const long score = 1024 * (distance + (colour == 0 ? 1 : 0)) + colour_channel(colour, 0) +
                           colour_channel(colour, 1) + colour_channel(colour, 2);
        if (best_score < 0 || score < best_score) {
          best_score = score;
          for (int ch = 0; ch < 3; ++ch) base[ch] = colour_channel(colour, ch);
        }
      }
      const int neighbours[2][2] = {{x - 1, y}, {x, y - 1}};
      for (const auto& n : neighbours) {
        if (n[0] < 0 || n[1] < 0) continue;
        const int32_t at = t.index_map[static_cast<size_t>(n[1]) * w + n[0]];
        if (at < 0) continue;
        for (int ch = 0; ch < 3; ++ch) base[ch] = std::max(base[ch], static_cast<int>(glow_channel(c.glow_pixels[at], ch)));
      }
      // Exact channels stay as unblended; clipped ones are only ever raised.
      for (int ch = 0; ch < 3; ++ch)
        if (saturated[ch]) own[ch] = std::max(own[ch], base[ch]);
      g = with_colour(g, own);
    }
  }

  // Glow add: OBJ pixels over the HUD layer take the nearest glow colour
  // in their column, so sprites do not punch holes into the glow.
  if (c.glow_added) {
    // Built once, before anything is added, so a filled pixel never serves as the source for
    // another.
    fill_index_map(t.index_map2, c.glow_pixels, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t tag = s.tags[static_cast<size_t>(y) * w + x];
        const int lower = tag >> 4;
        if ((tag & 0x0F) != 4 || (lower != 2 && lower != 3) || !(layers >> lower & 1)) continue;
        // Looks up to 16 rows away, the row above before the one below at equal distance. With no
        // glow pixel in reach the sprite pixel gets no entry.
        for (int d = 1; d <= 16; ++d) {
          int32_t at = -1;
          if (y - d >= 0) at = t.index_map2[static_cast<size_t>(y - d) * w + x];
          if (at < 0 && y + d < h) at = t.index_map2[static_cast<size_t>(y + d) * w + x];
          if (at < 0) continue;
          const uint64_t from = c.glow_pixels[at];
          const uint8_t rgb[3] = {glow_channel(from, 0), glow_channel(from, 1), glow_channel(from, 2)};
          c.glow_pixels.push_back(glow_pixel(x, y, rgb));
          break;
        }
      }
  }
  // Added pixels sit at the end of the list; sorting by row, then column, puts them in place and
  // makes the stepped sampling below cover the picture evenly.
  if (!c.glow_pixels.empty())
    std::stable_sort(c.glow_pixels.begin(), c.glow_pixels.end(), [](uint64_t a, uint64_t b) {
      return glow_y(a) != glow_y(b) ? glow_y(a) < glow_y(b) : glow_x(a) < glow_x(b);
    });

  // Reach search: the apex a radial glow spreads from.
  const size_t n = c.glow_pixels.size();
  if (!sw.no_reach && n > 199 && !light_on && (!in_action || sw.reach_in_action)) {
    t.occupancy.assign(static_cast<size_t>(w) * h, 0);
    for (uint64_t g : c.glow_pixels) t.occupancy[static_cast<size_t>(glow_y(g)) * w + glow_x(g)] = 1;
    // Gives 200 to 511 samples: 511 pixels use step 1, 512 use step 2 and give 256, 1000 use step
    // 3 and give 334.
    const size_t step = n > 255 ? n / 256 : 1;
    const size_t samples = (n + step - 1) / step;
    t.samples.clear();
    for (size_t k = 0; k < n; k += step) {
      t.samples.push_back(glow_x(c.glow_pixels[k]));
      t.samples.push_back(glow_y(c.glow_pixels[k]));
    }
    const uint8_t* occupancy = t.occupancy.data();
    const int32_t* sample = t.samples.data();
    const size_t sample_values = t.samples.size();
    // Counts glow at the midpoint and at three quarters of the way from P to each sample, so at
    // most 2 per sample. A true apex has glow all along these lines. Both points lie between two
    // view pixels and stay in bounds.
    auto score = [&](int px, int py) {
      int total = 0;
      for (size_t k = 0; k < sample_values; k += 2) {
        const int qx = sample[k], qy = sample[k + 1];
        total += occupancy[static_cast<size_t>((py + qy) / 2) * w + (px + qx) / 2];
        total += occupancy[static_cast<size_t>((py + 3 * qy) / 4) * w + (px + 3 * qx) / 4];
      }
      return total;
    };
    // On the coarse grid x and y are multiples of 4, so (P + Q) / 2 and
    // (P + 3Q) / 4 split into a part of P and a fixed part of Q.
    t.offsets.clear();
    // With P.x 8 and Q.x 5, (8 + 5) / 2 = 6 = 4 + 2 and (8 + 15) / 4 = 5 = 2 + 3, so each coarse
    // test is one addition.
    for (size_t k = 0; k < sample_values; k += 2) {
      const uint32_t qx = static_cast<uint32_t>(sample[k]), qy = static_cast<uint32_t>(sample[k + 1]);
      t.offsets.push_back((qy >> 1) * static_cast<uint32_t>(w) + (qx >> 1));
      t.offsets.push_back((3 * qy >> 2) * static_cast<uint32_t>(w) + (3 * qx >> 2));
    }
    const uint32_t* offsets = t.offsets.data();
    int best = -1, bx = 0, by = 0;
    for (int y = 0; y < h; y += 4)
      for (int x = 0; x < w; x += 4) {
        const uint8_t* half = occupancy + static_cast<size_t>(y / 2) * w + x / 2;
        const uint8_t* three = occupancy + static_cast<size_t>(y / 4) * w + x / 4;
        int sc = 0;
        for (size_t k = 0; k < sample_values; k += 2) sc += half[offsets[k]] + three[offsets[k + 1]];
        // Strictly greater: among equal scores the topmost, then leftmost point stays.
        if (sc > best) {
          best = sc;
          bx = x;
          by = y;
        }
      }
    // The centre is copied because the loop moves bx and by. Single-pixel positions break the
    // multiple-of-4 split, so this pass uses the full score.
    const int cx = bx, cy = by;
    for (int y = std::max(0, cy - 4); y <= std::min(h - 1, cy + 4); ++y)
      for (int x = std::max(0, cx - 4); x <= std::min(w - 1, cx + 4); ++x)
        if (const int sc = score(x, y); sc > best) {
          best = sc;
          bx = x;
          by = y;
        }
    if (sw.log) {
      std::fprintf(stderr, "hud_glow: n %zu apex %d,%d score %d%% (last %.0f,%.0f)\n", n, bx, by,
                   static_cast<int>(best * 50 / static_cast<long>(samples)), static_cast<double>(g_held_apex[0]),
                   static_cast<double>(g_held_apex[1]));
    }
    // Measured against the held apex, not the last measurement, so small steps cannot add up to an
    // unnoticed drift. The start value of -100 is never near.
    const bool near = std::abs(bx - g_held_apex[0]) <= 3.0f && std::abs(by - g_held_apex[1]) <= 3.0f;
    // 170 of a possible 200 per sample, 85%; an apex found in the previous frame and still near
    // needs only 60%. With 300 samples that is a score of 510, or 360 while held.
    long threshold = 170 * static_cast<long>(samples);
    if (near && !sw.no_hold && prev_found) threshold = 120 * static_cast<long>(samples);
    if (100L * best >= threshold) {
      // A near result reports the old apex unchanged, which keeps it from jittering; only a
      // farther one replaces it.
      if (!near) {
        g_held_apex[0] = static_cast<float>(bx);
        g_held_apex[1] = static_cast<float>(by);
      }
      c.glow_found = 1;
      c.glow_apex[0] = g_held_apex[0];
      c.glow_apex[1] = g_held_apex[1];
    }
    g_prev_found = c.glow_found != 0;
  }
  finish();
}

void hud_glow_reset_for_tests() {
  g_held_apex[0] = g_held_apex[1] = -100.0f;
  g_prev_found = false;
}

}  // namespace zan
