// Sprite hooks of the wider view: OBJ culling, x unwrap and the weather
// drops repeated across the margins.
#pragma once

namespace zan {

// The "weather_repeat" setting: off stops repeating rain and snow drops
// across the margins.
void set_weather_repeat(bool on);
// The switch as last set (on at start).
bool weather_repeat_on();

}  // namespace zan
