// Faster actions: what the frame driver calls of it.
#pragma once

namespace zan {

// Once per process (later calls return at once).
void fast_actions_install();

}  // namespace zan
