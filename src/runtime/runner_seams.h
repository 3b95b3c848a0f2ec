// Services the runner calls that belong to units not in this build yet: the
// BIOS modes, self-heal, the effects mixer and the game layer. Each has a
// weak default in runner_seams.cpp that does nothing visible or says plainly that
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
}


// Game layer and versus play.
void configure_run_options(quillon::RunOptions& options);
namespace zan {
namespace vsnet {
// The mirror copy's start-up, before its arguments are handed on. The roles
// are zan/versus/vs_state.h's.
void mirror_configure();
}  // namespace vsnet
}  // namespace zan
