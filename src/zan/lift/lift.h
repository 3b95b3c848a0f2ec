// What the scene build asks of the lift, sprite-classification, godray and
// lamp code: unit sprites, props and walls turned into lifted blocks, the
// frame's OAM sprites joined into unit bodies, and the light on units. The
// routines read and write the scene header's layers and lists.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/lift/window_rooms.h"
#include "zan/scene.h"

namespace zan {

namespace zan_focus_detail {
class SceneBuild;
struct HeightSampler;
}  // namespace zan_focus_detail

// Gives every captured sprite to a unit or scene object, or leaves it a
// flat interface sprite: fills the part table and marks of
// zan/lift/oam_parts.h, g_layer_blob and g_layer_blob_prio, writes the units'
// depth onto their sprite pixels in the given layers, sets g_blobs_ready.
// A capture without OAM leaves everything as it was.
void classify_oam_objects(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x,
                          int origin_y, const UnitPlace* places, int unit_count, int extra_count, uint8_t cursor_found,
                          int cursor_column, int cursor_row, int32_t* depth_layer, int32_t* height_layer,
                          uint8_t* surface_layer, uint8_t* sprite_layer);

// Sizes g_layer_ice_sprite to the frame and marks the pixels under ice
// sprites (all zeros without the capture's video blocks).
void mark_ice_sprite_pixels(const uint8_t* codes, int width, int height, int screen_x, int screen_y);

// Turns the unit sprite pixels into lifted blocks (zan/lift/sprite_lift.h);
// sets g_block_atlas_pending on entry and clears it once the atlas is sized.
void lift_sprites(const uint8_t* codes, int width, int height, int screen_x, int screen_y, int origin_x, int origin_y,
                  const UnitPlace* seats, int seat_count, int unit_count);
void lift_props_and_walls(const uint8_t* codes, int width, int height, bool props_lifted, bool walls_lifted,
                          int screen_x, int screen_y, int origin_x, int origin_y);
void over_grow_blocks(const uint8_t* codes, int width, int height);
void blocks_under_units(const uint8_t* codes, int width, int height, bool props_lifted, bool walls_lifted);
// Lifts a set of frame pixels into overlay blocks at one depth code and
// height (no block once more than 253 exist).
void lift_pixels_to_blocks(const int32_t* width, const int32_t* height, const std::vector<uint32_t>& pixels, int xz,
                           int y);
// Window light on lifted props and walls: the pool and haze of their pixels
// move into g_layer_lift_window_pool / _haze, and the ground under them is
// lit anew, reusing the last call's values (also when scrolled) while the
// key holds; key 0 reuses nothing. Sets g_lift_window_present.
void lift_window_memo(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y,
                      float direction_x, float direction_z, const CellHeights& cells, uint32_t key);

// Window light and haze on the unit cards along a light direction (toward
// the light), into g_layer_unit_window_sun / _haze and the atlas layers
// g_atlas_unit_window_sun / _haze; clears and then sets
// g_unit_godrays_present. While `key` (over what the queries read, as the
// lift-window memo's) holds, a pixel at the world point of the last call's
// pixel takes its answer again; key 0 reuses nothing.
void godrays_units(int width, int height, int screen_x, int screen_y, int origin_x, int origin_y, float direction_x,
                   float direction_z, const CellHeights& cells, uint32_t key = 0);

// Cached visibility (0..1) of lamp `lamp` from a world point.
float lamp_visibility_at(const zan_focus_detail::SceneBuild& build, int lamp, float x, float y, float z);

}  // namespace zan
