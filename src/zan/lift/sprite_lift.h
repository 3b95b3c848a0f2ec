// The sprite lifting (lift_sprites, zan/lift/lift.h): the first step of the
// atlas pass. Reads the frame capture's OAM, OBJ tiles, palette, display
// registers and under-picture, the sprite parts of zan/lift/oam_parts.h,
// g_layer_blob, the ground layers and the shade maps. Resets and fills the
// block store (zan/scene.h): unit-body blocks with their BlockPlace, fire
// actors, map flames, then the object cards (zan/lift/object_cards.h) before
// the bodies and the waterfall cards (zan/lift/waterfall_cards.h) after
// them. Writes g_layer_lift, g_layer_fire_logs, the hidden body pixels into
// g_layer_under_mark / g_layer_under_owner and g_body_groups, g_fire_points,
// the fire actor and g_card_objy_rule.
#pragma once
#include <cstdint>
#include <vector>

#include "zan/lift/oam_parts.h"
#include "zan/scene.h"

namespace zan {

// The hidden pixels of one body block (behind a map layer's side face),
// seeds of the under-unit growth; box is the block grown by 64, clamped.
struct BodyGroup {
  std::vector<uint32_t> pixels;  // frame indices
  int32_t min_x, min_y, max_x, max_y;
  int32_t xz, height;  // of the unit
  int32_t owner;       // object number
  int32_t block;       // block number
};
inline std::vector<BodyGroup> g_body_groups;

// A built-in flame of a map's art, world coordinates.
struct MapFlameRow {
  int32_t map;
  float x, y, z;
  int32_t lift;
  float width, heat;
  int32_t palette;
  int32_t art_half_width;  // read by the prop lifting
};
inline constexpr MapFlameRow kMapFlames[28] = {
    {65, 72, 96, 137, 20, 0.45f, 0.9f, 1, 0},     {66, 72, 96, 137, 26, 0.6f, 0.9f, 1, 0},
    {66, 161, 100.5f, 8, 26, 0.6f, 0.9f, 1, 0},   {66, 257, 100.5f, 8, 26, 0.6f, 0.9f, 1, 0},
    {83, 5, 82, 7, 20, 0.45f, 0.9f, 2, 0},        {83, 179, 89, 7, 20, 0.45f, 0.9f, 2, 0},
    {9, 208, 70, 144, 22, 0.5f, 0.9f, 1, 8},      {9, 208, 70, 272, 22, 0.5f, 0.9f, 1, 8},
    {9, 80, 230, 16, 22, 0.5f, 0.9f, 1, 8},       {37, 240, 198, 144, 22, 0.5f, 0.9f, 1, 8},
    {37, 48, 374, 208, 22, 0.5f, 0.9f, 1, 8},     {37, 208, 182, 432, 22, 0.5f, 0.9f, 1, 8},
    {37, 48, 342, 656, 22, 0.5f, 0.9f, 1, 8},     {38, 240, 198, 144, 22, 0.5f, 0.9f, 1, 8},
    {38, 48, 374, 208, 22, 0.5f, 0.9f, 1, 8},     {38, 208, 182, 432, 22, 0.5f, 0.9f, 1, 8},
    {38, 48, 342, 656, 22, 0.5f, 0.9f, 1, 8},     {56, 240, 324, 48, 14, 0.4f, 0.9f, 3, 6},
    {56, 304, 324, 48, 14, 0.4f, 0.9f, 3, 6},     {56, 80, 260, 304, 14, 0.4f, 0.9f, 3, 6},
    {56, 80, 212, 432, 14, 0.4f, 0.9f, 3, 6},     {56, 80, 164, 560, 14, 0.4f, 0.9f, 3, 6},
    {51, 400, 182, 80, 22, 0.5f, 0.9f, 3, 8},     {51, 112, 214, 144, 22, 0.5f, 0.9f, 3, 8},
    {51, 208, 214, 144, 22, 0.5f, 0.9f, 3, 8},    {51, 240, 102, 400, 22, 0.5f, 0.9f, 3, 8},
    {36, 464, 120, 368, 22, 0.5f, 0.9f, 1, 8},    {36, 16, 200, 336, 22, 0.5f, 0.9f, 1, 8},
};

// The console's colour effects of the captured frame, as they touch sprites.
struct ObjColourEffects {
  int evy, eva, evb;
  int blend_mode;       // BLDCNT bits 6..7
  bool obj_first;       // OBJ is a first target
  bool fade_applies;    // brighten / darken reaches normal sprites
};
// From DISPCNT | BLDCNT << 16 | BLDALPHA << 32 | BLDY << 48 and
// WININ | WINOUT << 16 (-1: no window registers).
ObjColourEffects obj_colour_effects(uint64_t display_regs, int32_t window_ctl);
// One RGB555 colour through brighten (mode 2) or darken (mode 3) by EVY;
// green keeps its sixth bit (bit 15 of the entry) through the step.
uint16_t obj_fade_colour(uint16_t colour, int mode, int evy);

// What lift_body_piece reads of the frame, filled by lift_sprites.
struct LiftContext {
  const uint8_t* codes;
  int width, height;
  int box_x, box_y, origin_x, origin_y;
  const UnitPlace* units;
  int object_count, unit_count;
  const uint8_t* tiles;    // 32 KB of OBJ tiles
  const uint8_t* palette;  // 1 KB, OBJ half from 0x200
  const uint8_t* under;    // RGB, frame size, or null
  const uint8_t* pixel_layers;
  int32_t layer_mask;
  bool one_d;
  ObjColourEffects effects;
  bool shadows_wanted;
  bool priority_cut, blob_no_top, high_units_cast;
};

// Copies one piece of body k (its sorted parts) into block `block`'s slot at
// atlas (slot_x, slot_y): console columns [left, right), rows [top, bottom).
// Marks lifted frame pixels in g_layer_lift and appends the frame indices of
// hidden pixels to `hidden`.
void lift_body_piece(const LiftContext& context, int k, const int* parts, int part_count, int left, int right, int top,
                     int bottom, int block, int slot_x, int slot_y, float shade_row, float shade,
                     std::vector<uint32_t>& hidden);

}  // namespace zan
