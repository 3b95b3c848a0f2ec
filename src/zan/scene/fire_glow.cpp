// The point lights the warp renderer's lighting adds to a frame: warm glows
// of flame cards, fixed lamps and the burning units of map 98, and the
// coloured light of spell effects found in the frame's sprites and the
// capture's bright BG2 points, with the magic circle's own light. The lists
// live in statics rebuilt on every call; the record points into them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/env.h"
#include "zan/lift/scene_lift.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/focus_cam.h"
#include "zan/scene/scene_getters.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"

namespace zan {

// Lamps of the fire maps; the rows without a glow are lamps that only cast
// light of their own elsewhere.
const FireGlowLamp kFireGlowLamps[28] = {
    {37, 240, 198, 144, 1.6f, 110}, {37, 48, 374, 208, 1.6f, 110}, {37, 208, 182, 432, 1.6f, 110},
    {37, 48, 342, 656, 1.6f, 110},  {38, 240, 198, 144, 1.6f, 110}, {38, 48, 374, 208, 1.6f, 110},
    {38, 208, 182, 432, 1.6f, 110}, {38, 48, 342, 656, 1.6f, 110},  {36, 464, 120, 368, 1.6f, 110},
    {36, 16, 200, 336, 1.6f, 110},  {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},            {-1, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0},
};

namespace {

// The captured work RAM is indexed by the game's own pointers: subtracting the base turns one into
// an index into blocks[0]. The end is exclusive, so a pointer plus its span may equal it.
constexpr uint32_t kEwramBase = 0x02000000;
constexpr uint32_t kEwramEnd = 0x02040000;

// The fields stand in the order ZAN_FIRE_GLOW gives them. sscanf stops at the first number it
// cannot read, so "1.5,90" changes the flame strength and radius and leaves the other three at
// these defaults.
struct GlowNumbers {
  float flame_strength = 1.1f, flame_radius = 72.0f, unit_strength = 0.9f, unit_radius = 48.0f, unit_disc = 10.0f;
};

// The variable is read at the first call and the result kept for the process, so changing it later
// has no effect.
const GlowNumbers& glow_numbers() {
  static const GlowNumbers numbers = [] {
    GlowNumbers n;
    if (const char* text = env_text("ZAN_FIRE_GLOW"))
      std::sscanf(text, "%f,%f,%f,%f,%f", &n.flame_strength, &n.flame_radius, &n.unit_strength, &n.unit_radius,
                  &n.unit_disc);
    return n;
  }();
  return numbers;
}

struct SpellNumbers {
  float radius = 155.0f, strength = 1.0f;
};

// Takes the radius first and then the strength, the reverse of the order in ZAN_FIRE_GLOW.
const SpellNumbers& spell_numbers() {
  static const SpellNumbers numbers = [] {
    SpellNumbers n;
    if (const char* text = env_text("ZAN_SPELL_LIGHT")) std::sscanf(text, "%f,%f", &n.radius, &n.strength);
    return n;
  }();
  return numbers;
}

// Text that is no number reads as 0 and a negative one is raised to 0; a scale of 0 keeps
// `spell_light` from adding the circle's light.
float circle_light_scale() {
  static const float scale = [] {
    const char* text = env_text("ZAN_CIRCLE_LIGHT");
    if (!text) return 0.4f;
    return std::max(0.0f, static_cast<float>(std::atof(text)));
  }();
  return scale;
}

// Little endian. The top byte is cast before its shift because a byte of 128 or more shifted by 24
// would not fit a signed int. The caller must have checked that four bytes are there.
uint32_t read32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24; }
int16_t read16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

std::vector<FireGlow> g_fire_glow_list;

struct SpellPoint {
  int32_t x, y, r, g, b;
};
// Holds sums, not means; they are divided by the count once a whole group is gathered. A count of
// 0 means empty or already taken into a group.
struct SpellCell {
  int32_t count;
  double x, y, r, g, b;
};
std::vector<SpellPoint> g_spell_points;
std::vector<SpellCell> g_spell_cells;
std::vector<int32_t> g_spell_stack;
std::vector<SpellLight> g_spell_light_list;

// The sprite's colour at (px, py) inside it, 15 bits, or -1 when
// transparent. The tile data are the captured 32 KB OBJ copy: a texel
// outside it counts as transparent.
int sprite_texel(const FrameCapture& c, const OamPart& part, int px, int py) {
  const std::vector<uint8_t>& tiles = c.blocks[3];
  const std::vector<uint8_t>& palette = c.blocks[4];
  // A mirrored part is read from its far edge: in a part 16 wide, px 3 becomes 12.
  if (part.attr1 & 0x1000) px = part.w - 1 - px;
  if (part.attr1 & 0x2000) py = part.h - 1 - py;
  const bool colours256 = part.attr0 & 0x2000;
  const int tile = part.attr2 & 0x3FF;
  const int tx = px >> 3, ty = py >> 3;
  int64_t index;
  // Tiles are numbered in 32-byte units, so a 256-colour tile takes two. For a 16-colour part 32
  // wide, pixel (9, 17) lies in tile column 1, row 2: one-dimensional mapping gives tile + 2 x 4 +
  // 1 = tile + 9, while the other mapping has rows of 32 and gives tile + 65.
  if (g_obj_1d_mapping)
    index = tile + static_cast<int64_t>(ty * (part.w >> 3) + tx) * (colours256 ? 2 : 1);
  else
    index = tile + static_cast<int64_t>(ty) * 32 + tx * (colours256 ? 2 : 1);
  int colour_index;
  if (colours256) {
    const uint64_t at = static_cast<uint64_t>(index) * 32 + static_cast<uint64_t>((py & 7) * 8 + (px & 7));
    if (at >= tiles.size()) return -1;
    colour_index = tiles[at];
    if (colour_index == 0) return -1;
  } else {
    // Two texels share a byte, the left one in the low four bits.
    const uint64_t at = static_cast<uint64_t>(index) * 32 + static_cast<uint64_t>((py & 7) * 4 + ((px & 7) >> 1));
    if (at >= tiles.size()) return -1;
    colour_index = (px & 1) ? tiles[at] >> 4 : tiles[at] & 15;
    if (colour_index == 0) return -1;
    // The bank is added after the test for 0, since colour 0 of every bank is transparent. Bank 3
    // with texel 5 gives colour 53.
    colour_index += 16 * (part.attr2 >> 12);
  }
  // Sprite colours fill the second 512 bytes of palette memory, two bytes each, so colour 53 is
  // read at byte 618.
  const size_t at = 512 + 2 * static_cast<size_t>(colour_index);
  if (at + 1 >= palette.size()) return -1;
  return (palette[at] | palette[at + 1] << 8) & 0x7FFF;
}

// Keeps bright, saturated colours: the largest component must be at least 120 and the spread at
// least 30 percent of it. (200, 150, 140) just passes with a spread of 60; (200, 160, 150) fails
// with 50.
bool spell_colour(int r, int g, int b) {
  const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
  return hi > 119 && 10 * (hi - lo) >= 3 * hi;
}

void sprite_points(const FrameCapture& c, int w, int h, const ScenePixels& p) {
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
  // The blob layer must match this frame's size and the sprites must already be classified;
  // otherwise no sprite points are added and the captured BG2 points stand alone.
  if (!c.video_valid || !g_bodies_classified || g_layer_blob.size() != len) return;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Read as signed 16 bits, so a value with its top bit set counts as no sprite. The blob
      // number then doubles as the index into the part list, hence both upper bounds.
      const int blob = static_cast<int16_t>(g_layer_blob[static_cast<size_t>(y) * w + x]);
      if (blob < 0 || blob >= g_blob_count || blob >= static_cast<int>(g_oam_parts.size())) continue;
      const OamPart& part = g_oam_parts[static_cast<size_t>(blob)];
      // Parts that have an owner, ice tiles and sprites of priority 0 give no spell light.
      if (part.owner >= 0 || is_ice_sprite_tile(part.attr2) || (part.attr2 & 0x0C00) == 0) continue;
      // Part positions are on the game screen, so the frame offset comes off first. The range test
      // keeps `sprite_texel` inside the part.
      const int px = x - p.ox - part.x, py = y - p.oy - part.y;
      if (px < 0 || py < 0 || px >= part.w || py >= part.h) continue;
      const int colour = sprite_texel(c, part, px, py);
      if (colour < 0) continue;
      // Five-bit components become 0..248, the scale `spell_colour` expects.
      const int r = (colour & 31) << 3, g = (colour >> 5 & 31) << 3, b = (colour >> 10 & 31) << 3;
      if (spell_colour(r, g, b)) g_spell_points.push_back({x, y, r, g, b});
    }
  }
}

// Groups of neighbouring cells, each lighting the unit whose foot it rises
// from.
void detect_spell_lights(const FrameCapture& c, int w, int h, const ScenePixels& p) {
  g_spell_points.clear();
  sprite_points(c, w, h, p);
  // Each record packs signed x and y in its low 32 bits, then red, green and blue in a byte each.
  // These points skip the `spell_colour` test.
  for (const uint64_t record : c.spell_pixels) {
    const int x = static_cast<int16_t>(record & 0xFFFF) + p.vx, y = static_cast<int16_t>(record >> 16 & 0xFFFF) + p.vy;
    g_spell_points.push_back({x, y, static_cast<int32_t>(record >> 32 & 0xFF), static_cast<int32_t>(record >> 40 & 0xFF),
                              static_cast<int32_t>(record >> 48 & 0xFF)});
  }
  // Cells are 24 pixels square, rounded up so that a partial last column or row gets one: a width
  // of 250 needs 11.
  const int cols = (w + 23) / 24, rows = (h + 23) / 24;
  g_spell_cells.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), SpellCell{});
  for (const SpellPoint& pt : g_spell_points) {
    // Must come before the division, which rounds toward zero and would put x = -5 into column 0.
    if (pt.x < 0 || pt.x >= w || pt.y < 0 || pt.y >= h) continue;
    SpellCell& cell = g_spell_cells[static_cast<size_t>(pt.y / 24) * cols + pt.x / 24];
    ++cell.count;
    cell.x += pt.x;
    cell.y += pt.y;
    cell.r += pt.r;
    cell.g += pt.g;
    cell.b += pt.b;
  }
  const SceneView& view = g_scene_view;
  const SpellNumbers& numbers = spell_numbers();
  static const bool log = env_text("ZAN_SPELL_LIGHT_LOG") != nullptr;
  // Flood-fills groups from the top row down, so when there are more than eight lights the upper
  // groups win. The circle's light is added by `spell_light` outside this limit.
  for (int start = 0; start < cols * rows; ++start) {
    if (g_spell_light_list.size() > 7) break;
    if (g_spell_cells[static_cast<size_t>(start)].count == 0) continue;
    SpellCell group{};
    g_spell_stack.clear();
    g_spell_stack.push_back(start);
    while (!g_spell_stack.empty()) {
      const int at = g_spell_stack.back();
      g_spell_stack.pop_back();
      SpellCell& cell = g_spell_cells[static_cast<size_t>(at)];
      // Several neighbours can push the same cell before it is popped. Its sums are not cleared,
      // so without this test they would be added twice.
      if (cell.count == 0) continue;
      group.count += cell.count;
      group.x += cell.x;
      group.y += cell.y;
      group.r += cell.r;
      group.g += cell.g;
      group.b += cell.b;
      cell.count = 0;
      const int cx = at % cols, cy = at / cols;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Diagonal neighbours join a group too.
          const int nx = cx + dx, ny = cy + dy;
          if ((dx || dy) && nx >= 0 && ny >= 0 && nx < cols && ny < rows && g_spell_cells[static_cast<size_t>(ny) * cols + nx].count)
            g_spell_stack.push_back(ny * cols + nx);
        }
    }
    // Fewer than six points are too few to count as an effect, and without units there is nothing
    // to light.
    if (group.count < 6 || view.unit_count == 0) continue;
    const double ax = group.x / group.count, ay = group.y / group.count;
    double best = 1e9;
    int winner = -1, winner_foot = 0;
    for (int u = 0; u < std::min(view.unit_count, kSceneUnits); ++u) {
      const UnitPlace& unit = view.units[u];
      // The unit's foot on the frame. With x 100, z 60 and height 24 it lies 20 columns right of
      // the origin and 40 - 8 = 32 rows below it.
      const int sx = (unit.x - unit.z) / 2 + view.origin_x + view.screen_x;
      const int foot = (unit.x + unit.z) / 4 - (unit.height - 8) / 2 + view.origin_y + view.screen_y;
      // The unit must stand within 40 columns of the group's centre, with its foot no more than 8
      // rows above that centre.
      if (std::fabs(sx - ax) > 40 || ay - 8 > foot) continue;
      // Rows count half as much as columns: a foot 30 rows below and 5 columns aside scores 20 and
      // beats one 4 below and 19 aside, which scores 21. On a tie the earlier unit stays.
      const double score = 0.5 * (foot - ay) + std::fabs(sx - ax);
      if (score < best) {
        best = score;
        winner = u;
        winner_foot = foot;
      }
    }
    if (winner < 0) continue;
    const UnitPlace& unit = view.units[winner];
    const double mr = group.r / group.count, mg = group.g / group.count, mb = group.b / group.count;
    // Scales the colour so its largest component becomes 1; the floor of 1.0 avoids dividing by
    // zero for black points.
    const double top = std::max({1.0, mr, mg, mb});
    // The light stands over the unit's x and z, and only its height follows the group. Two height
    // units make one screen row, so a unit of height 24 with its foot at row 100 and the group's
    // centre at row 70 gets 16 + 60 = 76.
    SpellLight light{static_cast<float>(unit.x),
                     static_cast<float>((unit.height - 8) + 2 * std::max(0.0, winner_foot - ay)),
                     static_cast<float>(unit.z),
                     numbers.radius,
                     numbers.strength,
                     static_cast<float>(mr / top),
                     static_cast<float>(mg / top),
                     static_cast<float>(mb / top)};
    g_spell_light_list.push_back(light);
    if (log)
      std::fprintf(stderr, "spell_light: %d px at (%.0f,%.0f) over unit %d (%d,%d,%d) Y %.0f colour %.0f,%.0f,%.0f\n",
                   group.count, ax, ay, winner, unit.x, unit.height, unit.z, static_cast<double>(light.y), mr, mg, mb);
  }
}

}  // namespace

void fire_glow_params(ScenePixels& p) {
  g_fire_glow_list.clear();
  // With the glow knob at 0 the list stays empty and the record gets null and 0.
  if (knob_glow() > 0.0f) {
    const GlowNumbers& n = glow_numbers();
    for (const auto& point : g_flame_points)
      g_fire_glow_list.push_back({point[0], point[1] + 16.0f, point[2], n.flame_radius, n.flame_strength, 0.0f});
    const int map = scene_map_id();
    for (const FireGlowLamp& lamp : kFireGlowLamps)
      if (lamp.strength > 0.0f && lamp.map == map)
        g_fire_glow_list.push_back({lamp.x, lamp.y + 10.0f, lamp.z, lamp.radius, lamp.strength, 0.0f});
    const std::vector<uint8_t>& ewram = g_frame_capture.blocks[0];
    // The size test comes first because the reads after it do not check their bounds.
    if (ewram.size() >= 0x40000 && read16s(&ewram[rel::kMapNumberEwram]) == 98) {
      const uint32_t table = read32(&ewram[rel::kFocusUnitTableEwram]);
      // Summed in 64 bits so a pointer near the top of the range cannot wrap round and pass.
      if (table >= kEwramBase && static_cast<uint64_t>(table) + 26 * 208 <= kEwramEnd) {
        for (int k = 0; k < 26; ++k) {
          const uint8_t* entry = &ewram[table - kEwramBase + 208u * static_cast<uint32_t>(k)];
          const uint32_t unit = read32(entry);
          // Empty slots and pointers outside work RAM are skipped before the kind byte is read
          // through them.
          if (unit < kEwramBase || static_cast<uint64_t>(unit) + 104 > kEwramEnd) continue;
          const uint8_t kind = ewram[unit - kEwramBase + 0x4E];
          if (kind < 105 || kind > 109) continue;
          // These are the only glows with a disc; flames and lamps pass 0.
          g_fire_glow_list.push_back({static_cast<float>(read16s(entry + 0x10)), static_cast<float>(read16s(entry + 0x12)),
                                      static_cast<float>(read16s(entry + 0x14)), n.unit_radius, n.unit_strength,
                                      n.unit_disc});
        }
      }
    }
  }
  // Taken after the last push_back, since growth can move the vector's storage.
  p.fire_glows = g_fire_glow_list.empty() ? nullptr : g_fire_glow_list.data();
  p.fire_glow_count = static_cast<int32_t>(g_fire_glow_list.size());
}

void spell_light(int w, int h, ScenePixels& p) {
  const FrameCapture& c = g_frame_capture;
  // Cleared before the switches are tested, so a disabled effect leaves no lights from the
  // previous frame.
  g_spell_light_list.clear();
  static const bool off = env_text("ZAN_NO_SPELL_LIGHT") != nullptr;
  if (!off && c.spell_camera && knob_glow() > 0.0f) detect_spell_lights(c, w, h, p);

  if (c.circle_window_new && feature_flag(FeatureFlag::special_effects)) {
    p.circle_window_on = 1;
    p.circle_window_x = static_cast<float>(p.ox) + c.circle_window[0];
    p.circle_window_y = static_cast<float>(p.oy) + c.circle_window[1];
    p.circle_window_r = c.circle_window[2];
  } else {
    // The window's place and radius are left as they were, so readers must test the switch first.
    p.circle_window_on = 0;
  }

  p.circle_mask = nullptr;
  if (c.circle_on && c.circle_mask.size() == 65536) {
    p.circle_mask = c.circle_mask.data();
    // Adding this shift to a frame column gives the circle's own column; the light below subtracts
    // it to go the other way.
    p.circle_x0 = c.circle_shift[0] - p.vx;
    p.circle_y0 = c.circle_shift[1] - p.vy;
    for (int i = 0; i < 4; ++i) p.circle_box[i] = c.circle_box[i];
    for (int i = 0; i < 3; ++i) p.circle_rgb[i] = c.circle_rgb[i];
    p.circle_eva = c.circle_eva;
    p.circle_evb = c.circle_evb;
    const int top = std::max({c.circle_rgb[0], c.circle_rgb[1], c.circle_rgb[2]});
    // The brightest component must exceed 7, which also keeps the divisions by it away from zero.
    if (circle_light_scale() > 0.0f && top > 7 && knob_glow() > 0.0f) {
      const int col = (c.circle_box[0] + c.circle_box[2]) / 2 - p.circle_x0;
      const int row = (c.circle_box[1] + c.circle_box[3]) / 2 - p.circle_y0;
      const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h);
      if (col >= 0 && row >= 0 && col < w && row < h && g_layer_xz.size() == len && g_layer_y.size() == len) {
        const size_t at = static_cast<size_t>(row) * w + col;
        // The layers give x + z and the height at the circle's middle pixel, and the column gives
        // x - z. With a sum of 160 and a column 20 right of the origin, s is 40, so x is 100 and z
        // is 60.
        const float d = static_cast<float>(g_layer_xz[at]), y = static_cast<float>(g_layer_y[at]);
        const float s = 2.0f * static_cast<float>(col - p.kx - p.ox);
        const float t = static_cast<float>(top);
        // The radius follows the box width and the strength the brightest component: at 174 the
        // strength equals the scale itself.
        g_spell_light_list.push_back({(d + s) * 0.5f, y + 24.0f, (d - s) * 0.5f,
                                      static_cast<float>(c.circle_box[2] - c.circle_box[0]) * 0.705f,
                                      circle_light_scale() * t / 174.0f, c.circle_rgb[0] / t, c.circle_rgb[1] / t,
                                      c.circle_rgb[2] / t});
      }
    }
  }
  p.spell_lights = g_spell_light_list.empty() ? nullptr : g_spell_light_list.data();
  p.spell_light_count = static_cast<int32_t>(g_spell_light_list.size());
}

}  // namespace zan
