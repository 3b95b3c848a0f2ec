// Waterfall cards of map 73: a half-resolution mist grid per fall,
// simulated every second frame from hashed puffs, cut into 32 x 32 atlas
// blocks (kind 3) every frame. Called by lift_sprites after the map flames.
// Reads the capture's serial and the map; writes g_fall_grids,
// g_fall_grid_serial, g_falls_record and appends blocks to g_scene_blocks.
#pragma once
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace zan {

// A fall's world box; it hangs on the face x = x1 (x side, running along z)
// or z = z1 (running along x), its reference at `height`.
struct FallRow {
  float x0, x1, z0, z1;
  float height;
  uint8_t x_side;
};
inline constexpr FallRow kMap73Falls[12] = {
    {128, 192, 32, 64, 192, 0},   {128, 192, 64, 96, 33.2f, 0},  {224, 256, 32, 64, 33.2f, 0},
    {288, 352, 32, 64, 33.2f, 0}, {384, 416, 32, 64, 128, 0},    {384, 416, 64, 96, 33.2f, 0},
    {32, 64, 128, 160, 176, 1},   {64, 96, 128, 160, 33.2f, 1},  {32, 64, 192, 256, 33.2f, 1},
    {32, 64, 288, 320, 33.2f, 1}, {32, 64, 384, 448, 96, 1},     {64, 96, 384, 448, 33.2f, 1},
};

// A fall's mist: cell (r, c) covers console pixels (x0 + 2c, y0 + 2r) and
// the three beside and below it; each cell holds coverage 0..1 and brightness.
struct FallGrid {
  int32_t x0 = 0, y0 = 0;
  int32_t columns = 0, rows = 0;
  std::vector<std::pair<float, float>> cells;
};
inline std::array<FallGrid, 12> g_fall_grids;
inline uint32_t g_fall_grid_serial = 0xFFFFFFFFu;  // frame serial / 2 of the last simulation

// A 32-bit integer hash folded to 0..1.
float fall_hash(uint32_t v);

void waterfall_cards(int width, int height, int box_x, int box_y, int origin_x, int origin_y);

}  // namespace zan
