// Sprite hooks of the wider view: the game's OBJ culling widened by the
// margins, OBJ x from 256 up kept on the right, side-panel UI sprites moved
// with their windows, and the weather drops repeated across the margins.
//
// The frame driver calls `obj_hooks_install` and `obj_cull` every frame and
// `obj_frame_tick` once per frame-hook call; the runtime calls
// `obj_cull_immediate` while the guest runs and the graphics unit calls the
// slots while it draws lines. Guest thread only.
#pragma once
#include <cstdint>

namespace zan {

// The "weather_repeat" setting: off stops repeating rain and snow drops
// across the margins.
void set_weather_repeat(bool on);
// The switch as last set (on at start).
bool weather_repeat_on();

// Fills the runtime's ALU-immediate slot and the graphics unit's OBJ slots
// (x unwrap, y remap, weather repeat, y slack); the switches are read once
// per process. With ZAN_NO_OBJ_CULL_WIDEN on nothing is installed.
void obj_hooks_install();
// The game's culling bounds for this frame, widened by these margins (all
// 0: switched off for the frame).
void obj_cull(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
// The runtime's ALU-immediate override: the widened bound at the four
// immediates of the game's cull routine while the bounds are widened.
int obj_cull_immediate(uint32_t pc, uint32_t immediate, uint32_t* value);
// The bounds are widened this frame.
bool obj_cull_active();

// The graphics unit's OBJ x unwrap: 1 (x kept) for 256 <= x < 240 + the
// right margin while x - 511 <= -(the left margin).
int32_t ws_obj_x(int32_t x, int32_t* out);

// The graphics unit's OBJ x-shift slot, answered from a per-OBJ cache that
// lives for one frame-hook call (OAM index above 127: never cached).
int32_t ws_obj_shift(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* x);
// The new x of a sprite: by the UI shift vote, the side panel's shift or
// the task index.
bool ui_sprite_shift(uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* x);
// The shift of a side-panel UI sprite by the majority (by area) of the UI
// cells it covers; false when less than half of it would move.
bool ui_shift_vote(uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* dx, int32_t* dy);

// The OBJ-cache frame counter.
void obj_frame_tick();
uint64_t obj_frame_count();

// Weather: the drop list is rebuilt on demand after every obj_cull.
void weather_drops_refresh();
// 255 when the OBJ is one of the game's weather drops and is repeated
// across the margins, else 0.
int32_t weather_obj_repeat(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2);
// The game has blacked the screen during rain (snow) while our own is on.
bool rain_black_screen();
bool snow_black_screen();
// The game layer shows its own weather instead of the game's drops, and the
// 8x8 OBJ at (x 9-bit, y 8-bit) is one of those drops (after a pending
// rebuild of the list).
bool weather_drop_hidden(uint32_t x, uint32_t y);
// Whether the renderer shows the game layer's own rain: its rain_shown,
// unless a test gives its own answer (null puts it back).
void set_weather_rain_shown(bool (*rain_shown)());

// OBJ width and height by shape and size; false for shape 3.
bool obj_size(uint16_t attr0, uint16_t attr1, int* width, int* height);

// Back to the start state: nothing installed, no bounds, caches and
// switches forgotten; for tests.
void obj_hooks_reset_for_tests();

}  // namespace zan
