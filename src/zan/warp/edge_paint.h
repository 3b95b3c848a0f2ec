// Small picture passes of the stage "warp.edge+paint" and the two tests the
// edge fade, the backdrop, sprite removal and the flat mask share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zan {

struct ScenePixels;

// The spell card is on and lit.
bool spell_card_lit(const ScenePixels& scene);
// Pixel p is an interface sprite inside the edge fade band and stays flat.
bool edge_sprite_stays_flat(const ScenePixels& scene, const uint8_t* codes, const uint8_t* mark, size_t p);
// Debug view: paints every pixel by its surface kind (stripes every 8 depth
// units); pixels with a non-zero keep byte are left.
void paint_surface_kinds(const uint8_t* surface, const int32_t* xz, const uint8_t* sprite, const uint8_t* mark,
                         uint8_t* rgb, size_t n, const uint8_t* keep);
// Bends the picture outward across the game's ring.
void ring_lens(const ScenePixels& scene, uint8_t* rgb, int width, int height);

// The copy of the picture the lens samples from.
inline std::vector<uint8_t> g_lens_source;

}  // namespace zan
