// The comparison's finishing touches. The game's windows and arrow are
// copied from a console whose maps, tiles, palettes and BG registers the
// test writes; each expected page is the blocks and strips placed where the
// window rule puts them (with the page painter's own copy primitives) and
// the arrow turned by hand. The badge reads digit tiles from an archive of
// the synthetic cartridge.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "pages_fixture.h"
#include "runtime/memory.h"
#include "runtime/scoped_calls.h"
#include "zan/pages/page_painter.h"
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"

namespace {

int g_arrow = -1;

int arrow_double() { return g_arrow; }
// The real calls but for the arrow, which answers g_arrow.
zan::SheetPageCalls with_arrow_double() {
  zan::SheetPageCalls calls = zan::sheet_page_calls();
  calls.confirm_arrow_palette = arrow_double;
  return calls;
}
const ScopedCalls<zan::SheetPageCalls> g_arrow_double{zan::sheet_page_calls(), with_arrow_double()};

using namespace pages_test;

constexpr uint32_t kBg2Screen = 30 * 0x800, kBg3Screen = 31 * 0x800, kBg2Chars = 0x4000;
constexpr int kArrowPalette = 6;

int arrow_index(int j, int i) { return static_cast<int>(tile_index(9000 + (i / 8) * 2 + j / 8, j % 8, i % 8)); }

class SheetCapture : public ::testing::Test {
 protected:
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();

  void SetUp() override {
    std::fill(std::begin(bus->vram), std::end(bus->vram), uint8_t{0});
    bus->write16(gba::kIoBase + gba::kBg2cnt, static_cast<uint16_t>(1 | 1 << 2 | 30 << 8));  // BG2: priority 1
    bus->write16(gba::kIoBase + gba::kBg3cnt, static_cast<uint16_t>(2 | 0 << 2 | 31 << 8));  // BG3: priority 2
    bus->write16(gba::kIoBase + gba::kBg2hofs, 3);                                            // BG2 x scroll
    for (int k = 0; k < 512; ++k) {
      const uint32_t c = bgr(5, k / 16, k % 16);
      bus->palette[2 * k] = static_cast<uint8_t>(c);
      bus->palette[2 * k + 1] = static_cast<uint8_t>(c >> 8);
    }
    // BG2's tile 0 carries a pattern, so every map entry shows something
    // while counting as no window content; tiles 1..3 are content.
    for (int t = 0; t < 4; ++t) {
      const std::vector<uint8_t> b = tile_bytes(7100 + t);
      std::copy(b.begin(), b.end(), bus->vram + kBg2Chars + 32 * t);
    }
    for (int r = 0; r < 32; ++r)
      for (int c = 0; c < 32; ++c) entry(kBg2Screen, c, r, static_cast<uint32_t>((c + r) % 16) << 12);
    for (int k = 0; k < 4; ++k) {
      const std::vector<uint8_t> b = tile_bytes(9000 + k);
      std::copy(b.begin(), b.end(), bus->vram + 0x10000 + 32 * (324 + k));
    }
    set_current_bus(bus.get());
    g_arrow = kArrowPalette;
    zan::g_sheet_slide = 0;
  }
  void TearDown() override { set_current_bus(nullptr); }
  void entry(uint32_t screen, int column, int row, uint32_t value) {
    const uint32_t at = screen + static_cast<uint32_t>(row * 64 + column * 2);
    bus->vram[at] = static_cast<uint8_t>(value);
    bus->vram[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  // The arrow as the console shows it, a quarter turn clockwise, v rows down.
  void arrow(Canvas& c, int v) const {
    for (int i = 0; i < 16; ++i)
      for (int j = 0; j < 16; ++j)
        if (const int n = arrow_index(j, i)) c.pixels[(79 + v + j) * zan::kPageWidth + 199 - i] = colour(5, 16 + kArrowPalette, n);
  }
};

TEST_F(SheetCapture, WindowsLandWhereTheirBorderAndContentPutThem) {
  struct Case {
    const char* name;
    std::vector<std::tuple<uint32_t, int, int, uint32_t>> entries;  // screen, column, row, entry
    int slide;
    int left_x, right_x, text_x;
  };
  const std::vector<std::tuple<uint32_t, int, int, uint32_t>> text = {
      {kBg2Screen, 2, 9, 1}, {kBg2Screen, 3, 9, 2}, {kBg2Screen, 4, 9, 3}};
  const Case cases[] = {
      {"no border, no content", {}, 24, 160, 120, 160},
      {"no border, not slid down", {}, 23, 160, -1, 160},
      // Border at column 5: x (23 - 5) * 8 = 144; its cell is content at
      // 184..191, so the middle 188 goes to 192: everything 4 right.
      {"left border", {{kBg2Screen, 5, 7, 319}}, 24, 148, 124, 164},
      // Right border at 25: x (43 - 25) * 8 = 144, content 184..191 again.
      {"right border", {{kBg3Screen, 25, 7, 0x2000 | 319}}, 24, 164, 148, 164},
      // BG2's border wins over BG3's earlier one: x 128; content 2..7 is
      // 144..191, middle 168: 24 right.
      {"both maps", {{kBg2Screen, 7, 7, 319}, {kBg3Screen, 2, 7, 319}}, 24, 152, 144, 184},
      // Content in row 6 counts too, and past column 9 a border is only
      // content: 168..255 has its middle at 212, 20 left.
      {"row 6 content", {{kBg2Screen, 11, 7, 319}, {kBg3Screen, 1, 6, 5}}, 24, 140, 100, 140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const auto& [screen, column, row, value] : c.entries) entry(screen, column, row, value);
    for (const auto& [screen, column, row, value] : text) entry(screen, column, row, value);
    for (int k = 0; k < 12; ++k) entry(kBg3Screen, 18 + k, 9, 1);
    zan::g_sheet_slide = c.slide;
    Canvas got, want;
    zan::capture_bg_window(got.data(), 0.0);
    zan::copy_bg_rows(want.data(), *bus, 2, 3, c.text_x, 56);
    zan::copy_bg_block(want.data(), *bus, 0, c.left_x, 64);
    if (c.right_x >= 0) {
      zan::copy_bg_rows(want.data(), *bus, 20, 10, c.text_x, 100);
      zan::copy_bg_block(want.data(), *bus, 20, c.right_x, 108);
    }
    arrow(want, 0);
    EXPECT_TRUE(got.pixels == want.pixels);
  }
}

TEST_F(SheetCapture, TheArrowBobsEvery133Milliseconds) {
  struct Case {
    double seconds;
    int v;
  };
  for (const Case& c : {Case{0.0, 0}, Case{0.14, 1}, Case{0.3, 2}, Case{0.41, 1}, Case{0.54, 0}, Case{1.2, 1}}) {
    SCOPED_TRACE(c.seconds);
    Canvas got, want;
    zan::capture_bg_window(got.data(), c.seconds);
    zan::copy_bg_block(want.data(), *bus, 0, 160, 64);
    arrow(want, c.v);
    EXPECT_TRUE(got.pixels == want.pixels);
  }
}

TEST_F(SheetCapture, NothingWithoutAnArrowAConsoleOrACanvas) {
  Canvas canvas;
  g_arrow = -1;
  zan::capture_bg_window(canvas.data(), 0.0);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  g_arrow = kArrowPalette;
  set_current_bus(nullptr);
  zan::capture_bg_window(canvas.data(), 0.0);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  set_current_bus(bus.get());
  zan::capture_bg_window(nullptr, 0.0);
}

// The badge archive: tiles 9500.. in entries of `sizes` bytes, written
// over the cartridge as the fixture made it; `broken` cuts the image short
// inside the archive's first entry.
void put_badge(PagesRom& rom, std::vector<size_t> sizes, bool broken = false) {
  static std::vector<uint8_t> pristine;
  if (rom.bytes.size() == kImageSize) pristine = rom.bytes;
  a7_test::Image image(kImageSize);
  image.bytes = pristine;
  std::vector<uint8_t> all;
  for (int t = 0; t < 80; ++t) {
    const std::vector<uint8_t> b = tile_bytes(9500 + t);
    all.insert(all.end(), b.begin(), b.end());
  }
  std::vector<std::vector<uint8_t>> entries;
  size_t at = 0;
  for (size_t n : sizes) {
    entries.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
    at += n;
  }
  a7_test::put_archive(image, zan::rel::kCountBadgeArchive, 4, 4, entries, {0});
  rom.bytes = image.bytes;
  if (broken) rom.bytes.resize(zan::rel::kCountBadgeArchive - 0x08000000 + 40);
  rom.publish();
}

class CountBadge : public ::testing::Test {
 protected:
  PagesRom rom;
  void SetUp() override {
    zan::g_badge_tried = 0;
    zan::g_badge_tiles.clear();
  }
  void TearDown() override {
    zan::g_badge_tried = 0;
    zan::g_badge_tiles.clear();
  }
  int tile(const Canvas& c, int x, int n) const {
    return picture_misses(
        c, x, 84, 8, [n](int col, int r) { return tile_index(9500 + n, col, r); },
        [](uint32_t i) { return colour(1, 12, static_cast<int>(i)); }, kBackground);
  }
};

TEST_F(CountBadge, DigitsAndThePercentSignCentredOn124) {
  put_badge(rom, {960, 960, 320});
  struct Case {
    int n;
    std::vector<int> tiles;
    int x;
  };
  const Case cases[] = {{7, {41, 69}, 116},      {0, {34, 69}, 116},          {42, {38, 36, 69}, 112},
                        {99, {43, 43, 69}, 112}, {100, {35, 34, 34, 69}, 108}, {250, {35, 34, 34, 69}, 108}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Canvas canvas;
    zan::paint_count_badge(canvas.data(), c.n);
    for (size_t k = 0; k < c.tiles.size(); ++k) EXPECT_EQ(tile(canvas, c.x + 8 * static_cast<int>(k), c.tiles[k]), 0) << k;
    EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 83));
    EXPECT_FALSE(box_painted(canvas, 0, 92, 247, 183));
    EXPECT_FALSE(box_painted(canvas, 0, 84, c.x - 1, 91));
    EXPECT_FALSE(box_painted(canvas, c.x + 8 * static_cast<int>(c.tiles.size()), 84, 247, 91));
  }
  EXPECT_EQ(zan::g_badge_tried, 1);
  Canvas canvas;
  zan::paint_count_badge(canvas.data(), -1);
  EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  zan::paint_count_badge(nullptr, 5);
}

TEST_F(CountBadge, AShortOrBrokenArchiveNeverPaintsAndIsTriedOnce) {
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    SetUp();
    put_badge(rom, {960, 960, 319}, broken);  // 2239 bytes: tile 69 incomplete
    Canvas canvas;
    zan::paint_count_badge(canvas.data(), 7);
    EXPECT_EQ(zan::g_badge_tried, 1);
    EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
    EXPECT_TRUE(broken || zan::g_badge_tiles.size() == 2239u);
    put_badge(rom, {960, 960, 320});
    zan::sheet_art_reset_for_test();
    zan::paint_count_badge(canvas.data(), 7);
    EXPECT_FALSE(box_painted(canvas, 0, 0, 247, 183));
  }
  // No image: nothing is tried until there is one.
  SetUp();
  zan::set_rom_image(nullptr, 0);
  Canvas canvas;
  zan::paint_count_badge(canvas.data(), 7);
  EXPECT_EQ(zan::g_badge_tried, 0);
  rom.publish();
  zan::paint_count_badge(canvas.data(), 7);
  EXPECT_EQ(zan::g_badge_tried, 1);
  EXPECT_EQ(tile(canvas, 116, 41), 0);
}

}  // namespace
