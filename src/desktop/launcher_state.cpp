/*
 * Keeps the launch results in file-local variables behind plain setters and getters. The two
 * restart flags are atomic, so one thread may set them while another reads them. The folder,
 * player mode and hand-over path have no lock, so they must be settled before other threads read
 * them.
 */
#include "desktop/launcher_state.h"

#include <SDL.h>

#include <atomic>

#include "host/host_globals.h"

namespace {

std::string g_folder;
bool g_player_mode = false;
std::string g_handover;
std::atomic<uint8_t> g_restart{0};
std::atomic<uint8_t> g_restart_to_setup{0};
uint64_t (*g_clock)() = nullptr;

}  // namespace

const std::string& launcher_data_folder() { return g_folder; }

void set_launcher_data_folder(const std::string& folder) {
  g_folder = folder;
  // The runner keeps the pointer for the whole run; the text never changes
  // after this.
  g_data_dir = g_folder.empty() ? nullptr : g_folder.data();
}

void set_player_mode(bool on) { g_player_mode = on; }
void set_handover_program(const std::string& path) { g_handover = path; }
void set_restart_requested() { g_restart.store(1); }
void set_restart_to_setup_requested() { g_restart_to_setup.store(1); }

bool player_mode() { return g_player_mode; }
std::string handover_program() { return g_handover; }
bool restart_requested() { return g_restart.load() != 0; }
bool restart_to_setup_requested() { return g_restart_to_setup.load() != 0; }

uint64_t desktop_now_ms() { return g_clock ? g_clock() : SDL_GetTicks64(); }
void set_desktop_clock_for_testing(uint64_t (*now_ms)()) { g_clock = now_ms; }

// The folder goes through its setter so that g_data_dir becomes null as well. A replaced clock
// stays in place; passing null to its setter brings SDL's ticks back.
void reset_launcher_state_for_testing() {
  set_launcher_data_folder("");
  g_player_mode = false;
  g_handover.clear();
  g_restart.store(0);
  g_restart_to_setup.store(0);
}
