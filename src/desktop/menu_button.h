// The launcher's glue for the pad's menu button (the right stick's press).
#pragma once

namespace zan {

// A press arms a tap unless the other stick is held; a release within
// 400 ms of an armed press opens the in-game menu. A release with the other
// stick held disarms the tap.
void menu_button_tap(bool pressed, bool other_held);

}  // namespace zan
