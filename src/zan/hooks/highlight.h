// Highlight blending: the see-through move range drawn over the margins.
#pragma once

namespace zan {

// The "highlight" setting: switches the blend on or off.
void highlight_set_enabled(bool on);
// The switch as last set (on at start).
bool highlight_enabled();

// The ring update, every frame that carries I/O registers.
void highlight_frame();
// The world update, on battle-view frames after the map-cell source.
void highlight_recheck();

}  // namespace zan
