// The equipment and spell shop panels on the synthetic cartridge, with
// recording doubles for the game-data readers the panels ask and a menu
// backdrop whose every pixel tells its style and its place in the box.
#include <gtest/gtest.h>

#include <compare>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "pages_fixture.h"
#include "shop_doubles.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/shop_panels.h"

namespace {

#if defined(ASHGROVE_RELEASE_USA)
// Literal texts through the fixture's character table.
const ScopedCalls<zan::SheetArtCalls> g_text_double{zan::sheet_art_calls(),
                                                    {.menu_text_to_glyphs = pages_test::text_to_glyphs}};
#endif

using namespace pages_test;

std::vector<int16_t> codes_of(const char* text) {
  int16_t out[64];
  const int n = zan::menu_text_to_glyphs(text, out, 64);
  return std::vector<int16_t>(out, out + n);
}
int width_of(const char* text) {
  int w = 0;
  for (int16_t c : codes_of(text)) w += c == 137 ? 4 : font_width(c);
  return w;
}
// The first glyph of `text` stands at (x, y).
int text_misses(const Canvas& c, const char* text, int x, int y, bool tint = false) {
  const int16_t first = codes_of(text).at(0);
  return glyph_misses(c, first, x, y, tint, font_width(first));
}

class ShopPanel : public ::testing::Test {
 protected:
  PagesRom rom;
  std::unique_ptr<zan::UnitSheet> sheet = std::make_unique<zan::UnitSheet>();
  Canvas dest{184, kUntouched};

  void SetUp() override {
    ASSERT_TRUE(zan::sheet_art()->ready);
    g = Readers{};
    zan::blank_unit_sheet(sheet.get());
    sheet->name_glyphs[0] = 2, sheet->name_glyphs[1] = 9;
    sheet->name_glyph_count = 2;
    for (int s = 0; s < 4; ++s) {
      zan::clear_sheet_name(&sheet->equip_name[s]);
      sheet->equip_name[s].plate_ref = -1;
      sheet->equip_name[s].glyphs[0] = static_cast<int16_t>(20 + s);
      sheet->equip_name[s].glyph_count = 1;
      sheet->equip_id[s] = 1 + s;
      sheet->equip_base_id[s] = 11 + s;
      sheet->talent_name[s] = sheet->equip_name[s];
      sheet->talent_id[s] = 30 + s;
      sheet->talent_category[s] = 1 + s;
      sheet->talent_subcategory[s] = 0;
    }
  }
  void equip(int stage, int slot, bool affordable, bool from_stock, int pressed,
             const zan::UnitSheet* preview = nullptr) {
    zan::paint_equip_shop(*sheet, kUnit, 42, stage, slot, affordable, from_stock, pressed, preview, dest.data());
  }
  void spell(int stage, int slot, bool affordable, bool from_stock, int pressed) {
    zan::paint_spell_shop(*sheet, kUnit, 77, stage, slot, affordable, from_stock, pressed, dest.data());
  }
  // Slot s's contents at (X + 8 + p, Y + 4 + p), tinted or not.
  int equip_slot_misses(int s, int p, bool tint) {
    const zan::ShopBox& b = zan::kEquipShopBoxes.slots[s];
    return icon_misses(dest, 11 + s, b.x0 + 8 + p, b.y0 + 4 + p) +
           glyph_misses(dest, 20 + s, b.x0 + 28 + p, b.y0 + 4 + p, tint, font_width(20 + s));
  }
};

TEST_F(ShopPanel, EquipSlotViewShowsTheSlotsTheUnitCanTake) {
  g.can_equip[1] = false;
  equip(1, 0, true, false, -1);
  EXPECT_EQ(backdrops_on(dest, 120), (std::set<Backdrop>{of(zan::kEquipShopBoxes.slots[0], 0),
                                                         of(zan::kEquipShopBoxes.slots[2], 0),
                                                         of(zan::kEquipShopBoxes.slots[3], 0)}));
  EXPECT_EQ(g.backdrops, (std::vector<std::tuple<int, int, int>>(3, {13, 3, 0})));
  EXPECT_EQ(g.equip_asked, (std::vector<int>{0, 1, 2, 3}));
  for (int s = 0; s < 4; ++s) EXPECT_EQ(equip_slot_misses(s, 0, s == 1), 0) << s;
  // Title: the item's icon and name; the price 350 right-aligned at 236.
  EXPECT_EQ(icon_misses(dest, 42, 12, 10), 0);
  EXPECT_EQ(glyph_misses(dest, 7, 32, 10, false, font_width(7)), 0);
  EXPECT_EQ(tile_misses(dest, 186, 14, 51 + 38, 1, 4, 0), 0);
  EXPECT_EQ(tile_misses(dest, 202, 14, 48 + 38, 1, 4, 0), 0);
  EXPECT_TRUE(has_colour(dest, 212, 14, 235, 21, 0xFF392100));
  EXPECT_GT(text_misses(dest, "Need", 152, 10), 0);
  // Rows below the panel are the caller's.
  EXPECT_FALSE(box_painted(dest, 0, 120, 247, 183, kUntouched));
  EXPECT_EQ(tile_misses(dest, 0, 0, 9, 1, 4, 0xFF000000u), 0);
  EXPECT_EQ(tile_misses(dest, 240, 112, 12, 1, 4, 0xFF000000u), 0);
}

TEST_F(ShopPanel, EquipSlotViewWhenThePriceIsTooHighOrTheItemInStock) {
  equip(1, 0, false, false, 2);
  // "Need" 34 pixels left of the amount's left edge (186); no backdrop, all
  // slots recoloured, and nobody asked whether the unit could equip.
  EXPECT_EQ(text_misses(dest, "Need", 152, 10), 0);
  EXPECT_TRUE(backdrops_on(dest, 120).empty());
  EXPECT_TRUE(g.backdrops.empty());
  EXPECT_TRUE(g.equip_asked.empty());
  for (int s = 0; s < 4; ++s) EXPECT_EQ(equip_slot_misses(s, 0, true), 0) << s;

  Canvas before = dest;
  equip(1, 0, true, true, -1);
  EXPECT_EQ(text_misses(dest, "In stock", 236 - width_of("In stock"), 10), 0);
  EXPECT_FALSE(has_colour(dest, 0, 0, 247, 119, 0xFF392100));  // no amount
  EXPECT_FALSE(has_colour(dest, 0, 0, 247, 119, 0xFFFFFFEF));
  EXPECT_GT(text_misses(dest, "Need", 152, 10), 0);
  EXPECT_NE(before.pixels, dest.pixels);
}

TEST_F(ShopPanel, APressedSlotDarkensAndItsContentsMove) {
  sheet->equip_id[1] = 0;  // empty: the dash pair
  equip(1, 0, true, false, 2);
  EXPECT_EQ(backdrops_on(dest, 120), (std::set<Backdrop>{of(zan::kEquipShopBoxes.slots[0], 0),
                                                         of(zan::kEquipShopBoxes.slots[1], 0),
                                                         of(zan::kEquipShopBoxes.slots[2], 1),
                                                         of(zan::kEquipShopBoxes.slots[3], 0)}));
  EXPECT_EQ(equip_slot_misses(2, 1, false), 0);
  EXPECT_EQ(equip_slot_misses(3, 0, false), 0);
  EXPECT_EQ(glyph_misses(dest, 76, 128 + 28, 36 + 4, false, font_width(76)), 0);
  EXPECT_EQ(glyph_misses(dest, 76, 128 + 28 + font_width(76), 40), 0);
  // A pressed slot the unit cannot take does not move.
  g.can_equip[2] = false;
  equip(1, 0, true, false, 2);
  EXPECT_EQ(equip_slot_misses(2, 0, true), 0);
}

TEST_F(ShopPanel, EquipConfirmationSentences) {
  // The chosen slot empty, no kind-2 conflict: name, "will equip", the
  // item's icon, its name 18 pixels after the icon, and ".".
  equip(2, 3, true, false, -1);
  const int a = 16 + font_width(2) + font_width(9), w = width_of("will equip");
  EXPECT_EQ(glyph_misses(dest, 2, 12, 30, false, font_width(2)), 0);
  EXPECT_EQ(text_misses(dest, "will equip", a, 30), 0);
  EXPECT_EQ(icon_misses(dest, 42, a + w + 4, 30), 0);
  EXPECT_EQ(glyph_misses(dest, 7, a + w + 22, 30, false, font_width(7)), 0);
  EXPECT_EQ(text_misses(dest, ".", a + w + 22 + font_width(7) + font_width(8), 30), 0);
  EXPECT_EQ(text_misses(dest, "Buy for", 124, 10), 0);
  // The amount begins 4 pixels after "Buy for".
  EXPECT_EQ(tile_misses(dest, 124 + width_of("Buy for") + 4, 14, 51 + 38, 1, 4, 0), 0);

  // A kind-2 item for slot 2 with kind-1 items in slots 0 and 1.
  g.item_kind = 2;
  g.equip_kind[0] = 1, g.equip_kind[1] = 1, g.equip_kind[2] = 3, g.equip_kind[3] = 4;
  equip(2, 2, true, true, -1);
  EXPECT_EQ(text_misses(dest, "From your stock", 124, 10), 0);
  EXPECT_EQ(text_misses(dest, "Replaces", 12, 30), 0);
  int x = 12 + width_of("Replaces") + 4;
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(icon_misses(dest, 11 + s, x, 30), 0) << s;
    EXPECT_EQ(glyph_misses(dest, 20 + s, x + 17, 30, false, font_width(20 + s)), 0) << s;
    const int end = x + 17 + font_width(20 + s);
    EXPECT_EQ(text_misses(dest, s < 2 ? "," : ".", end, 30), 0) << s;
    x = end + width_of(",") + 4;
  }

  // One listed slot and no unit name: "will replace" from x 16.
  g.item_kind = 1;
  sheet->name_glyph_count = 0;
  equip(2, 2, true, false, -1);
  EXPECT_EQ(text_misses(dest, "will replace", 16, 30), 0);
  EXPECT_EQ(icon_misses(dest, 13, 16 + width_of("will replace") + 4, 30), 0);
}

TEST_F(ShopPanel, EquipConfirmationComparesWithThePreview) {
  equip(2, 0, true, false, -1);
  EXPECT_GT(tile_misses(dest, 16, 48, 360, 1, 12, 0), 0);  // no preview: no labels
  EXPECT_GT(tile_misses(dest, 200, 56, 348, 1, 4, 0), 0);

  auto preview = std::make_unique<zan::UnitSheet>(*sheet);
  sheet->total_str = 10, preview->total_str = 15;
  sheet->total_int = 4, preview->total_int = 4;
  sheet->def = 30, preview->def = 18;
  sheet->speed = 57, preview->speed = 123;
  equip(2, 0, true, false, -1, preview.get());
  EXPECT_EQ(tile_misses(dest, 16, 48, 360, 1, 12, 0), 0);
  EXPECT_EQ(tile_misses(dest, 32, 64, 362, 1, 12, 0), 0);
  EXPECT_EQ(tile_misses(dest, 144, 64, 238, 1, 12, 0), 0);
  EXPECT_EQ(digit_misses(dest, 64, 48, 5, 0xFF2918C6), 0);
  EXPECT_EQ(digit_misses(dest, 64, 56, 0, 0), 0);
  EXPECT_EQ(digit_misses(dest, 168, 56, 1, 0xFFD02818), 0);
  EXPECT_EQ(digit_misses(dest, 176, 56, 2, 0xFFD02818), 0);
  // 5.7 to 12.3: "123" in palette 6, "+6.6" with its fraction at 208.
  EXPECT_EQ(speed_digit_misses(dest, 216, 1, 6), 0);
  EXPECT_EQ(speed_digit_misses(dest, 224, 2, 6), 0);
  EXPECT_EQ(speed_digit_misses(dest, 232, 3, 6), 0);
  EXPECT_EQ(digit_misses(dest, 208, 64, 6, 0xFF2918C6), 0);
  EXPECT_EQ(digit_misses(dest, 197, 64, 6, 0xFF2918C6), 0);
  for (int y = 68; y <= 69; ++y)
    for (int x = 206; x <= 207; ++x) EXPECT_EQ(dest.at(x, y), 0xFF2918C6u);
  EXPECT_EQ(dest.at(190, 67), 0xFF2918C6u);
  EXPECT_EQ(dest.at(192, 65), 0xFF2918C6u);  // the plus mark's stem
  const uint32_t point = colour(2, 1, 3);  // the point's middle pixel
  EXPECT_EQ(dest.at(231, 69), point);

  // 12.3 to 5.7: "57" in palette 7, the label's third tile shows, "-6.6"
  // with its fraction at 216.
  std::swap(sheet->speed, preview->speed);
  equip(2, 0, true, false, -1, preview.get());
  EXPECT_EQ(tile_misses(dest, 216, 56, 350, 1, 4, 0), 0);
  EXPECT_EQ(speed_digit_misses(dest, 224, 5, 7), 0);
  EXPECT_EQ(speed_digit_misses(dest, 232, 7, 7), 0);
  EXPECT_EQ(digit_misses(dest, 216, 64, 6, 0xFFD02818), 0);
  EXPECT_EQ(digit_misses(dest, 205, 64, 6, 0xFFD02818), 0);
  EXPECT_EQ(dest.at(198, 67), 0xFFD02818u);
  EXPECT_NE(dest.at(200, 65), 0xFFD02818u);  // a minus has no stem

  // Equal speeds: palette 4, no difference; a negative current speed: no
  // difference either; a negative preview speed: no speed block.
  for (const auto& [before, after, palette] : {std::tuple{64, 64, 4}, std::tuple{-1, 64, 6}}) {
    sheet->speed = before, preview->speed = after;
    equip(2, 0, true, false, -1, preview.get());
    EXPECT_EQ(speed_digit_misses(dest, 224, 6, palette), 0) << before;
    EXPECT_FALSE(has_colour(dest, 180, 64, 223, 71, 0xFF2918C6)) << before;
    EXPECT_FALSE(has_colour(dest, 180, 64, 223, 71, 0xFFD02818)) << before;
  }
  preview->speed = -1;
  equip(2, 0, true, false, -1, preview.get());
  EXPECT_GT(tile_misses(dest, 200, 56, 348, 1, 4, 0), 0);
}

TEST_F(ShopPanel, ButtonsDarkenWhenPressed) {
  equip(2, 0, true, false, zan::kShopYes);
  EXPECT_EQ(backdrops_on(dest, 120),
            (std::set<Backdrop>{of(zan::kEquipShopBoxes.yes, 1), of(zan::kEquipShopBoxes.no, 0)}));
  EXPECT_EQ(g.backdrops, (std::vector<std::tuple<int, int, int>>{{9, 3, 1}, {9, 3, 0}}));
  EXPECT_EQ(text_misses(dest, "Yes", (72 - width_of("Yes")) / 2 + 40 + 1, 91), 0);
  EXPECT_EQ(text_misses(dest, "No", (72 - width_of("No")) / 2 + 136, 90), 0);
}

TEST_F(ShopPanel, NothingWithoutArtImageOrDestination) {
  zan::paint_equip_shop(*sheet, kUnit, 42, 1, 0, true, false, -1, nullptr, nullptr);
  zan::paint_spell_shop(*sheet, kUnit, 77, 1, 0, true, false, -1, nullptr);
  zan::set_rom_image(nullptr, 0);
  equip(1, 0, true, false, -1);
  spell(1, 0, true, false, -1);
  EXPECT_FALSE(box_painted(dest, 0, 0, 247, 183, kUntouched));
  EXPECT_TRUE(g.equip_asked.empty());
}

int kind_icon_misses(const Canvas& c, int x, int y, const int (&m)[4]) {
  int misses = 0;
  for (int k = 0; k < 4; ++k)
    misses += tile_misses(c, x + 8 * (k & 1), y + 8 * (k >> 1), 250 + m[k], 1, kind_palette(m[k]), 0);
  return misses;
}

TEST_F(ShopPanel, SpellSlotView) {
  sheet->talent_id[1] = -1;
  sheet->talent_id[2] = 0;
  g.can_learn[3] = false;
  spell(1, 0, true, false, 0);
  EXPECT_EQ(backdrops_on(dest, 88), (std::set<Backdrop>{of(zan::kSpellShopBoxes.slots[0], 1),
                                                        of(zan::kSpellShopBoxes.slots[1], 0),
                                                        of(zan::kSpellShopBoxes.slots[2], 0)}));
  EXPECT_EQ(g.learn_asked, (std::vector<int>{0, 1, 2, 3}));
  // Title on row 8: the cursor talent's kind icon (category 3) and name.
  EXPECT_EQ(kind_icon_misses(dest, 12, 8, {0, 1, 2, 5}), 0);
  EXPECT_EQ(glyph_misses(dest, 10, 28, 8, false, font_width(10)), 0);
  // Slot 0 pressed: its talent (category 1) 1 pixel right and down.
  EXPECT_EQ(kind_icon_misses(dest, 16 + 9, 26 + 5, {0, 1, 2, 3}), 0);
  EXPECT_EQ(glyph_misses(dest, 20, 16 + 9 + 16, 26 + 5, false, font_width(20)), 0);
  // Slot 1, talent -1: the "no talent" icon and the dash pair.
  EXPECT_EQ(kind_icon_misses(dest, 128 + 8, 26 + 4, {34, 35, 36, 37}), 0);
  EXPECT_EQ(glyph_misses(dest, 76, 128 + 24, 30, false, font_width(76)), 0);
  // Slot 2, talent 0: only the dash pair; slot 3 recoloured.
  EXPECT_GT(kind_icon_misses(dest, 16 + 8, 52 + 4, {0, 1, 2, 0}), 0);
  EXPECT_EQ(glyph_misses(dest, 76, 16 + 24, 56, false, font_width(76)), 0);
  EXPECT_EQ(glyph_misses(dest, 23, 128 + 24, 56, true, font_width(23)), 0);
  EXPECT_FALSE(box_painted(dest, 0, 88, 247, 183, kUntouched));

  // Not affordable: "Need" ends 6 pixels before the amount (80: left edge
  // 194); nobody asked, nothing darkened.
  g = Readers{};
  g.price = 80;
  spell(1, 0, false, false, -1);
  EXPECT_EQ(text_misses(dest, "Need", 194 - 6 - width_of("Need"), 8), 0);
  EXPECT_TRUE(g.learn_asked.empty());
  EXPECT_TRUE(backdrops_on(dest, 88).empty());
  EXPECT_EQ(glyph_misses(dest, 20, 16 + 24, 30, true, font_width(20)), 0);
}

TEST_F(ShopPanel, SpellConfirmation) {
  sheet->talent_id[2] = 0;
  spell(2, 2, true, false, zan::kShopNo);
  // Title on row 10; an empty chosen slot says "will learn".
  EXPECT_EQ(kind_icon_misses(dest, 12, 10, {0, 1, 2, 5}), 0);
  const int a = 16 + font_width(2) + font_width(9), w = width_of("will learn");
  EXPECT_EQ(glyph_misses(dest, 2, 12, 28, false, font_width(2)), 0);
  EXPECT_EQ(text_misses(dest, "will learn", a, 28), 0);
  EXPECT_EQ(kind_icon_misses(dest, a + w + 4, 28, {0, 1, 2, 5}), 0);
  EXPECT_EQ(glyph_misses(dest, 10, a + w + 20, 28, false, font_width(10)), 0);
  EXPECT_EQ(text_misses(dest, "Buy for", 112, 10), 0);
  EXPECT_EQ(tile_misses(dest, 112 + width_of("Buy for") + 6, 14, 51 + 38, 1, 4, 0), 0);
  EXPECT_EQ(backdrops_on(dest, 88),
            (std::set<Backdrop>{of(zan::kSpellShopBoxes.yes, 0), of(zan::kSpellShopBoxes.no, 1)}));
  EXPECT_EQ(text_misses(dest, "Yes", (72 - width_of("Yes")) / 2 + 40, 54), 0);
  EXPECT_EQ(text_misses(dest, "No", (72 - width_of("No")) / 2 + 136 + 1, 55), 0);

  // A slot holding talent 31 (category 2): "will replace" it.
  spell(2, 1, true, true, -1);
  const int wr = width_of("will replace");
  EXPECT_EQ(text_misses(dest, "From your stock", 112, 10), 0);
  EXPECT_FALSE(has_colour(dest, 0, 0, 247, 87, 0xFF392100));
  EXPECT_EQ(text_misses(dest, "will replace", a, 28), 0);
  EXPECT_EQ(kind_icon_misses(dest, a + wr + 4, 28, {0, 1, 2, 4}), 0);
  EXPECT_EQ(glyph_misses(dest, 21, a + wr + 20, 28, false, font_width(21)), 0);
  EXPECT_EQ(text_misses(dest, ".", a + wr + 20 + font_width(21), 28), 0);
}

}  // namespace
