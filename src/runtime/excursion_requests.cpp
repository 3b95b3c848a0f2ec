// The game layer's excursion requests and what it may ask of the shadow;
// the record is excursion.cpp's.
#include <cstdio>

#include "runtime/env.h"
#include "runtime/excursion.h"
#include "runtime/yield.h"

namespace {

int queue_excursion(int mode, uint16_t key, int hold_frames, int frame_limit) {
  ExcursionRecord& e = g_excursion;
  if (e.active) return 0;
  e.requested = 1;
  e.mode = mode;
  e.key = key;
  e.hold_frames = hold_frames < 1 ? 1 : hold_frames;
  e.frame_limit = frame_limit < 1 ? 1 : frame_limit;
  // The word that makes the guest unwind carries the request: written last.
  runtime_set_excursion_request(1);
  if (env_text("QUILLON_EXCURSION_DEBUG")) {
    std::fprintf(stderr, "excursion: request queued (key=%04X max=%d)\n", key, e.frame_limit);
    std::fflush(stderr);
  }
  return 1;
}

}  // namespace

int excursion_request(uint16_t key, int hold_frames, int frame_limit) {
  return queue_excursion(0, key, hold_frames, frame_limit);
}

int excursion_request_keep(uint16_t key, int hold_frames, int frame_limit) {
  return queue_excursion(1, key, hold_frames, frame_limit);
}

int excursion_request_resume(int frame_limit, uint16_t key, int hold_frames) {
  if (!g_excursion.shadow_kept) return 0;
  return queue_excursion(2, key, hold_frames, frame_limit);
}

int excursion_active() { return g_excursion.active; }

int excursion_shadow_ready() { return g_excursion.shadow_kept; }

uint8_t* excursion_shadow_drop() {
  g_excursion.shadow.clear();
  g_excursion.shadow_kept = 0;
  return g_excursion.shadow.data();
}
