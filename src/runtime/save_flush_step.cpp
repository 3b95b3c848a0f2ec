/*
 * Limits how often changed save memory goes to disk, with the graphics unit's frame counter as the
 * clock.
 */
#include "runtime/save_flush_step.h"

#include <string>

#include "console/bus.h"
#include "console/ppu.h"
#include "runtime/runner.h"
#include "runtime/save_file.h"

SaveFlushFailedHook g_save_flush_failed_hook = nullptr;

namespace quillon {

void save_flush_step(RunState& run) {
  gba::GbaBus& bus = *run.bus;
  const uint64_t frame = run.ppu->frame;
  // The subtraction is unsigned: if the frame counter falls below the mark, it wraps to a huge
  // value and the flush runs at once.
  if (!bus.backup.dirty || frame - run.loop.save_flush_mark < 60) return;
  std::string error;
  const bool saved = save_file_flush(bus.backup, run.config, &error);
  run.loop.save_flush_mark = frame;
  // A full disk fails every retry; the player hears of it once.
  if (!saved && !run.loop.save_flush_failing && g_save_flush_failed_hook) g_save_flush_failed_hook(error.c_str());
  run.loop.save_flush_failing = saved ? 0 : 1;
}

}  // namespace quillon
