// The debug-server mode of a run: the guest runs on a core thread that the
// server parks, steps and resumes through `CoreControl`; the server runs on
// the thread that called run_game.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace quillon {

struct RunState;

struct CoreControl {
  std::mutex mutex;                   // guards every field below
  std::condition_variable condvar;    // notified at every change
  int state = 0;                      // 0 paused, 1 running, 2 stepping, 3 quit, 4 one step
  uint8_t parked = 1;                 // the core thread saw state 0 and leaves the guest alone
  uint8_t step_done = 0;              // a stepping burst (or the one step) has ended
  uint8_t step_result = 1;            // the last burst reached a new VBlank
};

constexpr int kCorePaused = 0;
constexpr int kCoreRunning = 1;
constexpr int kCoreStepping = 2;
constexpr int kCoreQuit = 3;
constexpr int kCoreOneStep = 4;
// Steps in one burst before a guest that never reaches VBlank counts as wedged.
constexpr uint32_t kCoreBurstSteps = 2000000;

// The core thread's loop; returns once the state is quit.
void core_thread(RunState& run, CoreControl& control);

// Parks the core (running becomes paused) and waits up to 2 s for it to
// park; true when it is parked.
bool core_park(CoreControl& control);
void core_resume(CoreControl& control);
// Runs the core to the next VBlank start; false when it gave up.
bool core_step_frame(CoreControl& control);
// One guest step on the core thread (the guest needs its large stack);
// false when the core could not be parked first.
bool core_step_once(CoreControl& control);
// {"ok":true,"run":...,"parked":...,"pc":...,"cpsr":...,"frame":...,"vblank_starts":...}
std::string core_run_status(CoreControl& control, uint64_t frame);

// The server's save-state callbacks: park the core first. A save is refused
// inside an exception handler; a load is followed by the after-load steps.
bool core_save_state(RunState& run, CoreControl& control, const std::string& path, std::string& error);
bool core_load_state(RunState& run, CoreControl& control, const std::string& path, std::string& error);

// Runs the whole debug-server mode after start-up; its result is the exit status.
int run_debug_server_mode(RunState& run);

}  // namespace quillon
