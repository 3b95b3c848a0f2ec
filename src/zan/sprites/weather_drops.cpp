// The game's weather drops: their positions from its ten drop records, the
// repeat across the margins, and when the game layer's own rain or snow
// takes their place.
#include "console/bus.h"
#include "console/io_registers.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"
#include "zan/sprites/obj_hooks.h"
#include "zan/sprites/obj_state.h"
#include "zan/warp/warp.h"

namespace zan {
namespace {

// Recognises the game's weather drops among the OBJs by their position and decides whether they
// are repeated or hidden. The drop list and the rain and snow flags are read from the game's
// memory at the first question after obj_cull has marked them dirty. While `own_weather_shown`
// holds, `weather_drop_hidden` reports the drops as hidden and `weather_obj_repeat` answers 0;
// otherwise the drops may be repeated.
bool (*g_rain_shown)() = rain_shown;

struct WeatherList {
  int x[rel::kWeatherDropCount] = {};
  int y[rel::kWeatherDropCount] = {};
  int count = 0;
  bool rain = false;
  bool snow = false;
};
WeatherList g_list;
bool g_repeat_setting = true;

// ZAN_RAIN_BLACK_KEEPS_GAME, read once by each of the two tests.
struct Switches {
  bool rain_read = false, rain_keeps = false;
  bool snow_read = false, snow_keeps = false;
};
Switches g_switches;

void refresh_if_dirty() {
  if (!g_obj_cull.weather_dirty) return;
  weather_drops_refresh();
  g_obj_cull.weather_dirty = false;
}

// BG0, BG1 and the backdrop are first targets of a brightness decrease to
// full black.
bool screen_blacked() {
  gba::GbaBus* bus = current_bus();
  if (!bus) return false;
  // 0xE3 covers bits 0, 1 and 5 for the three first targets and effect 3, brightness decrease, in
  // bits 6 and 7. Bit 4 of BLDY is enough for full black, as coefficients from 16 up all act as
  // 16/16.
  return (bus->read16(gba::kIoBase + gba::kBldcnt) & 0xE3) == 0xE3 &&
         (bus->read16(gba::kIoBase + gba::kBldy) & 0x10) != 0;
}

bool own_weather_shown() {
  // The game's own rain or snow flag comes first, so our weather never displaces drops of the
  // other kind.
  return (g_list.rain && (g_rain_shown() || rain_mockup_on() || rain_black_screen())) ||
         (g_list.snow && (snow_shown() || snow_mockup_on() || snow_black_screen()));
}

bool is_drop(uint32_t x, uint32_t y) {
  for (int k = 0; k < g_list.count; ++k)
    if (static_cast<uint32_t>(g_list.x[k]) == x && static_cast<uint32_t>(g_list.y[k]) == y) return true;
  return false;
}

bool eight_by_eight(uint16_t a0, uint16_t a1) { return (a0 & 0xC000) == 0 && (a1 & 0xC000) == 0; }

}  // namespace

void set_weather_repeat(bool on) { g_repeat_setting = on; }

bool weather_repeat_on() { return g_repeat_setting; }

void weather_drops_refresh() {
  // Emptied before the bus is checked, so without a bus there is neither weather nor any drop to
  // match.
  g_list.rain = g_list.snow = false;
  g_list.count = 0;
  gba::GbaBus* bus = current_bus();
  if (!bus) return;
  const uint8_t* ewram = bus->ewram;
  if (ewram[rel::kWeatherOnEwram] != 0) {
    if (ewram[rel::kWeatherKindEwram] == 3)
      g_list.snow = true;
    else
      g_list.rain = true;
  }
  for (uint32_t k = 0; k < rel::kWeatherDropCount; ++k) {
    const uint8_t* drop = ewram + rel::kWeatherDropsEwram + rel::kWeatherDropSize * k;
    // Records whose first byte is 0 are skipped and the rest are packed, so only the first count
    // places of the list are valid.
    if (drop[0] == 0) continue;
    // Wrapped like the OBJ attributes so that raw values can be compared: a byte 5 of 2 gives -2,
    // kept as 510, and a byte 7 of 2 is kept as 254.
    g_list.x[g_list.count] = (drop[5] - 4) & 0x1FF;
    g_list.y[g_list.count] = (drop[7] - 4) & 0xFF;
    ++g_list.count;
  }
}

int32_t weather_obj_repeat(int32_t, uint16_t a0, uint16_t a1, uint16_t) {
  if (!g_obj_cull.active || !g_repeat_setting || g_obj_cull.no_weather_repeat || !eight_by_eight(a0, a1)) return 0;
  // Has to come before the next test, which reads the list's rain and snow flags.
  refresh_if_dirty();
  if (own_weather_shown()) return 0;
  return is_drop(a1 & 0x1FFu, a0 & 0xFFu) ? 255 : 0;
}

bool weather_drop_hidden(uint32_t x, uint32_t y) {
  refresh_if_dirty();
  return own_weather_shown() && is_drop(x, y);
}

bool rain_black_screen() {
  if (!g_switches.rain_read) {
    g_switches.rain_keeps = env_switch("ZAN_RAIN_BLACK_KEEPS_GAME", EnvSwitch::OnWhenSet);
    g_switches.rain_read = true;
  }
  if (g_switches.rain_keeps || !feature_flag(FeatureFlag::own_rain)) return false;
  return screen_blacked();
}

bool snow_black_screen() {
  if (!g_switches.snow_read) {
    g_switches.snow_keeps = env_switch("ZAN_RAIN_BLACK_KEEPS_GAME", EnvSwitch::OnWhenSet);
    g_switches.snow_read = true;
  }
  if (g_switches.snow_keeps || !feature_flag(FeatureFlag::own_snow)) return false;
  return screen_blacked();
}

void weather_reset_for_tests() {
  // A rain_shown answer given by a test stays in place here; passing null to
  // `set_weather_rain_shown` removes it.
  g_list = WeatherList{};
  g_repeat_setting = true;
  g_switches = Switches{};
}

void set_weather_rain_shown(bool (*shown)()) { g_rain_shown = shown ? shown : rain_shown; }

}  // namespace zan
