/*
 * Turns controller presses, menu choices and scripted input into requests, each held in a
 * one-value mailbox with a time stamp. A newer post replaces an unread one, and readers ignore a
 * value older than their window. on_input_event applies the face-button swap before posting a
 * shortcut, while count_call posts the same shortcuts at call numbers listed in environment
 * variables. State shared between threads is atomic; the scripts, the call counter and the
 * neighbours pointer are plain variables, so their use must stay on one thread or be ordered by
 * the caller.
 */
#include "zan/actions/actions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "desktop/menu_button.h"
#include "platform/frame_timer.h"
#include "runtime/env.h"
#include "runtime/host_globals.h"
#include "zan/actions/actions_state.h"
#include "zan/data/unit_records.h"
#include "zan/menu/menu.h"
#include "zan/settings/enhancements.h"

namespace zan {
namespace actions_detail {
namespace {

std::atomic<bool> g_swap_face{false};

int64_t monotonic_ms() { return platform::monotonic_ns() / 1000000; }
std::atomic<ActionsClockFn> g_clock{monotonic_ms};

Requests g_requests;
std::atomic<uint32_t> g_input_presses{0};
std::atomic<int> g_left_stick_held{0};

// The status unit the status and roster hooks saw last.
std::atomic<uint32_t> g_status_unit{0};
std::atomic<int64_t> g_status_unit_stamp{0};

bool on(const char* name) { return env_switch(name, EnvSwitch::OnUnlessLeadingZero); }

struct ShortcutEntry {
  int button = 0, first = 0, last = 0;
};

// Settings and test scripts read from the environment, with the progress through the second list.
// Replacing the whole object on reset clears `read`, which makes the next use read the variables
// again.
struct Scripts {
  bool read = false;
  Switches switches;
  std::vector<ShortcutEntry> shortcut_at;
  std::vector<int> next_unit_at;
  size_t next_unit_index = 0;
  int next_unit_pending = 0;  // 0: none fetched yet or the list is used up
  bool next_unit_done = false;
};
Scripts g_scripts;
int g_call_counter = 0;

// "%d:%d-%d" entries, comma separated.
std::vector<ShortcutEntry> parse_shortcut_at(const char* text) {
  // "1:10-20,2:40-45" gives {1,10,20} and {2,40,45}. A malformed entry is dropped and parsing goes
  // on after the next comma.
  std::vector<ShortcutEntry> entries;
  while (text && *text) {
    ShortcutEntry e;
    if (std::sscanf(text, "%d:%d-%d", &e.button, &e.first, &e.last) == 3) entries.push_back(e);
    const char* comma = std::strchr(text, ',');
    text = comma ? comma + 1 : nullptr;
  }
  return entries;
}

// Integers one after another, one separator character after each.
std::vector<int> parse_numbers(const char* text) {
  // "12,-30" gives 12 and -30. Text that is not a number ends the list but keeps what came before;
  // null gives an empty list.
  std::vector<int> numbers;
  while (text && *text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end == text) break;
    numbers.push_back(static_cast<int>(n));
    text = *end ? end + 1 : end;
  }
  return numbers;
}

// Reads the environment on first use only; later changes to the variables have no effect until a
// reset.
Scripts& scripts() {
  Scripts& s = g_scripts;
  if (!s.read) {
    Switches& w = s.switches;
    w.no_world_profile = on("ZAN_NO_WORLD_PROFILE");
    w.no_status_switch = on("ZAN_NO_STATUS_SWITCH");
    w.profile_trace = env_text("ZAN_PROFILE_TRACE") != nullptr;
    w.status_trace = on("ZAN_STATUS_TRACE");
    w.list_tap = env_text("ZAN_LIST_TAP") != nullptr;
    w.map_load_log = on("ZAN_MAP_LOAD_LOG");
    const char* force = env_text("ZAN_SHORTCUT_FORCE");
    // Kept apart from the command because atoi gives 0 for "0" and for text that is no number, so
    // 0 cannot mean unset.
    w.shortcut_force = force != nullptr;
    w.shortcut_force_command = force ? std::atoi(force) : 0;
    const char* at = env_text("ZAN_SHORTCUT_AT");
    w.shortcut_at = at != nullptr;
    s.shortcut_at = parse_shortcut_at(at);
    const char* next = env_text("ZAN_NEXT_UNIT_AT");
    w.next_unit_at = next != nullptr;
    s.next_unit_at = parse_numbers(next);
    s.read = true;
  }
  return s;
}

int magnitude(int n) { return n < 0 ? -n : n; }

}  // namespace

// The stamp goes first and the payload is released after it, so a reader that acquires the payload
// also sees its stamp. Payload 0 means empty, which is why callers encode their values from 1 up.
void Request::post(uint32_t value, int64_t now) {
  stamp.store(now, std::memory_order_relaxed);
  payload.store(value, std::memory_order_release);
}

// The window is inclusive: posted at 1000 with a window of 100, a request can be taken at 1100 but
// not at 1101. An expired value is left in place and simply ignored.
uint32_t Request::take(int64_t now, int64_t window_ms) {
  uint32_t value = payload.load(std::memory_order_acquire);
  if (value == 0 || now - stamp.load(std::memory_order_relaxed) > window_ms) return 0;
  // Fails when another taker got it first or a new request replaced it; the
  // replacement then waits for the next call.
  return payload.compare_exchange_strong(value, 0, std::memory_order_acq_rel) ? value : 0;
}

// Same test as take, but the request stays for whoever takes it.
uint32_t Request::peek(int64_t now, int64_t window_ms) const {
  const uint32_t value = payload.load(std::memory_order_acquire);
  if (value == 0 || now - stamp.load(std::memory_order_relaxed) > window_ms) return 0;
  return value;
}

Requests& requests() { return g_requests; }

// Directions are stored as 1 and 2, since 0 would read as no request.
void post_shortcut(int direction) { g_requests.shortcut.post(direction > 0 ? 1u : 2u, actions_now_ms()); }

// Reports a fresh press as 1 or -1 without consuming it, so repeated calls give the same answer
// until it is taken or expires. Unlike take and peek, it clears an expired one.
int shortcut_direction(int64_t now) {
  Request& r = g_requests.shortcut;
  uint32_t value = r.payload.load(std::memory_order_acquire);
  if (value == 0) return 0;
  if (now - r.stamp.load(std::memory_order_relaxed) > kRequestWindowMs) {
    // Dropped; a press posted meanwhile stays.
    r.payload.compare_exchange_strong(value, 0, std::memory_order_acq_rel);
    return 0;
  }
  return value == 1 ? 1 : -1;
}

const Switches& switches() { return scripts().switches; }

// Advances the call number, which starts at 1, and plays the scripts against it. With "1:10-20",
// call 10 posts direction 1, calls 10 to 20 hold button 1, and call 21 releases it. Where ranges
// overlap, the later entry decides the held button.
void count_call() {
  Scripts& s = scripts();
  const int counter = ++g_call_counter;
  if (s.switches.shortcut_at) {
    int held = 0;
    for (const ShortcutEntry& e : s.shortcut_at) {
      if (counter >= e.first && counter <= e.last) held = e.button;
      if (e.first == counter) post_shortcut(e.button == 1 ? 1 : -1);
    }
    g_requests.held_button.store(held, std::memory_order_relaxed);
  }
  // The sign is the direction and the size is the call number: "5,-9" posts 1 at call 5 and -1 at
  // call 9. The list must ascend, because entries not ahead of the counter are skipped; "5,5"
  // posts once.
  if (s.switches.next_unit_at && !s.next_unit_done) {
    // The next listed press still ahead of this counter; none left ends the list.
    const auto take_next = [&] {
      while (s.next_unit_index < s.next_unit_at.size()) {
        const int n = s.next_unit_at[s.next_unit_index++];
        // A 0 ends the list early, since nothing is pending afterwards.
        if (n == 0) break;
        if (magnitude(n) > counter) {
          s.next_unit_pending = n;
          break;
        }
      }
      if (s.next_unit_pending == 0) s.next_unit_done = true;
    };
    if (s.next_unit_pending == 0) take_next();
    if (s.next_unit_pending != 0 && magnitude(s.next_unit_pending) == counter) {
      post_shortcut(s.next_unit_pending > 0 ? 1 : -1);
      s.next_unit_pending = 0;
      take_next();
    }
  }
}

int call_counter() { return g_call_counter; }

// Stamp before record, for the same reason as in Request::post; status_unit_recent loads them in
// the opposite order.
void publish_status_unit(uint32_t record, int64_t now) {
  g_status_unit_stamp.store(now, std::memory_order_relaxed);
  g_status_unit.store(record, std::memory_order_release);
}

void reset_actions_state() {
  g_swap_face.store(false);
  g_pad_button_map[0] = 0;
  g_pad_button_map[1] = 1;
  g_clock.store(monotonic_ms);
  Requests& r = g_requests;
  r.cursor.reset();
  r.status.reset();
  r.command.reset();
  r.profile_key.reset();
  r.shortcut.reset();
  r.held_button.store(0);
  g_input_presses.store(0);
  g_left_stick_held.store(0);
  g_status_unit.store(0);
  g_status_unit_stamp.store(0);
  g_scripts = Scripts{};
  g_call_counter = 0;
}

namespace {
constexpr ActionsNeighbours kGameNeighbours = {menu_is_open, shop_buy_waiting};
const ActionsNeighbours* g_neighbours = &kGameNeighbours;
}  // namespace

const ActionsNeighbours& neighbours() { return *g_neighbours; }

}  // namespace actions_detail

// Only the pointer is kept, so the caller's struct must live until it is replaced.
void set_actions_neighbours(const ActionsNeighbours* n) {
  actions_detail::g_neighbours = n ? n : &actions_detail::kGameNeighbours;
}

using namespace actions_detail;

void set_swap_face(bool on) {
  g_swap_face.store(on, std::memory_order_relaxed);
  // Game-controller numbering: button 0 is A, 1 is B.
  g_pad_button_map[0] = on ? 1 : 0;
  g_pad_button_map[1] = on ? 0 : 1;
}

bool swap_face_on() { return g_swap_face.load(std::memory_order_relaxed); }

void actions_set_clock(ActionsClockFn clock) { g_clock.store(clock ? clock : monotonic_ms); }
int64_t actions_now_ms() { return g_clock.load(std::memory_order_relaxed)(); }

// Counts presses of every button, then handles the stick presses and the two shortcut buttons; the
// rest need nothing more here.
void on_input_event(uint32_t button, int pressed) {
  if (pressed) g_input_presses.fetch_add(1, std::memory_order_relaxed);
  if (button == 8) {  // right stick press
    menu_button_tap(pressed != 0, g_left_stick_held.load(std::memory_order_relaxed) != 0);
    return;
  }
  if (button == 7) {  // left stick press: a pending tap of the right stick ends
    g_left_stick_held.store(pressed ? 1 : 0, std::memory_order_relaxed);
    if (pressed) menu_button_tap(false, true);
    return;
  }
  if (button != 2 && button != 3) return;
  const bool swapped = swap_face_on();
  // Unswapped, button 2 gives 1 and button 3 gives 2; swapped, button 2 gives 2 and button 3 gives
  // 1.
  const int which = (button == 2) != swapped ? 1 : 2;  // 1 first shortcut, 2 second
  if (pressed) {
    // Only presses are refused. A release always passes, so a button held before the menu opened
    // does not stay held.
    if (neighbours().menu_is_open() || settings_vs_net_match()) return;
    g_requests.held_button.store(which, std::memory_order_relaxed);
    post_shortcut(which == 1 ? 1 : -1);
  } else if (g_requests.held_button.load(std::memory_order_relaxed) == which) {
    g_requests.held_button.store(0, std::memory_order_relaxed);
  }
}

void request_cursor_to_unit(int slot) {
  if (settings_vs_net_match() || slot < 0 || slot > 25) return;
  // Slot 0 is posted as 1 and slot 25 as 26, keeping 0 free for an empty mailbox.
  g_requests.cursor.post(static_cast<uint32_t>(slot) + 1, actions_now_ms());
}

void request_status_unit(uint32_t record) {
  if (settings_vs_net_match()) return;
  g_requests.status.post(record, actions_now_ms());
}

void request_menu_command(int choice) {
  if (settings_vs_net_match() || choice < 0 || choice > 4) return;
  const int64_t now = actions_now_ms();
  // The first three choices go through the profile key when it is ready; otherwise they become a
  // command like the other two.
  if (choice <= 2 && profile_key_ready()) {
    g_requests.profile_key.post(static_cast<uint32_t>(choice) + 1, now);
    return;
  }
  static constexpr uint32_t kCodes[5] = {4, 9, 15, 0, 0};
  static constexpr uint32_t kItems[5] = {11, 11, 11, 12, 13};
  // The item fills the low 16 bits and the code the high 16: choice 1 gives 11 | 9 << 16 =
  // 0x0009000B. Save and load share this mailbox, so the latest of them wins.
  g_requests.command.post(kItems[choice] | kCodes[choice] << 16, now);
}

void request_save_command() {
  if (settings_vs_net_match()) return;
  g_requests.command.post(7, actions_now_ms());
}

void request_load_command() {
  if (settings_vs_net_match()) return;
  g_requests.command.post(6, actions_now_ms());
}

void request_shortcut_first() {
  if (!settings_vs_net_match()) post_shortcut(1);
}
void request_shortcut_second() {
  if (!settings_vs_net_match()) post_shortcut(-1);
}

uint32_t status_unit_recent() {
  const uint32_t record = g_status_unit.load(std::memory_order_acquire);
  return actions_now_ms() - g_status_unit_stamp.load(std::memory_order_relaxed) <= 100 ? record : 0;
}

uint32_t input_press_count() { return g_input_presses.load(std::memory_order_relaxed); }
void count_input_press() { g_input_presses.fetch_add(1, std::memory_order_relaxed); }

}  // namespace zan
