// Player actions on the game: requests from the second screen and the menu,
// what the hooks on the game's routines saw for the queries, and the
// controller mapping of the face buttons. The hooks themselves are listed
// in actions_hooks.h, for their installer.
//
// The request and query functions may be called from any thread; a request
// is stamped with the time, then its payload is published atomically, and a
// hook takes it by compare-and-swap within its time window, so one request
// acts at most once. Every hook runs on the guest thread.
#pragma once
#include <cstdint>

namespace zan {

// The "swap_face" setting: with it on, the controller's B button presses
// the console's A key and its A button the B key; the shortcut buttons X
// and Y change places too.
void set_swap_face(bool on);
bool swap_face_on();

// Registers the action hooks once per process.
void actions_install();
// Once a frame: clears the viewer's per-frame marks.
void viewer_frame();

// The host's input-event callback (game-controller button numbering).
void on_input_event(uint32_t button, int pressed);

// Requests. None acts while a versus match over the network runs.
void request_cursor_to_unit(int slot);        // battle unit slot 0..25
void request_status_unit(uint32_t record);    // a unit record's guest address
void request_menu_command(int choice);        // 0 item, 1 spell, 2 class, 3 training, 4 shop
void request_save_command();
void request_load_command();
void request_shortcut_first();
void request_shortcut_second();

// Queries.
uint32_t status_unit_recent();  // the unit on the status screen within 100 ms, else 0
bool profile_screen_active();
uint32_t profile_record();
bool profile_menu_screen_recent();
bool profile_status_screen_recent();
bool profile_key_ready();
int profile_place_flags();  // bit 0 training possible, bit 1 shop open
// The latest navigation message; returns its change counter.
uint32_t navi_text(uint32_t* address, uint32_t* length, int* kind);
uint32_t move_navi_text(uint32_t* address, uint32_t* length);
uint32_t map_load_count();
uint32_t input_press_count();
void count_input_press();
bool navi_armed();

// The tile viewer's cell and scroll; it only runs with a debug map, which
// this build never chooses.
bool viewer_cell(int* x, int* y);
int viewer_cell_request(int x, int y);
void viewer_cell_set(int x, int y);
bool viewer_scroll_base(int* x, int* y);
void viewer_scroll_base_set(int x, int y);
void viewer_scroll_to(int x, int y);
bool viewer_active();

// What the actions ask of their neighbours: whether the in-game menu is
// open (the shortcut buttons then do nothing) and whether the shop
// automation waits at the buy confirmation. The game layer's, unless a test
// gives its own (null puts them back).
struct ActionsNeighbours {
  bool (*menu_is_open)();
  bool (*shop_buy_waiting)();
};
void set_actions_neighbours(const ActionsNeighbours* neighbours);

// Milliseconds of the monotonic clock, the one time base of every request
// window; tests put their own clock in (null puts the real one back).
using ActionsClockFn = int64_t (*)();
void actions_set_clock(ActionsClockFn clock);
int64_t actions_now_ms();

// Back to the start state, the once-per-process installation included, and
// the switches read again. Tests call it between cases.
void actions_reset_for_tests();

}  // namespace zan
