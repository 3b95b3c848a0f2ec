// Per-map settings: 21 named switches, each a set of map numbers 0..511,
// read once from "map_settings.cfg" beside "enhancements.cfg" (or the file
// `ZAN_MAP_SETTINGS` names), else from the same text built into the program.
//
// The file holds one key a line followed by map numbers; '#' starts a
// comment. A key on several lines takes the union.
//
// `map_setting` may be called from any thread, the scene renderer's workers
// included: the first call loads (other callers wait), later ones only read.
#pragma once
#include <cstdint>

namespace zan {

enum class MapSettingKey : int {
  indoor = 0,               // no sun: darkness and lamps light the map
  no_look = 1,              // the right stick does not move the camera
  no_foam = 2,              // water without shore foam
  no_puddles = 3,           // rain without puddles
  model_ao = 4,             // occlusion from the map's built-in 3D model
  wet_floor = 5,            // the dark map's wet stone floor
  bg1_props = 6,            // every BG1 shape is a prop
  cone_window_tip = 7,      // a cone window's shafts start across its opening
  ship_light = 8,           // lamps lit and shadowed by the ship's model
  flames = 9,               // BG1 flame blocks stood up as self-lit cards
  smoke = 10,               // smoke as see-through cards
  round_light = 11,         // lamps light the model's walls by their normals
  polished_floor = 12,      // the floor mirrors what stands over it
  fixed_sun = 13,           // the map's own sun holds
  window_unit_shadows = 14, // window beams cast units' shadows
  rain_rises = 15,          // the rain goes up and never lands
  glow_flame = 16,          // a BG1 prop's self-lit blue flame
  magic_circle = 17,        // the spell circle on BG2 glows
  no_prop_foot = 18,        // props without foot shade
  one_foot = 19,            // a BG1 shape stands on one foot
  small_look = 20,          // the right stick moves the camera only a little
};
constexpr int kMapSettingKeyCount = 21;
constexpr unsigned kMapSettingMaps = 512;

// Whether the switch is on for the map. False for a key outside 0..20 and a
// map above 511 (without loading).
bool map_setting(int key, unsigned map);
inline bool map_setting(MapSettingKey key, unsigned map) { return map_setting(static_cast<int>(key), map); }

// Finds and parses the text; called by the first map_setting.
void map_settings_load();
// Parses one text into the sets; unknown keys are reported with the source
// name and line number.
void map_settings_parse(const char* text, const char* source_name);
// The built-in text.
extern const char kBuiltInMapSettings[];

// Clears the sets and forgets the load, so that the next query loads again
// (tests).
void map_settings_reset_for_tests();

}  // namespace zan
