// A synthetic battle map for the map-cell source: the game's two arrays in
// an EWRAM image with their pointers, the camera and the map number, and a
// VRAM ring that shows the part around the camera as the game would copy
// it. BG0 and BG1 are 64x32-tile maps (screen bases 8 and 10).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "console/io_registers.h"
#include "zan/release.h"
#include "zan/settings/map_source.h"

namespace map_painter {

constexpr uint16_t kBg0Cnt = 0x4000 | (8 << 8);
constexpr uint16_t kBg1Cnt = 0x4000 | (10 << 8);

struct MapScene {
  std::vector<uint8_t> ewram = std::vector<uint8_t>(0x40000);
  std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
  std::array<uint8_t, 0x400> io{};
  uint32_t pointer0 = 0x02030000;
  int rows = 64;
  // The array cell at the screen's top-left corner, and the fine scrolls.
  int col_origin = 70, row_origin = 40, fine_x = 3, fine_y = 5;

  MapScene() {
    put_io(gba::kDispcnt, 0x0300);  // BG0 and BG1 shown
    put_io(gba::kBg0cnt, kBg0Cnt);
    put_io(gba::kBg1cnt, kBg1Cnt);
    set_pointers(pointer0, pointer0 + static_cast<uint32_t>(rows) * 256);
    paint_arrays();
    look_at(col_origin, row_origin);
  }

  void put_io(uint32_t offset, uint16_t v) {
    io[offset] = static_cast<uint8_t>(v);
    io[offset + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put16(uint32_t address, uint16_t v) {
    const uint32_t at = address - 0x02000000;
    ewram[at] = static_cast<uint8_t>(v);
    ewram[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void put32(uint32_t address, uint32_t v) {
    put16(address, static_cast<uint16_t>(v));
    put16(address + 2, static_cast<uint16_t>(v >> 16));
  }
  uint16_t get16(uint32_t address) const {
    const uint32_t at = address - 0x02000000;
    return static_cast<uint16_t>(ewram[at] | ewram[at + 1] << 8);
  }
  void set_pointers(uint32_t p0, uint32_t p1) {
    put32(zan::rel::kMapLayer0Pointer, p0);
    put32(zan::rel::kMapLayer1Pointer, p1);
  }
  void set_map(uint16_t map) { put16(0x02000000 + zan::rel::kMapNumberEwram, map); }

  // The entry the painter puts at an array cell: a tile number that no
  // other cell within reach of a wrong wrap repeats, the layer in the
  // palette bits.
  static uint16_t entry_of(int layer, int row, int col) {
    return static_cast<uint16_t>(((row * 128 + col) % 1021 + 1) | (layer ? 0x5000 : 0x2000));
  }
  uint32_t cell_address(int layer, int row, int col) const {
    return pointer0 + static_cast<uint32_t>(layer * rows * 256 + row * 256 + col * 2);
  }
  uint16_t array(int layer, int row, int col) const { return get16(cell_address(layer, row, col)); }
  void set_array(int layer, int row, int col, uint16_t e) { put16(cell_address(layer, row, col), e); }

  void paint_arrays() {
    for (int layer = 0; layer < 2; ++layer)
      for (int row = 0; row < rows; ++row)
        for (int col = 0; col < 128; ++col) set_array(layer, row, col, entry_of(layer, row, col));
  }

  // VRAM ring cell (column 0..63, row 0..31) of a layer.
  uint32_t ring_offset(int layer, int col, int row) const {
    const uint32_t base = layer ? 10 * 0x800 : 8 * 0x800;
    col &= 63;
    row &= 31;
    return base + static_cast<uint32_t>((col / 32) * 0x800 + (row * 32 + col % 32) * 2);
  }
  void set_ring(int layer, int col, int row, uint16_t e) {
    const uint32_t at = ring_offset(layer, col, row);
    vram[at] = static_cast<uint8_t>(e);
    vram[at + 1] = static_cast<uint8_t>(e >> 8);
  }
  uint16_t ring(int layer, int col, int row) const {
    const uint32_t at = ring_offset(layer, col, row);
    return static_cast<uint16_t>(vram[at] | vram[at + 1] << 8);
  }

  // Scrolls both layers so that array cell (col, row) is at the screen's
  // top-left corner, moves the camera there and copies the 31x21 cells
  // the screen can show into the ring, as the game does.
  void look_at(int col, int row) {
    col_origin = col;
    row_origin = row;
    const uint16_t hofs = static_cast<uint16_t>((col * 8 + fine_x) & 0x1FF);
    const uint16_t vofs = static_cast<uint16_t>((row * 8 + fine_y) & 0x1FF);
    for (int layer = 0; layer < 2; ++layer) {
      put_io(gba::kBg0hofs + 4 * layer, hofs);
      put_io(gba::kBg0vofs + 4 * layer, vofs);
    }
    put16(zan::rel::kCameraX, static_cast<uint16_t>(col * 8 + fine_x));
    put16(zan::rel::kCameraY, static_cast<uint16_t>(row * 8 + fine_y));
    std::fill(vram.begin(), vram.end(), 0);
    for (int layer = 0; layer < 2; ++layer)
      for (int m = 0; m < 21; ++m)
        for (int k = 0; k < 31; ++k)
          if (row + m >= 0 && row + m < rows && col + k >= 0 && col + k < 128)
            set_ring(layer, col + k, row + m, array(layer, row + m, col + k));
  }

  // Window cell i (layer-major, then row, then column) of the ring.
  void window_cell(int i, int& layer, int& col, int& row) const {
    layer = i / 651;
    row = row_origin + (i % 651) / 31;
    col = col_origin + i % 31;
  }
  // Cells [first, first + count) of the window made empty in the array
  // and the ring: they are not drawn.
  void blank(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      int layer, col, row;
      window_cell(i, layer, col, row);
      set_array(layer, row, col, 0);
      set_ring(layer, col, row, 0);
    }
  }
  // Cells [first, first + count) of the window drawn with a tile the
  // array does not hold there: drawn, not matching.
  void spoil(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      int layer, col, row;
      window_cell(i, layer, col, row);
      set_ring(layer, col, row, static_cast<uint16_t>(array(layer, row, col) ^ 0x0800));
    }
  }
  // Leaves only the first `drawn` cells of the window drawn.
  void keep_drawn(int drawn) { blank(drawn, 1302 - drawn); }

  void frame() { zan::map_source_frame(ewram.data(), vram.data(), io.data(), true); }
};

}  // namespace map_painter
