// Vapour cards: the flames of fire actors, waterfall mist and rising smoke,
// painted procedurally into their block-atlas cell with one alpha for each
// of the cell's 33 x 33 corners (the mesh's vertex alpha). A card whose
// inputs have not changed within two frames is copied from the store
// instead of painted again. Only the cards stage's own thread paints them.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zan {

struct ScenePixels;
struct SceneBlock;

struct VapourEntry {
  uint32_t serial = 0;          // frame serial of the last use
  std::vector<uint8_t> pixels;  // width x height x 3
  std::vector<uint8_t> alphas;  // 1089 corner alphas
};
inline std::unordered_map<uint32_t, VapourEntry> g_vapour_cache;

// Colour factors of waterfall mist; the falls effect publishes its own.
inline float g_mist_tint[3] = {0.83f, 1.0f, 1.0f};

// Paints block `block`'s card into atlas cell (cell_column, cell_row) and its
// corner alphas into g_cell_corner_alpha (zan/warp/mesh.h); `t` is the card
// clock in seconds.
void paint_vapour_card(const ScenePixels& scene, const SceneBlock& block, int32_t cell_column, int32_t cell_row,
                       float t);
// The store key of a card: FNV-1a over the card's inputs.
uint32_t vapour_card_key(const ScenePixels& scene, const SceneBlock& block);
// Drops the entries not used for more than four frames.
void vapour_cache_age(uint32_t serial);

namespace vapour_detail {
// Cards painted and cards copied from the store since the start.
uint64_t paints();
uint64_t copies();
}  // namespace vapour_detail

}  // namespace zan
