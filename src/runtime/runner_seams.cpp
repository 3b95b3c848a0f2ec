// Weak defaults of runner_seams.h, and of the services the game layer's
// settings call that are declared in their owners' headers. None fakes a
// result: services that would change what the guest sees report that they
// are missing; the rest do nothing because there is nothing for them to act
// on. A unit that provides one deletes its default here.
#include "runtime/runner_seams.h"

#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "desktop/notice.h"
#include "host/shader_settings.h"
#include "runtime/audio_output.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/host_globals.h"
#include "runtime/run_options.h"
#include "runtime/view_size.h"
#include "zan/hooks/frame_driver.h"
#include "zan/hooks/hd_audio.h"

#define WEAK __attribute__((weak))

extern "C" {

// The BIOS modes and the direct boot are defined in bios_modes.cpp.

WEAK void ws_probe_arm(void) {}
WEAK bool ws_probe_armed(void) { return false; }
WEAK bool ws_probe_write_report(const char*, int) { return false; }
WEAK void ws_sidecar_arm(void) {}
WEAK bool ws_sidecar_armed(void) { return false; }
WEAK bool ws_sidecar_active(void) { return false; }
WEAK void ws_sidecar_apply(void) {}
WEAK void ws_sidecar_sync(void) {}
WEAK bool ws_sidecar_write_report(const char*, int) { return false; }

}  // extern "C"

WEAK void host_step(quillon::RunState&) {}
WEAK void host_window_load_bindings(HostWindowHandle&, const char*, uint8_t, int32_t) {}
WEAK void host_window_set_fullscreen(HostWindowHandle&, int32_t) {}
WEAK void host_window_set_volume(HostWindowHandle&, int32_t) {}
WEAK void host_window_set_fps_title(HostWindowHandle&, uint8_t) {}
WEAK int32_t host_window_ff_multiplier(HostWindowHandle&) { return 4; }
WEAK bool apply_resize_driven_view(quillon::RunState&) { return false; }
// No excursions in this build: the guest never runs ahead.
WEAK int excursion_active() { return 0; }

WEAK void install_crash_handlers() {}

// Without the launcher the program's own arguments are the run's.
WEAK std::vector<std::string> desktop_prepare(int argc, char** argv, bool& proceed) {
  proceed = true;
  return std::vector<std::string>(argv, argv + argc);
}
WEAK std::string handover_program() { return {}; }
WEAK bool player_mode() { return false; }
WEAK bool restart_requested() { return false; }
WEAK bool restart_to_setup_requested() { return false; }
WEAK void relaunch_self(const std::vector<std::string>&, const std::string&) {
  std::fprintf(stderr, "desktop: could not start again\n");
}

WEAK void configure_run_options(quillon::RunOptions&) {}

// What the game layer's settings store calls on the runner, the sound
// unit's music driver shadow, the pacer and the shaders. Until those land the settings have nothing to
// act on; the host switches hold their start values.
WEAK void request_view_size(uint32_t, uint32_t) {}
WEAK void apu_request_shadow_mode(int) {}
WEAK void shader_settings_apply() {}
WEAK int32_t g_pad_button_a = 0;
WEAK int32_t g_pad_button_b = 1;
WEAK uint32_t g_host_window_size = 0;

// No popup sink without the front end: a notice card cannot be shown.
WEAK bool show_notice(const char*, const char*) { return false; }

namespace zan {
// No frame driver yet: no frame is classified as the battle view.
WEAK bool ws_battle_view() { return false; }
// No HD instrument bank is loaded in this build.
WEAK bool hd_audio_ensure_loaded() { return false; }
namespace vsnet {
WEAK void mirror_configure() {}
}  // namespace vsnet
}  // namespace zan
