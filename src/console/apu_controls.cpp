// The output controls' public setters. They live apart from the mixer and
// nothing in the console calls them, so that a test of the settings can
// stand in for them.
#include "console/apu.h"

void apu_set_mix_volumes(int music, int effects) { gba::store_mix_volumes(music, effects); }
void apu_set_placement(uint32_t on, float pan, float gain) { gba::store_placement(on, pan, gain); }
void apu_set_soft(uint32_t on) { gba::store_soft(on); }
void apu_set_mute(uint32_t on) { gba::store_mute(on); }
void apu_request_shadow_mode(int mode) {
  g_apu_shadow_mode_request.store(mode < 0 ? 0 : mode > 3 ? 3 : mode, std::memory_order_release);
}
