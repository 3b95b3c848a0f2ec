// Numbered save states beside the cartridge image.
#pragma once
#include <cstdint>

namespace quillon {
struct RunState;
}

// Saves the machine into `save_slot` and then loads `load_slot` (0: none).
// A save met inside an exception handler waits in the loop's save_request.
void state_save(quillon::RunState& run, int32_t save_slot, int32_t load_slot);
