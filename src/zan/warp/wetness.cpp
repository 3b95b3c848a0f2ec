// The wetness level and its strengths, and the copy of the picture before
// the lighting that the water and the wet floor read.
#include "zan/warp/wetness.h"

#include <algorithm>
#include <cstdlib>

#include "runtime/env.h"
#include "zan/scene/scene_pixels.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/map_settings.h"
#include "zan/warp/warp_stages.h"

namespace zan {

namespace {

// Carries one wetness level from frame to frame and turns it, with a mode and some environment
// overrides, into the strengths in `WetState`. `wetness_state` first advances `g_wetness` by the
// serials passed since its last call, then scales a row of `kWetRows`. `unlit_picture_copy` may
// ask it whether the floor is wet, so either function can be the one that moves the level on.
struct WetSwitches {
  int forced = -1;  // ZAN_WET 0..3, -1 unset
  float speed = 1.0f;
  bool story_starts_wet = false;
  float drip_opacity = 0.6f;
  bool foam_unlit = false;
};

const WetSwitches& wet_switches() {
  static EnvOnce<WetSwitches> once;
  return once.get([] {
    WetSwitches s;
    const char* wet = env_text("ZAN_WET");
    if (wet && *wet) s.forced = std::clamp(std::atoi(wet), 0, 3);
    const char* speed = env_text("ZAN_WET_SPEED");
    if (speed && *speed) s.speed = std::max(0.01f, static_cast<float>(std::atof(speed)));
    s.story_starts_wet = env_switch("ZAN_WET_STORY_STARTS_WET", EnvSwitch::OnWhenSet);
    if (const char* drip = env_text("ZAN_DRIP_OPACITY"))
      s.drip_opacity = std::clamp(static_cast<float>(std::atof(drip)), 0.0f, 2.0f);
    s.foam_unlit = env_switch("ZAN_FOAM_UNLIT", EnvSwitch::OnWhenSet);
    return s;
  });
}

int wet_mode(const WetSwitches& sw) {
  if (sw.forced >= 0) return sw.forced;
  return feature_flag(FeatureFlag::wet_rain) ? 3 : 0;
}

bool map_has(MapSettingKey key, int32_t map) { return map >= 0 && map_setting(key, static_cast<unsigned>(map)); }

}  // namespace

WetState wetness_state(const ScenePixels& s) {
  const WetSwitches& sw = wet_switches();
  const int mode = wet_mode(sw);
  Wetness& g = g_wetness;
  const bool raining = s.weather_step >= 0 && !map_has(MapSettingKey::rain_rises, s.map_id);
  // The order test must come before the unsigned difference, which would wrap for an older serial.
  // 600 serials are 10 seconds at the 60 a second used below.
  const bool continuous = s.map_id == g.last_map && s.map_load_count == g.last_map_loads &&
                          s.serial >= g.last_serial &&
                          static_cast<float>(s.serial - g.last_serial) <= 600.0f;
  if (continuous) {
    const float m = sw.speed * static_cast<float>(s.serial - g.last_serial) / 60.0f;
    if (raining) {
      const float d = s.game_flag ? 30.0f : 150.0f;
      // At step 1 the factor is 1, so full wetness takes 150 seconds, or 30 with `game_flag`; at
      // step 0 it is 0.6 and takes 250 or 50.
      g.level = std::min(1.0f, g.level + m * (0.4f * static_cast<float>(s.weather_step) + 0.6f) / d);
      g.dry_seconds = 0.0f;
    } else {
      g.level = std::max(0.0f, g.level - m / 240.0f);
      g.dry_seconds += m;
    }
  } else {
    g.level = sw.story_starts_wet && s.game_flag && raining ? 1.0f : 0.0f;
    g.dry_seconds = raining ? 0.0f : 1e9f;
  }
  g.last_serial = s.serial;
  g.last_map = s.map_id;
  g.last_map_loads = s.map_load_count;

  WetState out;
  float u = 1.0f, r = 1.0f, t = 1.0f;
  // A forced mode of 1 to 3 keeps the factors at 1 whatever the level. Past this block `mode` is
  // at least 1, which the row index relies on.
  if (sw.forced < 1) {
    if (mode == 0 || g.level <= 0.0f) return out;
    u = std::min(2.0f * g.level, 1.0f);
    // Puddles wait for a level above 0.15: at 0.5, `u` is already 1 while `r` is about 0.41.
    r = std::clamp((g.level - 0.15f) / 0.85f, 0.0f, 1.0f);
    t = std::min(3.0f * g.level, 1.0f) * std::max(1.0f - g.dry_seconds / 30.0f, 0.0f);
  }
  const float* row = kWetRows[mode - 1];
  out.active = true;
  out.darken = row[0] * u;
  out.saturate = row[1] * u;
  out.puddle = map_has(MapSettingKey::no_puddles, s.map_id) ? 0.0f : row[2] * r;
  out.reflect = row[3];
  out.glint = row[4] * u;
  out.streak = row[5] * t;
  out.drip = row[6] * sw.drip_opacity;
  out.drip_head = row[7] * sw.drip_opacity;
  for (int k = 0; k < 3; ++k) out.sky[k] = g.sky[k];
  return out;
}

const uint8_t* unlit_picture_copy(const ScenePixels& s, const uint8_t* rgb, size_t n) {
  const WetSwitches& sw = wet_switches();
  bool copy = false;
  if (!sw.foam_unlit && s.water_mask) {
    copy = true;
  } else if (wet_mode(sw) == 0) {
    return nullptr;
  } else {
    copy = s.water_mask != nullptr || wetness_state(s).active;
  }
  if (!copy || !rgb) return nullptr;
  // `n` counts pixels of 3 bytes. The returned pointer lasts until the next copy, which may
  // reallocate the buffer.
  g_unlit_picture.assign(rgb, rgb + n * 3);
  return g_unlit_picture.data();
}

}  // namespace zan
