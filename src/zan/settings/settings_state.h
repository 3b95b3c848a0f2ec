// The settings store's own state, shared by its three sources (the flags and
// the file, the view sizes and presets, the list settings). Nothing outside
// src/zan/settings includes this; everyone else uses the accessors.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "zan/settings/enhancements.h"
#include "zan/settings/view_sizes.h"

namespace zan {

constexpr uint32_t kViewLadderMax = 8;

// The process-wide settings. Items that other threads read (the flags, the
// view, the values the scene passes and the menu poll) are atomics used
// with relaxed order: each is a value of its own, nothing is published
// through them.
struct EnhancementSettings {
  std::atomic<uint8_t> flags[kFeatureFlagCount];
  std::atomic<uint32_t> view_width{240};
  std::atomic<uint32_t> view_height{160};
  int32_t file_version = -1;  // -1: no file read
  uint32_t ratio = 4;
  bool ratio_chosen = false;  // once true, the file gets a "ratio" line
  uint32_t display_long = 0;
  uint32_t display_short = 0;
  ViewSize ladder[kViewLadderMax];
  uint32_t ladder_count = 0;
  uint32_t scaling = 1;
  uint32_t bottom_scaling = 1;
  std::string shader;
  std::string shader_params;
  std::string bottom_shader;
  std::string bottom_shader_params;
  std::atomic<uint32_t> dof_radius_index{1};
  uint32_t music_volume = 10;  // tenths
  uint32_t effects_volume = 10;
  bool music_muted = false;
  uint32_t music_quality = 1;
  std::atomic<uint32_t> ambient_occlusion{0};
  std::atomic<uint32_t> rumble{2};
  uint32_t fast_forward_mode = 0;
  uint32_t fast_forward_speed = 4;
  uint32_t vs_mode = 0;
  std::atomic<uint32_t> shadows{0};
  std::atomic<uint32_t> debug_map{0};
  bool bios_in_use = true;
  std::string data_folder;
  std::atomic<uint32_t> save_serial{0};
  std::atomic<bool> vs_net_match{false};
  std::atomic<bool> loaded{false};
  bool second_screen_mirror = true;
  std::atomic<bool> panel_shown{false};
  std::atomic<uint32_t> bottom_window_size{0};  // width << 16 | height
};

EnhancementSettings& settings_state();

// Back to the start values of process start, with the override lists and
// the versus-mode override not read yet (tests run many loads in one
// process).
void settings_reset_for_tests();

// Shared steps of the store's operations.
uint8_t stored_flag(uint32_t flag);
void store_flag(uint32_t flag, bool on);
// Sets the view (and nothing else) to a ladder entry below the count.
void set_view_to_entry(uint32_t index);
// Rebuilds the ladder for the current ratio and display sides.
void view_ladder_build();
uint32_t view_ladder_index_for(uint32_t width, uint32_t height);
uint32_t view_ladder_pick_height(uint32_t height);
// The ratio row nearest to the display's sides (16:9 when one is 0).
uint32_t ratio_for_display(uint32_t long_side, uint32_t short_side);
void preset_store_values(const SettingsPreset& row);
bool preset_matches(const SettingsPreset& row);
// The view request: the view while the battle map is shown, else 240 x 160.
void request_current_view();
// Asks the sound unit for the renderer mode of the stored sound quality.
void publish_sound_mode();
// The present filter of the main screen for its scaling.
void publish_present_scaling();
void publish_fast_forward();
void publish_mix_volumes();
// Resets the ZAN_VS_MODE override so it is read again (tests).
void vs_mode_override_reset_for_tests();

}  // namespace zan
