// Services the runner calls that belong to units not in this build yet: the
// BIOS modes, self-heal, the effects mixer, the widescreen probe and sidecar,
// the launcher and the game layer. Each has a weak
// default in runner_seams.cpp that does nothing visible or says plainly that
// the service is missing; the unit that provides the service replaces it by
// defining the same function.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/miss_report.h"
#include "runtime/self_heal.h"

struct BiosImage;
struct HostWindow;
struct HostWindowHandle;
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba
namespace quillon {
struct RunOptions;
struct RunState;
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
}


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
namespace vsnet {
// The mirror copy's start-up, before its arguments are handed on. The roles
// are zan/versus/vs_state.h's.
void mirror_configure();
}  // namespace vsnet
}  // namespace zan
