// Recording doubles for what the settings store calls outside the game
// layer's settings (the runner's view request, the sound unit, the pacer, the
// shaders, the HD loader, the frame driver's battle-view answer). Included
// by exactly one source of each settings test program: it defines them.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "console/apu.h"
#include "host/frame_pacer.h"
#include "host/shader_settings.h"
#include "runtime/scoped_calls.h"
#include "runtime/view_size.h"
#include "zan/hooks/battle_view.h"
#include "zan/settings/enhancements.h"
#include "zan/sound/hd_audio.h"

namespace settings_doubles {

inline std::mutex g_mutex;
inline std::vector<std::string> g_calls;
inline bool g_hd_loads = true;
inline bool g_battle_view = false;

inline void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void record(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(text);
}

inline std::vector<std::string> calls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

inline void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_hd_loads = true;
  g_battle_view = false;
}

}  // namespace settings_doubles

// Every setter of console/apu_controls.cpp, so that its object never joins
// the program beside these (the game layer's other units call the rest).
void apu_set_mix_volumes(int music, int effects) { settings_doubles::record("apu_set_mix_volumes %d %d", music, effects); }
void apu_set_placement(uint32_t on, float pan, float gain) {
  settings_doubles::record("apu_set_placement %u %.2f %.2f", on, pan, gain);
}
void apu_set_soft(uint32_t on) { settings_doubles::record("apu_set_soft %u", on); }
void apu_set_mute(uint32_t on) { settings_doubles::record("apu_set_mute %u", on); }
void apu_request_shadow_mode(int mode) { settings_doubles::record("apu_request_shadow_mode %d", mode); }
void frame_pacer_set_rate(double rate) { settings_doubles::record("frame_pacer_set_rate %.1f", rate); }
// The store's view requests and shader applies land here, for the whole
// test program.
inline const ScopedCalls<zan::SettingsCalls> g_settings_doubles{
    zan::settings_calls(),
    {.request_view_size =
         [](uint32_t width, uint32_t height) { settings_doubles::record("request_view_size %ux%u", width, height); },
     .shader_settings_apply = [] { settings_doubles::record("shader_settings_apply"); }}};

namespace zan {
bool hd_audio_ensure_loaded() {
  settings_doubles::record("hd_audio_ensure_loaded");
  return settings_doubles::g_hd_loads;
}
bool ws_battle_view() { return settings_doubles::g_battle_view; }
}  // namespace zan
