// The frame's lamp list ("setup.lamps"): lamps of the map's cells, the pot
// table, carried lamps, chandeliers, ceiling lamps and doorway light, with
// their flicker; the lamp-set key that keeps the visibility grids, the
// published copies of the list and the glow-layer key that tells the lamp
// light whether it must be made anew.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/env.h"
#include "zan/controller/rumble.h"
#include "zan/lift/lamps.h"
#include "zan/lift/model_light_grid.h"
#include "zan/lift/scene_lift.h"
#include "zan/lift/window_rooms.h"
#include "zan/release.h"
#include "zan/scene/lighting_tables.h"
#include "zan/scene/scene_build.h"
#include "zan/scene/scene_getters.h"

namespace zan {

// Places are in map cells, not world units: section 3 turns col and row into the centre of a
// 32-unit cell and a height of 17 into y = 16 * 17 - 8 = 264.
const PotLampRow kPotLamps[3] = {{56, 14, 9, 17}, {56, 14, 13, 14}, {56, 14, 17, 11}};

// The link value picks the carriers: -2 takes each valid unit whose sprite byte is in range and
// not excluded, another negative takes the unit nearest the reference point, and 0 or more takes
// the first unit with that sprite byte. A new row has to fit one of these three cases.
const MapLampRow kMapLamps[5] = {
    {89, 368, 368, -2, 20, 7, 72, 1.4f, 10, 0, -1, 0, 1.0f, -1, 1.0f, 0},
    {118, 368, 368, -2, 20, 7, 170, 1.4f, 10, 0, -1, 0, 0.5f, -1, 0.25f, 0},
    {58, 0, 0, -2, 36, 7, 150, 1.6f, 12, 0, -2, 112, 0.4f, 50, 1.0f, 0},
    {52, 0, 0, -2, 36, 7, 96, 1.6f, 12, 6, -2, 65536, 0.4f, -1, 1.0f, 0},
    {71, 0, 0, -2, 30, 7, 120, 1.1f, 10, 0, 69, 0, 1.0f, -1, 1.0f, 0},
};

// A negative ring means "use ZAN_CHANDELIER_RING", 40 by default. A map may have several rows, and
// each row that passes its tests adds its own lamp.
const ChandelierRow kChandeliers[38] = {
    {75, 500, 220, 300, 520, 0.5f, 3, 1, 80, 0, 0},     {79, 520, 420, 220, 650, 1.2f, 3, 1, 80, 0, 0},
    {101, 224, 200, 176, 220, 1, 0, 0, -1, 0, 0},       {56, 256, 420, 320, 360, 0.55f, 0, 0, -1, 0, 0},
    {56, 256, 292, 576, 360, 0.55f, 0, 0, -1, 0, 0},    {81, 176, 200, 224, 220, 1.8f, 0, 0, -1, 0, 0},
    {82, 160, 120, 208, 280, 0.3f, 2, 1, 80, 0, 0},     {76, 224, 200, 176, 220, 1.8f, 0, 0, -1, 0, 0},
    {51, 496, 160, 464, 220, 0.8f, 3, 1, -1, 0, 0},     {63, 143, 30, 113, 200, 1, 4, 0, 24, 1, 0},
    {64, 79, 30, 81, 200, 1, 4, 0, 24, 1, 0},           {63, 1000, 1100, -1000, 2600, 0.4f, 3, 1, 200, 0, 0},
    {64, 936, 1100, -1032, 2600, 0.4f, 3, 1, 200, 0, 0}, {65, 72, 104, 137, 160, 1.2f, 0, 0, 6, 1, 0},
    {65, 176, 70, 80, 280, 0.25f, 3, 1, 80, 0, 0},      {66, 72, 104, 137, 160, 0.9f, 0, 0, 6, 1, 0},
    {66, 161, 108.5f, 8, 160, 0.9f, 0, 0, 6, 1, 0},     {66, 257, 108.5f, 8, 160, 0.9f, 0, 0, 6, 1, 0},
    {66, 176, 70, 80, 280, 0.25f, 3, 1, 80, 0, 0},      {68, 176, 120, 128, 280, 0.25f, 3, 1, 80, 0, 0},
    {39, 144, 264, 272, 220, 1, 0, 0, -1, 0, 0},        {39, 336, 200, 272, 220, 1, 0, 0, -1, 0, 0},
    {39, 528, 168, 272, 220, 1, 0, 0, -1, 0, 0},        {71, 144, 110, 128, 280, 0.25f, 3, 1, 80, 0, 0},
    {70, 144, 110, 128, 280, 0.25f, 2, 1, 80, 0, 0},    {83, 5, 100, 10, 240, 1.2f, 5, 0, 6, 1, 0},
    {83, 179, 107, 10, 240, 1.2f, 5, 0, 6, 1, 0},       {83, -10, 280, 122, 320, 0.4f, 2, 1, 40, 0, 0},
    {83, 38, 60, 30, 80, 0.6f, 5, 0, 4, 0, 0},          {77, 96, 120, 64, 280, 0.25f, 2, 1, 80, 0, 0},
    {59, 138, 120, 107, 280, 0.25f, 2, 1, 80, 0, 0},    {61, 138, 120, 107, 280, 0.25f, 2, 1, 80, 0, 0},
    {60, 87.5f, 60, 152.5f, 170, 1, 0, 0, 48, 0, 0},    {60, 175, 130, 120, 300, 0.12f, 0, 1, 80, 0, 0},
    {78, 58, 120, 92, 300, 0.25f, 2, 1, 80, 0, 0},      {91, 112, 200, 120, 330, 1, 0, 0, 24, 0, 0},
    {91, 112, 200, 350, 330, 1, 0, 0, 24, 0, 0},        {57, 16, 40, 16, 160, 1.2f, 1, 0, -1, 1, 1},
};

const DoorLightRow kDoorLights[6] = {
    {55, 672, 110, 272, -1, 0, 360, 0.8f, 40, 96, 0.3f, 2}, {55, 528, 112, 480, 0, -1, 220, 0.5f, 60, 32, -1, 2},
    {55, 336, 176, 480, 0, -1, 220, 0.5f, 60, 32, -1, 2},   {39, 368, 160, 448, 0, -1, 260, 0.5f, 60, 32, -1, 2},
    {39, 516, 128, 448, 0, -1, 260, 0.5f, 60, 32, -1, 2},   {71, 272, 40, 176, -1, 0, 200, 0.45f, 55, 32, -1, 0},
};

namespace {

// The 32-bit FNV prime. The keys below use FNV-1a's xor-then-multiply step, but on whole 32-bit
// words instead of bytes.
constexpr uint32_t kPrime = 16777619u;

// Which pixels of the key's box are backdrop (code's low nibble 5), as bits,
// kept from the last frame that asked: the glow-layer key takes a generation
// that moves whenever the bits or the box differ from that frame's.
struct BackdropBits {
  std::vector<uint16_t> kept, fresh;
  // Box x, y, width and height, then the frame width. No real box holds -1, so the first call
  // differs and moves the generation to 1.
  int32_t box[5] = {-1, -1, -1, -1, -1};
  uint32_t generation = 0;
};
BackdropBits g_backdrop_bits;

// Packs one bit per pixel, each row padded to whole 16-bit words (a 240-pixel row takes 15), and
// compares the result with the last kept mask. The caller must make sure that the box lies inside
// the frame, since nothing here checks it.
uint32_t backdrop_generation(const uint8_t* codes, int width, int bx, int by, int bw, int bh) {
  BackdropBits& b = g_backdrop_bits;
  const size_t words = (static_cast<size_t>(std::max(bw, 0)) + 15) / 16;
  // Zeroing first matters: the scalar loop only sets bits, and the unused high bits of a row's
  // last word must be equal from call to call for the vector comparison to hold.
  b.fresh.assign(words * static_cast<size_t>(std::max(bh, 0)), 0);
  for (int y = 0; y < bh; ++y) {
    const uint8_t* line = codes + static_cast<size_t>(by + y) * width + bx;
    uint16_t* out = b.fresh.data() + static_cast<size_t>(y) * words;
    int x = 0;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(15), five = _mm_set1_epi8(5);
    for (; x + 16 <= bw; x += 16) {
      const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x)), low);
      // movemask puts byte i into bit i, the same layout as the scalar loop's 1 << (x % 16), so
      // both paths give an identical mask.
      out[x / 16] = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, five)));
    }
#endif
    // Finishes the last bw % 16 pixels of the row, or does the whole row in a build without SSE2.
    for (; x < bw; ++x)
      if ((line[x] & 0x0F) == 5) out[x / 16] = static_cast<uint16_t>(out[x / 16] | 1u << (x % 16));
  }
  const int32_t box[5] = {bx, by, bw, bh, width};
  if (std::memcmp(box, b.box, sizeof box) != 0 || b.fresh != b.kept) {
    ++b.generation;
    std::memcpy(b.box, box, sizeof box);
    // Swapping instead of copying keeps both buffers allocated, and the next call overwrites the
    // old mask in fresh.
    b.kept.swap(b.fresh);
  }
  return b.generation;
}

bool is_set(const char* name) { return env_text(name) != nullptr; }
bool on_unless_zero(const char* name) {
  return env_switch(name, EnvSwitch::OnUnlessSetLeadingZero);
}
// A float switch: `fallback` when unset, else atof clamped from below.
float number(const char* name, float fallback, float low) {
  const char* v = env_text(name);
  if (!v) return fallback;
  // atof gives 0 for text that is not a number, so such a value ends up at the larger of 0 and
  // low: "abc" for ZAN_POT_REACH becomes 0.1, not the fallback.
  return std::max(static_cast<float>(std::atof(v)), low);
}

// The environment is read once, when switches() first builds its static copy; changing a variable
// later in the run has no effect on the lamps.
struct Switches {
  bool no_pots = is_set("ZAN_NO_POT_LAMPS");
  bool flameless_statue = is_set("ZAN_FLAMELESS_STATUE_LIT");
  // Kept apart from the value because a set reach overrides the dark map's own reach, while the
  // default of 1.0 must give way to it.
  bool pot_reach_set = env_switch("ZAN_POT_REACH", EnvSwitch::OnWhenSet);
  float pot_reach = number("ZAN_POT_REACH", 1.0f, 0.1f);
  float pot_flicker = number("ZAN_POT_FLICKER", 0.08f, 0.0f);
  float pot_lean = number("ZAN_POT_LEAN", 0.06f, 0.0f);
  float pot_lean_speed = number("ZAN_POT_LEAN_SPEED", 0.35f, 0.0f);
  float statue_rise = static_cast<float>(env_double("ZAN_STATUE_LAMP_RISE", 32.0));
  // True only when all three numbers were read. A partial entry may leave some of them in lamp,
  // but those are ignored while this flag is false.
  bool lamp_set = false;
  float lamp[3] = {0, 0, 0};
  bool chandelier_set = false;
  float chandelier[6] = {0, 0, 0, 0, 0, 0};
  float chandelier_reach = number("ZAN_CHANDELIER_REACH", 1.0f, 0.0f);
  float chandelier_power = number("ZAN_CHANDELIER_POWER", 1.0f, 0.0f);
  bool ring_all_set = env_switch("ZAN_CEIL_RING_ALL", EnvSwitch::OnWhenSet);
  float ring_all = number("ZAN_CEIL_RING_ALL", 0.0f, 0.0f);
  float chandelier_ring = number("ZAN_CHANDELIER_RING", 40.0f, 0.0f);
  bool fire_lamp_set = false;
  float fire_lamp[2] = {0, 0};
  bool no_door_lights = is_set("ZAN_NO_DOOR_LIGHTS");
  bool grid_by_heights = is_set("ZAN_LAMP_GRID_BY_HEIGHTS");
  bool layer_key = on_unless_zero("ZAN_GLOW_LAYER_KEY");
  bool key_whole = is_set("ZAN_GLOW_KEY_WHOLE");
  bool skip_set = false;
  float skip = -1.0f;

  Switches() {
    if (const char* v = env_text("ZAN_LAMP"))
      lamp_set = std::sscanf(v, "%f,%f,%f", &lamp[0], &lamp[1], &lamp[2]) == 3;
    if (const char* v = env_text("ZAN_CHANDELIER"))
      chandelier_set = std::sscanf(v, "%f,%f,%f,%f,%f,%f", &chandelier[0], &chandelier[1], &chandelier[2],
                                   &chandelier[3], &chandelier[4], &chandelier[5]) == 6;
    if (const char* v = env_text("ZAN_FIRE_LAMP"))
      fire_lamp_set = std::sscanf(v, "%f,%f", &fire_lamp[0], &fire_lamp[1]) == 2;
    if (const char* v = env_text("ZAN_LAMP_SKIP")) {
      skip = static_cast<float>(std::atof(v));
      // A negative ZAN_LAMP_SKIP counts as not set, so section 14 falls back to its per-map value.
      skip_set = skip >= 0.0f;
    }
  }
};

const Switches& switches() {
  static const Switches s;
  return s;
}

// Calls parse(entry) for every ';'-separated entry of `text`.
template <class Parse>
void each_entry(const char* text, Parse parse) {
  if (!text) return;
  const char* at = text;
  while (*at) {
    // The entry is not cut at the ';', so parse sees the rest of the text too. The sscanf formats
    // used here stop at the ';' by themselves, and an empty entry reads no fields and is dropped
    // by their count checks.
    parse(at);
    const char* next = std::strchr(at, ';');
    if (!next) break;
    at = next + 1;
  }
}

uint32_t fold(uint32_t h, uint32_t v) { return (h ^ v) * kPrime; }
uint32_t fold_int(uint32_t h, int64_t v) { return fold(h, static_cast<uint32_t>(v)); }
// Rounds to quarter units, so 56.0 folds as 231 and 56.25 as 232, while a smaller step may leave
// the key as it was. Going through int64_t keeps negative coordinates well defined, as a direct
// cast of a negative double to an unsigned type is not.
uint32_t fold_float(uint32_t h, float f) {
  return fold(h, static_cast<uint32_t>(static_cast<int64_t>(4.0 * static_cast<double>(f) + 7.0)));
}

SceneLamp new_lamp(float brightness) {
  SceneLamp l{};
  l.brightness = brightness;
  l.power = 1.0f;
  // No cosine is as low as -2, so a lamp without a cone can be told from a door light, which sets
  // real cosines.
  l.cos_inner = l.cos_outer = -2.0f;
  l.shadow_fade = 1.0f;
  return l;
}

// Pot and statue flicker and lean about phase p.
void flicker(SceneLamp& l, float t, float p) {
  const Switches& s = switches();
  // The weights 0.6, 0.3 and 0.1 add up to 1, so brightness stays within 1 plus or minus
  // pot_flicker: 0.92 to 1.08 by default. The phase p comes from the cell, which keeps
  // neighbouring pots out of step.
  l.brightness = 1.0f + s.pot_flicker * (0.6f * std::sin(0.53f * t + p) + 0.3f * std::sin(1.7f * t + 2.0f * p) +
                                         0.1f * std::sin(4.1f * t + 3.0f * p));
  // The lean runs on its own slowed clock, so its speed can be tuned without touching the flicker
  // or the size of the lean.
  const float u = t * s.pot_lean_speed;
  l.lean_x = s.pot_lean * (0.7f * std::sin(0.21f * u + p) + 0.3f * std::sin(0.67f * u + 1.7f * p));
  l.lean_z = s.pot_lean * (0.7f * std::sin(0.17f * u + 2.3f * p) + 0.3f * std::sin(0.59f * u + p));
}

int clamp_kind(float kind, int high) { return std::clamp(static_cast<int>(kind), 0, high); }
// Turns a world height into a level count of 16 units each, rounded past the lamp: y = 264 gives
// 16 + 1 = 17.
int top_of(float y) { return static_cast<int>(y / 16.0f) + 1; }

// Lives from frame to frame: the song counts last seen, the level aimed at and the level reached
// so far.
struct DoorLevel {
  uint32_t count203 = 0, count200 = 0;
  float target = 0.0f, level = 0.0f;
};
DoorLevel g_door;

uint32_t g_window_only_key = 0;

}  // namespace

// Hands out a mutable reference, so a caller can put in other functions; setup_lamps looks them up
// at each use and keeps no copy.
LampCalls& lamp_calls() {
  static LampCalls calls{
      .song_start_count = song_start_count, .window_rooms_lit = window_rooms_lit, .ship_light_on = ship_light_on};
  return calls;
}

namespace lamp_detail {

std::vector<MapLampRow> parse_map_lamps(const char* text) {
  std::vector<MapLampRow> rows;
  each_entry(text, [&](const char* entry) {
    MapLampRow r{};
    int kind = 0, link = -1;
    const int n = std::sscanf(entry, "%d,%f,%f,%f,%f,%f,%f,%f,%f,%d,%d", &r.map, &r.ref_x, &r.ref_z, &r.offset_x,
                              &r.offset_y, &r.offset_z, &r.reach, &r.power, &r.halo, &kind, &link);
    // The first nine fields are required. Kind and link may be left out and then keep 0 and -1,
    // which means the unit nearest the reference point.
    if (n < 9) return;
    r.kind = static_cast<uint8_t>(kind);
    r.link = link;
    r.max_id = 0;
    r.flicker = 1.0f;
    r.excluded_id = -1;
    r.flicker_speed = 1.0f;
    r.soft = 0.0f;
    if (link == -2) {
      r.max_id = 65536;
      r.flicker = 0.4f;
    }
    rows.push_back(r);
  });
  return rows;
}

std::vector<CeilLampRow> parse_ceil_lamps(const char* text) {
  std::vector<CeilLampRow> rows;
  each_entry(text, [&](const char* entry) {
    CeilLampRow r{};
    // All eight fields are required. There is no map field, which is why section 6 adds these rows
    // on whatever map is shown.
    if (std::sscanf(entry, "%f,%f,%f,%f,%f,%f,%f,%f", &r.x, &r.y, &r.z, &r.reach, &r.power, &r.kind, &r.steady,
                    &r.ring) == 8)
      rows.push_back(r);
  });
  return rows;
}

std::vector<DoorLightRow> parse_door_lights(const char* text) {
  std::vector<DoorLightRow> rows;
  each_entry(text, [&](const char* entry) {
    DoorLightRow r{};
    // These defaults must be set before the scan: sscanf leaves unmatched fields alone, so an
    // entry with nine fields keeps width 0, fade 1 and kind 2.
    r.width = 0.0f;
    r.fade = 1.0f;
    r.kind = 2.0f;
    const int n = std::sscanf(entry, "%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &r.map, &r.x, &r.y, &r.z, &r.dir_x,
                              &r.dir_z, &r.reach, &r.power, &r.angle, &r.width, &r.fade, &r.kind);
    if (n >= 9) rows.push_back(r);
  });
  return rows;
}

// Rows from ZAN_MAP_LAMP are added after the built-in ones and replace none of them. The list is
// built on the first call and then stays fixed.
const std::vector<MapLampRow>& map_lamp_rows() {
  static const std::vector<MapLampRow> rows = [] {
    std::vector<MapLampRow> all(std::begin(kMapLamps), std::end(kMapLamps));
    for (const MapLampRow& r : parse_map_lamps(env_text("ZAN_MAP_LAMP"))) all.push_back(r);
    return all;
  }();
  return rows;
}
const std::vector<CeilLampRow>& ceil_lamp_rows() {
  static const std::vector<CeilLampRow> rows = parse_ceil_lamps(env_text("ZAN_CEIL_LAMPS"));
  return rows;
}
// Holds the ZAN_DOOR_LIGHT rows alone; section 8 walks the built-in kDoorLights separately.
const std::vector<DoorLightRow>& door_light_rows() {
  static const std::vector<DoorLightRow> rows = parse_door_lights(env_text("ZAN_DOOR_LIGHT"));
  return rows;
}

// Puts the state carried between frames back to its start. The switches and the parsed row lists
// are function-local statics and stay as first read, so a test cannot change them through the
// environment after first use.
void reset_for_tests() {
  g_door = DoorLevel{};
  g_window_only_key = 0;
  g_glow_layer_key = 0;
  g_backdrop_bits = BackdropBits{};
  g_lamp_set_key = 0;
  g_lamp_points.clear();
  g_lamps.clear();
  g_glow_sources.clear();
  g_lamp_light_on = false;
  forget_keep();
  reset_vis_for_tests();
}

float door_light_level() { return g_door.level; }

}  // namespace lamp_detail

namespace zan_focus_detail {

// Rebuilds the lamp list from nothing and, on the way, folds what shapes the lamps' reach into h.
// Brightness, lean, sway and the doorway level stay out of h on purpose: they change from frame to
// frame, and folding them would remake the visibility grids and the glow layer each time.
void SceneBuild::setup_lamps() {
  const Switches& sw = switches();
  const int map = map_id;
  // The capture's serial is the clock for all flicker, so the same capture gives the same
  // brightness again. Without a capture the lamps stand still at time 0.
  const float t = capture ? static_cast<float>(capture->serial) : 0.0f;
  uint32_t h = shade_key;
  int top = 0;
  // top gathers the highest level that the visibility grids must cover, first from the terrain and
  // then from each lamp.
  if (height_grid) top = std::max(top, *std::max_element(height_grid, height_grid + 96 * 96));

  // 1.
  g_lamp_cell_grid.assign(96 * 96, 0);
  lamps.clear();
  if (glow_on) {
    const float radius = knob_glow_radius();
    const DarkMapRow* dark = knob_dark_map();
    // Order of choice: ZAN_POT_REACH if set, then the dark map's reach, then 1.
    const float reach_factor = sw.pot_reach_set ? sw.pot_reach : dark ? dark->reach : 1.0f;

    // 2. Cell lamps.
    if (ewram) {
      for (int row = 0; row < 32; ++row) {
        for (int col = 0; col < 32; ++col) {
          const uint8_t* cell = ewram + rel::kMapCellTableOffset + static_cast<uint32_t>(row * 32 + col) * 4;
          const int id = record_id(cell[0]);
          const bool pot = id == 76 && !sw.no_pots;
          const bool fire_pot = id == 79 && map == 56;
          const bool statue = id == 86 && (map != 88 || sw.flameless_statue);
          if (!(pot || fire_pot || statue || id == 70)) continue;
          const int height = cell_height(col, row);
          if (height < 0) continue;
          top = std::max(top, height);
          const float fc = static_cast<float>(col), fr = static_cast<float>(row);
          // Column and row shift the phases, so neighbouring lamps differ; the result lies between
          // 0.8 and 1.0. For pots, fire pots and indoor statues, flicker() below replaces it.
          SceneLamp l = new_lamp(0.9f + 0.06f * std::sin(0.31f * t + 1.7f * fc) + 0.04f * std::sin(0.83f * t + 2.3f * fr));
          l.kind = id == 70 ? 0 : 1;
          const bool indoor_statue = statue && dark && scene_indoor();
          const bool flickers = pot || fire_pot || indoor_statue;
          // Eight units below the top of the cell's level: height 3 gives 40, and 72 for an indoor
          // statue with the default rise of 32.
          l.y = static_cast<float>(16 * height - 8) + (indoor_statue ? sw.statue_rise : 0.0f);
          l.reach = flickers ? radius * reach_factor : radius;
          l.x = static_cast<float>(32 * col + 16);
          l.z = static_cast<float>(32 * row + 16);
          if (flickers) flicker(l, t, 1.3f * fc + 2.1f * fr);
          lamps.push_back(l);
          // 3104 is 96 * 32 + 32, so the 32 x 32 map sits in the middle third of the 96 x 96 grid.
          // The stored number is the lamp's index plus one, leaving 0 for "no lamp", so this must
          // come after push_back.
          if (fire_pot || indoor_statue) g_lamp_cell_grid[3104 + 96 * row + col] = static_cast<int32_t>(lamps.size());
          h = fold_int(h, 32 * row + col + 1);
          h = fold_int(h, id);
          h = fold_int(h, height + 1);
        }
      }
    }

    // 3. The pot table.
    for (const PotLampRow& pot : kPotLamps) {
      if (pot.map != map) continue;
      SceneLamp l = new_lamp(1.0f);
      l.x = static_cast<float>(32 * pot.col + 16);
      l.y = static_cast<float>(16 * pot.height - 8);
      l.z = static_cast<float>(32 * pot.row + 16);
      l.kind = 1;
      l.reach = radius * reach_factor;
      flicker(l, t, 1.3f * static_cast<float>(pot.col) + 2.1f * static_cast<float>(pot.row));
      lamps.push_back(l);
      top = std::max(top, top_of(l.y));
      for (float f : {l.x, l.y, l.z, l.reach}) h = fold_float(h, f);
    }

    // Lit window rooms drop the carried lamps, chandeliers and door lights; cell lamps, the pot
    // table and ceiling lamps stay.
    const bool rooms_lit = lamp_calls().window_rooms_lit();
    // 4. Carried lamps.
    if (!rooms_lit) {
      for (const MapLampRow& row : lamp_detail::map_lamp_rows()) {
        if (row.map != map || !knob_night_ship(map)) continue;
        int chosen[kSceneUnits];
        int count = 0;
        // Limits the scan to the size of chosen, which therefore cannot overflow, since a slot is
        // added at most once.
        const int slots = std::clamp(unit_count, 0, kSceneUnits);
        if (row.link == -2) {
          for (int i = 0; i < slots; ++i) {
            const UnitPlace& u = units[i];
            if (u.valid && u.sprite_byte >= 0 && u.sprite_byte < row.max_id && u.sprite_byte != row.excluded_id)
              chosen[count++] = i;
          }
        } else if (row.link < 0) {
          int best = -1;
          float best_distance = 0.0f;
          for (int i = 0; i < slots; ++i) {
            const float d = std::hypot(static_cast<float>(units[i].x) - row.ref_x, static_cast<float>(units[i].z) - row.ref_z);
            // Within 12 units inclusive; on equal distance the later slot wins. Validity is tested
            // after the search, so if the nearest unit is not valid the row gives no lamp, even
            // with a valid one a little further off.
            if (d <= 12.0f && (best < 0 || d <= best_distance)) {
              best = i;
              best_distance = d;
            }
          }
          if (best >= 0 && units[best].valid) chosen[count++] = best;
        } else {
          for (int i = 0; i < slots; ++i) {
            if (units[i].sprite_byte == row.link) {
              if (units[i].valid) chosen[count++] = i;
              // Stops at the first match even when that unit is not valid; later units with the
              // same sprite byte are not tried.
              break;
            }
          }
        }
        for (int k = 0; k < count; ++k) {
          const UnitPlace& u = units[chosen[k]];
          // Each further carrier runs 37 time units ahead, so the lamps of a group do not flicker
          // together.
          const float a = row.flicker_speed * (37.0f * static_cast<float>(k) + t);
          // Dips below 1 and never above: by at most 0.24 * flicker, so a row with 1.0 ranges from
          // 0.76 to 1.0 and one with 0.4 from 0.904 to 1.0.
          SceneLamp l = new_lamp(1.0f - (0.12f - 0.08f * std::sin(0.9f * a) - 0.04f * std::sin(2.3f * a + 1.1f)) * row.flicker);
          l.x = static_cast<float>(u.x) + row.offset_x;
          l.y = static_cast<float>(u.height) + row.offset_y;
          l.z = static_cast<float>(u.z) + row.offset_z;
          l.reach = sw.lamp_set ? sw.lamp[0] : row.reach;
          l.power = sw.lamp_set ? sw.lamp[1] : row.power;
          l.halo = sw.lamp_set ? sw.lamp[2] : row.halo;
          l.kind = row.kind;
          l.carried = 1;
          l.soft = row.soft;
          lamps.push_back(l);
          top = std::max(top, top_of(l.y));
          // A carrier that moves one whole unit shifts its folded x or z by 4, so the visibility
          // grids follow it.
          for (float f : {l.x, l.y, l.z, l.reach, l.power, l.halo, l.soft}) h = fold_float(h, f);
        }
      }
    }

    // 5. Chandeliers.
    if (!rooms_lit) {
      for (const ChandelierRow& row : kChandeliers) {
        if (row.map != map) continue;
        if (row.needs_flame && !(capture && capture->glow_flame_seen)) continue;
        float brightness;
        if (row.steady)
          brightness = 1.0f;
        else if (row.fire)
          brightness = 1.0f + 0.05f * (0.6f * std::sin(0.53f * t) + 0.3f * std::sin(1.7f * t) + 0.1f * std::sin(4.1f * t));
        else
          brightness = 0.96f + 0.025f * std::sin(0.7f * t) + 0.015f * std::sin(1.9f * t + 0.6f);
        // Even at brightness 0 the lamp stays in the list, so the lamp count and key hold steady
        // while the light comes and goes.
        if (map == 71) brightness *= 3.0f * g_shutter_lightning + g_shutter_shown;
        SceneLamp l = new_lamp(brightness);
        const float* c = sw.chandelier;
        l.x = sw.chandelier_set ? c[0] : row.x;
        l.y = sw.chandelier_set ? c[1] : row.y;
        l.z = sw.chandelier_set ? c[2] : row.z;
        l.reach = (sw.chandelier_set ? c[3] : row.reach) * sw.chandelier_reach;
        l.power = (sw.chandelier_set ? c[4] : row.power) * sw.chandelier_power;
        l.kind = static_cast<uint8_t>(sw.chandelier_set ? clamp_kind(c[5], 6) : std::clamp(row.kind, 0, 6));
        // Order of choice: ZAN_CEIL_RING_ALL if set, then the row's own ring when not negative,
        // then the chandelier default.
        l.ring = sw.ring_all_set ? sw.ring_all : row.ring >= 0.0f ? row.ring : sw.chandelier_ring;
        if (row.fire) {
          // Comes after the chandelier values, so for fire rows it wins over ZAN_CHANDELIER, and
          // its power is not scaled by ZAN_CHANDELIER_POWER.
          if (sw.fire_lamp_set) {
            l.power = sw.fire_lamp[0];
            l.kind = static_cast<uint8_t>(clamp_kind(sw.fire_lamp[1], 6));
          }
          if (!row.steady) {
            const float a = 0.35f * t;
            const float s = 0.7f * std::sin(0.21f * a) + 0.3f * std::sin(0.67f * a + 1.7f);
            const float cc = 0.7f * std::sin(0.17f * a + 2.3f) + 0.3f * std::sin(0.59f * a);
            l.lean_x = 0.06f * s;
            l.lean_z = 0.06f * cc;
            // Sway reaches at most 1.5 units and is added only when the records are published; l.x
            // and l.z keep the rest position that goes into the key.
            l.sway_x = 1.5f * s;
            l.sway_z = 1.5f * cc;
          }
        }
        l.fire = row.fire;
        lamps.push_back(l);
        top = std::max(top, top_of(l.y));
        for (float f : {l.x, l.y, l.z, l.reach, l.power}) h = fold_float(h, f);
        h = fold_int(h, l.kind);
        h = fold_float(h, l.ring);
      }
    }

    // 6. Ceiling lamps, on every map.
    for (const CeilLampRow& row : lamp_detail::ceil_lamp_rows()) {
      const bool steady = row.steady > 0.5f;
      SceneLamp l = new_lamp(steady ? 1.0f : 0.92f + 0.05f * std::sin(0.9f * t) + 0.03f * std::sin(2.3f * t + 0.6f));
      l.kind = static_cast<uint8_t>(clamp_kind(row.kind, 6));
      l.x = row.x;
      l.y = row.y;
      l.z = row.z;
      l.reach = row.reach;
      l.power = row.power;
      l.ring = row.ring;
      lamps.push_back(l);
      top = std::max(top, top_of(l.y));
      for (float f : {row.x, row.y, row.z, row.reach, row.power, row.kind, row.steady, row.ring}) h = fold_float(h, f);
    }

    // 7. Map 71's doorway fades in with song 203 and out with song 200.
    const uint32_t c203 = lamp_calls().song_start_count(203), c200 = lamp_calls().song_start_count(200);
    float level = 1.0f;
    if (map == 71) {
      // A changed start count is the signal, not whether the song is playing. If both songs
      // started since the last frame, the second test wins and the light fades out.
      if (c203 != g_door.count203) g_door.target = 1.0f;
      if (c200 != g_door.count200) g_door.target = 0.0f;
      // Covers a quarter of the remaining way per call: 0, 0.25, 0.4375 and so on. The snap below
      // ends the approach, reached on the 17th call of a full fade, when the gap would be about
      // 0.0075.
      g_door.level += (g_door.target - g_door.level) * 0.25f;
      if (std::fabs(g_door.target - g_door.level) < 0.01f) g_door.level = g_door.target;
      level = g_door.level;
    } else {
      g_door.target = 0.0f;
      g_door.level = 0.0f;
    }
    // Noted on other maps too, so a song started elsewhere does not set off the fade on entering
    // map 71.
    g_door.count203 = c203;
    g_door.count200 = c200;

    // 8. Door lights.
    if (!rooms_lit && !sw.no_door_lights) {
      auto add = [&](const DoorLightRow& row) {
        if (row.map != map) return;
        SceneLamp l = new_lamp(level);
        l.kind = static_cast<uint8_t>(clamp_kind(row.kind, 3));
        // The lower bound keeps a row without a direction from dividing by zero; its direction
        // then stays 0, 0.
        const float length = std::max(std::hypot(row.dir_x, row.dir_z), 0.001f);
        l.dir_x = row.dir_x / length;
        l.dir_z = row.dir_z / length;
        const float radians = row.angle * 3.14159265358979323846f / 180.0f;
        // The inner edge lies at 45% of the angle: 40 degrees gives cos 18 = 0.951 inside and cos
        // 40 = 0.766 outside.
        l.cos_inner = std::cos(0.45f * radians);
        l.cos_outer = std::cos(radians);
        l.half_width = row.width / 2.0f;
        // A positive fade is kept, a negative one becomes exactly -1, and 0 stands for the default
        // of 0.3.
        l.shadow_fade = row.fade > 0.0f ? row.fade : row.fade < 0.0f ? -1.0f : 0.3f;
        l.x = row.x;
        l.y = row.y;
        l.z = row.z;
        l.reach = row.reach;
        l.power = row.power;
        lamps.push_back(l);
        top = std::max(top, top_of(l.y));
        for (float f : {row.x, row.y, row.z, row.reach, row.power, row.dir_x, row.dir_z, row.angle, row.width, row.fade,
                        row.kind})
          h = fold_float(h, f);
      };
      for (const DoorLightRow& row : kDoorLights) add(row);
      for (const DoorLightRow& row : lamp_detail::door_light_rows()) add(row);
    }

    // 9.
    h = fold_int(h, static_cast<int64_t>(radius));
    if (!sw.grid_by_heights && g_model_light_grid)
      top = std::max(top, (g_model_light_grid->origin_y + g_model_light_grid->size_y) / 4 + 1);

    // 10. Visibility grids.
    if (!(h == g_lamp_set_key && g_lamp_vis_grids.size() == lamps.size())) {
      g_lamp_set_key = h;
      lamp_vis_grids_step(*this, top);
    }
  }

  // 11. Publish.
  g_lamp_points.clear();
  g_lamps.clear();
  for (const SceneLamp& l : lamps) {
    g_lamp_points.push_back(LampPoint{l.x, l.y, l.z, l.reach, l.power, l.brightness, l.kind});
    // These records carry the swayed place, whereas the points above keep the rest place. Both
    // lists are refilled even with the glow off, which leaves them empty.
    g_lamps.push_back(LampRecord{l.x + l.sway_x, l.y, l.z + l.sway_z, l.reach, l.power, l.brightness, l.dir_x, l.dir_z,
                                 l.cos_inner, l.cos_outer, l.half_width, l.shadow_fade, l.carried ? 16.0f : 0.0f});
  }

  // 12. The glow-layer key.
  const size_t frame = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
  if (!lamps.empty()) {
    uint32_t k = h;
    for (int32_t v : {screen_x, screen_y, origin_x, origin_y, width, height}) k = fold_int(k, v + 0x1000);
    if (sw.layer_key && capture && frame > 0 && capture->codes.size() == frame) {
      int bx = 0, by = 0, bw = width, bh = height;
      const int32_t* box = capture->view_box;
      // Takes the view box only if it is at least 240 x 160 and wholly inside the frame, otherwise
      // the whole frame. With the box in use, backdrop changes outside it do not force a rebuild.
      if (!sw.key_whole && box[2] >= 240 && box[3] >= 160 && box[0] >= 0 && box[1] >= 0 && box[0] + box[2] <= width &&
          box[1] + box[3] <= height) {
        bx = box[0];
        by = box[1];
        bw = box[2];
        bh = box[3];
      }
      const uint32_t c = backdrop_generation(capture->codes.data(), width, bx, by, bw, bh);
      k = (c ^ k) * kPrime;
    }
    // The size test catches a glow layer that does not fit the frame, even when the key is
    // unchanged.
    lamp_rebuild = !(k == g_glow_layer_key && g_layer_glow.size() == frame) ? 1 : 0;
    g_glow_layer_key = k;
    // Refilled on each frame with lamps, rebuild or not, so flicker and lean still move over a
    // kept layer. Only the first 32 lamps go in, so the order in which the sections add them
    // matters.
    for (size_t i = 0; i < lamps.size() && i < 32; ++i) {
      const SceneLamp& l = lamps[i];
      g_lamp_brightness[i] = l.brightness;
      g_lamp_kind[i] = l.kind;
      // Isometric projection: x 464, y 264, z 304 gives (464 - 304) / 2 = 80 across and 768 / 4 -
      // 132 = 60 down, before the screen and origin offsets.
      g_lamp_screen_x[i] = (l.x - l.z) / 2.0f + static_cast<float>(screen_x + origin_x);
      g_lamp_screen_y[i] = (l.x + l.z) / 4.0f - l.y / 2.0f + static_cast<float>(screen_y + origin_y);
      g_lamp_lean_sx[i] = l.lean_x - l.lean_z;
      g_lamp_lean_sy[i] = (l.lean_x + l.lean_z) / 2.0f;
    }
  } else {
    g_lamp_light_on = false;
    g_glow_layer_key = 0;
  }

  // 13. Whether any light input changed.
  if (window_rays && lamps.empty()) {
    uint32_t w = 0x51ED270Bu;
    for (int32_t v : {screen_x, screen_y, origin_x, origin_y, width, height}) w = fold_int(w, v + 0x1000);
    light_changed = (w != g_window_only_key || g_layer_wx.size() != frame) ? 1 : 0;
    g_window_only_key = w;
  } else {
    light_changed = lamp_rebuild;
    // Forgets the window key, so that the next frame with window rays alone counts as changed.
    g_window_only_key = 0;
  }

  // 14.
  lamp_skip = sw.skip_set ? sw.skip : (map == 63 || map == 64) ? 12.0f : 6.0f;

  // 15.
  lamp_vis_check_step(*this);
}

}  // namespace zan_focus_detail

}  // namespace zan
