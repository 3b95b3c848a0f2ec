// The achievement glue as the game layer's frame driver calls it once a
// game frame (never during a look-ahead excursion).
#pragma once
#include <cstdint>

namespace zan {

// One-time set-up (request and log functions, platform name, log-in); later
// calls return at once.
void cheevos_platform_init();
// Writes popup pictures when ZAN_RA_POPUP_PPM is set.
void cheevos_popup_test();
// Returns and clears the log-in request flag.
bool cheevos_take_login_request();
// Shows queued notices and runs the client's per-frame step.
void cheevos_frame(uint64_t frame);

}  // namespace zan
