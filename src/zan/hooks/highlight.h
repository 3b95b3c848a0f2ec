// Highlight blending: the see-through move range drawn over the margins.
#pragma once

namespace zan {

// The "highlight" setting: switches the blend on or off.
void highlight_set_enabled(bool on);
// The switch as last set (on at start).
bool highlight_enabled();

}  // namespace zan
