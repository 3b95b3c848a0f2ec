// What the cards stage keeps for tests and benchmarks besides its outputs
// (g_card_filled, zan/warp/warp_stages.h).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace zan {

class RowPool;

namespace warp_cards_detail {
// The pool the cards are lit on; null: the process's pool.
void set_pool(RowPool* pool);
// The block ranges of the last frame's pool tasks, in chunk order; empty
// when the frame lit its cards on the stage's thread.
const std::vector<std::pair<int32_t, int32_t>>& pool_tasks();
}  // namespace warp_cards_detail

}  // namespace zan
