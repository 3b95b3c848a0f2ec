// The unit sheet once a frame over a scripted battle, with a recording page
// compositor and the times the test gives: which units the page shows, the
// defeat hold's colours, the selection's help texts and the timed texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sheet_fixture.h"
#include "sheet_page_double.h"

namespace {

using namespace sheet_test;

class SheetState : public SheetTest {
 protected:
  std::vector<uint32_t> canvas = std::vector<uint32_t>(248 * 184, 0);
  zan::UnitSheet shown{};

  void SetUp() override {
    SheetTest::SetUp();
    g_page = PageDouble{};
    for (int k = 0; k < 4; ++k) g_script.hp(k, 40 + k, 80);
    // Slot 1 acts on the player's side; the sheet's own unit is slot 3.
    g_script.acting = unit(1);
    g_script.in_action = true;
    shown = sheet_of(3);
  }
  zan::UnitSheet sheet_of(int slot) {
    zan::UnitSheet s;
    zan::blank_unit_sheet(&s);
    zan::g_sheet_inputs.decode(unit(slot), &s);
    return s;
  }
  bool frame(double t) { return zan::unit_sheet_frame(shown, canvas.data(), t); }
  uint32_t compared() const { return g_page.second ? g_page.second->record_addr : 0; }
  uint32_t at(int x, int y) const { return canvas[static_cast<size_t>(y) * 248 + x]; }
  bool rows_are(int y0, int y1, uint32_t colour) const {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < 248; ++x)
        if (at(x, y) != colour) return false;
    return true;
  }
};

TEST_F(SheetState, ComparisonFollowsTheCursorButNeverTheActingUnit) {
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  g_script.chance = 64;
  ASSERT_TRUE(frame(1.0));
  EXPECT_EQ(g_page.sheet.record_addr, unit(1));  // the acting unit on top
  EXPECT_EQ(compared(), unit(0));
  EXPECT_EQ(g_page.page_arg, -1);
  EXPECT_EQ(g_page.captures, std::vector<double>{1.0});
  EXPECT_EQ(g_page.badges, std::vector<int>{64});

  g_script.cursor_unit = unit(1);
  ASSERT_TRUE(frame(1.1));
  EXPECT_EQ(compared(), 0u);
  EXPECT_EQ(g_page.sheet.record_addr, unit(1));

  // Nothing under the cursor: the last pair lingers 0.1 s of the monotonic clock.
  g_script.cursor_unit = unit(0);
  g_script.now_ns = 5'000'000'000;
  frame(1.2);
  g_script.cursor_unit = 0;
  g_script.now_ns += 90'000'000;
  frame(1.3);
  EXPECT_EQ(compared(), unit(0));
  g_script.now_ns += 20'000'000;
  frame(1.4);
  EXPECT_EQ(compared(), 0u);
}

TEST_F(SheetState, AnAttributedTargetSticksUntilTheActingUnitChanges) {
  zan::g_last_target = unit(2);
  zan::g_last_target_by = unit(1);
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  frame(1.0);
  EXPECT_EQ(compared(), unit(2));
  EXPECT_EQ(zan::unit_sheet_last_target(), unit(2));
  g_script.cursor_unit = 0;
  frame(2.0);
  EXPECT_EQ(compared(), unit(2));
  // Another acting unit: the cursor unit again.
  g_script.acting = unit(3);
  g_script.cursor_unit = unit(0);
  frame(3.0);
  EXPECT_EQ(compared(), unit(0));
  EXPECT_EQ(zan::unit_sheet_last_target(), 0u);
}

TEST_F(SheetState, ComputerUnitKeepsItsAim) {
  g_script.in_action = false;
  g_script.ai = true;
  g_script.acting = unit(3);
  g_script.acting_target = unit(0);
  frame(1.0);
  EXPECT_EQ(g_page.sheet.record_addr, unit(3));
  EXPECT_EQ(compared(), unit(0));
  g_script.acting_target = 0;  // the aim is remembered
  frame(1.1);
  EXPECT_EQ(compared(), unit(0));
}

TEST_F(SheetState, DefeatedComparisonBlinksFadesAndStaysAway) {
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  ASSERT_TRUE(frame(10.0));
  ASSERT_EQ(compared(), unit(0));
  g_script.hp(0, 0, 80);
  g_script.pending = true;
  ASSERT_TRUE(frame(10.5));  // the hold begins
  ASSERT_TRUE(g_page.second.has_value());
  EXPECT_EQ(g_page.second->hp, 0);
  EXPECT_EQ(g_page.second->hp_bar_high, -1);

  struct Step {
    double t;
    uint32_t lower;  // rows 88..183; rows above stay the comparison page
  };
  const Step steps[] = {
      {10.55, 0xFFC12763},  // a 0.05: (193, 39, 99), the first red flash
      {10.65, kPairColour},  // a 0.15: between flashes
      {10.75, 0xFFC12763},  // a 0.25: the second flash
      {11.2, 0xFF822565},   // a 0.7: tinted and a quarter of the way to the plain page
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.t);
    ASSERT_TRUE(frame(s.t));
    EXPECT_TRUE(rows_are(0, 87, kPairColour));
    EXPECT_TRUE(rows_are(88, 183, s.lower)) << std::hex << at(0, 100);
  }
  // After a second the plain page, and the defeated unit is not compared again.
  ASSERT_TRUE(frame(11.5));
  EXPECT_TRUE(rows_are(0, 183, kSingleColour));
  EXPECT_FALSE(g_page.second.has_value());
  ASSERT_TRUE(frame(20.0));
  EXPECT_FALSE(g_page.second.has_value());
  // A new acting unit ends it.
  g_script.acting = unit(2);
  frame(21.0);
  EXPECT_EQ(compared(), unit(0));
}

TEST_F(SheetState, EmblemHelpTexts) {
  g_script.in_action = false;
  g_page.page = 1;
  struct Case {
    int slot;
    uint32_t bits;
    int variant;
    int text;
  };
  const Case cases[] = {
      {3, 1u << 3, 0, 332},  {11, 1u << 11, 2, 340}, {11, 1u << 11, 0, 341}, {20, 1u << 20, 0, 350},
      {31, 1u << 31, 0, 383}, {31, 1u << 31, 1, 361}, {31, 1u << 31, 4, 362}, {5, 0, 0, 664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    g_page.selection = c.slot;
    shown.status_bits = c.bits;
    shown.status_variant = c.variant;
    frame(1.0);
    EXPECT_EQ(g_page.sheet.help_id, 0x2000 + c.text);
    EXPECT_EQ(g_page.selection, c.slot);
  }
  g_page.selection = 32;  // past the grid
  frame(1.0);
  EXPECT_EQ(g_page.selection, -1);
  // Page 0: an empty equipment or talent row clears the selection at once.
  g_page.page = 0;
  for (int slot : {1, 6}) {
    g_page.selection = slot;
    frame(1.0);
    EXPECT_EQ(g_page.selection, -1) << slot;
    EXPECT_EQ(g_page.sheet.help_id, 0) << slot;
  }
}

TEST_F(SheetState, SelectionBelongsToTheUnitItWasMadeOn) {
  g_script.in_action = false;
  g_page.page = 1;
  for (bool keeps : {false, true}) {
    SCOPED_TRACE(keeps);
    if (keeps) setenv("ZAN_SHEET_TAP_KEEPS", "1", 1);
    zan::unit_sheet_reset_for_tests();
    shown = sheet_of(3);
    shown.status_bits = 1u << 4;
    g_page.selection = 4;
    frame(1.0);
    frame(1.1);
    EXPECT_EQ(g_page.selection, 4);
    shown = sheet_of(2);
    shown.status_bits = 1u << 4;
    frame(1.2);
    EXPECT_EQ(g_page.selection, keeps ? 4 : -1);
    unsetenv("ZAN_SHEET_TAP_KEEPS");
  }
}

TEST_F(SheetState, NavigationTextsDropTheComparisonForTheirTime) {
  g_script.cursor_shown = true;
  g_script.cursor_unit = unit(0);
  g_script.command11 = true;
  frame(1.0);
  ASSERT_EQ(compared(), unit(0));
  // A move-navigation text: no comparison while it shows, at most 4 s.
  g_script.move_counter = 1;
  g_script.move_table = 0x08700000;
  g_script.move_id = 3;
  frame(2.0);
  EXPECT_EQ(compared(), 0u);
  EXPECT_EQ(g_page.sheet.help_id, 0x4000);
  frame(5.9);
  EXPECT_EQ(compared(), 0u);
  frame(6.0);
  EXPECT_EQ(compared(), unit(0));
  // A navigation text over a new move-navigation text: it holds the page
  // until the next input press.
  g_script.move_counter = 2;
  g_script.navi_counter = 1;
  g_script.navi_table = 0x08710000;
  g_script.navi_kind = 12;
  frame(7.0);
  EXPECT_EQ(g_page.sheet.help_id, 0x4000);
  EXPECT_EQ(compared(), 0u);
  g_script.move_table = 0;  // the move text's table gone: only the navigation text holds it
  frame(7.5);
  EXPECT_EQ(compared(), 0u);
  ++g_script.presses;
  frame(7.6);
  EXPECT_EQ(compared(), unit(0));
}

TEST_F(SheetState, CommandHintGoneAfterFourSeconds) {
  g_script.in_action = false;
  zan::UnitSheet hint = sheet_of(3);
  hint.help_id = 0x3022;
  hint.text_glyph_count = 3;
  shown = hint;
  g_script.command11 = true;
  frame(1.0);
  EXPECT_EQ(g_page.sheet.help_id, 0x3022);
  frame(4.9);
  EXPECT_EQ(g_page.sheet.text_glyph_count, 3);
  frame(5.0);
  EXPECT_EQ(g_page.sheet.text_glyph_count, 0);
  EXPECT_EQ(g_page.sheet.help_id, 0);
  frame(6.0);
  EXPECT_EQ(g_page.sheet.text_glyph_count, 0);
  // Once command state 11 ends the hint may show again.
  g_script.command11 = false;
  frame(7.0);
  g_script.command11 = true;
  frame(7.5);
  EXPECT_EQ(g_page.sheet.text_glyph_count, 3);
}

TEST_F(SheetState, ShownUnitAndEntryPoints) {
  zan::UnitSheet s;
  g_script.status_recent = unit(2);
  ASSERT_TRUE(zan::unit_sheet_decode_shown(&s));
  EXPECT_EQ(s.record_addr, unit(2));
  EXPECT_FALSE(zan::unit_sheet_decode_shown(nullptr));
  g_script.status_recent = 0;
  // In the battle view while the unit acts: the game's highlighted unit.
  g_script.u32(zan::rel::kHighlightedUnit, unit(0));
  ASSERT_TRUE(zan::decode_shown_unit(&s));
  EXPECT_EQ(s.record_addr, unit(0));
  // Neither acting nor the cursor up: the acting unit when it is of the
  // second army, else the highlighted one.
  g_script.in_action = false;
  g_script.u8(unit(1) + 0x5D, 0x80);
  ASSERT_TRUE(zan::decode_shown_unit(&s));
  EXPECT_EQ(s.record_addr, unit(1));
  g_script.rom = false;
  EXPECT_FALSE(zan::decode_shown_unit(&s));

  EXPECT_FALSE(zan::unit_sheet_paint(shown, nullptr, 1.0));
  EXPECT_FALSE(zan::unit_sheet_paint_other_page(shown, nullptr));
  g_page.page = 1;
  shown.text_glyph_count = 4;
  ASSERT_TRUE(zan::unit_sheet_paint_other_page(shown, canvas.data()));
  EXPECT_EQ(g_page.page_arg, 0);
  EXPECT_EQ(g_page.sheet.text_glyph_count, 0);
  EXPECT_FALSE(zan::decode_unit_fresh(unit(1), nullptr));
  EXPECT_TRUE(zan::decode_unit_fresh(unit(1), &s));
  g_page.compose_ok = false;
  EXPECT_FALSE(frame(1.0));
}

TEST_F(SheetState, TweenAppliesToRosterSheets) {
  zan::g_hp_tracks[0] = {80, 40, 80, -1, 0};
  zan::g_hp_frame.store(30);
  zan::UnitSheet s = sheet_of(0);
  zan::apply_hp_tween(&s);
  EXPECT_EQ(s.hp, 50);
  EXPECT_EQ(s.hp_bar_low, 40);
  EXPECT_EQ(s.hp_bar_high, 50);
  EXPECT_TRUE(zan::hp_tween_busy(unit(0)));
  zan::g_hp_frame.store(45);
  EXPECT_FALSE(zan::hp_tween_busy(unit(0)));
  zan::UnitSheet other = sheet_of(0);
  other.hp_max = 90;  // a different maximum: left as decoded
  zan::apply_hp_tween(&other);
  EXPECT_EQ(other.hp, 40);
  EXPECT_FALSE(zan::hp_tween_busy(0x02000000));
}

}  // namespace
