// The game layer's frame steps and the driver's calls (frame_steps.h).
#include "zan/hooks/frame_steps.h"

#include <cstdio>

#include "console/bus.h"
#include "desktop/cheevos_platform.h"
#include "desktop/crash_report.h"
#include "desktop/mod_notice.h"
#include "runtime/run_options.h"
#include "runtime/view_size.h"
#include "zan/actions/actions.h"
#include "zan/actions/auto_win.h"
#include "zan/controller/rumble.h"
#include "zan/controller/stick_cursor.h"
#include "zan/data/unit_records.h"
#include "zan/layers/focus_hook.h"
#include "zan/menu/menu.h"
#include "zan/probes/debug_probes.h"
#include "zan/probes/frame_diagnostics.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/edit_panel.h"
#include "zan/settings/map_source.h"
#include "zan/settings/tile_edit.h"
#include "zan/sound/hd_audio.h"
#include "zan/speed/fast_actions.h"
#include "zan/speed/fast_load.h"
#include "zan/sprites/ghost.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/staging/cutscene_staging.h"
#include "zan/versus/ai_army.h"
#include "zan/versus/versus.h"
#include "zan/versus/vs_bot.h"
#include "zan/warp/warp.h"
#include "zan/wide/confirm_arrow.h"
#include "zan/wide/highlight.h"
#include "zan/wide/scene_strip.h"
#include "zan/wide/ui_layout.h"

namespace zan {
namespace {

uint32_t frame32(const StepArgs& a) { return static_cast<uint32_t>(a.info->frame); }

void achievements_login_line() {
  if (!cheevos_take_login_request()) return;
  std::fprintf(stderr, "[RetroAchievements] log in with ZAN_RA_USER=... ZAN_RA_PASSWORD=... (once; the token is kept)\n");
  std::fflush(stderr);
}

using P = StepPhase;
using A = const StepArgs&;

const FrameStep kFrameSteps[] = {
    {"gulls_set_margin", P::margin, [](A a) { gulls_set_margin(a.info->right); }},
    {"gulls_frame", P::preamble, [](A) { gulls_frame(); }},
    {"rumble_tick", P::preamble, [](A) { rumble_tick(); }},
    {"cheevos_platform_init", P::notices, [](A) { cheevos_platform_init(); }},
    {"cheevos_popup_test", P::notices, [](A) { cheevos_popup_test(); }},
    {"achievements_login_line", P::notices, [](A) { achievements_login_line(); }},
    {"cheevos_frame", P::notices, [](A a) { cheevos_frame(a.info->frame); }},
    {"show_mod_notice", P::notices, [](A a) { show_mod_notice(a.info->frame); }},
    {"show_crash_notice", P::notices, [](A a) { show_crash_notice(a.info->frame); }},
    {"obj_frame_tick", P::counters, [](A) { obj_frame_tick(); }},
    {"rumble_frame", P::io_live, [](A a) { rumble_frame(a.info->io); }},
    {"fast_load_frame", P::io_live, [](A) { fast_load_frame(); }},
    {"highlight_frame", P::io, [](A) { highlight_frame(); }},
    {"terrain_probe_install", P::install,
     [](A a) { terrain_probe_install(a.bus->rom, static_cast<uint32_t>(a.bus->rom_size)); }},
    {"set_rom_image", P::install, [](A a) { set_rom_image(a.bus->rom, static_cast<uint32_t>(a.bus->rom_size)); }},
    {"obj_hooks_install", P::install, [](A) { obj_hooks_install(); }},
    {"actions_install", P::install, [](A) { actions_install(); }},
    {"fast_load_install", P::install, [](A) { fast_load_install(); }},
    {"ghost_install", P::install, [](A) { ghost_install(); }},
    {"shop_buy_install", P::install, [](A) { shop_buy_install(); }},
    {"song_tie_install", P::install, [](A) { song_tie_install(); }},
    {"gulls_install", P::install, [](A) { gulls_install(); }},
    {"stick_cursor_install", P::install, [](A) { stick_cursor_install(); }},
    {"rumble_install", P::install, [](A) { rumble_install(); }},
    {"auto_win_install", P::install, [](A) { auto_win_install(); }},
    {"menu_install_hooks", P::install, [](A) { menu_install_hooks(); }},
    {"tile_edit_install", P::install, [](A) { tile_edit_install(); }},
    {"install_spell_camera_trace", P::install, [](A) { install_spell_camera_trace(); }},
    {"fast_actions_install", P::install, [](A) { fast_actions_install(); }},
    {"scene_strip_install", P::install, [](A) { scene_strip_install(); }},
    {"states_install", P::install, [](A) { states_install(); }},
    {"ai_army_install", P::install, [](A) { ai_army_install(); }},
    {"vs_bot_install", P::install, [](A) { vs_bot_install(); }},
    {"vs_install", P::install, [](A) { vs_install(); }},
    {"debug_probes_frame", P::frame, [](A a) { debug_probes_frame(a.info->frame); }},
    {"viewer_frame", P::frame, [](A) { viewer_frame(); }},
    {"tile_edit_frame", P::frame, [](A a) { tile_edit_frame(frame32(a)); }},
    {"states_test_frame", P::frame, [](A) { states_test_frame(); }},
    {"ai_army_frame", P::frame, [](A a) { ai_army_frame(frame32(a)); }},
    {"vs_bot_frame", P::frame, [](A a) { vs_bot_frame(frame32(a)); }},
    {"vs_frame", P::frame, [](A) { vs_frame(); }},
    {"edit_panel_frame", P::frame, [](A a) { edit_panel_frame(frame32(a)); }},
    {"sheet_probe_frame", P::late, [](A) { sheet_probe_frame(); }},
    {"unit_list_frame", P::late, [](A a) { unit_list_frame(frame32(a)); }},
    {"scene_strip_frame", P::late, [](A) { scene_strip_frame(); }},
    {"scene_strip_dump", P::late_dumps, [](A a) { scene_strip_dump(a.info->frame); }},
    {"auto_win_frame", P::late_dumps, [](A) { auto_win_frame(); }},
    {"sound_place_frame", P::services, [](A) { sound_place_frame(); }},
    {"menu_test_frame", P::services, [](A) { menu_test_frame(); }},
    {"fast_load_save_memo", P::services, [](A) { fast_load_save_memo(); }},
    {"frame_diagnostics", P::services, [](A a) { frame_diagnostics(*a.info); }},
    {"menu_hold_frame", P::services, [](A) { menu_hold_frame(); }},
};

const FrameCalls kFrameCalls = {
    .strip_scene = scene_strip_scene,
    .register_probe = ws_register_probe,
    .scene_shading_on = scene_shading_on,
    .lift_on = lift_on,
    .strike_camera_hold = strike_camera_hold,
    .update_camera_look = update_camera_look,
    .warp_overscan = warp_overscan,
    .warp_row_trim = warp_row_trim,
    .set_warp_frame_hook = set_warp_frame_hook,
    .set_flat_grid_hook = set_flat_grid_hook,
    .set_focus_hook = set_focus_hook,
    .set_view_scroll = set_view_scroll,
    .confirm_arrow_update = confirm_arrow_update,
    .window_marks_update = window_marks_update,
    .window_marks_clear = window_marks_clear,
    .ui_layout_analyse = ui_layout_analyse,
    .map_source_frame = map_source_frame,
    .map_source_active = map_source_active,
    .map_source_ext_layers = map_source_ext_layers,
    .highlight_recheck = highlight_recheck,
    .obj_cull = obj_cull,
    .request_view_size = request_view_size,
};

}  // namespace

std::span<const FrameStep> frame_steps() { return kFrameSteps; }
const FrameCalls& frame_calls() { return kFrameCalls; }

}  // namespace zan
