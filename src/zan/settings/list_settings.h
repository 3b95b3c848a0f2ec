// The settings the menu offers as lists (scaling, shaders, depth of field,
// volumes, sound quality, ambient occlusion, rumble, fast forward, versus
// mode, shadows, debug map), and the store's answers about the data folder,
// the BIOS choice and the applied mod.
//
// Each list has a count, names, a getter and a setter. Setters ignore an
// argument out of range unless said otherwise; they publish the value where
// the runtime needs it, save and log. Name functions answer "" past their
// table. The float readers may be called from the scene renderer's threads.
#pragma once
#include <cstdint>
#include <string>

namespace zan {

// Screen scaling: 0 "Integer", 1 "Smooth", 2 "Stretch".
uint32_t scaling_count();
const char* scaling_name(uint32_t index);
const char* scaling_help(uint32_t index);
uint32_t settings_scaling();
// An index above 2 becomes 1. Sets the main screen's present filter.
void settings_set_scaling(uint32_t index);
uint32_t settings_bottom_scaling();
void settings_set_bottom_scaling(uint32_t index);

// Shader presets and parameter texts of both screens.
const std::string& settings_shader();
const std::string& settings_shader_params();
const std::string& settings_bottom_shader();
const std::string& settings_bottom_shader_params();
void settings_set_shader(const std::string& text);
void settings_set_shader_params(const std::string& text);
void settings_set_bottom_shader(const std::string& text);
void settings_set_bottom_shader_params(const std::string& text);

// Depth-of-field radius: "Subtle" 1.0, "Medium" 1.5, "Strong" 2.0,
// "Very strong" 2.5. The name reads "Medium (1.5)".
uint32_t dof_radius_count();
const char* dof_radius_name(uint32_t index);
uint32_t settings_dof_radius_index();
void settings_set_dof_radius(uint32_t index);
float settings_dof_radius();

// Volumes in tenths, 0..10; names "0%".."100%".
uint32_t volume_step_count();
const char* volume_step_name(uint32_t index);
uint32_t settings_volume(bool effects);
void settings_set_volume(bool effects, uint32_t tenths);
// Mutes the music in the mixer without changing or saving the setting.
void settings_mute_music(bool mute);

// Sound quality: 0 the hardware mix, 1 HQ stereo, 2 HD instruments.
uint32_t music_quality_count();
const char* music_quality_name(uint32_t index);
uint32_t settings_music_quality();
void settings_set_music_quality(uint32_t quality);

// Ambient occlusion: "Off", "Half tile", "Full tile".
uint32_t ambient_occlusion_count();
const char* ambient_occlusion_name(uint32_t index);
uint32_t settings_ambient_occlusion();
void settings_set_ambient_occlusion(uint32_t index);
float settings_ao_radius();  // 0, 16 or 32

// Rumble: "Off", "Light", "Medium", "Strong".
uint32_t rumble_count();
const char* rumble_name(uint32_t index);
uint32_t settings_rumble();
void settings_set_rumble(uint32_t index);
float settings_rumble_strength();  // 0.0, 0.4, 0.7, 1.0

// Fast forward: "Hold" or "Toggle", and the speed 2..10.
uint32_t fast_forward_mode_count();
const char* fast_forward_mode_name(uint32_t index);
uint32_t settings_fast_forward_mode();
void settings_set_fast_forward_mode(uint32_t mode);
uint32_t settings_fast_forward_speed();
void settings_set_fast_forward_speed(uint32_t speed);

// Versus mode: "Computer" or "Network". `ZAN_VS_MODE` (0 or 1, read at the
// first call) overrides what is stored.
uint32_t vs_mode_count();
const char* vs_mode_name(uint32_t index);
uint32_t settings_vs_mode();
void settings_set_vs_mode(uint32_t mode);

// Cast shadows: "Off", "On"; the sun stands at 0 or 60 degrees.
uint32_t shadows_count();
const char* shadows_name(uint32_t index);
uint32_t settings_shadows();
void settings_set_shadows(uint32_t on);
float settings_sun_degrees();

// The debug start map. Stored and saved, but this build always starts on
// the game's own map: settings_debug_map answers 0.
uint32_t debug_map_max();
bool debug_map_allowed(uint32_t map);
uint32_t settings_debug_map();
void settings_set_debug_map(uint32_t map);

// The BIOS: whether this run started on the console's BIOS image, and the
// "no_bios" marker in the data folder that picks the next start's BIOS.
bool settings_bios_in_use();
void settings_set_bios_in_use(bool in_use);
bool settings_next_bios_is_gba();
void settings_set_next_bios(bool use_gba_bios);
// "gba_bios.bin" of exactly 16384 bytes in the data folder.
bool settings_gba_bios_present();

// The folder of this release's game files: the data folder, with "/japan"
// in the Japanese program; empty without a data folder.
std::string game_files_folder();
// The mod applied to the cartridge image this run, or null.
const char* active_mod_name();
// "-" and the first 8 characters of the patched image's digest while a mod
// is applied, else empty; files kept per mod append it to their names.
std::string mod_file_tag();

// The second screen.
bool settings_second_screen_applied();
void settings_set_panel_shown(bool shown);
bool second_screen_active();
void settings_set_bottom_window_size(int32_t width, int32_t height);
// The whole-number scale of the second screen's window (-1 without a size,
// 0 when it is not whole).
int32_t bottom_screen_scale();
uint32_t bottom_screen_effective_scaling();
// The whole-number scale of the main window over the view, 0 when it is not.
uint32_t main_window_scale();

}  // namespace zan
