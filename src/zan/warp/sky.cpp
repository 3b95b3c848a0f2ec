// "warp.sky": the backdrop (the sky on outdoor maps) takes the map's preset
// ramp, or the game's per-line backdrop colours smoothed into a soft
// gradient; on map 84 the last grey sky is held and cross-faded into the
// current one as the palette warms.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/warp/palette_lag.h"
#include "zan/warp/par_rows.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Two ways to recolour backdrop pixels, meaning those with a low code nibble of 5 and no sprite
// mark. recolour_backdrop looks up a pixel's brightness in a table built from a preset ramp.
// smooth_sky, for preset 0, smooths 160 line colours, stretches them over the view's rows in
// g_sky_row_colours and copies them into the picture. It also keeps a held sky in sky_hold_state
// between calls, so its result on the hold map depends on earlier frames.
constexpr int kLines = 160;
constexpr int kHoldMap = 84;

struct SkySwitches {
  bool flat_rgb;
  float rgb[3];
  bool no_hold, hold_log;
  int half_width;
};

const SkySwitches& switches() {
  static EnvOnce<SkySwitches> once;
  return once.get([] {
    SkySwitches s{};
    if (const char* v = env_text("ZAN_SKY_RGB")) {
      float r = 0, g = 0, b = 0;
      // All three numbers must parse, otherwise the preset ramps stay in use.
      if (std::sscanf(v, "%f,%f,%f", &r, &g, &b) == 3) {
        s.flat_rgb = true;
        s.rgb[0] = r, s.rgb[1] = g, s.rgb[2] = b;
      }
    }
    s.no_hold = env_switch("ZAN_NO_SKY_HOLD", EnvSwitch::OnWhenSet);
    s.hold_log = env_switch("ZAN_SKY_HOLD_LOG", EnvSwitch::OnWhenSet);
    double w = 12.0;
    if (const char* v = env_text("ZAN_SKY_SMOOTH_W")) w = std::atof(v);
    // The upper limit of 60 is what smooth_channel's buffer is sized for. Text without a number
    // becomes 0 and is raised to 1.
    s.half_width = static_cast<int>(std::clamp(w, 1.0, 60.0));
    return s;
  });
}

struct Stop {
  float pos, r, g, b;
};
struct Ramp {
  Stop stop[5];
  int count;
};

// A flat colour becomes two equal stops, so ramp_at needs no special case.
Ramp choose_ramp(int preset) {
  const SkySwitches& sw = switches();
  if (sw.flat_rgb) {
    const Stop s0{0, sw.rgb[0], sw.rgb[1], sw.rgb[2]}, s1{1, sw.rgb[0], sw.rgb[1], sw.rgb[2]};
    return Ramp{{s0, s1}, 2};
  }
  switch (preset) {
    case 2:
      return Ramp{
          {{0, 30, 26, 58}, {0.35f, 74, 58, 104}, {0.65f, 150, 96, 120}, {0.85f, 206, 128, 108}, {1, 230, 166, 120}},
          5};
    case 3:
      return Ramp{{{0, 0, 0, 0}, {1, 0, 0, 0}}, 2};
    case 4:
      return Ramp{{{0, 172, 224, 168}, {1, 212, 246, 216}}, 2};
    default:
      return Ramp{{{0, 0, 0, 0}, {1, 96, 96, 96}}, 2};
  }
}

void ramp_at(const Ramp& ramp, float t, float out[3]) {
  int s = 0;
  // These limits repeat the stop positions of the five-stop ramp, so the two must change together.
  // At t = 0.5 the segment is 1 and f is 0.5, which makes red 74 + 0.5 * 76 = 112.
  if (ramp.count == 5) s = t <= 0.35f ? 0 : t <= 0.65f ? 1 : t <= 0.85f ? 2 : 3;
  const Stop& a = ramp.stop[s];
  const Stop& b = ramp.stop[s + 1];
  const float f = std::clamp((t - a.pos) / (b.pos - a.pos), 0.0f, 1.0f);
  out[0] = a.r + f * (b.r - a.r);
  out[1] = a.g + f * (b.g - a.g);
  out[2] = a.b + f * (b.b - a.b);
}

inline uint8_t round_byte(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); }

inline bool backdrop_pixel(const uint8_t* codes, const uint8_t* sprite, size_t p) {
  return (codes[p] & 15) == 5 && !(sprite && sprite[p]);
}

// Largest change of any channel from one line to the next.
int largest_step(const uint8_t* lines) {
  int most = 0;
  for (int i = 1; i < kLines; ++i)
    for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(lines[i * 3 + k] - lines[(i - 1) * 3 + k]));
  return most;
}

// Three centred moving means over 2W + 1 values, the ends extended by point
// reflection before each pass.
void smooth_channel(float* v, int w) {
  float ext[kLines + 2 * 60];
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < kLines; ++i) ext[w + i] = v[i];
    for (int i = 1; i <= w; ++i) {
      // With v[0] = 10 and v[1] = 12 the value before the start is 8. A slope thus runs on past
      // the end, and the first and last lines keep their values through the mean.
      ext[w - i] = 2.0f * v[0] - v[i];
      ext[w + kLines - 1 + i] = 2.0f * v[kLines - 1] - v[kLines - 1 - i];
    }
    double sum = 0;
    for (int i = 0; i < 2 * w + 1; ++i) sum += ext[i];
    const double inv = 1.0 / (2 * w + 1);
    for (int i = 0; i < kLines; ++i) {
      v[i] = static_cast<float>(sum * inv);
      // The window slides by adding the value that enters and dropping the one that leaves; the
      // test stops it reading past the filled part after the last line.
      if (i + 1 < kLines) sum += ext[i + 2 * w + 1] - ext[i];
    }
  }
}

}  // namespace

void recolour_backdrop(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, size_t n,
                       int preset, float desat, float strength) {
  // Written this way round so that a NaN strength returns as well.
  if (!(strength > 0.0f)) return;
  const Ramp ramp = choose_ramp(preset);
  const float d = std::clamp(scene.sky_dim, 0.0f, 1.0f);
  uint8_t table[256][3];
  for (int i = 0; i < 256; ++i) {
    float c[3];
    // Below 64 the ramp's first colour fades to black, half of it at 32. From 64 the index walks
    // along the ramp, halfway at 128 and at its end from 192 on.
    if (i < 64) {
      ramp_at(ramp, 0.0f, c);
      const float f = static_cast<float>(i) * 0.015625f * d;
      for (float& v : c) v *= f;
    } else {
      ramp_at(ramp, std::min(1.0f, static_cast<float>(i - 64) * 0.0078125f), c);
      for (float& v : c) v *= d;
    }
    const float g = 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
    // A desat of 0 keeps the colour and 1 gives its plain grey.
    for (int k = 0; k < 3; ++k) table[i][k] = round_byte(c[k] + (g - c[k]) * desat);
  }
  const bool replace = strength >= 1.0f;
  par_runs(scene.w, n, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      if (!backdrop_pixel(codes, sprite, p)) continue;
      uint8_t* c = rgb + p * 3;
      // The weights add up to 256, so white gives exactly 255 and the index stays inside the
      // table.
      const uint8_t* t = table[(77 * c[0] + 150 * c[1] + 29 * c[2]) >> 8];
      if (replace) {
        std::memcpy(c, t, 3);
      } else {
        for (int k = 0; k < 3; ++k)
          c[k] = round_byte(static_cast<float>(c[k]) + static_cast<float>(t[k] - c[k]) * strength);
      }
    }
  });
}

void smooth_sky(const ScenePixels& scene, const uint8_t* codes, const uint8_t* sprite, uint8_t* rgb, int width,
                int height) {
  // Cleared before any early return, so rows from an earlier frame are not left behind when this
  // one is not smoothed.
  g_sky_row_colours.clear();
  // The 160 lines starting at oy must fit in the height, and vh - 1 is a divisor further down.
  if (!feature_flag(FeatureFlag::smooth_sky) || scene.sky_preset != 0 || !scene.row_backdrop || scene.oy < 0 ||
      scene.oy + kLines - 1 >= height || scene.vh < 2 || width < 1)
    return;
  const SkySwitches& sw = switches();
  const uint8_t* lines = scene.row_backdrop + static_cast<size_t>(scene.oy) * 3;
  SkyHoldState& hold = sky_hold_state();
  if (scene.map_id == kHoldMap && !sw.no_hold) {
    const uint8_t* first = lines;
    const uint8_t* last = lines + (kLines - 1) * 3;
    const int spread = std::max({first[0], first[1], first[2]}) - std::min({first[0], first[1], first[2]});
    const bool grey = spread <= 32 && first[2] < 128 && last[1] <= 199 && largest_step(lines) <= 9;
    // Warmth of -0.06 or less gives 0 and 0.125 or more gives 1; 0.0325 lies halfway and gives s =
    // 0.5.
    const float x = std::clamp((scene.palette_warmth + 0.06f) / 0.185f, 0.0f, 1.0f);
    const float s = x * x * (3.0f - 2.0f * x);
    if (sw.hold_log)
      std::fprintf(stderr, "sky_hold: serial %u warm %.3f grey %d have %d s %.2f\n", scene.serial,
                   static_cast<double>(scene.palette_warmth), grey ? 1 : 0, hold.have ? 1 : 0, static_cast<double>(s));
    // A grey sky is stored while the palette is still cold and is shown unchanged. Once it warms,
    // or the sky stops being grey, the stored copy is mixed with the current lines until s reaches
    // 1.
    if (grey && s <= 0.0f) {
      std::memcpy(hold.held, lines, sizeof hold.held);
      hold.have = true;
    } else if (hold.have && s < 1.0f) {
      for (int i = 0; i < kLines * 3; ++i)
        hold.mixed[i] = round_byte(static_cast<float>(hold.held[i]) + static_cast<float>(lines[i] - hold.held[i]) * s);
      // The edge and uniformity tests and the smoothing below now work on the mix.
      lines = hold.mixed;
    }
  } else {
    // Forgetting the held sky here keeps an old one from fading in when the map is entered again.
    hold.have = false;
  }
  // A sky with hard edges, or one colour throughout, is left as it is.
  if (largest_step(lines) > 9) return;
  bool uniform = true;
  for (int i = 1; i < kLines && uniform; ++i) uniform = std::memcmp(lines + i * 3, lines, 3) == 0;
  if (uniform) return;
  float smooth[3][kLines];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < kLines; ++i) smooth[k][i] = static_cast<float>(lines[i * 3 + k]);
    smooth_channel(smooth[k], sw.half_width);
  }
  g_sky_row_colours.resize(static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    const float pos =
        std::clamp(static_cast<float>(y - scene.vy) * 159.0f / static_cast<float>(scene.vh - 1), 0.0f, 159.0f);
    // Stopping at 158 keeps line i + 1 in range; position 159 is then reached with f = 1.
    const int i = std::min(static_cast<int>(std::floor(pos)), kLines - 2);
    const float f = pos - static_cast<float>(i);
    for (int k = 0; k < 3; ++k)
      g_sky_row_colours[static_cast<size_t>(y) * 3 + k] =
          round_byte(smooth[k][i] + (smooth[k][i + 1] - smooth[k][i]) * f);
  }
  const uint8_t* rows = g_sky_row_colours.data();
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t w = static_cast<size_t>(width);
  par_runs(width, n, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      // Eight code bytes none of whose low nibbles is 5 hold no backdrop
      // pixel: after the add, every byte's bit 4 is set.
      if (p + 8 <= end) {
        uint64_t word;
        std::memcpy(&word, codes + p, sizeof word);
        // The xor turns a nibble of 5 into 0, and 0 + 15 leaves bit 4 clear, while 1..15 plus 15
        // sets it. The largest sum is 30, so nothing carries into the next byte.
        const uint64_t nibbles = ((word ^ 0x0505050505050505ull) & 0x0F0F0F0F0F0F0F0Full) + 0x0F0F0F0F0F0F0F0Full;
        if ((nibbles & 0x1010101010101010ull) == 0x1010101010101010ull) {
          // The loop's own increment adds the eighth.
          p += 7;
          continue;
        }
      }
      if (backdrop_pixel(codes, sprite, p)) std::memcpy(rgb + p * 3, rows + (p / w) * 3, 3);
    }
  });
}

// One object, made on the first call and shared by every caller, so the held sky lasts from frame
// to frame.
SkyHoldState& sky_hold_state() {
  static SkyHoldState state;
  return state;
}

}  // namespace zan
