// The numbered save states: slot 1 of the runner's save states as an
// open-ended series of files in one states folder, each state with a picture
// and a caption beside it; the hooks that route the menu's hold state and the
// versus snapshot; the list, thumbnails, loads and deletes of the Save States
// page.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zan {

// One numbered state as listed from its caption file.
struct StateInfo {
  int32_t number = 0;
  int32_t level = -1;  // -1: the caption has no level
  int32_t map = -1;
  std::string time;  // year to minutes; empty when absent
};

// The running cartridge's numbered states (those another cartridge saved
// are left out), newest first; takes the states' lock.
std::vector<StateInfo> states_list();
// State `number`'s picture scaled to fit max_width x max_height (each side
// at least 1 pixel) as ARGB rows; false (outputs untouched) when it cannot
// be read.
bool states_thumbnail(int number, int max_width, int max_height, std::vector<uint32_t>& pixels, int32_t& width,
                      int32_t& height);
// Picks numbered state `number` to be loaded at the runner's next step.
void states_load_number(int number);
// Deletes state `number`'s files; true when its state file was removed.
bool states_delete(int number);

// The runner's save-state hooks, as states_install puts them in. The failed
// hook puts a failed save or a refused load on screen as a notice.
const char* states_path_hook(int slot, int saving);
void states_saved_hook(const char* path);
void states_failed_hook(int slot, int saving, const char* path, const char* error);
// The hooks' calls into the versus session and the menu's hold state, whose
// slots and saved paths come before the numbered states'. Filled with the
// real ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct StatesHookCalls {
  const char* (*vs_snapshot_path)(int slot, int saving);
  bool (*vs_session_start)(const char* path);
  const char* (*menu_hold_state_path)(int slot);
  bool (*menu_hold_state_saved)(const char* path);
  void (*menu_hold_cancel)();
};
StatesHookCalls& states_hook_calls();
// The notice's text for a failed save or load of `slot` with the
// container's error text; empty for the slots whose owners report their own
// (the menu's hold state, the versus snapshot).
std::string states_failure_text(int slot, int saving, const std::string& error);

// The states folder (ZAN_STATES_DIR, else the game files folder's "states"
// with the mod tag; empty: no numbered states), resolved once.
const std::string& states_folder();
// The folder + "/%04d.<extension>".
std::string state_file_path(int number, const char* extension);
// The numbers of the folder's state files, ascending, of every cartridge:
// names of four characters before ".state" by their leading digits, and
// names of five to nine digits (the numbers past 9999).
std::vector<int> state_numbers();
// The Japanese build's text codes as UTF-8.
std::string text_codes_to_utf8(const uint16_t* codes, int count);
// The caption's name text from the console's EWRAM, by the build's rule.
std::string caption_name(const uint8_t* ewram);

// Forgets the installed flag, the pick, the list and the test script.
void states_reset_for_tests();

}  // namespace zan
