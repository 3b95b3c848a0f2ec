// The unit list: the taps on its model, the battle list builder on a fake
// console with synthetic list art, and the roster and shop painter with a
// rows painter that keeps the real one's geometry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "runtime/scoped_calls.h"
#include "unit_list_fixture.h"
#include "zan/data/unit_list.h"

namespace list_test {
// One object holds both what the doubles answer and what they record: a test sets fields such as
// item or prep before a call and reads lists such as buys after it.
Doubles g;
}

using list_test::g;

namespace {
int cursor_item_id_double() { return g.item; }
int cursor_talent_id_double() { return g.talent; }
bool item_affordable_double(int) { return g.item_affordable; }
bool talent_affordable_double(int) { return g.talent_affordable; }
// Bit n of equip_slots allows slot n: 0xD is binary 1101, so slots 0, 2 and 3 accept and slot 1
// refuses. learn_slots works the same way for talents.
bool can_equip_double(uint32_t, int slot, int) { return (g.equip_slots >> slot) & 1; }
bool can_learn_in_slot_double(uint32_t, int slot, int) { return (g.learn_slots >> slot) & 1; }
void shop_buy_start_double(uint32_t unit, int slot, int item, bool equipment) {
  g.buys.emplace_back(unit, slot, item, equipment);
}
void request_cursor_to_unit_double(int slot) { g.cursor_requests.push_back(slot); }
void request_status_unit_double(uint32_t unit) { g.status_requests.push_back(unit); }
void menu_sound_select_double() { ++g.selects; }
void menu_sound_back_double() { ++g.backs; }
uint8_t item_kind_double(int) { return static_cast<uint8_t>(g.kind); }
// cannot_use is keyed by unit alone and serves the item rule and the talent rule alike, so a unit
// in it is refused on both shop pages.
bool unit_may_use_item_double(uint32_t unit, int) { return !g.cannot_use.count(unit); }
bool can_learn_double(uint32_t unit, int) { return !g.cannot_use.count(unit); }
bool unit_has_learn_slot_double(uint32_t) { return true; }
uint32_t party_money_double() { return g.money; }
bool cursor_entry_from_stock_double() { return g.from_stock; }
// Returning false means there is no help text, so the shop header stays black. The recorded ids
// show which cursor item the painter really adopted, which the tracking test relies on.
bool item_help_text_double(int item, zan::UnitSheet*) {
  g.help_items.push_back(item);
  return false;
}
bool talent_help_text_double(int talent, zan::UnitSheet*) {
  g.help_talents.push_back(talent);
  return false;
}
uint32_t profile_record_double() { return g.profile; }
bool profile_screen_active_double() { return g.profile_active; }
bool battle_prep_double() { return g.prep; }
bool in_battle_double() { return g.battle; }
bool acting_unit_in_action_double() { return g.in_action; }
// When no cursor is found the outputs are left unwritten, so a caller must look at the result
// before using x and y.
bool cursor_tile_double(int* x, int* y) {
  if (!g.cursor_found) return false;
  *x = g.cursor_x;
  *y = g.cursor_y;
  return true;
}
// Two cells of 124 x 64 pixels fill the 248-pixel width. Each has a 48 x 48 portrait at (8, 8) and
// a plain margin. The colours depend on the unit's record address, so a test can tell from one
// pixel whose cell it sees.
int32_t paint_list_rows_double(const zan::UnitSheet* sheets, int32_t count, uint32_t* canvas, int32_t max_rows) {
  // Counted before the early return, so rows_calls tells whether the list called the painter at
  // all, even with nothing to paint.
  ++g.rows_calls;
  if (!canvas || count <= 0) return 0;
  const int height = list_test::rows_height(count, max_rows);
  std::fill(canvas, canvas + static_cast<size_t>(height) * zan::kPageWidth, 0xFF000000u);
  for (int k = 0; k < count; ++k) {
    const int x0 = (k & 1) * 124, y0 = (k / 2) * 64;
    // A cell that does not fit whole is left out, and so are all after it, since y0 never gets
    // smaller as k grows.
    if (y0 + 64 > height) break;
    const uint32_t unit = sheets[k].record_addr;
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 124; ++c) {
        const bool portrait = c >= 8 && c < 56 && r >= 8 && r < 56;
        canvas[static_cast<size_t>(y0 + r) * zan::kPageWidth + x0 + c] =
            portrait ? list_test::portrait_colour(unit, c - 8, r - 8) : list_test::cell_colour(unit);
      }
  }
  return height;
}
// Records the panel's arguments and draws nothing. Only the presence of a preview sheet is kept,
// as the sheet may be gone once the call returns.
void paint_equip_shop_double(const zan::UnitSheet&, uint32_t unit, int, int stage, int slot, bool, bool, int pressed,
                             const zan::UnitSheet* preview, uint32_t*) {
  ++g.equip_panels;
  g.panel_unit = unit;
  g.panel_stage = stage;
  g.panel_slot = slot;
  g.panel_pressed = pressed;
  g.panel_preview = preview != nullptr;
}
void paint_spell_shop_double(const zan::UnitSheet&, uint32_t unit, int, int stage, int slot, bool, bool, int pressed,
                             uint32_t*) {
  ++g.spell_panels;
  g.panel_unit = unit;
  g.panel_stage = stage;
  g.panel_slot = slot;
  g.panel_pressed = pressed;
}
// Always succeeds, so a panel drawn with a chosen slot can receive a preview; the sheet carries
// the unit's address to identify it.
bool equip_preview_sheet_double(uint32_t unit, int, int, zan::UnitSheet* out) {
  out->valid = 1;
  out->record_addr = unit;
  return true;
}

// Every call the list makes into the game goes to the recording doubles.
const ScopedCalls<zan::UnitListCalls> g_doubles{zan::unit_list_calls(),
                                                {.cursor_item_id = cursor_item_id_double,
                                                 .cursor_talent_id = cursor_talent_id_double,
                                                 .cursor_entry_from_stock = cursor_entry_from_stock_double,
                                                 .party_money = party_money_double,
                                                 .item_affordable = item_affordable_double,
                                                 .talent_affordable = talent_affordable_double,
                                                 .item_kind = item_kind_double,
                                                 .can_equip = can_equip_double,
                                                 .can_learn_in_slot = can_learn_in_slot_double,
                                                 .can_learn = can_learn_double,
                                                 .unit_has_learn_slot = unit_has_learn_slot_double,
                                                 .unit_may_use_item = unit_may_use_item_double,
                                                 .profile_record = profile_record_double,
                                                 .profile_screen_active = profile_screen_active_double,
                                                 .battle_prep = battle_prep_double,
                                                 .in_battle = in_battle_double,
                                                 .acting_unit_in_action = acting_unit_in_action_double,
                                                 .cursor_tile = cursor_tile_double,
                                                 .shop_buy_start = shop_buy_start_double,
                                                 .request_cursor_to_unit = request_cursor_to_unit_double,
                                                 .request_status_unit = request_status_unit_double,
                                                 .menu_sound_select = menu_sound_select_double,
                                                 .menu_sound_back = menu_sound_back_double,
                                                 .item_help_text = item_help_text_double,
                                                 .talent_help_text = talent_help_text_double,
                                                 .equip_preview_sheet = equip_preview_sheet_double,
                                                 .paint_list_rows = paint_list_rows_double,
                                                 .paint_equip_shop = paint_equip_shop_double,
                                                 .paint_spell_shop = paint_spell_shop_double}};
}  // namespace

namespace {

using list_test::ListFixture;

// The tap tests use these as identities: taps return them or hand them on, and the tests put no
// record data behind them.
constexpr uint32_t kA = 0x02003000, kB = 0x02003100;

// ---------------------------------------------------------------- taps

class ListTaps : public ListFixture {
 protected:
  // Replaces the whole published model under the mutex, so a tap sees the slots together with the
  // flags that say how to read them.
  void publish(std::vector<zan::UnitListSlot> slots, bool roster, bool shop) {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_unit_list_slots = std::move(slots);
    zan::g_unit_list_is_roster = roster;
    zan::g_unit_list_shop_screen = shop;
  }
  // A shop grid of `n` units at 0x02004000 + 0x100 k, all eligible but `ineligible`.
  void shop_grid(int n, int ineligible = -1) {
    // publish takes the mutex and gives it back before the lock below. The mutex is not recursive,
    // so calling publish with it held would not work.
    publish({}, true, true);
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_shop_grid.clear();
    for (int k = 0; k < n; ++k) zan::g_shop_grid.push_back({grid_unit(k), k != ineligible});
  }
  static uint32_t grid_unit(int k) { return 0x02004000u + 0x100u * static_cast<uint32_t>(k); }
  // Returns a copy made under the mutex. Do not call it from a scope that already holds the lock.
  static zan::ShopSelection selection() {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    return zan::g_shop_selection;
  }
};

TEST_F(ListTaps, BattleListHitBoxes) {
  // A battle box reaches from x - 2 up to but not including x + 42, and likewise in y: the first
  // unit covers columns 98 to 141 and rows 48 to 91, the second columns 128 to 171 and rows 58 to
  // 101. A hit asks for the cursor by the slot's key and returns the unit.
  publish({{100, 50, 3, kA}, {130, 60, 9, kB}, {10, 150, -1, 0x02003200}}, false, false);
  struct Case {
    float x, y;
    uint32_t unit;
    int request;  // -1 none
  } cases[] = {
      {98, 48, kA, 3},                // (x - 2, y - 2) is inside
      {142, 50, 0, -1},               // x + 42 is outside
      {99.5f, 91.9f, kA, 3},          // the last fraction of the box
      {130, 60, kB, 9},               // both boxes: the later one wins
      {20, 160, 0, -1},               // a painter's box (key -1): nothing
      {300, 300, 0, -1},
  };
  for (const Case& c : cases) {
    g.cursor_requests.clear();
    EXPECT_EQ(zan::unit_list_tap(c.x, c.y), c.unit) << c.x << "," << c.y;
    if (c.request < 0)
      EXPECT_TRUE(g.cursor_requests.empty()) << c.x << "," << c.y;
    else
      EXPECT_EQ(g.cursor_requests, std::vector<int>{c.request}) << c.x << "," << c.y;
  }
}

TEST_F(ListTaps, RosterCellsOpenTheStatusScreen) {
  // Roster boxes are whole 124 x 64 cells without the 2-pixel margin of the battle list. The right
  // cell starts exactly at column 124, and row 64 is already outside both. The key stays -1, and
  // the tap goes by the unit instead.
  publish({{0, 0, -1, kA}, {124, 0, -1, kB}}, true, false);
  EXPECT_EQ(zan::unit_list_tap(124, 63.5f), kB);
  EXPECT_EQ(zan::unit_list_tap(123.9f, 0), kA);
  EXPECT_EQ(zan::unit_list_tap(124, 64), 0u);
  EXPECT_EQ(g.status_requests, (std::vector<uint32_t>{kB, kA}));
  EXPECT_TRUE(g.cursor_requests.empty());
}

TEST_F(ListTaps, ShopGridPicksUnpicksAndResets) {
  g.item = 30;
  shop_grid(10, 3);
  // (130, 170): row (170 - 120) / 48 = 1, column 130 / 48 = 2 -> index 7.
  EXPECT_EQ(zan::unit_list_tap(130, 170), 0u);
  zan::ShopSelection s = selection();
  EXPECT_EQ(s.unit, grid_unit(7));
  EXPECT_EQ(s.stage, 1);
  // Item picks are stored with 4096 added and talent picks as the bare id, so item 5 and talent 5
  // give different keys.
  EXPECT_EQ(s.key, 30 + 4096);
  zan::unit_list_tap(130, 170);  // again: unpicked
  EXPECT_EQ(selection().stage, 0);
  zan::unit_list_tap(130, 170);
  // 240 / 48 is 5, but the grid has columns 0 to 4. With a unit picked, a tap outside the grid's
  // cells drops the pick.
  zan::unit_list_tap(240, 170);  // column 5
  EXPECT_EQ(selection().stage, 0);
  zan::unit_list_tap(150, 121);  // index 3 is not eligible
  EXPECT_EQ(selection().stage, 0);
  // Row (270 - 120) / 48 = 3 and column 0 give index 15, while the grid holds ten units.
  zan::unit_list_tap(10, 270);  // index 15: past the grid
  EXPECT_EQ(selection().stage, 0);
  // The spell page's grid starts at row 88.
  g.talent = 5;
  zan::unit_list_tap(10, 90);
  s = selection();
  EXPECT_EQ(s.unit, grid_unit(0));
  EXPECT_EQ(s.key, 5);
  // No item and no talent under the shop cursor: taps do nothing.
  g.item = g.talent = -1;
  zan::unit_list_tap(10, 90);
  // The earlier pick of unit 0 is still stored: without an item or talent the tap leaves the
  // selection alone instead of resetting it.
  EXPECT_EQ(selection().unit, grid_unit(0));
  EXPECT_TRUE(g.buys.empty());
}

// Walks the panel through its stages: 0 nothing picked, 1 choosing a slot, 2 confirming with Yes
// or No. Only a Yes at stage 2 buys.
TEST_F(ListTaps, PanelStagesOnTheEquipmentPage) {
  g.item = 30;
  shop_grid(5);
  zan::unit_list_tap(60, 130);  // unit 1
  ASSERT_EQ(selection().stage, 1);
  // Unaffordable: every slot button refuses and the pick stays.
  g.item_affordable = false;
  // One point in each of the four slot buttons, the last near the lower right corner of its
  // button.
  for (auto [x, y] : {std::pair{20.f, 40.f}, {130.f, 40.f}, {20.f, 70.f}, {231.f, 91.f}}) {
    EXPECT_EQ(zan::shop_panel_hit(x, y, 0), -1);
    zan::unit_list_tap(x, y);
    EXPECT_EQ(selection().stage, 1) << x << "," << y;
  }
  zan::unit_list_tap(10, 40);  // outside the slot buttons: reset
  EXPECT_EQ(selection().stage, 0);
  // Affordable; slot 1 is refused by the unit's rules.
  g.item_affordable = true;
  g.equip_slots = 0xD;
  zan::unit_list_tap(60, 130);
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    // shop_panel_hit is called with the mutex held, so it must not lock it itself. The scope ends
    // before the next tap and before selection(), which does lock.
    EXPECT_EQ(zan::shop_panel_hit(130, 40, 0), -1);
    EXPECT_EQ(zan::shop_panel_hit(128, 68, 0), 3);
    // Button edges are half-open: 119.9 is still slot 0, while 120 falls in the gap before the
    // right column starts at 128.
    EXPECT_EQ(zan::shop_panel_hit(119.9f, 59.9f, 0), 0);
    EXPECT_EQ(zan::shop_panel_hit(120, 59, 0), -1);
  }
  // A refused slot button keeps stage 1, whereas the tap beside the buttons above went back to
  // stage 0.
  zan::unit_list_tap(130, 40);
  EXPECT_EQ(selection().stage, 1);
  // An accepted slot moves on to the Yes and No question and plays the select sound; nothing is
  // bought yet.
  zan::unit_list_tap(128, 68);
  zan::ShopSelection s = selection();
  EXPECT_EQ(s.stage, 2);
  EXPECT_EQ(s.slot, 3);
  EXPECT_EQ(g.selects, 1);
  // No: back to the slots, the slot kept.
  zan::unit_list_tap(150, 90);
  s = selection();
  EXPECT_EQ(s.stage, 1);
  EXPECT_EQ(s.slot, 3);
  EXPECT_EQ(g.backs, 1);
  zan::unit_list_tap(128, 68);
  // Stage 2: outside Yes and No nothing changes; Yes buys and resets.
  zan::unit_list_tap(120, 90);
  EXPECT_EQ(selection().stage, 2);
  // Yes buys for the picked unit with the stored slot and the plain item id 30, not the key with
  // 4096 added; true marks equipment.
  zan::unit_list_tap(40, 109);
  EXPECT_EQ(g.buys, (std::vector<std::tuple<uint32_t, int, int, bool>>{{grid_unit(1), 3, 30, true}}));
  EXPECT_EQ(selection().stage, 0);
}

TEST_F(ListTaps, SpellPanelBuysTheTalent) {
  g.talent = 44;
  g.learn_slots = 0x4;
  shop_grid(5);
  // The spell grid starts at row 88, so row (100 - 88) / 48 = 0 and column 100 / 48 = 2 give index
  // 2.
  zan::unit_list_tap(100, 100);  // unit 2
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    EXPECT_EQ(zan::shop_panel_hit(20, 30, 44), -1);
    // The talent argument chooses the page's layout: this point is slot 2 here, but lies within
    // slot 0 on the equipment page. With a mask of 0x4 slot 2 alone accepts.
    EXPECT_EQ(zan::shop_panel_hit(20, 52, 44), 2);
  }
  zan::unit_list_tap(20, 52);
  EXPECT_EQ(selection().stage, 2);
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    // At stage 2 the hit codes are 10 for Yes and 11 for No, clear of the slot numbers 0 to 3. Row
    // 73 is the last one of the buttons.
    EXPECT_EQ(zan::shop_panel_hit(40, 50, 44), 10);
    EXPECT_EQ(zan::shop_panel_hit(207, 73, 44), 11);
    EXPECT_EQ(zan::shop_panel_hit(207, 74, 44), -1);
  }
  zan::unit_list_tap(50, 60);
  EXPECT_EQ(g.buys, (std::vector<std::tuple<uint32_t, int, int, bool>>{{grid_unit(2), 2, 44, false}}));
}

// Phases are 0 press, 1 move, 2 release and 3 cancel. The button pressed first stays the followed
// one: moving off it only clears pressed_inside, moving back sets it again, and the purchase waits
// for a release on the button.
TEST_F(ListTaps, TouchFollowsThePressedButton) {
  g.item = 30;
  shop_grid(5);
  // Needs a state with nothing picked, because a tap on a unit that is already picked would unpick
  // it.
  const auto to_stage2 = [&] {
    zan::unit_list_tap(10, 130);
    zan::unit_list_tap(20, 40);
    // A failed ASSERT in a lambda leaves the lambda alone; the test body runs on after it.
    ASSERT_EQ(selection().stage, 2);
  };
  to_stage2();
  EXPECT_TRUE(zan::shop_panel_touch(50, 90, 0));  // press Yes
  EXPECT_TRUE(selection().pressed_inside);
  EXPECT_EQ(selection().pressed_button, 10);
  EXPECT_TRUE(zan::shop_panel_touch(0, 0, 1));  // off
  EXPECT_FALSE(selection().pressed_inside);
  EXPECT_TRUE(zan::shop_panel_touch(60, 95, 1));  // back on
  EXPECT_TRUE(selection().pressed_inside);
  EXPECT_TRUE(g.buys.empty());
  EXPECT_TRUE(zan::shop_panel_touch(60, 95, 2));  // release on Yes
  EXPECT_EQ(g.buys.size(), 1u);
  EXPECT_EQ(selection().stage, 0);
  // A release elsewhere and a cancel end the press without acting.
  for (int phase : {2, 3}) {
    to_stage2();
    EXPECT_TRUE(zan::shop_panel_touch(50, 90, 0));
    // A release at x 150 lands on No, not on the pressed Yes, and must trigger neither. The cancel
    // comes while still on Yes and must not buy either.
    EXPECT_TRUE(zan::shop_panel_touch(phase == 2 ? 150.f : 50.f, 90, phase));
    const zan::ShopSelection s = selection();
    EXPECT_EQ(s.stage, 2) << phase;
    EXPECT_EQ(s.pressed_button, -1);
    EXPECT_FALSE(s.pressed_inside);
    // The one purchase is still the one from the release on Yes before this loop.
    EXPECT_EQ(g.buys.size(), 1u) << phase;
    EXPECT_FALSE(zan::shop_panel_touch(50, 90, 2));  // nothing followed
    zan::unit_list_tap(10, 130);                    // unpick
  }
  // A press on nothing.
  EXPECT_FALSE(zan::shop_panel_touch(5, 5, 0));
}

TEST_F(ListTaps, TouchOffTheShopScreenTakesNoLock) {
  publish({}, true, false);
  std::unique_lock<std::mutex> held(zan::g_unit_list_mutex);
  // The async policy forces a real second thread. A deferred call would not run during the wait
  // and would never report ready.
  auto touch = std::async(std::launch::async, [] { return zan::shop_panel_touch(50, 90, 0); });
  const bool finished = touch.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // Unlock before any check: if the touch did wait for the mutex, it can now finish, and the
  // future's destructor, which waits for the thread, does not hang the test.
  held.unlock();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(touch.get());
}

// ---------------------------------------------------------------- builder

class ListBuilder : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    rom_ = list_test::list_rom();
    // The image is used in place, not copied: the sprite test writes its frame into rom_ later and
    // expects the builder to see it. So rom_ must not be resized while it is set.
    zan::set_rom_image(rom_.data(), static_cast<uint32_t>(rom_.size()));
    // Mode 1 lets the builder run without further conditions; the gate test changes this byte.
    bus_->iwram[zan::rel::kListModeByte - 0x03000000] = 1;
    put32(zan::rel::kListBattleTablePointer, list_test::kTable);
    for (int k = 0; k < 16; ++k)
      for (int i = 0; i < 16; ++i) {
        // The OBJ palettes fill the upper half of palette RAM, from 0x200: 16 palettes of 16
        // two-byte colours, low byte first.
        const uint32_t c = list_test::obj_bgr(k, i);
        bus_->palette[0x200 + 32 * k + 2 * i] = static_cast<uint8_t>(c);
        bus_->palette[0x200 + 32 * k + 2 * i + 1] = static_cast<uint8_t>(c >> 8);
      }
    for (int n = 0; n < 1024; ++n) {
      // Each of the 1024 OBJ tiles gets its own pattern, seeded 3000 + n, so a wrong tile number
      // shows up as wrong pixels. A 4-bit tile takes 32 bytes.
      const std::vector<uint8_t> t = list_test::tile_bytes(3000 + n);
      std::copy(t.begin(), t.end(), bus_->vram + 0x10000 + 32 * n);
    }
    // The fill has alpha 0, unlike painted colours, so a pixel the builder did not write can be
    // recognised.
    canvas_.assign(static_cast<size_t>(zan::kPageWidth) * 1024, kUntouched);
  }
  void TearDown() override {
    // Drops the pointer into rom_ before the vector is destroyed with the fixture.
    zan::set_rom_image(nullptr, 0);
    ListFixture::TearDown();
  }
  // Battle-table slot k: a unit outside the battle roster on `side`.
  uint32_t unit(int k, int side, int order_key, int hp = 10, int hp_max = 10) {
    // Table entries are 208 bytes apart, and each starts with the address of a 104-byte unit
    // record. The record has the current and maximum HP at +0x40 and +0x42, the sort key at +0x51
    // and the side in bit 7 of +0x5D.
    const uint32_t e = list_test::kTable + 208u * static_cast<uint32_t>(k);
    const uint32_t r = list_test::kRecords + 104u * static_cast<uint32_t>(k);
    put32(e, r);
    at(r + 0x4E) = 1;
    put16(r + 0x40, static_cast<uint32_t>(hp));
    put16(r + 0x42, static_cast<uint32_t>(hp_max));
    at(r + 0x51) = static_cast<uint8_t>(order_key);
    at(r + 0x5D) = static_cast<uint8_t>(side << 7);
    return r;
  }
  uint32_t pixel(int x, int y) const { return canvas_[static_cast<size_t>(y) * zan::kPageWidth + x]; }
  int32_t build(uint32_t* on_unit = nullptr) { return zan::build_unit_list(canvas_.data(), on_unit); }
  static std::vector<int> keys() {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    std::vector<int> out;
    for (const zan::UnitListSlot& s : zan::g_unit_list_slots) out.push_back(s.key);
    return out;
  }
  static std::vector<zan::UnitListSlot> slots() {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    return zan::g_unit_list_slots;
  }
  // The colour tile n of archive `seed` gives pixel (i, j) in palette p, or
  // kUntouched for its transparent index.
  static uint32_t art(int seed, int i, int j, int p) {
    // Colour index 0 is transparent in a 4-bit tile. Returning kUntouched for it lets a test layer
    // tiles by falling through to what lies beneath.
    const uint32_t v = list_test::index_of(seed, i, j);
    return v ? list_test::argb(list_test::list_bgr(p, static_cast<int>(v))) : kUntouched;
  }
  static constexpr uint32_t kUntouched = 0x00ABCDEF;
  std::vector<uint8_t> rom_;
  std::vector<uint32_t> canvas_;
};

TEST_F(ListBuilder, NoUnitGivesTheBackgroundAndAnEmptySlotList) {
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    // An old entry is published first, so an empty list afterwards proves that the builder
    // replaced the list and did not merely skip publishing.
    zan::g_unit_list_slots = {{1, 2, 3, 4}};
  }
  unit(0, 0, 1, 0, 10);  // hp 0: left out
  EXPECT_EQ(build(), 184);
  EXPECT_TRUE(slots().empty());
  for (int y : {0, 7, 100, 183})
    for (int x : {0, 13, 120, 247}) {
      const int r = y / 8, c = x / 8;
      // The background repeats four tiles, 5 to 8, moved by two at each tile row. Pixel (13, 100)
      // is in column 1 and row 12, so (1 + 24) % 4 = 1 picks tile 6.
      EXPECT_EQ(pixel(x, y), art(5 + (c + 2 * r) % 4, x % 8, y % 8, 4)) << x << "," << y;
    }
  // Rows from the returned height on must not be written.
  EXPECT_EQ(pixel(0, 184), kUntouched);
}

TEST_F(ListBuilder, HeightFollowsTheLongerSide) {
  struct Case {
    int left, right, height;
  } cases[] = {{5, 2, 184}, {9, 0, 228}, {0, 9, 228}, {26, 0, 580}};
  for (const Case& c : cases) {
    // Clears all 26 table entries, or units of the previous case would be listed again.
    std::fill(bus_->ewram + (list_test::kTable - 0x02000000), bus_->ewram + (list_test::kTable - 0x02000000) + 26 * 208, 0);
    for (int k = 0; k < c.left + c.right; ++k) unit(k, k < c.left ? 0 : 1, k);
    EXPECT_EQ(build(), c.height) << c.left << "+" << c.right;
    EXPECT_EQ(slots().size(), static_cast<size_t>(c.left + c.right));
  }
  // The last of 26 on one side: row 12, right column.
  const zan::UnitListSlot last = slots().back();
  EXPECT_EQ(last.x, 14 + 48);
  EXPECT_EQ(last.y, 12 * 44 + 8);
  EXPECT_EQ(last.key, 25);
}

TEST_F(ListBuilder, StableSortWithOverlayUnitsLast) {
  unit(0, 0, 3);
  unit(1, 0, 1);
  unit(2, 0, 2);
  unit(3, 0, 2);
  unit(4, 1, 7);
  // A battle-roster unit whose side entry has its overlay byte, on the
  // acting side (0), with key 0; and one with key 9 and no overlay.
  const uint32_t roster = zan::rel::kListBattleRoster;
  const uint32_t e5 = list_test::kTable + 5 * 208, e6 = list_test::kTable + 6 * 208;
  // A roster record is paired with the side entry of the same index: 104-byte records against
  // 28-byte entries, whose byte +0x0C is the overlay flag.
  for (auto [e, r, key, overlay] : {std::tuple{e5, roster, 0, 1}, {e6, roster + 104, 9, 0}}) {
    put32(e, r);
    at(r + 0x4E) = 1;
    put16(r + 0x40, 5);
    put16(r + 0x42, 5);
    at(r + 0x51) = static_cast<uint8_t>(key);
    at(zan::rel::kListSideTable + 28 * ((r - roster) / 104) + 0x0C) = static_cast<uint8_t>(overlay);
  }
  EXPECT_EQ(build(), 184);
  // Side 0 comes first, by key: slot 1 (1), slots 2 and 3 (both 2, in table order), slot 0 (3),
  // slot 6 (9). Slot 5 has key 0 but its overlay puts it behind them. Slot 4 is on the other side
  // and follows last.
  EXPECT_EQ(keys(), (std::vector<int>{1, 2, 3, 0, 6, 5, 4}));
  const std::vector<zan::UnitListSlot> s = slots();
  EXPECT_EQ(s[1].x, 14 + 48);
  EXPECT_EQ(s[2].y, 44 + 8);
  EXPECT_EQ(s[6].x, 138);
}

TEST_F(ListBuilder, GaugeTiles) {
  unit(0, 0, 1, 10, 10);   // full: tile 29 in all four cells
  // 1 of 100 HP must still show the smallest visible fill rather than an empty gauge.
  unit(1, 0, 2, 1, 100);   // fill 1: bottom 26, the rest 30
  ASSERT_EQ(build(), 184);
  const int ys[4] = {8, 16, 24, 32};
  const int full[4] = {29, 29, 29, 29}, low[4] = {30, 30, 30, 26};
  for (int u = 0; u < 2; ++u) {
    const int x = 14 + 48 * u;
    const int* tiles = u == 0 ? full : low;
    for (int t = 0; t < 4; ++t)
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
          // The gauge's end caps (tile 25, flipped at the bottom) lie over it.
          uint32_t want = art(1000 + tiles[t], i, j, 12);
          if (t == 0 && list_test::index_of(1025, i, j)) want = art(1025, i, j, 12);
          if (t == 3 && list_test::index_of(1025, i, 7 - j)) want = art(1025, i, 7 - j, 12);
          // Where cap and gauge are both transparent the background shows. The gauge starts on a
          // multiple of 8 rows, so j is also the background tile's row; column 14 is not aligned,
          // so the column needs x + i.
          if (want == kUntouched) want = art(5 + ((x + i) / 8 + 2 * ((ys[t] + j) / 8)) % 4, (x + i) % 8, j, 4);
          ASSERT_EQ(pixel(x + i, ys[t] + j), want) << u << " " << t << " " << i << "," << j;
        }
  }
}

TEST_F(ListBuilder, SpriteUnderTheObjectFlipIsMirroredAtZero) {
  unit(0, 0, 1);
  const uint32_t e = list_test::kTable, o = list_test::kObjects;
  // The entry points to the object at +0x08. The object gives the address of its tiles at +0x3C
  // and its frame list at +0xD0.
  put32(e + 0x08, o);
  at(e + 0x65) = 3;  // OBJ palette 3
  put32(o + 0x3C, 0x06010000 + 32 * 40);  // base tile 40
  put32(o + 0xD0, list_test::kFrameList);
  // One 16 x 16 piece: y -16, x offset 0x1F0 (-16), tile 2.
  const uint8_t frame[8] = {1, 0, 0xF0, 0x00, 0xF0, 0x41, 2, 0};
  std::copy(frame, frame + 8, rom_.begin() + (list_test::kFrameList - 0x08000000));
  const auto sprite_pixel = [](int sc, int r) {
    // Base tile 40 plus the piece's tile 2 gives 42, and each tile row takes the next two tiles:
    // pixel (9, 10) comes from tile 42 + 2 + 1 = 45.
    const int tile = 42 + (r / 8) * 2 + sc / 8;
    const uint32_t v = list_test::index_of(3000 + tile, sc % 8, r % 8);
    return v ? list_test::argb(list_test::obj_bgr(3, static_cast<int>(v))) : 0u;
  };
  for (int flip = 0; flip < 2; ++flip) {
    at(o + 0xD9) = static_cast<uint8_t>(flip << 4);
    ASSERT_EQ(build(), 184);
    // The cell's x is 14: the sprite's left edge at 14 + 24 + x'.
    const int left = flip ? 14 + 24 : 14 + 24 - 16;
    int checked = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const uint32_t want = sprite_pixel(flip ? 15 - c : c, r);
        if (!want) continue;
        ++checked;
        ASSERT_EQ(pixel(left + c, 40 - 16 + r), want) << flip << " " << c << "," << r;
      }
    // Transparent pixels are skipped above, so this makes sure that the comparison did not pass
    // for want of opaque ones.
    EXPECT_GT(checked, 100);
  }
}

TEST_F(ListBuilder, GatesPublishNothing) {
  unit(0, 0, 1);
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_unit_list_slots = {{1, 2, 3, 4}};
  }
  bus_->iwram[zan::rel::kListModeByte - 0x03000000] = 4;
  EXPECT_EQ(build(), 0);  // mode 4 before mode 1 was seen
  bus_->iwram[zan::rel::kListModeByte - 0x03000000] = 2;
  EXPECT_EQ(build(), 0);
  bus_->iwram[zan::rel::kListModeByte - 0x03000000] = 1;
  g.prep = true;
  EXPECT_EQ(build(), 0);
  g.prep = false;
  // 26 entries of 208 bytes need 5408 bytes, but only 16 are left before EWRAM ends at 0x02040000.
  put32(zan::rel::kListBattleTablePointer, 0x0203FFF0);  // no room for 26 entries
  EXPECT_EQ(build(), 0);
  // The old entry with key 3 has survived all four refusals: a refused build returns 0 and leaves
  // the published list, unlike a build that finds no units.
  EXPECT_EQ(keys(), std::vector<int>{3});
  put32(zan::rel::kListBattleTablePointer, list_test::kTable);
  // Mode 4 is accepted once mode 1 has been seen, so the same byte that was refused first now
  // builds the list.
  zan::g_unit_list_mode1_seen = true;
  bus_->iwram[zan::rel::kListModeByte - 0x03000000] = 4;
  EXPECT_EQ(build(), 184);
  EXPECT_EQ(keys(), std::vector<int>{0});
}

TEST_F(ListBuilder, CursorUnitIsLitAndTheRestDimmed) {
  const uint32_t a = unit(0, 0, 1);
  unit(1, 0, 2);
  // Positions are in units of 1/32 tile: 3 * 32 + 5 = 101 is tile 3, the remainder dropped, and 7
  // * 32 is tile 7. That matches the cursor.
  put16(list_test::kTable + 208 + 0x10, 3 * 32 + 5);
  put16(list_test::kTable + 208 + 0x14, 7 * 32);
  g.cursor_found = true;
  g.cursor_x = 3;
  g.cursor_y = 7;
  uint32_t on = 0xFFFFFFFF;
  ASSERT_EQ(build(&on), 184);
  const uint32_t b = list_test::kRecords + 104;
  EXPECT_EQ(on, b);
  EXPECT_NE(on, a);
  // The lit square: columns 14 + 48 - 2 .. + 42, rows 6 .. 48.
  const int bx = 60, by = 6;
  // A white background pixel outside it (palette 4 colour 1) dims to 0x84.
  int white = 0;
  for (int y = 150; y < 184; ++y)
    for (int x = 0; x < 248; ++x) {
      const int r = y / 8, c = x / 8;
      if (list_test::index_of(5 + (c + 2 * r) % 4, x % 8, y % 8) == 1) {
        // Dimming halves the top five bits and rounds up: 0xFF gives 31, then 31 - 15 = 16, and
        // widened again (16 << 3) | (16 >> 2) = 0x84.
        ASSERT_EQ(pixel(x, y), 0xFF848484u) << x << "," << y;
        ++white;
      }
    }
  EXPECT_GT(white, 0);
  // Inside, the background is as painted; the corners are dimmed.
  const int ix = bx + 1, iy = by + 1;
  EXPECT_EQ(pixel(ix, iy), art(5 + (ix / 8 + 2 * (iy / 8)) % 4, ix % 8, iy % 8, 4));
  for (auto [x, y] : {std::pair{bx, by}, {bx + 42, by}, {bx, by + 42}, {bx + 42, by + 42}}) {
    const uint32_t p = pixel(x, y);
    EXPECT_LE((p >> 16) & 0xFF, 0x84u) << x << "," << y;
    EXPECT_LE(p & 0xFF, 0x84u);
  }
  // Without an out pointer nothing is looked up or dimmed.
  ASSERT_EQ(build(), 184);
  for (int y = 150; y < 184; ++y)
    for (int x = 0; x < 248; ++x)
      if (list_test::index_of(5 + (x / 8 + 2 * (y / 8)) % 4, x % 8, y % 8) == 1) {
        ASSERT_EQ(pixel(x, y), 0xFFFFFFFFu);
      }
}

TEST_F(ListBuilder, RosterShopAndProfileScreensUseThePainter) {
  // Both sources get one unit, the army roster for the painter and the battle table for the
  // builder, so the key of the published slot tells which path ran: -1 for the painter, the table
  // index for the builder.
  list_unit(0);
  unit(0, 0, 1);
  // Fills the latched registers low byte first: DISPCNT at 0 and BG0CNT to BG3CNT at 8 to 14. The
  // screens are recognised by these values. It also marks the frame as composed.
  const auto latch = [&](uint16_t dispcnt, uint16_t b0, uint16_t b1, uint16_t b2, uint16_t b3) {
    ppu_->out_valid = 1;
    const uint16_t v[5] = {dispcnt, b0, b1, b2, b3};
    const int offsets[5] = {0, 8, 10, 12, 14};
    for (int k = 0; k < 5; ++k) {
      ppu_->out_regs[offsets[k]] = static_cast<uint8_t>(v[k]);
      ppu_->out_regs[offsets[k] + 1] = static_cast<uint8_t>(v[k] >> 8);
    }
  };
  uint32_t on = 1;
  latch(0x9F40, 0x2F03, 0x2E02, 0x2D08, 0x2C09);
  EXPECT_TRUE(zan::roster_screen_shown());
  EXPECT_FALSE(zan::shop_screen_shown());
  EXPECT_EQ(build(&on), 184);
  // The painter's path reports no unit under the cursor and overwrites the 1 set above.
  EXPECT_EQ(on, 0u);
  EXPECT_EQ(g.rows_calls, 1);
  EXPECT_EQ(slots()[0].key, -1);
  latch(0x1F48, 0x2E03, 0x2D0A, 0x2B08, 0x2A09);  // mode bits 0
  EXPECT_TRUE(zan::shop_screen_shown());
  EXPECT_FALSE(zan::roster_screen_shown());
  build(&on);
  EXPECT_TRUE(zan::unit_list_shop_screen());
  latch(0x1F41, 0x2E03, 0x2D0A, 0x2B08, 0x2A09);  // mode 1: not the shop
  EXPECT_FALSE(zan::shop_screen_shown());
  ppu_->out_valid = 0;
  latch(0x9F40, 0x2F03, 0x2E02, 0x2D08, 0x2C09);
  // latch sets out_valid, so it has to be cleared after the call for this case.
  ppu_->out_valid = 0;
  EXPECT_FALSE(zan::roster_screen_shown());  // no frame composed
  // With no composed frame to recognise, the active profile screen is enough to choose the
  // painter.
  g.profile_active = true;
  build(&on);
  EXPECT_EQ(slots()[0].key, -1);
  g.profile_active = false;
  build(&on);
  EXPECT_EQ(keys(), std::vector<int>{0});
}

TEST_F(ListBuilder, TapsFromAnotherThreadDuringPublication) {
  for (int k = 0; k < 8; ++k) unit(k, k & 1, k);
  ASSERT_EQ(build(), 184);  // published once before the tapper starts
  std::atomic<bool> stop{false};
  std::atomic<int> taps{0};
  std::thread tapper([&] {
    while (!stop.load()) {
      // The two points hit the first slot of the left side and the second row of the right side,
      // so the tapper reads slots that the builds keep replacing.
      zan::unit_list_tap(20, 20);
      zan::unit_list_tap(150, 60);
      taps.fetch_add(1);
    }
  });
  // On a loaded machine the tapper may not run at all during the first
  // builds: publishing goes on until it has tapped a while (or ten seconds).
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int32_t height = 184;
  int n = 0;
  // Runs at least 50 builds, and more while the tapper has fewer than 100 rounds and time remains.
  // A wrong height ends the loop at once, but is checked after the join.
  for (; n < 50 || (taps.load() < 100 && std::chrono::steady_clock::now() < give_up); ++n)
    if ((height = build()) != 184) break;
  stop = true;
  // Join before the assertion: a failing ASSERT would return and destroy a running thread, which
  // ends the program. The join also makes it sound to read g.cursor_requests, which the tapper
  // fills.
  tapper.join();
  ASSERT_EQ(height, 184) << "build " << n;
  EXPECT_FALSE(g.cursor_requests.empty());
}

// ---------------------------------------------------------------- painter

class ListPainter : public ListFixture {
 protected:
  void SetUp() override {
    ListFixture::SetUp();
    // 1024 rows hold the tallest page: 32 roster units in 16 rows of 64.
    canvas_.assign(static_cast<size_t>(zan::kPageWidth) * 1024, 0);
  }
  int32_t paint(bool shop) { return zan::paint_unit_list(canvas_.data(), bus_->ewram, shop); }
  uint32_t pixel(int x, int y) const { return canvas_[static_cast<size_t>(y) * zan::kPageWidth + x]; }
  static std::vector<zan::UnitListSlot> slots() {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    return zan::g_unit_list_slots;
  }
  std::vector<uint32_t> canvas_;
};

TEST_F(ListPainter, NothingListedKeepsThePublishedSlots) {
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_unit_list_slots = {{1, 2, 3, 4}};
  }
  at(zan::rel::kListArmyRoster + 104 + 0x4F) = 1;  // not decodable
  // Unlike the battle builder, the painter returns 0 for an empty list and leaves the published
  // slots alone.
  EXPECT_EQ(paint(false), 0);
  EXPECT_EQ(slots().size(), 1u);
  EXPECT_EQ(g.rows_calls, 0);
}

TEST_F(ListPainter, RosterHeightsAndHitBoxes) {
  struct Case {
    int units, height;
  } cases[] = {{1, 184}, {4, 184}, {7, 256}, {32, 1024}};
  for (const Case& c : cases) {
    zan::unit_list_reset_for_tests();
    std::fill(bus_->ewram, bus_->ewram + 0x4000, 0);
    for (int k = 0; k < c.units; ++k) list_unit(k);
    EXPECT_EQ(paint(false), c.height) << c.units;
    const std::vector<zan::UnitListSlot> s = slots();
    ASSERT_EQ(s.size(), static_cast<size_t>(c.units));
    const zan::UnitListSlot& last = s.back();
    EXPECT_EQ(last.x, ((c.units - 1) & 1) * 124);
    EXPECT_EQ(last.y, ((c.units - 1) / 2) * 64);
    EXPECT_EQ(last.key, -1);
    EXPECT_EQ(last.unit, zan::rel::kListArmyRoster + 104u * static_cast<uint32_t>(c.units - 1));
  }
}

TEST_F(ListPainter, ShopHeights) {
  struct Case {
    int units;
    bool talent;
    int height;
  } cases[] = {{1, false, 216}, {10, false, 216}, {1, true, 184}, {10, true, 184}, {11, false, 120 + 144},
               {11, true, 88 + 144}, {32, false, 120 + 7 * 48}};
  for (const Case& c : cases) {
    // Dropping the remembered state lets the new cursor item count at the first paint; zeroing the
    // roster removes the units of the case before.
    zan::unit_list_reset_for_tests();
    std::fill(bus_->ewram, bus_->ewram + 0x4000, 0);
    for (int k = 0; k < c.units; ++k) list_unit(k);
    g.item = c.talent ? -1 : 30;
    g.talent = c.talent ? 5 : -1;
    EXPECT_EQ(paint(true), c.height) << c.units << " " << c.talent;
    EXPECT_EQ(zan::unit_list_grid_top(), c.talent ? 88 : 120);
    EXPECT_EQ(zan::unit_list_grid_count(), c.units);
  }
}

// The first cursor item is adopted at once, a later one only after two paints in a row have seen
// it. In A, B, A the B is never adopted, so its help text is not looked up.
TEST_F(ListPainter, ShopCursorTrackingNeedsTwoPaints) {
  list_unit(0);
  g.item = 30;  // A
  paint(true);
  g.item = 31;  // B
  paint(true);
  g.item = 30;
  paint(true);
  EXPECT_EQ(g.help_items, std::vector<int>{30});
  zan::unit_list_reset_for_tests();
  list_unit(0);
  g.help_items.clear();
  for (int item : {30, 31, 31}) {
    g.item = item;
    paint(true);
  }
  EXPECT_EQ(g.help_items, (std::vector<int>{30, 31}));
  // No item any more takes effect at once: the plain list.
  g.item = -1;
  // 184 is the plain list's height; the item page would have given 216.
  EXPECT_EQ(paint(true), 184);
  EXPECT_EQ(g.help_items, (std::vector<int>{30, 31}));
}

TEST_F(ListPainter, IdenticalInputsReturnTheCache) {
  for (int k = 0; k < 3; ++k) list_unit(k);
  ASSERT_EQ(paint(false), 184);
  const std::vector<uint32_t> first(canvas_.begin(), canvas_.begin() + 248 * 184);
  // Both outputs are spoiled, the pixels here and the slots below. The second paint must restore
  // both from the cache without calling the rows painter.
  std::fill(canvas_.begin(), canvas_.end(), 0x12345678u);
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_unit_list_slots.clear();
  }
  EXPECT_EQ(paint(false), 184);
  EXPECT_EQ(g.rows_calls, 1);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), canvas_.begin()));
  EXPECT_EQ(slots().size(), 3u);
  // A roster byte changes: painted again.
  at(zan::rel::kListArmyRoster + 104 * 31 + 0x67) = 1;
  paint(false);
  EXPECT_EQ(g.rows_calls, 2);
}

TEST_F(ListPainter, IneligibleUnitsDimmedAndTheGridCopied) {
  const uint32_t u0 = list_unit(0), u1 = list_unit(1), u2 = list_unit(2);
  g.item = 30;
  g.kind = 3;
  // One unit is barred by the item's rules; it stays in the grid at its own place, but dimmed and
  // not eligible.
  g.cannot_use = {u1};
  ASSERT_EQ(paint(true), 216);
  // The grid: unit k's portrait at ((k % 5) * 48, 120 + (k / 5) * 48).
  for (uint32_t u : {u0, u1, u2}) {
    const int k = static_cast<int>((u - zan::rel::kListArmyRoster) / 104);
    for (auto [c, r] : {std::pair{0, 0}, {47, 0}, {20, 33}, {47, 47}}) {
      const uint32_t want = list_test::portrait_colour(u, c, r);
      const uint32_t got = pixel(k * 48 + c, 120 + r);
      if (u == u1) {
        // Dimmed: the top 5 bits of each channel halved (rounded up).
        const auto dim = [](uint32_t ch) {
          uint32_t v = ch >> 3;
          v -= v / 2;
          return (v << 3) | (v >> 2);
        };
        EXPECT_EQ(got, 0xFF000000u | dim((want >> 16) & 255) << 16 | dim((want >> 8) & 255) << 8 | dim(want & 255));
      } else {
        EXPECT_EQ(got, want);
      }
    }
  }
  // Column 200 / 48 = 4 is free because there are three units, so the background must be black.
  EXPECT_EQ(pixel(200, 130), 0xFF000000u);  // no cell there
  EXPECT_EQ(pixel(0, 10), 0xFF000000u);     // no help text: a black header
  // The grid model.
  std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
  ASSERT_EQ(zan::g_shop_grid.size(), 3u);
  EXPECT_TRUE(zan::g_shop_grid[0].eligible);
  EXPECT_FALSE(zan::g_shop_grid[1].eligible);
}

TEST_F(ListPainter, RosterDimmingAroundTheProfileUnit) {
  list_unit(0);
  const uint32_t u1 = list_unit(1);
  g.profile = u1;
  ASSERT_EQ(paint(false), 184);
  EXPECT_EQ(pixel(2, 2), 0xFF428400u);    // unit 0's cell: 0x80 -> 0x42, 0xFF -> 0x84
  // Column 126 is two pixels into the right cell, in the margin beside the portrait, so the cell's
  // plain colour shows there undimmed.
  EXPECT_EQ(pixel(126, 2), 0xFF80FF00u);  // the profile unit's cell
  EXPECT_EQ(pixel(126, 100), 0xFF000000u);
}

TEST_F(ListPainter, PickedUnitGetsThePanelAndARing) {
  for (int k = 0; k < 6; ++k) list_unit(k);
  const uint32_t u = zan::rel::kListArmyRoster + 104 * 5;
  g.item = 30;
  // This paint publishes the grid and adopts item 30; without it the taps below would have no
  // cells to hit.
  paint(true);
  {
    std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
    zan::g_shop_grid_top = 120;
    // shop_tap expects the caller to hold the mutex. Row (170 - 120) / 48 = 1 and column 0 give
    // index 5; -1 means that there is no talent.
    zan::shop_tap(10, 170, -1);  // grid index 5
    zan::shop_tap(20, 40, -1);   // slot 0
    EXPECT_EQ(zan::g_shop_selection.stage, 2);
  }
  paint(true);
  EXPECT_EQ(g.equip_panels, 1);
  EXPECT_EQ(g.panel_unit, u);
  EXPECT_EQ(g.panel_stage, 2);
  EXPECT_TRUE(g.panel_preview);
  EXPECT_EQ(g.panel_pressed, -1);
  // Unit 5's cell at (0, 168): its two outer rings.
  EXPECT_EQ(pixel(0, 168), 0xFFFFF070u);
  EXPECT_EQ(pixel(1, 200), 0xFFFFF070u);
  EXPECT_EQ(pixel(47, 215), 0xFFFFF070u);
  EXPECT_EQ(pixel(2, 170), list_test::portrait_colour(u, 2, 2));
  // Another cursor item clears the pick at the next paint.
  g.item = 33;
  // Two paints are needed, because the first only notices the new item and the second adopts it
  // and drops the pick.
  paint(true);
  paint(true);
  std::lock_guard<std::mutex> lock(zan::g_unit_list_mutex);
  EXPECT_EQ(zan::g_shop_selection.stage, 0);
}

}  // namespace
