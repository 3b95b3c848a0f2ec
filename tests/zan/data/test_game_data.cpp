// Game-data readers over a synthetic cartridge (item, talent and class
// rows, name graphics, the fixed strip) and a live console's EWRAM (the
// list menu, money, a unit record), at the release's own addresses.
#include "zan/data/game_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rom_builder.h"
#include "support/runtime_console.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"

namespace {

namespace rel = zan::rel;
using data_test::Rom;

// Checks the item, talent, name and menu readers against rows poked into two memories: a
// zero-filled cartridge image and the EWRAM of a live console. The fixture's helpers turn an id
// and a field into a guest address and lay out a list menu or a unit, and a test then changes
// single bytes and asks the reader again. The menu readers also depend on two globals that
// list_menu_tick updates, so a test must tick or set the idle count before a cursor entry is
// reported. Several tests end by taking away the image or the console to see what the readers
// answer without it.
constexpr uint32_t kImageSize = 0x00710000;
constexpr uint32_t kMenu = 0x02010000;
constexpr uint32_t kStock = 0x02011000;
constexpr uint32_t kUnit = 0x02020000;

// The image is a member and so is published before SetUp runs; the console is made in SetUp and
// dropped in TearDown, ahead of the image. The helpers are public because the case tables call
// them through a GameData pointer, which protected access would refuse.
class GameData : public ::testing::Test {
 public:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    // The idle count is a global that outlives a test. A large value marks the menu as stale, so
    // the cursor readers answer -1 until a tick sees a menu.
    zan::g_list_menu_idle = 0xFFFF;
    zan::g_list_menu_last = -1;
  }
  void TearDown() override { console_.reset(); }

  // The pointer goes straight into the console's memory and must not be used once a test has reset
  // console_.
  uint8_t* ew(uint32_t a) { return &console_->bus->ewram[a - 0x02000000]; }
  void e32(uint32_t a, uint32_t v) {
    for (int k = 0; k < 4; ++k) ew(a)[k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Rows are 36 bytes for items, 64 for talents and 88 for classes. Field 2 of item 9 is therefore
  // 326 bytes into its table, and field 4 of talent 12 is 772 bytes into its own.
  uint32_t item(int id, uint32_t field) { return rel::kItemTable + 36u * id + field; }
  uint32_t talent(int id, uint32_t field) { return rel::kTalentTable + 64u * id + field; }
  uint32_t class_row(int c, uint32_t field) { return rel::kClassTable + 88u * c + field; }

  // An item list of `ids` with the cursor on entry `index` (row 1 + top).
  void menu(std::vector<uint8_t> ids, int index, bool talents = false) {
    e32(rel::kListMenuPointer, kMenu);
    ew(kMenu + zan::ListMenu::kListIndex)[0] = 2;
    // The row and top bytes are written at offset 2 to match the list index 2 set above.
    ew(kMenu + zan::ListMenu::kCursorRow + 2)[0] = 1;
    // The entry under the cursor is row plus top, so index 1 needs top 0. An index of 0 would wrap
    // the byte to 255.
    ew(kMenu + zan::ListMenu::kTopRow + 2)[0] = static_cast<uint8_t>(index - 1);
    ew(kMenu + zan::ListMenu::kEntryCount)[0] = static_cast<uint8_t>(ids.size());
    ew(kMenu + zan::ListMenu::kListKind)[0] = talents ? 1 : 0;
    for (size_t k = 0; k < ids.size(); ++k) {
      ew(kMenu + zan::ListMenu::kEntryIds)[k] = ids[k];
      // 0xFF means the entry has no stock record, so its price counts.
      ew(kMenu + zan::ListMenu::kStockIndex)[k] = 0xFF;
    }
    e32(kMenu + zan::ListMenu::kStockTable, kStock);
  }
  // A unit of class 4 (variant 4): equipment group `equip`, learning group
  // `learn`.
  void unit(uint8_t equip, uint8_t learn) {
    // The class number picks the row whose group bytes are written below. Those bytes belong to
    // the class and not to the unit, so a second call changes the group of the same unit.
    ew(kUnit + zan::UnitRecord::kClassVariant)[0] = 4;
    ew(kUnit + zan::UnitRecord::kClass)[0] = 4;
    rom_.u8(class_row(4, 0x2F), equip);
    rom_.u8(class_row(4, 0x33), learn);
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  // Declared after the console, and its destructor withdraws the image, so no test leaves a
  // pointer to freed bytes behind.
  Rom rom_{kImageSize};
};

#if defined(ASHGROVE_RELEASE_USA)
TEST_F(GameData, NamePlates) {
  // The column count must be 1 to 24 and the plate number 0 to 255; the rows try both sides of
  // these limits.
  struct Case {
    int n;
    uint32_t first_tile, columns;
    int result;
  } cases[] = {{1, 4, 0, 0}, {2, 4, 25, 0}, {3, 4, 24, 24}, {255, 0, 1, 1}, {256, 0, 1, 0}, {-1, 0, 1, 0}};
  for (const Case& c : cases) {
    if (c.n >= 0 && c.n < 256) {
      rom_.u16(rel::kNamePlateRecords + 4 * c.n, c.first_tile);
      rom_.u16(rel::kNamePlateRecords + 4 * c.n + 2, c.columns);
    }
    uint32_t tiles = 7;
    EXPECT_EQ(zan::name_plate_ref(c.n, &tiles), c.result) << c.n;
    // A refused plate leaves the output at 7. An accepted one gives the address of its first tile,
    // for plate 3 that is 4 * 32 = 128 bytes into the tiles.
    EXPECT_EQ(tiles, c.result ? rel::kNamePlateTiles + 32 * c.first_tile : 7u) << c.n;
  }
  uint32_t tiles = 0;
  EXPECT_EQ(zan::name_plate_ref(3, nullptr), 0);
  // Columns that run past the image's end.
  rom_.u16(rel::kNamePlateRecords + 4 * 5, (kImageSize + 0x08000000 - rel::kNamePlateTiles) / 32 - 1);
  rom_.u16(rel::kNamePlateRecords + 4 * 5 + 2, 1);
  EXPECT_EQ(zan::name_plate_ref(5, &tiles), 0);

  // Two columns; column 1's row 3 holds the nibbles 0, 1, 2, 3, 15, 0, 0, 0.
  rom_.u16(rel::kNamePlateRecords + 4 * 6, 100);
  rom_.u16(rel::kNamePlateRecords + 4 * 6 + 2, 2);
  // 100 * 32 reaches the plate's first tile, 64 skips column 0, and 12 skips three rows of four
  // bytes.
  const uint32_t row = rel::kNamePlateTiles + 100 * 32 + 64 + 12;
  rom_.bytes_at(row, {0x10, 0x32, 0x0F, 0x00});
  // The buffer starts nonzero so that the count of lit pixels below also catches pixels the reader
  // failed to clear.
  std::vector<uint32_t> pixels(2 * 8 * 16, 0x12345678);
  int w = 0, h = 0;
  ASSERT_TRUE(zan::name_plate_pixels(6, pixels.data(), &w, &h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  // The low nibble of a byte is the left pixel. Nibbles 1 and 2 come out as half-transparent
  // white, 3 and 15 as opaque white, and 0 as clear.
  const uint32_t expected[8] = {0, 0x88FFFFFF, 0x88FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[3 * 16 + 8 + x], expected[x]) << x;
  int lit = 0;
  for (uint32_t p : pixels) lit += p != 0;
  EXPECT_EQ(lit, 4);  // everything else cleared
  EXPECT_FALSE(zan::name_plate_pixels(6, pixels.data(), &w, nullptr));
  // Plate 1 still has the 0 columns that the loop above gave it.
  EXPECT_FALSE(zan::name_plate_pixels(1, pixels.data(), &w, &h));
}
#else
TEST_F(GameData, NoNamePlatesInThisRelease) {
  uint32_t tiles = 7;
  std::vector<uint32_t> pixels(24 * 8 * 16);
  int w = 0, h = 0;
  EXPECT_EQ(zan::name_plate_ref(3, &tiles), 0);
  EXPECT_EQ(tiles, 7u);
  EXPECT_FALSE(zan::name_plate_pixels(3, pixels.data(), &w, &h));
}
#endif

TEST_F(GameData, FixedStrip) {
  EXPECT_EQ(zan::strip_buffer_bytes(), 3072);
  // Twelve tiles of 8 x 8 side by side make 96 x 8 = 768 pixels, at four bytes each.
  EXPECT_EQ(zan::strip_pixel_count(), 768);
  rom_.u16(rel::kStripPalette + 2 * 1, 0x7FFF);                      // white
  rom_.u16(rel::kStripPalette + 2 * 2, 31 | 16 << 5 | 1 << 10);      // R 31, G 16, B 1
  rom_.bytes_at(rel::kStripTiles[0], {0x21, 0x00, 0x00, 0x00});      // tile 1, row 0: 1, 2
  // Byte 28 starts row 7, and the high nibble of that row's last byte is its rightmost pixel. In
  // tile 12 this is the strip's last pixel, x 95 and y 7.
  rom_.bytes_at(rel::kStripTiles[11] + 28, {0x00, 0x00, 0x00, 0x10});  // tile 12, row 7, pixel 7
  std::vector<uint32_t> pixels(768, 0);
  int w = 0, h = 0;
  ASSERT_TRUE(zan::draw_fixed_strip(pixels.data(), &w, &h));
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
  // Five bits widen to eight by repeating their top bits: 31 gives 0xFF, 16 gives 128 + 4 = 0x84
  // and 1 gives 0x08, with red above green above blue under a full alpha byte.
  EXPECT_EQ(pixels[1], 0xFFFF8408u);
  EXPECT_EQ(pixels[2], 0xFF000000u);  // colour 0 is black here
  EXPECT_EQ(pixels[7 * 96 + 95], 0xFFFFFFFFu);
  EXPECT_FALSE(zan::draw_fixed_strip(nullptr, &w, &h));
  // An image that ends inside the first tile: nothing drawn, the size still
  // reported.
  const uint32_t cut = rel::kStripTiles[0] + 16 - 0x08000000;
  zan::set_rom_image(rom_.bytes.data(), cut);
  std::vector<uint32_t> fresh(768, 5);
  w = h = 0;
  EXPECT_FALSE(zan::draw_fixed_strip(fresh.data(), &w, &h));
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(fresh[0], 5u);
  zan::set_rom_image(nullptr, 0);
  EXPECT_FALSE(zan::draw_fixed_strip(fresh.data(), &w, &h));
}

TEST_F(GameData, ItemAndTalentRows) {
  rom_.u16(item(9, 2), 1500);
  rom_.u8(item(9, 8), 4);
  // Item 200 gets a nonzero kind so that the 0 expected below can come from the id limit and not
  // from an empty row.
  rom_.u8(item(200, 8), 3);
  rom_.u16(talent(12, 4), 800);
  rom_.u8(talent(12, 2), 11);
  rom_.u8(talent(12, 8), 6);
  EXPECT_EQ(zan::item_price(9), 1500);
  EXPECT_EQ(zan::item_kind(9), 4);
  EXPECT_EQ(zan::item_kind(200), 0);  // kinds only for 1..199
  EXPECT_EQ(zan::item_kind(0), 0);
  EXPECT_EQ(zan::talent_price(12), 800);
  EXPECT_EQ(zan::talent_category(12), 11);
  EXPECT_EQ(zan::talent_subcategory(12), 6);
  // Rows past the image read 0.
  EXPECT_EQ(zan::item_price(0x7FFFFFF), 0);
  zan::set_rom_image(nullptr, 0);
  EXPECT_EQ(zan::item_price(9), 0);
  EXPECT_EQ(zan::talent_category(12), 0);
}

TEST_F(GameData, NamesOfItemsAndTalents) {
  // The first halfword of a row is an index into the name table, 4 for the item and 5 for the
  // talent.
  rom_.u16(item(9, 0), 4);
  rom_.u16(talent(12, 0), 5);
#if defined(ASHGROVE_RELEASE_USA)
  // This release's name table holds 4-byte pointers, so name 4 is at offset 16. The text it points
  // to is one byte per letter, ended by 0xFF.
  rom_.u32(rel::kNameTable + 16, 0x08100000);
  rom_.bytes_at(0x08100000, {1, 0xFF});
  rom_.u32(rel::kNameTable + 20, 0x08100010);
  rom_.bytes_at(0x08100010, {2, 0xFF});
#else
  // Here the names lie in the table itself, 16 bytes apart and one halfword per letter. The zeros
  // after the first letter add nothing to the text.
  rom_.halves_at(rel::kNameTable + 16 * 4, {186});
  rom_.halves_at(rel::kNameTable + 16 * 5, {187});
#endif
  zan::SheetName name;
  zan::item_name_text(9, &name);
  EXPECT_STREQ(name.text, "B");
  zan::talent_name_text(12, &name);
  EXPECT_STREQ(name.text, "C");
  zan::talent_name_text(0, &name);  // id 0: the record is left alone
  EXPECT_STREQ(name.text, "C");
  // Nothing to compare: the call has to return without writing through the null pointer.
  zan::item_name_text(9, nullptr);
}

TEST_F(GameData, ListMenuLiveness) {
  menu({7, 8, 9}, 1);
  EXPECT_EQ(zan::cursor_item_id(), -1);  // before the first tick
  zan::list_menu_tick();                 // the first tick seeing the menu
  EXPECT_EQ(zan::g_list_menu_idle, 0u);
  EXPECT_EQ(zan::cursor_item_id(), 8);
  // Up to an idle count of 3 the menu still counts as open, and at 4 its entry is gone.
  for (int k = 0; k < 3; ++k) zan::list_menu_tick();  // unchanged: 1, 2, 3
  EXPECT_EQ(zan::cursor_item_id(), 8);
  zan::list_menu_tick();  // the fourth unchanged one
  EXPECT_EQ(zan::cursor_item_id(), -1);
  // A changed liveness byte sets the idle count back to 0 at the next tick, which brings the entry
  // back at once.
  ew(kMenu + zan::ListMenu::kLiveness)[0] = 1;
  zan::list_menu_tick();
  EXPECT_EQ(zan::cursor_item_id(), 8);
  // No menu: the count keeps rising and the last value is none.
  e32(rel::kListMenuPointer, 0x02040000 - 0x49F);
  zan::list_menu_tick();
  zan::list_menu_tick();
  // The tick before the pointer changed had set the count to 0, and the two since then raised it
  // to 2.
  EXPECT_EQ(zan::g_list_menu_idle, 2u);
  EXPECT_EQ(zan::g_list_menu_last, -1);
  // Without a console nothing changes.
  console_.reset();
  zan::list_menu_tick();
  EXPECT_EQ(zan::g_list_menu_idle, 2u);
  EXPECT_EQ(zan::cursor_item_id(), -1);
}

TEST_F(GameData, CursorEntry) {
  // Each change is made to a menu that would otherwise report id 8, so the expected -1 has one
  // cause. The list kind decides which of the two readers may answer; the other gives -1 for the
  // same entry.
  struct Case {
    const char* what;
    void (*change)(GameData*);
    int item, talent;
  } cases[] = {
      {"a good item list", [](GameData*) {}, 8, -1},
      {"a talent list", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kListKind)[0] = 3; }, -1, 8},
      {"count 0", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kEntryCount)[0] = 0; }, -1, -1},
      {"count 129", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kEntryCount)[0] = 129; }, -1, -1},
      {"list 8", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kListIndex)[0] = 8; }, -1, -1},
      {"row + top = count", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kTopRow + 2)[0] = 2; }, -1, -1},
      {"entry id 0", [](GameData* t) { t->ew(kMenu + zan::ListMenu::kEntryIds + 1)[0] = 0; }, -1, -1},
      {"menu beyond EWRAM", [](GameData* t) { t->e32(rel::kListMenuPointer, 0x0203FB61); }, -1, -1},
  };
  for (const Case& c : cases) {
    // Laying the menu out again undoes the previous case, including a moved menu pointer.
    menu({7, 8, 9}, 1);
    c.change(this);
    // Set by hand instead of ticking, so that liveness cannot be what makes a case fail.
    zan::g_list_menu_idle = 0;
    EXPECT_EQ(zan::cursor_item_id(), c.item) << c.what;
    EXPECT_EQ(zan::cursor_talent_id(), c.talent) << c.what;
  }
}

TEST_F(GameData, StockAndMoney) {
  // Id 8 is priced both as an item and as a talent, one apart, so that money of 300 covers the
  // first and just misses the second.
  rom_.u16(item(8, 2), 300);
  rom_.u16(talent(8, 4), 301);
  menu({7, 8, 9}, 1);
  zan::list_menu_tick();
  e32(rel::kPartyMoney, 300);
  EXPECT_EQ(zan::party_money(), 300u);
  EXPECT_FALSE(zan::cursor_entry_from_stock());  // stock index 0xFF
  EXPECT_TRUE(zan::item_affordable(8));          // money equal to the price
  EXPECT_FALSE(zan::talent_affordable(8));
  // Stock records are four bytes, so index 3 is at offset 12. With a total of 2 and 1 taken one
  // copy is left; with 2 taken the entry no longer comes from the stock.
  ew(kMenu + zan::ListMenu::kStockIndex + 1)[0] = 3;
  ew(kStock + 12 + 1)[0] = 2;  // total 2
  ew(kStock + 12 + 2)[0] = 1;  // taken 1
  EXPECT_TRUE(zan::cursor_entry_from_stock());
  EXPECT_TRUE(zan::talent_affordable(8));  // from the stock: no price paid
  ew(kStock + 12 + 2)[0] = 2;
  EXPECT_FALSE(zan::cursor_entry_from_stock());
  // 0x0203FFF8 + 12 is 0x02040004, so the table starts inside EWRAM but the record lies past its
  // end.
  e32(kMenu + zan::ListMenu::kStockTable, 0x0203FFF8);  // record 3 past EWRAM
  EXPECT_FALSE(zan::cursor_entry_from_stock());
  zan::set_rom_image(nullptr, 0);
  EXPECT_TRUE(zan::talent_affordable(8));  // no price to compare
  console_.reset();
  EXPECT_EQ(zan::party_money(), 0u);
}

TEST_F(GameData, LearnRules) {
  unit(0, 5);
  rom_.u8(talent(20, 2), 7);  // unrestricted
  rom_.u8(talent(21, 2), 11);
  // The halfword at 0x20 has one bit for each learning group. The unit is in group 5, so talent 21
  // fits it and talent 22, with bit 6, does not.
  rom_.u16(talent(21, 0x20), 1u << 5);
  rom_.u8(talent(21, 0x1D), 0x04);  // bit 2 only
  rom_.u8(talent(22, 2), 3);
  rom_.u16(talent(22, 0x20), 1u << 6);
  EXPECT_TRUE(zan::can_learn(kUnit, 20));
  EXPECT_TRUE(zan::can_learn(kUnit, 21));
  EXPECT_FALSE(zan::can_learn(kUnit, 22));  // not this learning group
  ew(rel::kLearnGateByte)[0] = 3;
  EXPECT_TRUE(zan::can_learn(kUnit, 21));
  // The gate value 4 shuts out talent 21, which 3 did not, while talent 20 stays learnable because
  // its category is unrestricted.
  ew(rel::kLearnGateByte)[0] = 4;
  EXPECT_FALSE(zan::can_learn(kUnit, 21));
  EXPECT_TRUE(zan::can_learn(kUnit, 20));
  EXPECT_FALSE(zan::can_learn(kUnit, 0));
  EXPECT_FALSE(zan::can_learn(kUnit, 255));
  // Only 96 bytes are left from this address, and a unit record takes 104.
  EXPECT_FALSE(zan::can_learn(0x0203FFA0, 20));  // record past EWRAM
  rom_.u8(class_row(4, 0x33), 16);
  EXPECT_FALSE(zan::can_learn(kUnit, 21));

  // Slots: 0 empty, 1 unusable, 2 holds 21 (restricted), 3 holds 20.
  const uint8_t slots[4] = {0, 0xFF, 21, 20};
  for (int k = 0; k < 4; ++k) ew(kUnit + zan::UnitRecord::kTalents + k)[0] = slots[k];
  // The slot check looks at the slot and not at whether the unit can learn the talent: can_learn
  // has just refused 21, yet the empty slot 0 takes it. A held talent of category 11 may be
  // replaced by a different one, one of category 7 may not. Slot 2 takes 20 although slot 3
  // already holds it.
  struct Case {
    int slot, talent;
    bool ok;
  } cases[] = {{0, 0, true}, {0, 21, true}, {1, 0, false}, {2, 21, false}, {2, 20, true},
               {3, 21, false}, {4, 20, false}, {-1, 20, false}};
  for (const Case& c : cases)
    EXPECT_EQ(zan::can_learn_in_slot(kUnit, c.slot, c.talent), c.ok) << c.slot << " " << c.talent;
  EXPECT_TRUE(zan::unit_has_learn_slot(kUnit));
  ew(kUnit + zan::UnitRecord::kTalents)[0] = 0xFF;
  EXPECT_TRUE(zan::unit_has_learn_slot(kUnit));  // slot 2's category
  // Now two slots are unusable and two hold the unrestricted talent 20, so none is left to learn
  // into.
  ew(kUnit + zan::UnitRecord::kTalents + 2)[0] = 20;
  EXPECT_FALSE(zan::unit_has_learn_slot(kUnit));
}

TEST_F(GameData, EquipKinds) {
  unit(0, 0);
  for (int id = 1; id <= 6; ++id) rom_.u8(item(id, 8), id);  // item k has kind k
  // Items 7 and 8 repeat kinds 1 and 3, so that a clash of kinds can be tried with two different
  // ids.
  rom_.u8(item(7, 8), 1);
  rom_.u8(item(8, 8), 3);
  // Unique items 200 (base 0), 201 (base 200) and 202 (base 2), army bank.
  const uint32_t army = zan::unique_item_address(200, false), battle = zan::unique_item_address(202, true);
  ew(army + 28 * 1 + zan::UniqueItem::kBaseItem)[0] = 200;
  ew(army + 28 * 2 + zan::UniqueItem::kBaseItem)[0] = 2;
  ew(battle + zan::UniqueItem::kBaseItem)[0] = 5;
  // A unique item takes the kind of its base item: 202 gives 2 in the army bank and 5 in the
  // battle bank. Base 0 gives kind 0, and a base that is itself unique, as for 201, gives -1.
  struct KindCase {
    uint8_t id;
    bool battle_bank;
    int kind;
  } kinds[] = {{0, false, 0}, {3, false, 3}, {200, false, 0}, {201, false, -1}, {202, false, 2}, {202, true, 5}};
  for (const KindCase& c : kinds) {
    ew(kUnit + zan::UnitRecord::kEquipment)[0] = c.id;
    // Flag 0x20 in the unit record selects the battle bank.
    ew(kUnit + zan::UnitRecord::kFlags)[0] = c.battle_bank ? 0x20 : 0;
    EXPECT_EQ(zan::unit_equip_kind(kUnit, 0), c.kind) << int{c.id};
  }
  // Equipment slots run from 0 to 3, and the record on the next line starts below EWRAM.
  EXPECT_EQ(zan::unit_equip_kind(kUnit, 4), -1);
  EXPECT_EQ(zan::unit_equip_kind(0x01FFFFF0, 0), -1);

  // can_equip into slot 3, the others holding `held`.
  struct EquipCase {
    uint8_t held[3];
    int item;
    bool ok;
  } equips[] = {
      {{1, 0, 0}, 7, true},    // a second kind-1 item beside one
      {{1, 7, 0}, 1, false},   // beside two
      {{2, 0, 0}, 1, false},   // beside a kind-2 item
      {{1, 7, 0}, 2, true},    // a kind-2 item beside kind-1 items
      {{3, 0, 0}, 8, false},   // a second kind-3 item
      {{5, 5, 0}, 5, true},    // kind 5 repeats
      {{4, 0, 0}, 6, true},
      {{6, 0, 0}, 6, false},
      {{0, 0, 0}, 200, false},  // no unique items
  };
  for (const EquipCase& c : equips) {
    for (int k = 0; k < 3; ++k) ew(kUnit + zan::UnitRecord::kEquipment + k)[0] = c.held[k];
    // Slot 3 is emptied so that the item already in it cannot decide the answer.
    ew(kUnit + zan::UnitRecord::kEquipment + 3)[0] = 0;
    EXPECT_EQ(zan::can_equip(kUnit, 3, c.item), c.ok) << int{c.held[0]} << int{c.held[1]} << " " << c.item;
  }
  ew(kUnit + zan::UnitRecord::kEquipment + 3)[0] = 4;
  for (int k = 0; k < 3; ++k) ew(kUnit + zan::UnitRecord::kEquipment + k)[0] = 0;
  EXPECT_FALSE(zan::can_equip(kUnit, 3, 4));  // the slot holds it already
  EXPECT_FALSE(zan::can_equip(kUnit, 2, 4));  // nor beside it
  EXPECT_TRUE(zan::can_equip(kUnit, 2, 3));
  EXPECT_FALSE(zan::can_equip(kUnit, 4, 3));
  zan::set_rom_image(nullptr, 0);
  // Without an image the kinds cannot be read, and the call that succeeded above is refused.
  EXPECT_FALSE(zan::can_equip(kUnit, 2, 3));
}

TEST_F(GameData, ItemsByEquipmentGroup) {
  for (int id = 1; id <= 6; ++id) rom_.u8(item(id, 8), id);
  rom_.u8(item(122, 8), 3);
  rom_.u8(item(9, 8), 7);
  // Group 2 takes kind 5 but not kind 1, and group 3 takes kind 5 but not kind 6. Item 122 also
  // depends on the unit's status variant: 2 passes and 1 does not. Kind 7, id 0 and the unique id
  // 200 are refused for group 0.
  struct Case {
    uint8_t group;
    int item;
    uint8_t variant;
    bool ok;
  } cases[] = {{0, 1, 0, true},   {2, 5, 0, true},   {2, 1, 0, false}, {3, 6, 0, false},
               {3, 5, 0, true},   {0, 122, 2, true}, {0, 122, 1, false}, {0, 9, 0, false},
               {0, 0, 0, false},  {0, 200, 0, false}};
  for (const Case& c : cases) {
    unit(c.group, 0);
    // Written for every case, so the variant 2 that lets item 122 through does not carry over to
    // the next one.
    ew(kUnit + zan::UnitRecord::kStatusVariant)[0] = c.variant;
    EXPECT_EQ(zan::unit_may_use_item(kUnit, c.item), c.ok) << int{c.group} << " " << c.item;
  }
}

}  // namespace
