#include "zan/hooks/frame_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "desktop/cheevos_platform.h"
#include "desktop/crash_report.h"
#include "desktop/mod_notice.h"
#include "host/host_globals.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/run_options.h"
#include "runtime/runner_seams.h"
#include "runtime/state_requests.h"
#include "runtime/view_size.h"
#include "zan/capture/capture.h"
#include "zan/scene/sun_offsets.h"
#include "zan/data/unit_records.h"
#include "zan/hooks/actions.h"
#include "zan/hooks/auto_win.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/circle_window.h"
#include "zan/hooks/confirm_arrow.h"
#include "zan/hooks/cutscene_staging.h"
#include "zan/hooks/debug_probes.h"
#include "zan/hooks/fast_actions.h"
#include "zan/hooks/fast_load.h"
#include "zan/hooks/frame_diagnostics.h"
#include "zan/hooks/ghost.h"
#include "zan/hooks/hd_audio.h"
#include "zan/hooks/highlight.h"
#include "zan/hooks/obj_hooks.h"
#include "zan/hooks/rumble.h"
#include "zan/hooks/scene_strip.h"
#include "zan/hooks/stick_cursor.h"
#include "zan/hooks/ui_layout.h"
#include "zan/hooks/ws_background.h"
#include "zan/hooks/ws_state.h"
#include "zan/menu/menu.h"
#include "zan/scene/scene_shading.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/map_source.h"
#include "zan/settings/tile_edit.h"
#include "zan/settings/view_sizes.h"
#include "zan/versus/versus.h"
#include "zan/warp/warp.h"

namespace zan {
namespace {

// The smallest I/O block the driver reads (DISPCNT .. WINOUT and beyond).
constexpr uint64_t kMinIoBytes = 96;

// On when set, not empty and not beginning with '0'; read on every use.
bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

uint16_t io16(const uint8_t* io, uint32_t offset) { return static_cast<uint16_t>(io[offset] | (io[offset + 1] << 8)); }

// Empty or unset gives -1.
long frame_at(const char* name) {
  const char* v = env_text(name);
  return v && *v ? std::atol(v) : -1;
}
double number_or_minus_one(const char* name) {
  const char* v = env_text(name);
  return v && *v ? std::atof(v) : -1.0;
}

// Values read once, on first use.
struct Once {
  bool read = false;
  bool circle_wrap = false;
  long save_at = -1;
  long load_at = -1;
  double blur_strength = -1.0;
  double dof_radius = -1.0;
};
Once g_once;

const Once& once() {
  if (!g_once.read) {
    g_once.circle_wrap = env_switch("ZAN_WS_BG2_CIRCLE_WRAP", EnvSwitch::OnWhenSet);
    g_once.save_at = frame_at("ZAN_SAVE_STATE_AT");
    g_once.load_at = frame_at("ZAN_LOAD_STATE_AT");
    g_once.blur_strength = number_or_minus_one("ZAN_EDGE_BLUR_STRENGTH");
    g_once.dof_radius = number_or_minus_one("ZAN_DOF_RADIUS");
    g_once.read = true;
  }
  return g_once;
}

struct Size {
  uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct DriverState {
  const gba::GbaBus* vram_bus = nullptr;  // the console g_ws_vram was taken from
  bool status = false;
  bool excursion_was_active = false;
  bool excursion_battle = false;
  bool excursion_status = false;
  bool save_fired = false;
  bool load_fired = false;
  int last_circle_serial = 0;
  // View-size follower.
  Size last_asked;
  int stable = 0;
  Size current;
  Size last_requested;
};
DriverState g_state;

// A timed save or load fires once, when its frame is reached; the slot
// follows the first comma of the variable, 9 without one.
void timed_state_request(const char* name, long at, bool& fired, int32_t frame, void (*request)(int)) {
  if (fired || at < 0 || frame < at) return;
  fired = true;
  const char* v = env_text(name);
  const char* comma = v ? std::strchr(v, ',') : nullptr;
  request(comma ? std::atoi(comma + 1) : 9);
}

// BG2 holds the game's spell circle: a wide, low drawing of many tiles.
bool spell_circle_on_bg2(const uint8_t* io) {
  if (once().circle_wrap || !g_ws_vram || !io || !current_bus()) return false;
  const int map = ws_current_map();
  if (map < 0 || !map_setting(MapSettingKey::magic_circle, static_cast<unsigned>(map))) return false;
  const uint16_t dispcnt = io16(io, gba::kDispcnt), bg2cnt = io16(io, gba::kBg2cnt);
  if ((dispcnt & 0x0407) != 0x0400 || (bg2cnt & 0xC080) != 0) return false;
  const uint32_t screen = ((bg2cnt >> 8) & 0x1Fu) * 0x800u;
  const uint32_t chars = ((bg2cnt >> 2) & 3u) * 0x4000u;
  int count = 0, first_column = 32, last_column = -1, first_row = 32, last_row = -1;
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 32; ++column) {
      const uint32_t at = screen + static_cast<uint32_t>(row * 32 + column) * 2;
      const uint32_t tile = (g_ws_vram[at] | (g_ws_vram[at + 1] << 8)) & 0x3FFu;
      const uint32_t data = chars + tile * 32;
      if (data + 32 > 0x10000) continue;
      bool empty = true;
      for (int i = 0; i < 32 && empty; ++i) empty = g_ws_vram[data + i] == 0;
      if (empty) continue;
      ++count;
      if (column < first_column) first_column = column;
      if (column > last_column) last_column = column;
      if (row < first_row) first_row = row;
      if (row > last_row) last_row = row;
    }
  }
  const int columns = last_column - first_column, rows = last_row - first_row;
  return count > 23 && columns > 13 && 3 * (rows + 1) <= 2 * (columns + 1);
}

void install_slots() {
  g_ppu_line_scroll = ws_line_x;
  g_ppu_bg_row_extend = bgx_row;
  g_ppu_bg_row_layers = 15;
  g_ppu_margin_pixel_entry = ws_margin_entry;
  g_ppu_fine_scroll = ws_layer_scroll_x;
  g_ppu_margin_map_entry = ws_ext_entry;
  g_ppu_margin_map_entry_at = ws_override_entry;
  g_ppu_bg_row_source = ws_line_y;
  g_ppu_obj_x_shift = ws_obj_shift;
  g_ppu_margin_flags = g_ws_world_bg2 ? 8 : 12;
  g_present_capture_hook = capture_frame;
  g_host_pause_hook = menu_holds_game;
  // An overlay the launcher installed stays.
  if (!g_host_frame_overlay) g_host_frame_overlay = menu_frame_overlay;
}

void run_installers(const gba::GbaBus& bus) {
  const uint32_t rom_size = static_cast<uint32_t>(bus.rom_size);
  terrain_probe_install(bus.rom, rom_size);
  set_rom_image(bus.rom, rom_size);
  obj_hooks_install();
  actions_install();
  fast_load_install();
  ghost_install();
  shop_buy_install();
  song_tie_install();
  gulls_install();
  stick_cursor_install();
  rumble_install();
  auto_win_install();
  menu_install_hooks();
  tile_edit_install();
  install_spell_camera_trace();
  fast_actions_install();
  scene_strip_install();
  states_install();
  ai_army_install();
  vs_bot_install();
  vs_install();
}

int margin_flags_base() { return g_ws_world_bg2 ? 8 : 12; }
int margin_flags() { return margin_flags_base() + (scene_strip_scene() == 2 ? 2 : 0); }

bool status_layout(uint16_t dispcnt, const uint16_t bgcnt[4]) {
  for (int n = 0; n < 2; ++n)
    if (((bgcnt[n] >> 14) & 3) != 1 || ((bgcnt[n] >> 2) & 3) != 2) return false;
  return (dispcnt & 0xEF07) == 0x0F00;
}

struct SceneChoice {
  bool perspective = false;
  int overscan[4] = {};
};

// Steps 15 and 16: depth of field and the scene renderer.
SceneChoice choose_scene(const FrameInfo& info) {
  SceneChoice choice;
  const bool battle = g_ws_battle;
  const bool blur = battle && !on("ZAN_NO_EDGE_BLUR") && (feature_flag(FeatureFlag::depth_of_field) || on("ZAN_EDGE_BLUR"));
  const bool perspective =
      battle && !on("ZAN_NO_PERSPECTIVE") && (feature_flag(FeatureFlag::perspective) || on("ZAN_PERSPECTIVE"));
  choice.perspective = perspective;
  bool focus = false;
  if (blur) {
    const double strength = once().blur_strength, radius = once().dof_radius;
    g_dof_strength = strength >= 0 ? static_cast<float>(strength) : perspective ? 0.35f : 0.5f;
    g_dof_radius = radius >= 0 ? static_cast<float>(radius) : settings_dof_radius();
    g_dof_layer_mask = on("ZAN_EDGE_BLUR_HUD") ? 0 : (g_ws_world_bg2 ? 8 : 12);
    focus = true;
  } else {
    g_dof_strength = 0;
    g_dof_radius = 0;
    g_dof_layer_mask = 0;
  }

  const int scene_layers = g_ws_world_bg2 ? 8 : 12;
  bool scene = false, flat = false;
  if (perspective) {
    g_ppu_scene_layers = scene_layers;
    g_warp_scene_copy = strike_camera_hold() ? 1 : 0;
    scene = true;
  } else if (battle) {
    flat = scene_shading_on();
    if (flat && !on("ZAN_NO_FLAT_LIGHT")) {
      g_ppu_scene_layers = scene_layers;
      g_warp_scene_copy = 0;
      scene = true;
    }
  }
  if (!scene) {
    g_ppu_scene_layers = 0;
    g_warp_scene_copy = 0;
    g_ppu_capture_sprites = 0;
    g_ppu_capture_aux = 0;
    update_camera_look(false);
  } else {
    if (on("ZAN_PERSP_NO_SPRITES") || on("ZAN_PERSP_MIRROR_FILL")) {
      g_ppu_capture_sprites = 0;
      g_ppu_capture_aux = 0;
    } else {
      g_ppu_capture_sprites = 1;
      g_ppu_capture_aux = perspective && lift_on() ? 1 : 0;
    }
    update_camera_look(perspective);
    if (perspective && !on("ZAN_PERSP_NO_OVERSCAN"))
      warp_overscan(static_cast<int>(info.width), static_cast<int>(info.height), choice.overscan);
  }
  for (int i = 0; i < 4; ++i) g_ppu_overscan[i] = choice.overscan[i];

  const int* ov = choice.overscan;
  const int total = static_cast<int>(info.height) + ov[2] + ov[3];
  g_ppu_line_trim = nullptr;
  if (total <= kWarpRowTrimLines && (ov[0] != 0 || ov[1] != 0) && !on("ZAN_PERSP_NO_TRIM") &&
      !on("ZAN_PERSP_TRIM_CHECK")) {
    if (warp_row_trim(static_cast<int>(info.width), static_cast<int>(info.height), ov, g_warp_row_trim, total))
      g_ppu_line_trim = g_warp_row_trim;
  }
  const int tags = g_dof_layer_mask != 0 || scene ? 1 : 0;
  g_ppu_capture_tags = tags;
  g_ppu_capture_lines = tags;

  set_warp_frame_hook(perspective);
  if (!perspective) set_flat_grid_hook(flat);
  if (on("ZAN_NO_FOCUS")) focus = false;
  set_focus_hook(focus);
  set_view_scroll(io16(info.io, gba::kBg0hofs), io16(info.io, gba::kBg0vofs));
  return choice;
}

// Step 17: the widescreen layout.
void lay_out() {
  if (g_ws_battle) {
    g_ws_layers = g_ws_sea_bg2 ? 7 : 3;
    g_ws_bar = !on("ZAN_WS_NO_BAR");
    g_ws_hud_anchor = !on("ZAN_WS_NO_HUD_ANCHOR");
    g_ws_panel_pin = !on("ZAN_WS_NO_PANEL_PIN");
    g_ws_hide_unit_panel =
        g_ws_panel_pin && !on("ZAN_NO_HIDE_UNIT_PANEL") && (second_screen_active() || on("ZAN_HIDE_UNIT_PANEL"));
    g_ws_side_panel = !on("ZAN_WS_NO_SIDE_PANEL");
    g_ws_panel_extend = !on("ZAN_WS_NO_PANEL_EXTEND");
    g_ppu_margins_live = 1;
    g_ppu_circle_window_on = 1;
    g_ppu_circle_window = circle_window_fit;
    confirm_arrow_update(true);
    window_marks_update();
    ui_layout_analyse();
    g_ppu_pillarbox = 0;
    map_source_frame(bus_ewram(nullptr), g_ws_vram, g_ws_io, true);
    g_ppu_margins_live = map_source_active() ? 1 : 0;
    g_ppu_margin_layers = static_cast<int32_t>(map_source_ext_layers() & g_ws_layers);
    highlight_recheck();
  } else {
    g_ws_layers = 0;
    g_ws_bar = false;
    g_ppu_margins_live = 0;
    g_ws_hud_anchor = false;
    g_ppu_circle_window_on = 0;
    g_ws_panel_pin = false;
    g_ws_panel_found = false;
    g_ws_ui_shift_valid = false;
    window_marks_clear();
    g_ppu_circle_window = nullptr;
    confirm_arrow_update(false);
    g_ppu_pillarbox = 1;
    map_source_frame(nullptr, nullptr, nullptr, false);
    g_ppu_margin_layers = 0;
  }
  g_ppu_blank_left = 0;
  g_ppu_blank_right = 0;
}

// Step 18: the game's OBJ culling bounds from this frame's margins.
void set_obj_cull(const FrameInfo& info, const SceneChoice& scene) {
  if (g_ppu_pillarbox) {
    obj_cull(0, 0, 0, 0);
    return;
  }
  const Size& s = g_state.current;
  if (settings_vs_net_match() && s.width > 239 && s.height > 159 && !on("ZAN_VS_NET_CULL_OLD")) {
    // A network match culls as the size both sides follow, not this view.
    uint32_t left = (s.width - 240) / 2, right = s.width - 240 - left;
    uint32_t top = (s.height - 160) / 2, bottom = s.height - 160 - top;
    if (scene.perspective) {
      left += s.width / 4;
      right += s.width / 4;
      top += s.height / 4;
    }
    obj_cull(left, right, top, bottom);
    return;
  }
  const int* ov = scene.overscan;
  obj_cull(static_cast<uint32_t>(info.left + ov[0]), static_cast<uint32_t>(info.right + ov[1]),
           static_cast<uint32_t>(info.top + ov[2]), static_cast<uint32_t>(info.bottom + ov[3]));
}

// Step 19: a view size is acted on in the third frame in a row that asks
// for it, and asked of the runner once.
void follow_view_size(const FrameInfo& info) {
  Size want{settings_view_width(), settings_view_height()};
  if (want.width == 0) {
    const char* v = env_text("ZAN_VIEW_SIZE");
    unsigned w = 0, h = 0;
    if (!v || std::sscanf(v, "%ux%u", &w, &h) != 2 || w < 240 || h < 160) return;
    want = Size{w, h};
  }
  if (!g_ws_battle) want = Size{240, 160};
  DriverState& s = g_state;
  if (io16(info.io, gba::kDispcnt) & gba::kDispcntForcedBlank) {
    s.stable = 0;
    return;
  }
  if (!(want == s.last_asked)) {
    s.last_asked = want;
    s.stable = 0;
    return;
  }
  if (s.stable < 2) ++s.stable;
  if (s.stable < 2) return;
  s.current = want;
  if (want == Size{info.width, info.height} || want == s.last_requested) return;
  s.last_requested = want;
  request_view_size(want.width, want.height);
}

}  // namespace

void frame_hook(const FrameInfo* info) {
  const bool excursion = excursion_active() != 0;
  // An excursion's classification starts from the live one.
  if (excursion && !g_state.excursion_was_active) {
    g_state.excursion_battle = g_ws_battle;
    g_state.excursion_status = g_state.status;
  }
  g_state.excursion_was_active = excursion;

  // 1. Preamble.
  if (info) gulls_set_margin(info->right);
  if (!excursion) {
    gulls_frame();
    rumble_tick();
  }

  // 2. Achievements and notices.
  if (info && !excursion) {
    cheevos_platform_init();
    cheevos_popup_test();
    if (cheevos_take_login_request()) {
      std::fprintf(stderr,
                   "[RetroAchievements] log in with ZAN_RA_USER=... ZAN_RA_PASSWORD=... (once; the token is kept)\n");
      std::fflush(stderr);
    }
    cheevos_frame(info->frame);
    show_mod_notice(info->frame);
    show_crash_notice(info->frame);
  }

  // 3. Rewind switch and the OBJ-cache counter, also without a frame.
  if (!feature_flag(FeatureFlag::rewind) || feature_flag(FeatureFlag::debug_tile_info))
    g_rewind_disabled = 1;
  else
    g_rewind_disabled = feature_flag(FeatureFlag::debug_sun_stick) ? 1 : 0;
  obj_frame_tick();
  if (!info) return;

  // 4. I/O gate and the slots.
  if (!info->io || info->io_size < kMinIoBytes) return;
  const uint8_t* io = info->io;
  if (!excursion) {
    rumble_frame(io);
    fast_load_frame();
  }
  install_slots();
  highlight_frame();

  // 5. Console pointers: VRAM is taken again when the console changes.
  gba::GbaBus* bus = current_bus();
  if (!g_ws_vram || bus != g_state.vram_bus) {
    g_ws_vram = bus_vram(nullptr);
    g_state.vram_bus = bus;
  }
  g_ws_io = io;

  // 6. Spell circle on BG2.
  g_ws_magic_circle = false;
  g_ws_magic_circle = spell_circle_on_bg2(io);

  // 7. Installers (each does its work once).
  if (bus) run_installers(*bus);

  // 8. Per-frame steps, also during an excursion.
  const uint64_t frame = info->frame;
  const uint32_t frame32 = static_cast<uint32_t>(frame);
  debug_probes_frame(frame);
  viewer_frame();
  tile_edit_frame(frame32);
  states_test_frame();
  ai_army_frame(frame32);
  vs_bot_frame(frame32);
  vs_frame();
  edit_panel_frame(frame32);

  // 9. Timed save and load; the save is tested first.
  const int32_t frame_signed = static_cast<int32_t>(frame32);
  timed_state_request("ZAN_SAVE_STATE_AT", once().save_at, g_state.save_fired, frame_signed, request_state_save);
  timed_state_request("ZAN_LOAD_STATE_AT", once().load_at, g_state.load_fired, frame_signed, request_state_load);

  // 10. Late feature steps.
  sheet_probe_frame();
  unit_list_frame(frame32);
  scene_strip_frame();
  g_ppu_margin_flags = margin_flags();
  scene_strip_dump(frame);
  auto_win_frame();

  // 11. Margins.
  g_ppu_obj_clip = on("ZAN_WS_OBJ_CLIP") ? 1 : 0;
  ++g_ws_frame_serial;
  g_ws_left = info->left;
  g_ws_right = info->right;
  g_ws_top = info->top;
  g_ws_bottom = info->bottom;
  g_ws_screen_x0 = info->left;
  g_ws_screen_x1 = info->left + 240;
  if (on("ZAN_WS_PROBE")) ws_register_probe(*info);

  // 12. Forced exposure.
  if (on("ZAN_WS_FORCE_EXPOSE")) {
    g_ws_panel_found = false;
    g_ws_hud_anchor = false;
    g_ws_panel_pin = false;
    g_ws_ui_shift_valid = false;
    const char* layers = env_text("ZAN_WS_MARGIN_LAYERS");
    g_ws_layers = layers ? static_cast<uint32_t>(std::strtoul(layers, nullptr, 0)) : 15u;
    g_ppu_pillarbox = 0;
    g_ppu_blank_left = 0;
    g_ppu_blank_right = 0;
    return;
  }

  // 13. Classification.
  const uint16_t dispcnt = io16(io, gba::kDispcnt);
  const uint16_t bgcnt[4] = {io16(io, gba::kBg0cnt), io16(io, gba::kBg1cnt), io16(io, gba::kBg2cnt),
                             io16(io, gba::kBg3cnt)};
  const uint16_t winout = io16(io, gba::kWinout);
  const bool status = status_layout(dispcnt, bgcnt);
  if (excursion) {
    g_state.excursion_battle = ws_battle_test(dispcnt, bgcnt, winout, g_state.excursion_battle);
    g_state.excursion_status = status;
    return;
  }
  const bool battle = ws_battle_test(dispcnt, bgcnt, winout, g_ws_battle);
  if (battle && ws_world_bg2(dispcnt, bgcnt, battle)) {
    g_ws_world_bg2 = true;
    g_ws_sea_bg2 = ws_sea_bg2(dispcnt, bgcnt);
  } else {
    g_ws_world_bg2 = false;
    g_ws_sea_bg2 = false;
  }
  g_ws_battle = battle;
  g_state.status = status;
  g_ppu_margin_flags = margin_flags();

  // 14. Frame services.
  sound_place_frame();
  menu_test_frame();
  fast_load_save_memo();
  frame_diagnostics(*info);
  menu_hold_frame();

  // 15, 16. Depth of field and the scene renderer.
  const SceneChoice scene = choose_scene(*info);
  // 17. Widescreen layout.
  lay_out();
  // 18. OBJ cull bounds.
  set_obj_cull(*info, scene);
  // 19. View size.
  follow_view_size(*info);
}

bool ws_battle_view() { return g_ws_battle; }
bool ws_status_view() { return g_state.status; }
bool ws_status_view_now() { return excursion_active() ? g_state.excursion_status : g_state.status; }
bool ws_battle_view_now() { return excursion_active() ? g_state.excursion_battle : g_ws_battle; }

bool ws_unit_box(int* x, int* y, int* w, int* h) {
  if (!g_ws_panel_found || !g_ws_battle) return false;
  if (x) *x = g_ws_unit_box_x;
  if (y) *y = g_ws_unit_box_y;
  if (w) *w = 80;
  if (h) *h = 56;
  return true;
}

int ws_side_panel_state(uint8_t* rgb) {
  const int layer = g_ws_uniform_prev;
  if (rgb && layer > 1) std::memcpy(rgb, g_ws_uniform_prev_rgb, 3);
  return layer;
}

bool take_circle_window(float* record) {
  float fit[3];
  int serial = 0;
  if (!circle_fit_latest(fit, &serial) || serial == g_state.last_circle_serial) return false;
  g_state.last_circle_serial = serial;
  if (record) std::memcpy(record, fit, sizeof fit);
  return true;
}

void frame_driver_reset_for_tests() {
  g_once = Once{};
  g_state = DriverState{};
  g_ws_vram = nullptr;
  g_ws_io = nullptr;
  g_ws_battle = g_ws_world_bg2 = g_ws_sea_bg2 = g_ws_magic_circle = false;
}

}  // namespace zan

void configure_run_options(quillon::RunOptions& options) {
  options.max_view_width = 480;
  options.on_frame = zan::frame_hook;
}
