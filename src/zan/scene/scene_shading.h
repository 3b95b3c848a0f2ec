// What the frame driver asks of the scene pixels and shadow maps.
#pragma once

namespace zan {

// Glow, ambient occlusion or shadow strength is above zero.
bool scene_shading_on();
// Props or walls are lifted into the scene.
bool lift_on();
// Installs or removes the focus (depth-of-field) hook in its slot.
void set_focus_hook(bool on);

}  // namespace zan
