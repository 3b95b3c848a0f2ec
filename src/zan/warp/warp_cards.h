// What the cards stage keeps for tests and benchmarks besides its outputs
// (g_card_filled, zan/warp/warp_stages.h).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace zan {

class RowPool;
struct CrystalRecord;

namespace warp_cards_detail {
// The pool the cards are lit on; null: the process's pool.
void set_pool(RowPool* pool);
// The block ranges of the last frame's pool tasks, in chunk order; empty
// when the frame lit its cards on the stage's thread.
const std::vector<std::pair<int32_t, int32_t>>& pool_tasks();
// The stage thread's per-block fire amounts and crystal records of its last
// frame, and the drops' largest saturation (ZAN_DRIP_MAX_SAT).
const std::vector<float>& fire_amounts();
const std::vector<CrystalRecord>& crystal_records();
float drip_max_saturation();
}  // namespace warp_cards_detail

}  // namespace zan
