// Weak defaults of runner_seams.h, and of the services the game layer's
// settings and frame driver call that are declared in their owners'
// headers. None fakes a result: services that would change what the guest
// sees report that they are missing; the rest do nothing because there is
// nothing for them to act on. A unit that provides one deletes its default
// here.
#include "runtime/runner_seams.h"

#include <cstdio>
#include <cstdlib>

#include "console/apu.h"
#include "desktop/crash_report.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/host_globals.h"
#include "runtime/run_options.h"
#include "tools/m4a_probe.h"
#include "zan/hooks/hd_audio.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_dialogs.h"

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

// The sound-engine probe is not in this build: no image holds a driver it
// knows of, so the sound unit's music shadow never arms and the hardware mix
// plays.
WEAK std::vector<Mp2kCandidate> m4a_probe(const uint8_t*, size_t) { return {}; }

// What the game layer's frame driver calls on the launcher's notices.
// Without that unit nothing is shown.
WEAK void show_crash_notice(uint64_t) {}

namespace zan {
// No HD instrument bank is loaded in this build.
WEAK bool hd_audio_ensure_loaded() { return false; }
// No in-game menu in this build: its art is never available, so no card
// can be painted (notices fall back to text or wait), and no sound plays.
WEAK std::vector<uint32_t>& menu_art_notice_card(std::vector<uint32_t>& pixels, const char*, const char*, const char*,
                                                 const uint32_t*, int&, int&) {
  pixels.clear();
  return pixels;
}
WEAK void menu_art_unlock_card(std::vector<uint32_t>& pixels, const char*, unsigned, const uint32_t*, int&, int&) {
  pixels.clear();
}
WEAK void menu_sound_select() {}
// No in-game menu yet: the shader-pack download's log line is all the
// player sees of its outcome.
WEAK void menu_shader_import_result(int, const char*, const char*) {}
namespace vsnet {
WEAK void mirror_configure() {}
}  // namespace vsnet
}  // namespace zan
