/*
 * Decides who gets each key event and carries out the actions the in-game menu asks of the
 * desktop. desktop_key_hook tests its cases in a fixed order, and an earlier case hides the key
 * from the later ones. Its calls into the menu, states and army go through a replaceable table.
 * Quit and restart only set flags and post an SDL quit event, so the caller returns before the run
 * ends.
 */
#include "desktop/key_handler.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "desktop/desktop_overlay.h"
#include "desktop/launcher_state.h"
#include "desktop/menu_button.h"
#include "desktop/setup_install.h"
#include "desktop/setup_screen.h"
#include "host/host_globals.h"
#include "zan/settings/list_settings.h"
#include "zan/versus/versus.h"

namespace {

// SDL's scancode numbers. F1 to F12 run without a gap from 58 to 69, which the controller's range
// test in desktop_key_hook relies on.
enum Scancode : int {
  kA = 4, kS = 22, kReturn = 40, kEscape = 41, kBackspace = 42, kTab = 43, kF1 = 58, kF5 = 62, kF6 = 63,
  kF7 = 64, kF10 = 67, kF12 = 69, kHome = 74, kPageUp = 75, kEnd = 77, kPageDown = 78, kRight = 79, kLeft = 80,
  kDown = 81, kUp = 82, kKeypadEnter = 88,
};

// Set by a press and cleared by the next release, so one press toggles the menu at most once.
std::atomic<uint8_t> g_armed{0};
// Whether the last Escape press opened or closed the menu; its release
// goes the same way.
bool g_escape_taken = false;
std::atomic<int64_t> g_press_ms{0};

// Asked again at every key event, so plugging in or removing a controller counts from the next
// key.
bool controller_mode() { return player_mode() && SDL_NumJoysticks() > 0; }

void push_quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

// Backspace is code 0, so -1 has to mean "no code". Return is missing here because
// desktop_key_hook handles it earlier, with the same code 1 as the keypad's Enter.
int text_entry_code(int scancode) {
  switch (scancode) {
    case kEscape: return 2;
    case kBackspace: return 0;
    case kTab: return (SDL_GetModState() & KMOD_SHIFT) ? 4 : 3;
    case kRight: return 8;
    case kLeft: return 7;
    case kDown: return 6;
    case kUp: return 5;
    case kKeypadEnter: return 1;
    default: return -1;
  }
}

}  // namespace

KeyHandlerCalls& key_handler_calls() {
  static KeyHandlerCalls calls{.menu_toggle = zan::menu_toggle,
                               .menu_is_open = zan::menu_is_open,
                               .menu_text_entry_active = zan::menu_text_entry_active,
                               .menu_text_key = zan::menu_text_key,
                               .menu_type_text = zan::menu_type_text,
                               .states_save_new = zan::states_save_new,
                               .states_load_latest = zan::states_load_latest,
                               .ai_army_possible = zan::ai_army_possible,
                               .ai_army_toggle = zan::ai_army_toggle};
  return calls;
}

int desktop_key_hook(int scancode, int pressed) {
  const KeyHandlerCalls& calls = key_handler_calls();
  const bool down = pressed != 0;
  const bool controller = controller_mode();
  // Tested first, so F10 toggles the menu even during text entry or over the licences page.
  if (scancode == kF10) {
    if (down) calls.menu_toggle();
    return 1;
  }
  const bool entry = calls.menu_text_entry_active();
  if (scancode == kReturn) {
    // Alt+Return is left to the host, but during text entry it confirms like a plain Return.
    if ((SDL_GetModState() & KMOD_ALT) && !entry) return 0;
    if (entry) {
      if (down) calls.menu_text_key(1, controller);
      return 1;
    }
    return controller ? 1 : 0;
  }
  // Every remaining key is consumed, with or without a code, so typing an "a" can't also set off
  // the A key's case below.
  if (entry) {
    const int code = text_entry_code(scancode);
    if (down && code >= 0) calls.menu_text_key(code, controller);
    return 1;
  }
  const bool page = licenses_page_open();
  if (page) {
    switch (scancode) {
      case kEscape:
        if (down) {
          licenses_page_close();
          g_escape_taken = true;  // its release, after the page, too
        }
        return 1;
      case kHome:
        if (down) licenses_page_set_first_line(0);
        return 1;
      case kPageUp:
        if (down) licenses_page_scroll(-1, true);
        return 1;
      case kEnd:
        if (down) licenses_page_set_first_line(licenses_page_first_line() + 2097152);
        return 1;
      case kPageDown:
        if (down) licenses_page_scroll(1, true);
        return 1;
      // Other keys go on to the cases below, so F5 and F6 still work while the page is open.
      default:
        break;
    }
  }
  if (scancode == kF7) {
    if (!calls.ai_army_possible()) return 0;
    if (down) calls.ai_army_toggle();
    return 1;
  }
  if (scancode == kF5 || scancode == kF6) {
    if (down) scancode == kF5 ? calls.states_save_new() : calls.states_load_latest();
    return 1;
  }
  // With a controller, only function keys still reach the host. Escape is swallowed here, so the
  // menu case below is for keyboard play.
  if (controller) return (scancode >= kF1 && scancode <= kF12) ? 0 : 1;
  if (scancode == kEscape && !page) {
    // Taken only when the menu answers: while there is no menu (or its art
    // is not there yet) Escape stays the host's key that ends the run, so
    // the player is never left without it.
    if (down) {
      // Read before the toggle, since closing leaves the menu shut: open then shut, or shut then
      // open, counts as taken; shut both times does not.
      const bool was_open = calls.menu_is_open();
      calls.menu_toggle();
      g_escape_taken = was_open || calls.menu_is_open();
    }
    return g_escape_taken ? 1 : 0;
  }
  if (scancode == kA || scancode == kS) {
    if (g_input_event_hook) g_input_event_hook(scancode == kA ? 3u : 2u, down ? 1 : 0);
    return 1;
  }
  return 0;
}

void desktop_type_text(const char* utf8) { key_handler_calls().menu_type_text(utf8); }

// Toggles on release, and only after a short tap: pressed at 1000 ms, a release at 1400 toggles
// and one at 1401 does not.
void zan::menu_button_tap(bool pressed, bool cancel) {
  const int64_t now = static_cast<int64_t>(desktop_now_ms());
  if (pressed) {
    if (!cancel) g_armed.store(1);
    g_press_ms.store(now);
    return;
  }
  if (cancel) g_armed.store(0);
  // The exchange stands first so that a release that comes too late also disarms the button.
  if (g_armed.exchange(0) && now - g_press_ms.load() <= 400) key_handler_calls().menu_toggle();
}

void mod_pick() {
  std::string path;
  pick_setup_file(kSetupMod, path);
  // A pick that leaves the path empty ends here without a message, as desktop_mod_taken ignores an
  // empty path.
  desktop_mod_taken(path);
}

void desktop_mod_taken(const std::string& path) {
  if (path.empty()) return;
  std::string message;
  // The menu is given either the file name or the error text, with null for the other.
  if (install_mod(zan::game_files_folder(), path, message, true)) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::fprintf(stderr, "desktop: mod %s taken, played from the next start\n", name.c_str());
    zan::menu_mod_result(name.c_str(), nullptr);
  } else {
    std::fprintf(stderr, "desktop: mod %s not taken: %s\n", path.c_str(), message.c_str());
    zan::menu_mod_result(nullptr, message.c_str());
  }
}

void desktop_mod_removed() {
  remove_installed_mod(zan::game_files_folder());
  std::fprintf(stderr, "desktop: mod removed, the original game from the next start\n");
}

void desktop_quit() { push_quit(); }

void desktop_restart() {
  set_restart_requested();
  push_quit();
}

void desktop_restart_to_setup() {
  set_restart_to_setup_requested();
  // Both flags are set before the quit is posted, so they are in place when the event is handled.
  set_restart_requested();
  push_quit();
}

void desktop_grab_input(int on) { g_host_input_grabbed = on; }

MenuHostHooks desktop_menu_host_hooks() {
  MenuHostHooks hooks{};
  hooks.pick_mod = mod_pick;
  hooks.remove_mod = desktop_mod_removed;
  hooks.restart = desktop_restart;
  hooks.restart_to_setup = desktop_restart_to_setup;
  hooks.show_licenses = licenses_page_show;
  hooks.quit = desktop_quit;
  hooks.has_text_input = true;
  hooks.grab_text_input = desktop_grab_input;
  hooks.licenses_shown = licenses_page_open;
  hooks.licenses_scroll = [](int direction, int by_page) { licenses_page_scroll(direction, by_page != 0); };
  hooks.licenses_close = [] { licenses_page_close(); };
  return hooks;
}
