// The menu's hold of the game: the pause slot's answer, the four-frame
// window after a saved setting, the hold file and the hand-shake with the
// runner's save and load of slot 91.
#include "zan/menu/menu_hold.h"

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/apu.h"
#include "console/ppu.h"
#include "runtime/env.h"
#include "runtime/memory.h"
#include "runtime/state_requests.h"
#include "runtime/state_slots.h"
#include "zan/menu/game_options.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_state.h"
#include "zan/settings/data_folder.h"
#include "zan/settings/enhancements.h"
#include "zan/settings/list_settings.h"

namespace zan {
namespace {

std::atomic<int> g_menu_hold_phase{0};
std::atomic<uint32_t> g_menu_hold_serial{0};
std::atomic<int> g_menu_hold_frames{0};
std::atomic<bool> g_menu_hold_load_pending{false};
std::atomic<uint64_t> g_menu_hold_last_frame{0};
// The graphics unit's frame count when the hold file was written: a load
// puts the unit back there.
std::atomic<uint64_t> g_menu_hold_saved_frame{0};
bool g_menu_hold_muted = false;  // the pause hook's own, on the host thread

constexpr const char* kTempName = "zan_menu_hold_state.tmp";

// Without a data folder: the user's own runtime folder, else a private
// folder made once in the system's temporary folder (never a fixed name in
// a folder every user writes to).
std::string temporary_hold_path() {
  const char* runtime = env_text("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + kTempName;
  const char* tmp = env_text("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zan-menu-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/" + kTempName;
}

// Save and load requests go to the runner only while a path hook routes
// slot 91 to the hold file; without one the runner would write the slot
// beside the cartridge image.
bool hold_slot_routed() { return g_savestate_path_hook != nullptr; }

}  // namespace

MenuHoldCalls& menu_hold_calls() {
  static MenuHoldCalls calls{.settings_data_folder = settings_data_folder,
                             .settings_save_serial = settings_save_serial,
                             .settings_vs_net_match = settings_vs_net_match,
                             .settings_mute_music = settings_mute_music,
                             .apu_set_mute = apu_set_mute};
  return calls;
}

const std::string& menu_hold_path() {
  static const std::string path = [] {
    const std::string folder = menu_hold_calls().settings_data_folder();
    if (!folder.empty()) return folder + "/menu_hold_state.tmp";
    return temporary_hold_path();
  }();
  return path;
}

int menu_holds_game() {
  const uint32_t serial = menu_hold_calls().settings_save_serial();
  if (!g_menu_open.load() || menu_hold_calls().settings_vs_net_match()) {
    g_menu_hold_serial.store(serial);
    g_menu_hold_frames.store(0);
    g_menu_hold_phase.store(0);
    if (g_menu_hold_muted) {
      g_menu_hold_muted = false;
      menu_hold_calls().apu_set_mute(0);
    }
    return 0;
  }
  if (g_menu_hold_phase.load() == 0 && !menu_hold_path().empty()) {
    {
      std::lock_guard<std::mutex> lock(g_menu_mutex);
      g_game_option_kept_mask = 0;
    }
    g_menu_hold_phase.store(1);
    if (hold_slot_routed()) request_state_save(kMenuHoldSlot);
  }
  if (g_menu_hold_serial.exchange(serial) != serial) {
    g_menu_hold_frames.store(kMenuHoldWindow);
    if (g_menu_hold_phase.load() == 2) {
      {
        std::lock_guard<std::mutex> lock(g_menu_mutex);
        for (int k = 0; k < 8; ++k) {
          if (!(g_game_option_kept_mask & (1u << k))) continue;
          g_game_option_pending[k] = g_game_option_kept[k];
          g_game_option_pending_mask = static_cast<uint8_t>(g_game_option_pending_mask | (1u << k));
        }
      }
      g_menu_hold_load_pending.store(true);
      request_state_load(kMenuHoldSlot);
    }
  }
  const bool running = g_menu_hold_frames.load() > 0;
  if (running != g_menu_hold_muted) {
    g_menu_hold_muted = running;
    menu_hold_calls().apu_set_mute(running ? 1 : 0);
  }
  return running ? 0 : 1;
}

void menu_hold_frame() {
  const gba::Ppu* ppu = current_ppu();
  const uint64_t frame = ppu ? ppu->frame : 0;
  const int left = g_menu_hold_frames.load();
  if (left > 0 && frame != g_menu_hold_last_frame.load() && !g_menu_hold_load_pending.load()) {
    // A restart of the window on the host thread meanwhile wins.
    int expected = left;
    g_menu_hold_frames.compare_exchange_strong(expected, left - 1);
  }
  g_menu_hold_last_frame.store(frame);
  menu_hold_calls().settings_mute_music(left > 0);
}

const char* menu_hold_state_path(int slot) {
  if (slot != kMenuHoldSlot) return nullptr;
  const std::string& path = menu_hold_path();
  if (path.empty()) return nullptr;
  // Asked for a load: the runner may have run a frame since the request,
  // and the load turns the frame count back to the held moment's, so the
  // window counts from there (else that frame's number, met again after
  // the load, would not count and the game would run five frames).
  if (g_menu_hold_load_pending.exchange(false)) g_menu_hold_last_frame.store(g_menu_hold_saved_frame.load());
  return path.c_str();
}

bool menu_hold_state_saved(const char* path) {
  const std::string& hold = menu_hold_path();
  if (!path || hold.empty() || std::strlen(path) != hold.size() || std::memcmp(path, hold.data(), hold.size()) != 0)
    return false;
  const gba::Ppu* ppu = current_ppu();
  g_menu_hold_saved_frame.store(ppu ? ppu->frame : 0);
  int saving = 1;
  g_menu_hold_phase.compare_exchange_strong(saving, 2);
  return true;
}

void menu_hold_cancel() { g_menu_hold_phase.store(0); }

int menu_hold_phase() { return g_menu_hold_phase.load(); }
int menu_hold_frames_left() { return g_menu_hold_frames.load(); }

}  // namespace zan
