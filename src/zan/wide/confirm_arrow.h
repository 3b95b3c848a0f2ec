// The game's confirm arrow and the battle view's message-window marks.
//
// While the second screen shows the unit pages the battle view hides the
// game's confirm arrow (the second screen takes over its role); the page
// painter needs the arrow's palette, held for 8 frames after the arrow
// vanishes. The window marks tell the margin renderer where the game's top
// and bottom message windows are, so the margins do not repeat them.
#pragma once
#include <cstdint>

namespace zan {

// Tile 316..330, priority 0, x 96..136, y 12..28.
bool is_confirm_arrow_obj(uint16_t attr0, uint16_t attr1, uint16_t attr2);
// The first displayed arrow in the console's OAM; its palette in `palette`.
bool confirm_arrow_find(int* palette);
// Once a frame from the frame driver.
void confirm_arrow_update(bool battle);
// The published palette, -1 when none.
int confirm_arrow_palette();
// The arrow is hidden from the battle view (second screen on, or the test
// switch), unless ZAN_KEEP_CONFIRM_ARROW is set.
bool confirm_arrow_hidden();

// The window marks of a battle-view frame (after confirm_arrow_update) and
// their clearing on every other frame.
void window_marks_update();
void window_marks_clear();

// Forgets the hold, the palettes and the switches read; for tests.
void confirm_arrow_reset_for_tests();

}  // namespace zan
