// The focus hook: the present pipeline's depth-of-field mask, made from the
// scene layers of the frame's scene build (0 sharp .. 255 most blurred), the
// blur of the lifted blocks' atlas pixels, and the developer's layer dump
// (ZAN_FOCUS_DUMP). Runs on the thread of the present job, one call at a
// time.
// Reads: g_scene_view, g_layer_xz, g_layer_y, g_layer_covered,
// g_layer_sprite, g_layer_cursor_box, g_layer_unit_part, g_layer_surface,
// g_layer_lift, g_layer_ground_xz, g_layer_ground_y, g_scene_blocks.
// Writes: the caller's mask, g_block_atlas_blur, g_focus_point.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zan {

// Fills `mask` (width x height bytes, sized by the caller) from the scene of
// this frame; false, with the mask untouched, when there is no scene.
bool focus_hook(const uint8_t* codes, int width, int height, uint8_t* mask);
// Puts focus_hook into the present pipeline's focus slot, or clears it.
void set_focus_hook(bool on);
// Writes `size` bytes to prefix + suffix; nothing when the file does not open.
void dump_focus_layer(const char* prefix, const char* suffix, const void* data, size_t size);

namespace focus_hook_detail {
// The dump call counter back to 0.
void reset_for_tests();
}  // namespace focus_hook_detail

}  // namespace zan
