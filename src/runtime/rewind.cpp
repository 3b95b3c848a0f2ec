/*
 * Keeps a history of whole-machine images and steps the machine back to one of them. Captures and
 * restores share run.rewind: a capture appends an entry and moves next_capture_frame on by the
 * interval, while a restore drops the entries newer than the one it loads and sets that frame
 * afresh. Neither acts in the middle of guest work: a capture then just returns, and a restore
 * leaves a request for the run loop.
 */
#include "runtime/rewind.h"

#include <cstdio>
#include <string>
#include <utility>

#include "console/ppu.h"
#include "host/host_globals.h"
#include "runtime/clock.h"
#include "runtime/clock_link.h"
#include "runtime/guest_state.h"
#include "runtime/runner.h"
#include "runtime/yield.h"
#include "tools/snapshot.h"

namespace {

// A rewind goes back at least this many frames.
constexpr uint64_t kRewindDistance = 60;

}  // namespace

bool rewind_configured(const quillon::RunState& run) { return run.rewind.capacity != 0; }

bool rewind_capture_due(const quillon::RunState& run) { return run.ppu && run.ppu->frame >= run.rewind.next_capture_frame; }

void rewind_capture(quillon::RunState& run) {
  quillon::RewindHistory& h = run.rewind;
  if (h.capacity == 0 || !quillon::assist_tools_allowed(run)) return;
  if (g_rewind_disabled) {
    // The history restarts from empty once rewind is allowed again.
    quillon::rewind_clear(run);
    return;
  }
  // next_capture_frame is left as it is, so the capture stays due and a later call takes it.
  if (!quillon::boundary_is_safe()) return;
  const uint64_t frame = run.ppu->frame;
  if (frame < h.next_capture_frame) return;

  runtime_catch_up();
  std::vector<uint8_t> image;
  std::string error;
  if (snapshot_save(&image, quillon::run_snapshot_context(run), &error)) {
    h.entries.push_back(quillon::RewindEntry{frame, std::move(image)});
    while (h.entries.size() > h.capacity) h.entries.pop_front();
  } else {
    std::fprintf(stderr, "[quillon:runtime] rewind capture failed: %s\n", error.c_str());
    std::fflush(stderr);
  }
  // Moved on after a failed save too, so a failure is retried an interval later and not at every
  // step.
  h.next_capture_frame = frame + h.interval;
}

void rewind_restore(quillon::RunState& run) {
  quillon::RewindHistory& h = run.rewind;
  if (h.capacity == 0 || g_rewind_disabled || !quillon::assist_tools_allowed(run)) return;
  if (!quillon::boundary_is_safe()) {
    run.loop.rewind_step_request = 1;
    runtime_request_unwind();
    return;
  }
  const uint64_t frame = run.ppu->frame;
  // At frame 200 the threshold is 140: of captures at 120, 135 and 150, the scan from the newest
  // end picks 135. Before frame 60 only a capture of frame 0 can match.
  const uint64_t threshold = frame >= kRewindDistance ? frame - kRewindDistance : 0;
  size_t found = h.entries.size();
  for (size_t i = h.entries.size(); i-- > 0;) {
    if (h.entries[i].frame <= threshold) {
      found = i;
      break;
    }
  }
  if (found == h.entries.size()) {
    std::fprintf(stderr, "[quillon:runtime] rewind history is not ready yet\n");
    std::fflush(stderr);
    return;
  }
  const quillon::RewindEntry& entry = h.entries[found];
  std::string error;
  if (!snapshot_load(entry.image.data(), entry.image.size(), quillon::run_snapshot_context(run), &error)) {
    std::fprintf(stderr, "[quillon:runtime] rewind failed: %s\n", error.c_str());
    std::fflush(stderr);
    return;
  }
  quillon::after_guest_state_load(run);
  const uint64_t restored = entry.frame;
  // The restored entry stays: the next rewind goes another 60 frames back.
  h.entries.erase(h.entries.begin() + static_cast<std::ptrdiff_t>(found) + 1, h.entries.end());

  quillon::RunLoopState& loop = run.loop;
  loop.last_presented_frame = restored - 1;
  loop.last_vblank_count = g_vblank_starts - 1;
  // The old value lies ahead of the restored frame, and no capture would be taken until play had
  // caught up with it.
  h.next_capture_frame = restored + h.interval;
  if (run.pacer) run.pacer->reset();
  std::printf("rewind_loaded frame=%llu\n", static_cast<unsigned long long>(restored));
  std::fflush(stdout);
}
