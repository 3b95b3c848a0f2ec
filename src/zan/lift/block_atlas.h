// The lifted-block store's slot allocator and atlas sizing. The store
// itself (SceneBlock, BlockPlace, g_scene_blocks, g_block_places, the three
// atlas planes with their width, columns and height, g_block_atlas_pending,
// g_layer_lift, g_blocks_present) is in zan/scene.h; the overlap plane is in
// zan/lift/scene_lift.h, the overlay lifter and the on/off tests in
// zan/lift/lift.h and zan/lift/scene_lift.h.
#pragma once
#include <cstdint>

namespace zan {

inline constexpr int kBlockSlot = 32;  // a slot is 32 x 32 atlas pixels

// Sizes the atlas for a frame `width` pixels wide: width / 32 slot columns,
// enough whole slot rows for 32 slots, every plane zeroed; clears
// g_block_atlas_pending. A frame narrower than one slot leaves the atlas as
// it is and the flag set; returns whether the atlas was sized.
bool size_block_atlas(int width);

// Hands out slot s = the current block count (so a block's index is its
// slot), growing the atlas a slot row at a time; fills the slot's used bytes
// with `fill` and, when asked, zeroes its blur bytes. (*x, *y) is the slot's
// top-left atlas pixel. Needs a sized atlas (at least one slot column).
int alloc_block(int* x, int* y, uint8_t fill, bool clear_blur);

}  // namespace zan
