// The output controls' setters, kept apart from the mixer so that a test
// of the settings can stand in for them.
#include <algorithm>
#include <cmath>

#include "console/apu.h"

void apu_set_mix_volumes(int music, int effects) {
  g_apu_music_volume = std::clamp(music, 0, 100);
  g_apu_effects_volume = std::clamp(effects, 0, 100);
}

void apu_set_placement(uint32_t on, float pan, float gain) {
  g_apu_placement_on = static_cast<int>(on & 0xFF);
  if (!std::isnan(pan)) g_apu_placement_pan = static_cast<int>(std::clamp(pan, -1.0f, 1.0f) * 1000.0f);
  if (!std::isnan(gain)) g_apu_placement_gain = static_cast<int>(std::clamp(gain, 0.0f, 1.0f) * 1000.0f);
}

void apu_set_soft(uint32_t on) { g_apu_soft = static_cast<int>(on & 0xFF); }
void apu_set_mute(uint32_t on) { g_apu_mute = static_cast<int>(on & 0xFF); }
