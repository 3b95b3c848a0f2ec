// The end of a run: callbacks down, diagnostics written, the save flushed,
// the final pictures and the statistics lines, the console detached.
#include <cstdio>

#include "console/bus.h"
#include "console/io_registers.h"
#include "console/ppu.h"
#include "runtime/call_stack.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/gba_cpu_state.h"
#include "runtime/memory.h"
#include "runtime/picture_writers.h"
#include "runtime/run_diagnostics_exit.h"
#include "runtime/runner.h"
#include "runtime/scripted_input.h"
#include "runtime/runner_seams.h"
#include "runtime/save_file.h"
#include "runtime/yield.h"
#include "tools/ws_probe.h"

namespace quillon {
namespace {

// Counts the bytes that are not 0. Each comparison adds 0 or 1, so the bytes 00 05 FF give 2.
size_t count_nonzero(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) n += bytes[i] != 0;
  return n;
}

// Null stands both for an unset and for an empty variable, so callers test one pointer and an
// empty path writes no file.
const char* set_nonempty(const char* name) {
  const char* v = env_text(name);
  return v && *v ? v : nullptr;
}

}  // namespace

// Returns the exit status: 0 when the final save flush succeeded, else 1. Everything that reads
// the bus or the PPU must stay above the point where the two are released.
int run_end(RunState& run) {
  RunConfig& c = run.config;
  gba::GbaBus& bus = *run.bus;
  gba::Ppu& ppu = *run.ppu;

  // Callbacks go first: those that runner.cpp installs hold pointers to this run and its window,
  // and the window closes below.
  runtime_set_vblank_callback({});
  runtime_set_stall_present({});
  runtime_set_host_pump({});
  runtime_set_frame_callback({});

  if (const char* path = set_nonempty("QUILLON_FRAME_PHASE")) frame_phase_write(run.frame_phases, path);
  if (const char* path = set_nonempty("QUILLON_MMIO_DUMP")) mmio_dump_write(path);
  host_window_close(run.window);

  // After an excursion that could not rewind, the save memory may hold the
  // look-ahead future: the file keeps what it had.
  std::string error;
  // With skip_final_flush set, the flush is not even called and saved stays false, so such a run
  // ends with status 1.
  const bool saved = !run.loop.skip_final_flush && save_file_flush(bus.backup, c, &error);

  if (!c.dump_bmp_dir.empty() || !c.dump_png_dir.empty()) {
    const uint8_t* picture;
    // current_picture may return pixels composed earlier, so a wide view with an active sidecar is
    // rendered again after the sidecar's pass.
    if (ws_sidecar_armed() && ppu.view_width() > 240 && ws_sidecar_active()) {
      ws_sidecar_apply();
      run.picture.assign(static_cast<size_t>(ppu.view_width()) * ppu.view_height() * 3, 0);
      ppu.render_frame(run.picture.data(), bus.io.reg16(gba::kDispcnt), bus.io.regs, bus.vram, bus.oam, bus.palette);
      picture = run.picture.data();
    } else {
      picture = current_picture(run);
    }
    // A picture that cannot be written is reported but leaves the exit status alone.
    if (!c.dump_bmp_dir.empty() && !write_bmp(c.dump_bmp_dir, picture, ppu.view_width(), ppu.view_height()))
      std::fprintf(stderr, "[quillon:runtime] failed to write %s\n", c.dump_bmp_dir.c_str());
    if (!c.dump_png_dir.empty() && !write_png(c.dump_png_dir, picture, ppu.view_width(), ppu.view_height()))
      std::fprintf(stderr, "[quillon:runtime] failed to write %s\n", c.dump_png_dir.c_str());
  }

  // The cycles value is loop.halted_cycles, to which run_step adds only what halted steps were
  // charged.
  std::printf("\nfinal_pc=0x%08x unmapped=%zu io_unhandled=%zu steps=%llu cycles=%llu ppu_vcount=%u ppu_frames=%llu "
              "frames_presented=%d\n",
              g_cpu.R[15], static_cast<size_t>(bus.unmapped_count), static_cast<size_t>(bus.io.unhandled_count),
              static_cast<unsigned long long>(run.loop.steps), static_cast<unsigned long long>(run.loop.halted_cycles),
              static_cast<unsigned>(ppu.vcount), static_cast<unsigned long long>(ppu.frame),
              run.loop.presented_frames);
  // The totals in the text are fixed, so they must follow the array sizes: 98304 is 96 KiB of
  // VRAM.
  std::printf("pal_nonzero=%zu/1024 vram_nonzero=%zu/98304 oam_nonzero=%zu/1024\n",
              count_nonzero(bus.palette, sizeof bus.palette), count_nonzero(bus.vram, sizeof bus.vram),
              count_nonzero(bus.oam, sizeof bus.oam));
  if (bus.mapper.enabled) {
    std::printf("matrix_maps=%u matrix_highest_physical_end=0x%08x\n", bus.mapper.map_count, bus.mapper.high_water);
  }
  std::fflush(stdout);
  frame_state_log_close(run.frame_state_log);

  const int extra = static_cast<int>(run.view.view.max_margin);
  if (ws_probe_armed()) {
    if (const char* path = set_nonempty("QUILLON_WS_PROBE_DUMP")) ws_probe_write_report(path, extra);
  }
  if (ws_sidecar_armed()) {
    if (const char* path = set_nonempty("QUILLON_WS_SC_DUMP")) ws_sidecar_write_report(path, extra);
  }

  self_heal_shutdown();
  write_exit_diagnostics(bus, run.header.title);
  // The global pointers are cleared before the objects they name are freed below. The exit
  // diagnostics above still need the bus.
  runtime_detach_bus();
  set_current_bus(nullptr);
  set_current_ppu(nullptr);

  scripted_input_release(run);
  memory_watch_close(run.memory_watch);
  run.pacer.reset();
  run.frame_phases.records.clear();
  run.picture.clear();
  run.rewind.entries.clear();
  // From here on the local references bus and ppu are dead.
  run.ppu.reset();
  run.bus.reset();
  g_runtime_ram_code_hook = nullptr;
  runtime_set_force_interp_hook(nullptr);
  return saved ? 0 : 1;
}

}  // namespace quillon
