// Regression pictures of the sheet page and the list rows on the synthetic
// cartridge, on top of the checks of their own tests: page 0, the emblem
// page, a comparison with the game's captured windows, and two rows of
// list boxes. ZAN_GOLDEN_WRITE=1 rewrites them.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <memory>
#include <string>
#include <vector>

#include "console/bus.h"
#include "console/io_registers.h"
#include "pages_fixture.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/scoped_calls.h"
#include "zan/data/unit_sheet.h"
#include "zan/pages/sheet_page.h"
#include "support/golden_png.h"

namespace {

int g_arrow = -1;
// The test moves this time by hand, so how far a slide has got depends on the values set here and
// not on the wall clock.
double g_now = 0;
double test_clock() { return g_now; }

int arrow_double() { return g_arrow; }
// The real calls but for the arrow, which answers g_arrow.
zan::SheetPageCalls with_arrow_double() {
  // Starts from a copy of the current table, taken before the guard below is constructed, so the
  // entries other than the arrow keep their real functions.
  zan::SheetPageCalls calls = zan::sheet_page_calls();
  calls.confirm_arrow_palette = arrow_double;
  return calls;
}
const ScopedCalls<zan::SheetPageCalls> g_arrow_double{zan::sheet_page_calls(), with_arrow_double()};

using namespace pages_test;

// Splits each 0xAARRGGBB pixel into three bytes, so 0xFF392100 becomes 39 21 00 in hex. Alpha is
// dropped, and a difference in alpha alone cannot fail a picture. The vector must hold 248 *
// height pixels.
void matches_golden(const std::vector<uint32_t>& argb, int height, const char* name) {
  std::vector<uint8_t> rgb(argb.size() * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(argb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(argb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(argb[i]);
  }
  const std::string path = std::string(ASHGROVE_SOURCE_DIR) + "/tests/zan/pages/golden/" + name;
  test_support::expect_golden_png(path, rgb.data(), 248, height, 3);
}

class SheetGolden : public ::testing::Test {
 protected:
  PagesRom rom;
  zan::UnitSheet sheet{}, second{};
  void SetUp() override {
    ASSERT_TRUE(zan::sheet_art()->ready);
    // Both sheets get the same basics; the equipment, talents and status bits set after the loop
    // go to the first sheet alone, so the two sides of the comparison differ.
    for (zan::UnitSheet* s : {&sheet, &second}) {
      zan::blank_unit_sheet(s);
      s->valid = 1;
      s->level = 12;
      s->hp = 30;
      s->hp_max = 45;
      s->mp_max = 9;
      s->speed = 75;
      s->element = 2;
      s->alignment = 1;
      s->portrait = 1;
      s->portrait_palette = 1;
      s->name_glyph_count = 3;
      for (int k = 0; k < 3; ++k) s->name_glyphs[k] = static_cast<int16_t>(4 + k);
    }
    second.side = 1;
    sheet.equip_id[0] = sheet.equip_base_id[0] = 7;
    zan::clear_sheet_name(&sheet.equip_name[0]);
    sheet.equip_name[0].glyph_count = 2;
    sheet.equip_name[0].glyphs[0] = 10;
    sheet.equip_name[0].glyphs[1] = 11;
    sheet.talent_id[0] = 9;
    sheet.talent_category[0] = 3;
    sheet.talent_pow[0] = 42;
    sheet.talent_mp[0] = 7;
    sheet.talent_id[1] = -1;
    sheet.status_bits = 1u << 3 | 1u << 20;
    zan::set_sheet_slide_clock(test_clock);
    // The slide state and the selection are globals that outlive a test, so they are reset here to
    // keep the pictures independent of what ran before.
    zan::g_sheet_slide_shown = false;
    zan::g_sheet_slide_start = -1;
    zan::g_sheet_slide_from = 0;
    zan::g_sheet_slide = 0;
    zan::g_sheet_selection.exchange(-1);
  }
  void TearDown() override { zan::set_sheet_slide_clock(nullptr); }
};

TEST_F(SheetGolden, PagesAndRows) {
  std::vector<uint32_t> page(248 * 184, 0);
  ASSERT_EQ(zan::compose_sheet_page(sheet, page.data(), nullptr, 0), 1);
  matches_golden(page, 184, "sheet_page0.png");
  ASSERT_EQ(zan::compose_sheet_page(sheet, page.data(), nullptr, 1), 1);
  matches_golden(page, 184, "sheet_emblems.png");

  // A comparison with the arrow up, slid fully down, and the game's two
  // windows on a console of our own.
  auto bus = std::make_unique<gba::GbaBus>();
  // Background 2 gets priority 1, tiles from 0x4000 and its map at 30 * 0x800 = 0xF000, which is
  // where the tile and map writes below must land.
  bus->write16(gba::kIoBase + gba::kBg2cnt, static_cast<uint16_t>(1 | 1 << 2 | 30 << 8));
  bus->write16(gba::kIoBase + gba::kBg3cnt, static_cast<uint16_t>(2 | 31 << 8));
  for (int k = 0; k < 512; ++k) {
    const uint32_t c = bgr(5, k / 16, k % 16);
    bus->palette[2 * k] = static_cast<uint8_t>(c);
    bus->palette[2 * k + 1] = static_cast<uint8_t>(c >> 8);
  }
  for (int t = 0; t < 4; ++t) {
    const std::vector<uint8_t> b = tile_bytes(7100 + t);
    std::copy(b.begin(), b.end(), bus->vram + 0x4000 + 32 * t);
    const std::vector<uint8_t> a = tile_bytes(9000 + t);
    std::copy(a.begin(), a.end(), bus->vram + 0x10000 + 32 * (324 + t));
  }
  // A map row is 32 entries of two bytes, low byte first: column 4 of row 7 on screen 30 lies at
  // 0xF000 + 448 + 8 = 0xF1C8.
  const auto entry = [&](uint32_t screen, int c, int r, uint32_t v) {
    bus->vram[screen + r * 64 + c * 2] = static_cast<uint8_t>(v);
    bus->vram[screen + r * 64 + c * 2 + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (int r = 5; r < 10; ++r)
    for (int c = 0; c < 30; ++c) entry(30 * 0x800, c, r, 1 + (c + r) % 3);
  // These two entries replace ones the loop has just written, so they must follow it.
  entry(30 * 0x800, 4, 7, 319);
  entry(30 * 0x800, 24, 7, 319);
  set_current_bus(bus.get());
  g_arrow = 2;
  g_now = 5;
  // Composed at time 5 and again at 6: the slide keeps its progress in globals between calls, and
  // the second call draws the page that is compared.
  ASSERT_EQ(zan::compose_sheet_page(sheet, page.data(), &second, -1), 1);
  g_now = 6;
  ASSERT_EQ(zan::compose_sheet_page(sheet, page.data(), &second, -1), 1);
  zan::capture_bg_window(page.data(), 0.3);
  // The bus belongs to this test and is freed when it ends, so it must not stay current.
  set_current_bus(nullptr);
  matches_golden(page, 184, "sheet_comparison.png");

  std::vector<zan::UnitSheet> units(3, sheet);
  units[1] = second;
  units[2].element = 5;
  units[2].move_sp = 1;
  std::vector<uint32_t> rows(248 * 192, 0);
#if defined(ASHGROVE_RELEASE_USA)
  ASSERT_EQ(zan::paint_list_rows(units.data(), 3, rows.data(), 192), 184);
#endif
  // The buffer has 192 rows but the picture takes the first 184, so the last 8 are not compared.
  matches_golden(std::vector<uint32_t>(rows.begin(), rows.begin() + 248 * 184), 184, "list_rows.png");
}

}  // namespace
