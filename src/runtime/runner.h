// The host runner: `quillon::run_game` runs one game from start-up to the
// end of the run and returns the process's exit status.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/rom_header.h"
#include "host/frame_pacer.h"
#include "host/host_window.h"
#include "runtime/diagnostics.h"
#include "runtime/game_code.h"
#include "runtime/rewind.h"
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
  uint8_t paused = 0;
  uint64_t last_presented_frame = 0;
  uint64_t last_vblank_count = 0;
  uint64_t last_present_compose = UINT64_MAX;
  int presented_frames = 0;
  uint64_t pace_debt = 0;  // frames paced by the stall present since the last present
  uint8_t fast_forward = 0;
  uint8_t ff_render_skip = 1;
  int32_t ff_multiplier = 4;
  int32_t render_skip = 0;
  uint8_t host_step_deferred = 0;  // the host step runs inside the guest's VBlank
  int32_t save_request = 0;
  int32_t load_request = 0;
  uint8_t rewind_step_request = 0;
  uint64_t drain_waits = 0;         // boundaries a pending save or load has waited
  int64_t excursion_at = -2;        // QUILLON_EXCURSION_AT (-1 none), read at the first loop step
  uint8_t excursion_at_done = 0;    // its excursion ran
  uint8_t excursions_off = 0;       // an excursion could not rewind: no more of them
  uint8_t skip_final_flush = 0;     // the machine holds a look-ahead state: keep the save file
  uint64_t pump_count = 0;          // host steps so far: the assist script's clock
  size_t assist_cursor = 0;         // next assist-script event
  uint8_t assist_fast_forward = 0;  // fast forward the assist script switched on
  uint32_t host_step_count = 0;  // loop iterations since the last host step (window)
  uint64_t save_flush_mark = 0;
  uint8_t save_flush_failing = 0;  // the last periodic flush failed (and was told)
  uint64_t start_frame = 0;
  uint64_t last_frame_work = UINT64_MAX;  // frame whose per-frame work ran
  uint64_t last_sidecar_frame = UINT64_MAX;  // frame the widescreen sidecar last ran for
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
  GameCodeFit game_code = GameCodeFit::kNoCode;  // decided on the image before any patch
  RomHeader header;
  std::unique_ptr<gba::GbaBus> bus;
  std::unique_ptr<gba::Ppu> ppu;
  bool console_published = false;
  ViewDecision view;
  bool margins_announced = false;
  std::vector<uint8_t> picture;  // view width x height x 3
  MemoryWatch memory_watch;
  FrameStateLog frame_state_log;
  FrameDump frame_dump;
  FramePhaseRing frame_phases;
  uint64_t miss_flush_frames = 0;
  std::string coverage_path;
  bool headless_in_place = false;
  bool window_in_place = false;  // present_frame runs from the guest's VBlank
  HostWindowHandle window;
  std::optional<FramePacer> pacer;  // only while pacing is on
  ScenePicture scene{};             // the scene picture of the present under way
  RewindHistory rewind;
  RunLoopState loop;
};

// One guest step: a halted CPU advances to its next event (at most a frame);
// otherwise one interpreted instruction or one dispatch of R15.
void run_step(RunState& run);
// User or system mode: save states and rewind act only there.
bool at_safe_boundary();
// No interrupt handler active and user or system mode: a snapshot taken now
// loads again.
bool boundary_is_safe();
// Builds this frame's FrameInfo and calls the game layer's frame hook.
void call_frame_hook(RunState& run);
// The main loop without a debug server.
void run_main_loop(RunState& run);
// After a guest step: rewind captures and steps, the pending save and load
// slots and the excursions, each applied only at a safe boundary.
void apply_boundary_requests(RunState& run);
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
// The coverage summary, every QUILLON_MISS_FLUSH_FRAMES frames.
void miss_summary_check(RunState& run);

// The per-VBlank present of a windowed run: at most once per new frame it
// draws and presents the frame, dumps it, queues its sound, runs the host
// step, holds while paused, replays input, flushes, paces and sets the
// composition skip. Returns the quit flag (true ends the run).
bool present_frame(RunState& run);
// The run loop's present block for a frame the in-place present did not
// handle (or every frame when presenting in place is off); true when it ran.
bool present_loop_block(RunState& run);
// Presents the frame picture again (pauses).
void present_again(RunState& run);
// Paces one frame for the VBlank the guest stalled past (the stall present).
void present_stall(RunState& run);
// The composition skip the present and the host step give the graphics unit.
uint32_t present_composition_skip(const RunState& run);
// The present's settings are read once per process; tests read them again.
void present_frame_reload_for_test();

}  // namespace quillon
