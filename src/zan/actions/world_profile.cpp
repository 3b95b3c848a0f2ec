// World-map menu automation and the status screens: a posted request opens
// the world map's command menu, selects an item and feeds the game's key
// reader a short script; the menus it opens are hidden and their cursor
// sound muted; on the roster's status screen the shown unit switches on
// request or with the shortcut buttons. What those screens show is
// published for the queries.
//
// Steps: 0 idle, 1 menu opening asked, 2 menu opened, 3 item selected, 4
// status view asked, 5 unit placed in the roster, 6 closing.
#include <atomic>
#include <cstdio>

#include "runtime/guest_state.h"
#include "runtime/memory.h"
#include "zan/actions/actions.h"
#include "zan/actions/actions_hooks.h"
#include "zan/actions/actions_state.h"
#include "zan/data/unit_records.h"
#include "zan/release.h"
#include "zan/settings/enhancements.h"

namespace zan {
namespace actions_detail {
namespace {

// World task record offsets.
constexpr uint32_t kTaskHalfSwitch = rel::kWorldTaskHalfSwitch;
constexpr uint32_t kTaskShownUnit = rel::kWorldTaskShownUnit;
constexpr uint32_t kTaskSideEntry = rel::kWorldTaskSideEntry;
constexpr uint32_t kTaskRoster = rel::kWorldTaskRoster;
constexpr uint32_t kTaskListPosition = rel::kWorldTaskListPosition;
constexpr uint32_t kTaskUnitNumber = rel::kWorldTaskUnitNumber;
constexpr uint32_t kTaskFlags = rel::kWorldTaskFlags;
constexpr uint32_t kTaskSubState = rel::kWorldTaskSubState;
constexpr uint32_t kTaskSubState2 = rel::kWorldTaskSubState2;
constexpr uint32_t kTaskKeyAnswer = rel::kWorldTaskKeyAnswer;
constexpr uint32_t kTaskKeyValid = rel::kWorldTaskKeyValid;
constexpr uint32_t kTaskSwitchByte = rel::kWorldTaskSwitchByte;
// Indexed by KeyScript::table, so each of the two key tables writes its choice to its own cursor
// byte.
constexpr const uint32_t (&kTaskCursor)[2] = rel::kWorldTaskCursor;

// Limit for reading the roster list, which a byte of 0xFF may end earlier.
constexpr int kRosterMax = 32;
constexpr uint32_t kGroupSlots = 8;
// The one sound number that profile_sound_hook swallows.
constexpr uint32_t kMuteSound = 0xB0;

// State 1 presses R at the first site, 2 sets the cursor and presses A at the second, 3 presses B
// at the second and 4 presses B at the first. With b_presses 2 the keys are 0x100, 0x001, 0x002,
// 0x002; with 1 the last is left out, and with 0 the script ends after A.
struct KeyScript {
  int state = 0;  // 0 not running, 1..4
  int table = 0;  // 0 A, 1 B
  uint8_t cursor = 0;
  int b_presses = 0;
};

// The hooks on the guest thread run the automation on the plain fields and copy what the queries
// need into the atomics. Those are relaxed, so each value stands for itself and the stamps tell
// how old it is.
struct Profile {
  // Guest thread only.
  int64_t step_stamp = 0;
  bool opened_by_automation = false;
  uint32_t requested = 0;
  uint16_t menu_item = 0;
  uint8_t command_code = 0;
  KeyScript key;
  bool rmenu = false;
  int mute_count = 0;
  int64_t mute_deadline = 0;
  bool status = false;
  bool menu_screen = false;
  int64_t status_hook_ran = 0;
  bool status_hook_seen = false;
  uint32_t flagged_roster = 0;
  bool redraw1 = false, redraw2 = false;
  uint64_t redraw_epoch = 0;
  bool epoch_seen = false;
  uint64_t epoch = 0;
  int traced_status = -1;
  int traced_roster = -1;
  int traced_flags = -1;
  // Read by the queries on other threads.
  std::atomic<int> step{0};
  std::atomic<bool> status_copy{false};
  std::atomic<int64_t> status_stamp{0};
  std::atomic<bool> menu_copy{false};
  std::atomic<int64_t> menu_stamp{0};
  std::atomic<uint32_t> shown{0};
  std::atomic<bool> can_act{false};
  std::atomic<bool> key_ready{false};
  std::atomic<int64_t> command_ran{0};
  std::atomic<int> place_flags{0};
};
Profile g_profile;

bool automation_off() { return switches().no_world_profile; }
uint32_t world_task() { return bus_read_u32(rel::kWorldTaskPointer); }
uint32_t place_record() { return bus_read_u32(rel::kPlaceRecordPointer); }
uint32_t army_record(uint32_t number) { return rel::kArmyRecords + rel::kUnitRecordSize * number; }

int step() { return g_profile.step.load(std::memory_order_relaxed); }

// Each change also renews the stamp, so the three-second limit in profile_timeouts counts from the
// last step and not from the start of the request.
void profile_set_step(int next) {
  Profile& p = g_profile;
  p.step_stamp = actions_now_ms();
  p.step.store(next, std::memory_order_relaxed);
  if (switches().profile_trace) {
    std::printf("profile: call=%d -> %d record=%08X roam=%d\n", call_counter(), next, p.requested,
                p.opened_by_automation ? 1 : 0);
    std::fflush(stdout);
  }
}

// The hooks call this before they act on the step, so a run that got stuck ends at whichever of
// them runs next.
void profile_timeouts(int64_t now) {
  Profile& p = g_profile;
  // Another guest state may show a different screen. The step, the screen flags, the mutes and the
  // key script therefore go back to rest; posted requests are not touched here.
  if (!p.epoch_seen || p.epoch != g_guest_state_epoch) {
    p.epoch_seen = true;
    p.epoch = g_guest_state_epoch;
    p.step.store(0, std::memory_order_relaxed);
    p.status = false;
    p.status_copy.store(false, std::memory_order_relaxed);
    p.menu_screen = false;
    p.menu_copy.store(false, std::memory_order_relaxed);
    p.flagged_roster = 0;
    p.mute_count = 0;
    p.rmenu = false;
    p.key.state = 0;
    p.key_ready.store(false, std::memory_order_relaxed);
  }
  const int s = step();
  // Steps 3 and 5 may last as long as the screen stays open, so only 1, 2, 4 and 6 have this
  // limit: step 4 set at 5000 ms falls back to 0 after 8000.
  if (s != 0 && s != 3 && s != 5 && now - p.step_stamp > 3000) profile_set_step(0);
  // Steps above 2 rely on the menu command routine still running; a second without it means that
  // the menu is gone. The step is read again because the line above may have cleared it.
  if (step() > 2 && now - p.command_ran.load(std::memory_order_relaxed) > 1000) profile_set_step(0);
}

// Bit 0 needs at least two army records with a nonzero byte 78, and bit 1 a shop. A nonzero lock
// equal to the current place gives 0, even with the shop-anywhere feature on.
int place_flags_compute(uint32_t place) {
  const uint32_t lock = bus_read_u8(rel::kPlaceLockA);
  if (lock != 0 && lock == bus_read_u8(rel::kPlaceHere)) return 0;
  int army = 0;
  for (uint32_t n = 0; n < 32; ++n)
    if (bus_read_u8(army_record(n) + 78) != 0) ++army;
  int flags = army > 1 ? 1 : 0;
  bool shop = feature_flag(FeatureFlag::shop_anywhere);
  if (!shop) {
    const uint32_t number = bus_read_u16(place + 20);
    uint32_t size = 0;
    const uint8_t* image = rom_image(&size);
    // Shop entries are 44 bytes long, so place 3 lies 132 bytes into the table. The offset is 64
    // bits wide and checked against the image size before the byte is read.
    const uint64_t offset = rel::kShopTableOffset + 44ull * number;
    shop = bus_read_u8(rel::kShopOpenBytes + number) != 0 && image && offset < size && image[offset] != 0;
  }
  if (shop) flags |= 2;
  return flags;
}

void store_place_flags(uint32_t place) {
  Profile& p = g_profile;
  const int flags = place_flags_compute(place);
  p.place_flags.store(flags, std::memory_order_relaxed);
  // Both the roam hook and the command hook refresh the flags, so only a change is traced.
  if (flags != p.traced_flags) {
    p.traced_flags = flags;
    if (switches().profile_trace) {
      std::printf("profile: place %u (here %u): training %d shop %d\n", bus_read_u16(place + 20),
                  bus_read_u8(rel::kPlaceHere), flags & 1, (flags >> 1) & 1);
      std::fflush(stdout);
    }
  }
}

// Each call lets one more cursor sound be swallowed and gives all the outstanding ones a new
// deadline one second away.
void add_mute(int64_t now) {
  ++g_profile.mute_count;
  g_profile.mute_deadline = now + 1000;
}

// The command request when fresh and `accept` takes its item; 0 otherwise.
template <typename Accept>
uint32_t take_command_if(int64_t now, Accept accept) {
  Request& r = requests().command;
  uint32_t value = r.peek(now);
  if (value == 0 || !accept(static_cast<uint16_t>(value & 0xFFFF))) return 0;
  // The swap fails when the request was taken or replaced after the peek, and then nothing is
  // returned. A request whose item was refused above stays posted for another call.
  return r.payload.compare_exchange_strong(value, 0, std::memory_order_acq_rel) ? value : 0;
}

// Position of the unit record in the roster list, or -1; the list's length.
int roster_find(uint32_t task, uint32_t record, int* count, uint32_t* number_out) {
  // The loop goes on after a match because the caller may want the list's full length. The first
  // match counts, and number_out is left untouched when there is none.
  int found = -1, n = 0;
  for (; n < kRosterMax; ++n) {
    const uint32_t number = bus_read_u8(task + kTaskRoster + static_cast<uint32_t>(n));
    if (number == 0xFF) break;
    if (found < 0 && army_record(number) == record) {
      found = n;
      if (number_out) *number_out = number;
    }
  }
  if (count) *count = n;
  return found;
}

// The list position, the unit number and the record address describe the same unit and are written
// together, so that the screen does not mix two units.
void show_in_roster(uint32_t task, int position, uint32_t number, uint32_t record) {
  bus_write_u8(task + kTaskListPosition, static_cast<uint32_t>(position));
  bus_write_u8(task + kTaskUnitNumber, number);
  bus_write_u32(task + kTaskShownUnit, record);
}

// The next or previous record for the roster's shortcut; 0 for none. A
// record of a group of 8 also gives its side entry.
uint32_t roster_step(uint32_t task, uint32_t v, int direction, uint32_t* side) {
  *side = 0;
  // Accepts only an address exactly at the start of one of the 32 army records. The lower bound
  // comes first because the unsigned subtraction would wrap below it.
  if (v >= rel::kArmyRecords && (v - rel::kArmyRecords) % rel::kUnitRecordSize == 0 &&
      (v - rel::kArmyRecords) / rel::kUnitRecordSize < 32) {
    const uint32_t number = (v - rel::kArmyRecords) / rel::kUnitRecordSize;
    int count = 0;
    const int k = roster_find(task, v, &count, nullptr);
    // Steps through the roster in list order and wraps: with five entries, position 4 goes forward
    // to 0 and position 0 goes back to 4. The added multiples of count keep the sum from going
    // negative.
    if (k >= 0 && count >= 2) {
      const int next = direction > 0 ? (k + count + 1) % count : (k + 2 * count - 1) % count;
      const uint32_t n = bus_read_u8(task + kTaskRoster + static_cast<uint32_t>(next));
      bus_write_u8(task + kTaskListPosition, static_cast<uint32_t>(next));
      bus_write_u8(task + kTaskUnitNumber, n);
      return army_record(n);
    }
    // For a unit outside the roster, or alone in it, the army records are searched instead, from
    // the neighbour round to the last other record. Only one with a nonzero byte 79 is taken.
    for (uint32_t i = 1; i < 32; ++i) {
      const uint32_t n = direction > 0 ? (number + i) % 32 : (number + 32 - i) % 32;
      if (bus_read_u8(army_record(n) + 79) != 0) return army_record(n);
    }
    return 0;
  }
  for (int g = 0; g < 2; ++g) {
    const uint32_t base = rel::kGroupRecords[g];
    const uint32_t end = base + kGroupSlots * rel::kUnitRecordSize;
    if (v < base || v >= end || (v - base) % rel::kUnitRecordSize != 0) continue;
    const uint32_t slot = (v - base) / rel::kUnitRecordSize;
    // Starts at 1 and stops before 8, so the shown unit itself is not offered again. A slot counts
    // only when its byte 78 and its halfword at 64 are both nonzero.
    for (uint32_t i = 1; i < kGroupSlots; ++i) {
      const uint32_t s = direction > 0 ? (slot + i) % kGroupSlots : (slot + kGroupSlots - i) % kGroupSlots;
      const uint32_t record = base + s * rel::kUnitRecordSize;
      if (bus_read_u8(record + 78) != 0 && bus_read_u16(record + 64) != 0) {
        *side = rel::kGroupSideEntries[g] + 28 * s;
        return record;
      }
    }
    return 0;
  }
  return 0;
}

}  // namespace

// The traced values go to -1, which no real state equals, so the first state seen after a reset is
// printed again.
void reset_world_profile() {
  Profile& p = g_profile;
  p.step_stamp = 0;
  p.opened_by_automation = false;
  p.requested = 0;
  p.menu_item = 0;
  p.command_code = 0;
  p.key = KeyScript{};
  p.rmenu = false;
  p.mute_count = 0;
  p.mute_deadline = 0;
  p.status = p.menu_screen = false;
  p.status_hook_ran = 0;
  p.status_hook_seen = false;
  p.flagged_roster = 0;
  p.redraw1 = p.redraw2 = false;
  p.redraw_epoch = 0;
  p.epoch_seen = false;
  p.epoch = 0;
  p.traced_status = p.traced_roster = p.traced_flags = -1;
  p.step.store(0);
  p.status_copy.store(false);
  p.status_stamp.store(0);
  p.menu_copy.store(false);
  p.menu_stamp.store(0);
  p.shown.store(0);
  p.can_act.store(false);
  p.key_ready.store(false);
  p.command_ran.store(0);
  p.place_flags.store(0);
}

}  // namespace actions_detail

using namespace actions_detail;

// Starts the automation from the roaming map. In step 0 it takes a request and opens the menu, and
// at its next call, in step 1, it continues with the opened routine; profile_command_hook takes
// over from step 2.
int profile_roam_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  const int64_t now = actions_now_ms();
  profile_timeouts(now);
  const uint32_t place = place_record();
  // Done before the automation switch is tested, because profile_place_flags answers with
  // automation off as well.
  if (place) store_place_flags(place);
  if (automation_off() || bus_read_u8(cpu->R[1]) != 4 || place == 0) return 0;
  const int s = step();
  if (s == 0) {
    p.command_code = 0;
    // A status request goes before a command and selects item 11. The command is then not taken
    // and stays posted until it is used or goes stale.
    p.requested = requests().status.take(now);
    if (p.requested != 0) {
      p.menu_item = 11;
    } else {
      const uint32_t command = requests().command.take(now);
      p.menu_item = static_cast<uint16_t>(command & 0xFFFF);
      p.command_code = static_cast<uint8_t>(command >> 16);
      if (p.menu_item == 0) return 0;
    }
    // The registers are loaded as arguments for the menu routine, with bit 0 set in the callback
    // address to mark Thumb code. The link register is unchanged, so the menu routine returns to
    // the caller of the roam routine.
    cpu->R[0] = place + 180;
    cpu->R[1] = 1;
    cpu->R[2] = rel::kProfileCommandRoutine | 1u;
    cpu->R[15] = rel::kMenuOpenRoutine;
    p.opened_by_automation = true;
    profile_set_step(1);
    return 1;
  }
  if (s == 1) {
    cpu->R[0] = place + 180;
    cpu->R[1] = 0;
    cpu->R[15] = rel::kMenuOpenedRoutine;
    profile_set_step(2);
    return 1;
  }
  return 0;
}

// Runs with the menu's state byte at the address in R1. It first works out what is on screen and
// publishes it, which also happens with automation off, then moves the automation on by writing a
// selection and a new state.
int profile_command_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  const int64_t now = actions_now_ms();
  profile_timeouts(now);
  const uint32_t state_byte = cpu->R[1];
  const uint32_t s = bus_read_u8(state_byte);
  // State 11 enters the status view, and 0, 1, 12 and 13 leave it. State 14 confirms it only if
  // the status hook ran at most 199 ms ago; otherwise, as in the remaining states, the flag keeps
  // its value.
  if (s == 11)
    p.status = true;
  else if (s == 0 || s == 1 || s == 12 || s == 13)
    p.status = false;
  else if (s == 14 && p.status_hook_seen && now - p.status_hook_ran <= 199)
    p.status = true;

  const uint32_t c = world_task();
  const uint32_t sub = c ? bus_read_u8(c + kTaskSubState) : 0;
  p.can_act.store(p.status && c != 0 && sub != 0, std::memory_order_relaxed);
  const bool script = p.key.state != 0;
  bool rmenu_cleared = false;
  if (c == 0) {
    // The mark that hides the R menu outlives the key script until the sub state is no longer 3,
    // so the menu does not show up while it closes.
    if (!script) p.rmenu = false;
  } else if (p.rmenu && !script && sub != 3) {
    p.rmenu = false;
    rmenu_cleared = true;
  }
  bool g = false;
  if (c != 0) g = sub == 0 || sub == 1 || sub == 27 || (sub == 3 && !rmenu_cleared);
  const int st = step();
  // A choice can be fed in only when the status view is up in state 14, its sub state is one of
  // those above, no script is running and the automation is at rest or has finished placing the
  // unit.
  p.key_ready.store(p.status && s == 14 && g && (st == 0 || st == 5) && !script, std::memory_order_relaxed);

  uint32_t shown = p.shown.load(std::memory_order_relaxed);
  // During steps 1 to 4 the game may still show another unit, so the requested record is published
  // early; for a plain command it is 0.
  if (st >= 1 && st <= 4) {
    shown = p.requested;
  } else if (p.status) {
    if (s == 14) {
      const uint32_t number = c ? bus_read_u8(c + kTaskUnitNumber) : 0;
      // The unit number counts only with a task, outside the listed sub states and below 32.
      // Otherwise 0 is published rather than a record past the army.
      shown = (c == 0 || sub == 3 || sub == 4 || sub == 9 || sub == 15 || number > 31) ? 0 : army_record(number);
    } else if (s != 17 && s != 18) {
      shown = 0;
    }
  } else {
    shown = 0;
  }
  p.shown.store(shown, std::memory_order_relaxed);
  p.status_stamp.store(now, std::memory_order_relaxed);
  p.status_copy.store(p.status, std::memory_order_relaxed);
  // profile_timeouts and profile_screen_active read this stamp as the sign that the menu is still
  // alive.
  p.command_ran.store(now, std::memory_order_relaxed);

  const uint32_t place = place_record();
  if (place) store_place_flags(place);

  const bool menu_before = p.menu_screen;
  if (s == 0 || s == 1 || s == 3) {
    p.menu_screen = false;
  } else if (s == 6 || s == 7 || s == 11 || s == 12 || s == 13) {
    p.menu_screen = true;
  } else if (s == 15 || s == 16) {
    // States 15 and 16 are shared by all items, so the selection decides whether one of the
    // screens is coming up. Other selections leave the flag as it was.
    const uint32_t selection = bus_read_u16(rel::kMenuSelection);
    if (selection == 6 || selection == 7 || selection == 11 || selection == 12 || selection == 13) p.menu_screen = true;
  }
  if (p.menu_screen != menu_before && switches().profile_trace) {
    std::printf("profile: menu screen %s (menu state %u)\n", p.menu_screen ? "up" : "down", s);
    std::fflush(stdout);
  }
  p.menu_stamp.store(now, std::memory_order_relaxed);
  p.menu_copy.store(p.menu_screen, std::memory_order_relaxed);

  if (automation_off()) return 0;
  // Once an item is selected the other hooks do the work; this one only waits for state 17, which
  // starts the closing.
  if (st == 3 || st == 4 || st == 5) {
    if (s == 17) {
      p.flagged_roster = 0;
      profile_set_step(6);
    }
    return 0;
  }
  // A selection is written only in states 1 and 3, so posted requests wait for one of them.
  if (s != 1 && s != 3) return 0;
  // Stores the item and then sets state 15, so the game acts on it as on a choice of its own.
  // Items 6 and 7 differ only in the place record's byte 33, which becomes 1 for 6 and 0 for 7.
  auto select = [&](uint16_t item) {
    if ((item == 6 || item == 7) && place) {
      bus_write_u8(place + 39, 1);
      bus_write_u8(place + 33, item == 6 ? 1 : 0);
    }
    bus_write_u16(rel::kMenuSelection, item);
    bus_write_u8(state_byte, 15);
    profile_set_step(3);
  };
  if (st == 6) {
    // A menu opened by the automation is closed again with muted B presses, key bit 1, at each
    // call in state 3 and a last time in state 1. A menu that was already open stays open.
    if (p.opened_by_automation) {
      bus_write_u16(rel::kGameKeys, 2);
      add_mute(now);
      if (s != 3) profile_set_step(0);
    } else {
      profile_set_step(0);
    }
  } else if (st == 0) {
    p.command_code = 0;
    // The status request is taken only in state 1; in state 3 it stays posted.
    const uint32_t record = s == 1 ? requests().status.take(now) : 0;
    if (record != 0) {
      p.requested = record;
      p.opened_by_automation = false;
      p.menu_item = 11;
      bus_write_u16(rel::kMenuSelection, 11);
      bus_write_u8(state_byte, 15);
      profile_set_step(3);
      return 0;
    }
    // Zero tells status_task_hook that this run comes from a command and has no unit to look up in
    // the roster.
    p.requested = 0;
    // Items 6 and 7 are accepted in both states, any other item only in state 1.
    const uint32_t command =
        take_command_if(now, [s](uint16_t item) { return item == 6 || item == 7 || s == 1; });
    p.menu_item = static_cast<uint16_t>(command & 0xFFFF);
    if (p.menu_item != 0) {
      p.command_code = static_cast<uint8_t>(command >> 16);
      p.opened_by_automation = false;
      select(p.menu_item);
    }
  } else if (st == 2) {
    select(p.menu_item);
  }
  return 0;
}

// Skips the drawing for as long as a run that opened the menu itself is in progress. A menu that
// was already open keeps being drawn.
int profile_command_draw_hook(uint32_t, int, GbaCpuState* cpu) {
  profile_timeouts(actions_now_ms());
  if (!automation_off() && step() != 0 && g_profile.opened_by_automation) return return_to_caller(cpu);
  return 0;
}

int rmenu_draw_hook(uint32_t, int, GbaCpuState* cpu) {
  if (automation_off() || !g_profile.rmenu) return 0;
  cpu->R[15] = rel::kRMenuSkip;
  return 1;
}

int profile_sound_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  if (p.mute_count <= 0) return 0;
  // Mutes left over after the deadline are dropped, so a cursor sound made later by the player is
  // heard.
  if (actions_now_ms() > p.mute_deadline) {
    p.mute_count = 0;
    return 0;
  }
  if (switches().profile_trace) {
    std::printf("profile: call=%d sound %02X\n", call_counter(), cpu->R[0]);
    std::fflush(stdout);
  }
  // Other sounds pass and do not use up a mute.
  if (cpu->R[0] != kMuteSound) return 0;
  --p.mute_count;
  return return_to_caller(cpu);
}

// Answers the game's key reader in place of the real keys. The return address tells which menu is
// asking, so a script moves on only when the site that its state waits for asks.
int profile_key_read_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  if (automation_off()) return 0;
  const int64_t now = actions_now_ms();
  const uint32_t site = return_site(cpu);
  const uint32_t* tables[2] = {rel::kKeyScriptSitesA, rel::kKeyScriptSitesB};
  KeyScript& k = p.key;
  // Without a running script, a posted choice can start one at any of the four known sites. The
  // request is taken only after the site has matched, so other key reads do not use it up.
  if (k.state == 0) {
    const int st = step();
    if (st != 0 && st != 5) return 0;
    int table = -1;
    for (int t = 0; t < 2; ++t)
      if (site == tables[t][0] || site == tables[t][1]) table = t;
    if (table < 0) return 0;
    const uint32_t request = requests().profile_key.take(now);
    if (request == 0) return 0;
    k.table = table;
    // The payload is the choice plus 1, so request 3 sets cursor 2.
    k.cursor = static_cast<uint8_t>(request - 1);
    const bool first = site == tables[table][0];
    // At the first site the menu still has to be opened, so the script starts with R and ends with
    // one B. At the second site the menu is already up: the script starts with the choice and
    // sends no B.
    k.state = first ? 1 : 2;
    k.b_presses = first ? 1 : 0;
  }
  const uint32_t c = world_task();
  if (c == 0) return 0;
  const bool at_first = site == tables[k.table][0];
  const bool at_second = site == tables[k.table][1];
  uint32_t key = 0;
  if (k.state == 1 && at_first) {
    k.state = 2;
    key = 0x100;
    if (site == rel::kKeyScriptSitesA[0]) p.rmenu = true;
  } else if (k.state == 2 && at_second) {
    // The cursor is set before A is reported, so the press confirms the requested entry.
    bus_write_u8(c + kTaskCursor[k.table], k.cursor);
    // For a command run the item is now chosen, and step 5 waits for the status view to close.
    if (step() == 3) profile_set_step(5);
    k.state = k.b_presses > 0 ? 3 : 0;
    key = 0x001;
  } else if (k.state == 3 && at_second) {
    k.state = k.b_presses == 2 ? 4 : 0;
    key = 0x002;
    add_mute(now);
  } else if (k.state == 4 && at_first) {
    k.state = 0;
    key = 0x002;
    add_mute(now);
  } else {
    // The wrong site for the current state: the game reads its keys as usual and the script waits.
    return 0;
  }
  if (switches().profile_trace) {
    std::printf("profile: key read -> %03X\n", key);
    std::fflush(stdout);
  }
  // The answer is left in the task record with its valid mark as well as in R0, since the skipped
  // reader stores nothing itself.
  bus_write_u16(c + kTaskKeyAnswer, key);
  bus_write_u16(c + kTaskKeyValid, 1);
  cpu->R[0] = key;
  cpu->R[15] = site;
  return 1;
}

int status_task_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  count_call();
  const uint32_t c = world_task();
  if (c == 0) return 0;
  const int64_t now = actions_now_ms();
  profile_timeouts(now);
  // profile_command_hook uses this time to tell in state 14 whether the status view is really
  // running.
  p.status_hook_ran = now;
  p.status_hook_seen = true;
  const uint32_t b = c + kTaskSubState;
  const uint32_t state = bus_read_u8(cpu->R[1]);
  if (!automation_off() && step() == 3 && p.menu_item == 11) {
    // With step 3 and item 11 there are two ways on. A command without a unit starts the key
    // script; a requested unit sends the screen to the roster instead.
    if (p.command_code != 0 && p.key.state == 0 && p.requested == 0) {
      if (state == 3 && bus_read_u8(b) == 0) {
        p.key = KeyScript{};
        p.key.state = 1;
        p.key.table = 0;
        // Command code 4 picks entry 0, 9 picks entry 1 and any other nonzero code entry 2. A menu
        // opened by the automation gets two B presses to back out; one that was already open gets
        // none.
        p.key.cursor = p.command_code == 4 ? 0 : p.command_code == 9 ? 1 : 2;
        p.key.b_presses = p.opened_by_automation ? 2 : 0;
      }
    } else if (state == 0 && p.requested != 0) {
      // Sub state 1 leads to the roster, where roster_task_hook waits in step 4 to place the unit.
      bus_write_u8(b, 1);
      bus_write_u8(c + kTaskSubState2, 0);
      profile_set_step(4);
    }
  }
  uint32_t unit = bus_read_u32(c + kTaskShownUnit);
  // In sub state 0 the unit number decides which record is published, if it is below 32; otherwise
  // the record address in the task is used.
  if (p.status && bus_read_u8(b) == 0) {
    const uint32_t number = bus_read_u8(c + kTaskUnitNumber);
    if (number < 32) unit = army_record(number);
  }
  publish_status_unit(unit, now);
  if (switches().status_trace && static_cast<int>(state) != p.traced_status) {
    p.traced_status = static_cast<int>(state);
    std::printf("status_task: call=%d st@%08X=%u unit=%08X\n", call_counter(), cpu->R[1], state, unit);
    std::fflush(stdout);
  }
  return 0;
}

// Serves the roster's status screen in two parts: the automation places or switches to a requested
// unit, then the shortcut buttons step to a neighbour. Each part has its own switch.
int roster_task_hook(uint32_t, int, GbaCpuState* cpu) {
  Profile& p = g_profile;
  count_call();
  const uint32_t c = world_task();
  if (c == 0) return 0;
  const uint32_t d = cpu->R[1];
  const uint32_t sub = bus_read_u8(c + kTaskSubState);
  if (switches().status_trace) {
    const int traced = static_cast<int>(sub << 8 | bus_read_u8(d));
    if (traced != p.traced_roster) {
      p.traced_roster = traced;
      std::printf("roster_task: call=%d st@%08X=%u sub=%u unit=%08X\n", call_counter(), d, bus_read_u8(d), sub,
                  bus_read_u32(c + kTaskShownUnit));
      std::fflush(stdout);
    }
  }
  const int64_t now = actions_now_ms();
  profile_timeouts(now);

  if (!automation_off()) {
    // Bit 5 was set in an earlier call and is taken back at the next one for the same task, so it
    // lasts for a single pass.
    if (c == p.flagged_roster) {
      bus_write_u8(c + kTaskFlags, bus_read_u8(c + kTaskFlags) & ~0x20u);
      p.flagged_roster = 0;
    }
    if (step() == 4 && bus_read_u8(d) == 0) {
      uint32_t number = 0;
      const int i = roster_find(c, p.requested, nullptr, &number);
      if (i >= 0) show_in_roster(c, i, number, p.requested);
      // The step moves on even when the unit is not in the list; the roster then keeps the unit it
      // had.
      profile_set_step(5);
    } else if ((step() == 5 || p.status) && bus_read_u8(d) == 3 && sub == 1) {
      Request& r = requests().status;
      uint32_t record = r.peek(now);
      uint32_t number = 0;
      // A request for the unit already shown is not looked up and stays posted until it goes
      // stale. The swap below then makes sure that a request replaced since the peek is not acted
      // on.
      const int i = record && record != bus_read_u32(c + kTaskShownUnit) ? roster_find(c, record, nullptr, &number) : -1;
      if (i >= 0 && r.payload.compare_exchange_strong(record, 0, std::memory_order_acq_rel)) {
        show_in_roster(c, i, number, record);
        p.requested = record;
        // Both switch fields and the screen's state byte go to 0, so the screen starts over with
        // the new unit.
        bus_write_u8(c + kTaskSwitchByte, 0);
        bus_write_u16(c + kTaskHalfSwitch, 0);
        bus_write_u8(d, 0);
        publish_status_unit(record, now);
        if (switches().profile_trace) {
          std::printf("profile: call=%d switch -> %08X\n", call_counter(), record);
          std::fflush(stdout);
        }
        } else if (step() == 5 && (bus_read_u16(rel::kGameKeys) & 3) == 2) {
        // B without A was pressed, with bit 1 set and bit 0 clear. The flag is set for this pass,
        // and the task is remembered so that the next call removes it.
        bus_write_u8(c + kTaskFlags, bus_read_u8(c + kTaskFlags) | 0x20u);
        p.flagged_roster = c;
      }
    }
  }

  if (switches().no_status_switch) return 0;
  // A redraw asked for before the guest state changed belongs to a screen that may be gone, so it
  // is dropped.
  if (p.redraw_epoch != g_guest_state_epoch) {
    p.redraw_epoch = g_guest_state_epoch;
    p.redraw1 = p.redraw2 = false;
  }
  if (bus_read_u8(d) != 3 || bus_read_u8(c + kTaskSubState) != 1) return 0;
  // A new side entry needs two further passes: the first jumps to one redraw routine with 0 in R0,
  // the next to the other with the unit number. Both wait until the state byte is back at 3.
  if (p.redraw1) {
    p.redraw1 = false;
    p.redraw2 = true;
    cpu->R[0] = 0;
    cpu->R[15] = rel::kRosterRedrawA;
    return 1;
  }
  if (p.redraw2) {
    p.redraw2 = false;
    cpu->R[0] = bus_read_u8(c + kTaskUnitNumber);
    cpu->R[15] = rel::kRosterRedrawB;
    return 1;
  }
  const int direction = shortcut_direction(now);
  if (direction == 0) return 0;
  const uint32_t v = bus_read_u32(c + kTaskShownUnit);
  if (v <= rel::kArmyRecords - 1) return 0;
  uint32_t side = 0;
  const uint32_t next = roster_step(c, v, direction, &side);
  // Without another unit the press is not cleared here; it ends by going stale.
  if (next == 0) return 0;
  const uint32_t previous_side = bus_read_u32(c + kTaskSideEntry);
  // Only the group records have a side entry. For an army unit side is 0, the old entry stays and
  // no redraw is asked for.
  if (side != 0) {
    bus_write_u32(c + kTaskSideEntry, side);
    p.redraw1 = true;
  }
  requests().shortcut.clear();
  if (switches().next_unit_at) {
    std::printf("roster_unit: call=%d %08X -> %08X (entry %08X, was %08X)\n", call_counter(), v, next, side,
                previous_side);
    std::fflush(stdout);
  }
  bus_write_u32(c + kTaskShownUnit, next);
  bus_write_u8(c + kTaskSwitchByte, 0);
  bus_write_u16(c + kTaskHalfSwitch, 0);
  bus_write_u8(d, 0);
  publish_status_unit(next, now);
  return 0;
}

// True while an automation step is under way and the menu command routine ran within the last
// second, or while a recent status view can be acted on.
bool profile_screen_active() {
  const Profile& p = g_profile;
  const int64_t now = actions_now_ms();
  if (p.step.load(std::memory_order_relaxed) != 0 && now - p.command_ran.load(std::memory_order_relaxed) < 1000)
    return true;
  return profile_status_screen_recent() && p.can_act.load(std::memory_order_relaxed);
}

// The last shown record is given out only while a status view is recent or a step is running;
// otherwise 0, so an old address is not used after the screen closed.
uint32_t profile_record() {
  const Profile& p = g_profile;
  if (profile_status_screen_recent() || p.step.load(std::memory_order_relaxed) != 0)
    return p.shown.load(std::memory_order_relaxed);
  return 0;
}

// The flag alone would stay set if the menu routine stopped running, so it counts only for 500 ms
// after its last update.
bool profile_menu_screen_recent() {
  const Profile& p = g_profile;
  return p.menu_copy.load(std::memory_order_relaxed) &&
         actions_now_ms() - p.menu_stamp.load(std::memory_order_relaxed) < 500;
}

bool profile_status_screen_recent() {
  const Profile& p = g_profile;
  return p.status_copy.load(std::memory_order_relaxed) &&
         actions_now_ms() - p.status_stamp.load(std::memory_order_relaxed) < 500;
}

bool profile_key_ready() { return profile_status_screen_recent() && g_profile.key_ready.load(std::memory_order_relaxed); }

// Bit 0 stands for training and bit 1 for the shop, so 3 means both; the value is that of the last
// refresh.
int profile_place_flags() { return g_profile.place_flags.load(std::memory_order_relaxed); }

}  // namespace zan
