// View sizes, aspect ratios and presets of the settings store.
//
// The game layer can show more of a battle map than the console's 240 x 160:
// up to 480 x 280. The store offers a short ladder of view sizes for the
// display's aspect ratio (or one the player picks), each labelled with how
// many whole times it fits the display's height, and two presets that set
// the view together with the look-and-feel flags. The frame hook asks for
// the chosen view only while the battle map is shown.
#pragma once
#include <cstdint>

namespace zan {

// One ladder entry.
struct ViewSize {
  uint32_t width = 0;
  uint32_t height = 160;
  char label[56] = {};  // "%ux%u   %s": width, height and the note
  bool whole_pixels = true;  // false when the note is "uneven pixels"
};

// A ratio the player can pick, with its candidate view sizes (a width of 0
// ends the list).
struct AspectRatio {
  const char* name;
  uint32_t width_part;
  uint32_t height_part;
  uint32_t sizes[6][2];
};

// A preset: the view height and the items it sets.
struct SettingsPreset {
  const char* name;
  uint32_t view_height;
  uint8_t perspective;
  uint8_t depth_of_field;
  int32_t dof_radius_index;  // set and compared only when depth_of_field is 1
  int32_t ambient_occlusion;
  int32_t shadows;
  // torchlight, unit_shadows, lift_props, lift_walls, highlight,
  // weather_repeat, fast_loading, water, plant_sway, bump_map, fast_actions,
  // fast_walk, quick_enemy, fast_attack, fast_spells, own_rain, wet_rain,
  // smooth_boxes, smooth_sky, own_snow, smooth_pacing, special_effects
  uint8_t flags[22];
  int32_t music_quality;  // -1 leaves the sound quality alone
};

extern const AspectRatio kAspectRatios[5];
extern const SettingsPreset kSettingsPresets[2];

// The ladder. Entry 0 is always 240 x 160 ("original"). Past the count the
// width is 0, the height 160 and the label empty.
uint32_t view_ladder_count();
uint32_t view_ladder_width(uint32_t index);
uint32_t view_ladder_height(uint32_t index);
const char* view_ladder_label(uint32_t index);
// The first entry equal to the current view; the count when none is.
uint32_t view_ladder_current();
bool view_ladder_is_last(uint32_t index);
// Switches the view to a ladder entry, asks the runner for it and saves.
void settings_set_view(uint32_t index);

uint32_t view_ratio_count();
const char* view_ratio_name(uint32_t index);
// An index above 4 counts as 4 (16:9).
void view_ratio_parts(uint32_t index, uint32_t* width_part, uint32_t* height_part);
uint32_t settings_ratio();
// Picks a ratio (it is then written to the file), rebuilds the ladder and
// keeps a preset the settings match.
void settings_set_ratio(uint32_t index);

// The view once settings_load has run; 0 before.
uint32_t settings_view_width();
uint32_t settings_view_height();
// The display sides settings_load was given; either pointer may be null.
void settings_screen_sides(uint32_t* long_side, uint32_t* short_side);

uint32_t preset_count();
const char* preset_name(uint32_t index);
// 0 when the settings equal "Enhanced", 1 when they equal "Original", else -1.
int32_t settings_current_preset();
void settings_apply_preset(uint32_t index);

}  // namespace zan
