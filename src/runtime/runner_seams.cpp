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
#include "runtime/gba_cpu_state.h"
#include "runtime/host_globals.h"
#include "runtime/run_options.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_host.h"
#include "zan/versus/versus.h"

#define WEAK __attribute__((weak))

// The BIOS modes and the direct boot are defined in bios_modes.cpp.


namespace zan {
// The menu's login-form keys and text, which the desktop front end's key
// handler calls; the game layer defines them (see below).
WEAK bool menu_text_key(int, bool) { return false; }
WEAK void menu_type_text(const char*) {}
// The menu's own entry points that the front end and the host call. The
// game layer defines them; the release programs link the game layer whole,
// so these answer only in programs that link the front end without the menu
// (the menu never opens there, and its dialogs are the log lines the callers
// write).
WEAK void menu_sound_select() {}
WEAK void menu_shader_import_result(int, const char*, const char*) {}
WEAK void menu_set_host_hooks(const MenuHostHooks&) {}
WEAK bool menu_toggle() { return false; }
WEAK bool menu_is_open() { return false; }
WEAK bool menu_needs_redraw() { return false; }
WEAK bool menu_render(uint32_t*) { return false; }
WEAK bool menu_text_entry_active() { return false; }
WEAK void menu_mod_result(const char*, const char*) {}
// The numbered save states and the computer's army belong to the game
// layer: in programs without it the keys that ask for them find nothing to
// do.
WEAK void states_save_new() {}
WEAK void states_load_latest() {}
WEAK bool ai_army_possible() { return false; }
WEAK void ai_army_toggle() {}
}  // namespace zan
