// While the menu is open the game stands still. A setting saved meanwhile
// lets the game run four silent frames from the moment the menu opened (the
// hold state, kept in save-state slot 91) so the picture shows the change.
#pragma once
#include <cstdint>
#include <string>

namespace zan {

inline constexpr int kMenuHoldSlot = 91;
inline constexpr int kMenuHoldWindow = 4;

// `menu_holds_game` and `menu_hold_frame` are in zan/menu/menu.h.

// The hold file for slot 91 (and the pending reload taken), else null.
const char* menu_hold_state_path(int slot);
// After a state file was written: true when it is the hold file (the hold
// state is then ready to be loaded back).
bool menu_hold_state_saved(const char* path);
// Forgets the hold state: another state is about to be loaded.
void menu_hold_cancel();
// The hold file's path, chosen once per process; empty: no hold state.
const std::string& menu_hold_path();

// 0 none, 1 its save asked, 2 written.
int menu_hold_phase();
// Frames the game may still run before it is held again.
int menu_hold_frames_left();

// The hold's calls into the settings store and the mixer. Filled with the
// real ones; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct MenuHoldCalls {
  std::string (*settings_data_folder)();
  uint32_t (*settings_save_serial)();
  bool (*settings_vs_net_match)();
  void (*settings_mute_music)(bool on);
  void (*apu_set_mute)(uint32_t on);
};
MenuHoldCalls& menu_hold_calls();

}  // namespace zan
