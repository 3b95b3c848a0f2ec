// The analog-stick cursor: what the frame driver calls of it.
#pragma once

namespace zan {

// Registers the cursor hooks (the first call only).
void stick_cursor_install();

}  // namespace zan
