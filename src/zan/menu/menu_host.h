// What the desktop front end uses of the in-game menu: the table of its
// callbacks, open and redraw state, the panel and frame pictures, text
// entry and the mod result dialog.
#pragma once
#include <cstdint>

struct MenuPicture;

// The front end's services for the menu's rows and dialogs; a null field
// means the front end does not offer that service.
struct MenuHostHooks {
  void (*pick_mod)();
  void (*pick_bios)();
  void (*import_shaders)();
  void (*pick_sync_folder)();
  void (*stop_sync)();
  void (*sync_answer)(int choice, int);
  void (*remove_mod)();
  void (*restart)();
  void (*restart_to_setup)();
  void (*show_licenses)();
  void (*quit)();
  bool has_text_input;
  void (*grab_text_input)(int on);
  void (*text_field_chosen)();
  const char* login_hint;
  bool (*licenses_shown)();
  void (*licenses_scroll)(int direction, int by_page);
  void (*licenses_close)();
};

namespace zan {

inline constexpr int kMenuPanelWidth = 248;
inline constexpr int kMenuPanelHeight = 184;

// Copies the table into the menu; expected once, before the menu first opens.
void menu_set_host_hooks(const MenuHostHooks& hooks);
// Opens the menu when closed (only once the cartridge's art is available) or
// closes it; whether it is now open.
bool menu_toggle();
// Opens the menu on the Save States page, or closes it when that page is up.
void menu_toggle_states();
bool menu_is_open();
// Asks for the game's back sound at the menu sound hook's next turn; any thread.
void menu_sound_back();
// Whether the panel must be painted again (takes the redraw request).
bool menu_needs_redraw();
// Paints the open page, dialog or form into the 248 x 184 panel; false
// (panel untouched) while the art is unusable or the panel is null.
bool menu_render(uint32_t* panel);
// While the menu is open: one picture of the window's size with the game
// view's frame; false otherwise.
bool menu_frame_picture(MenuPicture* out);
// The frame picture's question whether the menu is open. Filled with the
// real one; tests put their own in place with ScopedCalls
// (runtime/scoped_calls.h).
struct FramePictureCalls {
  bool (*menu_is_open)();
};
FramePictureCalls& frame_picture_calls();
// The menu's login form takes keys and text.
bool menu_text_entry_active();
// 0 backspace, 1 enter, 2 escape, 3 tab, 4 shift-tab, 5 up, 6 down, 7 left,
// 8 right; `pass` when a game controller drives the menu.
bool menu_text_key(int key, bool pass);
void menu_type_text(const char* utf8);
// With a name: asks whether to restart now to play that mod; with an error:
// shows it.
void menu_mod_result(const char* name, const char* error);
// ASCII text as the game's glyph codes for the second-screen painter, at
// most `max`; the menu's own symbols become the space. The count written.
int menu_text_to_glyphs(const char* text, int16_t* out, int max);
void menu_set_states_scroll(float scroll);

}  // namespace zan
