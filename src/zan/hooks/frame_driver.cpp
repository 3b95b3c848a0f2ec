#include "zan/hooks/frame_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu_hooks.h"
#include "host/host_globals.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/run_options.h"
#include "runtime/runner_seams.h"
#include "runtime/state_requests.h"
#include "zan/capture/capture.h"
#include "zan/hooks/battle_view.h"
#include "zan/hooks/frame_steps.h"
#include "zan/hooks/ws_state.h"
#include "zan/menu/menu.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"
#include "zan/settings/view_sizes.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/warp/warp.h"
#include "zan/wide/circle_window.h"
#include "zan/wide/ws_background.h"

namespace zan {
namespace {

// The smallest I/O block the driver reads (DISPCNT .. WINOUT and beyond).
constexpr uint64_t kMinIoBytes = 96;

struct Size {
  uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// A timed save or load: the frame it fires at (-1 none) and its slot, after
// the first comma of the variable (9 without one).
struct TimedRequest {
  long at = -1;
  int slot = 9;
};

// The driver's switches, read once (again after env_reset_for_tests()).
struct Switches {
  bool circle_wrap = false;
  TimedRequest save, load;
  double blur_strength = -1.0;
  double dof_radius = -1.0;
  bool no_edge_blur = false, edge_blur = false, edge_blur_hud = false, no_focus = false;
  bool no_perspective = false, perspective = false, no_flat_light = false;
  bool persp_no_sprites = false, persp_mirror_fill = false, persp_no_overscan = false;
  bool persp_no_trim = false, persp_trim_check = false;
  bool no_bar = false, no_hud_anchor = false, no_panel_pin = false;
  bool no_hide_unit_panel = false, hide_unit_panel = false, no_side_panel = false, no_panel_extend = false;
  bool vs_net_cull_old = false;
  bool view_size_given = false;  // ZAN_VIEW_SIZE names a size of at least 240x160
  Size view_size;
  bool obj_clip = false, register_probe = false, force_expose = false;
  bool margin_layers_given = false;
  uint32_t margin_layers = 15;
};

TimedRequest timed_request(const char* name) {
  TimedRequest r;
  const char* v = env_text(name);
  if (!v || !*v) return r;
  r.at = std::atol(v);
  if (const char* comma = std::strchr(v, ',')) r.slot = std::atoi(comma + 1);
  return r;
}

Switches read_switches() {
  // On when set, not empty and not beginning with '0'.
  auto on = [](const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); };
  Switches s;
  s.circle_wrap = env_switch("ZAN_WS_BG2_CIRCLE_WRAP", EnvSwitch::OnWhenSet);
  s.save = timed_request("ZAN_SAVE_STATE_AT");
  s.load = timed_request("ZAN_LOAD_STATE_AT");
  const char* strength = env_text("ZAN_EDGE_BLUR_STRENGTH");
  s.blur_strength = strength && *strength ? std::atof(strength) : -1.0;
  const char* radius = env_text("ZAN_DOF_RADIUS");
  s.dof_radius = radius && *radius ? std::atof(radius) : -1.0;
  s.no_edge_blur = on("ZAN_NO_EDGE_BLUR");
  s.edge_blur = on("ZAN_EDGE_BLUR");
  s.edge_blur_hud = on("ZAN_EDGE_BLUR_HUD");
  s.no_focus = on("ZAN_NO_FOCUS");
  s.no_perspective = on("ZAN_NO_PERSPECTIVE");
  s.perspective = on("ZAN_PERSPECTIVE");
  s.no_flat_light = on("ZAN_NO_FLAT_LIGHT");
  s.persp_no_sprites = on("ZAN_PERSP_NO_SPRITES");
  s.persp_mirror_fill = on("ZAN_PERSP_MIRROR_FILL");
  s.persp_no_overscan = on("ZAN_PERSP_NO_OVERSCAN");
  s.persp_no_trim = on("ZAN_PERSP_NO_TRIM");
  s.persp_trim_check = on("ZAN_PERSP_TRIM_CHECK");
  s.no_bar = on("ZAN_WS_NO_BAR");
  s.no_hud_anchor = on("ZAN_WS_NO_HUD_ANCHOR");
  s.no_panel_pin = on("ZAN_WS_NO_PANEL_PIN");
  s.no_hide_unit_panel = on("ZAN_NO_HIDE_UNIT_PANEL");
  s.hide_unit_panel = on("ZAN_HIDE_UNIT_PANEL");
  s.no_side_panel = on("ZAN_WS_NO_SIDE_PANEL");
  s.no_panel_extend = on("ZAN_WS_NO_PANEL_EXTEND");
  s.vs_net_cull_old = on("ZAN_VS_NET_CULL_OLD");
  unsigned w = 0, h = 0;
  const char* size = env_text("ZAN_VIEW_SIZE");
  if (size && std::sscanf(size, "%ux%u", &w, &h) == 2 && w >= 240 && h >= 160) {
    s.view_size_given = true;
    s.view_size = Size{w, h};
  }
  s.obj_clip = on("ZAN_WS_OBJ_CLIP");
  s.register_probe = on("ZAN_WS_PROBE");
  s.force_expose = on("ZAN_WS_FORCE_EXPOSE");
  if (const char* layers = env_text("ZAN_WS_MARGIN_LAYERS")) {
    s.margin_layers_given = true;
    s.margin_layers = static_cast<uint32_t>(std::strtoul(layers, nullptr, 0));
  }
  return s;
}

const Switches& switches() {
  static EnvOnce<Switches> once;
  return once.get(read_switches);
}

uint16_t io16(const uint8_t* io, uint32_t offset) { return static_cast<uint16_t>(io[offset] | (io[offset + 1] << 8)); }

struct DriverState {
  const gba::GbaBus* vram_bus = nullptr;  // the console g_ws_vram was taken from
  bool excursion_was_active = false;
  bool save_fired = false;
  bool load_fired = false;
  // View-size follower.
  Size last_asked;
  int stable = 0;
  Size current;
  Size last_requested;
};
DriverState g_state;

// The rows and calls the driver runs: the game layer's, or a test's.
struct Table {
  std::span<const FrameStep> steps;
  const FrameCalls* calls = nullptr;
};
Table g_table;

std::span<const FrameStep> steps() { return g_table.steps.empty() ? frame_steps() : g_table.steps; }
const FrameCalls& calls() { return g_table.calls ? *g_table.calls : frame_calls(); }

// Runs the rows of one phase, in table order.
void run_phase(StepPhase phase, const StepArgs& args) {
  for (const FrameStep& step : steps())
    if (step.phase == phase) step.run(args);
}

// A timed save or load fires once, when its frame is reached.
void timed_state_request(const TimedRequest& r, bool& fired, int32_t frame, void (*request)(int)) {
  if (fired || r.at < 0 || frame < r.at) return;
  fired = true;
  request(r.slot);
}

// BG2 holds the game's spell circle: a wide, low drawing of many tiles.
bool spell_circle_on_bg2(const uint8_t* io) {
  if (switches().circle_wrap || !g_ws_vram || !io || !current_bus()) return false;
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

int margin_flags_base() { return g_ws_world_bg2 ? 8 : 12; }
int margin_flags() { return margin_flags_base() + (calls().strip_scene() == 2 ? 2 : 0); }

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
  const Switches& sw = switches();
  const FrameCalls& c = calls();
  SceneChoice choice;
  const bool battle = g_ws_battle;
  const bool blur = battle && !sw.no_edge_blur && (feature_flag(FeatureFlag::depth_of_field) || sw.edge_blur);
  const bool perspective =
      battle && !sw.no_perspective && (feature_flag(FeatureFlag::perspective) || sw.perspective);
  choice.perspective = perspective;
  bool focus = false;
  if (blur) {
    const double strength = sw.blur_strength, radius = sw.dof_radius;
    g_dof_strength = strength >= 0 ? static_cast<float>(strength) : perspective ? 0.35f : 0.5f;
    g_dof_radius = radius >= 0 ? static_cast<float>(radius) : settings_dof_radius();
    g_dof_layer_mask = sw.edge_blur_hud ? 0 : (g_ws_world_bg2 ? 8 : 12);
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
    g_warp_scene_copy = c.strike_camera_hold() ? 1 : 0;
    scene = true;
  } else if (battle) {
    flat = c.scene_shading_on();
    if (flat && !sw.no_flat_light) {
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
    c.update_camera_look(false);
  } else {
    if (sw.persp_no_sprites || sw.persp_mirror_fill) {
      g_ppu_capture_sprites = 0;
      g_ppu_capture_aux = 0;
    } else {
      g_ppu_capture_sprites = 1;
      g_ppu_capture_aux = perspective && c.lift_on() ? 1 : 0;
    }
    c.update_camera_look(perspective);
    if (perspective && !sw.persp_no_overscan)
      c.warp_overscan(static_cast<int>(info.width), static_cast<int>(info.height), choice.overscan);
  }
  for (int i = 0; i < 4; ++i) g_ppu_overscan[i] = choice.overscan[i];

  const int* ov = choice.overscan;
  const int total = static_cast<int>(info.height) + ov[2] + ov[3];
  g_ppu_line_trim = nullptr;
  if (total <= kWarpRowTrimLines && (ov[0] != 0 || ov[1] != 0) && !sw.persp_no_trim &&
      !sw.persp_trim_check) {
    if (c.warp_row_trim(static_cast<int>(info.width), static_cast<int>(info.height), ov, g_warp_row_trim, total))
      g_ppu_line_trim = g_warp_row_trim;
  }
  const int tags = g_dof_layer_mask != 0 || scene ? 1 : 0;
  g_ppu_capture_tags = tags;
  g_ppu_capture_lines = tags;

  c.set_warp_frame_hook(perspective);
  if (!perspective) c.set_flat_grid_hook(flat);
  if (sw.no_focus) focus = false;
  c.set_focus_hook(focus);
  c.set_view_scroll(io16(info.io, gba::kBg0hofs), io16(info.io, gba::kBg0vofs));
  return choice;
}

// Step 17: the widescreen layout.
void lay_out() {
  const Switches& sw = switches();
  const FrameCalls& c = calls();
  if (g_ws_battle) {
    g_ws_layers = g_ws_sea_bg2 ? 7 : 3;
    g_ws_bar = !sw.no_bar;
    g_ws_hud_anchor = !sw.no_hud_anchor;
    g_ws_panel_pin = !sw.no_panel_pin;
    g_ws_hide_unit_panel =
        g_ws_panel_pin && !sw.no_hide_unit_panel && (second_screen_active() || sw.hide_unit_panel);
    g_ws_side_panel = !sw.no_side_panel;
    g_ws_panel_extend = !sw.no_panel_extend;
    g_ppu_margins_live = 1;
    g_ppu_circle_window_on = 1;
    g_ppu_circle_window = circle_window_fit;
    c.confirm_arrow_update(true);
    c.window_marks_update();
    c.ui_layout_analyse();
    g_ppu_pillarbox = 0;
    c.map_source_frame(bus_ewram(nullptr), g_ws_vram, g_ws_io, true);
    g_ppu_margins_live = c.map_source_active() ? 1 : 0;
    g_ppu_margin_layers = static_cast<int32_t>(c.map_source_ext_layers() & g_ws_layers);
    c.highlight_recheck();
  } else {
    g_ws_layers = 0;
    g_ws_bar = false;
    g_ppu_margins_live = 0;
    g_ws_hud_anchor = false;
    g_ppu_circle_window_on = 0;
    g_ws_panel_pin = false;
    g_ws_panel_found = false;
    g_ws_ui_shift_valid = false;
    c.window_marks_clear();
    g_ppu_circle_window = nullptr;
    c.confirm_arrow_update(false);
    g_ppu_pillarbox = 1;
    c.map_source_frame(nullptr, nullptr, nullptr, false);
    g_ppu_margin_layers = 0;
  }
  g_ppu_blank_left = 0;
  g_ppu_blank_right = 0;
}

// Step 18: the game's OBJ culling bounds from this frame's margins.
void set_obj_cull(const FrameInfo& info, const SceneChoice& scene) {
  void (*obj_cull)(uint32_t, uint32_t, uint32_t, uint32_t) = calls().obj_cull;
  if (g_ppu_pillarbox) {
    obj_cull(0, 0, 0, 0);
    return;
  }
  const Size& s = g_state.current;
  if (settings_vs_net_match() && s.width > 239 && s.height > 159 && !switches().vs_net_cull_old) {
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
    if (!switches().view_size_given) return;
    want = switches().view_size;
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
  calls().request_view_size(want.width, want.height);
}

}  // namespace

void frame_hook(const FrameInfo* info) {
  const Switches& sw = switches();
  const bool excursion = excursion_active() != 0;
  // An excursion's classification starts from the live one.
  if (excursion && !g_state.excursion_was_active) ws_begin_excursion_view();
  g_state.excursion_was_active = excursion;
  StepArgs args{info, nullptr};

  // 1. Preamble.
  if (info) run_phase(StepPhase::margin, args);
  if (!excursion) run_phase(StepPhase::preamble, args);

  // 2. Achievements and notices.
  if (info && !excursion) run_phase(StepPhase::notices, args);

  // 3. Rewind switch and the OBJ-cache counter, also without a frame.
  if (!feature_flag(FeatureFlag::rewind) || feature_flag(FeatureFlag::debug_tile_info))
    g_rewind_disabled = 1;
  else
    g_rewind_disabled = feature_flag(FeatureFlag::debug_sun_stick) ? 1 : 0;
  run_phase(StepPhase::counters, args);
  if (!info) return;

  // 4. I/O gate and the slots.
  if (!info->io || info->io_size < kMinIoBytes) return;
  const uint8_t* io = info->io;
  if (!excursion) run_phase(StepPhase::io_live, args);
  install_slots();
  run_phase(StepPhase::io, args);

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
  if (bus) run_phase(StepPhase::install, StepArgs{info, bus});

  // 8. Per-frame steps, also during an excursion.
  run_phase(StepPhase::frame, args);

  // 9. Timed save and load; the save is tested first.
  const int32_t frame_signed = static_cast<int32_t>(static_cast<uint32_t>(info->frame));
  timed_state_request(sw.save, g_state.save_fired, frame_signed, request_state_save);
  timed_state_request(sw.load, g_state.load_fired, frame_signed, request_state_load);

  // 10. Late feature steps, the margin flags after the scene strip's.
  run_phase(StepPhase::late, args);
  g_ppu_margin_flags = margin_flags();
  run_phase(StepPhase::late_dumps, args);

  // 11. Margins.
  g_ppu_obj_clip = sw.obj_clip ? 1 : 0;
  ++g_ws_frame_serial;
  g_ws_left = info->left;
  g_ws_right = info->right;
  g_ws_top = info->top;
  g_ws_bottom = info->bottom;
  g_ws_screen_x0 = info->left;
  g_ws_screen_x1 = info->left + 240;
  if (sw.register_probe) calls().register_probe(*info);

  // 12. Forced exposure.
  if (sw.force_expose) {
    g_ws_panel_found = false;
    g_ws_hud_anchor = false;
    g_ws_panel_pin = false;
    g_ws_ui_shift_valid = false;
    g_ws_layers = sw.margin_layers_given ? sw.margin_layers : 15u;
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
    ws_record_excursion_view(ws_battle_test(dispcnt, bgcnt, winout, ws_excursion_battle_view()), status);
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
  ws_record_status_view(status);
  g_ppu_margin_flags = margin_flags();

  // 14. Frame services.
  run_phase(StepPhase::services, args);

  // 15, 16. Depth of field and the scene renderer.
  const SceneChoice scene = choose_scene(*info);
  // 17. Widescreen layout.
  lay_out();
  // 18. OBJ cull bounds.
  set_obj_cull(*info, scene);
  // 19. View size.
  follow_view_size(*info);
}

void frame_driver_use_for_tests(std::span<const FrameStep> steps, const FrameCalls* calls) {
  g_table = Table{steps, calls};
}

void frame_driver_reset_for_tests() {
  env_reset_for_tests();  // the switches are read again
  g_state = DriverState{};
  ws_view_reset_for_tests();
  g_ws_vram = nullptr;
  g_ws_io = nullptr;
  g_ws_battle = g_ws_world_bg2 = g_ws_sea_bg2 = g_ws_magic_circle = false;
}

}  // namespace zan

void configure_run_options(quillon::RunOptions& options) {
  options.max_view_width = 480;
  options.on_frame = zan::frame_hook;
}
