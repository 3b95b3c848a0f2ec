// Scene-object cards: furniture and set pieces drawn as sprites of a scene
// object are laid on a vertical card plane of the map or flat on the
// ground instead of standing as unit cards. Called by lift_sprites before
// the bodies. Reads the sprite parts and g_layer_blob, the ground layers and
// the object's kSceneObjectCards row; writes g_layer_xz, g_layer_y,
// g_layer_surface, g_layer_sprite, g_layer_card (zan/lift/scene_lift.h),
// g_card_front_xz, the part owners it claims and g_card_window_mask
// (zan/lift/window_rooms.h).
#pragma once
#include <cstdint>

#include "zan/scene.h"

namespace zan {

// x + z of the last carded object whose row puts its card in front.
inline int32_t g_card_front_xz = 0;

// carded[k] is set for each carded object 0..25 (the caller zeroes it);
// *rule gets the OBJ y-remap rule of a claiming card, else stays as given.
void scene_object_cards(int width, int height, int box_x, int box_y, int origin_x, int origin_y,
                        const UnitPlace* units, int count, const uint8_t* obj_tiles, uint8_t* carded, uint32_t* rule);

}  // namespace zan
