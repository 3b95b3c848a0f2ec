/*
 * Answers what light, weather, sun and map the scene has, from the frame capture or from live
 * state as the calling thread's flag says. The map number picks the built-in evening and sunset
 * records and the per-map settings. Eased weather, storm and sunset amounts are combined into the
 * sunset light and then into the evening strength. Environment variables are kept in function
 * statics at their first use, so changing one later in the run has no effect.
 */
#include "zan/scene/scene_getters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "console/bus.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "zan/layers/sun_model.h"
#include "zan/release.h"
#include "zan/scene.h"
#include "zan/scene/scene_shading.h"
#include "zan/scene/sun_offsets.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"
#include "zan/settings/map_settings.h"

namespace zan {

// Live values for threads that do not read the capture. They are loaded with relaxed order, so a
// reader may see one of them updated before another.
std::atomic<bool> g_live_indoor{false};
std::atomic<float> g_live_weather{0.0f};
std::atomic<float> g_live_sunset{-1.0f};
std::atomic<float> g_live_storm{0.0f};

namespace {

// Filled by position, so the order must follow the struct's fields. scene_evening repeats map 98
// and strength 1.3 as literals; change them together.
constexpr EveningRecord kEvening{98, 1.3f, 1.0f, {0.0f, 0.0f}};
constexpr SunsetRecord kSunset{102, 6.0f, 955, 1.3f, 1.0f, 1.0f, 92, 0, 360, 0};

// Signed, so a stored 0xFFFF reads as -1, the same as no map.
int16_t map_number(const uint8_t* ewram) {
  return static_cast<int16_t>(ewram[rel::kMapNumberEwram] | ewram[rel::kMapNumberEwram + 1] << 8);
}

// The capture's EWRAM copy while the capture is complete, else null.
const uint8_t* captured_ewram() {
  const FrameCapture& c = g_frame_capture;
  return c.valid && !c.blocks[0].empty() ? c.blocks[0].data() : nullptr;
}

const uint8_t* live_ewram() { return g_current_bus ? g_current_bus->ewram : nullptr; }

bool is_set(const char* name) { return env_text(name) != nullptr; }

// A number read with atof, or nothing when the variable is unset.
bool env_number(const char* name, float* value) {
  const char* text = env_text(name);
  if (!text) return false;
  *value = static_cast<float>(std::atof(text));
  return true;
}

// ZAN_WEATHER: -1 unset, 0 forced off, 1 forced on.
int weather_override() {
  static const int forced = [] {
    const char* text = env_text("ZAN_WEATHER");
    if (!text) return -1;
    // Only the first character counts: "0.5" forces the weather off just as "0" does.
    return text[0] == '0' ? 0 : 1;
  }();
  return forced;
}

bool sunset_off() {
  static const bool off = is_set("ZAN_NO_SCENE_SUNSET");
  return off;
}

bool sunset_storm_step() {
  static const bool on = is_set("ZAN_SUNSET_STORM_STEP");
  return on;
}

float eased_weather() {
  // The level before ZAN_WEATHER; callers apply the override themselves.
  return g_use_capture ? g_frame_capture.weather_level : g_live_weather.load(std::memory_order_relaxed);
}

float eased_storm() {
  return g_use_capture ? g_frame_capture.storm_ease : g_live_storm.load(std::memory_order_relaxed);
}

bool map_key(MapSettingKey key) {
  const int map = scene_map_id();
  // The sign test must come first, since the cast would turn -1 into 4294967295.
  return map >= 0 && map_setting(key, static_cast<unsigned>(map));
}

// The live side of the circling sun: the game's weather effect runs.
bool live_weather_runs(const uint8_t* ewram) {
  // One non-zero first byte among the ten 20-byte records is enough, but the on byte, kind, count
  // and grade must all agree as well.
  bool any = false;
  for (uint32_t k = 0; k < 10; ++k) any = any || ewram[rel::kWeatherDropsEwram + 20 * k] != 0;
  const uint8_t count = ewram[rel::kWeatherCountEwram];
  return any && ewram[rel::kWeatherOnEwram] != 0 && ewram[rel::kWeatherKindEwram] != 3 && count >= 1 &&
         count <= 10 && ewram[rel::kWeatherGradeEwram] <= 2;
}

}  // namespace

const uint8_t* scene_ewram() {
  if (g_use_capture) return g_frame_capture.valid ? g_frame_capture.blocks[0].data() : nullptr;
  return live_ewram();
}

const uint8_t* scene_iwram() {
  if (g_use_capture) return g_frame_capture.valid ? g_frame_capture.blocks[1].data() : nullptr;
  return g_current_bus ? g_current_bus->iwram : nullptr;
}

int scene_map_id() {
  // captured_ewram also refuses an empty copy, which matters because map_number reads from it at
  // once.
  const uint8_t* ewram = g_use_capture ? captured_ewram() : live_ewram();
  return ewram ? map_number(ewram) : -1;
}

uint32_t scene_frame_serial() { return g_frame_capture.serial; }

// Gives the shorter way round the circle: a = 2, b = 250 gives 8, and the reverse gives -8.
// Exactly half way round gives -128.
int scroll_delta8(int a, int b) { return static_cast<int8_t>(static_cast<uint8_t>(a - b)); }

float scene_persp_sun_tilt() {
  // The coming frame's offsets win over both the capture and the live value. The pointer must lead
  // to two floats that outlive its use.
  if (g_sun_offsets_ahead) return g_sun_offsets_ahead[0];
  return g_use_capture ? g_frame_capture.sun_offsets[0] : g_persp_sun_tilt;
}

float scene_persp_sun_turn() {
  if (g_sun_offsets_ahead) return g_sun_offsets_ahead[1];
  return g_use_capture ? g_frame_capture.sun_offsets[1] : g_persp_sun_turn;
}

float scene_weather() {
  const int forced = weather_override();
  // A forced value jumps straight to 0 or 1, without easing, for captured and live readers alike.
  if (forced >= 0) return forced ? 1.0f : 0.0f;
  return eased_weather();
}

bool scene_indoor() {
  return g_use_capture ? g_frame_capture.indoor != 0 : g_live_indoor.load(std::memory_order_relaxed);
}

float scene_sunset_amount() {
  return g_use_capture ? g_frame_capture.sunset_amount : g_live_sunset.load(std::memory_order_relaxed);
}

float scene_sunset_light() {
  const bool captured = g_use_capture;
  const float a = captured ? g_frame_capture.sunset_amount : g_live_sunset.load(std::memory_order_relaxed);
  const float s = captured ? g_frame_capture.storm_ease : g_live_storm.load(std::memory_order_relaxed);
  // Also catches -1, no sunset, which would otherwise square to full light.
  if (a <= 0.0f) return 0.0f;
  // A full storm takes away 70 percent: amount 0.5 gives 0.25 in clear air and 0.075 at storm 1.
  return a * a * (1.0f - 0.7f * s);
}

bool scene_map_wet_floor() { return map_key(MapSettingKey::wet_floor); }
bool scene_map_no_look() { return map_key(MapSettingKey::no_look); }
bool scene_map_small_look() { return map_key(MapSettingKey::small_look); }

const EveningRecord* scene_evening_record() { return scene_map_id() == 98 ? &kEvening : nullptr; }

const SunsetRecord* scene_sunset_record() {
  return !sunset_off() && scene_map_id() == 102 ? &kSunset : nullptr;
}

bool scene_sunset_storm_blend() { return !sunset_off() && !sunset_storm_step() && scene_map_id() == 102; }

// Takes the strongest of the turn ramp, map 98's fixed evening and the sunset, then dims it by
// storm or weather. The result may be above 1.
float scene_evening() {
  if (settings_sun_degrees() <= 0.0f) return 0.0f;
  if (scene_indoor()) return 0.0f;
  struct Ramp {
    float strength, start, turns;
  };
  static const Ramp ramp = [] {
    Ramp r{1.0f, 6.0f, 15.0f};
    float v = 0.0f;
    if (env_number("ZAN_EVENING", &v)) r.strength = std::max(v, 0.0f);
    if (env_number("ZAN_EVENING_START", &v)) r.start = v;
    // At least one turn, so the ramp's division never meets zero.
    if (env_number("ZAN_EVENING_TURNS", &v)) r.turns = v > 1.0f ? v : 1.0f;
    return r;
  }();
  // With the defaults the ramp is 0 up to turn 6 and full from turn 21. Turn 12 gives r = 0.4,
  // squared to 0.16.
  const float r = std::clamp((static_cast<float>(sun_model_calls().turn()) - ramp.start) / ramp.turns, 0.0f, 1.0f);
  float f = ramp.strength * r * r;
  if (scene_map_id() == 98) f = std::max(1.3f, f);
  if (const SunsetRecord* sunset = scene_sunset_record()) {
    f = std::max(sunset->evening_strength * scene_sunset_light(), f);
    // On the sunset map the storm level replaces the weather level, and ZAN_WEATHER is not asked.
    // The storm has already dimmed the sunset light, so it counts twice there: at amount 1 and
    // storm 1, 1.3 becomes 0.39 and then 0.117, if the ramp is still 0.
    if (!sunset_storm_step()) return f * (1.0f - 0.7f * eased_storm());
  }
  const int forced = weather_override();
  // 0.3 is what the formula below gives at full weather.
  if (forced >= 0) return forced ? f * 0.3f : f;
  return f * (1.0f - 0.7f * eased_weather());
}

bool scene_circle_sun(float* angle) {
  static const bool off = is_set("ZAN_NO_CIRCLE_SUN");
  if (off) return false;
  const bool captured = g_use_capture;
  const int map = scene_map_id();
  if (!map_setting(MapSettingKey::rain_rises, static_cast<unsigned>(map))) return false;
  if (captured) {
    // A negative grade in the capture means no circling; the live side reads the game's weather
    // bytes instead.
    if (g_frame_capture.storm_grade < 0) return false;
  } else {
    const uint8_t* ewram = live_ewram();
    if (!ewram || !live_weather_runs(ewram)) return false;
  }
  static const float period = [] {
    float v = 30.0f;
    // Anything not above 1 second becomes 1, which keeps the division below away from zero.
    if (env_number("ZAN_CIRCLE_SUN_SECONDS", &v)) v = v > 1.0f ? v : 1.0f;
    return v;
  }();
  // A null `angle` still gets the yes or no answer.
  if (!angle) return true;
  // Clearing the low bit makes two neighbouring frames share one angle. With the default 30
  // seconds a frame is worth 0.2 degrees, so frames 450 and 451 both give 90.
  const uint32_t n = (captured ? g_frame_capture.serial : g_frame_serial_counter) & ~1u;
  *angle = std::fmod(static_cast<float>(n) * 360.0f / (60.0f * period), 360.0f);
  return true;
}

float knob_glow() {
  static const float kept = [] {
    float v = 0.0f;
    // Values from the variable are clamped to 0 or more, which leaves -1 free to mean unset. A set
    // 0 therefore keeps the glow off even with torchlight on.
    return env_number("ZAN_PERSP_GLOW", &v) ? std::max(v, 0.0f) : -1.0f;
  }();
  if (kept >= 0.0f) return kept;
  return feature_flag(FeatureFlag::torchlight) ? 1.0f : 0.0f;
}

float knob_glow_radius() {
  static const float kept = [] {
    float v = 0.0f;
    if (!env_number("ZAN_PERSP_GLOW_R", &v)) return 128.0f;
    // A set radius is at least 8; 128 applies only when the variable is unset.
    return v > 8.0f ? v : 8.0f;
  }();
  return kept;
}

float knob_ao() {
  struct Kept {
    // Kept apart from the value so that a set 0 turns the effect off instead of falling back to
    // the settings' rule.
    bool set;
    float value;
  };
  static const Kept kept = [] {
    Kept k{false, 0.0f};
    k.set = env_number("ZAN_PERSP_AO", &k.value);
    k.value = std::clamp(k.value, 0.0f, 1.0f);
    return k;
  }();
  if (kept.set) return kept.value;
  return settings_ao_radius() > 0.0f ? 0.5f : 0.0f;
}

float knob_bump_sun() {
  static const float kept = [] {
    float v = 0.0f;
    return env_number("ZAN_BUMP_SUN", &v) ? std::max(v, 0.0f) : 0.0f;
  }();
  return kept;
}

bool knob_night_ship(int map) {
  static const bool kept = [] {
    const char* text = env_text("ZAN_NIGHT_SHIP");
    return !text || text[0] != '0';
  }();
  // The variable matters on map 58 alone; every other map answers true.
  return map != 58 || kept;
}

bool knob_cache_store_twice(bool decided, bool may) {
  static const bool kept = is_set("ZAN_CACHE_STORE_TWICE");
  // An earlier yes wins over the rest, then `may` can refuse. The variable decides only what is
  // left, and setting it means no store.
  if (decided) return true;
  if (!may) return false;
  return !kept;
}

}  // namespace zan
