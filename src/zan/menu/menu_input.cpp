// The menu's buttons, pointer and login-form keys. Each entry point takes
// `g_menu_mutex` for its whole work; only a dialog's callback runs after it
// is released, so that it may open another dialog.
#include "zan/menu/menu_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "desktop/cheevos_login.h"
#include "desktop/display_settings.h"
#include "zan/menu/art.h"
#include "zan/menu/help_page.h"
#include "zan/menu/menu_calls.h"
#include "zan/menu/menu_dialogs.h"
#include "zan/menu/menu_host.h"
#include "zan/menu/menu_pages.h"
#include "zan/menu/menu_state.h"
#include "zan/menu/menu_wrap.h"
#include "zan/menu/row_actions.h"
#include "zan/menu/state_cells.h"
#include "zan/versus/states.h"
#include "zan/versus/versus.h"

namespace zan {

// Buttons seen pressed while the menu was open, one set bit for each. After the menu closes they
// are still hidden from the game until let go, so the press that closed the menu does not also act
// in the game.
uint16_t g_menu_keys_latched = 0;
// The raw button word of the previous turn, where a clear bit means pressed. It starts with all
// ten released, so a button already down at the first turn counts as newly pressed.
uint16_t g_menu_keys_prev = 0x3FF;
// For each button, the time in nanoseconds at which holding it counts again; `MenuKeys::repeat`
// writes it.
int64_t g_menu_key_repeat_at[10] = {};

namespace {

// Ten button bits, all released. It is also the mask that drops the unused high bits when a button
// word is inverted.
constexpr uint16_t kNothingPressed = 0x3FF;
// A button held from time 0 counts at 0, then at 300 ms, 380 ms and 460 ms at the earliest.
constexpr int64_t kFirstRepeatNs = 300'000'000;
constexpr int64_t kRepeatNs = 80'000'000;
// On the Save States page, a touch shorter than this loads a state and a longer one marks it for
// deletion.
constexpr int64_t kHoldNs = 450'000'000;
constexpr int kSoundSelect = 173;
constexpr int kSoundBack = 176;
constexpr float kDragThreshold = 4.0f;
constexpr int kStatesRowHeight = 60;
constexpr int kStatesVisible = 148;
constexpr size_t kLoginFieldMax = 64;
// The help window's first row: a tap there opens the help page.
constexpr float kHelpWindowTop = 128;

// The pointer went down on the Save States page's save button.
bool g_states_save_gesture = false;

// There is room for one request: a later one replaces an earlier one that has not been taken yet.
void request_sound(int sound) { g_menu_sound_request.exchange(sound); }

// Ends any drag along with the menu, so a pointer move arriving after the next opening does not
// continue the old drag. It asks for no sound; a caller that wants one requests it itself.
void close_menu_silently() {
  g_menu_open.exchange(false);
  g_menu_drag_down = false;
  g_menu_drag_moved = false;
}

float states_max_scroll(int n) {
  // Three states share a row and a part-filled row counts in full: 7 states make 3 rows, 180 high,
  // so the page scrolls by up to 32. With 6 states, 120 fits into 148 and the result is 0.
  return static_cast<float>(std::max(0, (n + 2) / 3 * kStatesRowHeight - kStatesVisible));
}

// Goes by the field, not by the focus: the focus may stand on one of the two buttons (2 and 3),
// while the field remains the text entry last used.
std::string& login_field_text() { return g_login_field == 0 ? g_login_user : g_login_password; }

// -- buttons ---------------------------------------------------------------

void licenses_keys(const MenuKeys& k) {
  const MenuHostHooks& h = g_menu_host_hooks;
  auto scroll = [&](int direction, int by_page) {
    if (h.licenses_scroll) h.licenses_scroll(direction, by_page);
  };
  if (k.repeat(kButtonUp)) scroll(-1, 0);
  if (k.repeat(kButtonDown)) scroll(1, 0);
  if (k.repeat(kButtonL) || k.repeat(kButtonLeft)) scroll(-1, 1);
  if (k.repeat(kButtonR) || k.repeat(kButtonRight)) scroll(1, 1);
  // Both buttons close, and only on a fresh press, so holding one down does not close again on
  // later turns.
  if (k.pressed(kButtonB, false) || k.pressed(kButtonA, false)) {
    request_sound(kSoundBack);
    if (h.licenses_close) h.licenses_close();
  }
}

// Runs under `g_menu_mutex`, so it only hands back the choice; `menu_key_filter` finishes the
// delivery once the lock is gone. An empty delivery means nothing was chosen.
DialogDelivery dialog_keys(const MenuKeys& k) {
  MenuDialog& d = g_menu_dialog;
  if (d.busy) return {};
  const int before = d.selected;
  // Without buttons this is -1, and Right cannot move the selection.
  const int last = static_cast<int>(d.buttons.size()) - 1;
  if (k.repeat(kButtonLeft) && d.selected > 0) --d.selected;
  if (k.repeat(kButtonRight) && d.selected < last) ++d.selected;
  if (k.pressed(kButtonA, false)) return take_dialog_delivery_locked(d.selected);
  if (k.pressed(kButtonB, false)) return take_dialog_delivery_locked(d.cancel);
  if (d.selected != before) g_menu_redraw.store(true);
  return {};
}

// Focus 0 is the username, 1 the password, 2 the button that submits and 3 the one that closes. Up
// and Down step through the fields to the buttons; Left and Right only switch between the two
// buttons.
void login_keys(const MenuKeys& k) {
  poll_login();
  const int focus = g_login_focus;
  const bool shown = g_login_shown, busy = g_login_busy;
  if (k.repeat(kButtonUp)) {
    g_login_focus = g_login_focus >= 2 ? 1 : 0;
    g_login_field = g_login_focus;
  }
  if (k.repeat(kButtonDown)) {
    if (g_login_focus == 0) {
      g_login_focus = g_login_field = 1;
    } else if (g_login_focus == 1) {
      g_login_focus = 2;
    }
  }
  if (k.repeat(kButtonLeft) && g_login_focus == 3) g_login_focus = 2;
  if (k.repeat(kButtonRight) && g_login_focus == 2) g_login_focus = 3;
  // Focus 2 and 3 leave the field alone, so typing can return to the entry that was left.
  if (g_login_focus < 2) g_login_field = g_login_focus;
  if (k.pressed(kButtonA, false)) {
    if (g_login_focus == 2) {
      login_submit();
    } else if (g_login_focus == 3) {
      request_sound(kSoundBack);
      menu_login_close();
    } else if (g_menu_host_hooks.text_field_chosen) {
      g_menu_host_hooks.text_field_chosen();
    }
  } else if (k.pressed(kButtonStart, false)) {
    login_submit();
  } else if (k.pressed(kButtonB, false)) {
    request_sound(kSoundBack);
    menu_login_close();
  }
  if (g_login_focus != focus || g_login_shown != shown || g_login_busy != busy) g_menu_redraw.store(true);
}

void states_keys(const MenuKeys& k) {
  const std::vector<StateInfo> states = menu_input_calls().states_list();
  const int n = static_cast<int>(states.size());
  // A step of 3 is one row up or down, a step of 1 one cell sideways. The clamp below keeps it in
  // the list: with 6 states, Down from index 4 gives 7 and lands on 5.
  int index = g_states_cursor + 3 * (k.repeat(kButtonDown) ? 1 : 0) - 3 * (k.repeat(kButtonUp) ? 1 : 0) +
              (k.repeat(kButtonRight) ? 1 : 0) - (k.repeat(kButtonLeft) ? 1 : 0);
  bool moved = false;
  if (n > 0) {
    index = std::clamp(index, 0, n - 1);
    moved = index != g_states_cursor;
    g_states_cursor = index;
  }
  if (moved) {
    const float top = static_cast<float>(index / 3 * kStatesRowHeight);
    // Scrolls only as far as needed to show the whole row. For index 7 the row's top is 120; from
    // scroll 0 its end at 180 lies below 148, so the scroll becomes 32.
    float s = std::min(top, g_states_scroll);
    if (top + kStatesRowHeight > s + kStatesVisible) s = top + kStatesRowHeight - kStatesVisible;
    ++g_states_serial;
    // Moving away withdraws the deletion mark, so A cannot delete a state the cursor has just
    // reached.
    g_states_armed = -1;
    g_states_scroll = std::min(states_max_scroll(n), std::max(0.0f, s));
    g_states_key_scroll = g_states_scroll;
  }
  bool selected = false;
  // The mark holds a state's number rather than its place in the list, since places shift when
  // states are added or removed. -1 stands for none.
  const int under = n > 0 ? states[g_states_cursor].number : -1;
  if (n > 0 && k.pressed(kButtonSelect, false)) {
    g_states_armed = g_states_armed == under ? -1 : under;
    selected = true;
  }
  if (k.pressed(kButtonR, false)) {
    request_sound(kSoundSelect);
    menu_input_calls().states_save_new();
  }
  const bool a = n > 0 && k.pressed(kButtonA, false);
  const bool b = k.pressed(kButtonB, false);
  if (a) {
    // A on a marked state deletes it; on an unmarked one it loads it and closes the menu.
    if (g_states_armed == under) {
      menu_input_calls().states_delete(under);
      states_thumb_forget(under);
      g_states_armed = -1;
    } else {
      states_pick(states, g_states_cursor);
    }
  }
  if (b) {
    // With a mark set, B only takes the mark back; it needs another press to leave the page.
    if (g_states_armed >= 0)
      g_states_armed = -1;
    else
      go_back();
  }
  if (a || b || moved || selected) g_menu_redraw.store(true);
}

// The scroll that shows the cursor row of a page of `count` rows.
void scroll_to_cursor(int count) {
  const float top = static_cast<float>(g_menu_row * kRowHeight);
  float s = std::min(g_menu_scroll, top);
  if (top + kRowHeight > s + kVisibleRows * kRowHeight) s = top + kRowHeight - kVisibleRows * kRowHeight;
  g_menu_scroll = std::min(max_scroll(count), std::max(0.0f, s));
}

// The row under the cursor of a page of `count` rows, or null.
const Row* cursor_row(const Row* rows, int count) {
  // A cursor beyond the last row, as after the page got shorter, yields the last row.
  return rows && count > 0 ? &rows[std::min(g_menu_row, count - 1)] : nullptr;
}

void act(const Art& art, const Row& row, int dir) {
  step_value(art, row, dir);
  // Set after the step and from the row's kind alone, so acting on any other kind of row turns the
  // value help off.
  g_menu_show_value_help = row.kind == RowKind::GameOption;
}

void page_keys(const Art& art, const MenuKeys& k) {
  // An open help page takes all buttons: three of them close it, the others do nothing, and the
  // rows behind stay untouched.
  if (g_menu_help.shown) {
    if (k.pressed(kButtonA, false) || k.pressed(kButtonB, false) || k.pressed(kButtonSelect, false)) {
      menu_help_close();
      request_sound(kSoundBack);
      g_menu_redraw.store(true);
    }
    return;
  }
  int count = 0;
  const Row* rows = page_rows(count);
  // The page may have fewer rows than at the last turn; the cursor then starts again at the first.
  if (g_menu_row >= count) g_menu_row = 0;
  if (k.pressed(kButtonSelect, false)) {
    if (menu_help_open(art, cursor_row(rows, count))) request_sound(kSoundSelect);
    g_menu_redraw.store(true);
    return;
  }
  const int cursor = g_menu_row;
  if (k.repeat(kButtonUp)) move_cursor(-1);
  if (k.repeat(kButtonDown)) move_cursor(1);
  rows = page_rows(count);
  bool changed = g_menu_row != cursor;
  if (count == 0 || !rows) {
    if (k.pressed(kButtonB, false)) {
      g_menu_page == Top ? close_menu_silently() : go_back();
      changed = true;
    }
    if (changed) g_menu_redraw.store(true);
    return;
  }
  // A copy: acting may rebuild the page the row came from.
  const Row row = rows[std::min(g_menu_row, count - 1)];
  // Rows that lead to another page answer to A only; Left and Right would otherwise change pages
  // as if stepping a value.
  const bool page_row = row.kind == RowKind::OpenPage || row.kind == RowKind::Back;
  if (!page_row) {
    const bool right = k.repeat(kButtonRight);
    if (right) act(art, row, 1);
    const bool left = k.repeat(kButtonLeft);
    if (left) act(art, row, -1);
    changed = changed || right || left;
  }
  const bool a = k.pressed(kButtonA, false);
  if (a) {
    act(art, row, 1);
    if (page_row) {
      // The row may have switched pages, so the scroll is fitted to the row count of the page now
      // open, not the one A was pressed on.
      int new_count = 0;
      page_rows(new_count);
      scroll_to_cursor(new_count);
    }
  }
  const bool b = k.pressed(kButtonB, false);
  if (b) {
    if (g_menu_page == Top)
      close_menu_silently();
    else
      go_back();
  }
  if (a || b || changed) g_menu_redraw.store(true);
}

// -- pointer ---------------------------------------------------------------

int dialog_button_at(const Art& art, float x, float y) {
  const DialogLayout layout = layout_dialog(art);
  // The left and top edges belong to a button, the right and bottom ones do not: a button at x 20
  // with width 40 takes 20 up to just below 60.
  for (size_t i = 0; i < layout.button_x.size() && i < layout.button_width.size(); ++i)
    if (x >= layout.button_x[i] && x < layout.button_x[i] + layout.button_width[i] && y >= layout.button_y &&
        y < layout.button_y + 24)
      return static_cast<int>(i);
  return -1;
}

// `type` is 0 for down, 1 for move and 2 for release; any other value ends the gesture without
// choosing. A choice needs down and release on the same button.
DialogDelivery dialog_pointer(const Art& art, int type, float x, float y) {
  MenuDialog& d = g_menu_dialog;
  const int b = dialog_button_at(art, x, y);
  DialogDelivery delivery;
  if (type == 0) {
    d.pressed = b;
    if (b >= 0) d.selected = b;
  } else if (type == 1) {
    // Sliding off drops the press for good; sliding back before the release does not restore it.
    if (d.pressed >= 0 && b != d.pressed) d.pressed = -1;
  } else {
    const int was = d.pressed;
    d.pressed = -1;
    if (type == 2 && was >= 0 && b == was) delivery = take_dialog_delivery_locked(b);
  }
  g_menu_redraw.store(true);
  return delivery;
}

void page_tap(const Art& art, float x, float y) {
  if (y < 8 || y >= 120) return;
  int count = 0;
  const Row* rows = page_rows(count);
  const float max = max_scroll(count);
  // The right-hand corners scroll by one row, but only while there is more in that direction. At
  // the end of the page the same spot falls through and taps the row under it.
  if (x >= 216 && y >= 104 && g_menu_scroll < max) {
    g_menu_scroll = std::min(max, g_menu_scroll + kRowHeight);
    return;
  }
  if (x >= 216 && y < 24 && g_menu_scroll > 0) {
    g_menu_scroll = std::max(0.0f, g_menu_scroll - kRowHeight);
    return;
  }
  const int index = static_cast<int>((y - 8 + g_menu_scroll) / kRowHeight);
  if (!rows || index < 0 || index >= count || !row_selectable(rows[index])) return;
  const Row row = rows[index];
  // A tap on the right part of a row, or on a row that leads to a page, acts at once. Elsewhere
  // the first tap only moves the cursor, and a tap on the row already chosen acts.
  if (x >= 144 || row.kind == RowKind::OpenPage || row.kind == RowKind::Back) {
    g_menu_row = index;
    g_menu_show_value_help = false;
    act(art, row, 1);
  } else if (g_menu_row != index) {
    g_menu_row = index;
    g_menu_show_value_help = false;
  } else {
    act(art, row, 1);
  }
}

void page_pointer(const Art& art, int type, float x, float y) {
  // Over the help page a tap closes it; the page behind stays as it is.
  if (g_menu_help.shown) {
    if (type == 2) menu_help_close();
    return;
  }
  if (type == 0) {
    g_menu_drag_down = true;
    g_menu_drag_moved = false;
    g_menu_drag_y0 = y;
    g_menu_drag_scroll0 = g_menu_scroll;
    return;
  }
  int count = 0;
  page_rows(count);
  const float max = max_scroll(count);
  if (type == 1) {
    if (!g_menu_drag_down) return;
    // Small jitter stays a tap. Once past 4 units the gesture remains a drag even if the pointer
    // returns to its start, so its release does not press a row.
    if (!g_menu_drag_moved && std::abs(y - g_menu_drag_y0) <= kDragThreshold) return;
    g_menu_drag_moved = true;
    // Measured from the start of the drag, so errors do not add up: down at y 60 with scroll 32,
    // then a move to y 50, gives 42.
    g_menu_scroll = std::clamp(g_menu_drag_scroll0 - (y - g_menu_drag_y0), 0.0f, max);
    return;
  }
  const bool tap = type == 2 && !g_menu_drag_moved;
  if (!tap) {
    // After a drag the scroll settles on the nearest whole row: 2.4 rows become 2, 2.6 become 3.
    const float snapped = static_cast<float>(static_cast<int>(g_menu_scroll / kRowHeight + 0.5f) * kRowHeight);
    g_menu_scroll = std::clamp(snapped, 0.0f, max);
  }
  g_menu_drag_down = false;
  g_menu_drag_moved = false;
  if (!tap) return;
  if (y >= kHelpWindowTop) {
    const Row* rows = page_rows(count);
    menu_help_open(art, cursor_row(rows, count));
  } else {
    page_tap(art, x, y);
  }
}

bool in_save_button(float x, float y) { return x >= 218 && x < 242 && y >= 2 && y < 26; }

void states_tap(float x, float y) {
  // Time from pointer down to release, which is why the choice between tap and hold falls only
  // when the pointer is lifted.
  const bool quick = menu_clock_ns() - g_menu_drag_time0 < kHoldNs;
  if (y < 28) {
    if (g_states_armed >= 0)
      g_states_armed = -1;
    else
      go_back();
    return;
  }
  const std::vector<StateInfo> states = menu_input_calls().states_list();
  const int n = static_cast<int>(states.size());
  int index = -1;
  // Cells are 80 wide and start at x 4; the x limits keep the column within 0 to 2. At x 170, y
  // 100 and scroll 0 this is column 2, row 1, index 5.
  if (y < 176 && x >= 4 && x < 244)
    index = static_cast<int>((x - 4) / 80) + 3 * static_cast<int>((y - 28 + g_states_scroll) / kStatesRowHeight);
  if (index < 0 || index >= n) {
    g_states_armed = -1;
    return;
  }
  const int number = states[index].number;
  // While a state is marked, any tap here ends the marking, and only a quick one on that same
  // state deletes it. Nothing is loaded by that tap.
  if (g_states_armed >= 0) {
    if (quick && g_states_armed == number) {
      menu_input_calls().states_delete(number);
      states_thumb_forget(number);
    }
    g_states_armed = -1;
    return;
  }
  g_states_cursor = index;
  if (quick)
    states_pick(states, index);
  else
    g_states_armed = number;
}

void states_pointer(int type, float x, float y) {
  if (type == 0) {
    g_menu_drag_down = true;
    g_menu_drag_moved = false;
    g_menu_drag_y0 = y;
    g_menu_drag_scroll0 = g_states_scroll;
    g_menu_drag_time0 = menu_clock_ns();
    // Where the pointer goes down decides the whole gesture: one begun on the save button neither
    // scrolls the page nor taps a state, even after sliding off.
    g_states_save_gesture = in_save_button(x, y);
    g_states_save_pressed = g_states_save_gesture;
    return;
  }
  if (g_states_save_gesture) {
    if (type == 1) {
      // Follows the pointer on and off the button; unlike a dialog button, sliding back on makes
      // the release count again.
      g_states_save_pressed = in_save_button(x, y);
      return;
    }
    g_menu_drag_down = false;
    g_menu_drag_moved = false;
    g_states_save_gesture = false;
    g_states_save_pressed = false;
    if (type == 2 && in_save_button(x, y)) {
      request_sound(kSoundSelect);
      menu_input_calls().states_save_new();
    }
    return;
  }
  if (type == 1) {
    if (!g_menu_drag_down) return;
    if (!g_menu_drag_moved && std::abs(y - g_menu_drag_y0) <= kDragThreshold) return;
    g_menu_drag_moved = true;
    const int n = static_cast<int>(menu_input_calls().states_list().size());
    g_states_scroll = std::clamp(g_menu_drag_scroll0 - (y - g_menu_drag_y0), 0.0f, states_max_scroll(n));
    return;
  }
  const bool tap = type == 2 && !g_menu_drag_moved;
  // Cleared before the tap is handled; unlike on the row pages, the scroll stays where the drag
  // left it, without snapping to a row.
  g_menu_drag_down = false;
  g_menu_drag_moved = false;
  if (tap) states_tap(x, y);
}

}  // namespace

// Not a plain query: a true result sets the button's next due time. Asking twice in one turn gives
// true twice for a fresh press but only once for a held button, so callers keep the answer in a
// variable when they need it again.
bool MenuKeys::repeat(int button) const {
  const uint16_t bit = static_cast<uint16_t>(1u << button);
  if (!(now & bit)) return false;
  if (!(before & bit)) {
    g_menu_key_repeat_at[button] = time_ns + kFirstRepeatNs;
    return true;
  }
  if (time_ns < g_menu_key_repeat_at[button]) return false;
  // Counted from this turn, not from the missed due time, so a late turn does not bring a burst of
  // repeats.
  g_menu_key_repeat_at[button] = time_ns + kRepeatNs;
  return true;
}

// Without `repeat_too` only the turn on which the button goes down counts. With it the result is
// the same as `repeat`.
bool MenuKeys::pressed(int button, bool repeat_too) const {
  const uint16_t bit = static_cast<uint16_t>(1u << button);
  if ((now & bit) && (before & bit) && !repeat_too) return false;
  return repeat(button);
}

// Takes the raw button word and returns the one the game gets, clear bits meaning pressed in both.
// While the menu is open the buttons drive it and the game sees none.
uint16_t menu_key_filter(uint16_t keys) {
  DialogDelivery delivery;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    const uint16_t pressed = static_cast<uint16_t>(~keys & kNothingPressed);
    const Art& art = menu_input_calls().load_art();
    if (!g_menu_open.load() || !art.ok) {
      // Buttons let go leave the latch; those still held are reported as released. With 0x3FE held
      // since the menu was open the game gets 0x3FF, and only after a release does a new press
      // pass as 0x3FE.
      g_menu_keys_latched = static_cast<uint16_t>(g_menu_keys_latched & pressed);
      // Kept up to date while closed too, so a button already held when the menu opens is not
      // taken for a fresh press.
      g_menu_keys_prev = keys;
      return static_cast<uint16_t>(keys | g_menu_keys_latched);
    }
    g_menu_keys_latched = static_cast<uint16_t>(g_menu_keys_latched | pressed);
    MenuKeys k;
    k.now = pressed;
    k.before = static_cast<uint16_t>(~g_menu_keys_prev & kNothingPressed);
    k.time_ns = menu_clock_ns();
    g_menu_keys_prev = keys;
    // The topmost layer alone gets the buttons: the licenses, then a dialog, the login form, and
    // last the open page.
    if (g_menu_host_hooks.licenses_shown && g_menu_host_hooks.licenses_shown())
      licenses_keys(k);
    else if (g_menu_dialog.shown)
      delivery = dialog_keys(k);
    else if (g_login_shown)
      login_keys(k);
    else if (g_menu_page == SaveStates)
      states_keys(k);
    else
      page_keys(art, k);
  }
  finish_dialog_delivery(std::move(delivery));
  // Also on the turn that closed the menu; from the next turn on the latch does the hiding.
  return kNothingPressed;
}

// Positions are in the units of the 248 x 184 panel. A shown dialog takes the pointer before the
// page beneath it.
void menu_pointer(int type, float x, float y) {
  DialogDelivery delivery;
  {
    std::lock_guard<std::mutex> lock(g_menu_mutex);
    const Art& art = menu_input_calls().load_art();
    if (!art.ok || !g_menu_open.load()) return;
    if (g_menu_dialog.shown)
      delivery = dialog_pointer(art, type, x, y);
    else if (g_menu_page == SaveStates)
      states_pointer(type, x, y);
    else
      page_pointer(art, type, x, y);
  }
  finish_dialog_delivery(std::move(delivery));
}

// Expects the caller to hold `g_menu_mutex`. An empty entry is named in the message and gets the
// focus, the username first; a login already under way makes this do nothing.
void login_submit() {
  if (g_login_busy) return;
  if (g_login_user.empty()) {
    g_login_message = "Enter your username.";
    g_login_focus = g_login_field = 0;
    return;
  }
  if (g_login_password.empty()) {
    g_login_message = "Enter your password.";
    g_login_focus = g_login_field = 1;
    return;
  }
  g_login_saved_user = g_login_user;
  g_login_busy = true;
  g_login_message.clear();
  request_sound(kSoundSelect);
  menu_input_calls().cheevos_login(g_login_user, g_login_password);
  // Overwritten before `clear`, which would only set the length to 0 and leave the characters in
  // the buffer. An ordinary fill could be dropped by the compiler as a write nobody reads.
  explicit_bzero(g_login_password.data(), g_login_password.size());
  g_login_password.clear();
}

// Loads by number and closes the menu. An index outside the list changes nothing and leaves the
// menu open.
void states_pick(const std::vector<StateInfo>& states, int index) {
  if (index < 0 || index >= static_cast<int>(states.size())) return;
  menu_input_calls().states_load_number(states[index].number);
  request_sound(kSoundSelect);
  close_menu_silently();
  g_states_armed = -1;
}

void menu_type_text(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  if (!g_menu_open.load() || !g_login_shown || g_login_busy) return;
  if (g_login_focus >= 2) g_login_focus = g_login_field;
  // Room for the longest password up front: growing the string later would move it and leave a
  // copy of the characters in released memory.
  g_login_password.reserve(kLoginFieldMax);
  std::string& field = login_field_text();
  for (const char* c = text; *c; ++c) {
    const unsigned char ch = static_cast<unsigned char>(*c);
    // Works byte by byte and keeps printable ASCII only. Both bytes of a two-byte UTF-8 letter lie
    // above 126, so such a letter between "a" and "b" leaves "ab".
    if (ch < 32 || ch > 126) continue;
    if (field.size() < kLoginFieldMax) field += static_cast<char>(ch);
  }
  g_login_message.clear();
  g_menu_redraw.store(true);
}

// True means the form has claimed the key, even where it does nothing with it; false only while
// the form is not up. With `pass`, the moving and closing keys are claimed but left to
// `login_keys`.
bool menu_text_key(int key, bool pass) {
  std::lock_guard<std::mutex> lock(g_menu_mutex);
  if (!g_menu_open.load() || !g_login_shown) return false;
  switch (key) {
    case 0:
      if (g_login_busy) break;
      if (g_login_focus >= 2) g_login_focus = g_login_field;
      if (!login_field_text().empty()) {
        std::string& field = login_field_text();
        // Overwrites the character before shortening the string, so a deleted password letter does
        // not stay behind in the buffer.
        field.back() = '\0';
        field.pop_back();
      }
      g_login_message.clear();
      break;
    case 1:
      if (pass && g_login_focus >= 2) return true;
      if (g_login_busy) break;
      if (g_login_focus == 0) {
        // Enter in the username moves on to the password; from there or from the submit button it
        // submits, and on the last button it closes the form.
        g_login_focus = g_login_field = 1;
      } else if (g_login_focus == 1 || g_login_focus == 2) {
        login_submit();
      } else {
        request_sound(kSoundBack);
        menu_login_close();
      }
      break;
    default:
      if (key >= 2 && key <= 8 && pass) return true;
      switch (key) {
        case 2:
          request_sound(kSoundBack);
          menu_login_close();
          break;
        case 3: g_login_focus = (g_login_focus + 1) % 4; break;
        // Adding 3 modulo 4 steps back by one without going negative: from 0 it reaches 3.
        case 4: g_login_focus = (g_login_focus + 3) % 4; break;
        case 5: g_login_focus = g_login_focus >= 2 ? 1 : 0; break;
        case 6:
          if (g_login_focus == 0)
            g_login_focus = 1;
          else if (g_login_focus == 1)
            g_login_focus = 2;
          break;
        case 7:
          if (g_login_focus == 3) g_login_focus = 2;
          break;
        case 8:
          if (g_login_focus == 2) g_login_focus = 3;
          break;
        default: return true;
      }
      // Skipped when the key has just closed the form; on focus 2 and 3 the field keeps its last
      // entry.
      if (g_login_shown && g_login_focus < 2) g_login_field = g_login_focus;
      break;
  }
  g_menu_redraw.store(true);
  return true;
}

// One table for the whole process, filled at the first call. It is returned by reference, so a
// replaced entry takes effect from the next call through it.
MenuInputCalls& menu_input_calls() {
  static MenuInputCalls calls{.load_art = load_art,
                              .states_list = states_list,
                              .states_load_number = states_load_number,
                              .states_delete = states_delete,
                              .states_save_new = states_save_new,
                              .cheevos_login = cheevos_login};
  return calls;
}

}  // namespace zan
