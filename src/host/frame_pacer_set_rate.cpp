// The settings' 60 Hz switch sets the pacers' target rate. A source of its
// own: the settings' tests put a recording double in its place.
#include "host/frame_pacer.h"

void frame_pacer_set_rate(double rate) { g_pacer_rate_override.store(rate > 0 ? rate : 0.0, std::memory_order_relaxed); }
