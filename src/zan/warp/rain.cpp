// Rain in the world: streaks that fall onto the relief of the map, rings
// and droplets where they land, tinted by lamps in dark interiors and lit by
// lightning. Every drop's place comes from the weather hash of (drop, fall
// cycle): apart from a fixed table of phases and speeds no drop keeps state
// between frames. The mesh is in view pixels, for the present's overlay.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "host/warp_output.h"
#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/warp_stages.h"
#include "zan/warp/weather.h"

namespace zan {

// Turns the scene's weather step into one triangle mesh a frame. build_rain ramps an amount that
// sets how many drops of the table take part, then places each drop in a window around the view,
// lights it and pushes its streak and splash. light_at leaves its colour in the shared state that
// push_vertex reads, so lighting comes before the vertices it colours. rain_frame_begin clears a
// mark that build_rain sets, and rain_frame_end withdraws the shown flag when no build came
// between them. The output gets pointers into the state's lists, not copies.
const RainLevel kRainLevels[3] = {{130.0f, 1.0f}, {300.0f, 1.0f}, {600.0f, 2.2f}};

// Indexed by a lamp's kind, clamped to 0..6. light_at takes kind 5 from the switches instead, so
// changing that entry here does not alter the rain.
const uint8_t kLampKindColours[7][3] = {
    {255, 165, 80}, {110, 170, 255}, {255, 235, 200}, {185, 205, 245}, {255, 120, 50}, {156, 219, 120}, {255, 200, 140},
};

namespace {

using namespace weather_detail;

struct RainSwitches {
  bool cam = false, mockup = false, log = false, light = true;
  std::array<uint8_t, 3> green{156, 219, 120};
};

const RainSwitches& switches() {
  static EnvOnce<RainSwitches> once;
  return once.get([] {
    RainSwitches s;
    s.cam = env_switch("ZAN_RAIN_CAM", EnvSwitch::OnWhenSet);
    s.mockup = env_switch("ZAN_RAIN_MOCKUP", EnvSwitch::OnUnlessLeadingZero);
    s.log = env_switch("ZAN_RAIN_LOG", EnvSwitch::OnWhenSet);
    s.light = env_switch("ZAN_RAIN_LIGHT", EnvSwitch::OnUnlessSetLeadingZero);
    const float sat = std::clamp(static_cast<float>(env_double("ZAN_GREEN_SAT", 1.0)), 0.0f, 1.0f);
    // Full saturation gives 156, 219, 120, the same green as entry 5 of the lamp table; 0 gives
    // the grey 165, 165, 165 and 0.5 gives 161, 192, 143.
    s.green = {static_cast<uint8_t>(std::lround(165.0f - 9.0f * sat)),
               static_cast<uint8_t>(std::lround(165.0f + 54.0f * sat)),
               static_cast<uint8_t>(std::lround(165.0f - 45.0f * sat))};
    return s;
  });
}

// phase is the height within the 420-unit fall at frame 0; speed is a factor from 0.7 to 1.3 on
// the 13 units a drop falls each frame.
struct RainDrop {
  float phase, speed;
};

constexpr int kMaxDrops = 6000;

// level keeps the last raining step, so ending rain fades at its own density; it is -1 until the
// first rain. Apart from shown, which is atomic, the members have no guard and belong to one
// thread at a time.
struct RainState {
  float amount = 0.0f;
  uint32_t last_serial = 0;
  int32_t last_map = -2;
  int32_t level = -1;
  uint32_t frame_counter = 0;
  bool built = false;
  std::atomic<bool> shown{false};
  std::vector<RainDrop> drops;
  GroundGrid grid;
  std::vector<float> xy;
  std::vector<uint32_t> rgba;
  std::vector<int32_t> indices;
  uint32_t colour = 0;  // current rain colour, r | g << 8 | b << 16
  int32_t last_count = 0;
};

RainState& state() {
  static RainState s;
  return s;
}

// Clamping before the shift keeps an overbright channel from spilling into its neighbour. The top
// byte stays 0 for alpha_byte to fill.
uint32_t pack(float r, float g, float b) {
  const auto ch = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 255.0f))); };
  return ch(r) | ch(g) << 8 | ch(b) << 16;
}

uint32_t alpha_byte(float alpha) {
  return static_cast<uint32_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f)) << 24;
}

// Two floats in xy go with one entry in rgba, so the index comes from rgba's size. The colour is
// whatever light_at stored last.
int32_t push_vertex(RainState& s, float x, float y, float alpha) {
  s.xy.push_back(x);
  s.xy.push_back(y);
  s.rgba.push_back(s.colour | alpha_byte(alpha));
  return static_cast<int32_t>(s.rgba.size() - 1);
}

// Shares the current colour at alpha 0, so interpolation towards an edge fades the opacity without
// shifting the hue.
int32_t push_edge_vertex(RainState& s, float x, float y) { return push_vertex(s, x, y, 0.0f); }

void triangle(RainState& s, int32_t a, int32_t b, int32_t c) {
  s.indices.push_back(a);
  s.indices.push_back(b);
  s.indices.push_back(c);
}

void push_droplet(RainState& s, float x, float y, float alpha) {
  const int32_t c = push_vertex(s, x, y, alpha);
  const int32_t l = push_edge_vertex(s, x - 1.0f, y), r = push_edge_vertex(s, x + 1.0f, y);
  const int32_t u = push_edge_vertex(s, x, y - 1.0f), d = push_edge_vertex(s, x, y + 1.0f);
  triangle(s, c, l, u);
  triangle(s, c, u, r);
  triangle(s, c, r, d);
  triangle(s, c, d, l);
}

// Cosine and sine of the ring's sixteen directions (n x 22.5 degrees).
struct RingDirections {
  float cos[16], sin[16];
  RingDirections() {
    for (int n = 0; n < 16; ++n) {
      const float a = static_cast<float>(n) * 6.2831855f * 0.0625f;
      cos[n] = std::cos(a);
      sin[n] = std::sin(a);
    }
  }
};

// Each direction adds an inner, a middle and an outer vertex in that order, so the middle is inner
// + 1 and the outer inner + 2. Only the middle is opaque, which softens both rims. Heights use r /
// 2 for a flattened ring, and the inner radii stop at 0 so that a small ring does not turn inside
// out.
void push_ring(RainState& s, float sx, float sy, float r, float alpha) {
  static const RingDirections dirs;
  int32_t first = 0, prev = 0;
  for (int n = 0; n < 16; ++n) {
    const float c = dirs.cos[n], sn = dirs.sin[n];
    const float ri = std::max(r - 1.0f, 0.0f), rj = std::max(r / 2.0f - 1.0f, 0.0f);
    const int32_t inner = push_vertex(s, sx + ri * c, sy + rj * sn, 0.0f);
    push_vertex(s, sx + r * c, sy + r / 2.0f * sn, alpha);
    push_vertex(s, sx + (r + 1.0f) * c, sy + (r / 2.0f + 1.0f) * sn, 0.0f);
    if (n == 0)
      first = inner;
    else {
      // (prev inner, prev middle, inner), (prev middle, middle, inner),
      // (prev middle, prev outer, middle), (prev outer, outer, middle).
      triangle(s, prev, prev + 1, inner);
      triangle(s, prev + 1, inner + 1, inner);
      triangle(s, prev + 1, prev + 2, inner + 1);
      triangle(s, prev + 2, inner + 2, inner + 1);
    }
    prev = inner;
  }
  // The last direction is joined to the first here, which makes 16 x 4 = 64 triangles in all.
  triangle(s, prev, prev + 1, first);
  triangle(s, prev + 1, first + 1, first);
  triangle(s, prev + 1, prev + 2, first + 1);
  triangle(s, prev + 2, first + 2, first + 1);
}

// A xorshift generator with a fixed nonzero seed (zero would stay zero) gives the same table in
// each run. The top 24 bits fit a float exactly; phase is drawn before speed, and swapping them
// changes every drop.
void fill_drop_table(RainState& s) {
  s.drops.resize(kMaxDrops);
  uint32_t x = 0x9E3779B9u;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (RainDrop& d : s.drops) {
    d.phase = static_cast<float>(next() >> 8) / 16777216.0f * 420.0f;
    d.speed = static_cast<float>(next() >> 8) / 16777216.0f * 0.6f + 0.7f;
  }
}

void log_camera(const ScenePixels& scene, int w, int h, const OverlayCam& cam) {
  std::fprintf(stderr,
               "raincam serial %lu base %.4f dref %.4f yref %.4f K %.4f pitch %.4f zoom %.4f cx %.2f cy %.2f cxp %.2f "
               "view %d %d %d %d wh %d %d kx %d ky %d ox %d oy %d\n",
               static_cast<unsigned long>(scene.serial), cam.base, cam.dref, cam.yref, cam.K, cam.pitch, cam.zoom,
               cam.cx, cam.cy, cam.cxp, cam.view_x, cam.view_y, cam.view_w, cam.view_h, w, h, scene.kx, scene.ky,
               scene.ox, scene.oy);
}

// The landing pixel of a splash (flat picture position to the nearest
// pixel) is a top face, not lifted, at the ground height.
bool lands_on(const ScenePixels& scene, int w, int h, float fx, float fy, float ground) {
  // Rounding comes before the bounds test, so -0.4 counts as column 0 while -0.6 is rejected
  // before any layer is indexed.
  const long x = std::lround(fx), y = std::lround(fy);
  if (x < 0 || y < 0 || x >= w || y >= h) return false;
  const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
  if (scene.surface[i] != 1 || (scene.lift && scene.lift[i])) return false;
  return std::fabs(static_cast<float>(scene.y[i]) - ground) <= 6.0f;
}

// Returns the brightness factor and, as a side effect, stores the tint in s.colour. Without dark
// or flash that is 1 and the plain rain colour.
float light_at(RainState& s, const ScenePixels& scene, bool dark, float flash, float X, float Z, float Y) {
  float colour[3] = {214.0f, 222.0f, 234.0f};
  float k = 1.0f;
  if (dark) {
    // X and Z run along the screen's axes; lamps stand on axes turned by 45 degrees, so the point
    // is rotated before distances are taken.
    const float mx = (Z + X) / 2.0f, mz = (Z - X) / 2.0f;
    float sum = 0.0f, mix[3] = {0.0f, 0.0f, 0.0f};
    const RainSwitches& sw = switches();
    for (int32_t i = 0; scene.lamp_lights && i < scene.lamp_light_count; ++i) {
      const LampLight& l = scene.lamp_lights[i];
      const float reach = 1.75f * l.radius;
      const float dx = mx - l.x, dy = Y - l.height, dz = mz - l.z;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      // Written as a negation so that a lamp of radius 0, whose reach is 0, is skipped before the
      // division by reach.
      if (!(d < reach)) continue;
      const float weight = (1.0f - d / reach) * l.power * l.factor;
      const int kind = std::clamp(l.kind, 0, 6);
      const uint8_t* c = kind == 5 ? sw.green.data() : kLampKindColours[kind];
      sum += weight;
      for (int j = 0; j < 3; ++j) mix[j] += weight * static_cast<float>(c[j]);
    }
    // Lamps add to the room's base but the sum stops at 1.3: with indoor_dark 0.5, m = 0.4 gives
    // 0.9 and m = 2 gives 1.3.
    const float base = std::max(0.35f, scene.indoor_dark);
    const float m = scene.indoor_lamp * sum;
    k = base + std::max(0.0f, std::min(m, 1.3f - base));
    if (sum > 0.0f)
      for (int j = 0; j < 3; ++j) colour[j] += (mix[j] / sum - colour[j]) * 0.6f * std::min(m, 1.0f);
  }
  if (flash > 0.0f) {
    // The flash comes after the lamps and overrides them: at 1 the rain is pure white with a
    // factor of at least 1.3.
    for (float& c : colour) c += (255.0f - c) * flash;
    k = std::max(k, 1.3f * flash);
  }
  s.colour = pack(colour[0], colour[1], colour[2]);
  return k;
}

}  // namespace

std::array<uint8_t, 3> green_lamp_colour() { return switches().green; }

// The seed formula is repeated in build_rain's splash code; both must stay equal or splashes
// appear away from where the streaks came down.
std::array<float, 6> rain_drop_randoms(uint32_t drop, uint32_t cycle) {
  std::array<float, 6> u{};
  hash_stream(cycle * 0x27D4EB2Fu ^ drop * 0x9E3779B1u, u.data(), 6);
  return u;
}

void rain_frame_begin() { state().built = false; }
void rain_frame_end() {
  RainState& s = state();
  if (!s.built) s.shown.store(false, std::memory_order_relaxed);
}
bool rain_shown() { return state().shown.load(std::memory_order_relaxed); }
bool rain_mockup_on() { return switches().mockup; }

// Runs on the frame's scene and fills the weather fields of `out`. They are cleared first, so each
// early return leaves no mesh. The pointers set at the end hold until the next build refills the
// lists.
void build_rain(const ScenePixels& scene, int w, int h, const OverlayCam& cam, WarpOutput* out) {
  RainState& s = state();
  const RainSwitches& sw = switches();
  // 1.
  out->weather_xy = nullptr;
  out->weather_rgba = nullptr;
  out->weather_vertex_count = 0;
  out->weather_indices = nullptr;
  out->weather_index_count = 0;
  if (sw.cam) log_camera(scene, w, h, cam);
  // 2. The amount.
  const AmountStep step = amount_step(scene.serial, s.last_serial, scene.map_id, s.last_map);
  const int32_t L = scene.weather_step;
  const bool driven = !sw.mockup && feature_flag(FeatureFlag::own_rain);
  const bool raining = L >= 0 && L <= 2;
  if (driven && raining) {
    // A full ramp takes 60 frames, so a step of 30 frames adds 0.5; a jump goes straight to the
    // end value. The fading branch leaves level alone.
    s.amount = step.jump ? 1.0f : std::clamp(s.amount + step.frames / 60.0f, 0.0f, 1.0f);
    s.level = L;
  } else {
    s.amount = step.jump ? 0.0f : std::clamp(s.amount - step.frames / 60.0f, 0.0f, 1.0f);
  }
  s.last_serial = scene.serial;
  s.last_map = scene.map_id;
  // 3.
  if (sw.log)
    std::fprintf(stderr, "rain: serial %lu level %d amount %.2f\n", static_cast<unsigned long>(scene.serial), L,
                 static_cast<double>(s.amount));
  // 4-5.
  s.built = true;
  // built is already set here, so rain_frame_end keeps whichever shown value this build decides.
  if (!(s.amount > 0.0f) || s.level < 0 || !scene.y || !scene.surface) {
    s.shown.store(false, std::memory_order_relaxed);
    return;
  }
  const bool shown = w > 0 && h > 0;
  s.shown.store(shown, std::memory_order_relaxed);
  if (!shown) return;
  s.xy.clear();
  s.rgba.clear();
  s.indices.clear();
  s.last_count = 0;
  // 6-8.
  if (s.drops.empty()) fill_drop_table(s);
  // The counter advances only in builds that get this far. Masked to 20 bits, it converts to float
  // without loss.
  const float t = static_cast<float>(s.frame_counter & 0xFFFFFu);
  ++s.frame_counter;
  s.grid.build(scene, w, h, cam);
  const float A = s.grid.average;
  // 9. Spawn window and count.
  const float vy = static_cast<float>(cam.view_y);
  const float vw = static_cast<float>(cam.view_w), vh = static_cast<float>(cam.view_h);
  const float x0 = cam.xbase, y0 = cam.base;
  // The window is wider and deeper than the view. For a 320 x 224 view at view_y 0, W is about
  // 1386.7, B is -149.6 and D is 2742.4.
  const float W = 2.0f * (vw / 0.6f + 160.0f);
  const float B = vy - 0.4f * vh - 60.0f;
  const float D = 4.0f * (((vy + vh) + 252.00002f + 60.0f) - B);
  const float X0 = 2.0f * (cam.cxp - x0) - W / 2.0f;
  const float Z0 = 4.0f * (B - y0) + 2.0f * A;
  const RainLevel& row = kRainLevels[s.level];
  const float a = s.amount;
  // The amount is eased by 3a^2 - 2a^3, so 0.25 gives 0.156, and density counts drops per 1512832
  // units of window area. The window above at density 130 and full amount gives 327 drops.
  const long count = std::lroundf((3.0f - 2.0f * a) * a * a * row.density * W * D / 1512832.0f);
  if (count <= 0) return;
  const int drops = static_cast<int>(std::min<long>(count, kMaxDrops));
  s.last_count = drops;
  // A drop adds at most its streak (6 vertices, 4 triangles), a splash ring
  // (48, 64) and two droplets (10, 8): room for that many keeps the lists
  // from growing while the splashes come and go.
  constexpr size_t kDropVertices = 64, kDropIndices = 3 * 76;
  const size_t most = static_cast<size_t>(drops);
  s.xy.reserve(2 * kDropVertices * most);
  s.rgba.reserve(kDropVertices * most);
  s.indices.reserve(kDropIndices * most);
  // 10. Per-frame values.
  const float gust =
      (1.0f + 0.45f * std::sin(0.011f * t) + 0.25f * std::sin(1.3f + 0.029f * t)) * row.wind * 0.1764706f;
  const float pf = std::clamp(scene.palette_dim, 0.0f, 1.0f);
  const bool rises = map_setting(MapSettingKey::rain_rises, static_cast<unsigned>(scene.map_id));
  bool dark = false;
  float flash = 0.0f;
  if (sw.light) {
    dark = scene.indoor_dark < 1.0f;
    const uint8_t* f = scene.field_colour;
    // field_bg is tested first, so the colour is read only with a field present. Just a bright
    // field flashes, and field_eva 8 gives half strength.
    if (scene.field_bg >= 0 && 0.3f * f[0] + 0.55f * f[1] + 0.15f * f[2] > 200.0f)
      flash = std::clamp(static_cast<float>(scene.field_eva) / 16.0f, 0.0f, 1.0f);
  }
  s.colour = pack(214.0f, 222.0f, 234.0f);
  // 11. The drops.
  for (int j = 0; j < drops; ++j) {
    const RainDrop& drop = s.drops[static_cast<size_t>(j)];
    float v = 13.0f * drop.speed;
    float p;
    if (rises) {
      v *= 0.4f;
      p = drop.phase + t * v;
    } else {
      p = drop.phase - t * v;
    }
    // p splits into a cycle number and a height o within it. A falling drop's p decreases, so its
    // previous cycle is cycle + 1: phase 100, v = 13 and t = 10 give p = -30, cycle -1 and o =
    // 390.
    const float cyc = std::floor(p / 420.0f);
    const float o = p - 420.0f * cyc;
    const int32_t cycle = static_cast<int32_t>(cyc);
    const std::array<float, 6> u = rain_drop_randoms(static_cast<uint32_t>(j), static_cast<uint32_t>(cycle));
    // Subtracting X0 inside wrap and adding it outside ties the drop to a place in the world, so a
    // moving view scrolls past it instead of dragging it along.
    const float X = X0 + wrap(W * u[0] - X0, W);
    const float Z = Z0 + wrap(D * u[1] - Z0, D);
    float G = A;
    if (!s.grid.at(X, Z, &G)) G = A;
    const float len = 28.0f * (0.6f * u[4] + 0.7f);
    // The sideways shift is height times slant, which is 0 at the ground, so a streak comes down
    // exactly at (X, Z) where its splash is drawn. The gust peaks at about 0.3 times the level's
    // wind.
    const float slant = gust * ((2.0f * u[2] - 1.0f) * 0.4f + 1.0f) + (2.0f * u[3] - 1.0f) * 0.06f;
    const Seen bottom = project(cam, Z, G + o, (o * slant + X) / 2.0f + x0);
    const Seen top = project(cam, Z, G + o + len, ((o + len) * slant + X) / 2.0f + x0);
    const float e = bottom.e;
    if (std::max(bottom.x, top.x) > -2.0f && std::min(bottom.x, top.x) < vw + 2.0f && bottom.y > -2.0f &&
        top.y < vh + 2.0f) {
      const float k = light_at(s, scene, dark, flash, (o + len / 2.0f) * slant + X, Z, G + o + len / 2.0f);
      // Small scales fade twice: e = 0.5 gives 0.25, e = 1.5 gives 1.5, and growth ends at 1.6.
      const float alpha = pf * 0.38f * (0.5f * u[5] + 0.7f) * std::min(e, 1.0f) * std::min(e, 1.6f) * k;
      // The leading end is the opaque one: the bottom of a falling streak, the top of a rising
      // one.
      const int32_t bc = push_vertex(s, bottom.x, bottom.y, rises ? 0.0f : alpha);
      const int32_t tc = push_vertex(s, top.x, top.y, rises ? alpha : 0.0f);
      const int32_t bl = push_edge_vertex(s, bottom.x - 1.0f, bottom.y);
      const int32_t br = push_edge_vertex(s, bottom.x + 1.0f, bottom.y);
      const int32_t tl = push_edge_vertex(s, top.x - 1.0f, top.y);
      const int32_t tr = push_edge_vertex(s, top.x + 1.0f, top.y);
      triangle(s, bl, bc, tl);
      triangle(s, bc, tc, tl);
      triangle(s, bc, br, tc);
      triangle(s, br, tr, tc);
    }
    if (rises) continue;
    // Splash of the drop's previous cycle.
    const float f = (420.0f - o) / v;
    // f is the number of frames since the previous cycle reached the ground. With o = 390 and v =
    // 13 it is 30 / 13, about 2.3; a splash lives for 6.
    if (!(f < 6.0f)) continue;
    // The previous cycle's place: the first two values of its stream.
    float u2[2];
    hash_stream(static_cast<uint32_t>(cycle + 1) * 0x27D4EB2Fu ^ static_cast<uint32_t>(j) * 0x9E3779B1u, u2, 2);
    const float X2 = X0 + wrap(W * u2[0] - X0, W);
    const float Z2 = Z0 + wrap(D * u2[1] - Z0, D);
    float G2 = 0.0f;
    // Unlike the streak, a splash has no fallback to the average height: without known ground it
    // is dropped.
    if (!s.grid.at(X2, Z2, &G2)) continue;
    const float fx = X2 / 2.0f + x0, fy = Z2 / 4.0f + y0 - G2 / 2.0f;
    const Seen land = project(cam, Z2, G2, fx);
    if (land.x < -8.0f || land.x > vw + 8.0f || land.y < -8.0f || land.y > vh + 8.0f) continue;
    // The scene's layers are in flat picture coordinates, so fx and fy are tested here while the
    // camera's `land` is used for drawing.
    if (!lands_on(scene, w, h, fx, fy, G2)) continue;
    const float q = 1.0f - f / 6.0f;
    const float k2 = light_at(s, scene, dark, flash, X2, Z2, G2 + 2.0f);
    const float r = (0.9f * f + 1.2f) * land.e;
    // The ring thins as it grows: the first term stays capped at 0.33 up to a radius near 3 and is
    // 0.2 at 4.9, while q fades it to 0.
    const float ring_alpha = std::min(0.98f / std::max(0.1f, r), 0.33f) * q * pf * k2;
    push_ring(s, land.x, land.y, r, ring_alpha);
    if (f < 3.0f) {
      const float ad = q * 0.55f * pf * k2;
      const float dx = 1.6f * land.e;
      // The droplets' height follows a parabola: 1.7 at f = 1, 2.4 at f = 2 and 2.1 at f = 3,
      // times the scale.
      const float rise = (2.2f * f - 0.5f * f * f) * land.e;
      push_droplet(s, land.x - dx - 0.6f * f, land.y - rise, ad);
      push_droplet(s, land.x + dx + 0.6f * f, land.y - 0.8f * rise, ad);
    }
  }
  // 12.
  if (!s.indices.empty()) {
    out->weather_xy = s.xy.data();
    out->weather_rgba = s.rgba.data();
    out->weather_vertex_count = static_cast<int32_t>(s.rgba.size());
    out->weather_indices = s.indices.data();
    out->weather_index_count = static_cast<int32_t>(s.indices.size());
  }
}

namespace weather_detail {

// Goes through the shared state, so a call also replaces the colour that rain_colour reports.
float rain_light(const ScenePixels& scene, bool dark, float flash, float X, float Z, float Y) {
  return light_at(state(), scene, dark, flash, X, Z, Y);
}

std::array<uint8_t, 3> rain_colour() {
  const uint32_t c = state().colour;
  return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
}

RainView rain_state() {
  const RainState& s = state();
  return RainView{s.amount, s.level, s.frame_counter, s.drops.size(), s.last_count};
}

void reset_rain_for_tests() {
  RainState& s = state();
  s.amount = 0.0f;
  s.last_serial = 0;
  s.last_map = -2;
  s.level = -1;
  s.frame_counter = 0;
  s.built = false;
  s.shown.store(false, std::memory_order_relaxed);
  // An empty table makes the next build refill it, with the same values because the seed is fixed.
  s.drops.clear();
  s.xy.clear();
  s.rgba.clear();
  s.indices.clear();
  s.colour = 0;
  s.last_count = 0;
}

}  // namespace weather_detail

}  // namespace zan
