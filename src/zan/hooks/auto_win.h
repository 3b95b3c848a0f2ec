// Auto-win, a developer switch that sends a battle to its victory.
#pragma once

namespace zan {

// Registers the auto-win hooks (the first call only).
void auto_win_install();
// Once a frame: drops a pending auto win when the guest state changed.
void auto_win_frame();

}  // namespace zan
