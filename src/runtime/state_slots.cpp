/*
 * Turns slot numbers into snapshot files and carries out the saves and loads asked for. A slot
 * becomes a path through the game layer's hook or the default name, the snapshot container writes
 * or reads that file, and the result is logged before a hook hears of it. A save that can be made
 * at once comes before the load, so it holds the machine as it was before being replaced.
 */
#include "runtime/state_slots.h"

#include <cstdio>

#include "console/ppu.h"
#include "runtime/clock.h"
#include "runtime/clock_link.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/guest_state.h"
#include "runtime/interrupt.h"
#include "runtime/rewind.h"
#include "runtime/runner.h"
#include "runtime/yield.h"
#include "tools/snapshot.h"

namespace {

// The hook's answer when it has one, else the slot's default file.
std::string slot_file(const quillon::RunState& run, int slot, int saving) {
  if (g_savestate_path_hook) {
    const char* answer = g_savestate_path_hook(slot, saving);
    // The text is copied into the returned string here, so the hook's buffer need not outlive this
    // call.
    if (answer && *answer) return answer;
  }
  return quillon::savestate_slot_path(run.config.rom_path, slot);
}

}  // namespace

void state_save(quillon::RunState& run, int32_t save_slot, int32_t load_slot) {
  gba::Ppu& ppu = *run.ppu;
  if (save_slot != 0) {
    // Only the save is put off; a load slot passed in the same call is still carried out below.
    if (!quillon::boundary_is_safe()) {
      // A snapshot inside an exception handler would not load again: the run
      // loop saves at the next safe boundary.
      run.loop.save_request = save_slot;
      std::fprintf(stderr, "state_save: deferred, guest is in an exception handler (cpsr=0x%08X irq_depth=%u)\n",
                   g_cpu.cpsr, g_runtime_irq_depth);
      std::fflush(stderr);
    } else {
      const std::string path = slot_file(run, save_slot, 1);
      runtime_catch_up();
      std::string error;
      if (snapshot_save_file(path.c_str(), quillon::run_snapshot_context(run), &error)) {
        std::printf("savestate_saved slot=%d path=\"%s\"\n", save_slot, path.c_str());
        std::fflush(stdout);
        if (g_savestate_saved_hook) g_savestate_saved_hook(path.c_str());
      } else {
        std::fprintf(stderr, "[quillon:runtime] savestate save (slot %d) failed: %s\n", save_slot, error.c_str());
        std::fflush(stderr);
        if (g_savestate_failed_hook) g_savestate_failed_hook(save_slot, 1, path.c_str(), error.c_str());
      }
    }
  }
  if (load_slot == 0) return;
  const std::string path = slot_file(run, load_slot, 0);
  std::string error;
  // A refused load returns before the resets below, so the loop's marks, the pacer and the rewind
  // history stay as they were.
  if (!snapshot_load_file(path.c_str(), quillon::run_snapshot_context(run), &error)) {
    std::fprintf(stderr, "[quillon:runtime] savestate load (slot %d) failed: %s\n", load_slot, error.c_str());
    std::fflush(stderr);
    if (g_savestate_failed_hook) g_savestate_failed_hook(load_slot, 0, path.c_str(), error.c_str());
    return;
  }
  quillon::after_guest_state_load(run);
  std::printf("savestate_loaded slot=%d path=\"%s\" pc=0x%08x frame=%llu\n", load_slot, path.c_str(), g_cpu.R[15],
              static_cast<unsigned long long>(ppu.frame));
  std::fflush(stdout);
  // The frame counter may have gone backwards: the next VBlank presents.
  run.loop.last_presented_frame = ppu.frame - 1;
  // One behind the live count, like the frame mark above, so a comparison with either counter
  // finds a change.
  run.loop.last_vblank_count = g_vblank_starts - 1;
  if (run.pacer) run.pacer->reset();
  quillon::rewind_clear(run);
}
