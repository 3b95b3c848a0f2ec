// Look-ahead excursions: the guest runs some frames ahead with a given
// keypad input while nothing is presented, and the machine is then rewound
// to exactly where it was. The game layer queues one through the requests
// below; the run loop runs it at the next safe boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The queued request and the shadow kept from the last excursion.
struct ExcursionRecord {
  uint8_t requested = 0;
  int mode = 0;             // 0 look ahead; 1 and keep the end state; 2 start from the kept state
  uint16_t key = 0x3FF;     // KEYINPUT during the hold frames
  int hold_frames = 1;
  int frame_limit = 1;
  uint8_t active = 0;       // set while an excursion runs
  uint8_t shadow_kept = 0;
  std::vector<uint8_t> shadow;  // a save-state image
};
extern ExcursionRecord g_excursion;

// Queue an excursion of mode 0, 1 or 2; 0 while one runs (and, for the
// resume, while no shadow is kept), else 1. Hold and limit are at least 1.
int excursion_request(uint16_t key, int hold_frames, int frame_limit);
int excursion_request_keep(uint16_t key, int hold_frames, int frame_limit);
int excursion_request_resume(int frame_limit, uint16_t key, int hold_frames);
int excursion_active();
int excursion_shadow_ready();
// Empties the shadow (its storage stays) and returns the storage's start.
uint8_t* excursion_shadow_drop();

namespace quillon {

struct RunState;

// Runs one excursion now (the run loop calls it at a safe boundary).
void run_excursion(RunState& run);
// The run loop's excursion step after a guest step: QUILLON_EXCURSION_AT's
// one excursion, else a queued request.
void excursion_loop_step(RunState& run);

// What the rewind left different between the image taken before an
// excursion and the one taken after its rewind.
struct ExcursionInvariant {
  bool size_differs = false;
  size_t guest_bytes = 0;    // bytes of guest state that differ
  size_t present_bytes = 0;  // bytes of present-time state that differ
  size_t total() const { return guest_bytes + present_bytes; }
  bool held() const { return !size_differs && guest_bytes == 0; }
};
// Compares the two images section by section and appends the report's
// lines (one per section that differs, then the verdict) to `lines`.
ExcursionInvariant excursion_invariant_check(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                             std::string* lines);

}  // namespace quillon
