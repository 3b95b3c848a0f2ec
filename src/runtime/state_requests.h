// Requests the game layer, the menus and the debug server post to the
// runner's save states and look-ahead excursions, from any thread. The
// runner records a request at once, takes each whole with an exchange and
// carries it out at its next safe boundary.
#pragma once
#include <cstdint>

// Queue a save-state save or load into that slot (slots above 0).
void request_state_save(int slot);
void request_state_load(int slot);
// Non-zero while the runner plays guest frames ahead on a snapshot.
int excursion_active();

// The runner's side: the posted save and load slots, taken and cleared
// (0: none).
int32_t take_state_save_request();
int32_t take_state_load_request();
// The posted drain-save slot, taken and cleared (0: none).
int32_t take_state_drain_save_request();
