// Numbered save states ("slots") beside the cartridge image, and the save and
// load requests the game layer posts for them.
#pragma once
#include <string>

namespace quillon {
struct RunState;
}

// The game layer may take the slot files over: the path hook answers the
// path for (slot, 1 saving / 0 loading), or null or "" for the default path;
// the saved hook is told the path after every successful save. Both are null
// unless the game layer sets them at start-up.
using SavestatePathHook = const char* (*)(int slot, int saving);
using SavestateSavedHook = void (*)(const char* path);
extern SavestatePathHook g_savestate_path_hook;
extern SavestateSavedHook g_savestate_saved_hook;

// Requests from the game layer (any thread). A slot not above 0 is ignored.
// The save and load requests are taken by the host step; a drain save makes
// the guest return to the run loop, which saves at the first safe boundary.
void request_state_save(int slot);
void request_state_load(int slot);
void request_state_drain_save(int slot);
// Take and clear a posted request (0 when none).
int take_state_save_request();
int take_state_load_request();
int take_state_drain_request();

namespace quillon {

// The default file of a slot: the cartridge image's path with its extension
// replaced by ".state<slot>"; with a patch or code mod active the file name
// is stem-<first 8 of the digest as run> first.
std::string savestate_slot_path(const std::string& rom_path, int slot);

// Saves into save_slot and then loads load_slot (0: none). A save outside a
// safe boundary is stored in the loop's save request for later; a load
// replaces the whole guest state and resets the loop's presentation marks,
// the pacer and the rewind history.
void state_save(RunState& run, int save_slot, int load_slot);

// The run loop's save-state step after a guest step: a posted drain save
// joins the pending requests, which are applied at the first safe boundary.
void state_drain_step(RunState& run);

}  // namespace quillon
