// What the game layer, the menus and the debug server ask of the runner's
// save states and look-ahead excursions, from any thread. The runner records
// a request at once, takes it whole with an exchange and carries it out at
// its next safe boundary.
#pragma once
#include <cstdint>

// Save-state requests. A slot not above 0 is ignored. The save and load
// requests are taken by the host step; a drain save also makes the guest
// return to the run loop, which saves at the first safe boundary.
void request_state_save(int slot);
void request_state_load(int slot);
void request_state_drain_save(int slot);

// The posted save and load slots, taken and cleared (0: none).
int32_t take_state_save_request();
int32_t take_state_load_request();
// The posted drain-save slot, taken and cleared (0: none).
int32_t take_state_drain_save_request();
// A view-size request waits for the loop.
bool view_size_request_pending();
// Non-zero while the runner plays guest frames ahead on a snapshot.
int excursion_active();
