// The 240-pixel renderer, seen through composed frames: each scene is set up
// in the memory images the way a guest program would, and the picture is
// checked pixel by pixel against what the scene was designed to show.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/io_registers.h"
#include "console/ppu.h"
#include "console/ppu_render.h"
#include "support/ppu_scene.h"

namespace {

using ppu_test::bgr;
using ppu_test::rgb;
using ppu_test::Rgb;
using ppu_test::Scene;

constexpr uint16_t kBackdrop = bgr(3, 5, 7);
constexpr uint16_t kRed = bgr(31, 0, 0);
constexpr uint16_t kGreen = bgr(0, 31, 0);
constexpr uint16_t kBlue = bgr(0, 0, 31);
constexpr uint16_t kYellow = bgr(31, 31, 0);

// Compares the whole composed 240 x 160 picture with `want`; reports the
// number of wrong pixels and the first few.
::testing::AssertionResult picture_is(const Scene& s, const std::function<Rgb(int, int)>& want) {
  int wrong = 0;
  std::string first;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const Rgb got = s.px(x, y), exp = want(x, y);
      if (got != exp) {
        if (++wrong <= 4) {
          char buf[128];
          std::snprintf(buf, sizeof buf, " (%d,%d) got %d,%d,%d want %d,%d,%d", x, y, got[0], got[1],
                        got[2], exp[0], exp[1], exp[2]);
          first += buf;
        }
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " wrong pixels:" << first;
}

// ---------------------------------------------------------------- text BGs

// A checkerboard of solid tiles on BG0, scrolled: the map cell each pixel
// falls in decides its colour.
TEST(PpuTextBg, ScrolledCheckerboard16Colour) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(2 * 16 + 1, kRed);  // palette bank 2, colour 1
  s.solid_tile4(0x4000, 1, 1);    // char base 1
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      if ((tx + ty) % 2 == 0) s.vram16(0x800 * 4 + 2 * (ty * 32 + tx), 1 | (2 << 12));
  s.reg16(gba::kBg0cnt, (1 << 2) | (4 << 8));  // BG0CNT: char base 1, screen base 4
  s.reg16(gba::kBg0hofs, 3);
  s.reg16(gba::kBg0vofs, 5);
  s.reg16(gba::kDispcnt, 0x0100);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    const int mx = (x + 3) & 255, my = (y + 5) & 255;
    return ((mx >> 3) + (my >> 3)) % 2 == 0 ? rgb(kRed) : rgb(kBackdrop);
  }));
}

// A 256-colour tile whose texel (c, r) has index 1 + r x 8 + c, drawn plain
// and with each flip in four map cells.
TEST(PpuTextBg, Colour256TileFlips) {
  Scene s;
  for (int i = 1; i <= 64; ++i) s.bg_colour(i, static_cast<uint16_t>(i * 97));
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) s.vram[64 * 2 + r * 8 + c] = static_cast<uint8_t>(1 + r * 8 + c);
  const uint32_t map = 0x800 * 8;
  s.vram16(map + 0, 2);
  s.vram16(map + 2, 2 | 0x400);
  s.vram16(map + 64, 2 | 0x800);
  s.vram16(map + 66, 2 | 0xC00);
  s.reg16(gba::kBg0cnt, 0x80 | (8 << 8));
  s.reg16(gba::kDispcnt, 0x0100);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (x >= 16 || y >= 16) return rgb(0);
    int c = x & 7, r = y & 7;
    if (x >= 8) c = 7 - c;
    if (y >= 8) r = 7 - r;
    return rgb(static_cast<uint16_t>((1 + r * 8 + c) * 97));
  }));
}

// Map sizes: four screen blocks each filled with one solid tile; the
// scroll puts the block corners on the screen.
TEST(PpuTextBg, MapBlocksForEverySize) {
  const uint16_t colours[4] = {kRed, kGreen, kBlue, kYellow};
  struct Case {
    uint16_t size;
    int width, height;
  } cases[] = {{0, 256, 256}, {1, 512, 256}, {2, 256, 512}, {3, 512, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Scene s;
    for (int b = 0; b < 4; ++b) {
      s.bg_colour(1 + b, colours[b]);
      s.solid_tile4(0, 1 + b, static_cast<uint8_t>(1 + b));
      for (int i = 0; i < 1024; ++i) s.vram16(0x800 * (16 + b) + 2 * i, static_cast<uint16_t>(1 + b));
    }
    s.reg16(gba::kBg1cnt, static_cast<uint16_t>((16 << 8) | (c.size << 14)));  // BG1
    s.reg16(gba::kBg1hofs, 200);
    s.reg16(gba::kBg1vofs, 180);
    s.reg16(gba::kDispcnt, 0x0200);
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      const int mx = (200 + x) % c.width, my = (180 + y) % c.height;
      int block = mx >> 8;
      if (my >= 256) block += c.width == 512 ? 2 : 1;
      return rgb(colours[block]);
    }));
  }
}

// Tiles of 256 colours at char base 3: tile 767 ends exactly at 96 KiB and is
// drawn, tile 768 would lie past it and draws nothing.
TEST(PpuTextBg, Colour256TilePastVramDrawsNothing) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(9, kGreen);
  for (uint32_t i = 0xC000; i < 0x18000; ++i) s.vram[i] = 9;
  const uint32_t map = 0x800 * 2;
  for (int i = 0; i < 1024; ++i) s.vram16(map + 2 * i, 0);
  for (int tx = 0; tx < 32; ++tx) s.vram16(map + 2 * tx, tx < 16 ? 767 : 768);
  s.reg16(gba::kBg0cnt, 0x80 | (3 << 2) | (2 << 8));
  s.reg16(gba::kDispcnt, 0x0100);
  s.run_frame();
  // Row 0: the first 16 cells show tile 767, the rest the backdrop. Rows 8
  // and below use map entry 0: tile 0 at char base 3 (VRAM 0xC000), which is
  // filled with index 9 too.
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (y >= 8) return rgb(kGreen);
    return x < 128 ? rgb(kGreen) : rgb(kBackdrop);
  }));
}

// Four BGs with priorities 3, 2, 1, 0 on BG0..BG3 in staggered bands: each
// pixel shows the front-most layer that covers it.
TEST(PpuTextBg, FourLayersByPriority) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  const uint16_t colours[4] = {kRed, kGreen, kBlue, kYellow};
  for (int b = 0; b < 4; ++b) {
    s.bg_colour(16 * (b + 1) + 1, colours[b]);
    s.solid_tile4(0, 1, 1);
    // BG b covers tile columns b*4 .. b*4+11.
    const uint32_t map = 0x800 * (8 + b);
    for (int ty = 0; ty < 32; ++ty)
      for (int tx = b * 4; tx < b * 4 + 12; ++tx) s.vram16(map + 2 * (ty * 32 + tx), static_cast<uint16_t>(1 | ((b + 1) << 12)));
    s.reg16(gba::kBg0cnt + 2 * b, static_cast<uint16_t>((3 - b) | ((8 + b) << 8)));
  }
  s.reg16(gba::kDispcnt, 0x0F00);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [&](int x, int) {
    const int t = x / 8;
    for (int b = 3; b >= 0; --b)  // BG3 has priority 0, in front
      if (t >= b * 4 && t < b * 4 + 12) return rgb(colours[b]);
    return rgb(kBackdrop);
  }));
}

// Equal priority: BG0 in front of BG1. An OBJ of priority 1 is behind a BG
// of priority 0 and in front of a BG of priority 1.
TEST(PpuPriority, LayersAndObj) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(1, kRed);     // BG0
  s.bg_colour(2, kGreen);   // BG1
  s.bg_colour(3, kBlue);    // BG2
  s.obj_colour(1, kYellow);
  s.solid_tile4(0, 1, 1);
  s.solid_tile4(0, 2, 2);
  s.solid_tile4(0, 3, 3);
  // BG0 priority 1 on columns 0-99, BG1 priority 1 on 50-149, BG2 priority 0
  // on 120-239; the OBJ (priority 1) is 64 wide at x = 80 on lines 0-63.
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx) {
      const int x = tx * 8;
      if (x < 100) s.vram16(0x800 * 8 + 2 * (ty * 32 + tx), 1);
      if (x >= 48 && x < 152) s.vram16(0x800 * 9 + 2 * (ty * 32 + tx), 2);
      if (x >= 120) s.vram16(0x800 * 10 + 2 * (ty * 32 + tx), 3);
    }
  s.reg16(gba::kBg0cnt, 1 | (8 << 8));
  s.reg16(gba::kBg1cnt, 1 | (9 << 8));
  s.reg16(gba::kBg2cnt, 0 | (10 << 8));
  for (int t = 0; t < 64; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  s.obj(0, 0 /*y*/, static_cast<uint16_t>(80 | (3 << 14)), static_cast<uint16_t>(1 << 10));
  s.reg16(gba::kDispcnt, 0x1740);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    const bool bg0 = x < 104, bg1 = x >= 48 && x < 152, bg2 = x >= 120, obj = y < 64 && x >= 80 && x < 144;
    if (bg2) return rgb(kBlue);
    if (obj) return rgb(kYellow);
    if (bg0) return rgb(kRed);
    if (bg1) return rgb(kGreen);
    return rgb(kBackdrop);
  }));
}

// ----------------------------------------------------------- affine BGs

// Mode 2 BG2 with a 2x zoom and an offset: tile (i, j) of the 256 x 256
// map has colour 1 + (i + 3j) % 7.
TEST(PpuAffineBg, ZoomedMap) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  for (int i = 1; i <= 7; ++i) s.bg_colour(i, static_cast<uint16_t>(i * 0x0C63));
  for (int t = 0; t < 7; ++t) s.solid_tile8(0x4000, static_cast<uint32_t>(t), static_cast<uint8_t>(1 + t));
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) s.vram[0x800 * 2 + j * 32 + i] = static_cast<uint8_t>((i + 3 * j) % 7);
  s.reg16(gba::kBg2cnt, (1 << 2) | (2 << 8) | (1 << 14));  // 256 x 256
  s.reg16(gba::kBg2pa, 0x80);
  s.reg16(gba::kBg2pb, 0);
  s.reg16(gba::kBg2pc, 0);
  s.reg16(gba::kBg2pd, 0x80);
  s.reg32(gba::kBg2x, 10 << 8);
  s.reg32(gba::kBg2y, 20 << 8);
  s.reg16(gba::kDispcnt, 0x0402);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    const int tx = 10 + x / 2, ty = 20 + y / 2;
    return rgb(static_cast<uint16_t>((1 + ((tx >> 3) + 3 * (ty >> 3)) % 7) * 0x0C63));
  }));
}

// A transposing transform (PA = 0, PB = 1, PC = 1, PD = 0) on a 128 x 128
// map whose texels encode their position; negative reference points show
// the backdrop without wrap and the wrapped map with it.
TEST(PpuAffineBg, TransposeAndWrap) {
  for (int wrap = 0; wrap < 2; ++wrap) {
    SCOPED_TRACE(wrap);
    Scene s;
    s.bg_colour(0, kBackdrop);
    // Tile t (t = 0..255) is solid index t; index i has colour i + 1.
    for (int i = 1; i < 256; ++i) s.bg_colour(static_cast<uint32_t>(i), static_cast<uint16_t>(i + 1));
    for (int t = 0; t < 256; ++t) s.solid_tile8(0, static_cast<uint32_t>(t), static_cast<uint8_t>(t));
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i) s.vram[0x800 * 16 + j * 16 + i] = static_cast<uint8_t>(j * 16 + i);
    s.reg16(gba::kBg3cnt, static_cast<uint16_t>((16 << 8) | (wrap << 13)));  // BG3, 128 x 128
    s.reg16(gba::kBg3pa, 0);
    s.reg16(gba::kBg3pb, 0x100);
    s.reg16(gba::kBg3pc, 0x100);
    s.reg16(gba::kBg3pd, 0);
    s.reg32(gba::kBg3x, static_cast<uint32_t>(-16 * 256) & 0x0FFFFFFF);
    s.reg32(gba::kBg3y, static_cast<uint32_t>(-8 * 256) & 0x0FFFFFFF);
    s.reg16(gba::kDispcnt, 0x0802);
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      int tx = -16 + y, ty = -8 + x;
      if (wrap) {
        tx &= 127;
        ty &= 127;
      } else if (tx < 0 || ty < 0 || tx >= 128 || ty >= 128) {
        return rgb(kBackdrop);
      }
      const int tile = (ty >> 3) * 16 + (tx >> 3);
      // Tile 0 is index 0: transparent.
      return tile == 0 ? rgb(kBackdrop) : rgb(static_cast<uint16_t>(tile + 1));
    }));
  }
}

// ------------------------------------------------------------- bitmaps

// Mode 3 texels encode their position: colour = x | (y << 8) (y < 128).
TEST(PpuBitmap, Mode3PositionsAndOpaqueBlack) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) s.vram16(2 * (y * 240 + x), static_cast<uint16_t>(y < 100 ? (x | (y << 8)) : 0));
  s.reg16(gba::kBg2pa, 0x100);
  s.reg16(gba::kBg2pd, 0x100);
  s.reg16(gba::kDispcnt, 0x0403);
  s.run_frame();
  // Black (colour 0) is drawn, not the backdrop.
  EXPECT_TRUE(picture_is(s, [](int x, int y) { return rgb(static_cast<uint16_t>(y < 100 ? (x | (y << 8)) : 0)); }));
}

TEST(PpuBitmap, Mode4PagesAndTransparentIndex) {
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    Scene s;
    s.bg_colour(0, kBackdrop);
    s.bg_colour(1, kRed);
    s.bg_colour(2, kGreen);
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 240; ++x) {
        s.vram[y * 240 + x] = static_cast<uint8_t>(x < 120 ? 1 : 0);
        s.vram[0xA000 + y * 240 + x] = static_cast<uint8_t>(y < 80 ? 2 : 0);
      }
    s.reg16(gba::kBg2pa, 0x100);
    s.reg16(gba::kBg2pd, 0x100);
    s.reg16(gba::kDispcnt, static_cast<uint16_t>(0x0404 | (page << 4)));
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      if (page == 0) return x < 120 ? rgb(kRed) : rgb(kBackdrop);
      return y < 80 ? rgb(kGreen) : rgb(kBackdrop);
    }));
  }
}

TEST(PpuBitmap, Mode5SmallFrameAndScaling) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 160; ++x) s.vram16(0xA000 + 2 * (y * 160 + x), static_cast<uint16_t>((x & 31) | ((y & 31) << 10) | 0x8000));
  s.reg16(gba::kBg2pa, 0x80);  // 2x zoom across only
  s.reg16(gba::kBg2pd, 0x100);
  s.reg16(gba::kDispcnt, 0x0415);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    const int tx = x / 2, ty = y;
    if (tx >= 160 || ty >= 128) return rgb(kBackdrop);
    return rgb(static_cast<uint16_t>((tx & 31) | ((ty & 31) << 10)));
  }));
}

// ------------------------------------------------------------------ OBJs

// Every shape and size: one OBJ of solid colour at (100, 50) covers exactly
// its width and height.
TEST(PpuObj, EveryShapeAndSize) {
  for (int shape = 0; shape < 3; ++shape)
    for (int size = 0; size < 4; ++size) {
      const int w = gba::k_obj_sizes[shape][size].w, h = gba::k_obj_sizes[shape][size].h;
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
      Scene s;
      s.bg_colour(0, kBackdrop);
      s.obj_colour(3 * 16 + 5, kRed);
      for (int t = 0; t < 64; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(100 + t), 5);
      s.obj(7, static_cast<uint16_t>(50 | (shape << 14)), static_cast<uint16_t>(100 | (size << 14)),
            static_cast<uint16_t>(100 | (3 << 12)));
      s.reg16(gba::kDispcnt, 0x1040);
      s.run_frame();
      EXPECT_TRUE(picture_is(s, [&](int x, int y) {
        return x >= 100 && x < 100 + w && y >= 50 && y < 50 + h ? rgb(kRed) : rgb(kBackdrop);
      }));
    }
}

TEST(PpuObj, Shape3AndDisabledAreNotDrawn) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.obj_colour(1, kRed);
  for (int t = 0; t < 64; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  s.obj(0, static_cast<uint16_t>(10 | (3 << 14)), 10, 0);
  s.obj(1, static_cast<uint16_t>(10 | 0x200), 60, 0);
  s.obj(2, static_cast<uint16_t>(10 | (3 << 10)), 110, 0);  // mode 3 is not drawn
  s.reg16(gba::kDispcnt, 0x1040);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int, int) { return rgb(kBackdrop); }));
}

// Tile addressing of a 16 x 16 OBJ in both mappings and both colour depths:
// each 8 x 8 quarter shows the tile the mapping picks.
TEST(PpuObj, TileMappings) {
  struct Case {
    bool map1d, colour256;
    int tiles[4];  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {true, false, {40, 41, 42, 43}},
      {false, false, {40, 41, 72, 73}},
      {true, true, {40, 42, 44, 46}},
      {false, true, {40, 42, 72, 74}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.map1d) + std::to_string(c.colour256));
    Scene s;
    s.bg_colour(0, kBackdrop);
    // Each tile the mapping should pick holds index t - 30 in every texel
    // (a 256-colour tile spans two tile numbers); all other tiles are empty.
    for (int t : c.tiles) {
      const uint8_t v = static_cast<uint8_t>(t - 30);
      for (int i = 0; i < (c.colour256 ? 64 : 32); ++i)
        s.vram[0x10000 + t * 32 + i] = c.colour256 ? v : static_cast<uint8_t>((v & 15) | ((v & 15) << 4));
    }
    for (int i = 1; i < 80; ++i) s.obj_colour(static_cast<uint32_t>(i), static_cast<uint16_t>(i * 301));
    s.obj(0, static_cast<uint16_t>(30 | (c.colour256 ? 0x2000 : 0)), static_cast<uint16_t>(60 | (1 << 14)), 40);
    s.reg16(gba::kDispcnt, static_cast<uint16_t>(0x1000 | (c.map1d ? 0x40 : 0)));
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      if (x < 60 || x >= 76 || y < 30 || y >= 46) return rgb(kBackdrop);
      const int q = (x >= 68 ? 1 : 0) + (y >= 38 ? 2 : 0);
      int index = c.tiles[q] - 30;
      if (!c.colour256) index &= 15;
      return rgb(static_cast<uint16_t>(index * 301));
    }));
  }
}

// A 16 x 16 OBJ whose texel (u, v) has colour index 1 + (u + v) % 15 in 1D
// 16-colour tiles; written by a helper so the flips can be checked.
void gradient_obj_tiles(Scene& s, uint32_t base_tile, int w, int h) {
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const int tile = (v / 8) * (w / 8) + u / 8;
      const uint32_t off = 0x10000 + (base_tile + tile) * 32 + (v & 7) * 4 + (u & 7) / 2;
      const uint8_t index = static_cast<uint8_t>(1 + (u * 3 + v * 7) % 15);
      s.vram[off] = static_cast<uint8_t>((u & 1) ? (s.vram[off] & 0x0F) | (index << 4) : (s.vram[off] & 0xF0) | index);
    }
  for (int i = 1; i < 16; ++i) s.obj_colour(static_cast<uint32_t>(i), static_cast<uint16_t>(i * 0x0421));
}
uint16_t gradient_colour(int u, int v) { return static_cast<uint16_t>((1 + (u * 3 + v * 7) % 15) * 0x0421); }

TEST(PpuObj, Flips) {
  for (int flips = 0; flips < 4; ++flips) {
    SCOPED_TRACE(flips);
    Scene s;
    s.bg_colour(0, kBackdrop);
    gradient_obj_tiles(s, 0, 32, 16);
    s.obj(0, static_cast<uint16_t>(70 | (1 << 14)), static_cast<uint16_t>(20 | (2 << 14) | (flips << 12)), 0);
    s.reg16(gba::kDispcnt, 0x1040);
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      if (x < 20 || x >= 52 || y < 70 || y >= 86) return rgb(kBackdrop);
      int u = x - 20, v = y - 70;
      if (flips & 1) u = 31 - u;
      if (flips & 2) v = 15 - v;
      return rgb(gradient_colour(u, v));
    }));
  }
}

// y = 200 with 64 lines starts at line -56; x = 500 starts 12 columns left.
TEST(PpuObj, WrappedPositions) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.obj_colour(1, kRed);
  s.obj_colour(2, kGreen);
  for (int t = 0; t < 64; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  for (int t = 64; t < 128; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 2);
  s.obj(0, 200, static_cast<uint16_t>(50 | (3 << 14)), 0);     // 64 x 64, lines -56..7
  s.obj(1, 100, static_cast<uint16_t>(500 | (1 << 14)), 64);   // 16 x 16, columns -12..3
  s.reg16(gba::kDispcnt, 0x1040);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (y < 8 && x >= 50 && x < 114) return rgb(kRed);
    if (y >= 100 && y < 116 && x < 4) return rgb(kGreen);
    return rgb(kBackdrop);
  }));
}

// Lower-numbered OBJs are in front; in mode 3 OBJ tiles below 512 are not
// drawn.
TEST(PpuObj, OrderAndBitmapModeTiles) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.obj_colour(1, kRed);
  s.obj_colour(2, kGreen);
  for (int t = 0; t < 1024; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), t < 600 ? 1 : 2);
  s.obj(5, 10, 10 | (1 << 14), 0);       // red, behind
  s.obj(4, 10, 18 | (1 << 14), 600);     // green, in front
  s.reg16(gba::kDispcnt, 0x1040);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (y >= 10 && y < 26 && x >= 18 && x < 34) return rgb(kGreen);
    if (y >= 10 && y < 26 && x >= 10 && x < 26) return rgb(kRed);
    return rgb(kBackdrop);
  }));
  // Mode 3 with BG2 off: only the OBJ with tile 600 is drawn.
  s.reg16(gba::kDispcnt, 0x1043);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (y >= 10 && y < 26 && x >= 18 && x < 34) return rgb(kGreen);
    return rgb(kBackdrop);
  }));
}

// Affine OBJs, computed from the mapping the console applies: texel =
// ((P x (box point - box centre)) >> 8) + size / 2.
struct AffineCase {
  const char* name;
  int x9, y8;  // attribute values
  int size;    // square size index
  bool dbl;
  int16_t pa, pb, pc, pd;
};

TEST(PpuObj, AffineAndDoubleSizeAtTheEdges) {
  const AffineCase cases[] = {
      {"identity", 100, 50, 1, false, 256, 0, 0, 256},
      {"identity double", 100, 50, 1, true, 256, 0, 0, 256},
      {"zoom 2x double", 100, 50, 1, true, 128, 0, 0, 128},
      {"rotate 90", 100, 50, 2, false, 0, 256, -256, 0},
      {"shrink", 100, 50, 2, false, 512, 0, 0, 512},
      {"left edge double", 512 - 8, 20, 1, true, 256, 0, 0, 256},
      {"right edge double", 200, 20, 2, true, 200, 30, -30, 200},
      {"top edge double", 40, 256 - 40, 3, true, 256, 0, 0, 256},
      {"bottom edge", 40, 150, 3, false, 180, 0, 0, 180},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s;
    s.bg_colour(0, kBackdrop);
    const int w = 8 << c.size;
    gradient_obj_tiles(s, 0, w, w);
    s.obj_affine(3, c.pa, c.pb, c.pc, c.pd);
    s.obj(9, static_cast<uint16_t>(c.y8 | 0x100 | (c.dbl ? 0x200 : 0)),
          static_cast<uint16_t>(c.x9 | (3 << 9) | (c.size << 14)), 0);
    s.reg16(gba::kDispcnt, 0x1040);
    s.run_frame();
    const int box = c.dbl ? 2 * w : w;
    const int ox = c.x9 >= 256 ? c.x9 - 512 : c.x9;
    const int oy = c.y8 >= 160 ? c.y8 - 256 : c.y8;
    int drawn = 0;
    EXPECT_TRUE(picture_is(s, [&](int x, int y) {
      const int bx = x - ox, by = y - oy;
      if (bx < 0 || by < 0 || bx >= box || by >= box) return rgb(kBackdrop);
      const int ix = bx - box / 2, iy = by - box / 2;
      const int u = ((c.pa * ix + c.pb * iy) >> 8) + w / 2;
      const int v = ((c.pc * ix + c.pd * iy) >> 8) + w / 2;
      if (u < 0 || v < 0 || u >= w || v >= w) return rgb(kBackdrop);
      ++drawn;
      return rgb(gradient_colour(u, v));
    }));
    EXPECT_GT(drawn, 0);
  }
}

// The double-size identity case, stated plainly: a 16 x 16 OBJ in a 32 x 32
// box at (100, 50) sits in the middle of the box.
TEST(PpuObj, DoubleSizeIdentityIsCentred) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.obj_colour(1, kRed);
  for (int t = 0; t < 4; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  s.obj_affine(0, 256, 0, 0, 256);
  s.obj(0, 50 | 0x300, 100 | (1 << 14), 0);
  s.reg16(gba::kDispcnt, 0x1040);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    return x >= 108 && x < 124 && y >= 58 && y < 74 ? rgb(kRed) : rgb(kBackdrop);
  }));
}

// --------------------------------------------------------------- windows

TEST(PpuWindow, EdgeRule) {
  struct Case {
    uint32_t x1, x2;
    int from0, to0, from1, to1;  // inside columns: [from0, to0) and [from1, to1)
  } cases[] = {
      {250, 100, 0, 100, 0, 0},
      {10, 250, 10, 240, 0, 0},
      {200, 50, 0, 50, 200, 240},
      {70, 70, 0, 0, 0, 0},
      {30, 90, 30, 90, 0, 0},
      {0, 240, 0, 240, 0, 0},
  };
  for (const auto& c : cases) {
    for (uint32_t v = 0; v < 240; ++v) {
      const bool want = (static_cast<int>(v) >= c.from0 && static_cast<int>(v) < c.to0) ||
                        (static_cast<int>(v) >= c.from1 && static_cast<int>(v) < c.to1);
      EXPECT_EQ(gba::window_edge_inside(c.x1, c.x2, 240, v), want) << c.x1 << "," << c.x2 << " v=" << v;
    }
  }
}

// WIN0 shows BG0 only, WIN1 BG1 only, outside both BG2 only; WIN0 wins
// where they overlap. WIN0's vertical range wraps (Y1 > Y2).
TEST(PpuWindow, Win0Win1AndOutside) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  const uint16_t colours[3] = {kRed, kGreen, kBlue};
  for (int b = 0; b < 3; ++b) {
    s.bg_colour(static_cast<uint32_t>(1 + b), colours[b]);
    s.solid_tile4(0, static_cast<uint32_t>(1 + b), static_cast<uint8_t>(1 + b));
    for (int i = 0; i < 1024; ++i) s.vram16(0x800 * (8 + b) + 2 * i, static_cast<uint16_t>(1 + b));
    s.reg16(gba::kBg0cnt + 2 * b, static_cast<uint16_t>((8 + b) << 8));
  }
  s.reg16(gba::kWin0h, (20 << 8) | 100);   // WIN0 x 20..99
  s.reg16(gba::kWin0v, (140 << 8) | 30);   // WIN0 y wraps: 0..29 and 140..159
  s.reg16(gba::kWin1h, (80 << 8) | 200);   // WIN1 x 80..199
  s.reg16(gba::kWin1v, (10 << 8) | 120);   // WIN1 y 10..119
  s.reg16(gba::kWinin, 0x01 | (0x02 << 8));
  s.reg16(gba::kWinout, 0x04);
  s.reg16(gba::kDispcnt, 0x6700);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [&](int x, int y) {
    if ((y < 30 || y >= 140) && x >= 20 && x < 100) return rgb(kRed);
    if (y >= 10 && y < 120 && x >= 80 && x < 200) return rgb(kGreen);
    return rgb(kBlue);
  }));
}

// The OBJ window: a mode-2 OBJ's opaque texels select WINOUT's high byte.
TEST(PpuWindow, ObjWindow) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(1, kRed);
  s.solid_tile4(0, 1, 1);
  for (int i = 0; i < 1024; ++i) s.vram16(0x800 * 8 + 2 * i, 1);
  s.reg16(gba::kBg0cnt, 8 << 8);
  // A 32 x 32 window OBJ whose texels are opaque only in columns u < 16.
  for (int t = 0; t < 16; ++t)
    for (int i = 0; i < 32; ++i) s.vram[0x10000 + t * 32 + i] = static_cast<uint8_t>((t % 4) < 2 ? 0x11 : 0);
  s.obj(0, static_cast<uint16_t>(40 | (2 << 10)), static_cast<uint16_t>(60 | (2 << 14)), 0);
  s.reg16(gba::kWinout, 0x00 | (0x01 << 8));  // outside: nothing; OBJ window: BG0
  s.reg16(gba::kDispcnt, 0x9140);              // BG0, OBJ, OBJ window, 1D
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    return x >= 60 && x < 76 && y >= 40 && y < 72 ? rgb(kRed) : rgb(kBackdrop);
  }));
  uint8_t mask[240];
  gba::build_obj_window_mask(mask, 45, 0x40, s.vram.data(), s.oam.data());
  for (int x = 0; x < 240; ++x) EXPECT_EQ(mask[x], x >= 60 && x < 76 ? 1 : 0) << x;
  gba::build_obj_window_mask(mask, 72, 0x40, s.vram.data(), s.oam.data());
  for (int x = 0; x < 240; ++x) EXPECT_EQ(mask[x], 0) << x;
}

// OBJs need bit 4 of the pixel's window.
TEST(PpuWindow, ObjNeedsWindowBit) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.obj_colour(1, kRed);
  for (int t = 0; t < 64; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
  s.obj(0, 0, 0 | (3 << 14), 0);  // 64 x 64 at (0, 0)
  s.reg16(gba::kWin0h, (0 << 8) | 32);
  s.reg16(gba::kWin0v, (0 << 8) | 160);
  s.reg16(gba::kWinin, 0x00);  // WIN0: nothing
  s.reg16(gba::kWinout, 0x10);  // outside: OBJ
  s.reg16(gba::kDispcnt, 0x3040);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    return x >= 32 && x < 64 && y < 64 ? rgb(kRed) : rgb(kBackdrop);
  }));
}

// --------------------------------------------------- blank and odd modes

TEST(PpuLine, ForcedBlankIsWhite) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.reg16(gba::kDispcnt, 0x1F80 | 0x03);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int, int) { return Rgb{255, 255, 255}; }));
}

TEST(PpuLine, Modes6And7ShowBackdropAndObjs) {
  for (int mode = 6; mode <= 7; ++mode) {
    Scene s;
    s.bg_colour(0, kBackdrop);
    s.bg_colour(1, kGreen);
    s.obj_colour(1, kRed);
    for (int t = 0; t < 1024; ++t) s.solid_tile4(0x10000, static_cast<uint32_t>(t), 1);
    for (uint32_t i = 0; i < 0x10000; ++i) s.vram[i] = 1;  // anything a BG could show
    s.obj(0, 10, 10, 0);
    s.reg16(gba::kDispcnt, static_cast<uint16_t>(0x1F40 | mode));
    s.run_frame();
    EXPECT_TRUE(picture_is(s, [](int x, int y) {
      return x >= 10 && x < 18 && y >= 10 && y < 18 ? rgb(kRed) : rgb(kBackdrop);
    }));
  }
}

TEST(PpuLine, LinesPast159DrawNothing) {
  Scene s;
  std::vector<uint8_t> out(240 * 170 * 3, 0xAB);
  s.bg_colour(0, kRed);
  for (uint32_t l = 160; l < 170; ++l) gba::render_line_240(out.data(), l, 0, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
  for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
}

// Mode 1: affine BG2 behind text BG0 of the same priority.
TEST(PpuLine, Mode1MixesAffineAndText) {
  Scene s;
  s.bg_colour(0, kBackdrop);
  s.bg_colour(1, kRed);
  s.bg_colour(2, kGreen);
  s.solid_tile4(0, 1, 1);
  for (int ty = 0; ty < 32; ++ty)
    for (int tx = 0; tx < 32; ++tx)
      if (tx < 10) s.vram16(0x800 * 16 + 2 * (ty * 32 + tx), 1);
  s.solid_tile8(0x4000, 1, 2);
  for (int i = 0; i < 256; ++i) s.vram[0x800 * 12 + i] = 1;  // 128 x 128 all tile 1
  s.reg16(gba::kBg0cnt, 16 << 8);
  s.reg16(gba::kBg2cnt, (1 << 2) | (12 << 8));
  s.reg16(gba::kBg2pa, 0x100);
  s.reg16(gba::kBg2pd, 0x100);
  s.reg16(gba::kDispcnt, 0x0501);
  s.run_frame();
  EXPECT_TRUE(picture_is(s, [](int x, int y) {
    if (x < 80) return rgb(kRed);
    if (x < 128 && y < 128) return rgb(kGreen);
    return rgb(kBackdrop);
  }));
}

}  // namespace

// ------------------------------------------------------- bounded reads

// Random register, VRAM, OAM and palette images in every mode: every read
// stays inside the 96 KiB of VRAM and the 1 KiB images (the sanitizer build
// runs this test; the images are exactly their hardware sizes).
TEST(PpuBounds, RandomScenesStayInsideTheMemories) {
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 48; ++round) {
    Scene s;
    for (auto* m : {&s.regs, &s.vram, &s.oam, &s.pal})
      for (auto& b : *m) b = static_cast<uint8_t>(next());
    uint16_t dispcnt = static_cast<uint16_t>(next());
    dispcnt = static_cast<uint16_t>((dispcnt & ~0x87u) | (round % 8));  // every mode, no forced blank
    s.reg16(gba::kDispcnt, dispcnt);
    std::vector<uint8_t> out(240 * 160 * 3, 0);
    for (uint32_t l = 0; l < 160; ++l)
      gba::render_line_240(out.data(), l, dispcnt, s.regs.data(), s.vram.data(), s.oam.data(), s.pal.data());
    // Every byte is an expanded 5-bit channel, (c << 3) | (c >> 2): its low
    // three bits repeat its top three.
    for (uint8_t b : out) ASSERT_EQ(b & 7, b >> 5) << int(b);
    s.ppu->set_margins(round % 3 * 8, round % 2 * 8, round % 5, round % 4);
    s.run_frame();
  }
}
