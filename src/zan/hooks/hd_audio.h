// The game layer's loader of the HD instrument bank and its maps.
#pragma once

namespace zan {

// Loads the bank and its maps once per process; true when they are loaded.
// The first attempt's outcome is kept: a failure is not retried.
bool hd_audio_ensure_loaded();

// Once a frame outside excursions: places the sound effects from the cursor
// or the acting unit (it asks ws_battle_view_now).
void sound_place_frame();

}  // namespace zan
