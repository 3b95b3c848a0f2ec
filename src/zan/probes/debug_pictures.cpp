// The developer probes' pictures: the screen decoding they share, the
// pictures of the battle screen's elements, the 24-bit BMP writer and the
// folder fixed-name dumps go to.
#include <cstdio>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "platform/files.h"
#include "runtime/memory.h"
#include "zan/hooks/battle_view.h"
#include "zan/probes/debug_probes.h"
#include "zan/probes/debug_screen.h"
#include "zan/settings/data_folder.h"
#include "zan/wide/ui_layout.h"

namespace zan {

// Both tables are indexed by shape * 4 + size: shape 1, size 2 gives index 6, an object of 32x16
// pixels. The last four entries belong to shape 3, which has no valid size.
const uint8_t kObjWidths[16] = {8, 16, 32, 64, 16, 32, 32, 64, 8, 8, 16, 32, 0, 0, 0, 0};
const uint8_t kObjHeights[16] = {8, 16, 32, 64, 8, 8, 16, 32, 16, 32, 32, 64, 0, 0, 0, 0};

DebugScreen debug_screen_of(const gba::GbaBus& bus) {
  DebugScreen s;
  s.vram = bus.vram;
  s.palette = bus.palette;
  s.oam = bus.oam;
  s.io = bus.io.regs;
  return s;
}

// Without a current bus this returns false and leaves *screen as it was, so callers must test the
// result before they decode anything.
bool debug_screen(DebugScreen* screen) {
  const gba::GbaBus* bus = current_bus();
  if (!bus) return false;
  *screen = debug_screen_of(*bus);
  return true;
}

uint32_t debug_argb(uint16_t colour) {
  // Five bits become eight with both ends kept exact: 0 stays 0, 31 gives 248 + 7 = 255 and 16
  // gives 128 + 4 = 132.
  auto expand = [](unsigned v) { return v * 8 + v / 4; };
  return 0xFF000000u | expand(colour & 31) << 16 | expand((colour >> 5) & 31) << 8 | expand((colour >> 10) & 31);
}

// Bits 2-3 of the layer's control register pick a 16 KiB block, bits 8-12 a 2 KiB one. A register
// of 0x1F08 puts the tiles at 0x8000 and the map at 0xF800.
uint32_t debug_char_base(const DebugScreen& s, int layer) {
  return ((debug_le16(s.io + 8 + 2 * layer) >> 2) & 3u) * 0x4000u;
}
uint32_t debug_screen_base(const DebugScreen& s, int layer) {
  return ((debug_le16(s.io + 8 + 2 * layer) >> 8) & 31u) * 0x800u;
}

namespace {

// BG tiles live in the first 64 KiB of VRAM.
constexpr uint32_t kBgVram = 0x10000;

// A high character base plus a high tile number can pass the background area; such reads give 0,
// which the callers treat as transparent.
uint8_t vram_byte(const DebugScreen& s, uint32_t offset) { return offset < kBgVram ? s.vram[offset] : 0; }

}  // namespace

// Returns a background palette index, with 0 meaning transparent. The coordinates are map pixels,
// so the caller has already added the layer's scroll.
int debug_bg_index(const DebugScreen& s, int layer, int x, int y) {
  const uint16_t bgcnt = debug_le16(s.io + 8 + 2 * layer);
  const int size = bgcnt >> 14;
  const int width = (size & 1) ? 512 : 256, height = (size & 2) ? 512 : 256;
  // The remainder of a negative number is negative in C++, hence the second step: -1 in a
  // 256-pixel map becomes 255.
  x = ((x % width) + width) % width;
  y = ((y % height) + height) % height;
  // Larger maps are made of 32x32-entry blocks of 0x800 bytes. In a 512x512 map, pixel (300, 260)
  // lies in block 1 + 2 * 1 = 3.
  int block = 0;
  if (size == 1) block = x / 256;
  else if (size == 2) block = y / 256;
  else if (size == 3) block = x / 256 + 2 * (y / 256);
  const uint32_t at = debug_screen_base(s, layer) + block * 0x800u + (((y / 8) % 32) * 32 + (x / 8) % 32) * 2u;
  // A map based at 0xF800 has its second block beyond the background area; it reads as transparent
  // rather than as object tile data.
  if (at + 1 >= kBgVram) return 0;
  const uint16_t entry = debug_le16(s.vram + at);
  int px = x & 7, py = y & 7;
  if (entry & 0x400) px = 7 - px;
  if (entry & 0x800) py = 7 - py;
  const uint32_t tile = entry & 0x3FFu;
  const uint32_t chars = debug_char_base(s, layer);
  // 256-colour tiles hold one byte per pixel and ignore the palette bank in the map entry.
  if (bgcnt & 0x80) return vram_byte(s, chars + tile * 64 + py * 8 + px);
  const uint8_t pair = vram_byte(s, chars + tile * 32 + py * 4 + px / 2);
  const int v = (px & 1) ? pair >> 4 : pair & 15;
  // Pixel value 0 is transparent in every bank, so it must not come out as bank * 16.
  return v ? (entry >> 12) * 16 + v : 0;
}

// Reads a tile by number, without a map entry. The result is 0-15 without a bank, so callers add
// bank * 16 themselves; x and y must be 0-7.
int debug_tile4_pixel(const DebugScreen& s, int layer, int tile, int x, int y) {
  const uint8_t pair = vram_byte(s, debug_char_base(s, layer) + static_cast<uint32_t>(tile) * 32 + y * 4 + x / 2);
  return (x & 1) ? pair >> 4 : pair & 15;
}

// The caller keeps ownership of the file and must close it. The dimensions must be positive;
// write_bmp24 checks that for its own callers.
bool write_bmp24_to(std::FILE* f, const uint32_t* pixels, int width, int height) {
  // BMP rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and are stored as 32.
  const uint32_t row = (3u * width + 3) / 4 * 4;
  const uint32_t image = row * height;
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  header[26] = 1;
  header[28] = 24;
  put32(34, image);
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  std::vector<uint8_t> line(row, 0);
  // A positive height in the header means the bottom row is stored first. Each pixel goes out as
  // blue, green, red.
  for (int y = height - 1; ok && y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      line[3 * x] = static_cast<uint8_t>(p);
      line[3 * x + 1] = static_cast<uint8_t>(p >> 8);
      line[3 * x + 2] = static_cast<uint8_t>(p >> 16);
    }
    ok = std::fwrite(line.data(), 1, row, f) == row;
  }
  return ok;
}

bool write_bmp24(const char* path, const uint32_t* pixels, int width, int height) {
  if (!path || width <= 0 || height <= 0) return false;
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const bool ok = write_bmp24_to(f, pixels, width, height);
  // The close comes first in the expression so that the file is closed even after a failed write;
  // a failing close also counts as failure.
  return std::fclose(f) == 0 && ok;
}

// Returns an empty string when there is no data folder or the dumps folder cannot be made. The
// data folder is handled first because dumps lies inside it.
std::string debug_dump_folder() {
  std::string data = settings_data_folder();
  if (data.empty()) data = default_data_folder();
  if (data.empty()) return {};
  platform::make_private_folder(data);
  const std::string dumps = data + "/dumps";
  return platform::make_private_folder(dumps) ? dumps : std::string();
}

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

uint32_t bg_colour(const DebugScreen& s, int index) { return debug_argb(debug_le16(s.palette + 2 * index)); }

// A layer's pixels over a screen rectangle (with the layer's scroll);
// transparent pixels keep what the buffer holds.
void draw_layer(const DebugScreen& s, int layer, int x0, int y0, int width, int height, uint32_t* out) {
  // Scroll values are nine bits wide, and each layer's pair of registers is four bytes after the
  // previous one.
  const int hofs = debug_le16(s.io + gba::kBg0hofs + 4 * layer) & 0x1FF,
            vofs = debug_le16(s.io + gba::kBg0vofs + 4 * layer) & 0x1FF;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int index = debug_bg_index(s, layer, x0 + x + hofs, y0 + y + vofs);
      if (index) out[y * width + x] = bg_colour(s, index);
    }
}

// A 4-bit tile of the layer's character block at (x, y) of a picture.
void draw_tile(const DebugScreen& s, int layer, int tile, int bank, int x, int y, int width, uint32_t* out) {
  // Nothing is clipped here: the whole 8x8 cell must fit in the caller's buffer, whose row length
  // is width.
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx) {
      const int v = debug_tile4_pixel(s, layer, tile, tx, ty);
      if (v) out[(y + ty) * width + x + tx] = bg_colour(s, bank * 16 + v);
    }
}

void fill(uint32_t* out, int count, uint32_t colour) {
  for (int i = 0; i < count; ++i) out[i] = colour;
}

bool report(int w, int h, int* width, int* height) {
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

}  // namespace

// These are pixel counts for the caller's buffer and must change together with the dimensions used
// in the matching picture function.
int terrain_box_picture_size() { return 56 * 72; }
int panel_frame_picture_size() { return 80 * 56; }
int font_atlas_picture_size() { return 80 * 16; }
int stat_labels_picture_size() { return 72 * 8; }
int unit_name_picture_size() { return 64 * 16; }

bool terrain_box_picture(uint32_t* pixels, int* width, int* height) {
  DebugScreen s;
  if (!debug_screen(&s) || !terrain_box_visible()) return false;
  fill(pixels, 56 * 72, bg_colour(s, 0));
  // BG3 is drawn first so that the opaque pixels of BG2 land on top of it.
  draw_layer(s, 3, 184, 0, 56, 72, pixels);
  draw_layer(s, 2, 184, 0, 56, 72, pixels);
  return report(56, 72, width, height);
}

bool panel_frame_picture(uint32_t* pixels, int* width, int* height) {
  DebugScreen s;
  int x = 0, y = 0;
  if (!debug_screen(&s) || !ws_unit_box(&x, &y, nullptr, nullptr)) return false;
  fill(pixels, 80 * 56, bg_colour(s, 0));
  draw_layer(s, 3, x, y, 80, 56, pixels);
  return report(80, 56, width, height);
}

bool font_atlas_picture(uint32_t* pixels, int* width, int* height) {
  DebugScreen s;
  if (!debug_screen(&s) || !ws_battle_view()) return false;
  fill(pixels, 80 * 16, kBlack);
  for (int i = 0; i < 10; ++i) draw_tile(s, 2, 0x56 + i, 4, 8 * i, 0, 80, pixels);
  // Each entry is the first of two adjacent tiles and their palette bank. The four 16-pixel pairs
  // fill 64 of the row's 80 pixels; the rest stays black.
  const struct {
    int first, bank;
  } pairs[4] = {{0xA8, 12}, {0xAA, 13}, {0xB3, 12}, {0xB5, 12}};
  for (int i = 0; i < 4; ++i) {
    draw_tile(s, 2, pairs[i].first, pairs[i].bank, 16 * i, 8, 80, pixels);
    draw_tile(s, 2, pairs[i].first + 1, pairs[i].bank, 16 * i + 8, 8, 80, pixels);
  }
  return report(80, 16, width, height);
}

bool stat_labels_picture(uint32_t* pixels, int* width, int* height) {
  DebugScreen s;
  if (!debug_screen(&s) || !ws_status_view()) return false;
  fill(pixels, 72 * 8, kBlack);
  const int tiles[9] = {0x168, 0x169, 0x16A, 0x16B, 0x16C, 0x16A, 0x16D, 0x16E, 0x16A};
  for (int i = 0; i < 9; ++i) draw_tile(s, 2, tiles[i], 12, 8 * i, 0, 72, pixels);
  return report(72, 8, width, height);
}

bool unit_name_picture(uint32_t* pixels, int* width, int* height) {
  DebugScreen s;
  int x = 0, y = 0;
  if (!debug_screen(&s) || !ws_unit_box(&x, &y, nullptr, nullptr)) return false;
  fill(pixels, 64 * 16, bg_colour(s, 0));
  // Only BG2 is drawn, from 8 pixels right of and 16 below the unit box's corner, so the frame on
  // BG3 stays out.
  draw_layer(s, 2, x + 8, y + 16, 64, 16, pixels);
  return report(64, 16, width, height);
}

}  // namespace zan
