// What the launcher's results leave for the rest of the run: the data
// folder, player mode, the program that plays instead of this one, and the
// restart flags that the menu's actions set and the entry reads after the
// run.
#pragma once
#include <cstdint>
#include <string>

// The resolved data folder (empty in plain mode); g_data_dir points at it.
const std::string& launcher_data_folder();
void set_launcher_data_folder(const std::string& folder);
void set_player_mode(bool on);
void set_handover_program(const std::string& path);
void set_restart_requested();
void set_restart_to_setup_requested();

bool player_mode();
std::string handover_program();
bool restart_requested();
bool restart_to_setup_requested();

// Milliseconds of the desktop's clock (SDL ticks); tests may replace it.
uint64_t desktop_now_ms();
void set_desktop_clock_for_testing(uint64_t (*now_ms)());

// Tests only: back to the start values.
void reset_launcher_state_for_testing();
