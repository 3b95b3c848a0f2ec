// The frame driver with a recording table of steps and recording calls: the
// order and arguments of its calls, the slots it fills and its per-frame
// choices; and the game layer's table against the order the driver needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "desktop/cheevos_login.h"
#include "host/host_globals.h"
#include "runtime/env.h"
#include "runtime/run_options.h"
#include "runtime/runner_seams.h"
#include "runtime/state_requests.h"
#include "support/runtime_console.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "zan/capture/capture.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/frame_driver.h"
#include "zan/hooks/frame_steps.h"
#include "zan/hooks/ws_state.h"
#include "zan/menu/menu.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/settings_state.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/warp/warp.h"
#include "zan/wide/circle_window.h"
#include "zan/wide/confirm_arrow.h"
#include "zan/wide/scene_strip.h"
#include "zan/wide/ws_background.h"

namespace rec {

// The doubles capture nothing, so their log and the answers they give live in namespace variables.
// FrameDriver::run empties this log before a frame; reset() restores the answers between tests.
std::vector<std::string> g_calls;
const uint8_t* g_io = nullptr;  // the frame's I/O block, recorded as "io"
int g_excursion = 0;
bool g_shading = false;
bool g_lift = false;
bool g_strike_hold = false;
bool g_map_source_active = false;
uint32_t g_map_source_layers = 0;
bool g_row_trim = false;
// What the warp_overscan double hands out, in the order left, right, top, bottom, as the obj_cull
// arguments in the perspective test show.
int g_overscan[4] = {};

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The format attribute on the declaration lets the compiler check arguments against the format
// string. Text beyond 159 characters is cut off, which would make an expected line differ.
void record(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_calls.emplace_back(text);
}

// Reduces a pointer to a word, since addresses change from run to run and could not be compared
// with fixed strings. "io" means exactly the block in g_io, so a test that passes another I/O
// block must set g_io too.
const char* pointer(const void* p) { return p == nullptr ? "null" : p == g_io ? "io" : "ptr"; }

// Leaves g_io alone; SetUp points it at the new console afterwards.
void reset() {
  g_calls.clear();
  g_excursion = 0;
  g_shading = g_lift = g_strike_hold = g_map_source_active = g_row_trim = false;
  g_map_source_layers = 0;
  for (int& v : g_overscan) v = 0;
}

}  // namespace rec

using rec::record;

// The runner's excursion flag.
int excursion_active() { return rec::g_excursion; }

namespace {

// What a recording row adds to its name.
enum class Detail : uint8_t { none, frame, right_margin, io, rom_size };

// One expected step: detail picks the one argument, if there is one, that is logged after the
// name, which shows that the step was handed the right frame, margin, I/O block or bus.
struct Row {
  const char* name;
  zan::StepPhase phase;
  Detail detail;
};

using P = zan::StepPhase;
using D = Detail;

// The game layer's rows as the driver must run them; the test's own table
// records each under its name.
constexpr Row kRows[] = {
    {"gulls_set_margin", P::margin, D::right_margin},
    {"gulls_frame", P::preamble, D::none},
    {"rumble_tick", P::preamble, D::none},
    {"cheevos_platform_init", P::notices, D::none},
    {"cheevos_popup_test", P::notices, D::none},
    {"achievements_login_line", P::notices, D::none},
    {"cheevos_frame", P::notices, D::frame},
    {"show_mod_notice", P::notices, D::frame},
    {"show_crash_notice", P::notices, D::frame},
    {"obj_frame_tick", P::counters, D::none},
    {"rumble_frame", P::io_live, D::io},
    {"fast_load_frame", P::io_live, D::none},
    {"highlight_frame", P::io, D::none},
    {"terrain_probe_install", P::install, D::rom_size},
    {"set_rom_image", P::install, D::rom_size},
    {"obj_hooks_install", P::install, D::none},
    {"actions_install", P::install, D::none},
    {"fast_load_install", P::install, D::none},
    {"ghost_install", P::install, D::none},
    {"shop_buy_install", P::install, D::none},
    {"song_tie_install", P::install, D::none},
    {"gulls_install", P::install, D::none},
    {"stick_cursor_install", P::install, D::none},
    {"rumble_install", P::install, D::none},
    {"auto_win_install", P::install, D::none},
    {"menu_install_hooks", P::install, D::none},
    {"tile_edit_install", P::install, D::none},
    {"install_spell_camera_trace", P::install, D::none},
    {"fast_actions_install", P::install, D::none},
    {"scene_strip_install", P::install, D::none},
    {"states_install", P::install, D::none},
    {"ai_army_install", P::install, D::none},
    {"vs_bot_install", P::install, D::none},
    {"vs_install", P::install, D::none},
    {"debug_probes_frame", P::frame, D::frame},
    {"viewer_frame", P::frame, D::none},
    {"tile_edit_frame", P::frame, D::frame},
    {"states_test_frame", P::frame, D::none},
    {"ai_army_frame", P::frame, D::frame},
    {"vs_bot_frame", P::frame, D::frame},
    {"vs_frame", P::frame, D::none},
    {"edit_panel_frame", P::frame, D::frame},
    {"sheet_probe_frame", P::late, D::none},
    {"unit_list_frame", P::late, D::frame},
    {"scene_strip_frame", P::late, D::none},
    {"scene_strip_dump", P::late_dumps, D::frame},
    {"auto_win_frame", P::late_dumps, D::none},
    {"sound_place_frame", P::services, D::none},
    {"menu_test_frame", P::services, D::none},
    {"fast_load_save_memo", P::services, D::none},
    {"frame_diagnostics", P::services, D::frame},
    {"menu_hold_frame", P::services, D::none},
};
constexpr size_t kRowCount = std::size(kRows);

// A step is called with nothing but its StepArgs, so the row index is a template parameter and
// every row gets a function of its own.
template <size_t I>
void record_row(const zan::StepArgs& a) {
  const Row& row = kRows[I];
  switch (row.detail) {
    case D::none: record("%s", row.name); break;
    case D::frame: record("%s %llu", row.name, static_cast<unsigned long long>(a.info->frame)); break;
    case D::right_margin: record("%s %d", row.name, a.info->right); break;
    case D::io: record("%s %s", row.name, rec::pointer(a.info->io)); break;
    // This reads the bus, so the detail belongs on install rows, which the driver skips when there
    // is no console. Likewise the details that read info must stay off the three steps that run
    // for a null frame.
    case D::rom_size: record("%s %u", row.name, static_cast<unsigned>(a.bus->rom_size)); break;
  }
}

template <size_t... I>
constexpr std::array<zan::FrameStep, kRowCount> recording_steps(std::index_sequence<I...>) {
  // The pack expands in index order, so the steps keep the order of kRows and the two tables
  // cannot drift apart.
  return {zan::FrameStep{kRows[I].name, kRows[I].phase, record_row<I>}...};
}
constexpr std::array<zan::FrameStep, kRowCount> kRecordingSteps = recording_steps(std::make_index_sequence<kRowCount>{});

// The driver's own calls: recorders, and the real ones where the test
// records nothing of them.
zan::FrameCalls recording_calls() {
  // Value-initialised, so a call added to FrameCalls but not filled in below starts out empty. The
  // calls set to real zan functions log nothing and so never appear in an expected list.
  zan::FrameCalls c{};
  c.strip_scene = zan::scene_strip_scene;
  c.register_probe = [](const FrameInfo& i) { record("ws_register_probe %llu", static_cast<unsigned long long>(i.frame)); };
  c.scene_shading_on = [] {
    record("scene_shading_on");
    return rec::g_shading;
  };
  c.lift_on = [] {
    record("lift_on");
    return rec::g_lift;
  };
  c.strike_camera_hold = [] {
    record("strike_camera_hold");
    return rec::g_strike_hold;
  };
  c.update_camera_look = [](bool p) { record("update_camera_look %d", p); };
  c.warp_overscan = [](int w, int h, int o[4]) {
    record("warp_overscan %dx%d", w, h);
    // The answer goes back through the caller's array; a test sets g_overscan to make the driver
    // enlarge its picture.
    for (int i = 0; i < 4; ++i) o[i] = rec::g_overscan[i];
  };
  c.warp_row_trim = [](int w, int h, const int*, uint8_t* table, int total) {
    // Logs whether the driver passed the shared g_warp_row_trim table, the one it later publishes
    // as g_ppu_line_trim, and the total number of rows it asked for.
    record("warp_row_trim %dx%d %s %d", w, h, table == zan::g_warp_row_trim ? "table" : "other", total);
    return rec::g_row_trim;
  };
  c.set_warp_frame_hook = [](bool on) { record("set_warp_frame_hook %d", on); };
  c.set_flat_grid_hook = [](bool on) { record("set_flat_grid_hook %d", on); };
  c.set_focus_hook = [](bool on) { record("set_focus_hook %d", on); };
  c.set_view_scroll = [](int h, int v) { record("set_view_scroll %d %d", h, v); };
  c.confirm_arrow_update = zan::confirm_arrow_update;
  c.window_marks_update = zan::window_marks_update;
  c.window_marks_clear = zan::window_marks_clear;
  // Finds nothing and changes no layout variable, so a test that needs a found panel sets the
  // variables itself after the frame.
  c.ui_layout_analyse = [] {
    record("ui_layout_analyse");
    return 0;
  };
  c.map_source_frame = [](const uint8_t* ewram, const uint8_t* vram, const uint8_t* io, bool battle) {
    record("map_source_frame %s %s %s %d", ewram ? "ewram" : "null", vram ? "vram" : "null", rec::pointer(io), battle);
  };
  c.map_source_active = [] {
    record("map_source_active");
    return rec::g_map_source_active;
  };
  c.map_source_ext_layers = [] {
    record("map_source_ext_layers");
    return rec::g_map_source_layers;
  };
  c.highlight_recheck = [] { record("highlight_recheck"); };
  c.obj_cull = [](uint32_t l, uint32_t r, uint32_t t, uint32_t b) { record("obj_cull %u %u %u %u", l, r, t, b); };
  // Logged after obj_cull when the driver makes a request, which is why the view-size test looks
  // at the last call of a frame.
  c.request_view_size = [](uint32_t w, uint32_t h) { record("request_view_size %ux%u", w, h); };
  return c;
}
const zan::FrameCalls kRecordingCalls = recording_calls();

using Calls = std::vector<std::string>;

constexpr uint64_t kFrame = 77;

// Battle registers: mode 0, BG0..BG3 and OBJ; BG0/BG1 64x32 at character
// base 0, BG2/BG3 32x32.
void battle_registers(gba::Io& io) {
  io.set_reg16(gba::kDispcnt, 0x1F00);
  io.set_reg16(gba::kBg0cnt, 0x4800);
  io.set_reg16(gba::kBg1cnt, 0x4A00);
  io.set_reg16(gba::kBg2cnt, 0x0C00);
  io.set_reg16(gba::kBg3cnt, 0x0D00);
  // 0x0123 is 291 and 0x0045 is 69, the numbers expected in "set_view_scroll 291 69". A frame
  // outside the battle view expects 0 0 instead.
  io.set_reg16(gba::kBg0hofs, 0x0123);
  io.set_reg16(gba::kBg0vofs, 0x0045);
}

// Drives zan::frame_hook with the recording steps and calls in place of the game's. A test sets
// registers and switches, calls run() with a frame from info(), then compares the returned log and
// the global slots the driver filled.
class FrameDriver : public ::testing::Test {
 protected:
  // The switches are cleared first, so the environment of whoever runs the tests cannot leak in.
  // The recording table goes in after frame_driver_reset_for_tests; tests that call that reset
  // again later still record, so it leaves the table in place.
  void SetUp() override {
    for (const char* name : {"ZAN_SETTINGS_ON", "ZAN_SETTINGS_OFF", "ZAN_MAP_SETTINGS", "ZAN_VIEW_SIZE", "ZAN_WS_PROBE",
                             "ZAN_WS_FORCE_EXPOSE", "ZAN_WS_MARGIN_LAYERS", "ZAN_SAVE_STATE_AT", "ZAN_LOAD_STATE_AT",
                             "ZAN_EDGE_BLUR", "ZAN_NO_EDGE_BLUR", "ZAN_PERSPECTIVE", "ZAN_NO_PERSPECTIVE",
                             "ZAN_EDGE_BLUR_STRENGTH", "ZAN_DOF_RADIUS", "ZAN_EDGE_BLUR_HUD", "ZAN_NO_FOCUS",
                             "ZAN_WS_BG2_CIRCLE_WRAP", "ZAN_VS_NET_CULL_OLD", "ZAN_STRIP_DUMP", "ZAN_NO_SCENE_STRIP"})
      set_env(name, nullptr);
    test_support::reset_runtime_state();
    zan::settings_reset_for_tests();
    zan::map_settings_reset_for_tests();
    zan::frame_driver_reset_for_tests();
    zan::battle_view_reset_for_tests();
    zan::confirm_arrow_reset_for_tests();
    zan::scene_strip_reset_for_tests();
    rec::reset();
    zan::frame_driver_use_for_tests(kRecordingSteps, &kRecordingCalls);
    console_ = std::make_unique<test_support::RuntimeConsole>();
    // 0x1000 zero bytes, the source of the 4096 in the expected terrain_probe_install and
    // set_rom_image lines. The bus holds a bare pointer into rom_, so the vector must not be
    // resized while the console uses it.
    rom_.assign(0x1000, 0);
    console_->bus->rom = rom_.data();
    console_->bus->rom_size = rom_.size();
    rec::g_io = console_->bus->io.regs;
    // Emptied so that a value found after run() was put there by that frame. The overlay needs it
    // most: the driver leaves one that is already set alone.
    g_host_frame_overlay = nullptr;
    g_host_pause_hook = nullptr;
    g_present_capture_hook = nullptr;
    g_ppu_line_scroll = nullptr;
    g_ppu_obj_x_shift = nullptr;
  }
  // The recording table and calls are withdrawn so that no later test outside this fixture logs
  // into rec.
  void TearDown() override {
    console_.reset();
    zan::frame_driver_use_for_tests({}, nullptr);
    zan::frame_driver_reset_for_tests();
  }

  // The driver reads its switches once: a change is read again at once.
  void set_env(const char* name, const char* value) {
    // Earlier values are kept until the fixture ends, so one test may set the same name many
    // times; the newest setting counts. A null value unsets the variable.
    env_.push_back(std::make_unique<env_test::ScopedEnv>(name, value));
    env_reset_for_tests();
  }

  // Centres the 240x160 screen in the view, with an odd pixel going to the right or bottom:
  // 384x216 gives 72, 72, 28, 28, and width 301 gives 30 and 31. The arithmetic is unsigned, so
  // width and height must be at least 240 and 160.
  FrameInfo info(uint64_t frame = kFrame, uint32_t width = 240, uint32_t height = 160) const {
    FrameInfo i{};
    i.frame = frame;
    i.left = static_cast<int32_t>((width - 240) / 2);
    i.right = static_cast<int32_t>(width - 240 - static_cast<uint32_t>(i.left));
    i.top = static_cast<int32_t>((height - 160) / 2);
    i.bottom = static_cast<int32_t>(height - 160 - static_cast<uint32_t>(i.top));
    i.width = width;
    i.height = height;
    i.io = console_->bus->io.regs;
    i.io_size = 1024;
    return i;
  }
  // The frame's calls, then the state requests it posted to the runner.
  Calls run(const FrameInfo& i) {
    // Clearing here makes the returned list one frame's. State requests are picked up after the
    // hook returns, the save before the load, so their place in the list says nothing about when
    // the driver posted them. Slot 0 reads as no request.
    rec::g_calls.clear();
    zan::frame_hook(&i);
    if (const int32_t slot = take_state_save_request()) record("request_state_save %d", slot);
    if (const int32_t slot = take_state_load_request()) record("request_state_load %d", slot);
    return rec::g_calls;
  }

  std::unique_ptr<test_support::RuntimeConsole> console_;
  std::vector<uint8_t> rom_;
  std::vector<std::unique_ptr<env_test::ScopedEnv>> env_;
};

// Steps 1 to 13, as every frame with I/O and a console runs them.
Calls up_to_classification(uint64_t f, bool excursion) {
  // The expected log up to the late_dumps phase. An excursion leaves out the preamble, notices and
  // io_live phases and keeps the rest. The leading margin is for a 240-wide view; a test with a
  // wider one replaces element 0.
  const std::string n = std::to_string(f);
  Calls c = {"gulls_set_margin 0"};
  if (!excursion) {
    c.insert(c.end(), {"gulls_frame", "rumble_tick", "cheevos_platform_init", "cheevos_popup_test",
                       "achievements_login_line", "cheevos_frame " + n, "show_mod_notice " + n,
                       "show_crash_notice " + n});
  }
  c.push_back("obj_frame_tick");
  if (!excursion) c.insert(c.end(), {"rumble_frame io", "fast_load_frame"});
  c.insert(c.end(), {"highlight_frame", "terrain_probe_install 4096", "set_rom_image 4096", "obj_hooks_install",
                     "actions_install", "fast_load_install", "ghost_install", "shop_buy_install", "song_tie_install",
                     "gulls_install", "stick_cursor_install", "rumble_install", "auto_win_install",
                     "menu_install_hooks", "tile_edit_install", "install_spell_camera_trace",
                     "fast_actions_install", "scene_strip_install", "states_install", "ai_army_install", "vs_bot_install", "vs_install",
                     "debug_probes_frame " + n, "viewer_frame", "tile_edit_frame " + n, "states_test_frame",
                     "ai_army_frame " + n, "vs_bot_frame " + n, "vs_frame", "edit_panel_frame " + n,
                     "sheet_probe_frame", "unit_list_frame " + n, "scene_strip_frame", "scene_strip_dump " + n,
                     "auto_win_frame"});
  return c;
}

// The services phase, which a full frame runs after classification and before the scene calls; an
// excursion or a forced exposure ends before it.
Calls frame_services(uint64_t f) {
  return {"sound_place_frame", "menu_test_frame", "fast_load_save_memo", "frame_diagnostics " + std::to_string(f),
          "menu_hold_frame"};
}

Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// With perspective off the scene part asks for neither the lift nor the strike hold and takes no
// overscan. A 240x160 view has no margins, so obj_cull gets four zeros.
TEST_F(FrameDriver, ABattleFrameRunsEveryStepInOrder) {
  battle_registers(console_->io());
  Calls expected = concat(up_to_classification(kFrame, false), frame_services(kFrame));
  expected = concat(expected, {"scene_shading_on", "update_camera_look 0", "set_warp_frame_hook 0",
                               "set_flat_grid_hook 0", "set_focus_hook 0", "set_view_scroll 291 69",
                               "ui_layout_analyse", "map_source_frame ewram vram io 1", "map_source_active",
                               "map_source_ext_layers", "highlight_recheck", "obj_cull 0 0 0 0"});
  EXPECT_EQ(run(info()), expected);
  EXPECT_TRUE(zan::ws_battle_view());
  // Bits 0 and 1, for BG0 and BG1.
  EXPECT_EQ(zan::g_ws_layers, 3u);
  EXPECT_TRUE(zan::g_ws_bar && zan::g_ws_hud_anchor && zan::g_ws_panel_pin && zan::g_ws_side_panel);
  EXPECT_EQ(g_ppu_pillarbox, 0);
  EXPECT_EQ(g_ppu_circle_window_on, 1);
  EXPECT_EQ(g_ppu_circle_window, zan::circle_window_fit);
  EXPECT_EQ(g_ppu_margins_live, 0);  // the map-cell source is not armed
  EXPECT_EQ(g_ppu_margin_flags, 12);

  // The graphics unit's and the host's slots.
  EXPECT_EQ(g_ppu_line_scroll, zan::ws_line_x);
  EXPECT_EQ(g_ppu_bg_row_extend, zan::bgx_row);
  EXPECT_EQ(g_ppu_bg_row_layers, 15);
  EXPECT_EQ(g_ppu_margin_pixel_entry, zan::ws_margin_entry);
  EXPECT_EQ(g_ppu_fine_scroll, zan::ws_layer_scroll_x);
  EXPECT_EQ(g_ppu_margin_map_entry, zan::ws_ext_entry);
  EXPECT_EQ(g_ppu_margin_map_entry_at, zan::ws_override_entry);
  EXPECT_EQ(g_ppu_bg_row_source, zan::ws_line_y);
  EXPECT_EQ(g_ppu_obj_x_shift, zan::ws_obj_shift);
  EXPECT_EQ(g_present_capture_hook, zan::capture_frame);
  EXPECT_EQ(g_host_pause_hook, zan::menu_holds_game);
  EXPECT_EQ(g_host_frame_overlay, zan::menu_frame_overlay);
  EXPECT_EQ(zan::g_ws_io, console_->bus->io.regs);
  EXPECT_EQ(zan::g_ws_vram, console_->bus->vram);
}

// 300x200 leaves (300 - 240) / 2 = 30 at the sides and (200 - 160) / 2 = 20 above, and the
// screen's right edge falls at 30 + 240 = 270. Despite these margins obj_cull gets zeros, and the
// map source gets null pointers, because the frame is not a battle view.
TEST_F(FrameDriver, ANonBattleFrameIsPillarboxedWithoutScene) {
  console_->io().set_reg16(gba::kDispcnt, 0x0403);  // mode 3
  const FrameInfo i = info(kFrame, 300, 200);
  Calls expected = up_to_classification(kFrame, false);
  expected[0] = "gulls_set_margin 30";
  expected = concat(expected, frame_services(kFrame));
  expected = concat(expected, {"update_camera_look 0", "set_warp_frame_hook 0", "set_flat_grid_hook 0",
                               "set_focus_hook 0", "set_view_scroll 0 0", "map_source_frame null null null 0",
                               "obj_cull 0 0 0 0"});
  EXPECT_EQ(run(i), expected);
  EXPECT_FALSE(zan::ws_battle_view());
  EXPECT_EQ(g_ppu_pillarbox, 1);
  EXPECT_EQ(g_ppu_circle_window, nullptr);
  EXPECT_EQ(zan::g_ws_layers, 0u);
  EXPECT_EQ(zan::g_ws_left, 30);
  EXPECT_EQ(zan::g_ws_right, 30);
  EXPECT_EQ(zan::g_ws_top, 20);
  EXPECT_EQ(zan::g_ws_screen_x1, 270);
}

// During an excursion the result goes to separate copies that the _now accessors read; the plain
// accessors keep the last full frame's answer. Once the flag drops, the _now accessor gives the
// live answer again, here false because no full battle frame has run.
TEST_F(FrameDriver, AnExcursionClassifiesIntoItsCopiesAndStopsThere) {
  battle_registers(console_->io());
  rec::g_excursion = 1;
  EXPECT_EQ(run(info()), up_to_classification(kFrame, true));
  EXPECT_TRUE(zan::ws_battle_view_now());
  EXPECT_FALSE(zan::ws_battle_view());  // the live flag keeps the last full frame's
  rec::g_excursion = 0;
  EXPECT_FALSE(zan::ws_battle_view_now());

  // A status-screen layout during an excursion likewise.
  console_->io().set_reg16(gba::kDispcnt, 0x0F00);
  // 0x4008 and 0x4108 are both 64x32 at character base 2, where the battle layout needs base 0, so
  // this layout can count as the status view without also being a battle.
  console_->io().set_reg16(gba::kBg0cnt, 0x4008);
  console_->io().set_reg16(gba::kBg1cnt, 0x4108);
  rec::g_excursion = 1;
  run(info());
  EXPECT_TRUE(zan::ws_status_view_now());
  EXPECT_FALSE(zan::ws_status_view());
  rec::g_excursion = 0;
  run(info());
  EXPECT_TRUE(zan::ws_status_view());
}

TEST_F(FrameDriver, ANullFrameOnlyRefreshesTheRewindSwitch) {
  // A value the driver would not write itself, so the 1 checked below must come from the call.
  g_rewind_disabled = 7;
  rec::g_calls.clear();
  zan::frame_hook(nullptr);
  // These three rows log no argument. Steps that read the frame, such as gulls_set_margin with its
  // right margin, must not run when there is none.
  EXPECT_EQ(rec::g_calls, (Calls{"gulls_frame", "rumble_tick", "obj_frame_tick"}));
  // Rewind off (its start value): disabled.
  EXPECT_EQ(g_rewind_disabled, 1);
  zan::settings_set_feature_flag(zan::FeatureFlag::rewind, true);
  zan::frame_hook(nullptr);
  EXPECT_EQ(g_rewind_disabled, 0);
  // The two debug flags that would disable it too are answered off here.
  zan::settings_set_feature_flag(zan::FeatureFlag::debug_sun_stick, true);
  zan::settings_set_feature_flag(zan::FeatureFlag::debug_tile_info, true);
  zan::frame_hook(nullptr);
  EXPECT_EQ(g_rewind_disabled, 0);
  zan::settings_set_feature_flag(zan::FeatureFlag::rewind, false);
  zan::frame_hook(nullptr);
  EXPECT_EQ(g_rewind_disabled, 1);
}

// The boundary is exact: 95 bytes stop the frame before registers are read or slots filled, 96 let
// it through. A null I/O pointer counts as too short whatever size is given with it.
TEST_F(FrameDriver, FewerThan96IoBytesEndTheFrameAfterTheRewindSwitch) {
  battle_registers(console_->io());
  FrameInfo i = info();
  i.io_size = 95;
  Calls expected = up_to_classification(kFrame, false);
  // One margin step, two of the preamble, six notices and the counter step make ten.
  expected.resize(10);  // through obj_frame_tick
  ASSERT_EQ(expected.back(), "obj_frame_tick");
  EXPECT_EQ(run(i), expected);
  EXPECT_EQ(g_ppu_line_scroll, nullptr);
  EXPECT_FALSE(zan::ws_battle_view());

  i.io_size = 96;
  run(i);
  EXPECT_EQ(g_ppu_line_scroll, zan::ws_line_x);
  EXPECT_TRUE(zan::ws_battle_view());

  i.io = nullptr;
  i.io_size = 1024;
  EXPECT_EQ(run(i), expected);
}

// The frame carries its own copy of the registers, so classification and the scene calls go on
// without a bus. What needs the console is skipped or answered empty: the install steps, the video
// memory pointer and the spell circle.
TEST_F(FrameDriver, WithoutAConsoleTheInstallersAreSkipped) {
  battle_registers(console_->io());
  // The frame's I/O stays readable; only the console is withdrawn.
  std::vector<uint8_t> io(console_->bus->io.regs, console_->bus->io.regs + 1024);
  set_current_bus(nullptr);
  FrameInfo i = info();
  i.io = io.data();
  // Moved along with the frame's pointer; otherwise rumble_frame would log "ptr" instead of "io".
  rec::g_io = io.data();
  const Calls calls = run(i);
  for (const char* installer : {"terrain_probe_install 4096", "obj_hooks_install", "vs_install", "gulls_install"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), installer), 0) << installer;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "debug_probes_frame 77"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "obj_cull 0 0 0 0"), 1);
  EXPECT_TRUE(zan::ws_battle_view());
  EXPECT_EQ(zan::g_ws_vram, nullptr);
  EXPECT_FALSE(zan::g_ws_magic_circle);
}

// The hook fills the overlay slot when it is empty and never replaces another owner's function,
// unlike the graphics slots, which it takes over.
TEST_F(FrameDriver, AnOverlayAlreadyInstalledStays) {
  const HostFrameOverlayFn launcher = [](MenuPicture*, int, int32_t, int32_t) { return 0; };
  g_host_frame_overlay = launcher;
  run(info());
  EXPECT_EQ(g_host_frame_overlay, launcher);
  g_host_frame_overlay = nullptr;
  run(info());
  EXPECT_EQ(g_host_frame_overlay, zan::menu_frame_overlay);
}

// The game layer's table holds the rows the recording table stands in for,
// in the same order and phases.
TEST_F(FrameDriver, TheGameLayersStepsRunInTheDriversOrder) {
  // Reads the game's own table, not the recording one. A step added, removed or moved there needs
  // the same change in kRows and in the expected lists built by up_to_classification and
  // frame_services.
  const std::span<const zan::FrameStep> steps = zan::frame_steps();
  ASSERT_EQ(steps.size(), kRowCount);
  for (size_t i = 0; i < kRowCount; ++i) {
    SCOPED_TRACE(kRows[i].name);
    EXPECT_STREQ(steps[i].name, kRows[i].name);
    EXPECT_EQ(steps[i].phase, kRows[i].phase);
    EXPECT_NE(steps[i].run, nullptr);
  }
}

TEST_F(FrameDriver, TheLoginRequestPrintsItsLine) {
  const zan::FrameStep* login = nullptr;
  for (const zan::FrameStep& step : zan::frame_steps())
    if (std::string(step.name) == "achievements_login_line") login = &step;
  ASSERT_NE(login, nullptr);
  const FrameInfo i = info();
  // The step is run directly, outside the driver, with no bus; it has to manage without one.
  const zan::StepArgs args{&i, nullptr};
  ::testing::internal::CaptureStderr();
  login->run(args);  // no request: nothing
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  zan::cheevos_request_login();
  ::testing::internal::CaptureStderr();
  login->run(args);
  login->run(args);  // the request is taken once
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[RetroAchievements] log in with ZAN_RA_USER=... ZAN_RA_PASSWORD=... (once; the token is kept)\n");
}

// Forced exposure returns before classification, so neither the services nor the scene calls are
// logged. The probe still runs, being ahead of it. 0x5 is read as hexadecimal and selects BG0 and
// BG2; with the variable unset all four layers are served, 15.
TEST_F(FrameDriver, ForcedExposureServesTheGivenLayersAndSkipsTheRest) {
  battle_registers(console_->io());
  set_env("ZAN_WS_FORCE_EXPOSE", "1");
  set_env("ZAN_WS_MARGIN_LAYERS", "0x5");
  set_env("ZAN_WS_PROBE", "1");
  // Stale results of an earlier frame, set by hand so that the checks below prove they are cleared
  // and not merely never set.
  zan::g_ws_panel_found = zan::g_ws_hud_anchor = zan::g_ws_panel_pin = zan::g_ws_ui_shift_valid = true;
  g_ppu_pillarbox = g_ppu_blank_left = g_ppu_blank_right = 1;
  Calls expected = concat(up_to_classification(kFrame, false), {"ws_register_probe 77"});
  EXPECT_EQ(run(info()), expected);
  EXPECT_EQ(zan::g_ws_layers, 5u);
  EXPECT_EQ(g_ppu_pillarbox, 0);
  EXPECT_EQ(g_ppu_blank_left, 0);
  EXPECT_EQ(g_ppu_blank_right, 0);
  EXPECT_FALSE(zan::g_ws_panel_found || zan::g_ws_hud_anchor || zan::g_ws_panel_pin || zan::g_ws_ui_shift_valid);
  EXPECT_FALSE(zan::ws_battle_view());  // not classified

  set_env("ZAN_WS_MARGIN_LAYERS", nullptr);
  run(info());
  EXPECT_EQ(zan::g_ws_layers, 15u);
}

// One combination of switches with the blur strength and layer mask it must give. In the mask bit
// 2 is BG2 and bit 3 is BG3: 12 is both, and 8 leaves out BG2 when it is scenery.
struct DofCase {
  const char* name;
  bool world_layout;      // map 84's layout: BG2 is scenery
  const char* no_perspective;  // ZAN_NO_PERSPECTIVE
  const char* hud;          // ZAN_EDGE_BLUR_HUD
  float strength;
  int mask;
};

// The perspective setting stays on for the whole test; ZAN_NO_PERSPECTIVE overrides it in the flat
// cases, where the strength is 0.5 instead of 0.35.
TEST_F(FrameDriver, DepthOfFieldStrengthAndLayerMask) {
  zan::settings_set_feature_flag(zan::FeatureFlag::depth_of_field, true);
  zan::settings_set_feature_flag(zan::FeatureFlag::perspective, true);
  const DofCase cases[] = {
      {"perspective", false, nullptr, nullptr, 0.35f, 12},
      {"flat", false, "1", nullptr, 0.5f, 12},
      {"hud too", false, "1", "1", 0.5f, 0},
      {"world layout", true, "1", nullptr, 0.5f, 8},
  };
  for (const DofCase& c : cases) {
    SCOPED_TRACE(c.name);
    zan::frame_driver_reset_for_tests();
    set_env("ZAN_NO_PERSPECTIVE", c.no_perspective);
    set_env("ZAN_EDGE_BLUR_HUD", c.hud);
    battle_registers(console_->io());
    run(info());  // the first battle frame: BG2 is not scenery without a battle frame before
    if (c.world_layout) {
      // Map 84's layout drops BG3 and makes BG2 32x64 at character base 2. It is accepted only
      // after a battle frame, which the run above supplied.
      console_->io().set_reg16(gba::kDispcnt, 0x0700);
      console_->io().set_reg16(gba::kBg2cnt, 0x8C08);
      console_->bus->ewram[0x29D40] = 84;
      console_->bus->ewram[0x29D41] = 0;
    }
    const Calls calls = run(info());
    EXPECT_TRUE(zan::ws_battle_view());
    EXPECT_EQ(zan::g_ws_world_bg2, c.world_layout);
    EXPECT_FLOAT_EQ(g_dof_strength, c.strength);
    EXPECT_EQ(g_dof_layer_mask, c.mask);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "set_focus_hook 1"), 1);
    // The layer tags are wanted by the blur's mask or by the perspective scene. "hud too" has
    // neither, with mask 0 and perspective off, and is the one case that expects 0.
    EXPECT_EQ(g_ppu_capture_tags, c.mask != 0 || !c.no_perspective ? 1 : 0);
    EXPECT_EQ(g_ppu_scene_layers, c.no_perspective ? 0 : 12);
    // Clears the map number, so a case added after the world layout does not start on map 84.
    console_->bus->ewram[0x29D40] = 0;
  }
}

// At 320x180 the margins are 40 at each side and 10 above and below. The doubles add 16, 16, 8 and
// 24, so the trim covers 180 + 8 + 24 = 212 rows and obj_cull gets 40 + 16 = 56 twice, 10 + 8 = 18
// and 10 + 24 = 34.
TEST_F(FrameDriver, ThePerspectiveSceneTakesOverscanTrimAndCaptures) {
  zan::settings_set_feature_flag(zan::FeatureFlag::perspective, true);
  battle_registers(console_->io());
  rec::g_lift = true;
  rec::g_strike_hold = true;
  rec::g_row_trim = true;
  rec::g_overscan[0] = 16;
  rec::g_overscan[1] = 16;
  rec::g_overscan[2] = 8;
  rec::g_overscan[3] = 24;
  const Calls calls = run(info(kFrame, 320, 180));
  // Skips the five service steps and takes the next eight calls, the part of the scene that
  // perspective changes. A call added in front of it shifts this window.
  const Calls scene(calls.begin() + static_cast<long>(up_to_classification(kFrame, false).size() + 5),
                    calls.begin() + static_cast<long>(up_to_classification(kFrame, false).size() + 13));
  EXPECT_EQ(scene, (Calls{"strike_camera_hold", "lift_on", "update_camera_look 1", "warp_overscan 320x180",
                          "warp_row_trim 320x180 table 212", "set_warp_frame_hook 1", "set_focus_hook 0",
                          "set_view_scroll 291 69"}));
  EXPECT_EQ(g_ppu_scene_layers, 12);
  EXPECT_EQ(g_warp_scene_copy, 1);
  EXPECT_EQ(g_ppu_capture_sprites, 1);
  EXPECT_EQ(g_ppu_capture_aux, 1);
  EXPECT_EQ(g_ppu_line_trim, zan::g_warp_row_trim);
  EXPECT_EQ(g_ppu_overscan[3], 24);
  EXPECT_EQ(calls.back(), "obj_cull 56 56 18 34");  // margins plus overscan
}

// One frame: the size asked for, the size the view has now, and whether a request must follow. The
// shown size becomes the frame's width and height, as if the host had or had not resized yet.
struct SizeStep {
  const char* view_size;  // ZAN_VIEW_SIZE (the settings are not loaded)
  bool battle;
  bool blank;             // DISPCNT's forced blank
  uint32_t shown_w, shown_h;
  const char* request;    // the request this frame makes, or null
};

TEST_F(FrameDriver, TheViewSizeIsRequestedOnTheThirdEqualFrame) {
  struct Sequence {
    const char* name;
    std::vector<SizeStep> steps;
  };
  // The third frame in a row with the same wanted size makes the request, and the fourth does not
  // repeat it while the host has yet to resize. A new size or a forced blank starts the count
  // again. A malformed value stops requests altogether, even the return to 240x160 outside the
  // battle view.
  const Sequence sequences[] = {
      {"three equal frames",
       {{"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, "request_view_size 384x216"},
        {"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 384, 216, nullptr}}},
      {"two, then another size",
       {{"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, nullptr},
        {"320x180", true, false, 240, 160, nullptr},
        {"320x180", true, false, 240, 160, nullptr},
        {"320x180", true, false, 240, 160, "request_view_size 320x180"}}},
      {"already shown",
       {{"384x216", true, false, 384, 216, nullptr},
        {"384x216", true, false, 384, 216, nullptr},
        {"384x216", true, false, 384, 216, nullptr},
        {"384x216", true, false, 384, 216, nullptr}}},
      {"a forced blank starts the count again",
       {{"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, true, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, nullptr},
        {"384x216", true, false, 240, 160, "request_view_size 384x216"}}},
      {"outside the battle view 240x160",
       {{"384x216", false, false, 384, 216, nullptr},
        {"384x216", false, false, 384, 216, nullptr},
        {"384x216", false, false, 384, 216, "request_view_size 240x160"}}},
      {"a size below 240x160 is not followed",
       {{"200x160", true, false, 384, 216, nullptr},
        {"200x160", true, false, 384, 216, nullptr},
        {"200x160", true, false, 384, 216, nullptr}}},
      {"a malformed size is not followed",
       {{"wide", false, false, 384, 216, nullptr},
        {"wide", false, false, 384, 216, nullptr},
        {"wide", false, false, 384, 216, nullptr}}},
  };
  for (const Sequence& s : sequences) {
    SCOPED_TRACE(s.name);
    // Drops the count and the followed size of the sequence before; otherwise a new sequence could
    // request too early or not at all.
    zan::frame_driver_reset_for_tests();
    int n = 0;
    for (const SizeStep& step : s.steps) {
      SCOPED_TRACE(n++);
      set_env("ZAN_VIEW_SIZE", step.view_size);
      if (step.battle) {
        battle_registers(console_->io());
        // The battle value with forced blank, bit 0x80, added; 0x0483 below is the same for mode
        // 3.
        if (step.blank) console_->io().set_reg16(gba::kDispcnt, 0x1F80);
      } else {
        console_->io().set_reg16(gba::kDispcnt, step.blank ? 0x0483 : 0x0403);
      }
      const Calls calls = run(info(kFrame + static_cast<uint64_t>(n), step.shown_w, step.shown_h));
      // The request is the last thing a frame does, so a frame without one ends in obj_cull.
      const std::string last = calls.back();
      if (step.request)
        EXPECT_EQ(last, step.request);
      else
        EXPECT_EQ(last.rfind("request_view_size", 0), std::string::npos) << last;
    }
  }
}

// The value is a frame and an optional slot: "300,2" is frame 300 and slot 2, and without a slot
// it is 9. "0" fires at 299, the first frame run, so a frame number already passed still counts,
// and it does not fire again at 300. An empty string means no request.
TEST_F(FrameDriver, TimedSaveAndLoadFireOnceEach) {
  struct Case {
    const char* save;
    const char* load;
    Calls at_frames[3];  // requests made at frames 299, 300, 301
  };
  const Case cases[] = {
      {"300,2", "300,4", {{}, {"request_state_save 2", "request_state_load 4"}, {}}},
      {nullptr, "300,4", {{}, {"request_state_load 4"}, {}}},
      {"301", "", {{}, {}, {"request_state_save 9"}}},
      {"0", nullptr, {{"request_state_save 9"}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.save ? c.save : "unset") + " / " + (c.load ? c.load : "unset"));
    // Both requests fire once per reset, so without this the later cases would stay silent.
    zan::frame_driver_reset_for_tests();
    set_env("ZAN_SAVE_STATE_AT", c.save);
    set_env("ZAN_LOAD_STATE_AT", c.load);
    for (int k = 0; k < 3; ++k) {
      Calls requests;
      for (const std::string& call : run(info(299 + static_cast<uint64_t>(k))))
        if (call.rfind("request_state_", 0) == 0) requests.push_back(call);
      EXPECT_EQ(requests, c.at_frames[k]) << "frame " << 299 + k;
    }
  }
}

// Without a network match the margins of the shown 384x216 count: 72 and 28. In a match the
// followed 320x200 counts instead, (320 - 240) / 2 = 40 and (200 - 160) / 2 = 20. Perspective then
// adds 80 at each side and 50 at the top, with nothing from the overscan double, which answers
// zeros here.
TEST_F(FrameDriver, ObjCullFromTheMarginsOrTheFollowedSize) {
  struct Case {
    const char* name;
    bool net_match;
    const char* old_cull;   // ZAN_VS_NET_CULL_OLD
    const char* no_persp;   // ZAN_NO_PERSPECTIVE
    const char* expected;
  };
  const Case cases[] = {
      {"margins", false, nullptr, "1", "obj_cull 72 72 28 28"},
      {"network match: the followed size", true, nullptr, "1", "obj_cull 40 40 20 20"},
      {"network match with perspective", true, nullptr, nullptr, "obj_cull 120 120 70 20"},
      {"network match, old cull", true, "1", "1", "obj_cull 72 72 28 28"},
  };
  zan::settings_set_feature_flag(zan::FeatureFlag::perspective, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zan::frame_driver_reset_for_tests();
    zan::settings_set_vs_net_match(false);
    set_env("ZAN_VS_NET_CULL_OLD", c.old_cull);
    set_env("ZAN_NO_PERSPECTIVE", c.no_persp);
    set_env("ZAN_VIEW_SIZE", "320x200");
    battle_registers(console_->io());
    // Three frames make 320x200 the followed size (the view shows 384x216).
    for (int k = 0; k < 3; ++k) run(info(kFrame, 384, 216));
    // Turned on once the size is followed, so the earlier frames run as ordinary ones and the last
    // frame alone shows what the match changes.
    zan::settings_set_vs_net_match(c.net_match);
    const Calls calls = run(info(kFrame, 384, 216));
    EXPECT_EQ(calls.back(), c.expected);
  }
  zan::settings_set_vs_net_match(false);
}

TEST_F(FrameDriver, TheSpellCircleOnBg2) {
  TempFolder folder;
  // Map 12 is entered as a spell-circle map, and set_env makes the driver read the new path. The
  // folder is a local, so the file lasts as long as the test.
  set_env("ZAN_MAP_SETTINGS", folder.write_text("map_settings.cfg", "magic_circle 12\n").c_str());
  gba::GbaBus& bus = *console_->bus;
  bus.ewram[0x29D40] = 12;
  // BG2: 16 colours, 256x256, screen base 4, character base 1; tile 3 drawn.
  battle_registers(console_->io());
  console_->io().set_reg16(gba::kBg2cnt, 0x0404);
  // Character base 1 is 0x4000, and a 16-colour tile takes 32 bytes, so tile 3 starts at 0x4060.
  // Each byte 0x11 is two pixels of colour 1; tile 0 stays blank.
  for (int i = 0; i < 32; ++i) bus.vram[0x4000 + 3 * 32 + i] = 0x11;
  auto draw = [&](int columns, int rows) {
    // Screen base 4 is 4 * 0x800 = 0x2000. The map is wiped before each drawing, then a block of
    // tile 3 is laid from column 8, row 5. More than 24 columns would run into the next row.
    std::memset(bus.vram + 0x2000, 0, 0x800);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) bus.vram[0x2000 + ((5 + r) * 32 + 8 + c) * 2] = 3;
  };
  struct Case {
    int columns, rows;
    bool circle;
  };
  // The number of drawn tiles alone does not decide: 24 in one row pass and 150 in 15x10 pass,
  // while 126 in 14x9 and 165 in 15x11 do not. One row more or one column fewer than 15x10 is
  // enough to fail.
  for (const Case& c : {Case{15, 10, true}, Case{15, 11, false}, Case{14, 9, false}, Case{24, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    draw(c.columns, c.rows);
    run(info());
    EXPECT_EQ(zan::g_ws_magic_circle, c.circle);
  }
  // Another map, or the wrap switch, keeps it off.
  draw(15, 10);
  bus.ewram[0x29D40] = 13;
  run(info());
  EXPECT_FALSE(zan::g_ws_magic_circle);
  bus.ewram[0x29D40] = 12;
  zan::frame_driver_reset_for_tests();
  // An empty value is enough to set this switch. Map 12 and the 15x10 drawing are back in place,
  // so the switch alone turns the circle off.
  set_env("ZAN_WS_BG2_CIRCLE_WRAP", "");
  run(info());
  EXPECT_FALSE(zan::g_ws_magic_circle);
}

TEST_F(FrameDriver, AccessorsOfTheLayout) {
  int x = 0, y = 0, w = 0, h = 0;
  zan::g_ws_panel_found = true;
  zan::g_ws_unit_box_x = 152;
  zan::g_ws_unit_box_y = 8;
  EXPECT_FALSE(zan::ws_unit_box(&x, &y, &w, &h));  // not the battle view
  battle_registers(console_->io());
  run(info());
  zan::g_ws_panel_found = true;  // as the layout analysis would leave it
  // The width pointer is null on purpose: a caller may leave out a part it does not need.
  ASSERT_TRUE(zan::ws_unit_box(&x, &y, nullptr, &h));
  EXPECT_EQ(x, 152);
  EXPECT_EQ(y, 8);
  EXPECT_EQ(h, 56);

  uint8_t rgb[3] = {1, 2, 3};
  // A state of -1 means there is no uniform colour, and the caller's rgb must stay as it was; with
  // 3 the stored colour is copied out.
  zan::g_ws_uniform_prev = -1;
  EXPECT_EQ(zan::ws_side_panel_state(rgb), -1);
  EXPECT_EQ(rgb[0], 1);
  zan::g_ws_uniform_prev = 3;
  zan::g_ws_uniform_prev_rgb[0] = 200;
  EXPECT_EQ(zan::ws_side_panel_state(rgb), 3);
  EXPECT_EQ(rgb[0], 200);

}

// The width limit is raised from 240 to 480 and the frame hook is put in, which is how the runner
// comes to call the driver.
TEST_F(FrameDriver, ConfigureRunOptionsInstallsTheHook) {
  quillon::RunOptions options{};
  options.max_view_width = 240;
  configure_run_options(options);
  EXPECT_EQ(options.max_view_width, 480);
  EXPECT_EQ(options.on_frame, zan::frame_hook);
}

}  // namespace
