// The spell-circle window across the whole view, and the smooth boxes.
#pragma once
#include <cstdint>

namespace zan {

// The graphics unit's circle-window callback: window 0's extent on a line.
int32_t circle_window_fit(int32_t first, int32_t line, int32_t* x0, int32_t* x1);
// The last fitted circle (centre x, centre y, radius) and the fit serial
// that counts successful fits; false before the first fit.
bool circle_fit_latest(float record[3], int* serial);
// A fit newer than the last call's (centre x, centre y, radius into
// `record` when not null); false when there is none.
bool take_circle_window(float* record);

// Smooth boxes on BG3. The animation's phase: 0 none, 1 opening across,
// 2 opening down, 3 closing up, 4 closing across.
extern int g_box_anim_phase;
// Follows the game's box; runs at most once per frame serial.
void box_anim_update();
// While the phase is not 0: 1 with the game box's pixel to draw at (view x,
// line), -1 where the game's box lies outside the animated rectangle (not
// drawn), 0 where the animation does not concern the pixel.
int box_anim_source(int view_x, int line, int* source_x, int* source_y);
// While the phase is not 0: whether the animated or the game's rectangle
// (shifted by the box's UI offset) reaches the line; the background hooks
// answer such BG3 lines pixel by pixel.
bool box_anim_touches_line(int line);

// Frames the current phase has lasted (0 on its first frame).
extern int g_box_anim_step;
// The animated rectangle and the game's box frame, screen pixels, half-open.
struct BoxAnimRects {
  int dx0, dx1, dy0, dy1;
  int sx0, sx1, sy0, sy1;
};
BoxAnimRects box_anim_rects();

// Forgets the fit, the animation and the switches read; for tests.
void circle_window_reset_for_tests();

}  // namespace zan
