// Numbered save states ("slots") beside the cartridge image, and the save and
// load requests the game layer posts for them.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/state_requests.h"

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
// Told every failed save (saving 1) or refused load (0) with the path and
// the container's error text, after the log line, so the player sees it
// too. Null unless the game layer sets it.
using SavestateFailedHook = void (*)(int slot, int saving, const char* path, const char* error);
extern SavestateFailedHook g_savestate_failed_hook;

// Stores a request word (state_requests.cpp holds the game layer's calls,
// so that a test of their caller can stand in for them).
enum class StateRequestKind { Save, Load, DrainSave };
void post_state_request(StateRequestKind kind, int slot);

namespace quillon {

// The default file of a slot: the cartridge image's path with its extension
// replaced by ".state<slot>"; with a patch or code mod active the file name
// is stem-<first 8 of the digest as run> first.
std::string savestate_slot_path(const std::string& rom_path, int slot);

// The run loop's save-state step after a guest step: a posted drain save
// joins the pending requests, which are applied at the first safe boundary.
void state_drain_step(RunState& run);

}  // namespace quillon

// Saves the machine into `save_slot` and then loads `load_slot` (0: none).
// A save met inside an exception handler waits in the loop's save_request;
// a load replaces the whole guest state and resets the loop's presentation
// marks, the pacer and the rewind history.
void state_save(quillon::RunState& run, int32_t save_slot, int32_t load_slot);
