// Sprite hooks of the wider view: OBJ culling, x unwrap and the weather
// drops repeated across the margins.
#pragma once
#include <cstdint>

namespace zan {

// The "weather_repeat" setting: off stops repeating rain and snow drops
// across the margins.
void set_weather_repeat(bool on);
// The switch as last set (on at start).
bool weather_repeat_on();

// Installs the sprite hooks into the graphics unit and the runtime once.
void obj_hooks_install();
// The game's culling bounds for this frame, widened by these margins.
void obj_cull(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom);
// The graphics unit's OBJ x-shift callback.
int32_t ws_obj_shift(int32_t obj, uint16_t attr0, uint16_t attr1, uint16_t attr2, int32_t* x);
// Advances the OBJ-cache frame counter, once per frame-hook call.
void obj_frame_tick();

}  // namespace zan
