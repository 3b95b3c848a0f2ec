// Services the runner calls that belong to units not in this build yet: the
// BIOS modes, self-heal, the effects mixer, the widescreen probe and sidecar, the
// host window, the launcher and the game layer. Each has a weak default in
// runner_seams.cpp that does nothing visible or says plainly that the
// service is missing; the unit that provides the service replaces it by
// defining the same function.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/miss_report.h"
#include "runtime/self_heal.h"

struct BiosImage;
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba
namespace quillon {
struct RunOptions;
}

extern "C" {
// BIOS modes: 0 the recompiled BIOS, 1 high-level services with fallback,
// 2 no BIOS. The default only records the mode: no SWI or vector hook.
void set_bios_mode(int mode);
int bios_mode(void);
const char* bios_mode_name(int mode);
// The registers as the BIOS leaves them when it jumps to `pc`.
void bios_reset_direct_boot(uint32_t pc);

// Widescreen probe and sidecar.
void ws_probe_arm(void);
bool ws_probe_armed(void);
bool ws_probe_write_report(const char* path, int extra);
void ws_sidecar_arm(void);
bool ws_sidecar_armed(void);
bool ws_sidecar_active(void);
void ws_sidecar_apply(void);
void ws_sidecar_sync(void);
bool ws_sidecar_write_report(const char* path, int extra);

// The effects mixer: silences its voices and stream after a state load.
void sfx_mixer_reset(void);
}

// The host window. False with the reason printed when no window can be made.
bool host_window_setup(int scale, uint32_t width, uint32_t height, const char* title);

// Launcher and front-end.
void install_crash_handlers();
std::vector<std::string> desktop_prepare(int argc, char** argv, bool& proceed);
std::string handover_program();
bool player_mode();
bool restart_requested();
bool restart_to_setup_requested();
void relaunch_self(const std::vector<std::string>& args, const std::string& program);

// Game layer and versus play.
void configure_run_options(quillon::RunOptions& options);
namespace zan {
bool vs_is_opponent();
void vs_set_program_args(const std::vector<std::string>& args);
namespace vsnet {
bool is_mirror();
void mirror_configure();
}  // namespace vsnet
}  // namespace zan
