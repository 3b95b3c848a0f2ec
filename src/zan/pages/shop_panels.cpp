// The equipment and spell shop panels: straight-line painters over a page
// canvas of their own, copied into the caller's rows at the end.
#include "zan/pages/shop_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zan/data/game_data.h"
#include "zan/data/unit_records.h"
#include "zan/menu/menu_art.h"
#include "zan/pages/jp_glyphs.h"
#include "zan/pages/page_pixels.h"
#include "zan/pages/sheet_art.h"
#include "zan/pages/sheet_page.h"

namespace zan {

namespace {

using namespace page_detail;

// An empty slot shows the game's dash twice.
#if defined(ASHGROVE_RELEASE_JP)
constexpr uint16_t kDashPair[2] = {915, 915};
#else
constexpr int16_t kDashPair[2] = {76, 76};
#endif

// The painter over a page canvas of opaque black, owned by the call.
struct Panel {
  // painter.pixels points into this vector, so it must not be resized once the constructor has
  // run. A copied Panel would still paint into the first one's pixels, so helpers take the panel
  // by reference.
  std::vector<PageCanvas> canvas;
  PagePainter painter;
  const uint8_t* image = nullptr;
  uint32_t image_size = 0;
  // Stays false when the art isn't ready, there is no cartridge image or dest is null. The canvas
  // is then empty, so a caller must return before it paints.
  bool ok = false;

  // dest is just tested for null here. Painting goes to the panel's own canvas, and the caller's
  // rows stay as they were until copy_to.
  explicit Panel(PageCanvas* dest) {
    const SheetArt* art = sheet_art();
    image = rom_image(&image_size);
    if (!art->ready || !image || !dest) return;
    canvas.assign(static_cast<size_t>(kPageWidth) * kPageHeight, 0xFF000000u);
    painter.art = art;
    painter.rom = image;
    painter.rom_size = image_size;
    painter.pixels = canvas.data();
    painter.height = kPageHeight;
    ok = true;
  }
  // The text path: the game's English font with its name graphics, or the
  // Japanese release's glyph runs (where `max` bounds a converted word).
#if defined(ASHGROVE_RELEASE_JP)
  int text(const char* s, int x, int y) const { return static_cast<int>(paint_label_jp(painter, s, x, y)); }
  // The codes buffer holds 64 entries, so a larger max is cut to 64. A word that gives no codes
  // paints nothing and has width 0, which leaves the pen where it was for the text that follows.
  int text(const char* s, int x, int y, int max) const {
    int16_t codes[64];
    const int n = sheet_art_calls().menu_text_to_glyphs(s, codes, std::min(max, 64));
    if (n <= 0) return 0;
    const auto* glyphs = reinterpret_cast<const uint16_t*>(codes);
    paint_glyph_run_jp(painter, glyphs, n, x, y);
    return static_cast<int>(glyph_run_width_jp(image, image_size, glyphs, n));
  }
  // Pass the same max as to text(). With another limit the measured run could differ from the
  // painted one, and centred or right-aligned words would shift.
  int width(const char* s, int max = 64) const {
    int16_t codes[64];
    const int n = sheet_art_calls().menu_text_to_glyphs(s, codes, std::min(max, 64));
    return n > 0 ? static_cast<int>(glyph_run_width_jp(image, image_size, reinterpret_cast<const uint16_t*>(codes), n))
                 : 0;
  }
  int name(const SheetName& n, int x, int y) const { return static_cast<int>(paint_sheet_text_jp(painter, n, x, y)); }
  // The unit's own name: its glyph codes as a run.
  int unit_name(const UnitSheet& sheet, int x, int y) const {
    const auto* codes = reinterpret_cast<const uint16_t*>(sheet.name_glyphs);
    // The clamp makes a negative count an empty name and reads at most 16 codes.
    const int count = std::clamp<int>(sheet.name_glyph_count, 0, 16);
    paint_glyph_run_jp(painter, codes, count, x, y);
    return static_cast<int>(glyph_run_width_jp(image, image_size, codes, count));
  }
  void dashes(int x, int y) const { paint_glyph_run_jp(painter, kDashPair, 2, x, y); }
#else
  // The fourth argument is ignored in this release, where paint_menu_text has its own limit of 64
  // glyphs. It is there so that the shared painters below can pass a bound in both releases.
  int text(const char* s, int x, int y, int = 64) const { return paint_menu_text(painter, s, x, y); }
  int width(const char* s, int = 64) const { return menu_text_width(painter, s); }
  int name(const SheetName& n, int x, int y) const { return paint_name_glyphs(painter, n, x, y); }
  int unit_name(const UnitSheet& sheet, int x, int y) const {
    const int count = std::clamp<int>(sheet.name_glyph_count, 0, 16);
    paint_glyphs(painter, sheet.name_glyphs, count, x, y);
    return glyphs_width(painter, sheet.name_glyphs, count);
  }
  void dashes(int x, int y) const { paint_glyphs(painter, kDashPair, 2, x, y); }
#endif
  // x is the right edge. The result is the number's left edge, from which the callers place
  // "Need".
  int amount(int x, int y, int32_t value) {
    return paint_price_tag(painter, canvas.data(), image, image_size, x, y, value);
  }
  // A columns x 3 tile backdrop of the menu art at (x, y); transparent
  // pixels leave the panel.
  void backdrop(int columns, int x, int y, int style) {
    // Starts at zero, so a pixel that the menu art doesn't write has alpha 0 and is skipped by the
    // p >> 24 test below.
    std::vector<uint32_t> tiles(static_cast<size_t>(columns) * 8 * 24, 0);
    shop_panel_calls().menu_art_backdrop(tiles.data(), columns, 3, style);
    for (int r = 0; r < 24; ++r)
      for (int c = 0; c < columns * 8; ++c) {
        const uint32_t p = tiles[static_cast<size_t>(r) * columns * 8 + c];
        if (p >> 24) plot(painter, x + c, y + r, p);
      }
  }
  // Copies from the top row down at the full page width, so dest needs rows * kPageWidth pixels in
  // the same row layout.
  void copy_to(PageCanvas* dest, int rows) const {
    std::memcpy(dest, canvas.data(), sizeof(PageCanvas) * kPageWidth * rows);
  }
};

// snprintf returns the length of the text, so 1250 gives 4; a minus sign would count as a
// character too.
int digit_count(int32_t value) {
  char text[16];
  return std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
}

// Paints Yes and No with the pressed one in backdrop style 1 and its label moved one pixel right
// and down. pressed is compared with the button ids here, and with slot numbers in the slot lists.
void buttons(Panel& panel, const ShopPanelBoxes& boxes, int text_y, int pressed, int max_codes) {
  const struct {
    const ShopBox& box;
    int id;
    const char* label;
  } list[2] = {{boxes.yes, kShopYes, "Yes"}, {boxes.no, kShopNo, "No"}};
  for (const auto& b : list) {
    const int p = pressed == b.id ? 1 : 0;
    panel.backdrop(9, b.box.x0, b.box.y0, p);
    // 72 is the width of the backdrop, 9 tiles of 8 pixels. A label 20 pixels wide starts (72 -
    // 20) / 2 = 26 pixels into the box.
    panel.text(b.label, (72 - panel.width(b.label, max_codes)) / 2 + b.box.x0 + p, text_y + p, max_codes);
  }
}

// The equipment panel's comparison: seven differences and the speed block.
void comparison(Panel& panel, const UnitSheet& sheet, const UnitSheet& preview) {
  const PagePainter& painter = panel.painter;
  const struct {
    int tiles[3], count, x, y;
  } labels[7] = {{{360, 361, 362}, 3, 16, 48}, {{363, 364, 362}, 3, 16, 56}, {{365, 366, 362}, 3, 16, 64},
                 {{231, 232}, 2, 80, 56},      {{233, 234}, 2, 80, 64},      {{235, 236}, 2, 136, 56},
                 {{237, 238}, 2, 136, 64}};
  for (const auto& l : labels)
    for (int k = 0; k < l.count; ++k) paint_tile(painter, l.x + 8 * k, l.y, l.tiles[k], 12);
  // Rows 6..8 are tile rows and match the labels' pixel rows 48..64, so a label and its field have
  // to be moved together.
  const struct {
    int32_t UnitSheet::* field;
    int column, row;
  } fields[7] = {{&UnitSheet::total_str, 8, 6}, {&UnitSheet::total_int, 8, 7},  {&UnitSheet::total_agi, 8, 8},
                 {&UnitSheet::atk_melee, 15, 7}, {&UnitSheet::atk_magic, 15, 8}, {&UnitSheet::def, 22, 7},
                 {&UnitSheet::mdef, 22, 8}};
  // Preview minus current, so a gain is positive: 12 against 10 gives 2.
  for (const auto& f : fields) paint_signed_number(painter, f.column, f.row, preview.*f.field - sheet.*f.field);

  const int32_t v = preview.speed, c = sheet.speed;
  // A negative preview speed leaves out the whole speed block; the seven differences above are
  // already painted.
  if (v < 0) return;
  for (int k = 0; k < 3; ++k) paint_tile(painter, 200 + 8 * k, 56, 348 + k, 4);
  // Speed is shown in tenths, with the point between tens and ones: 125 reads 12.5 and 85 reads
  // 8.5. The tens digit is painted even when 0, so 5 reads 0.5.
  const int hundreds = (v / 100) % 10, tens = (v / 10) % 10, ones = v % 10;
  const int palette = v < c ? 7 : v > c ? 6 : 4;
  // A digit is two tiles, one above the other, and the pairs follow each other from tile 66: digit
  // 3 takes tiles 72 and 73.
  const auto digit = [&](int d, int x) {
    paint_tile(painter, x, 56, 66 + 2 * d, palette);
    paint_tile(painter, x, 64, 67 + 2 * d, palette);
  };
  // This digit lands on the third label tile, also at x 216, so the label has to be painted first.
  if (hundreds != 0) digit(hundreds, 216);
  digit(tens, 224);
  digit(ones, 232);
  // The decimal point: a 3 x 3 dot in rows 4..6 of an 8 x 8 tile.
  static constexpr uint8_t kPoint[32] = {0, 0, 0, 0, 0,    0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0,
                                         0x40, 0x41, 0, 0, 0x10, 0x13, 0, 0, 0x40, 0x41, 0, 0, 0, 0, 0, 0};
  const uint32_t* point_palette = painter.art->bank2 + 16;
  // The point's 8-pixel cell starts at x 229 and overlaps the cells of the tens (224) and the ones
  // (232), so it is painted after both. Its colours stay the same for a gain or a loss.
  paint_cells(painter, kPoint, 8, 229, 64, [point_palette](uint32_t i) { return point_palette[i]; });
  // Equal speeds have no difference to show, and a negative current speed gives nothing to compare
  // with. Past this line both values are at least 0, so neither the subtraction nor the negation
  // can overflow.
  if (v == c || c < 0) return;
  const int32_t d = v - c;
  const uint32_t magnitude = static_cast<uint32_t>(d < 0 ? -d : d);
  const uint32_t sign = d < 0 ? kLossColour : kGainColour;
  // The difference stands left of the speed and moves 8 pixels further left when a hundreds digit
  // takes x 216. From 95 to 110 the difference is 15: f is 208, the 5 goes there, the dot at
  // 206..207, and the 1 is painted from 197 with the sign.
  const int f = hundreds != 0 ? 208 : 216;
  paint_digits(painter, f, 64, magnitude % 10, sign, 0);
  for (int y = 68; y <= 69; ++y)
    for (int x = f - 2; x <= f - 1; ++x) plot(painter, x, y, sign);
  paint_digits(painter, f - 11, 64, magnitude / 10, sign, d < 0 ? -1 : 1);
}

void equip_shop(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                bool from_stock, int pressed, const UnitSheet* preview, PageCanvas* dest) {
  Panel panel(dest);
  if (!panel.ok) return;
  PagePainter& painter = panel.painter;
  paint_page_frame(painter, 14);
  SheetName name;
  // The name is cleared before the look-up, so whatever item_name_text leaves unset has a known
  // value.
  clear_sheet_name(&name);
  name.plate_ref = -1;
  shop_panel_calls().item_name_text(item, &name);
  const int32_t price = shop_panel_calls().item_price(item);

  paint_item_icon(painter, item, 12, 10);
  panel.name(name, 32, 10);

  // Stage 2 is the confirmation with Yes and No. Any other stage lists the four slots to pick
  // from, and there slot and preview are not used.
  if (stage != 2) {
    if (from_stock) {
      panel.text("In stock", 236 - panel.width("In stock", 32), 10, 32);
    } else {
      const int left = panel.amount(236, 10, price);
      if (!affordable) panel.text("Need", left - 34, 10);
    }
    for (int s = 0; s < 4; ++s) {
      const ShopBox& box = kEquipShopBoxes.slots[s];
      int p = 0;
      // A slot gets a backdrop and reacts to a press just when the item is affordable and fits
      // there; otherwise it is tinted. This holds for stock items too, so the caller must pass
      // affordable as true for them.
      if (affordable && shop_panel_calls().can_equip(unit, s, item)) {
        p = pressed == s ? 1 : 0;
        panel.backdrop(13, box.x0, box.y0, p);
      } else {
        painter.tint = 1;
      }
      const int x0 = box.x0 + 8 + p, y0 = box.y0 + 4 + p;
      // equip_id tells whether the slot is filled, while the icon comes from equip_base_id.
      if (sheet.equip_id[s] != 0) {
        paint_item_icon(painter, sheet.equip_base_id[s], x0, y0);
        panel.name(sheet.equip_name[s], x0 + 20, y0);
      } else {
        panel.dashes(x0 + 20, y0);
      }
      // The painter is shared by all slots, so a tint left on would dim the next one.
      painter.tint = 0;
    }
    panel.copy_to(dest, kEquipShopBoxes.height);
    return;
  }

  if (from_stock) {
    panel.text("From your stock", 124, 10);
  } else {
    const int w = panel.text("Buy for", 124, 10);
    // amount() aligns to the right, so the right edge grows by 8 pixels a digit to keep the start
    // steady. A price of 1250 ends at 186 + w and, at that digit width, starts at 154 + w, 30
    // pixels after the words.
    panel.amount(154 + w + 8 * digit_count(price), 10, price);
  }
  int listed[4], list_count = 0;
  // An item of kind 2 pushes out the filled slots of kinds 1 and 2 as well as the chosen slot.
  // Aimed at slot 0 with a kind 1 item in slot 1, it lists both if slot 0 is filled. The list runs
  // in slot order, and an empty slot (k of 0 or less) is never listed.
  const bool displaces = shop_panel_calls().item_kind(item) == 2;
  for (int s = 0; s < 4; ++s) {
    const int k = shop_panel_calls().unit_equip_kind(unit, s);
    if (k > 0 && (s == slot || (displaces && (k == 1 || k == 2)))) listed[list_count++] = s;
  }
  if (list_count == 0) {
    // The sentence is laid out from left to right, each part starting from the painted width of
    // the one before. A unit name 40 pixels wide ends at 52, so the verb starts at 56.
    const int a = 16 + panel.unit_name(sheet, 12, 30);
    const int w = panel.text("will equip", a, 30);
    paint_item_icon(painter, item, a + w + 4, 30);
    const int end = a + w + 22 + panel.name(name, a + w + 22, 30);
    panel.text(".", end, 30);
  } else {
    int x;
    if (list_count == 1) {
      const int a = 16 + panel.unit_name(sheet, 12, 30);
      x = a + panel.text("will replace", a, 30) + 4;
    } else {
      // With two or more items the unit's name is dropped and the list starts near the left
      // margin.
      x = 12 + panel.text("Replaces", 12, 30) + 4;
    }
    for (int k = 0; k < list_count; ++k) {
      const int s = listed[k];
      paint_item_icon(painter, sheet.equip_base_id[s], x, 30);
      const int end = x + 17 + panel.name(sheet.equip_name[s], x + 17, 30);
      if (k + 1 < list_count) {
        x = end + panel.text(",", end, 30, 64) + 4;
      } else {
        panel.text(".", end, 30);
      }
    }
  }
  if (preview) comparison(panel, sheet, *preview);
  buttons(panel, kEquipShopBoxes, 90, pressed, 8);
  panel.copy_to(dest, kEquipShopBoxes.height);
}

void spell_shop(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                bool from_stock, int pressed, PageCanvas* dest) {
  Panel panel(dest);
  if (!panel.ok) return;
  PagePainter& painter = panel.painter;
  paint_page_frame(painter, 10);
  SheetName name;
  clear_sheet_name(&name);
  name.plate_ref = -1;
  shop_panel_calls().talent_name_text(talent, &name);
  const uint32_t category = shop_panel_calls().talent_category(talent);
  const uint32_t subcategory = shop_panel_calls().talent_subcategory(talent);
  const int32_t price = shop_panel_calls().talent_price(talent);

  // The title sits two pixels higher above the slot list than in the confirmation, where it shares
  // row 10 with the price text.
  const int title_y = stage == 2 ? 10 : 8;
  paint_kind_icon(painter, 12, title_y, talent, category, subcategory);
  panel.name(name, 28, title_y);

  if (stage != 2) {
    if (from_stock) {
      panel.text("In stock", 236 - panel.width("In stock"), 8, 64);
    } else {
      const int left = panel.amount(236, 8, price);
      // Uses the measured width, so the word ends 6 pixels before the number's left edge.
      if (!affordable) panel.text("Need", left - panel.width("Need") - 6, 8, 64);
    }
    for (int s = 0; s < 4; ++s) {
      const ShopBox& box = kSpellShopBoxes.slots[s];
      int p = 0;
      if (affordable && shop_panel_calls().can_learn_in_slot(unit, s, talent)) {
        p = pressed == s ? 1 : 0;
        panel.backdrop(13, box.x0, box.y0, p);
      } else {
        painter.tint = 1;
      }
      const int x0 = box.x0 + 8 + p, y0 = box.y0 + 4 + p;
      // Above 0 is a talent, 0 an empty slot with dashes alone, and below 0 a slot with the icon
      // for "none" before the dashes.
      const int t = sheet.talent_id[s];
      if (t > 0) {
        paint_kind_icon(painter, x0, y0, t, static_cast<uint32_t>(sheet.talent_category[s]),
                        static_cast<uint32_t>(sheet.talent_subcategory[s]));
        panel.name(sheet.talent_name[s], x0 + 16, y0);
      } else {
        if (t < 0) paint_kind_icon(painter, x0, y0, t, 0, 0);
        panel.dashes(x0 + 16, y0);
      }
      painter.tint = 0;
    }
    panel.copy_to(dest, kSpellShopBoxes.height);
    return;
  }

  if (from_stock) {
    panel.text("From your stock", 112, 10);
  } else {
    const int w = panel.text("Buy for", 112, 10);
    panel.amount(144 + w + 8 * digit_count(price), 10, price);
  }
  const int a = 16 + panel.unit_name(sheet, 12, 28);
  // A slot out of range is treated as an empty one.
  const int t = slot >= 0 && slot <= 3 ? sheet.talent_id[slot] : 0;
  // Zero and negative ids both read "will learn", as there is no talent to replace. The other
  // branch needs t above 0, which only a slot in 0..3 can give, so its reads by slot stay in
  // range.
  if (t < 1) {
    const int w = panel.text("will learn", a, 28);
    paint_kind_icon(painter, a + w + 4, 28, talent, category, subcategory);
    const int end = a + w + 20 + panel.name(name, a + w + 20, 28);
    panel.text(".", end, 28);
  } else {
    const int w = panel.text("will replace", a, 28);
    paint_kind_icon(painter, a + w + 4, 28, t, static_cast<uint32_t>(sheet.talent_category[slot]),
                    static_cast<uint32_t>(sheet.talent_subcategory[slot]));
    const int end = a + w + 20 + panel.name(sheet.talent_name[slot], a + w + 20, 28);
    panel.text(".", end, 28);
  }
  buttons(panel, kSpellShopBoxes, 54, pressed, 64);
  panel.copy_to(dest, kSpellShopBoxes.height);
}

}  // namespace

#if defined(ASHGROVE_RELEASE_JP)
void paint_equip_shop_jp(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                         bool from_stock, int pressed, const UnitSheet* preview, PageCanvas* dest) {
  // Both releases share the painters above; just the entry names differ, so a change to the
  // arguments has to be made in both branches.
  equip_shop(sheet, unit, item, stage, slot, affordable, from_stock, pressed, preview, dest);
}
void paint_spell_shop_jp(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                         bool from_stock, int pressed, PageCanvas* dest) {
  spell_shop(sheet, unit, talent, stage, slot, affordable, from_stock, pressed, dest);
}
#else
void paint_equip_shop(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                      bool from_stock, int pressed, const UnitSheet* preview, PageCanvas* dest) {
  equip_shop(sheet, unit, item, stage, slot, affordable, from_stock, pressed, preview, dest);
}
void paint_spell_shop(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                      bool from_stock, int pressed, PageCanvas* dest) {
  spell_shop(sheet, unit, talent, stage, slot, affordable, from_stock, pressed, dest);
}
#endif

// The table is built on first use and returned by reference. The painters ask for it again at
// every call, so a replaced entry takes effect at once.
ShopPanelCalls& shop_panel_calls() {
  static ShopPanelCalls calls{.can_equip = zan::can_equip,
                              .can_learn_in_slot = zan::can_learn_in_slot,
                              .unit_equip_kind = zan::unit_equip_kind,
                              .item_kind = zan::item_kind,
                              .item_price = zan::item_price,
                              .talent_price = zan::talent_price,
                              .talent_category = zan::talent_category,
                              .talent_subcategory = zan::talent_subcategory,
                              .item_name_text = zan::item_name_text,
                              .talent_name_text = zan::talent_name_text,
                              .menu_art_backdrop = zan::menu_art_backdrop};
  return calls;
}

}  // namespace zan
