// Player actions on the game: requests from the second screen and the menu,
// and the controller mapping of the face buttons.
#pragma once

namespace zan {

// The "swap_face" setting: with it on, the controller's B button presses
// the console's A key and its A button the B key.
void set_swap_face(bool on);
bool swap_face_on();

// Registers the action hooks once per process.
void actions_install();
// Once a frame: clears the viewer's per-frame marks.
void viewer_frame();

}  // namespace zan
