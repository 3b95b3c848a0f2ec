// The game layer's loader of the HD instrument bank and its maps.
#pragma once

namespace zan {

// Loads the bank and its maps once per process; true when they are loaded.
// The first attempt's outcome is kept: a failure is not retried.
bool hd_audio_ensure_loaded();

}  // namespace zan
