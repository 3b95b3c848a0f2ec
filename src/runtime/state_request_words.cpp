// The save-state request words: posted by the game layer's calls
// (state_requests.cpp) and taken whole by the host step and the run loop.
#include <atomic>

#include "runtime/state_slots.h"

namespace {

std::atomic<int> g_save_request{0};
std::atomic<int> g_load_request{0};
std::atomic<int> g_drain_request{0};

}  // namespace

void post_state_request(StateRequestKind kind, int slot) {
  switch (kind) {
    case StateRequestKind::Save: g_save_request.store(slot); break;
    case StateRequestKind::Load: g_load_request.store(slot); break;
    case StateRequestKind::DrainSave: g_drain_request.store(slot); break;
  }
}

int32_t take_state_save_request() { return g_save_request.exchange(0); }
int32_t take_state_load_request() { return g_load_request.exchange(0); }
int32_t take_state_drain_save_request() { return g_drain_request.exchange(0); }
