// The in-game menu's state and the entry points through which the rest of
// the system opens, closes and asks about it.
#include "zan/menu/menu_state.h"

#include <chrono>
#include <cstdio>

#include "desktop/cheevos.h"
#include "host/host_globals.h"
#include "host/shader_pack.h"
#include "host/shader_settings.h"
#include "zan/menu/art.h"
#include "zan/menu/help_page.h"
#include "zan/menu/menu.h"
#include "zan/menu/menu_art.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_text.h"

namespace zan {

// Keeps the menu's shared state and opens, closes and reports on it. The entry points change the
// plain fields under `g_menu_mutex` and leave a sound number and a redraw request in atomics, so
// those can be exchanged without the lock. `menu_toggle` wraps `menu_open_close`, which expects
// its caller to hold the lock, while `menu_needs_redraw` compares what was last seen or drawn with
// the present state. Calls into several other units go through the table from `menu_state_calls`.
std::mutex g_menu_mutex;

std::atomic<bool> g_menu_open{false};
std::atomic<bool> g_menu_redraw{false};
// One slot, not a queue: a new request replaces one that has not been taken yet.
std::atomic<int> g_menu_sound_request{-1};
int g_menu_page = Top;
int g_menu_row = 0;
float g_menu_scroll = 0.0f;
bool g_menu_show_value_help = false;
MenuHelpPage g_menu_help;
bool g_menu_from_game_option = false;
bool g_menu_art_warned = false;

bool g_menu_drag_down = false;
bool g_menu_drag_moved = false;
float g_menu_drag_y0 = 0.0f;
float g_menu_drag_scroll0 = 0.0f;
int64_t g_menu_drag_time0 = 0;
bool g_states_save_pressed = false;

int g_states_cursor = 0;
float g_states_scroll = 0.0f;
int g_states_armed = -1;
int g_states_serial = 0;
float g_states_key_scroll = 0.0f;
bool g_states_strip_mode = false;

std::atomic<int> g_menu_blink_drawn{0};
std::atomic<int> g_menu_cheevos_seen{0};
std::atomic<int> g_menu_shader_sig{0};

bool g_login_shown = false;
std::string g_login_user;
std::string g_login_password;
int g_login_focus = 0;
int g_login_field = 0;
bool g_login_busy = false;
std::string g_login_message;
std::string g_login_saved_user;

MenuDialog g_menu_dialog;
bool g_menu_mod_chosen = false;
MenuHostHooks g_menu_host_hooks{};

std::vector<Row> g_achievement_rows;
std::vector<CheevosRow> g_achievement_list;
std::vector<Row> g_shader_rows;
std::vector<Row> g_shader_param_rows;
int g_shader_screen = 0;
std::string g_shader_browse_dir;
std::vector<ShaderMenuEntry> g_shader_entries;
bool g_shader_rows_stale = false;
bool g_shader_params_stale = false;
int g_shader_rows_status = 0;
std::vector<std::string> g_shader_param_names;

namespace {

constexpr int kSoundSelect = 173;
constexpr int kSoundBack = 176;
// Four steps make one blink cycle of 532 ms.
constexpr int64_t kBlinkStepNs = 133'000'000;

int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Never null, because the setter turns null into `steady_ns`; `menu_clock_ns` can therefore call
// it unchecked. It is atomic so that a swap may happen while another thread reads the clock.
std::atomic<int64_t (*)()> g_clock{steady_ns};

// Waits for a toggle in progress, so the answer is never taken from the middle of one. It locks
// the mutex itself, so neither this nor `menu_is_open` may be called with the lock held.
bool open_flag_locked() {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  return g_menu_open.load();
}

}  // namespace

// Returns a reference to the one table, so assigning to an entry redirects later calls made
// through it.
MenuStateCalls& menu_state_calls() {
  static MenuStateCalls calls{.load_art = load_art,
                              .game_text_from_ascii = game_text_from_ascii,
                              .shader_screen_status = shader_screen_status,
                              .cheevos_change_count = cheevos_change_count,
                              .shader_pack_download_busy = shader_pack_download_busy};
  return calls;
}

std::unique_lock<std::mutex> menu_lock() { return std::unique_lock<std::mutex>(g_menu_mutex); }

int64_t menu_clock_ns() { return g_clock.load()(); }
void set_menu_clock_for_tests(int64_t (*clock)()) { g_clock.store(clock ? clock : steady_ns); }

// At 400,000,000 ns the step is 3 and the phase 1. The second modulo keeps the index in 0..3 for a
// negative clock too: step -1 gives -1, then 3, so the phase is again 1.
int blink_phase(int64_t ns) {
  static constexpr int kPhases[4] = {0, 1, 2, 1};
  int64_t step = ns / kBlinkStepNs;
  return kPhases[((step % 4) + 4) % 4];
}

// The art is checked only on the way in, so an open menu can be closed whatever the art's state. A
// refused opening returns false and leaves page, sound and drag state untouched. The close
// functions called below run with `g_menu_mutex` held and so must not lock it.
bool menu_open_close() {
  if (!g_menu_open.load()) {
    const Art& art = menu_state_calls().load_art();
    if (!art.ok) {
      // Failed attempts can repeat with every key press; the flag keeps the message to one.
      if (!g_menu_art_warned) {
        std::fputs("menu: not opened: the cartridge's art could not be read\n", stderr);
        std::fflush(stderr);
      }
      g_menu_art_warned = true;
      return false;
    }
  }
  const bool now_open = !g_menu_open.load();
  g_menu_open.exchange(now_open);
  if (!now_open && g_login_shown) menu_login_close();
  g_menu_sound_request.exchange(now_open ? kSoundSelect : kSoundBack);
  if (now_open) g_menu_show_value_help = false;
  // Done in both directions, so neither an open help page nor a half-finished drag carries over
  // into the next time the menu is shown.
  menu_help_close();
  g_menu_drag_down = false;
  g_menu_drag_moved = false;
  return now_open;
}

// False means either closed or refused for lack of art. The redraw is requested in both cases.
bool menu_toggle() {
  bool open;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    open = menu_open_close();
  }
  g_menu_redraw.store(true);
  return open;
}

// Closes the menu only if it already shows Save States. From a closed menu it opens that page, and
// from another page it switches over without closing; both start at the top with cursor and scroll
// at zero.
void menu_toggle_states() {
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    if (g_menu_open.load() && g_menu_page == SaveStates) {
      g_menu_open.exchange(false);
      g_menu_sound_request.exchange(kSoundBack);
    } else {
      g_menu_open.exchange(true);
      g_menu_show_value_help = false;
      menu_help_close();
      g_menu_page = SaveStates;
      g_menu_row = 0;
      ++g_states_serial;
      g_states_cursor = 0;
      g_states_key_scroll = 0.0f;
      g_states_scroll = 0.0f;
      // Back to the start value, so nothing armed on an earlier visit carries over.
      g_states_armed = -1;
      g_menu_drag_down = false;
      g_menu_drag_moved = false;
      g_menu_sound_request.exchange(kSoundSelect);
    }
  }
  g_menu_redraw.store(true);
}

bool menu_is_open() { return open_flag_locked(); }

void menu_sound_select() { g_menu_sound_request.exchange(kSoundSelect); }
void menu_sound_back() { g_menu_sound_request.exchange(kSoundBack); }

// There is no early return: each check must run to store its new value, or a change already
// covered by this redraw would be reported again on the next call. The blink check only compares,
// so it stays true until `g_menu_blink_drawn` is updated elsewhere. The lock is dropped before the
// calls through the table.
bool menu_needs_redraw() {
  bool result = false;
  if (open_flag_locked()) {
    if (blink_phase(menu_clock_ns()) != g_menu_blink_drawn.load()) result = true;
  }
  if (open_flag_locked()) {
    const int count = menu_state_calls().cheevos_change_count();
    if (g_menu_cheevos_seen.exchange(count) != count) result = true;
  }
  if (open_flag_locked()) {
    // Packs three states into one number to compare: statuses 1 and 2 with a download running give
    // 64 + 16 + 1 + 144 = 225. Statuses must stay within 0..7 for the sums to remain distinct.
    const int signature = 64 * static_cast<int>(menu_state_calls().shader_screen_status(0)) +
                          8 * static_cast<int>(menu_state_calls().shader_screen_status(1)) +
                          (menu_state_calls().shader_pack_download_busy() != 0 ? 1 : 0) + 144;
    if (g_menu_shader_sig.exchange(signature) != signature) result = true;
  }
  // Reads and clears in one step, so a request from another thread is not lost in between. It is
  // taken with the menu closed too, which gives the closing itself a redraw.
  if (g_menu_redraw.exchange(false)) result = true;
  return result;
}

// Fills at most the first picture, however large the capacity.
int menu_frame_overlay(MenuPicture* pictures, int capacity, int32_t, int32_t) {
  if (capacity < 1 || !pictures) return 0;
  return menu_frame_picture(&pictures[0]) ? 1 : 0;
}

void menu_set_host_hooks(const MenuHostHooks& hooks) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  g_menu_host_hooks = hooks;
  // Set under the same lock as the hooks, so nobody holding it sees new hooks with the flag still
  // clear.
  g_shader_rows_stale = true;
}

bool menu_text_entry_active() {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  return g_menu_open.load() && g_login_shown;
}

// Returns the number of codes written; text beyond `max` is cut and no end code is added.
int menu_text_to_glyphs(const char* text, int16_t* out, int max) {
  if (!text || !out || max <= 0) return 0;
  const GameText glyphs = menu_state_calls().game_text_from_ascii(text);
  int n = 0;
  for (uint16_t code : glyphs.codes) {
    if (n >= max) break;
#if defined(ASHGROVE_RELEASE_JP)
    if (code >= 0xE000 && code <= 0xE010) code = 0xEFFF;
#else
    // The menu's own symbols become spaces here: "a#b" converts to 26, 224, 27 and leaves as 26,
    // 137, 27.
    if (code >= 224 && code <= 240) code = 137;
#endif
    // Japanese codes above 0x7FFF turn negative here (0xEFFF becomes -4097), so a reader has to
    // cast back to `uint16_t`.
    out[n++] = static_cast<int16_t>(code);
  }
  return n;
}

void menu_set_states_scroll(float scroll) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  g_states_scroll = scroll;
}

}  // namespace zan
