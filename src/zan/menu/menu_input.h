// The menu's input: the console's buttons through the host's key filter,
// the pointer, and the login form's keys and typed text.
#pragma once
#include <cstdint>
#include <vector>

namespace zan {

struct StateInfo;

// Button bits of the key word (0 = pressed in the word, 1 in the masks).
enum MenuButton : int {
  kButtonA = 0,
  kButtonB = 1,
  kButtonSelect = 2,
  kButtonStart = 3,
  kButtonRight = 4,
  kButtonLeft = 5,
  kButtonUp = 6,
  kButtonDown = 7,
  kButtonR = 8,
  kButtonL = 9,
};

// One call's buttons: pressed now, pressed at the previous call, the time.
struct MenuKeys {
  uint16_t now = 0;
  uint16_t before = 0;
  int64_t time_ns = 0;
  // A new press; with `repeat`, also the repeats of a held button.
  bool pressed(int button, bool repeat) const;
  // A new press, then after 300 ms every 80 ms while held.
  bool repeat(int button) const;
};

// Guarded by `g_menu_mutex`.
extern uint16_t g_menu_keys_latched;  // buttons held while the menu was open
extern uint16_t g_menu_keys_prev;     // the previous key word
extern int64_t g_menu_key_repeat_at[10];

// The host's key filter: steers the open menu; the word the game sees
// (nothing pressed while the menu is open; buttons held from the menu stay
// released for the game until they are let go).
uint16_t menu_key_filter(uint16_t keys);
// Pointer input in panel pixels: type 0 down, 1 move, 2 up, other values
// end a gesture without a tap.
void menu_pointer(int type, float x, float y);

// With `g_menu_mutex` held: the login form's Log In.
void login_submit();
// With `g_menu_mutex` held: loads state `index` of the list and closes the
// menu; an index outside the list does nothing.
void states_pick(const std::vector<StateInfo>& states, int index);

}  // namespace zan
