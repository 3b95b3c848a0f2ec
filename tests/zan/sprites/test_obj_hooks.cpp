// The sprite hooks of the wide view: the game's cull bounds widened through
// the ALU-immediate slot, OBJ x kept on the right, UI sprites moved by the
// majority of their cells (with the per-OBJ cache), and the weather drops
// repeated across the margins unless our own weather is shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "runtime/generated_abi.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "zan/data/game_state.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/ws_state.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_index.h"
#include "zan/warp/warp.h"

namespace {
// The renderer's rain flag as the weather drops see it, for the whole
// program.
bool g_rain_shown = false;
const bool g_rain_query_set = (zan::set_weather_rain_shown([] { return g_rain_shown; }), true);
}  // namespace

namespace {

constexpr uint32_t kCullPcs[4] = {zan::rel::kObjCullX0Pc, zan::rel::kObjCullX1Pc, zan::rel::kObjCullY0Pc,
                                  zan::rel::kObjCullY1Pc};

class ObjHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::reset_runtime_state();
    console_ = std::make_unique<test_support::RuntimeConsole>();
    zan::obj_hooks_reset_for_tests();
    zan::g_ws_hud_anchor = false;
    zan::g_ws_ui_shift_valid = false;
    zan::g_ws_panel_shift = 0;
    g_rain_shown = false;
    zan::g_card_objy_rule = 0;
  }
  void TearDown() override {
    zan::obj_hooks_reset_for_tests();
    zan::g_ws_hud_anchor = false;
    zan::g_ws_ui_shift_valid = false;
    std::memset(zan::g_ws_ui_occupied, 0, sizeof zan::g_ws_ui_occupied);
    std::memset(zan::g_ws_ui_hshift, 0, sizeof zan::g_ws_ui_hshift);
    std::memset(zan::g_ws_ui_vshift, 0, sizeof zan::g_ws_ui_vshift);
  }
  static void bounds(int expected[4]) {
    for (int i = 0; i < 4; ++i) {
      uint32_t v = 0;
      expected[i] = zan::obj_cull_immediate(kCullPcs[i], 32, &v) ? static_cast<int>(v) : -1;
    }
  }
  // Weather on (rain) with drop records at these raw bytes.
  void drop(int k, uint8_t x, uint8_t y) {
    uint8_t* e = console_->bus->ewram + zan::rel::kWeatherDropsEwram + zan::rel::kWeatherDropSize * k;
    e[0] = 1, e[5] = x, e[7] = y;
    console_->bus->ewram[zan::rel::kWeatherOnEwram] = 1;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
};

TEST_F(ObjHooks, CullBoundsWidenedByTheMargins) {
  zan::obj_hooks_install();
  EXPECT_EQ(g_runtime_alu_imm_hook, zan::obj_cull_immediate);
  EXPECT_EQ(g_ppu_obj_x_unwrap, zan::ws_obj_x);
  EXPECT_EQ(g_ppu_obj_y_remap, zan::objy_remap);
  EXPECT_EQ(g_ppu_obj_repeat, zan::weather_obj_repeat);
  EXPECT_EQ(g_ppu_obj_y_slack, 80);

  testing::internal::CaptureStderr();
  zan::obj_cull(120, 120, 60, 60);
  const std::string first = testing::internal::GetCapturedStderr();
  int b[4];
  bounds(b);
  EXPECT_EQ(b[0], 152);
  EXPECT_EQ(b[1], 272);
  EXPECT_EQ(b[2], 76);
  EXPECT_EQ(b[3], 252);
  EXPECT_EQ(first, "obj_cull: margins 120/120/60/60 -> accept X [-152,392] Y [-76,252]\n");
  uint32_t v = 7;
  EXPECT_FALSE(zan::obj_cull_immediate(kCullPcs[0] + 2, 32, &v));
  EXPECT_EQ(v, 7u);

  testing::internal::CaptureStderr();
  zan::obj_cull(120, 120, 60, 60);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A pillarboxed frame switches everything off.
  zan::obj_cull(0, 0, 0, 0);
  bounds(b);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], -1) << i;
  int32_t x = 0;
  EXPECT_EQ(zan::ws_obj_x(300, &x), 0);
  drop(0, 104, 54);
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 0);
}

TEST_F(ObjHooks, SlackAndTheOffSwitch) {
  {
    env_test::ScopedEnv slack("ZAN_OBJ_CULL_SLACK", "8");
    zan::obj_hooks_install();
  }
  testing::internal::CaptureStderr();
  zan::obj_cull(120, 120, 60, 60);
  testing::internal::GetCapturedStderr();
  int b[4];
  bounds(b);
  EXPECT_EQ(b[0], 160);
  EXPECT_EQ(b[1], 280);
  EXPECT_EQ(b[2], 84);
  EXPECT_EQ(b[3], 260);

  zan::obj_hooks_reset_for_tests();
  env_test::ScopedEnv off("ZAN_NO_OBJ_CULL_WIDEN", "1");
  zan::obj_hooks_install();
  EXPECT_EQ(g_runtime_alu_imm_hook, nullptr);
  EXPECT_EQ(g_ppu_obj_y_remap, nullptr);
  zan::obj_cull(120, 120, 60, 60);
  EXPECT_FALSE(zan::obj_cull_active());
}

TEST_F(ObjHooks, XFrom256StaysOnTheRight) {
  testing::internal::CaptureStderr();
  struct Case {
    uint32_t left, right;
    int32_t x;
    bool kept;
  };
  const Case cases[] = {
      {120, 120, 359, true}, {120, 120, 360, false}, {120, 120, 256, true}, {120, 120, 255, false},
      {120, 0, 256, false},  {120, 0, 300, false},   {0, 120, 300, true},   {40, 120, 300, true},
      {120, 250, 400, false}, {120, 250, 390, true},
  };
  for (const Case& c : cases) {
    zan::obj_cull(c.left, c.right, 60, 60);
    int32_t out = -1;
    EXPECT_EQ(zan::ws_obj_x(c.x, &out), c.kept ? 1 : 0) << c.left << "/" << c.right << " x " << c.x;
    if (c.kept) {
      EXPECT_EQ(out, c.x);
    }
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(ObjHooks, UiSpriteMovesWithMoreThanHalfItsArea) {
  zan::obj_cull(120, 120, 60, 60);
  zan::g_ws_hud_anchor = zan::g_ws_ui_shift_valid = true;
  auto cell = [](int r, int c) {
    zan::g_ws_ui_occupied[0][r][c] = 1;
    zan::g_ws_ui_hshift[0][r][c] = -120;
  };
  // A 16 x 16 sprite at (15, 41): column 2 holds 8 x 16 = 128 of its 256
  // pixels (rows 5..7: 7 + 8 + 1 lines).
  const uint16_t a0 = 41, a1 = 0x4000 | 15, a2 = 0;
  cell(5, 2), cell(6, 2), cell(7, 2);
  int32_t dx = 0, dy = 0, x = 0;
  EXPECT_FALSE(zan::ui_shift_vote(a0, a1, a2, &dx, &dy));
  EXPECT_EQ(zan::ws_obj_shift(3, a0, a1, a2, &x), 0);

  cell(7, 1);  // one more pixel: 129
  EXPECT_TRUE(zan::ui_shift_vote(a0, a1, a2, &dx, &dy));
  EXPECT_EQ(dx, -120);
  EXPECT_EQ(dy, 0);
  // The per-OBJ cache answers for the rest of the frame ...
  EXPECT_EQ(zan::ws_obj_shift(3, a0, a1, a2, &x), 0);
  EXPECT_EQ(zan::ws_obj_shift(200, a0, a1, a2, &x), 1);  // beyond OAM: never cached
  EXPECT_EQ(x, 15 - 120);
  // ... and the next frame asks again.
  zan::obj_frame_tick();
  x = 0;
  EXPECT_EQ(zan::ws_obj_shift(3, a0, a1, a2, &x), 1);
  EXPECT_EQ(x, 15 - 120);

  // Priority 1, an affine OBJ and shape 3 never vote.
  EXPECT_FALSE(zan::ui_shift_vote(a0, a1, 0x0400, &dx, &dy));
  EXPECT_FALSE(zan::ui_shift_vote(0x0100 | a0, a1, a2, &dx, &dy));
  EXPECT_FALSE(zan::ui_shift_vote(0xC000 | a0, a1, a2, &dx, &dy));
}

TEST_F(ObjHooks, SidePanelSpritesFollowThePanel) {
  zan::obj_cull(120, 120, 60, 60);
  zan::g_ws_hud_anchor = true;
  zan::g_ws_panel_x0 = 208, zan::g_ws_panel_x1 = 239, zan::g_ws_panel_shift = 120;
  int32_t x = 0;
  EXPECT_TRUE(zan::ui_sprite_shift(40, 216, 0, &x));
  EXPECT_EQ(x, 336);
  EXPECT_FALSE(zan::ui_sprite_shift(40, 216, 0x0400, &x));  // priority 1
  EXPECT_FALSE(zan::ui_sprite_shift(40, 100, 0, &x));       // left of the panel
  EXPECT_FALSE(zan::ui_sprite_shift(0x0200 | 40, 216, 0, &x));  // disabled
}

TEST_F(ObjHooks, WeatherDropsRepeatUnlessOurOwnWeatherShows) {
  zan::obj_cull(120, 120, 60, 60);
  drop(0, 104, 54);  // drawn at (100, 50)
  drop(3, 2, 2);     // x wraps to 510, y to 254
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 255);
  EXPECT_EQ(zan::weather_obj_repeat(0, 254, 510, 0), 255);
  EXPECT_EQ(zan::weather_obj_repeat(0, 51, 100, 0), 0);
  EXPECT_EQ(zan::weather_obj_repeat(0, 0x4000 | 50, 100, 0), 0);  // not 8 x 8
  int32_t y = 0;
  EXPECT_EQ(zan::objy_remap(9, 50, 100, 0, &y), 0);  // shown as the game drew it

  // The list is read once between two bounds.
  console_->bus->ewram[zan::rel::kWeatherDropsEwram] = 0;
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 255);

  console_->bus->ewram[zan::rel::kWeatherDropsEwram] = 1;
  g_rain_shown = true;
  zan::obj_cull(120, 120, 60, 60);
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 0);
  EXPECT_EQ(zan::objy_remap(9, 50, 100, 0, &y), 1);  // hidden
  EXPECT_EQ(y, -1024);
  g_rain_shown = false;

  // The game blacks the screen during rain: with our own rain on, its drops go.
  console_->bus->io.set_reg16(gba::kBldcnt, 0x00E3);
  console_->bus->io.set_reg16(gba::kBldy, 0x0010);
  zan::settings_set_feature_flag(zan::FeatureFlag::own_rain, false);
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 255);
  zan::settings_set_feature_flag(zan::FeatureFlag::own_rain, true);
  EXPECT_TRUE(zan::rain_black_screen());
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 0);
  zan::settings_set_feature_flag(zan::FeatureFlag::own_rain, false);

  zan::set_weather_repeat(false);
  EXPECT_EQ(zan::weather_obj_repeat(0, 50, 100, 0), 0);
  zan::set_weather_repeat(true);
}

TEST_F(ObjHooks, RuledOutObjsAreHidden) {
  // Tiles 77..77 of the current map (0) are ruled out.
  zan::g_card_objy_rule = 77u << 11 | 78u;
  int32_t y = 0;
  EXPECT_EQ(zan::objy_remap(4, 30, 30, 0x1000 | 77, &y), 1);
  EXPECT_EQ(y, -1024);
  EXPECT_EQ(zan::objy_remap(4, 30, 30, 78, &y), 0);
}

}  // namespace
