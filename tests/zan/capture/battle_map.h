// The scene fixture's synthetic battle map: one 32 x 32 map (the game's
// map 2, which owns the built-in model) with every kind of thing a real
// battle shows at once, and the machine that shows it: guest memory, the
// graphics unit's end-of-frame copies and side buffers, and a frame picture
// drawn from the cells.
//
// What stands on it: eight pot lamps (terrain record 76) on a night map,
// two lit windows, ten roofs (one of them an open awning) and a box from
// tile-editor records, forty props in four groups (trees and cut-outs),
// a pond of water cells, rain, the 26 units of the game's unit table with
// their OBJ sprites, and the map's own model. The whole-frame benchmark and
// the frame digest test drive it; neither needs gtest from here.
//
// Process-wide switches are read once, so `battle_map_environment` must run
// before the first scene build of the process.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_globals.h"
#include "zan/capture/capture.h"
#include "zan/release.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/tile_edit_state.h"

namespace battle_map {

inline constexpr int kMap = 2;
inline constexpr int kUnits = 26;
inline constexpr uint32_t kUnitTable = 0x02010000;
inline constexpr uint32_t kUnitRecords = 0x02012000;
inline constexpr uint32_t kTerrainTable = 0x08100000;
// Past record 88's mark byte in either release.
inline constexpr size_t kRomSize = 0x627000;

// Tile bytes of the map and the terrain record each one stands for.
enum Tile : uint8_t { kGrass = 0, kStone = 1, kPot = 2, kTree = 3, kCutout = 4, kWater = 5, kPath = 6 };
inline constexpr uint16_t kTileRecords[] = {1, 2, 76, 30, 32, 3, 4};

// Where things stand (cells x, z). The game screen at scroll (0, 0) is
// centred on cell (10, 10); a 480 x 160 view shows about x + z in 10..30
// and x - z in -14..14.
inline constexpr int kHouses[9][2] = {{6, 5}, {9, 4}, {12, 3}, {15, 2}, {0, 12}, {7, 9}, {12, 7}, {15, 9}, {9, 14}};
inline constexpr int kAwning[2] = {13, 12};  // two cells along x
inline constexpr int kBox[2] = {3, 8};
inline constexpr int kPots[8][2] = {{8, 6}, {11, 6}, {14, 5}, {5, 11}, {13, 10}, {16, 12}, {9, 17}, {18, 8}};
// Four groups of ten props (five by two cells from the corner) and their tile.
inline constexpr int kPropGroups[4][3] = {{2, 15, 3}, {16, 5, 3}, {12, 14, 4}, {17, 9, 4}};
inline constexpr int kPond[4] = {8, 11, 11, 13};  // x0, z0, x1, z1
// The ground's height byte (a terrace at the back, the pond sunk).
inline int ground_height(int x, int z, int variant) {
  if (x >= kPond[0] && x <= kPond[2] && z >= kPond[1] && z <= kPond[3]) return 1;
  int h = 2 + ((x * 7 + z * 3 + variant * 5) % 11 == 0 ? 1 : 0);
  if (z < 12) h += 2;
  if (x > 22) h += 1 + (z % 4 == 0 ? 1 : 0);
  return h;
}

// The environment the map needs, set before anything reads it: the night
// that lights the lamps, two lit windows on the walls of two houses and
// the tile-editor records of the roofs, the box, the sun and the water.
inline void battle_map_environment() {
  setenv("ZAN_DARK_MAP", "2,0.45,1.6,1.0", 0);
  // map, plane, u0, u1, y0, y1, x wall, beam, strength, panes across, panes down:
  // the +x wall of the house at (9, 4) and the +z wall of the one at (12, 7).
  setenv("ZAN_MAP_WINDOWS", "2,352,136,168,72,104,1,0.6,1,2,2;2,288,400,440,72,104,0,0.6,1,2,2", 0);
  static std::once_flag once;
  std::call_once(once, [] {
    std::string text;
    auto n = [](int v) { return std::to_string(v); };
    for (const auto& h : kHouses) {
      const int g = 2 * ground_height(h[0], h[1], 0);
      text += "roof 2 " + n(h[0]) + " " + n(h[1]) + " " + n(h[0] + 1) + " " + n(h[1] + 1) + " Z 1 " + n(g + 6) + " " +
              n(g + 10) + " 0 0 0 0\n";
    }
    const int a = 2 * ground_height(kAwning[0], kAwning[1], 0);
    text += "roof 2 " + n(kAwning[0]) + " " + n(kAwning[1]) + " " + n(kAwning[0] + 1) + " " + n(kAwning[1]) + " X 1 " +
            n(a + 5) + " " + n(a + 6) + " 1 1 0 0\n";
    const int b = 2 * ground_height(kBox[0], kBox[1], 0);
    text += "box 2 " + n(kBox[0]) + " " + n(kBox[1]) + " " + n(b + 5) + " " + n(b + 7) + " 12 12 0 0 Z\n";
    text += "sun 2 48.0 -0.62 -0.78\n";
    for (int z = kPond[1]; z <= kPond[3]; ++z)
      for (int x = kPond[0]; x <= kPond[2]; ++x) text += "water 2 " + n(x) + " " + n(z) + " water\n";
    std::lock_guard<std::mutex> lock(zan::tile_edit_lock());
    zan::tile_edit_load();
    zan::tile_edit_parse(text.data(), text.size(), zan::tile_edit_stores());
  });
  using zan::FeatureFlag;
  for (FeatureFlag f : {FeatureFlag::perspective, FeatureFlag::depth_of_field, FeatureFlag::torchlight,
                        FeatureFlag::unit_shadows, FeatureFlag::lift_props, FeatureFlag::lift_walls, FeatureFlag::water,
                        FeatureFlag::plant_sway, FeatureFlag::bump_map, FeatureFlag::special_effects,
                        FeatureFlag::own_rain, FeatureFlag::wet_rain, FeatureFlag::smooth_boxes,
                        FeatureFlag::smooth_sky, FeatureFlag::effects_placed})
    zan::settings_set_feature_flag(f, true);
  // Sun shadows (which the godrays and the window light follow) and the
  // widest ambient occlusion.
  zan::settings_set_shadows(1);
  zan::settings_set_ambient_occlusion(2);
}

inline void put16(uint8_t* bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* bytes, size_t at, uint32_t v) { std::memcpy(bytes + at, &v, 4); }

// The map and the machine that shows it. `set_view` sizes the frame;
// `draw` paints the picture, the layer codes and the sprites for the
// current camera; `source` hands the capture what the graphics unit and
// the bus would.
class BattleMap {
 public:
  // `variant` 1 is a second map of the same kind (other heights and tiles):
  // the map-load case alternates between the two.
  explicit BattleMap(int variant = 0) : variant_(variant) {
    rom_.assign(kRomSize, 0);
    for (int t = 0; t < 7; ++t) put16(rom_.data(), kTerrainTable - 0x08000000u + 2u * t, kTileRecords[t]);
    ewram_.assign(0x40000, 0);
    iwram_.assign(0x8000, 0);
    vram_.assign(0x18000, 0);
    oam_.assign(0x400, 0);
    obj_tiles_.assign(0x8000, 0);
    palette_.assign(0x400, 0);
    regs_.assign(0xE0, 0);
    fill_cells();
    fill_memory();
    set_view(480, 160);
  }

  int width() const { return width_; }
  int height() const { return height_; }
  int variant() const { return variant_; }

  // The frame is the view (no overscan); the game screen sits in its middle.
  void set_view(int width, int height) {
    width_ = width;
    height_ = height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    picture_.assign(n * 3, 0);
    under_.assign(n * 3, 0);
    codes_.assign(n, 0x55);
    line_colours_.assign(static_cast<size_t>(height) * 3, 0);
    draw();
  }

  // The game camera's scroll (world pixels on the game screen); the
  // picture and the view scroll follow it.
  void scroll_to(int x, int y) {
    scroll_x_ = x;
    scroll_y_ = y;
    set_camera();
    draw();
  }
  int scroll_x() const { return scroll_x_; }
  int scroll_y() const { return scroll_y_; }

  // The next presented frame: the frame counter moves, the view scroll is
  // set again (which bumps the frame serial), the unit sprites step.
  void next_frame() {
    ++frame_;
    zan::set_view_scroll(kBaseScroll + scroll_x_, kBaseScroll + scroll_y_);
  }

  zan::CaptureSource source() const {
    zan::CaptureSource s{};
    s.ewram = ewram_.data();
    s.iwram = iwram_.data();
    s.vram = vram_.data();
    s.rom = rom_.data();
    s.rom_size = rom_.size();
    s.vcount = 160;
    s.frame = frame_;
    s.copies_valid = true;
    s.oam = oam_.data();
    s.obj_tiles = obj_tiles_.data();
    s.palette = palette_.data();
    s.obj_drawn = obj_drawn_;
    s.obj_x = obj_x_;
    s.obj_y = obj_y_;
    s.dispcnt = kDispcnt;
    s.bg0hofs = static_cast<uint16_t>(kBaseScroll + scroll_x_);
    s.bg0vofs = static_cast<uint16_t>(kBaseScroll + scroll_y_);
    s.scene_layers = 12;
    s.regs = regs_.data();
    s.composed = true;
    s.line_records = nullptr;
    s.line_records_complete = false;
    const uint32_t mx = static_cast<uint32_t>(width_ - 240) / 2, my = static_cast<uint32_t>(height_ - 160) / 2;
    s.margins[0] = s.margins[1] = mx;
    s.margins[2] = s.margins[3] = my;
    s.picture = picture_.data();
    s.tags = codes_.data();
    s.scene_layers_on = true;
    s.sprite_layers_on = true;
    s.under = under_.data();
    s.codes = codes_.data();
    s.line_colours = line_colours_.data();
    return s;
  }

  // The frame picture with its sprites and its layer codes (the scene
  // picture the present hands the renderer).
  const uint8_t* picture() const { return picture_.data(); }
  const uint8_t* codes() const { return codes_.data(); }

 private:
  static constexpr uint16_t kDispcnt = 0x1F40;  // mode 0, BG0-3 and OBJ, 1-D tiles
  static constexpr int kBaseScroll = 256;
  // The layers a battle map is drawn on: the ground on BG0, the props that
  // stand up from it on BG1, the units as sprites.
  static constexpr int kGround = 0, kProps = 1, kObj = 4, kBackdrop = 5;

  uint8_t* cell(int x, int z) { return ewram_.data() + zan::rel::kMapCellTableOffset + 4 * (32 * z + x); }
  int height_at(int x, int z) const {
    if (x < 0 || z < 0 || x > 31 || z > 31) return -1;
    return ewram_[zan::rel::kMapCellTableOffset + 4 * (32 * z + x) + 1];
  }
  // The ground a cell shows in the picture (a prop cell's ground, not its top).
  int drawn_height(int x, int z) const {
    if (x < 0 || z < 0 || x > 31 || z > 31) return -1;
    const int t = tile_at(x, z);
    return t == kTree || t == kCutout ? ground_height(x, z, variant_) : height_at(x, z);
  }
  int tile_at(int x, int z) const { return ewram_[zan::rel::kMapCellTableOffset + 4 * (32 * z + x)]; }

  void fill_cells() {
    uint8_t taken[32][32] = {};
    for (int z = 0; z < 32; ++z)
      for (int x = 0; x < 32; ++x) {
        const bool pond = x >= kPond[0] && x <= kPond[2] && z >= kPond[1] && z <= kPond[3];
        uint8_t tile = (x + z + variant_) % 5 == 0 ? kStone : kGrass;
        if (x == 10 || z == 10) tile = kPath;
        if (pond) tile = kWater;
        uint8_t* c = cell(x, z);
        c[0] = tile;
        c[1] = static_cast<uint8_t>(ground_height(x, z, variant_));
        c[2] = 0x80;
        if (pond) taken[z][x] = 1;
      }
    for (const auto& h : kHouses)
      for (int k = 0; k < 4; ++k) taken[h[1] + k / 2][h[0] + k % 2] = 1;
    for (const auto& p : kPots) {
      cell(p[0], p[1])[0] = kPot;
      taken[p[1]][p[0]] = 1;
    }
    // A prop cell stands higher than the ground around it: its height byte
    // is the prop's top.
    for (const auto& g : kPropGroups)
      for (int k = 0; k < 10; ++k) {
        const int x = g[0] + k % 5, z = g[1] + k / 5;
        uint8_t* c = cell(x, z);
        c[0] = static_cast<uint8_t>(g[2]);
        c[1] = static_cast<uint8_t>(ground_height(x, z, variant_) + (g[2] == kTree ? 3 : 2));
        taken[z][x] = 1;
      }
    // 26 units on free cells over the middle of the view.
    int k = 0;
    for (int i = 0; k < kUnits && i < 400; ++i) {
      const int x = 3 + (i * 7 + variant_) % 17, z = 4 + (i * 5) % 15;
      if (taken[z][x]) continue;
      taken[z][x] = 1;
      units_[k][0] = 32 * x + 16;
      units_[k][2] = 32 * z + 16;
      units_[k][1] = 16 * height_at(x, z);
      ++k;
    }
  }

  void fill_memory() {
    uint8_t* ew = ewram_.data();
    put16(ew, zan::rel::kMapNumberEwram, static_cast<uint16_t>(kMap));
    put32(ew, zan::rel::kFocusUnitTableEwram, kUnitTable);
    put32(ew, zan::rel::kTerrainTableEwram, kTerrainTable);
    set_camera();
    for (int k = 0; k < kUnits; ++k) {
      const uint32_t entry = kUnitTable - 0x02000000 + 208 * static_cast<uint32_t>(k);
      const uint32_t record = kUnitRecords + 0x80 * static_cast<uint32_t>(k);
      put32(ew, entry, record);
      put16(ew, entry + 16, static_cast<uint16_t>(units_[k][0]));
      put16(ew, entry + 18, static_cast<uint16_t>(units_[k][1]));
      put16(ew, entry + 20, static_cast<uint16_t>(units_[k][2]));
      ew[record - 0x02000000 + 0x4E] = static_cast<uint8_t>(1 + k % 12);
    }
    // Rain: the game's weather drops are live and the sky is grey.
    for (uint32_t i = 0; i < zan::rel::kWeatherDropCount; ++i) ew[zan::rel::kWeatherDropsEwram + i * zan::rel::kWeatherDropSize] = 1;
    ew[zan::rel::kWeatherOnEwram] = 1;
    ew[zan::rel::kWeatherCountEwram] = 6;
    ew[zan::rel::kWeatherGradeEwram] = 1;
    put16(ew, zan::rel::kSkyColourEwram, 0x4210);  // grey 16, 16, 16
    put16(regs_.data(), 0x00, kDispcnt);
    // The unit sprite: a 16 x 32 figure of three colours.
    for (int t = 0; t < 8; ++t)
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; col += 2) {
          const int px = (t % 2) * 8 + col, py = (t / 2) * 8 + row;
          auto colour = [&](int x) -> uint8_t {
            const int dx = x - 8;
            if (py < 4) return 0;
            if (py < 11) return dx * dx + (py - 7) * (py - 7) < 12 ? 1 : 0;  // head
            if (py < 26) return dx >= -5 && dx < 5 ? (py < 18 ? 2 : 3) : 0;   // body
            return (dx >= -4 && dx < -1) || (dx >= 1 && dx < 4) ? 3 : 0;      // legs
          };
          obj_tiles_[static_cast<size_t>(t) * 32 + row * 4 + col / 2] =
              static_cast<uint8_t>(colour(px) | colour(px + 1) << 4);
        }
    put16(palette_.data(), 0x202, 0x2A7F);  // skin
    put16(palette_.data(), 0x204, 0x7C84);  // cloth
    put16(palette_.data(), 0x206, 0x1084);  // dark
  }

  // The game camera: at scroll (0, 0) the map's middle lies in the middle
  // of the game screen (the focus camera's origin is 8 (x + 1) + 256 - scroll
  // across and 8 (y - 1) + 256 - scroll down).
  void set_camera() {
    uint8_t* ew = ewram_.data();
    put16(ew, zan::rel::kFocusCameraXEwram, static_cast<uint16_t>(-1));
    put16(ew, zan::rel::kFocusCameraYEwram, 1);
    put16(ew, zan::rel::kFocusCameraScrollXEwram, static_cast<uint16_t>(256 - origin_x()));
    put16(ew, zan::rel::kFocusCameraScrollYEwram, static_cast<uint16_t>(256 - origin_y()));
  }

  // The screen point of world (x, y, z) relative to the game screen.
  void project(int x, int y, int z, int* col, int* row) const {
    *col = origin_x() + (x - z) / 2;
    *row = origin_y() + (x + z) / 4 - y / 2;
  }
  int origin_x() const { return 120 - scroll_x_; }
  int origin_y() const { return 80 - 168 - scroll_y_; }

  // A pixel of layer `layer` (0 BG0, 1 BG1, 4 OBJ, 5 the backdrop) over
  // what the pixel showed so far: its code is the new top layer in the low
  // nibble and the one under it in the high nibble.
  void put_pixel(int fx, int fy, const uint8_t rgb[3], int layer) {
    if (fx < 0 || fy < 0 || fx >= width_ || fy >= height_) return;
    const size_t i = static_cast<size_t>(fy) * width_ + fx;
    std::memcpy(&picture_[3 * i], rgb, 3);
    if (layer != kObj) std::memcpy(&under_[3 * i], rgb, 3);
    codes_[i] = layer == kBackdrop ? 0x55 : static_cast<uint8_t>((codes_[i] & 15) << 4 | layer);
  }

  void tile_colour(int tile, int x, int z, int face, uint8_t out[3]) const {
    static constexpr uint8_t kColours[7][3] = {{86, 132, 64},  {128, 124, 116}, {150, 96, 60}, {60, 110, 48},
                                               {140, 120, 90}, {50, 90, 170},   {170, 150, 110}};
    const int shade = face == 0 ? 0 : face == 1 ? -30 : -50;
    const int grain = ((x * 5 + z * 3) & 3) * 4;
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(std::max(0, std::min(255, kColours[tile][k] + shade + grain)));
  }

  // Paints the cells back to front (tops, then the two faces toward the
  // viewer down to the neighbour's height), the props standing on their
  // cells, then the unit sprites; writes OAM to match.
  void draw() {
    if (width_ == 0) return;
    std::fill(picture_.begin(), picture_.end(), 0);
    std::fill(under_.begin(), under_.end(), 0);
    std::fill(codes_.begin(), codes_.end(), 0x55);
    const int sx = (width_ - 240) / 2, sy = (height_ - 160) / 2;
    for (int y = 0; y < height_; ++y) {
      const uint8_t sky[3] = {static_cast<uint8_t>(40 + y / 8), static_cast<uint8_t>(44 + y / 8), 60};
      for (int x = 0; x < width_; ++x) put_pixel(x, y, sky, kBackdrop);
      std::memcpy(&line_colours_[3 * static_cast<size_t>(y)], sky, 3);
    }
    for (int d = 0; d < 63; ++d)
      for (int z = 0; z < 32; ++z) {
        const int x = d - z;
        if (x < 0 || x > 31) continue;
        const int h = drawn_height(x, z), tile = tile_at(x, z);
        int c0, r0;
        project(32 * x, 16 * h, 32 * z, &c0, &r0);
        c0 += sx;
        r0 += sy;
        // Top diamond: centre (c0, r0 + 8), 16 across and 8 down each way.
        uint8_t rgb[3];
        for (int dy = 0; dy <= 16; ++dy) {
          const int half = dy <= 8 ? 2 * dy : 2 * (16 - dy);
          for (int dx = -half; dx < half; ++dx) {
            tile_colour(tile == kPot || tile == kTree || tile == kCutout ? kGrass : tile, x, z, 0, rgb);
            put_pixel(c0 + dx, r0 + dy, rgb, kGround);
          }
        }
        // Faces toward the viewer: the right one (+x) and the left one (+z).
        const int right = std::max(0, h - std::max(0, drawn_height(x + 1, z)));
        const int left = std::max(0, h - std::max(0, drawn_height(x, z + 1)));
        for (int side = 0; side < 2; ++side) {
          const int drop = 8 * (side == 0 ? right : left);
          for (int dx = 0; dx < 16; ++dx) {
            const int top = side == 0 ? r0 + 16 - dx / 2 : r0 + 8 + dx / 2;
            const int col = side == 0 ? c0 + 16 - 1 - dx : c0 - 16 + dx;
            tile_colour(kStone, x, z, side + 1, rgb);
            for (int k = 0; k < drop; ++k) put_pixel(col, top + k, rgb, kGround);
          }
        }
        // Props: a pot, a tree crown or a pillar over the cell's top.
        if (tile == kPot || tile == kTree || tile == kCutout) {
          const int tall = tile == kPot ? 12 : 8 * (height_at(x, z) - h) + 6, wide = tile == kPot ? 5 : tile == kTree ? 10 : 4;
          for (int dy = 0; dy < tall; ++dy)
            for (int dx = -wide; dx < wide; ++dx) {
              if (tile == kTree && dy < tall - 12 && (dx < -2 || dx >= 2)) continue;  // trunk under the crown
              tile_colour(tile, x, z, (dx + dy) % 3 == 0 ? 1 : 0, rgb);
              put_pixel(c0 + dx, r0 + 8 - dy, rgb, kProps);
            }
        }
      }
    // Sprites: OBJ k shows unit k, 16 x 32 with its feet on the unit's place.
    for (int i = 0; i < 128; ++i) {
      put16(oam_.data(), 8u * i, 0x0200);  // hidden
      obj_drawn_[i] = 0;
    }
    int drawn = 0;
    for (int k = 0; k < kUnits; ++k) {
      int col, row;
      project(units_[k][0], units_[k][1], units_[k][2], &col, &row);
      const int left = col - 8, top = row - 28;
      if (left < -64 || left > 300 || top < -32 || top > 200) continue;
      put16(oam_.data(), 8u * drawn, static_cast<uint16_t>((top & 0xFF) | 0x8000));
      put16(oam_.data(), 8u * drawn + 2, static_cast<uint16_t>((left & 0x1FF) | 0x8000));
      put16(oam_.data(), 8u * drawn + 4, 0x0800);
      obj_drawn_[drawn] = 1;
      obj_x_[drawn] = static_cast<int16_t>(left);
      obj_y_[drawn] = static_cast<int16_t>(top);
      ++drawn;
      for (int py = 0; py < 32; ++py)
        for (int px = 0; px < 16; ++px) {
          const uint8_t byte = obj_tiles_[static_cast<size_t>((py / 8) * 2 + px / 8) * 32 + (py % 8) * 4 + (px % 8) / 2];
          const int index = (px & 1) ? byte >> 4 : byte & 15;
          if (!index) continue;
          const uint16_t c = static_cast<uint16_t>(palette_[0x200 + 2 * index] | palette_[0x201 + 2 * index] << 8);
          const uint8_t rgb[3] = {static_cast<uint8_t>((c & 31) << 3), static_cast<uint8_t>(((c >> 5) & 31) << 3),
                                  static_cast<uint8_t>(((c >> 10) & 31) << 3)};
          put_pixel(sx + left + px, sy + top + py, rgb, kObj);
        }
    }
  }

  int variant_ = 0;
  int width_ = 0, height_ = 0;
  int scroll_x_ = 0, scroll_y_ = 0;
  uint64_t frame_ = 1000;
  int units_[kUnits][3] = {};
  std::vector<uint8_t> rom_, ewram_, iwram_, vram_, oam_, obj_tiles_, palette_, regs_;
  uint8_t obj_drawn_[128] = {};
  int16_t obj_x_[128] = {};
  int16_t obj_y_[128] = {};
  std::vector<uint8_t> picture_, under_, codes_, line_colours_;
};

}  // namespace battle_map
