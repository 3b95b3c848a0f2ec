// Highlight blending: the see-through move range over the margins.
//
// The game marks cells on BG0 and BG1 with map entries whose tiles use the
// highlight colour (colour number 1). In the margins the graphics unit
// draws cells the game never shows; for a margin pixel in the highlight
// colour it asks a provider here for the entry that lay at that cell
// before the highlight was drawn, and blends the highlight over it. Two
// memories of un-highlighted entries per layer: a ring map mirroring the
// 512x256 BG plane in VRAM, and a world map mirroring the whole battle-map
// array the map-cell source serves. The world map's per-cell highlight
// masks go to the scene capture. Guest thread only; no locks.
#pragma once
#include <cstdint>

namespace zan {

// The "highlight" setting: switches the blend on or off.
void highlight_set_enabled(bool on);
// The switch as last set (on at start).
bool highlight_enabled();

// Empties both memories, reads the switches and fills the graphics unit's
// provider slots; runs on the first highlight_frame.
void highlight_init();
void highlight_ensure_init();
// This frame's shadowed cells and ring fallbacks (either pointer may be null).
void highlight_counters(int* shadowed, int* ring_fallbacks);

// The ring update, every frame that carries I/O registers.
void highlight_frame();
// The world update, on battle-view frames after the map-cell source.
void highlight_recheck();

// The providers of g_ppu_highlight_ring (a BG-plane cell) and
// g_ppu_highlight_world (a pixel relative to the 240x160 screen).
int32_t highlight_ring_provider(uint32_t layer, uint32_t column, uint32_t row, uint16_t bgcnt, uint16_t* entry);
int32_t highlight_world_provider(uint32_t layer, int32_t x, int32_t y, uint16_t bgcnt, uint16_t* entry);

// The layer's per-cell highlight masks (row x 128 + column, bit 8y + x of a
// cell as displayed), or null; the served array's row count through `rows`.
const uint64_t* highlight_world_map(uint32_t layer, uint32_t* rows);

// Whether a tile (at the current layer's character base) has a pixel of
// the highlight colour, and the 8x8 mask of those pixels under an entry's
// flips.
bool highlight_tile_inked(uint32_t tile);
uint64_t highlight_tile_mask(uint16_t entry);

// Empties a layer's world map, masks and list.
void highlight_world_reset(uint32_t layer);

// Back to the start state, switches and slots included; for tests.
void highlight_reset_for_tests();

}  // namespace zan
