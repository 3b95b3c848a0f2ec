// What the game layer asks of the runner's save states and look-ahead
// excursions. The runner records a request at once and carries it out at
// its next safe boundary.
#pragma once

// Queue a save-state save or load into that slot (slots above 0).
void request_state_save(int slot);
void request_state_load(int slot);
// Non-zero while the runner plays guest frames ahead on a snapshot.
int excursion_active();
