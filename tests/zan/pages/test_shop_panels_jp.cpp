// The Japanese release's shop panels on the synthetic cartridge: the same
// boxes, tiles and rules as the other release's, with every word converted
// by the menu's own character table and painted as glyph runs whose widths
// follow the fixture's measured font.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "pages_fixture.h"
#include "shop_doubles.h"
#include "zan/data/unit_sheet.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/sheet_page.h"

namespace {

using namespace pages_test;

static_assert(zan::rel::kJapanese, "linked with the Japanese game layer");

constexpr uint16_t kDash = 915;

std::vector<uint16_t> codes_of(const char* text) {
  int16_t out[64];
  const int n = zan::menu_text_to_glyphs(text, out, 64);
  std::vector<uint16_t> codes;
  for (int k = 0; k < n; ++k) codes.push_back(static_cast<uint16_t>(out[k]));
  return codes;
}
int width_of(const std::vector<uint16_t>& codes) {
  int w = 0;
  for (uint16_t c : codes) w += jp_advance(c);
  return w;
}
int width_of(const char* text) { return width_of(codes_of(text)); }
// Every glyph of the run from pen x: measured codes drawn `jp_left` to the
// left of the pen, the rest at it; blanks skipped.
int run_misses(const Canvas& c, const std::vector<uint16_t>& codes, int x, int y, bool tint = false) {
  int misses = 0;
  for (uint16_t code : codes) {
    if (code != 0 && code < 0xE000) misses += glyph_misses(c, code, x - (jp_measured(code) ? jp_left(code) : 0), y, tint);
    x += jp_advance(code);
  }
  return misses;
}
int text_misses(const Canvas& c, const char* text, int x, int y, bool tint = false) {
  return run_misses(c, codes_of(text), x, y, tint);
}
int kind_icon_misses(const Canvas& c, int x, int y, const int (&m)[4]) {
  int misses = 0;
  for (int k = 0; k < 4; ++k)
    misses += tile_misses(c, x + 8 * (k & 1), y + 8 * (k >> 1), 250 + m[k], 1, kind_palette(m[k]), 0);
  return misses;
}

class ShopPanelJp : public ::testing::Test {
 protected:
  PagesRom rom;
  std::unique_ptr<zan::UnitSheet> sheet = std::make_unique<zan::UnitSheet>();
  Canvas dest{184, kUntouched};
  // The unit's name: capital A (measured) and 0x300.
  const std::vector<uint16_t> unit_name = {185, 0x300};

  void SetUp() override {
    ASSERT_TRUE(zan::sheet_art()->ready);
    g = Readers{};
    zan::blank_unit_sheet(sheet.get());
    for (size_t k = 0; k < unit_name.size(); ++k) sheet->name_glyphs[k] = static_cast<int16_t>(unit_name[k]);
    sheet->name_glyph_count = static_cast<int>(unit_name.size());
    for (int s = 0; s < 4; ++s) {
      zan::clear_sheet_name(&sheet->equip_name[s]);
      sheet->equip_name[s].glyphs[0] = static_cast<int16_t>(0x320 + s);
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
    zan::paint_equip_shop_jp(*sheet, kUnit, 42, stage, slot, affordable, from_stock, pressed, preview, dest.data());
  }
  void spell(int stage, int slot, bool affordable, bool from_stock, int pressed) {
    zan::paint_spell_shop_jp(*sheet, kUnit, 77, stage, slot, affordable, from_stock, pressed, dest.data());
  }
  // Equipment slot s: its icon at (X + 8 + p, Y + 4 + p), its name 20 further.
  int equip_slot_misses(int s, int p, bool tint) {
    const zan::ShopBox& b = zan::kEquipShopBoxes.slots[s];
    return icon_misses(dest, 11 + s, b.x0 + 8 + p, b.y0 + 4 + p) +
           glyph_misses(dest, 0x320 + s, b.x0 + 28 + p, b.y0 + 4 + p, tint);
  }
};

TEST_F(ShopPanelJp, SlotViewWhenThePriceIsTooHigh) {
  sheet->equip_id[3] = 0;  // empty: the dash twice
  equip(1, 0, false, false, 2);
  EXPECT_TRUE(backdrops_on(dest, 120).empty());
  EXPECT_TRUE(g.backdrops.empty());
  EXPECT_TRUE(g.equip_asked.empty());
  // Slot texts in the two greys, icons in their colours.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(equip_slot_misses(s, 0, true), 0) << s;
  EXPECT_EQ(run_misses(dest, {kDash, kDash}, 128 + 28, 68 + 4, true), 0);
  // Title: icon, name (measured 7 and plain 8), price 350 ending at 236 with
  // "Need" 34 pixels left of its first digit (186).
  EXPECT_EQ(icon_misses(dest, 42, 12, 10), 0);
  EXPECT_EQ(run_misses(dest, {7, 8}, 32, 10), 0);
  EXPECT_EQ(tile_misses(dest, 186, 14, 89, 1, 4, 0), 0);
  EXPECT_EQ(tile_misses(dest, 202, 14, 86, 1, 4, 0), 0);
  EXPECT_TRUE(has_colour(dest, 212, 14, 235, 21, 0xFF392100));
  EXPECT_EQ(text_misses(dest, "Need", 152, 10), 0);
  // The caller's rows below the panel stay.
  EXPECT_FALSE(box_painted(dest, 0, 120, 247, 183, kUntouched));
}

TEST_F(ShopPanelJp, SlotViewFromStockAndAHeldSlot) {
  equip(1, 0, true, true, 2);
  EXPECT_EQ(g.equip_asked, (std::vector<int>{0, 1, 2, 3}));
  // "In stock" ends at 235: its advance runs up to x 236.
  EXPECT_EQ(text_misses(dest, "In stock", 236 - width_of("In stock"), 10), 0);
  EXPECT_FALSE(has_colour(dest, 0, 0, 247, 119, 0xFF392100));  // no price
  EXPECT_FALSE(has_colour(dest, 0, 0, 247, 119, 0xFFFFFFEF));
  // Held slot 2: pressed box, contents one pixel right and down.
  EXPECT_EQ(backdrops_on(dest, 120), (std::set<Backdrop>{of(zan::kEquipShopBoxes.slots[0], 0),
                                                         of(zan::kEquipShopBoxes.slots[1], 0),
                                                         of(zan::kEquipShopBoxes.slots[2], 1),
                                                         of(zan::kEquipShopBoxes.slots[3], 0)}));
  EXPECT_EQ(icon_misses(dest, 13, 25, 73), 0);
  EXPECT_EQ(equip_slot_misses(2, 1, false), 0);
  EXPECT_EQ(equip_slot_misses(3, 0, false), 0);
}

TEST_F(ShopPanelJp, ConfirmationSentences) {
  // A kind-2 item for slot 0 with kind-1 items in slots 0 and 1: "Replaces",
  // both items, "," between them and "." after.
  g.item_kind = 2;
  g.equip_kind[0] = 1, g.equip_kind[1] = 1;
  equip(2, 0, true, false, -1);
  EXPECT_EQ(text_misses(dest, "Replaces", 12, 30), 0);
  int x = 12 + width_of("Replaces") + 4;
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(icon_misses(dest, 11 + s, x, 30), 0) << s;
    EXPECT_EQ(glyph_misses(dest, 0x320 + s, x + 17, 30), 0) << s;
    const int end = x + 17 + 8;
    EXPECT_EQ(text_misses(dest, s == 0 ? "," : ".", end, 30), 0) << s;
    x = end + width_of(",") + 4;
  }
  // "Buy for" at 124, the price ending at 154 + its width + 8 per digit.
  EXPECT_EQ(text_misses(dest, "Buy for", 124, 10), 0);
  const int right = 154 + width_of("Buy for") + 24;
  EXPECT_EQ(tile_misses(dest, right - 50, 14, 89, 1, 4, 0), 0);  // "3" of 350
  // No other sheet: no comparison, but Yes and No.
  EXPECT_GT(tile_misses(dest, 16, 48, 360, 1, 12, 0), 0);
  EXPECT_GT(tile_misses(dest, 200, 56, 348, 1, 4, 0), 0);
  EXPECT_EQ(backdrops_on(dest, 120),
            (std::set<Backdrop>{of(zan::kEquipShopBoxes.yes, 0), of(zan::kEquipShopBoxes.no, 0)}));
  EXPECT_EQ(text_misses(dest, "Yes", 40 + (72 - width_of("Yes")) / 2, 90), 0);
  EXPECT_EQ(text_misses(dest, "No", 136 + (72 - width_of("No")) / 2, 90), 0);

  // Nothing replaced: the unit's name, "will equip", the item's icon and
  // name, ".".
  g.item_kind = 1;
  g.equip_kind[0] = g.equip_kind[1] = 0;
  equip(2, 3, true, true, zan::kShopNo);
  EXPECT_EQ(text_misses(dest, "From your stock", 124, 10), 0);
  const int a = 16 + width_of(unit_name), w = width_of("will equip");
  EXPECT_EQ(run_misses(dest, unit_name, 12, 30), 0);
  EXPECT_EQ(text_misses(dest, "will equip", a, 30), 0);
  EXPECT_EQ(icon_misses(dest, 42, a + w + 4, 30), 0);
  EXPECT_EQ(run_misses(dest, {7, 8}, a + w + 22, 30), 0);
  EXPECT_EQ(text_misses(dest, ".", a + w + 22 + jp_advance(7) + 8, 30), 0);
  EXPECT_EQ(text_misses(dest, "No", 136 + (72 - width_of("No")) / 2 + 1, 91), 0);
}

TEST_F(ShopPanelJp, SpeedDifferenceInTenths) {
  struct Case {
    int now, then;          // this sheet's speed, the other sheet's
    int digits[3], palette;  // big digits at 216 (-1 none), 224, 232
    uint32_t sign;
    int tenths_x, tenths, rest_x, rest, mark_x;  // mark_x: the sign's cell
  };
  const Case cases[] = {
      {40, 35, {-1, 3, 5}, 7, 0xFFD02818, 216, 5, 205, 0, 197},
      {98, 123, {1, 2, 3}, 6, 0xFF2918C6, 208, 5, 197, 2, 189},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    auto other = std::make_unique<zan::UnitSheet>(*sheet);
    sheet->speed = c.now, other->speed = c.then;
    equip(2, 0, true, false, -1, other.get());
    for (int k = 0; k < 3; ++k) {
      if (c.digits[k] >= 0) {
        EXPECT_EQ(speed_digit_misses(dest, 216 + 8 * k, c.digits[k], c.palette), 0) << k;
      }
    }
    if (c.digits[0] < 0) {
      EXPECT_EQ(tile_misses(dest, 216, 56, 350, 1, 4, 0), 0);
    }
    EXPECT_EQ(dest.at(231, 69), colour(2, 1, 3));  // the point's middle
    // The difference ends at tenths_x + 7: tenths digit, 2 x 2 point, the
    // rest, then the sign.
    EXPECT_EQ(digit_misses(dest, c.tenths_x, 64, c.tenths, c.sign), 0);
    for (int y = 68; y <= 69; ++y)
      for (int x = c.tenths_x - 2; x < c.tenths_x; ++x) EXPECT_EQ(dest.at(x, y), c.sign) << x << "," << y;
    EXPECT_EQ(digit_misses(dest, c.rest_x, 64, c.rest, c.sign), 0);
    for (int x = c.mark_x + 1; x <= c.mark_x + 6; ++x) EXPECT_EQ(dest.at(x, 67), c.sign) << x;
    const bool plus = c.then > c.now;
    EXPECT_EQ(dest.at(c.mark_x + 3, 65) == c.sign, plus);
    EXPECT_EQ(dest.at(c.mark_x + 4, 70) == c.sign, plus);
  }
}

TEST_F(ShopPanelJp, SpellSlotsAndTheirPlaceholders) {
  sheet->talent_id[0] = 0;   // empty: the dash twice only
  sheet->talent_id[1] = -1;  // the empty talent's icon and the dash twice
  g.can_learn[3] = false;
  spell(1, 0, true, false, -1);
  EXPECT_EQ(g.learn_asked, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(backdrops_on(dest, 88), (std::set<Backdrop>{of(zan::kSpellShopBoxes.slots[0], 0),
                                                        of(zan::kSpellShopBoxes.slots[1], 0),
                                                        of(zan::kSpellShopBoxes.slots[2], 0)}));
  // Slot 0 at (16, 26): the dashes at x' = 40, no icon left of them.
  EXPECT_EQ(run_misses(dest, {kDash, kDash}, 40, 30), 0);
  // Left of them the box alone: its pixels but for its four see-through
  // ones at multiples of 8.
  int not_box = 0;
  for (int y = 30; y < 46; ++y)
    for (int x = 24; x < 40; ++x) not_box += ((dest.at(x, y) >> 16) & 255) != 0x11;
  EXPECT_EQ(not_box, 4);
  // Slot 1 at (128, 26): icon tiles 34..37 at 136, the dashes at 152.
  EXPECT_EQ(kind_icon_misses(dest, 136, 30, {34, 35, 36, 37}), 0);
  EXPECT_EQ(run_misses(dest, {kDash, kDash}, 152, 30), 0);
  // Slot 2 (a talent of category 3) and slot 3 (not learnable: dimmed).
  EXPECT_EQ(kind_icon_misses(dest, 24, 56, {0, 1, 2, 5}), 0);
  EXPECT_EQ(glyph_misses(dest, 0x322, 40, 56), 0);
  EXPECT_EQ(glyph_misses(dest, 0x323, 152, 56, true), 0);
  // Title: the talent's icon (category 3) and name at y 8; the price with
  // "Need" not shown as the unit can pay.
  EXPECT_EQ(kind_icon_misses(dest, 12, 8, {0, 1, 2, 5}), 0);
  EXPECT_EQ(run_misses(dest, {10, 11}, 28, 8), 0);
  EXPECT_GT(text_misses(dest, "Need", 186 - width_of("Need") - 6, 8), 0);
  EXPECT_FALSE(box_painted(dest, 0, 88, 247, 183, kUntouched));

  spell(1, 0, false, false, -1);
  EXPECT_EQ(text_misses(dest, "Need", 186 - width_of("Need") - 6, 8), 0);
  EXPECT_EQ(run_misses(dest, {kDash, kDash}, 40, 30, true), 0);
}

TEST_F(ShopPanelJp, SpellConfirmation) {
  // Slot 2 holds talent 32: "will replace" it.
  spell(2, 2, true, false, zan::kShopYes);
  const int a = 16 + width_of(unit_name), w = width_of("will replace");
  EXPECT_EQ(run_misses(dest, unit_name, 12, 28), 0);
  EXPECT_EQ(text_misses(dest, "will replace", a, 28), 0);
  EXPECT_EQ(kind_icon_misses(dest, a + w + 4, 28, {0, 1, 2, 5}), 0);
  EXPECT_EQ(glyph_misses(dest, 0x322, a + w + 20, 28), 0);
  EXPECT_EQ(text_misses(dest, ".", a + w + 28, 28), 0);
  EXPECT_EQ(text_misses(dest, "Buy for", 112, 10), 0);
  EXPECT_EQ(run_misses(dest, {10, 11}, 28, 10), 0);
  EXPECT_EQ(text_misses(dest, "Yes", 40 + (72 - width_of("Yes")) / 2 + 1, 55), 0);
  EXPECT_EQ(backdrops_on(dest, 88),
            (std::set<Backdrop>{of(zan::kSpellShopBoxes.yes, 1), of(zan::kSpellShopBoxes.no, 0)}));
  // An empty slot: "will learn" the new talent.
  sheet->talent_id[2] = 0;
  spell(2, 2, true, true, -1);
  const int l = width_of("will learn");
  EXPECT_EQ(text_misses(dest, "From your stock", 112, 10), 0);
  EXPECT_EQ(text_misses(dest, "will learn", a, 28), 0);
  EXPECT_EQ(kind_icon_misses(dest, a + l + 4, 28, {0, 1, 2, 5}), 0);
  EXPECT_EQ(run_misses(dest, {10, 11}, a + l + 20, 28), 0);
}

TEST_F(ShopPanelJp, NothingWithoutArtImageOrDestination) {
  zan::paint_equip_shop_jp(*sheet, kUnit, 42, 1, 0, true, false, -1, nullptr, nullptr);
  zan::paint_spell_shop_jp(*sheet, kUnit, 77, 1, 0, true, false, -1, nullptr);
  zan::set_rom_image(nullptr, 0);
  equip(1, 0, true, false, -1);
  spell(1, 0, true, false, -1);
  EXPECT_FALSE(box_painted(dest, 0, 0, 247, 183, kUntouched));
}

}  // namespace
