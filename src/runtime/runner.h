// The host runner: `quillon::run_game` runs one game from start-up to the
// end of the run and returns the process's exit status.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/rom_header.h"
#include "runtime/diagnostics.h"
#include "runtime/run_config.h"
#include "runtime/run_options.h"
#include "runtime/view_size.h"

struct BiosImage;
namespace gba {
class GbaBus;
class Ppu;
}  // namespace gba

// The digest text of the cartridge image as run (after patching).
extern const char* g_rom_sha1;

namespace quillon {

int run_game(int argc, char** argv, const RunOptions& options);

// Loop state shared by the step, the loop and the callbacks.
struct RunLoopState {
  uint64_t steps = 0;
  uint64_t halt_steps = 0;
  uint64_t halted_cycles = 0;
  uint32_t last_step_halted_cycles = 0;
  uint64_t frame_after_step = 0;
  uint64_t iterations = 0;
  uint64_t iteration_limit = UINT64_MAX;
  uint8_t quit_requested = 0;
  uint64_t last_presented_frame = 0;
  int presented_frames = 0;
  uint64_t save_flush_mark = 0;
  uint64_t start_frame = 0;
  uint64_t last_frame_work = UINT64_MAX;  // frame whose per-frame work ran
  uint64_t miss_check_frame = 0;
  uint64_t saved_miss_count = 0;
  uint64_t saved_interp_count = 0;
};

// Everything one run owns; a local of run_game.
struct RunState {
  RunConfig config;
  const RunOptions* options = nullptr;
  std::string program_path;
  std::unique_ptr<BiosImage> bios;
  std::vector<uint8_t> rom;
  RomHeader header;
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::Ppu> ppu;
  bool console_published = false;
  ViewDecision view;
  bool margins_announced = false;
  std::vector<uint8_t> picture;  // view width x height x 3
  MemoryWatch memory_watch;
  FrameDump frame_dump;
  FramePhaseRing frame_phases;
  uint64_t miss_flush_frames = 0;
  std::string coverage_path;
  bool headless_in_place = false;
  RunLoopState loop;
};

// One guest step: a halted CPU advances to its next event (at most a frame);
// otherwise one interpreted instruction or one dispatch of R15.
void run_step(RunState& run);
// User or system mode: save states and rewind act only there.
bool at_safe_boundary();
// Builds this frame's FrameInfo and calls the game layer's frame hook.
void call_frame_hook(RunState& run);
// The main loop without a debug server.
void run_main_loop(RunState& run);
// The headless VBlank callback's work; true when the guest should unwind.
bool headless_vblank(RunState& run);
// The end of the run; its result is the exit status.
int run_end(RunState& run);
// The picture of the current view: the composed one when there is one,
// else the whole frame rendered from the current registers.
const uint8_t* current_picture(RunState& run);
// The per-frame work of a headless run for a new frame: the frame dump and
// the memory-watch pass.
void headless_frame_work(RunState& run);

}  // namespace quillon
