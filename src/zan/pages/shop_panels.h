// The shop page's header panels while a unit is picked for an equipment
// item or a talent: the slot view (the unit's four slots to choose from)
// and the confirmation view (what the purchase does, Yes and No). The box
// table below is the one geometry the painters and the shop page's taps
// share.
#pragma once
#include <cstdint>

#include "zan/data/unit_sheet.h"
#include "zan/pages/page_painter.h"

namespace zan {

// An inclusive pixel box of the panel.
struct ShopBox {
  int x0, y0, x1, y1;
  bool contains(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
// The slot buttons (13 x 3 tiles) and the Yes and No buttons (9 x 3 tiles)
// of one panel, and the rows the panel covers.
struct ShopPanelBoxes {
  ShopBox slots[4];
  ShopBox yes, no;
  int height;
};
inline constexpr int kShopYes = 10, kShopNo = 11;
inline constexpr ShopPanelBoxes kEquipShopBoxes{
    {{16, 36, 119, 59}, {128, 36, 231, 59}, {16, 68, 119, 91}, {128, 68, 231, 91}},
    {40, 86, 111, 109},
    {136, 86, 207, 109},
    120};
inline constexpr ShopPanelBoxes kSpellShopBoxes{
    {{16, 26, 119, 49}, {128, 26, 231, 49}, {16, 52, 119, 75}, {128, 52, 231, 75}},
    {40, 50, 111, 73},
    {136, 50, 207, 73},
    88};

#if defined(ASHGROVE_RELEASE_USA)
// Paints the equipment panel (248 x 120) over the first 120 rows of `dest`.
// stage 2 is the confirmation view; `pressed` is a slot 0..3, kShopYes,
// kShopNo or -1; `preview` (stage 2 only, may be null) is the unit as it
// would be with the item in `slot`. Nothing is painted without the art, a
// cartridge image or `dest`.
void paint_equip_shop(const UnitSheet& sheet, uint32_t unit, int item, int stage, int slot, bool affordable,
                      bool from_stock, int pressed, const UnitSheet* preview, PageCanvas* dest);
// The spell panel (248 x 88) over the first 88 rows of `dest`.
void paint_spell_shop(const UnitSheet& sheet, uint32_t unit, int talent, int stage, int slot, bool affordable,
                      bool from_stock, int pressed, PageCanvas* dest);
#endif

// The panels' calls into the game data and the menu art's backdrop. Filled
// with the real ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct ShopPanelCalls {
  bool (*can_equip)(uint32_t unit, int slot, int item);
  bool (*can_learn_in_slot)(uint32_t unit, int slot, int talent);
  int (*unit_equip_kind)(uint32_t unit, int slot);
  uint8_t (*item_kind)(int id);
  uint16_t (*item_price)(int id);
  uint16_t (*talent_price)(int id);
  uint8_t (*talent_category)(int id);
  uint8_t (*talent_subcategory)(int id);
  void (*item_name_text)(int id, SheetName* name);
  void (*talent_name_text)(int id, SheetName* name);
  bool (*menu_art_backdrop)(uint32_t* dst, int columns, int rows, int style);
};
ShopPanelCalls& shop_panel_calls();

}  // namespace zan
