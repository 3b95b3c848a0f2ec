// The game layer's save-state requests; the words are state_slots.cpp's.
#include "runtime/state_requests.h"

#include "runtime/state_slots.h"
#include "runtime/yield.h"

void request_state_save(int slot) {
  if (slot > 0) post_state_request(StateRequestKind::Save, slot);
}

void request_state_load(int slot) {
  if (slot > 0) post_state_request(StateRequestKind::Load, slot);
}

void request_state_drain_save(int slot) {
  if (slot <= 0) return;
  post_state_request(StateRequestKind::DrainSave, slot);
  // Back to the run loop at the next user or system mode instruction outside
  // an interrupt handler.
  runtime_request_unwind();
}
